#!/usr/bin/env bash
# Developer check of the loopback test server with the system curl (not run by CI).
# Usage: tests/server/selftest.sh      exit status 0 when every check passed.
set -u

here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
server_pid=""
idle_pid=""

cleanup() {
    for pid in $server_pid $idle_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1${2:+: $2}"; failures=$((failures + 1)); }
expect_eq() { # NAME GOT WANT
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got [$2], want [$3]"; fi
}
expect_match() { # NAME TEXT REGEX
    if [[ $2 =~ $3 ]]; then pass "$1"; else fail "$1" "[$2] does not match [$3]"; fi
}

# wait_for_portfile FILE: the port file appears once the server listens.
wait_for_portfile() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

bash "$here/make_test_certs.sh" "$tmp/certs" || { echo "FAIL make_test_certs.sh"; exit 1; }
bash "$here/make_test_certs.sh" "$tmp/certs" || fail "make_test_certs.sh second run"

# Daemon-like start: no terminal, stdio on /dev/null.
python3 "$here/test_http_server.py" --portfile "$tmp/ports" \
    --tls-cert "$tmp/certs/server.pem" --tls-key "$tmp/certs/server.key" \
    --idle-exit 300 </dev/null >/dev/null 2>&1 &
server_pid=$!
wait_for_portfile "$tmp/ports" || { echo "FAIL server did not write its port file"; exit 1; }
http_port=$(sed -n 's/^http=//p' "$tmp/ports")
https_port=$(sed -n 's/^https=//p' "$tmp/ports")
expect_match "port file" "$(cat "$tmp/ports")" $'^http=[0-9]+\nauthproxy=[0-9]+\nhttps=[0-9]+$'
H="http://localhost:$http_port"
S="https://localhost:$https_port"

ctl() { curl -sS --fail "$H/_control/$1"; }
md5_of() { md5sum "$1" | cut -d' ' -f1; }
# get URL [curl options...]: prints "exit-code http-code bytes" and keeps the body in $tmp/body.
get() {
    local url=$1 out code
    shift
    out=$(curl -s -o "$tmp/body" -D "$tmp/headers" -w '%{http_code} %{size_download}' "$@" "$url")
    code=$?
    echo "$code $out"
}
header() { tr -d '\r' < "$tmp/headers" | sed -n "s/^$1: //Ip" | tail -n 1; }

# ---------------------------------------------------------------- content
size=3145728
md5=$(ctl "add?path=/a/pkg.exe&size=$size&seed=7")
expect_match "add answers an MD5" "$md5" '^[0-9a-f]{32}$'
expect_eq "GET whole resource" "$(get "$H/a/pkg.exe")" "0 200 $size"
expect_eq "GET content MD5" "$(md5_of "$tmp/body")" "$md5"
cp "$tmp/body" "$tmp/full"
expect_eq "Accept-Ranges" "$(header Accept-Ranges)" "bytes"
expect_eq "HEAD" "$(get "$H/a/pkg.exe" -I)" "0 200 0"
expect_eq "HEAD Content-Length" "$(header Content-Length)" "$size"
other=$(ctl "add?path=/a/other.exe&size=$size&seed=8")
[ "$other" != "$md5" ] && pass "seeds differ" || fail "seeds differ"
expect_eq "add same content again answers same MD5" "$(ctl "add?path=/a/again.exe&size=$size&seed=7")" "$md5"

# ---------------------------------------------------------------- ranges
expect_eq "range a-b" "$(get "$H/a/pkg.exe" -r 1000-1999)" "0 206 1000"
expect_eq "range a-b Content-Range" "$(header Content-Range)" "bytes 1000-1999/$size"
cmp -s "$tmp/body" <(tail -c +1001 "$tmp/full" | head -c 1000) && pass "range a-b bytes" || fail "range a-b bytes"
expect_eq "range a-" "$(get "$H/a/pkg.exe" -H 'Range: bytes=3145000-')" "0 206 728"
cmp -s "$tmp/body" <(tail -c 728 "$tmp/full") && pass "range a- bytes" || fail "range a- bytes"
expect_eq "range end clamped" "$(get "$H/a/pkg.exe" -r 3145720-99999999)" "0 206 8"
expect_eq "range at size" "$(get "$H/a/pkg.exe" -r $size- | cut -d' ' -f1-2)" "0 416"
expect_eq "range at size Content-Range" "$(header Content-Range)" "bytes */$size"
ctl "script?path=/a/pkg.exe&ignore_range=1" >/dev/null
expect_eq "ignore_range" "$(get "$H/a/pkg.exe" -r 10-19)" "0 200 $size"
ctl "script?path=/a/pkg.exe&bad_range=1" >/dev/null
expect_eq "bad_range=1" "$(get "$H/a/pkg.exe" -r 10-19 | cut -d' ' -f1-2)" "0 416"
expect_eq "bad_range=1 Content-Range" "$(header Content-Range)" "bytes */$size"
ctl "script?path=/a/pkg.exe&bad_range=2" >/dev/null
expect_eq "bad_range=2" "$(get "$H/a/pkg.exe" -r 10-19 | cut -d' ' -f1-2)" "0 416"
expect_eq "bad_range=2 no Content-Range" "$(header Content-Range)" ""
expect_eq "script queue drained" "$(get "$H/a/pkg.exe" -r 10-19)" "0 206 10"

# ---------------------------------------------------------------- validators and If-Range
lm="Tue, 01 Dec 2026 08:00:00 GMT"
get "$H/a/pkg.exe" -I >/dev/null
expect_eq "default ETag" "$(header ETag)" "\"$md5\""
expect_eq "default Last-Modified" "$(header Last-Modified)" "$lm"
expect_eq "If-Range ETag matches" "$(get "$H/a/pkg.exe" -r 10-19 -H "If-Range: \"$md5\"")" "0 206 10"
expect_eq "If-Range date matches" "$(get "$H/a/pkg.exe" -r 10-19 -H "If-Range: $lm")" "0 206 10"
expect_eq "If-Range other ETag" "$(get "$H/a/pkg.exe" -r 10-19 -H 'If-Range: "x"')" "0 200 $size"
expect_eq "If-Range weak ETag" "$(get "$H/a/pkg.exe" -r 10-19 -H "If-Range: W/\"$md5\"")" "0 200 $size"
expect_eq "log with If-Range" "$(ctl "log?path=/a/pkg.exe&header=If-Range" | tail -n 1)" "$(printf 'GET /a/pkg.exe bytes=10-19\tW/"%s"' "$md5")"
ctl "add?path=/a/plain.exe&size=$size&seed=7&etag=&last_modified=" >/dev/null
get "$H/a/plain.exe" -I >/dev/null
expect_eq "no validators" "$(header ETag)$(header Last-Modified)" ""
expect_eq "If-Range without validators" "$(get "$H/a/plain.exe" -r 10-19 -H "If-Range: $lm")" "0 200 $size"

