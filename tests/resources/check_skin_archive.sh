#!/usr/bin/env bash
# check_skin_archive.sh SKIN.7z SKIN_DIR
# The packed skin holds exactly the files of the skin folder, the PNG images
# stored and every other file packed with LZMA2, under names with "\" between
# folders, and its contents test intact;
# its window files keep to what the skin's markup reader accepts.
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
# Each entry's name and method, one line each: "NAME<TAB>METHOD".
entries=$(printf '%s\n' "$listing" | awk '/^Path = /{p=substr($0,8)} /^Method = /{print p "\t" substr($0,10)}')
[ -n "$entries" ] || fail "no methods listed"
wrong=$(printf '%s\n' "$entries" | awk -F'\t' 'tolower($1) ~ /\.png$/ ? $2 != "Copy" : $2 !~ /^LZMA2:/')
[ -z "$wrong" ] || fail "entries packed otherwise than PNG stored, the rest LZMA2: $(printf '%s\n' "$wrong" | head -3)"
methods=$(printf '%s\n' "$entries" | cut -f2 | sort -u | tr '\n' ' ')
for f in MainWnd.xml MessageBox1Wnd.xml MessageBox2Wnd.xml NetworkTipWnd.xml InstalledPathTipWnd.xml \
         exitTipWnd.xml 'res\mainWnd\installBtnAnimate\024.png'; do
  # From a here-string: grep -q stops reading at the first match, and under
  # pipefail a printf still writing into the pipe would fail the pipeline.
  grep -qxF "$f" <<<"$names" || fail "missing $f"
done

# The window files as the markup reader takes them: well-formed UTF-8,
# attribute values in double quotes, at most 64 attributes an element, no
# numeric character references, and comments that end at their first "->".
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
7zz e -bso0 -bsp0 -o"$work" "$archive" '*.xml' >/dev/null
python3 - "$work"/*.xml <<'PY' || fail "markup rules broken"
import re, sys, xml.dom.minidom
ok = True
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8").read()
    name = path.rsplit("/", 1)[-1]
    problems = []
    try:
        dom = xml.dom.minidom.parseString(text.encode("utf-8"))
    except Exception as e:
        problems.append(f"not well-formed: {e}")
        dom = None
    for tag in re.findall(r"<([A-Za-z][^<>]*)>", text):
        quoted = False
        for i, c in enumerate(tag):
            if c == '"':
                quoted = not quoted
            elif c == "=" and not quoted and tag[i + 1:].lstrip()[:1] != '"':
                problems.append(f"attribute value not in double quotes: <{tag[:40]}")
    if "&#" in text:
        problems.append("numeric character reference")
    for m in re.finditer(r"<!--(.*?)-->", text, re.S):
        if "->" in m.group(1):
            problems.append("comment with '->' inside")
    for el in dom.getElementsByTagName("*") if dom else []:
        if el.attributes.length > 64:
            problems.append(f"<{el.tagName}> has {el.attributes.length} attributes")
    for p in problems:
        ok = False
        print(f"{name}: {p}", file=sys.stderr)
sys.exit(0 if ok else 1)
PY
echo "check_skin_archive: $(printf '%s\n' "$names" | wc -l) entries, $methods"
