# Sourced by the scripts that look into the built programs.
#   pe_arch EXE        i686 or x86_64: the product's 32-bit programs, or a test
#                      build for a machine without 32-bit support
#   pe_tool EXE TOOL   the mingw-w64 binutils command (objdump, nm) that reads EXE
pe_arch() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
  if [ "$machine" = 8664 ]; then echo x86_64; else echo i686; fi
}
pe_tool() { echo "$(pe_arch "$1")-w64-mingw32-$2"; }
