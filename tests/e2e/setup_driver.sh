# Helpers for driving QuillonSetup.exe under the test bed's Wine prefix and
# X display (sourced by scripts/demo.sh and the end-to-end tests).
#   setup_start ARGS...        starts the installer in the background (pid in $setup_pid)
#   setup_plant_canaries DIR   later starts run a copy beside planted canary DLLs in DIR
#   setup_window [TITLE]       waits for the top-level window (30 s), prints its id
#   setup_click WIN X Y        clicks at X,Y inside the window
#   setup_shot FILE            saves the screen
#   setup_wait [S]             waits (S seconds, then ends it) for the installer; exit code in $setup_rc
#   setup_gone WIN             waits until the window is no longer shown

source "$(dirname "${BASH_SOURCE[0]}")/../harness/wine_loader.sh" "$build"

setup_wine_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

setup_start() {
  if [ -n "${setup_canaries:-}" ]; then
    # A copy beside planted DLLs, with Wine told to prefer them (setup_plant_canaries).
    WINEPREFIX=$bed_prefix WINEDEBUG=-all WINEDLLOVERRIDES=$setup_overrides \
      QUILLON_CANARY_DIR=$(setup_wine_path "$setup_canaries/markers") \
      wine "$setup_canaries/QuillonSetup.exe" "$@" >"${setup_log:-/dev/null}" 2>&1 &
  else
    "$build/wine-run" "$build/app/QuillonSetup.exe" "$@" >"${setup_log:-/dev/null}" 2>&1 &
  fi
  setup_pid=$!
}

# setup_plant_canaries FOLDER: later starts run a copy of the installer in
# FOLDER beside the build's canary DLLs (each leaves FOLDER/markers/NAME.loaded
# when loaded). version and dbghelp are left out: Wine's own DLLs load them
# before and outside the installer's control.
setup_plant_canaries() {
  setup_canaries=$1
  mkdir -p "$setup_canaries/markers"
  cp "$build/app/QuillonSetup.exe" "$setup_canaries/"
  local dll name names=()
  for dll in "$build"/tests/canaries/dlls/*.dll; do
    name=$(basename "$dll" .dll)
    case $name in version | dbghelp) continue ;; esac
    cp "$dll" "$setup_canaries/"
    names+=("$name")
  done
  setup_overrides="mscoree,mshtml=;$(IFS=,; echo "${names[*]}")=n,b"
}

setup_window() {
  local title=${1:-Quillon} id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || return 1
  sleep 0.5
  echo "$id"
}

setup_click() {
  local win=$1 x=$2 y=$3 pos wx wy
  pos=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
  read -r wx wy <<<"$pos"
  xdotool mousemove $((wx + x)) $((wy + y)) sleep 0.2 click 1
}

setup_shot() { import -window root "$1" 2>/dev/null; }

setup_wait() {
  local waited=0
  while kill -0 "$setup_pid" 2>/dev/null && [ $waited -lt $((${1:-120} * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # Still running after the limit: ended, so that the next start is not
  # refused; the exit code is then that of the kill.
  kill -0 "$setup_pid" 2>/dev/null && kill "$setup_pid" 2>/dev/null
  set +e
  wait "$setup_pid"
  setup_rc=$?
  set -e
}

# Waits (10 s at most) until the window is no longer shown.
setup_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  return 1
}
