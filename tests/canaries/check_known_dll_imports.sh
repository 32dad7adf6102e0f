#!/usr/bin/env bash
# check_known_dll_imports.sh "KNOWN DLL NAMES" EXE...: fails when a program
# imports statically a DLL that is not a KnownDLL. Such an import is resolved
# before the program's first line, from the program's own folder first. Also
# fails when an import slot is null in the file: a delay-loaded function
# whose stub the linker dropped, which would jump to address 0 when called.
set -u
source "$(dirname "$0")/../build/pe_tools.sh"
known=" $(echo "$1" | tr ';[:upper:]' ' [:lower:]') "
shift
status=0
for exe in "$@"; do
  static=$($(pe_tool "$exe" objdump) -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  bad=
  for dll in $static; do
    if ! echo "$known" | grep -qF " ${dll%.dll} "; then bad="$bad $dll"; fi
  done
  # Every slot named __imp_ holds, in the file, either its name's address (a
  # static import) or its stub's (a delay-loaded one); never 0.
  null=$($(pe_tool "$exe" nm) "$exe" 2>/dev/null | sed -n 's/^\([0-9a-f]*\) I __imp_\(.*\)$/\1 \2/p' |
         python3 "$(dirname "$0")/import_slots.py" null "$exe")
  if [ -n "$null" ]; then
    echo "FAIL $exe has null import slots: $(echo $null | tr '\n' ' ')"
    status=1
  fi
  if [ -n "$bad" ]; then
    echo "FAIL $exe imports statically:$bad"
    status=1
  elif [ -z "$null" ]; then
    echo "ok   $exe: $(echo $static | tr '\n' ' ')"
  fi
done
exit $status
