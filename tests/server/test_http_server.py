#!/usr/bin/env python3
"""Scripted loopback HTTP/1.1 server for the download tests.

Started once per test run; the tests script it over HTTP through /_control/
(see README.md beside this file for the command line and the control API).
Python standard library only.

Resources are virtual: their bytes are computed from (offset, seed), so sizes of
several GiB cost no memory.  Each connection runs on its own thread; the shared
state (resources, scripts, defaults, request log) is guarded by one lock.
"""

import argparse
import base64
import collections
import email.utils
import gzip
import hashlib
import os
import select
import struct
import socket
import ssl
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl, unquote_to_bytes

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

# Content period.  Prime, so that no power-of-two offset (part boundaries,
# resume points) lands on the same pattern position as offset 0.
CYCLE = 1048583
SEND_CHUNK = 256 * 1024
MD5_SIZE_LIMIT = 256 * 1024 * 1024
STALL_LIMIT_SECONDS = 120.0
LOG_LIMIT = 100000
# Last-Modified of every resource that is registered without last_modified.
DEFAULT_LAST_MODIFIED = "Tue, 01 Dec 2026 08:00:00 GMT"

STEP_INT_KEYS = ("status", "close_after", "stall_after", "rate", "no_length",
                 "extra", "ignore_range", "bad_range", "length", "silent",
                 "gzip")
STEP_TEXT_KEYS = ("location", "method", "body")


# --------------------------------------------------------------------------
# Content


