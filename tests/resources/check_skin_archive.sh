#!/usr/bin/env bash
# check_skin_archive.sh SKIN.7z SKIN_DIR
# The packed skin holds exactly the files of the skin folder, each packed with
# LZMA2, under names with "\" between folders, and its contents test intact.
set -euo pipefail
archive=$1
skin=$2
fail() { echo "check_skin_archive: $*" >&2; exit 1; }

7zz t "$archive" >/dev/null || fail "7zz t failed"
listing=$(7zz l -slt "$archive" | sed -n '/^----------$/,$p')
names=$(printf '%s\n' "$listing" | sed -n 's/^Path = //p' | LC_ALL=C sort)
expected=$(cd "$skin" && find . -type f ! -name '.*' | sed 's|^\./||; s|/|\\|g' | LC_ALL=C sort)
[ "$names" = "$expected" ] || {
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$names") >&2 || true
  fail "archive entries differ from the skin folder"
}
methods=$(printf '%s\n' "$listing" | sed -n 's/^Method = //p' | sort -u)
[ -n "$methods" ] || fail "no methods listed"
if printf '%s\n' "$methods" | grep -qv '^LZMA2:'; then fail "methods other than LZMA2: $methods"; fi
for f in MainWnd.xml MessageBox1Wnd.xml MessageBox2Wnd.xml NetworkTipWnd.xml InstalledPathTipWnd.xml \
         exitTipWnd.xml 'res\mainWnd\installBtnAnimate\024.png'; do
  printf '%s\n' "$names" | grep -qxF "$f" || fail "missing $f"
done
echo "check_skin_archive: $(printf '%s\n' "$names" | wc -l) entries, $methods"