# ---------------------------------------------------------------- broken transfers
ctl "script?path=/a/pkg.exe&close_after=300000" >/dev/null
expect_eq "close_after gives curl 18" "$(get "$H/a/pkg.exe")" "18 200 300000"
cmp -s "$tmp/body" <(head -c 300000 "$tmp/full") && pass "close_after bytes" || fail "close_after bytes"
ctl "script?path=/a/pkg.exe&close_after=0" >/dev/null
expect_eq "close_after=0" "$(get "$H/a/pkg.exe")" "18 200 0"

# curl averages its speed over about five seconds, so bytes that arrived just
# before the stall delay the time-out; stall_after=0 shows the hold itself.
ctl "script?path=/a/pkg.exe&stall_after=1000" >/dev/null
expect_eq "stall_after gives curl 28" "$(get "$H/a/pkg.exe" --speed-time 2 --speed-limit 1)" "28 200 1000"
ctl "script?path=/a/pkg.exe&stall_after=0" >/dev/null
start=$(date +%s.%N)
result=$(get "$H/a/pkg.exe" --speed-time 2 --speed-limit 1)
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
expect_eq "stall_after=0 gives curl 28" "$result" "28 200 0"
[ "$(echo "$elapsed >= 1.8 && $elapsed < 4" | bc)" = 1 ] && pass "stall_after held ${elapsed}s" \
    || fail "stall_after time" "$elapsed"

ctl "script?path=/a/pkg.exe&no_length=1" >/dev/null
expect_eq "no_length" "$(get "$H/a/pkg.exe")" "0 200 $size"
expect_eq "no_length body" "$(md5_of "$tmp/body")" "$md5"
expect_eq "no_length header" "$(header Content-Length)" ""
ctl "script?path=/a/pkg.exe&method=HEAD&no_length=1" >/dev/null
get "$H/a/pkg.exe" -I >/dev/null
expect_eq "no_length on HEAD" "$(header Content-Length)" ""
ctl "script?path=/a/pkg.exe&length=12345" >/dev/null
get "$H/a/pkg.exe" -I >/dev/null
expect_eq "length on HEAD" "$(header Content-Length)" "12345"

