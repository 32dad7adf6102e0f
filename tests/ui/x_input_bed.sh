# Shared by the real-input tests (xdotool on a window of a test program under
# the harness's input bed, tests/harness/wine_loader.sh); sourced after
# `build` is set.
#   x_start PROGRAM ARGS...      runs it in the background: pid in $pid, its
#                                output in $out (removed at exit)
#   x_find_window NAME [OPTS]    waits (20 s) for a window titled NAME (xdotool
#                                search options OPTS), prints its id
#   fail MESSAGE                 prints MESSAGE and the output, ends the program
source "$(dirname "${BASH_SOURCE[0]}")/../harness/wine_loader.sh" "$build"
export WINEPREFIX=$bed_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=$(cat "$bed_display_file")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

x_start() {
  "$build/wine-run" "$@" >"$out" 2>&1 &
  pid=$!
}

x_find_window() {
  local name=$1 wid=""
  shift
  for _ in $(seq 100); do
    wid=$(xdotool search "$@" --name "^$name\$" 2>/dev/null | head -1) && [ -n "$wid" ] && break
    sleep 0.2
  done
  echo "$wid"
}

fail() {
  echo "FAIL: $1"
  cat "$out"
  kill "$pid" 2>/dev/null || true
  exit 1
}
