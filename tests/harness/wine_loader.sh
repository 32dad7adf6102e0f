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

# The bed a script's Wine programs run in: the harness's prefix and display,
# or, for a test that drives the real mouse and keyboard (QUILLON_INPUT_BED=1,
# set by ctest on the tests that hold the "x_input" lock), the input bed: a
# copy of that prefix with a wineserver and an X display of its own. It is a
# Windows desktop of its own, so that no window another test shows at the
# same time can take the foreground and the keys, and its registry, named
# objects and profile are its own.
if [ -n "${QUILLON_INPUT_BED:-}" ]; then
  bed_prefix=$1/wineprefix-input
  bed_display_file=$1/harness/input-display
else
  bed_prefix=$1/wineprefix
  bed_display_file=$1/harness/display
fi
