#!/usr/bin/env python3
"""Stand-in telemetry collector for the tests and the demo.

Accepts POST on "/sa?project=pc" (channel "default") and on
"/c/CHANNEL/sa?project=pc" (a channel per test, so that tests running at the
same time do not see each other's records).  A body is the installer's form
"data_list=E&gzip=1" with E = percent(Base64(gzip(JSON array))).  Every record
of an accepted batch is appended, byte for byte as it arrived, as one line to
RECORDS_DIR/CHANNEL.jsonl.  Scripted failures per channel: any status, a
delayed answer, a dropped connection.  See README.md beside this file.
Python standard library only.
"""

import argparse
import base64
import binascii
import collections
import gzip
import json
import os
import re
import socket
import ssl
import sys
import time
import zlib
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl, unquote_to_bytes, urlsplit

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_http  # noqa: E402

CHANNEL_RE = re.compile(r"^[A-Za-z0-9_.-]{1,100}$")
PATH_RE = re.compile(r"^(?:/c/([^/]+))?/sa$")


class BadBody(Exception):
    pass


def split_records(text):
    """The raw texts of the members of a JSON array of objects."""
    decoder = json.JSONDecoder()
    pos = 0
    if not text.startswith("["):
        raise BadBody("not a JSON array")
    pos = 1
    records = []
    if text[pos:pos + 1] == "]":
        pos += 1
    else:
        while True:
            obj, end = decoder.raw_decode(text, pos)
            if not isinstance(obj, dict):
                raise BadBody("array member is not an object")
            records.append(text[pos:end])
            pos = end
            if text[pos:pos + 1] == ",":
                pos += 1
                continue
            if text[pos:pos + 1] == "]":
                pos += 1
                break
            raise BadBody("expected , or ] at %d" % pos)
    if pos != len(text):
        raise BadBody("text after the array")
    return records


def decode_body(body):
    """Record texts of a form body, or BadBody."""
    fields = {}
    for part in body.split(b"&"):
        name, eq, value = part.partition(b"=")
        if not eq:
            raise BadBody("form field without =")
        fields[name] = value
    if set(fields) != {b"data_list", b"gzip"} or fields[b"gzip"] != b"1":
        raise BadBody("expected data_list and gzip=1")
    encoded = fields[b"data_list"]
    # Only unreserved characters may stay unencoded; "+" would be ambiguous.
    if re.search(rb"[^A-Za-z0-9\-._~%]", encoded):
        raise BadBody("unencoded reserved character")
    try:
        compressed = base64.b64decode(unquote_to_bytes(encoded), validate=True)
        text = gzip.decompress(compressed).decode("utf-8")
    except (binascii.Error, OSError, EOFError, zlib.error, UnicodeDecodeError) as e:
        raise BadBody(str(e))
    try:
        return split_records(text)
    except ValueError as e:
        raise BadBody(str(e))


class Channel:
    def __init__(self):
        self.script = collections.deque()
        self.log = []


