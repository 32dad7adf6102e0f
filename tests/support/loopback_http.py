"""Loopback HTTP(S) plumbing shared by the scripted test server
(tests/server/test_http_server.py) and the stand-in telemetry collector
(tests/collector/telemetry_collector.py): the common command-line options,
listeners on one free port for both 127.0.0.1 and ::1, TLS on the connection's
own thread, the port file, and the run until idle or signalled.

An app passed here is a LoopbackApp.  Python standard library only.
"""

import errno
import os
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
from http.server import ThreadingHTTPServer


class LoopbackApp:
    """A server's shared state: `lock` guards it, `stopping` ends the server,
    and requests in progress keep it from being idle."""

    def __init__(self, idle_exit):
        self.lock = threading.Lock()
        self.idle_exit = idle_exit
        self.last_activity = time.monotonic()
        self.active = 0
        self.stopping = threading.Event()

    # Idle tracking: a response in progress (even a long stall or a slow rate)
    # is not idleness.
    def begin_request(self):
        with self.lock:
            self.active += 1
            self.last_activity = time.monotonic()

    def end_request(self):
        with self.lock:
            self.active -= 1
            self.last_activity = time.monotonic()

    def idle_expired(self):
        with self.lock:
            return (self.active == 0 and
                    time.monotonic() - self.last_activity >= self.idle_exit)


def add_arguments(parser):
    """The options both servers take."""
    parser.add_argument("--portfile", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--idle-exit", type=float, default=1800.0,
                        help="seconds without requests before exiting")
    parser.add_argument("--verbose", action="store_true",
                        help="log requests and handler errors to stderr")


def tls_context(parser, args):
    """The server context of --tls-cert and --tls-key, or None without them."""
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if not args.tls_cert:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    return context


class LoopbackServer(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64
    allow_reuse_address = False

    def __init__(self, address, handler, app, ssl_context=None,
                 family=socket.AF_INET, verbose=False):
        self.address_family = family
        self.app = app
        self.ssl_context = ssl_context
        self.verbose = verbose
        super().__init__(address, handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        # HTTPServer.server_bind would also do a reverse name look-up, which
        # can stall on machines without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            super().finish_request(request, client_address)
            return
        # The handshake runs here, on the connection's own thread, so a client
        # that never completes it cannot hold up accept().
        request.settimeout(30)
        try:
            tls = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            tls.close()

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def open_listeners(make_server):
    """Servers made by make_server(address, family) for one free port on
    127.0.0.1 and, where IPv6 exists, the same port on ::1, so that
    "localhost" means this server whichever family a client tries first.
    Returns (port, servers)."""
    last_error = None
    for _ in range(50):
        v4 = make_server(("127.0.0.1", 0), socket.AF_INET)
        port = v4.server_address[1]
        try:
            v6 = make_server(("::1", port), socket.AF_INET6)
            return port, [v4, v6]
        except OSError as e:
            if e.errno == errno.EADDRINUSE:
                v4.server_close()
                last_error = e
                continue
            return port, [v4]  # no IPv6 loopback on this machine
    raise last_error


def stop_on_signals(app):
    signal.signal(signal.SIGTERM, lambda *_: app.stopping.set())
    signal.signal(signal.SIGINT, lambda *_: app.stopping.set())


def write_port_file(path, text):
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def serve(app, portfile, listeners):
    """Opens the listeners, given as (port file key, make_server) pairs, serves
    until the app stops or is idle, then ends the process.  The port file
    ("KEY=PORT" lines) appears once every listener serves."""
    servers = []
    text = ""
    for key, make_server in listeners:
        port, group = open_listeners(make_server)
        servers += group
        text += "%s=%d\n" % (key, port)
    for s in servers:
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.25},
                         daemon=True).start()
    write_port_file(portfile, text)

    while not app.stopping.wait(0.5):
        if app.idle_expired():
            break
    app.stopping.set()
    # No orderly shutdown(): it waits for each accept loop in turn, and the
    # process ends right below anyway.  Closing the listeners refuses new
    # connections at once.
    for s in servers:
        s.server_close()
    try:
        # Only our own file: a newer server may already have replaced it.
        with open(portfile) as f:
            if f.read() == text:
                os.remove(portfile)
    except OSError:
        pass
    sys.stdout.flush()
    # Accept loops and connection threads are daemons blocked in socket calls;
    # do not wait for them.
    os._exit(0)
