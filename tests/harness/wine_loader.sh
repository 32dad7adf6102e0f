# Sourced with the build folder as argument: puts the build's own "wine",
# "wineboot", "winepath" and "wineserver" first in PATH where it has them
# (cmake/Testing.cmake: those of the emulated 32-bit bed, or the 64-bit
# loader of an x86_64 build), so that they run the build's programs in the
# right bed. An i686 build on a machine with 32-bit Wine uses the system's.
if [ -d "$1/wine-bin" ]; then
  case ":$PATH:" in
    *":$1/wine-bin:"*) ;;
    *) PATH=$1/wine-bin:$PATH ;;
  esac
  export PATH
fi
