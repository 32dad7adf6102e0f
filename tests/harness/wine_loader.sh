# Sourced with the build folder as argument: puts the build's own "wine"
# first in PATH where it has one (an x86_64 build runs under the 64-bit
# loader, cmake/Testing.cmake), so that wine, wineboot and winepath run the
# build's programs with the right loader. An i686 build uses the system's.
if [ -d "$1/wine-bin" ]; then
  case ":$PATH:" in
    *":$1/wine-bin:"*) ;;
    *) PATH=$1/wine-bin:$PATH ;;
  esac
  export PATH
fi
