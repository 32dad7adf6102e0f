#!/usr/bin/env bash
# Real windows at 100, 150 and 200 % display scale: copies of the test bed's
# booted Wine prefix (inside the build folder) whose LogPixels is 96, 144 or
# 192 show windows through QuillonProbe show. Each window must measure its
# markup size times the scale, and a click at the scaled place of a button
# must reach it; screenshots go to BUILD_DIR/screens/scale-PERCENT-NAME.png.
# Only what a real window alone can show is opened: the main window (closed by
# its close button), the tip window (its "重新安装" button clicked) and the
# wider path tip. The layout of every window and page at every scale is
# checked without windows (DpiScale.* in ui_framework_tests); --all-windows
# also opens and shoots every skin window and page. The scales run one after
# the other, each prefix on an X display of its own.
#
#   display_scale_test.sh BUILD_DIR [--all-windows] [PERCENT...]   (default: 100 150 200)
set -euo pipefail
build=$(cd "$1" && pwd)
shift
targets=(MainWnd.xml:0 NetworkTipWnd.xml InstalledPathTipWnd.xml)
if [ "${1:-}" = --all-windows ]; then
  targets=(MainWnd.xml:0 MainWnd.xml:1 MainWnd.xml:2 MainWnd.xml:3 MessageBox1Wnd.xml
           MessageBox2Wnd.xml NetworkTipWnd.xml InstalledPathTipWnd.xml exitTipWnd.xml)
  shift