# extra: read the raw stream, since curl stops at Content-Length.
ctl "script?path=/a/pkg.exe&extra=100" >/dev/null
raw=$(python3 - "$http_port" <<'EOF'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET /a/pkg.exe HTTP/1.1\r\nHost: x\r\n\r\n")
data = b""
while True:
    piece = s.recv(1 << 20)
    if not piece:
        break
    data += piece
head, _, body = data.partition(b"\r\n\r\n")
length = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
print(length[0].split(b":")[1].strip().decode(), len(body), body[-100:] == b"#" * 100)
EOF
)
expect_eq "extra sends more than Content-Length" "$raw" "$size $((size + 100)) True"

# ---------------------------------------------------------------- status and redirects
ctl "script?path=/a/pkg.exe&status=404" >/dev/null
expect_eq "status=404" "$(get "$H/a/pkg.exe")" "0 404 10"
expect_eq "status=404 body" "$(cat "$tmp/body")" "not found"
expect_eq "unknown path 404" "$(get "$H/nothing/here")" "0 404 10"
expect_eq "404 with --fail is 22" "$(get "$H/nothing/here" --fail | cut -d' ' -f1)" "22"

ctl "script?path=/r1&status=302&location=/r2" >/dev/null
ctl "script?path=/r2&status=301&location=http://127.0.0.1:$http_port/r3" >/dev/null
ctl "script?path=/r3&status=307&location=/a/pkg.exe" >/dev/null
out=$(curl -s -L -o "$tmp/body" -w '%{http_code} %{num_redirects} %{url_effective}' "$H/r1")
expect_eq "redirect chain" "$out" "200 3 http://127.0.0.1:$http_port/a/pkg.exe"
expect_eq "redirect chain body" "$(md5_of "$tmp/body")" "$md5"
ctl "script?path=/r1&status=302&location=/r2" >/dev/null
get "$H/r1" >/dev/null
expect_eq "redirect Location" "$(header Location)" "/r2"

# ---------------------------------------------------------------- scripting rules
ctl "script?path=/a/pkg.exe&method=GET&close_after=10" >/dev/null
expect_eq "method=GET step skipped by HEAD" "$(get "$H/a/pkg.exe" -I | cut -d' ' -f1-2)" "0 200"
expect_eq "method=GET step taken by GET" "$(get "$H/a/pkg.exe")" "18 200 10"
ctl "default?path=/a/pkg.exe&close_after=100" >/dev/null
ctl "script?path=/a/pkg.exe" >/dev/null
expect_eq "empty step serves normally" "$(get "$H/a/pkg.exe")" "0 200 $size"
expect_eq "default step 1" "$(get "$H/a/pkg.exe")" "18 200 100"
expect_eq "default step 2" "$(get "$H/a/pkg.exe")" "18 200 100"
ctl "default?path=/a/pkg.exe" >/dev/null
expect_eq "default cleared" "$(get "$H/a/pkg.exe")" "0 200 $size"

ctl "add?path=/q.exe&size=100" >/dev/null
ctl "add?path=/v.exe%3Fx%3D1&size=100" >/dev/null
expect_eq "query ignored for plain path" "$(get "$H/q.exe?a=b")" "0 200 100"
expect_eq "exact path+query" "$(get "$H/v.exe?x=1")" "0 200 100"
expect_eq "other query" "$(get "$H/v.exe?x=2")" "0 404 10"
expect_eq "percent-encoded request path" "$(get "$H/%71.exe")" "0 200 100"
placed=$(ctl "add?path=/files/%7Bmd5%7D/pkg.exe&size=2000&seed=3")
expect_eq "{md5} placeholder" "$(get "$H/files/$placed/pkg.exe")" "0 200 2000"

expect_eq "unknown command" "$(curl -s -o /dev/null -w '%{http_code}' "$H/_control/nope")" "400"
expect_eq "unknown step parameter" "$(curl -s -o /dev/null -w '%{http_code}' "$H/_control/script?path=/a&bogus=1")" "400"
expect_eq "add without size" "$(curl -s -o /dev/null -w '%{http_code}' "$H/_control/add?path=/a")" "400"

out=$(curl -s -o /dev/null -o /dev/null -w '%{num_connects}\n' "$H/q.exe" "$H/q.exe" | tr '\n' ' ')
expect_eq "keep-alive reuses the connection" "$out" "1 0 "

# ---------------------------------------------------------------- rate and concurrency
ctl "add?path=/slow.bin&size=4000000" >/dev/null
ctl "script?path=/slow.bin&rate=2000000" >/dev/null
start=$(date +%s.%N)
result=$(get "$H/slow.bin")
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
expect_eq "rate transfer" "$result" "0 200 4000000"
[ "$(echo "$elapsed >= 1.8 && $elapsed < 2.6" | bc)" = 1 ] && pass "rate=2000000 on 4 MB took ${elapsed}s" \
    || fail "rate=2000000 time" "$elapsed"

