#!/usr/bin/env bash
# null_slot_control.sh "KNOWN DLL NAMES" EXE SYMBOL: the control of the import
# check's null-slot rule. Clears the import slot of SYMBOL in a copy of EXE,
# as a link that dropped a delay-load stub leaves it, and passes only when the
# check then fails on the copy naming SYMBOL.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../build/pe_tools.sh"
known=$1 exe=$2 symbol=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/$(basename "$exe")
cp "$exe" "$copy"
address=$($(pe_tool "$exe" nm) "$exe" | awk -v name="__imp_$symbol" '$2 == "I" && $3 == name { print $1 }')
if [ -z "$address" ]; then
  echo "FAIL $exe has no import slot __imp_$symbol"
  exit 1
fi
bash "$here/check_known_dll_imports.sh" "$known" "$exe" >/dev/null ||
  { echo "FAIL $exe fails the check before its slot is cleared"; exit 1; }
python3 "$here/import_slots.py" clear "$copy" "$address"
if out=$(bash "$here/check_known_dll_imports.sh" "$known" "$copy"); then
  echo "FAIL the check passed a null slot: $out"
  exit 1
fi
echo "$out"
case $out in
  *"has null import slots: $symbol"*) echo "ok   the check names the cleared slot $symbol" ;;
  *) echo "FAIL the check did not name $symbol"; exit 1 ;;
esac