fi
percents=("$@")
[ ${#percents[@]} -gt 0 ] || percents=(100 150 200)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/harness/wine_loader.sh" "$build"
probe=$build/tools/probe/QuillonProbe.exe
skin=$root/skin
screens=$build/screens
mkdir -p "$screens"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=$(cat "$build/harness/display")
work=$(mktemp -d)
started_servers=()
started_displays=()
cleanup() {
  for p in "${started_servers[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  for x in "${started_displays[@]}"; do kill "$x" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# A prefix whose screen has that DPI: a copy of the test bed's prefix, booted
# and set up by tests/harness/start.sh (the skin's font face mapped to the
# installed CJK font, no crash dialog), made once per build folder. Wine
# reads the DPI from "LogPixels" under HKCU\Control Panel\Desktop (older
# versions from the Fonts key of the current hardware profile, set as well);
# the window sizes measured below show whether it took.
prefix_for() { echo "$build/dpi/prefix-$1"; }

make_prefix() {
  local dpi=$1 p
  p=$(prefix_for "$dpi")
  [ ! -f "$p/.quillon-dpi-ready" ] || return 0
  rm -rf "$p"
  mkdir -p "$(dirname "$p")"
  # Other tests may remove their files from the bed's prefix meanwhile: what
  # vanished is not needed, the registry files are.
  cp -a "$build/wineprefix" "$p" 2>/dev/null || true
  [ -f "$p/system.reg" ] && [ -f "$p/user.reg" ] || { echo "FAIL: could not copy the test bed's prefix to $p"; exit 1; }
  rm -f "$p/dosdevices/q:"
  (
    export WINEPREFIX=$p
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
      /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
    wineserver -k
  )
  touch "$p/.quillon-dpi-ready"
}

for percent in "${percents[@]}"; do make_prefix $((percent * 96 / 100)); done

# A display of its own (Xvfb, as the test bed's) for each prefix: a window
# is found by its title, and nothing of another scale or of the test bed may
# be under the mouse of this scale's clicks. Sets DISPLAY; the server ends
# with the test.
source "$root/tests/harness/x_display.sh"
start_display() {
  start_xvfb || return 1
  started_displays+=("$xvfb_pid")
  export DISPLAY=$xvfb_display
}

# Windows here are not "managed": Wine waits up to 2 s for a window manager
# to confirm the hiding of each managed window, and these X servers have
# none; an unmanaged window is placed by Wine itself, at the same size, and
# takes the same clicks.
start_prefix() {
  export WINEPREFIX=$1
  (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
}

winpath() { echo "Z:${1//\//\\}"; }

# show FILE SHOT [ARGS...]: starts the probe, waits for its window and for
# the screenshot SHOT that the probe takes 0.7 s after the first paint (so the
# window is painted and takes input); wid, pid and geometry (X Y WIDTH
# HEIGHT) are set, the program's output goes to $out. The window stays until
# close_window (which makes $closer), a click that closes it, or 120 s.
show() {
  local file=$1 shot=$2
  shift 2
  rm -f "$shot" "$closer"
  unset X Y WIDTH HEIGHT
  wine "$probe" show "$file" --seconds 120 --shot "$(winpath "$shot")" \
    --close-on "$(winpath "$closer")" "$@" >"$out" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name "^$file\$" 2>/dev/null | head -1) && [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$wid" ]; then
    # Say how the probe ended, or that it is still there without a window.
    if kill -0 "$pid" 2>/dev/null; then echo "probe still running without a window"
    else wait "$pid" && rc=0 || rc=$?; echo "probe ended with $rc before its window was found"; fi
    return 1
  fi
  for _ in $(seq 600); do
    [ -s "$shot" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ -n "${WIDTH:-}" ]
}

# Ends the window that `show` opened and waits for its program.
close_window() {
  touch "$closer"
  wait "$pid" || true
}

markup_size() { grep -o '<Window size="[0-9]*,[0-9]*"' "$skin/$1" | grep -o '[0-9]*,[0-9]*'; }

# One scale: every window measured and shot, then the clicks. Output on
# stdout; the exit code is 1 after any failure.
run_scale() {
  local percent=$1 dpi=$(($1 * 96 / 100))
  out=$work/out-$percent
  closer=$work/close-$percent
  start_prefix "$(prefix_for "$dpi")"
  echo "== $percent % (LogPixels $dpi, $WINEPREFIX, display $DISPLAY)"
  scale() { echo $((($1 * dpi + 48) / 96)); }

  # Each window measured and shot; the tip window then takes a click on
  # "重新安装" (okBtn, centre 238,142 of 360 x 180), which must reach okBtn
  # (the probe prints the click; the window stays open, as no installer logic
  # is behind it), and the main window one on its close button (576,22),
  # which must end it with 1.
  for target in "${targets[@]}"; do
    file=${target%%:*}
    name=${file%.xml}
    args=()
    if [ "$file" != "$target" ]; then
      args=(--select "mainTabLt=${target#*:}")
      name=$name-page${target#*:}
    fi
    shot=$screens/scale-$percent-$name.png
    rm -f "$shot"
    if ! show "$file" "$shot" ${args[@]+"${args[@]}"}; then
      fail "$target at $percent %: no window"
      close_window
      cat "$out"
      continue
    fi
    size=$(markup_size "$file")
    want_w=$(scale "${size%,*}")
    want_h=$(scale "${size#*,}")
    echo "$target: ${WIDTH}x${HEIGHT} (markup $size, expected ${want_w}x${want_h})"
    [ "$WIDTH" = "$want_w" ] && [ "$HEIGHT" = "$want_h" ] ||
      fail "$target at $percent % measures ${WIDTH}x${HEIGHT}, not ${want_w}x${want_h}"
    [ -s "$shot" ] || fail "$target at $percent %: no screenshot"
    case $target in
    NetworkTipWnd.xml)
      xdotool mousemove $((X + $(scale 238))) $((Y + $(scale 142))) click 1
      for _ in $(seq 100); do grep -q '^click ' "$out" && break; sleep 0.1; done
      close_window
      grep -qx 'click okBtn' "$out" || fail "the click at $percent % did not reach okBtn: $(tr '\n' ' ' <"$out")"
      grep -q '^result=0' "$out" || fail "NetworkTipWnd.xml at $percent % did not close: $(tr '\n' ' ' <"$out")"
      ;;
    MainWnd.xml:0)
      xdotool mousemove $((X + $(scale 576))) $((Y + $(scale 22))) click 1
      for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      close_window
      grep -q '^result=1' "$out" || fail "closebtn at $percent % did not close: $(tr '\n' ' ' <"$out")"
      ;;
    *) close_window ;;
    esac
  done
  [ "$failures" -eq 0 ]
}

# One scale after the other, each in its own prefix and on its own display
# (three Wine prefixes side by side on a two-core machine starved a probe of
# its start once: a window that never came).
for percent in "${percents[@]}"; do
  start_display || { echo "FAIL: no X display for $percent %"; exit 1; }
  started_servers+=("$(prefix_for $((percent * 96 / 100)))")
  (run_scale "$percent") || failures=$((failures + 1))
done

echo "screenshots in $screens"
if [ "$failures" -gt 0 ]; then
  echo "failures at $failures scale(s)"
  exit 1
fi
echo "display scale: all windows measured and clicked"
