# start_xvfb: starts an Xvfb server (1280x1024x24, no TCP) on the first free
# display number from 90 on and waits (10 s) until it takes connections.
# Another program may take the same number meanwhile: that server then ends
# and the next number is tried. Sets xvfb_display (":N") and xvfb_pid; fails
# when no number below 200 works. With XVFB_DETACHED=1 the server runs in a
# session of its own and outlives the script.
start_xvfb() {
  local n=90
  while [ "$n" -lt 200 ]; do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    if [ -n "${XVFB_DETACHED:-}" ]; then
      setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    else
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    fi
    xvfb_pid=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      xvfb_display=:$n
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    n=$((n + 1))
  done
  return 1
}
