# Sourced: pe_tool EXE TOOL prints the mingw-w64 binutils command (objdump,
# nm) that reads EXE: the i686 tools for the product's 32-bit programs, the
# x86_64 ones for a test build on a machine without 32-bit support.
pe_tool() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
  if [ "$machine" = 8664 ]; then echo "x86_64-w64-mingw32-$2"; else echo "i686-w64-mingw32-$2"; fi
}