class App(loopback_http.LoopbackApp):
    def __init__(self, records_dir, idle_exit):
        super().__init__(idle_exit)
        self.records_dir = records_dir
        self.channels = collections.defaultdict(Channel)

    def records_path(self, channel):
        return os.path.join(self.records_dir, channel + ".jsonl")

    def take_step(self, channel):
        with self.lock:
            script = self.channels[channel].script
            return script.popleft() if script else {}

    def log(self, channel, line):
        with self.lock:
            self.channels[channel].log.append(line)

    def accept(self, channel, records):
        with self.lock:
            with open(self.records_path(channel), "ab") as f:
                for record in records:
                    f.write(record.encode("utf-8") + b"\n")

    def control(self, command, params):
        channel = params.get("channel", "default")
        if not CHANNEL_RE.match(channel):
            raise ValueError("bad channel")
        if command == "script":
            step = {}
            for name, value in params.items():
                if name == "channel":
                    continue
                if name in ("status", "delay_ms", "drop"):
                    step[name] = int(value)
                elif name == "location":
                    step[name] = value
                else:
                    raise ValueError("unknown step parameter " + name)
            with self.lock:
                self.channels[channel].script.append(step)
            return "ok"
        if command == "records":
            try:
                with self.lock, open(self.records_path(channel), "rb") as f:
                    return f.read().decode("utf-8")
            except FileNotFoundError:
                return ""
        if command == "log":
            with self.lock:
                return "".join(l + "\n" for l in self.channels[channel].log)
        if command == "reset":
            with self.lock:
                self.channels.pop(channel, None)
                try:
                    os.remove(self.records_path(channel))
                except FileNotFoundError:
                    pass
            return "ok"
        raise ValueError("unknown command " + command)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillonCollector/1.0"
    sys_version = ""
    timeout = 60
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("%s\n" % (format % args))

    def _answer(self, status, text, headers=()):
        body = text.encode("utf-8")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        app = self.server.app
        app.begin_request()
        try:
            url = urlsplit(self.path)
            if not url.path.startswith("/_control/"):
                self._answer(404, "not found\n")
                return
            params = dict(parse_qsl(url.query, keep_blank_values=True))
            try:
                text = app.control(url.path[len("/_control/"):], params)
                self._answer(200, text, [("Cache-Control", "no-store")])
            except ValueError as e:
                self._answer(400, str(e) + "\n")
        except (OSError, ssl.SSLError):
            self.close_connection = True
        finally:
            app.end_request()

    def do_POST(self):
        app = self.server.app
        app.begin_request()
        try:
            self._post()
        except (OSError, ssl.SSLError):
            self.close_connection = True
        finally:
            app.end_request()

    def _post(self):
        app = self.server.app
        url = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        match = PATH_RE.match(url.path)
        channel = (match.group(1) or "default") if match else None
        if (channel is None or not CHANNEL_RE.match(channel) or
                url.query != "project=pc"):
            self._answer(404, "not found\n")
            return
        agent = self.headers.get("User-Agent", "")
        ctype = self.headers.get("Content-Type", "")
        step = app.take_step(channel)
        if step.get("drop"):
            app.log(channel, "drop\t-\t%s\t%s" % (agent, ctype))
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if step.get("delay_ms"):
            # The client has given up by the time the answer comes: nothing
            # of this batch counts as delivered.
            app.log(channel, "delay\t-\t%s\t%s" % (agent, ctype))
            deadline = time.monotonic() + step["delay_ms"] / 1000.0
            while time.monotonic() < deadline and not app.stopping.is_set():
                time.sleep(0.05)
            self._answer(200, "ok\n")
            return
        if "status" in step and step["status"] != 200:
            app.log(channel, "%d\t-\t%s\t%s" % (step["status"], agent, ctype))
            headers = [("Location", step["location"])] if "location" in step else []
            self._answer(step["status"], "", headers)
            return
        try:
            records = decode_body(body)
        except BadBody as e:
            app.log(channel, "400\t-\t%s\t%s" % (agent, ctype))
            self._answer(400, "bad body: %s\n" % e)
            return
        app.accept(channel, records)
        app.log(channel, "200\t%d\t%s\t%s" % (len(records), agent, ctype))
        self._answer(200, '{"code":0}\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    loopback_http.add_arguments(parser)
    parser.add_argument("--records-dir", required=True)
    args = parser.parse_args()
    context = loopback_http.tls_context(parser, args)
    os.makedirs(args.records_dir, exist_ok=True)

    app = App(args.records_dir, args.idle_exit)
    loopback_http.stop_on_signals(app)

    def make(ssl_context):
        return lambda address, family: loopback_http.LoopbackServer(
            address, Handler, app, ssl_context, family, args.verbose)

    listeners = [("http", make(None))]
    if context:
        listeners.append(("https", make(context)))
    loopback_http.serve(app, args.portfile, listeners)


if __name__ == "__main__":
    main()
