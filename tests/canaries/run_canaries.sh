#!/usr/bin/env bash
# run_canaries.sh --build DIR --canaries DIR [options] EXE [ARGS...]
#
# Runs a copy of EXE from a fresh folder that also holds every canary DLL (a
# DLL named like a system DLL that leaves a marker file when loaded), under
# the build's Wine prefix, with Wine told to prefer a native DLL for each
# canary name: otherwise Wine would use its built-in DLL and no canary could
# ever fire. Passes when no canary fired and the run ended as expected.
#
# Options:
#   --expect-markers    the opposite verdict, for control runs: passes only
#                       when at least one canary fired
#   --expect-line TEXT  the program's output must hold the line TEXT
#                       (backslash escapes such as \t are expanded)
#   --expect-exit N     the program's exit code (default 0; "any" for none)
#   --with FILE         also copy FILE beside EXE (repeatable)
#   --package FILE      the file that {PACKAGE_URL} serves (default: the
#                       signed stand-in package of the build)
#   --skip NAME         leave the canary NAME out (repeatable), for a name the
#                       platform itself is known to load from the program's
#                       folder; printed with the run
#   --baseline EXE      first run EXE (canary_baseline.exe) the same way,
#                       mapping from the system folder each DLL that the
#                       program imports statically: a canary that fires there
#                       is loaded by the platform's own system DLLs before any
#                       code of the program runs (Wine's user32 imports
#                       version.dll, Windows' does not), so that name cannot
#                       be tested beside this program and is left out, with
#                       a note
# In ARGS, these words are replaced:
#   {PACKAGE_URL}, {PACKAGE_URL_HTTPS}  the package on the loopback test
#                       server, at an address carrying its MD5
#   {DIR}               a folder that does not exist yet (an install folder)
#   {RUN}               the run's folder, which holds EXE and the canaries
# The loopback test server and the Wine server must be running
# (tests/harness/start.sh).
set -euo pipefail

build= canaries= expectMarkers=0 expectLine= expectExit=0 package= baseline= served= md5= http= https=
with=()
skip=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --canaries) canaries=$2; shift 2 ;;
    --expect-markers) expectMarkers=1; shift ;;
    --expect-line) expectLine=$(printf '%b' "$2"); shift 2 ;;
    --expect-exit) expectExit=$2; shift 2 ;;
    --with) with+=("$2"); shift 2 ;;
    --package) package=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --skip) skip+=("$(echo "$2" | tr '[:upper:]' '[:lower:]')"); shift 2 ;;
    --) shift; break ;;
    -*) echo "run_canaries: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ -n "$build" ] && [ -n "$canaries" ] && [ $# -ge 1 ] || {
  echo "usage: run_canaries.sh --build DIR --canaries DIR [options] EXE [ARGS...]" >&2
  exit 2
}
build=$(cd "$build" && pwd)
source "$(dirname "$0")/../harness/wine_loader.sh" "$build"
source "$(dirname "$0")/../build/pe_tools.sh"
exe=$1
shift
package=${package:-$build/tests/QuillonStandin.exe}

# Unix path -> the same file seen from Wine (drive Z: maps "/").
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

