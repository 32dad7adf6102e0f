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
# In ARGS, these words are replaced:
#   {PACKAGE_URL}, {PACKAGE_URL_HTTPS}  the package on the loopback test
#                       server, at an address carrying its MD5
#   {DIR}               a folder that does not exist yet (an install folder)
#   {RUN}               the run's folder, which holds EXE and the canaries
# The loopback test server and the Wine server must be running
# (tests/harness/start.sh).
set -euo pipefail

build= canaries= expectMarkers=0 expectLine= expectExit=0 package= served= md5= http= https=
with=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --canaries) canaries=$2; shift 2 ;;
    --expect-markers) expectMarkers=1; shift ;;
    --expect-line) expectLine=$(printf '%b' "$2"); shift 2 ;;
    --expect-exit) expectExit=$2; shift 2 ;;
    --with) with+=("$2"); shift 2 ;;
    --package) package=$2; shift 2 ;;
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
exe=$1
shift
package=${package:-$build/tests/QuillonStandin.exe}

# Unix path -> the same file seen from Wine (drive Z: maps "/").
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

names=()
for dll in "$canaries"/*.dll; do
  [ -f "$dll" ] && names+=("$(basename "$dll" .dll)")
done
[ ${#names[@]} -gt 0 ] || { echo "run_canaries: no canary DLLs in $canaries" >&2; exit 2; }

mkdir -p "$build/tests/canaries"
run=$(mktemp -d "$build/tests/canaries/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/markers" "$run/tmp"
cp "$exe" "$run/"
cp "$canaries"/*.dll "$run/"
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
  served=/canaries.$(basename "$run")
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

overrides="mscoree,mshtml=;$(IFS=,; echo "${names[*]}")=n,b"
display=
[ -f "$build/harness/display" ] && display=$(cat "$build/harness/display")
echo "run_canaries: $(basename "$exe") ${args[*]}"
echo "run_canaries: canaries: ${names[*]}"
set +e
WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=$overrides \
  DISPLAY=${DISPLAY:-$display} QUILLON_CANARY_DIR=$(winpath "$run/markers") \
  TMP=$(winpath "$run/tmp") TEMP=$(winpath "$run/tmp") \
  timeout 240 wine "$run/$(basename "$exe")" "${args[@]}" </dev/null >"$run/out.txt" 2>"$run/err.txt"
rc=$?
set -e
sed 's/^/  out: /' "$run/out.txt"
sed 's/^/  err: /' "$run/err.txt" | tail -n 20

fired=$(cd "$run/markers" && ls)
status=0
if [ $expectMarkers = 1 ]; then
  if [ -n "$fired" ]; then
    echo "run_canaries: fired as expected: $(echo $fired | sed 's/\.loaded//g')"
  else
    echo "run_canaries: FAIL no canary fired"
    status=1
  fi
else
  if [ -n "$fired" ]; then
    for marker in $fired; do
      echo "run_canaries: FAIL ${marker%.loaded} was loaded from beside the program"
    done
    status=1
  fi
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
