#!/usr/bin/env bash
# Fails when a program imports a DLL that is not part of Windows: the C/C++
# runtime and the threads library must be linked in statically.
set -u
source "$(dirname "$0")/pe_tools.sh"
status=0
for exe in "$@"; do
  dlls=$($(pe_tool "$exe" objdump) -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  bad=$(echo "$dlls" | grep -iE 'libstdc\+\+|libgcc|libwinpthread|\.dll\.a|^lib' || true)
  if [ -n "$bad" ]; then
    echo "FAIL $exe imports: $bad"
    status=1
  else
    echo "ok   $exe: $(echo $dlls | tr '\n' ' ')"
  fi
done
exit $status