names=()
for dll in "$canaries"/*.dll; do
  [ -f "$dll" ] || continue
  name=$(basename "$dll" .dll)
  case " ${skip[*]+"${skip[*]}"} " in
    *" $name "*) echo "run_canaries: skipped: $name" ;;
    *) names+=("$name") ;;
  esac
done
[ ${#names[@]} -gt 0 ] || { echo "run_canaries: no canary DLLs in $canaries" >&2; exit 2; }

mkdir -p "$build/tests/canaries"
work=$(mktemp -d "$build/tests/canaries/run.XXXXXX")
[ -n "${QUILLON_CANARY_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
display=
[ -f "$build/harness/display" ] && display=$(cat "$build/harness/display")

# launch FOLDER EXE ARGS...: runs a copy of EXE in FOLDER beside the canaries
# of $names, with the overrides for them; markers in FOLDER/markers, output
# in FOLDER/out.txt and err.txt, exit code in $rc.
launch() {
  local folder=$1 program=$2
  shift 2
  mkdir -p "$folder/markers" "$folder/tmp"
  cp "$program" "$folder/"
  local name
  for name in "${names[@]}"; do cp "$canaries/$name.dll" "$folder/"; done
  local overrides="mscoree,mshtml="
  [ ${#names[@]} -gt 0 ] && overrides="$overrides;$(IFS=,; echo "${names[*]}")=n,b"
  set +e
  WINEPREFIX=$build/wineprefix WINEDEBUG=${QUILLON_CANARY_WINEDEBUG:--all} WINEDLLOVERRIDES=$overrides \
    DISPLAY=${DISPLAY:-$display} QUILLON_CANARY_DIR=$(winpath "$folder/markers") \
    TMP=$(winpath "$folder/tmp") TEMP=$(winpath "$folder/tmp") \
    timeout 240 wine "$folder/$(basename "$program")" "$@" \
    </dev/null >"$folder/out.txt" 2>"$folder/err.txt"
  rc=$?
  set -e
}

# Names of the canaries that fired in FOLDER, lower case, without ".dll".
fired_in() { (cd "$1/markers" && ls | sed 's/\.loaded$//; s/\.dll$//I' | tr '[:upper:]' '[:lower:]'); }

if [ -n "$baseline" ]; then
  imports=$($(pe_tool "$exe" objdump) -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  launch "$work/baseline" "$baseline" $imports
  untestable=$(fired_in "$work/baseline")
  if [ -n "$untestable" ]; then
    echo "run_canaries: not testable here, loaded by the system DLLs themselves:" $untestable
    kept=()
    for name in "${names[@]}"; do
      echo "$untestable" | grep -qxF "$(echo "$name" | tr '[:upper:]' '[:lower:]')" || kept+=("$name")
    done
    names=("${kept[@]+"${kept[@]}"}")
  fi
fi

run=$work/run
mkdir -p "$run"
for file in "${with[@]+"${with[@]}"}"; do cp -r "$file" "$run/"; done

args=()
needServer=0
for arg in "$@"; do
  case $arg in *'{PACKAGE_URL'*) needServer=1 ;; esac
done
if [ $needServer = 1 ]; then
  ports=$build/harness/test-server.ports
  [ -f "$ports" ] || { echo "run_canaries: no test server (tests/harness/start.sh)" >&2; exit 2; }
  http=$(sed -n 's/^http=//p' "$ports")
  https=$(sed -n 's/^https=//p' "$ports")
  served=/canaries.$(basename "$work")
  md5=$(curl -sfG "http://127.0.0.1:$http/_control/add" \
          --data-urlencode "path=$served/{md5}/pkg.exe" --data-urlencode "file=$package" \
          --data-urlencode "size=1572864")
  [ ${#md5} = 32 ] || { echo "run_canaries: the test server did not take $package" >&2; exit 2; }
fi
for arg in "$@"; do
  arg=${arg//'{PACKAGE_URL}'/http://localhost:$http$served/$md5/pkg.exe}
  arg=${arg//'{PACKAGE_URL_HTTPS}'/https://localhost:$https$served/$md5/pkg.exe}
  arg=${arg//'{DIR}'/$(winpath "$run/dir")}
  arg=${arg//'{RUN}'/$(winpath "$run")}
  args+=("$arg")
done

echo "run_canaries: $(basename "$exe") ${args[*]}"
echo "run_canaries: canaries: ${names[*]}"
launch "$run" "$exe" "${args[@]+"${args[@]}"}"
head -n 60 "$run/out.txt" | sed 's/^/  out: /'
sed 's/^/  err: /' "$run/err.txt" | tail -n 20

fired=$(fired_in "$run")
status=0
if [ $expectMarkers = 1 ]; then
  if [ -n "$fired" ]; then
    echo "run_canaries: fired as expected:" $fired
  else
    echo "run_canaries: FAIL no canary fired"
    status=1
  fi
else
  for name in $fired; do
    echo "run_canaries: FAIL $name.dll was loaded from beside the program"
    status=1
  done
  if [ "$expectExit" != any ] && [ "$rc" != "$expectExit" ]; then
    echo "run_canaries: FAIL exit code $rc, expected $expectExit"
    status=1
  fi
  if [ -n "$expectLine" ] && ! grep -qxF -- "$expectLine" <(tr -d '\r' <"$run/out.txt"); then
    echo "run_canaries: FAIL the output lacks the line '$expectLine'"
    status=1
  fi
fi
[ $status = 0 ] && echo "run_canaries: ok"
exit $status