ctl "default?path=/slow.bin&rate=2000000" >/dev/null
start=$(date +%s.%N)
curl -s -o /dev/null -r 0-1999999 "$H/slow.bin" & p1=$!
curl -s -o /dev/null -r 2000000-3999999 "$H/slow.bin" & p2=$!
wait $p1 $p2
elapsed=$(echo "$(date +%s.%N) - $start" | bc)
[ "$(echo "$elapsed < 1.6" | bc)" = 1 ] && pass "two throttled connections in parallel took ${elapsed}s" \
    || fail "parallel connections" "$elapsed"

# ---------------------------------------------------------------- large resources
expect_eq "3 GiB add answers -" "$(ctl "add?path=/big.bin&size=3221225472")" "-"
get "$H/big.bin" -I >/dev/null
expect_eq "3 GiB HEAD" "$(header Content-Length)" "3221225472"
expect_eq "3 GiB range near end" "$(get "$H/big.bin" -r 3221225400-)" "0 206 72"
expect_eq "3 GiB Content-Range" "$(header Content-Range)" "bytes 3221225400-3221225471/3221225472"

# ---------------------------------------------------------------- TLS
expect_eq "HTTPS with the test CA" "$(get "$S/a/pkg.exe" --cacert "$tmp/certs/ca.pem")" "0 200 $size"
expect_eq "HTTPS body" "$(md5_of "$tmp/body")" "$md5"
expect_eq "HTTPS by IP" "$(get "https://127.0.0.1:$https_port/q.exe" --cacert "$tmp/certs/ca.pem")" "0 200 100"
expect_eq "HTTPS with an unrelated CA fails" "$(get "$S/a/pkg.exe" --cacert "$tmp/certs/other-ca.pem" | cut -d' ' -f1)" "60"
ctl "script?path=/a/pkg.exe&close_after=1000" >/dev/null
expect_match "HTTPS close_after fails" "$(get "$S/a/pkg.exe" --cacert "$tmp/certs/ca.pem" | cut -d' ' -f1)" '^(18|56)$'

# ---------------------------------------------------------------- log and reset
ctl reset >/dev/null
ctl "add?path=/l.exe&size=5000" >/dev/null
curl -s -I -o /dev/null "$H/l.exe"
curl -s -o /dev/null -r 100- "$H/l.exe"
curl -s -o /dev/null "$H/l.exe?z=1"
curl -s -o /dev/null "$H/other"
expect_eq "log for one path" "$(ctl "log?path=/l.exe")" $'HEAD /l.exe -\nGET /l.exe bytes=100-\nGET /l.exe?z=1 -'
expect_eq "log for all paths" "$(ctl log | wc -l)" "4"
ctl reset >/dev/null
expect_eq "reset forgets resources" "$(get "$H/l.exe")" "0 404 10"
expect_eq "reset forgets the log" "$(ctl log)" "GET /l.exe -"

# ---------------------------------------------------------------- throughput
ctl "add?path=/bench.bin&size=67108864" >/dev/null
curl -s -o /dev/null "$H/bench.bin"  # warm the content cache
speed=$(curl -s -o /dev/null -w '%{speed_download}' "$H/bench.bin")
mbps=$(echo "$speed / 1000000" | bc)
echo "     throughput of a 64 MiB GET: $mbps MB/s"
[ "$mbps" -ge 300 ] && pass "throughput >= 300 MB/s" || fail "throughput" "$mbps MB/s"

# ---------------------------------------------------------------- stopping
python3 "$here/test_http_server.py" --portfile "$tmp/idle-ports" --idle-exit 2 \
    </dev/null >/dev/null 2>&1 &
idle_pid=$!
wait_for_portfile "$tmp/idle-ports" || fail "idle server start"
curl -s -o /dev/null "http://127.0.0.1:$(sed -n 's/^http=//p' "$tmp/idle-ports")/_control/log"
sleep 1.5
kill -0 "$idle_pid" 2>/dev/null && pass "a request restarts the idle time" || fail "idle server exited early"
for _ in $(seq 40); do kill -0 "$idle_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$idle_pid" 2>/dev/null; then fail "idle exit"; else pass "idle exit"; wait "$idle_pid"; idle_pid=""; fi
[ -e "$tmp/idle-ports" ] && fail "idle exit removes its port file" || pass "idle exit removes its port file"

kill -TERM "$server_pid"
for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server_pid" 2>/dev/null; then fail "SIGTERM"; else pass "SIGTERM"; wait "$server_pid"; server_pid=""; fi
[ -e "$tmp/ports" ] && fail "SIGTERM removes the port file" || pass "SIGTERM removes the port file"

echo
if [ "$failures" = 0 ]; then echo "all checks passed"; else echo "$failures check(s) failed"; fi
[ "$failures" = 0 ]