class Content:
    """Deterministic resource bytes.

    byte(i) = block_seed[i % CYCLE] ^ mask(seed, i // CYCLE), so content never
    repeats within 256 cycles (about 256 MiB); each cycle is one
    bytes.translate() of the cached block, which runs at several GB/s.
    """

    _xor_tables = [bytes(j ^ x for j in range(256)) for x in range(256)]

    def __init__(self):
        self._lock = threading.Lock()
        self._blocks = collections.OrderedDict()  # seed -> bytes, small LRU
        self._md5 = {}  # (size, seed) -> hex digest

    def _block(self, seed):
        with self._lock:
            block = self._blocks.get(seed)
            if block is not None:
                self._blocks.move_to_end(seed)
                return block
        # SHA-256 in counter mode: stable across Python versions, so digests
        # may be written into tests, and about 20 ms per seed.
        prefix = b"quillon-test-content:%d:" % seed
        block = b"".join(hashlib.sha256(prefix + b"%d" % n).digest()
                         for n in range((CYCLE + 31) // 32))[:CYCLE]
        with self._lock:
            self._blocks[seed] = block
            while len(self._blocks) > 16:
                self._blocks.popitem(last=False)
        return block

    @staticmethod
    def _mask(seed, cycle):
        return (cycle * 167 + seed * 31 + 89) & 0xFF

    def chunks(self, seed, start, end, max_chunk, zeros=0):
        """Yields the bytes of [start, end) in pieces of at most max_chunk;
        the bytes below zeros are zero bytes."""
        pos = start
        if pos < zeros:
            blank = memoryview(bytes(min(max_chunk, zeros - pos)))
            while pos < min(end, zeros):
                n = min(len(blank), min(end, zeros) - pos)
                yield blank[:n]
                pos += n
        block = self._block(seed)
        while pos < end:
            cycle, off = divmod(pos, CYCLE)
            stop = min(CYCLE, off + (end - pos))
            data = block[off:stop].translate(
                self._xor_tables[self._mask(seed, cycle)])
            view = memoryview(data)
            for i in range(0, len(data), max_chunk):
                yield view[i:i + max_chunk]
            pos += stop - off

    def md5(self, size, seed, zeros=0):
        """Hex MD5 of the whole resource, or "-" above MD5_SIZE_LIMIT."""
        if size > MD5_SIZE_LIMIT:
            return "-"
        key = (size, seed, zeros)
        with self._lock:
            digest = self._md5.get(key)
        if digest is None:
            h = hashlib.md5()
            for piece in self.chunks(seed, 0, size, CYCLE, zeros):
                h.update(piece)
            digest = h.hexdigest()
            with self._lock:
                self._md5[key] = digest
        return digest


# --------------------------------------------------------------------------
# Paths and steps


def _target_bytes_to_keys(raw):
    """Lookup keys for a request target (bytes), most specific first."""
    if raw.startswith((b"http://", b"https://")):
        slash = raw.find(b"/", raw.find(b"//") + 2)
        raw = raw[slash:] if slash >= 0 else b"/"
    path, sep, query = raw.partition(b"?")
    path_key = unquote_to_bytes(path)
    if sep:
        return [path_key + b"?" + unquote_to_bytes(query), path_key]
    return [path_key]


def request_keys(target):
    # http.server decodes the request line as ISO-8859-1, so this restores the
    # raw bytes; percent-escapes and raw UTF-8 then compare equal.
    return _target_bytes_to_keys(target.encode("latin-1", "replace"))


def registered_key(path):
    return _target_bytes_to_keys(path.encode("utf-8"))[0]


class ControlError(Exception):
    pass


def parse_int(params, name, default=None, minimum=0):
    text = params.get(name)
    if text is None or text == "":
        if default is None:
            raise ControlError("missing parameter " + name)
        return default
    try:
        value = int(text, 10)
    except ValueError:
        raise ControlError("parameter %s is not an integer: %r" % (name, text))
    if value < minimum:
        raise ControlError("parameter %s below %d" % (name, minimum))
    return value


def parse_step(params):
    """Step dict from control parameters (everything except path)."""
    step = {}
    for name, value in params.items():
        if name == "path":
            continue
        if name in STEP_INT_KEYS:
            step[name] = parse_int(params, name)
        elif name in STEP_TEXT_KEYS:
            step[name] = value
        else:
            raise ControlError("unknown step parameter " + name)
    if "status" in step and not 100 <= step["status"] <= 599:
        raise ControlError("status out of range")
    if "method" in step:
        step["method"] = step["method"].upper()
        if step["method"] not in ("GET", "HEAD"):
            raise ControlError("method must be GET or HEAD")
    if step.get("bad_range", 0) not in (0, 1, 2):
        raise ControlError("bad_range must be 1 or 2")
    if "rate" in step and step["rate"] == 0:
        raise ControlError("rate must be positive")
    return step


def step_applies(step, method):
    return step.get("method", method) == method


# --------------------------------------------------------------------------
# Shared state


class App(loopback_http.LoopbackApp):
    def __init__(self, idle_exit):
        super().__init__(idle_exit)
        self.content = Content()
        # key -> (size, seed, data, etag, last_modified); a validator is None
        # when the resource has none.
        self.resources = {}
        self.scripts = {}     # key -> deque of steps
        self.defaults = {}    # key -> step
        self.log = collections.deque(maxlen=LOG_LIMIT)  # (line, keys, headers)
        self.proxy_log = collections.deque(maxlen=LOG_LIMIT)
        # Schemes the authenticating proxy port offers in its 407 challenge.
        self.proxy_auth_schemes = ["Negotiate", "NTLM"]

    def record(self, method, target, range_header, keys, headers=None):
        line = "%s %s %s" % (method, target, range_header or "-")
        # Request headers by lower-case name, for log?header=NAME.
        fields = {k.lower(): v for k, v in (headers or {}).items()}
        with self.lock:
            self.log.append((line, keys, fields))

    def record_proxy(self, method, target, auth):
        with self.lock:
            self.proxy_log.append("%s %s %s" % (method, target, auth))

    def take_step(self, keys, method):
        with self.lock:
            for key in keys:
                queue = self.scripts.get(key)
                if not queue:
                    continue
                for i, step in enumerate(queue):
                    if step_applies(step, method):
                        del queue[i]
                        return step
            for key in keys:
                step = self.defaults.get(key)
                if step is not None and step_applies(step, method):
                    return step
        return {}

    def find_resource(self, keys):
        with self.lock:
            for key in keys:
                res = self.resources.get(key)
                if res is not None:
                    return res
        return None

    # Control commands; each returns the text body of a 200 answer.
    def control(self, command, params):
        if command == "add":
            path = self._path_param(params)
            data = None
            if params.get("file"):
                # A real file (a program for an installation test), padded
                # with zero bytes up to size when size is larger.
                try:
                    with open(params["file"], "rb") as f:
                        data = f.read()
                except OSError as e:
                    raise ControlError("cannot read file: %s" % e)
                size = parse_int(params, "size", default=0)
                data += bytes(max(0, size - len(data)))
                size, seed, zeros = len(data), 0, 0
                digest = hashlib.md5(data).hexdigest()
            else:
                size = parse_int(params, "size")
                seed = parse_int(params, "seed", default=1)
                zeros = parse_int(params, "zeros", default=0)
                digest = self.content.md5(size, seed, zeros)
            # Lets a test place a resource under its own digest in one call.
            path = path.replace("{md5}", digest).replace("{MD5}", digest.upper())
            # Validators: absent parameter = the default, empty = none.
            etag = params.get("etag")
            if etag is None:
                etag = '"%s"' % (digest if digest != "-" else
                                 "v%x-%d" % (size, seed) +
                                 ("-z%x" % zeros if zeros else ""))
            last_modified = params.get("last_modified")
            if last_modified is None:
                last_modified = DEFAULT_LAST_MODIFIED
            for value in (etag, last_modified):
                if any(ord(c) < 0x20 or ord(c) == 0x7F for c in value):
                    raise ControlError("control character in a validator")
            with self.lock:
                self.resources[registered_key(path)] = (
                    size, seed, data, etag or None, last_modified or None, zeros)
            return digest
        if command == "script":
            path = self._path_param(params)
            step = parse_step(params)
            with self.lock:
                self.scripts.setdefault(registered_key(path),
                                        collections.deque()).append(step)
            return "ok"
        if command == "default":
            path = self._path_param(params)
            step = parse_step(params)
            with self.lock:
                self.defaults[registered_key(path)] = step
            return "ok"
        if command == "log":
            path = params.get("path")
            key = registered_key(path) if path else None
            header = params.get("header", "").lower()
            with self.lock:
                lines = [line + ("\t" + fields.get(header, "-") if header
                                 else "")
                         for line, keys, fields in self.log
                         if key is None or key in keys]
            return "".join(line + "\n" for line in lines)
        if command == "proxylog":
            with self.lock:
                return "".join(line + "\n" for line in self.proxy_log)
        if command == "proxyauth":
            schemes = [x for x in params.get("schemes", "").split(",") if x]
            for scheme in schemes:
                if scheme not in ("NTLM", "Negotiate", "Basic"):
                    raise ControlError("unknown scheme " + scheme)
            with self.lock:
                self.proxy_auth_schemes = schemes
            return "ok"
        if command == "reset":
            with self.lock:
                self.resources.clear()
                self.scripts.clear()
                self.defaults.clear()
                self.log.clear()
                self.proxy_log.clear()
                self.proxy_auth_schemes = ["Negotiate", "NTLM"]
            return "ok"
        raise ControlError("unknown command " + command)

    @staticmethod
    def _path_param(params):
        path = params.get("path", "")
        if not path.startswith("/"):
            raise ControlError("parameter path must start with /")
        return path


# --------------------------------------------------------------------------
# HTTP


def parse_range(header, size):
    """(start, end_inclusive), "unsatisfiable", or None to serve the whole body.

    Only one range is honoured; a list of ranges or a malformed value is
    ignored, as HTTP allows.
    """
    if not header:
        return None
    unit, _, ranges = header.strip().partition("=")
    if unit.strip().lower() != "bytes" or "," in ranges:
        return None
    first, dash, last = ranges.strip().partition("-")
    if not dash:
        return None
    first, last = first.strip(), last.strip()
    try:
        if first == "":
            suffix = int(last)
            if suffix <= 0 or size == 0:
                return "unsatisfiable"
            return (max(0, size - suffix), size - 1)
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size:
        return "unsatisfiable"
    if end < start:
        return None
    return (start, min(end, size - 1))


def accepts_gzip(value):
    """Whether a request with this Accept-Encoding value (None: absent)
    allows a gzip body: an absent header allows any coding."""
    if value is None:
        return True
    for item in value.split(","):
        name, _, params = item.strip().partition(";")
        q = 1.0
        for param in params.split(";"):
            key, _, number = param.strip().partition("=")
            if key.strip().lower() == "q":
                try:
                    q = float(number)
                except ValueError:
                    q = 0.0
        if name.strip().lower() in ("gzip", "x-gzip", "*") and q > 0:
            return True
    return False


def if_range_matches(value, etag, last_modified):
    """If-Range: a strong ETag compared strongly, else an exact date."""
    value = value.strip()
    if value.startswith(('"', "W/")):
        return (etag is not None and not etag.startswith("W/")
                and not value.startswith("W/") and value == etag)
    return last_modified is not None and value == last_modified


def short_body(status):
    try:
        return (HTTPStatus(status).phrase.lower() + "\n").encode()
    except ValueError:
        return b"status %d\n" % status


# --------------------------------------------------------------------------
# Forward proxy
#
# Requests in absolute form ("GET http://any.host/path") are served from this
# server's own resources whatever the host, and "CONNECT host:port" opens a
# tunnel to 127.0.0.1:port (this server's HTTPS port in the tests), so the
# proxy never reaches any other machine.  On the authenticating port every
# proxy request must first pass a 407 challenge; NTLM is played through to
# the end (any type-3 answer that follows our challenge on the same
# connection is accepted, and its user name logged).

NTLM_SIGNATURE = b"NTLMSSP\0"


def ntlm_challenge():
    """A type-2 NTLM message with a fixed challenge."""
    target = "QUILLON".encode("utf-16-le")
    info = (struct.pack("<HH", 2, len(target)) + target +
            struct.pack("<HH", 1, len(target)) + target + struct.pack("<HH", 0, 0))
    flags = (0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 |
             0x00080000 | 0x00800000 | 0x20000000 | 0x80000000)
    header_size = 48
    return (NTLM_SIGNATURE + struct.pack("<I", 2) +
            struct.pack("<HHI", len(target), len(target), header_size) +
            struct.pack("<I", flags) + b"\x01\x23\x45\x67\x89\xab\xcd\xef" + b"\0" * 8 +
            struct.pack("<HHI", len(info), len(info), header_size + len(target)) +
            target + info)


def ntlm_message(token):
    """(type, user) of an NTLM message, or (0, "") when it is none."""
    try:
        data = base64.b64decode(token, validate=True)
    except (ValueError, TypeError):
        return 0, ""
    # SPNEGO wraps NTLM inside a DER structure: look for the signature.
    at = data.find(NTLM_SIGNATURE)
    if at < 0 or len(data) < at + 12:
        return 0, ""
    data = data[at:]
    kind = struct.unpack_from("<I", data, 8)[0]
    user = ""
    if kind == 3 and len(data) >= 64:
        length, _, offset = struct.unpack_from("<HHI", data, 36)
        flags = struct.unpack_from("<I", data, 60)[0]
        raw = data[offset:offset + length]
        user = raw.decode("utf-16-le" if flags & 1 else "latin-1", "replace")
    return kind, user


def relay(a, b, stopping):
    """Copies bytes both ways until either side closes."""
    for s in (a, b):
        s.setblocking(True)
    while not stopping.is_set():
        readable, _, _ = select.select([a, b], [], [], 0.5)
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (b if source is a else a).sendall(data)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillonTestServer/1.0"
    sys_version = ""
    timeout = 120  # idle keep-alive connections are dropped after this
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("%s\n" % (format % args))

    def do_GET(self):
        self._dispatch(head=False)

    def do_HEAD(self):
        self._dispatch(head=True)

    def _dispatch(self, head):
        app = self.server.app
        app.begin_request()
        try:
            if self.path.startswith("/_control/"):
                self._control()
            else:
                self._serve(head)
        except (OSError, ssl.SSLError):
            # The client went away; nothing more can be sent on this connection.
            self.close_connection = True
        finally:
            app.end_request()

    # ---- sending helpers

    def _send_head(self, status, headers, keep_alive):
        if not keep_alive:
            self.close_connection = True
        lines = ["HTTP/1.1 %d %s" % (status, self._phrase(status)),
                 "Server: " + self.server_version,
                 "Date: " + email.utils.formatdate(usegmt=True)]
        lines += ["%s: %s" % kv for kv in headers]
        lines.append("Connection: " + ("keep-alive" if keep_alive else "close"))
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    @staticmethod
    def _phrase(status):
        try:
            return HTTPStatus(status).phrase
        except ValueError:
            return "Status"

    def _client_keeps_alive(self):
        return not self.close_connection

    # ---- proxy

    def _proxy_auth_text(self):
        value = self.headers.get("Proxy-Authorization")
        if not value:
            return "-"
        scheme, _, token = value.strip().partition(" ")
        kind, user = ntlm_message(token.strip())
        if kind:
            return "%s/%d%s" % (scheme, kind, ":" + user if kind == 3 else "")
        return scheme + "/other"

    def _proxy_authorized(self):
        """True when the request may pass; otherwise a 407 has been sent."""
        if not self.server.proxy_auth:
            return True
        with self.server.app.lock:
            schemes = list(self.server.app.proxy_auth_schemes)
        value = self.headers.get("Proxy-Authorization", "")
        scheme, _, token = value.strip().partition(" ")
        kind, _ = ntlm_message(token.strip())
        challenge = [("Proxy-Authenticate", x) for x in schemes]
        if scheme in ("NTLM", "Negotiate") and scheme in schemes and kind == 1:
            self.ntlm_challenged = True
            challenge = [("Proxy-Authenticate", "%s %s" % (
                scheme, base64.b64encode(ntlm_challenge()).decode("ascii")))]
        elif (scheme in ("NTLM", "Negotiate") and scheme in schemes and kind == 3 and
              getattr(self, "ntlm_challenged", False)):
            return True
        body = short_body(407)
        self._send_head(407, challenge + [("Content-Type", "text/plain"),
                                          ("Content-Length", str(len(body)))],
                        self._client_keeps_alive())
        if self.command != "HEAD":
            self.wfile.write(body)
        return False

    def do_CONNECT(self):
        app = self.server.app
        app.begin_request()
        try:
            app.record_proxy("CONNECT", self.path, self._proxy_auth_text())
            if not self._proxy_authorized():
                return
            _, _, port = self.path.rpartition(":")
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
            try:
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                relay(self.connection, upstream, app.stopping)
            finally:
                upstream.close()
            self.close_connection = True
        except (OSError, ValueError, ssl.SSLError):
            self.close_connection = True
        finally:
            app.end_request()

    def _send_pieces(self, pieces, rate):
        """Writes the pieces, paced to `rate` bytes per second when given."""
        started = time.monotonic()
        sent = 0
        stopping = self.server.app.stopping
        for piece in pieces:
            if stopping.is_set():
                raise ConnectionAbortedError("server stopping")
            self.wfile.write(piece)
            sent += len(piece)
            if rate:
                delay = started + sent / rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)

    def _stall(self):
        """Holds the connection silent until the client closes it."""
        sock = self.connection
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        stopping = self.server.app.stopping
        sock.settimeout(1.0)
        while not stopping.is_set() and time.monotonic() < deadline:
            try:
                readable, _, _ = select.select([sock], [], [], 0.5)
                if readable and not sock.recv(65536):
                    return
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except (OSError, ValueError):
                return

    # ---- control

    def _control(self):
        command, _, query = self.path[len("/_control/"):].partition("?")
        params = dict(parse_qsl(query, keep_blank_values=True))
        try:
            text = self.server.app.control(command, params)
            status = 200
        except ControlError as e:
            text, status = str(e) + "\n", 400
        body = text.encode("utf-8")
        self._send_head(status, [("Content-Type", "text/plain; charset=utf-8"),
                                 ("Content-Length", str(len(body))),
                                 ("Cache-Control", "no-store")],
                        self._client_keeps_alive())
        if self.command != "HEAD":
            self.wfile.write(body)

    # ---- resources

    def _serve(self, head):
        app = self.server.app
        keys = request_keys(self.path)
        range_header = self.headers.get("Range")
        if self.path.startswith(("http://", "https://")):
            app.record_proxy(self.command, self.path, self._proxy_auth_text())
            if not self._proxy_authorized():
                return
        app.record(self.command, self.path, range_header, keys,
                   dict(self.headers.items()))
        step = app.take_step(keys, self.command)
        resource = app.find_resource(keys)
        if step.get("silent"):
            # Accepted, and never a byte of an answer.
            self.close_connection = True
            self._stall()
            return

        headers = []
        data = None
        body_range = None   # (seed, start, end_exclusive) of resource bytes
        body = b""
        if "status" in step or "body" in step:
            status = step.get("status", 200)
            body = (step["body"].encode("utf-8") if "body" in step
                    else short_body(status))
            if "location" in step:
                headers.append(("Location", step["location"]))
            headers.append(("Content-Type", "text/plain"))
        elif resource is None:
            status, body = 404, short_body(404)
            headers.append(("Content-Type", "text/plain"))
        else:
            size, seed, data, etag, last_modified, zeros = resource
            wanted = None if step.get("ignore_range") else \
                parse_range(range_header, size)
            if_range = self.headers.get("If-Range")
            if wanted is not None and if_range is not None and \
                    not if_range_matches(if_range, etag, last_modified):
                wanted = None   # another version: the whole body
            if step.get("bad_range") or wanted == "unsatisfiable":
                status, body = 416, short_body(416)
                if step.get("bad_range", 1) == 1:
                    headers.append(("Content-Range", "bytes */%d" % size))
                headers.append(("Content-Type", "text/plain"))
            elif wanted is None:
                status, body_range = 200, (seed, 0, size)
            else:
                start, end = wanted
                status, body_range = 206, (seed, start, end + 1)
                headers.append(("Content-Range",
                                "bytes %d-%d/%d" % (start, end, size)))
            if status != 416:
                headers.append(("Accept-Ranges", "bytes"))
                headers.append(("Content-Type", "application/octet-stream"))
                if etag:
                    headers.append(("ETag", etag))
                if last_modified:
                    headers.append(("Last-Modified", last_modified))

        if step.get("gzip") and status in (200, 206) and \
                accepts_gzip(self.headers.get("Accept-Encoding")):
            # As a compressing server or CDN does: the selected bytes, gzipped.
            if body_range and data is not None:
                raw = bytes(data[body_range[1]:body_range[2]])
            elif body_range:
                raw = b"".join(app.content.chunks(body_range[0], body_range[1],
                                                  body_range[2], CYCLE, zeros))
            else:
                raw = body
            body, body_range, data = gzip.compress(raw, 6), None, None
            headers.append(("Content-Encoding", "gzip"))
            headers.append(("Vary", "Accept-Encoding"))

        length = body_range[2] - body_range[1] if body_range else len(body)
        if head:
            announced = step.get("length", length)
            if not step.get("no_length"):
                headers.append(("Content-Length", str(announced)))
            self._send_head(status, headers, self._client_keeps_alive())
            return

        if not step.get("no_length"):
            headers.append(("Content-Length", str(length)))
        # Announced closes (no_length, extra) say so; the simulated drops
        # (close_after, stall_after) pretend the connection stays open.
        announced_close = bool(step.get("no_length") or step.get("extra"))
        dropping = "close_after" in step or "stall_after" in step
        keep_alive = (self._client_keeps_alive() and not announced_close)
        self._send_head(status, headers, keep_alive)
        if announced_close or dropping:
            self.close_connection = True

        limit = length
        for name in ("close_after", "stall_after"):
            if name in step:
                limit = min(limit, step[name])
        rate = step.get("rate")
        chunk = SEND_CHUNK if not rate else max(1, min(SEND_CHUNK, rate // 20))
        if body_range and data is not None:
            _, start, _ = body_range
            view = memoryview(data)[start:start + limit]
            pieces = (view[i:i + chunk] for i in range(0, len(view), chunk))
        elif body_range:
            seed, start, _ = body_range
            pieces = app.content.chunks(seed, start, start + limit, chunk, zeros)
        else:
            view = memoryview(body[:limit])
            pieces = (view[i:i + chunk] for i in range(0, len(view), chunk))
        self._send_pieces(pieces, rate)

        if "stall_after" in step:
            self._stall()
        elif step.get("extra") and limit == length:
            garbage = memoryview(b"#" * step["extra"])
            self._send_pieces((garbage[i:i + chunk]
                               for i in range(0, len(garbage), chunk)), rate)


class Server(loopback_http.LoopbackServer):
    def __init__(self, address, app, ssl_context=None, family=socket.AF_INET,
                 verbose=False, proxy_auth=False):
        self.proxy_auth = proxy_auth
        super().__init__(address, Handler, app, ssl_context, family, verbose)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    loopback_http.add_arguments(parser)
    args = parser.parse_args()
    context = loopback_http.tls_context(parser, args)

    app = App(args.idle_exit)
    loopback_http.stop_on_signals(app)

    def make(ssl_context, proxy_auth=False):
        return lambda address, family: Server(address, app, ssl_context, family,
                                              args.verbose, proxy_auth)

    listeners = [("http", make(None)), ("authproxy", make(None, proxy_auth=True))]
    if context:
        listeners.append(("https", make(context)))
    loopback_http.serve(app, args.portfile, listeners)


if __name__ == "__main__":
    main()
