#!/usr/bin/env bash
# The skin's images at 150 and 200 % show what their 100 % image shows: each
# variant, reduced to the 1x size with a box filter, lies within a small RMS
# distance of the 1x image (a drawing left at 1x size in a larger canvas, or
# a mask drawn at the wrong scale, is far off), and has exactly the 1x size
# times the scale. Needs ImageMagick (installed by scripts/bootstrap.sh).
#
#   skin_variants_test.sh SKIN_DIR
set -euo pipefail
skin=$1
# Small images (buttons, check boxes, the 8-pixel bar) differ more at their
# anti-aliased edges than large ones do.
small_limit=0.25
large_limit=0.12
failures=0
count=0
while IFS= read -r f; do
  size=$(identify -format "%w %h" "$skin/$f")
  w=${size% *} h=${size#* }
  limit=$small_limit
  [ "$w" -lt 64 ] || [ "$h" -lt 64 ] || limit=$large_limit
  for v in 1.5x:144 2x:192; do
    g=${f%.png}@${v%%:*}.png
    dpi=${v#*:}
    count=$((count + 1))
    if [ ! -f "$skin/$g" ]; then
      echo "FAIL: $g missing"
      failures=$((failures + 1))
      continue
    fi
    size=$(identify -format "%w %h" "$skin/$g")
    vw=${size% *} vh=${size#* }
    if [ "$vw" -ne $(((w * dpi + 48) / 96)) ] || [ "$vh" -ne $(((h * dpi + 48) / 96)) ]; then
      echo "FAIL: $g is ${vw}x${vh} for a ${w}x${h} image"
      failures=$((failures + 1))
      continue
    fi
    # compare exits 1 for images that differ at all: only its figure counts.
    rmse=$(convert "$skin/$g" -filter box -resize "${w}x${h}!" png32:- |
      compare -metric RMSE - "$skin/$f" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' || true)
    if ! awk -v r="$rmse" -v l="$limit" 'BEGIN { exit !(r != "" && r <= l) }'; then
      echo "FAIL: $g differs from $f (RMSE ${rmse:-?}, limit $limit)"
      failures=$((failures + 1))
    fi
  done
done < <(cd "$skin" && find res -name '*.png' ! -name '*@*' | LC_ALL=C sort)
echo "$((count - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
