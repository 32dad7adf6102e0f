#!/usr/bin/env bash
# check_known_dll_imports.sh "KNOWN DLL NAMES" EXE...: fails when a program
# imports statically a DLL that is not a KnownDLL. Such an import is resolved
# before the program's first line, from the program's own folder first.
set -u
known=" $(echo "$1" | tr ';[:upper:]' ' [:lower:]') "
shift
status=0
for exe in "$@"; do
  static=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
  bad=
  for dll in $static; do
    if ! echo "$known" | grep -qF " ${dll%.dll} "; then bad="$bad $dll"; fi
  done
  if [ -n "$bad" ]; then
    echo "FAIL $exe imports statically:$bad"
    status=1
  else
    echo "ok   $exe: $(echo $static | tr '\n' ' ')"
  fi
done
exit $status
