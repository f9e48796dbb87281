# SPDX-License-Identifier: MIT
"""The mesh page's development server alone: its /ubus gateway, /events and --simulate."""

import errno
import http.client
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from mesh import (ANONYMOUS_SESSION, SERVE, VORNCTL, Server, Simulator, other_user_reach, send_raw, vornctl,
                  vornctl_json, wait_until)

STA = "02:c1:1e:00:00:01"
MAX_STREAMS = 3
DEPTH_LIMIT = 32  # serve's JSON_DEPTH_LIMIT


def call_body(session=ANONYMOUS_SESSION, method="role", args=None, rid=1):
    return json.dumps({"jsonrpc": "2.0", "id": rid, "method": "call",
                       "params": [session, "vorn", method, args or {}]})


def nested(depth):
    """A call whose JSON nests depth levels: the request object, params, the arguments, then arrays."""
    arrays = "[" * (depth - 3) + "]" * (depth - 3)
    return call_body(args={"x": 0}).replace('{"x": 0}', '{"x": ' + arrays + "}")


def exchange(netloc, request, timeout=10):
    """(status, body text) of one raw request, read until the server closes."""
    host, port = netloc.rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=timeout) as s:
        s.sendall(request)
        response = b""
        while chunk := s.recv(65536):
            response += chunk
    head, _, body = response.partition(b"\r\n\r\n")
    return int(head.split(b" ", 2)[1]), body.decode(errors="replace")


def streams_of(server):
    """The `vornctl monitor` children of the server process."""
    pid = server.process.pid
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children = f.read().split()
        except FileNotFoundError:
            continue
        for child in children:
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    if b"monitor" in f.read().split(b"\0"):
                        found.append(int(child))
            except FileNotFoundError:
                pass
    return found


class EventStream:
    """One open /events stream, its events gathered on a thread."""

    def __init__(self, netloc, query=""):
        self.conn = http.client.HTTPConnection(netloc, timeout=10)
        self.conn.request("GET", "/events" + query)
        # The response takes over the socket: closed from here, it ends at once.
        self.sock = self.conn.sock
        self.response = self.conn.getresponse()
        self.events = []
        self.ended = threading.Event()  # the server ended the stream
        if self.response.status == 200:
            threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            for line in self.response:
                if line.startswith(b"data: "):
                    self.events.append(json.loads(line[6:]))
            self.ended.set()
        except (OSError, ValueError):
            pass

    def named(self, name):
        return [e for e in self.events if e["event"] == name]

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the server ended it first
        self.sock.close()


class Gateway(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--events-every-ms", "0")
        cls.server = Server("-p", cls.sim.socket, "--max-streams", str(MAX_STREAMS))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.sim.stop()

    def fronthaul_bssids(self):
        return [b["bssid"] for d in vornctl_json(self.sim.socket, "topology")["devices"]
                for b in d["bsses"] if b["role"] & 1]

    def test_call_answers_the_bridge_document(self):
        reply = self.server.call("vorn", "clients", {}, rid=7)
        self.assertEqual(reply["jsonrpc"], "2.0")
        status, doc = reply["result"]
        self.assertEqual(status, 0)
        expected = vornctl_json(self.sim.socket, "clients")
        strip = lambda d: [(c["mac"], c["bssid"], c["device_name"]) for c in d["clients"]]
        self.assertEqual(strip(doc), strip(expected))
        self.assertTrue(doc["ok"])

    def test_action_reaches_the_daemon_and_refusals_come_back(self):
        target = [b for b in self.fronthaul_bssids()
                  if b != vornctl_json(self.sim.socket, "clients")["clients"][0]["bssid"]][0]
        self.assertEqual(self.server.call("vorn", "steer", {"sta": STA, "target": target})["result"],
                         [0, {"command": "steer", "ok": True, "exit_code": 0, "answer": "OK"}])
        moved = vornctl_json(self.sim.socket, "clients")["clients"][0]
        self.assertEqual((moved["mac"], moved["bssid"]), (STA, target))

        status, doc = self.server.call("vorn", "steer", {"sta": STA, "target": "02:76:6e:99:99:99"})["result"]
        self.assertEqual(status, 0)
        self.assertFalse(doc["ok"])
        self.assertEqual(doc["answer"], "FAIL unknown fronthaul BSS")
        # Argument errors are the bridge's, in the same shape.
        status, doc = self.server.call("vorn", "wps", {})["result"]
        self.assertEqual((status, doc["ok"], doc["exit_code"]), (0, False, 2))

    def test_requests_outside_the_gateway_are_refused(self):
        directory = tempfile.TemporaryDirectory(prefix="vorn_web_")
        self.addCleanup(directory.cleanup)
        marker = os.path.join(directory.name, "ran")
        call = lambda *params: {"jsonrpc": "2.0", "id": 3, "method": "call", "params": list(params)}
        cases = [
            ("not JSON", b"{", -32700),
            ("a batch", json.dumps([call(ANONYMOUS_SESSION, "vorn", "status", {})]), -32600),
            ("no jsonrpc member", json.dumps({"id": 3, "method": "call", "params": []}), -32600),
            ("another JSON-RPC method", json.dumps({"jsonrpc": "2.0", "id": 3, "method": "exec", "params": []}), -32601),
            ("a list of no names", json.dumps({"jsonrpc": "2.0", "id": 3, "method": "list", "params": "vorn"}), -32602),
            ("an unknown vorn method", json.dumps(call(ANONYMOUS_SESSION, "vorn", "nosuch", {})), -32601),
            ("a method with shell text", json.dumps(call(ANONYMOUS_SESSION, "vorn", f"status; touch {marker}", {})), -32601),
            ("an option as method", json.dumps(call(ANONYMOUS_SESSION, "vorn", "--help", {})), -32601),
            ("another object", json.dumps(call(ANONYMOUS_SESSION, "file", "exec", {"command": "id"})), -32000),
            ("another session method", json.dumps(call(ANONYMOUS_SESSION, "session", "destroy", {})), -32601),
            ("three params", json.dumps({"jsonrpc": "2.0", "id": 3, "method": "call",
                                         "params": [ANONYMOUS_SESSION, "vorn", "status"]}), -32602),
            ("arguments not an object", json.dumps(call(ANONYMOUS_SESSION, "vorn", "status", [])), -32602),
            ("an unknown session", json.dumps(call("1" * 32, "vorn", "status", {})), -32002),
            # Python's json takes these; JSON has no such numbers, and the id would come back as one.
            ("an id of NaN", call_body().replace('"id": 1', '"id": NaN'), -32700),
            ("an id of Infinity", call_body().replace('"id": 1', '"id": -Infinity'), -32700),
        ]
        for what, body, code in cases:
            with self.subTest(what):
                status, reply = self.server.post(body if isinstance(body, bytes) else body.encode())
                self.assertEqual(status, 200)
                self.assertEqual(reply["error"]["code"], code, reply)
                self.assertNotIn("result", reply)
                self.assertIn(reply["id"], (3, None), "the id is JSON")
        self.assertFalse(os.path.exists(marker))

    def test_list_names_the_objects_and_their_methods(self):
        methods = json.loads(vornctl(self.sim.socket, "rpcd", "list").stdout)
        listed = lambda *patterns: self.server.post(json.dumps(
            {"jsonrpc": "2.0", "id": 5, "method": "list", "params": list(patterns)}).encode())[1]["result"]
        everything = listed()
        self.assertEqual(sorted(everything), ["session", "vorn"])
        self.assertEqual(everything["vorn"], methods)
        self.assertEqual(sorted(everything["session"]), ["access", "login"])
        self.assertEqual(listed("*"), everything)
        self.assertEqual(listed("vorn"), {"vorn": methods})
        self.assertEqual(sorted(listed("s*", "nosuch")), ["session"])
        self.assertEqual(listed("vor"), {})

    def test_body_limit(self):
        call = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "call",
                           "params": [ANONYMOUS_SESSION, "vorn", "role", {}]}).encode()
        limit = 64 * 1024
        status, reply = self.server.post(call + b" " * (limit - len(call)))
        self.assertEqual((status, reply["result"][0]), (200, 0))
        status, reply = self.server.post(call + b" " * (limit + 1 - len(call)))
        self.assertEqual(status, 413)

    def test_requests_from_other_sites_and_malformed_ones(self):
        netloc = urllib.parse.urlsplit(self.server.url).netloc
        host, port = netloc.split(":")
        own = f"Host: {host}:{port}"

        def post(host_line=own, content_type="application/json", headers="", body=call_body(), length=True):
            lines = [f"POST /ubus HTTP/1.1", host_line, f"Content-Type: {content_type}"]
            lines += [f"Content-Length: {len(body.encode())}"] if length else []
            lines += [h for h in headers.split("\n") if h] + ["Connection: close"]
            return ("\r\n".join(line for line in lines if line) + "\r\n\r\n" + body).encode()

        def get(path, host_line=own):
            return f"GET {path} HTTP/1.1\r\n{host_line}\r\nConnection: close\r\n\r\n".encode()

        cases = [
            ("the page's own", post(), 200, None),
            ("by name", post(f"Host: localhost:{port}", "application/json; charset=utf-8"), 200, None),
            ("[::1] without a port", post("Host: [::1]"), 200, None),
            ("localhost without a port", post("Host: localhost"), 200, None),
            ("its own Origin", post(headers=f"Origin: http://{host}:{port}"), 200, None),
            ("a form's text", post(content_type="text/plain"), 415, "send Content-Type: application/json"),
            ("a rebound name", post(f"Host: mesh.example:{port}"), 403, None),
            ("a name beginning with localhost", post(f"Host: localhost.example.net:{port}"), 403, None),
            ("a name beginning with 127.", post(f"Host: 127.evil.test:{port}"), 403, None),
            ("no Host", post(""), 403, None),
            ("two Hosts", post(headers=f"Host: mesh.example:{port}"), 403, None),
            ("the page of a rebound name", get("/", f"Host: mesh.example:{port}"), 403, None),
            ("events for a rebound name", get("/events", f"Host: 127.evil.test:{port}"), 403, None),
            ("events for another site's page", get("/events", f"{own}\r\nOrigin: http://mesh.example"), 403,
             "mesh.example"),
            ("another site's Origin", post(headers="Origin: http://mesh.example"), 403, "mesh.example"),
            ("an opaque Origin", post(headers="Origin: null"), 403, None),
            ("no length", post(length=False), 411, None),
            ("a chunked body", post(headers="Transfer-Encoding: chunked", body="0\r\n\r\n", length=False), 411, None),
            ("a negative length", post(headers="Content-Length: -1", body="", length=False), 400, "Content-Length"),
            ("a signed length", post(headers="Content-Length: +5", body="", length=False), 400, "Content-Length"),
            ("two lengths", post(headers="Content-Length: 2"), 400, "more than one Content-Length"),
            ("a length and chunks", post(headers="Transfer-Encoding: chunked"), 400, "Transfer-Encoding"),
            (f"nested {DEPTH_LIMIT} deep", post(body=nested(DEPTH_LIMIT)), 200, None),
            (f"nested {DEPTH_LIMIT + 1} deep", post(body=nested(DEPTH_LIMIT + 1)), 400, "nested deeper"),
            ("nested 30000 deep", post(body="[" * 30000 + "]" * 30000), 400, "nested deeper"),
        ]
        for what, request, code, text in cases:
            with self.subTest(what):
                status, body = exchange(netloc, request)
                self.assertEqual(status, code, body)
                if text:
                    self.assertIn(text, body)

    def test_odd_daemon_bytes_reach_the_page(self):
        # Not UTF-8, a C1 control and a terminal's escape, as a daemon may send them.
        odd = b"\xff\xfe\xc2\x9b\x1b[2J"
        send_raw(self.sim.socket, b"set_enrollee_bh " + odd + b" 01")
        status, doc = self.server.call("vorn", "topology", {})["result"]
        self.assertEqual(status, 0)
        self.assertTrue(doc["ok"])

    def test_login_gives_the_anonymous_session(self):
        reply = self.server.call("session", "login", {"username": "root", "password": "anything"})
        self.assertEqual(reply["result"][0], 0)
        session = reply["result"][1]["ubus_rpc_session"]
        self.assertEqual(session, ANONYMOUS_SESSION)
        self.assertEqual(self.server.call("vorn", "role", {}, session=session)["result"][1]["ok"], True)

    def test_static_files(self):
        host = urllib.parse.urlsplit(self.server.url).netloc
        cases = [("/", 200, "text/html"), ("/mesh.js", 200, "text/javascript"), ("/mesh.css", 200, "text/css"),
                 ("/serve", 404, None), ("/../web/serve", 404, None), ("/%2e%2e/serve", 404, None),
                 ("/ubus", 404, None)]
        for path, code, content_type in cases:
            with self.subTest(path):
                conn = http.client.HTTPConnection(host, timeout=10)
                conn.request("GET", path)
                response = conn.getresponse()
                response.read()
                conn.close()
                self.assertEqual(response.status, code)
                if content_type:
                    self.assertTrue(response.getheader("Content-Type").startswith(content_type))

    def test_events_streams_share_one_monitor_and_are_capped(self):
        netloc = urllib.parse.urlsplit(self.server.url).netloc
        streams = [EventStream(netloc) for _ in range(MAX_STREAMS)]
        try:
            self.assertEqual([s.response.status for s in streams], [200] * MAX_STREAMS)
            self.assertEqual(streams[0].response.getheader("Content-Type"), "text/event-stream")
            over = EventStream(netloc)
            self.assertEqual(over.response.status, 503)
            over.close()
            self.assertEqual(len(streams_of(self.server)), 1)
            # The monitor attaches at some point after the first stream
            # opened: steer, and scan with bytes that are not UTF-8, until
            # every stream has carried both.
            targets = self.fronthaul_bssids()[:2]
            for n in range(100):
                vornctl(self.sim.socket, "steer", STA, targets[n % 2])
                send_raw(self.sim.socket, b"CH_SCAN \xff\xc2\x9b\x1b[2J")
                time.sleep(0.2)
                if all(s.named("CLIENT-STEERED") and s.named("CH-SCAN-DONE") for s in streams):
                    break
            for s in streams:
                self.assertTrue(s.named("CLIENT-STEERED") and s.named("CH-SCAN-DONE"), s.events)
                steered = s.named("CLIENT-STEERED")[0]
                self.assertEqual((steered["sta"], steered["raw"][:18]), (STA, "<3>CLIENT-STEERED "))
                self.assertIn(steered["to_bssid"], targets)
                self.assertTrue(s.named("CH-SCAN-DONE")[0]["raw"].startswith("<3>CH-SCAN-DONE "))
        finally:
            for s in streams:
                s.close()
        wait_until(lambda: not streams_of(self.server), 10, "the monitor ends with the last stream")
        again = EventStream(netloc)
        self.assertEqual(again.response.status, 200, "the places are free again")
        again.close()


# vornctl monitor finds the daemon gone within about a second.
GONE_WITHIN_S = 2
BACK_WITHIN_S = 5


class DaemonLoss(unittest.TestCase):
    """The daemon under the server killed and started again on its socket."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory(prefix="vorn_web_")
        self.addCleanup(directory.cleanup)
        self.socket = os.path.join(directory.name, "vornd.sock")
        self.sims = []
        self.addCleanup(lambda: [sim.stop() for sim in self.sims])

    def start_simulator(self):
        self.sims.append(Simulator("--events-every-ms", "100", socket=self.socket))

    def stream(self, server):
        s = EventStream(urllib.parse.urlsplit(server.url).netloc)
        self.addCleanup(s.close)
        self.assertEqual(s.response.status, 200)
        return s

    def test_streams_hear_the_daemon_go_and_come_back(self):
        self.start_simulator()
        server = Server("-p", self.socket)
        self.addCleanup(server.stop)
        early = self.stream(server)
        wait_until(lambda: early.events, BACK_WITHIN_S, "the monitor attached")
        self.sims[0].stop(signal.SIGKILL)
        wait_until(lambda: early.named("VORN-DAEMON-GONE"), GONE_WITHIN_S, "the stream hears the daemon go")
        # A stream that opens while the daemon is away is told so first.
        late = self.stream(server)
        wait_until(lambda: late.events, GONE_WITHIN_S, "the late stream hears something")
        self.assertEqual(late.events[0]["event"], "VORN-DAEMON-GONE")
        self.assertEqual(len(streams_of(server)), 1, "one monitor still")
        self.start_simulator()
        for s in (early, late):
            wait_until(lambda: s.named("VORN-RECONNECTED"), BACK_WITHIN_S, "the stream hears the daemon back")
        self.assertFalse(early.ended.is_set() or late.ended.is_set(), "the streams stay open")
        after = self.stream(server)
        wait_until(lambda: after.events, BACK_WITHIN_S, "an event after the return")
        self.assertNotIn("VORN-DAEMON-GONE", [e["event"] for e in after.events])

    def test_a_stream_with_no_daemon_to_watch_hears_it_gone_and_ends(self):
        server = Server("-p", self.socket)
        self.addCleanup(server.stop)
        s = self.stream(server)
        self.assertTrue(s.ended.wait(GONE_WITHIN_S), "the stream ends")
        self.assertEqual([e["event"] for e in s.events if e["event"]], ["VORN-DAEMON-GONE"])
        self.assertRegex(s.events[-1]["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


TRICKLE_S = 0.3


def closed_within(s, timeout_s):
    """Whether the server closes the connection s within timeout_s."""
    s.settimeout(timeout_s)
    try:
        return s.recv(100) == b""
    except ConnectionResetError:
        return True
    except TimeoutError:
        return False


def dropped_after(s, trickle, give_up_s):
    """Seconds until the server closes s, while a byte of trickle goes every
    TRICKLE_S seconds (each well within the time-out of a single receive);
    None when it has not closed it after give_up_s."""
    start = time.monotonic()
    pending = iter(trickle)
    while time.monotonic() - start < give_up_s:
        if closed_within(s, TRICKLE_S):
            return time.monotonic() - start
        byte = next(pending, None)
        try:
            if byte is not None:
                s.sendall(bytes([byte]))
        except (BrokenPipeError, ConnectionResetError):
            return time.monotonic() - start
    return None


class RequestTimeout(unittest.TestCase):
    def test_a_client_that_stops_or_trickles_mid_request_is_dropped_in_time(self):
        limit_s = 1
        sim = Simulator("--events-every-ms", "0")
        server = Server("-p", sim.socket, "--request-timeout", str(limit_s))
        host, port = urllib.parse.urlsplit(server.url).netloc.split(":")
        headers = b"POST /ubus HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        body = b"Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\""
        try:
            cases = [("stops in the headers", headers, b""), ("stops in the body", headers + body, b""),
                     ("trickles the headers", b"POST /ubus HTTP/1.1\r\n", b"X-Slow: " + b"1" * 40),
                     ("trickles the body", headers + body, b", \"id\": " + b"1" * 40)]
            for what, first, trickle in cases:
                with self.subTest(what), socket.create_connection((host, int(port)), timeout=10) as s:
                    s.sendall(first)
                    took = dropped_after(s, trickle, 5 * limit_s)
                    self.assertIsNotNone(took, "the server closes the connection")
                    self.assertGreaterEqual(took, limit_s - 0.1)
        finally:
            server.stop()
            sim.stop()


def nonlocal_bind():
    try:
        with open("/proc/sys/net/ipv4/ip_nonlocal_bind") as f:
            return f.read().strip() != "0"
    except OSError:
        return False


class Starting(unittest.TestCase):
    """What serve says when it cannot listen: one line, status 2, no traceback."""

    def start(self, *args):
        return subprocess.run([sys.executable, SERVE, "--vornctl", VORNCTL, "-p", "/nonexistent/vornd.sock", *args],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)

    def test_a_port_that_cannot_be_had_is_one_line(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            cases = [("in use", ["--port", str(port)], f"serve: port {port} is in use; try --port 0\n"),
                     ("above the range", ["--port", "65536"], "serve: port 65536 is not from 0 to 65535\n"),
                     ("below the range", ["--port", "-1"], "serve: port -1 is not from 0 to 65535\n"),
                     ("no address of this host", ["--listen", "192.0.2.1", "--port", "0"],
                      "serve: cannot listen on 192.0.2.1 port 0: Cannot assign requested address\n")]
            for what, args, said in cases:
                with self.subTest(what):
                    if what == "no address of this host" and nonlocal_bind():
                        self.skipTest("this host binds addresses it does not have (ip_nonlocal_bind)")
                    done = self.start(*args)
                    self.assertEqual((done.returncode, done.stderr, done.stdout), (2, said, ""))

    def test_any_loopback_address_serves_the_url_it_prints(self):
        sim = Simulator("--events-every-ms", "0")
        server = Server("-p", sim.socket, "--listen", "127.0.0.2")
        try:
            self.assertTrue(server.url.startswith("http://127.0.0.2:"), server.url)
            self.assertIsNone(server.token)
            netloc = urllib.parse.urlsplit(server.url).netloc
            page, _ = exchange(netloc, f"GET / HTTP/1.1\r\nHost: {netloc}\r\nConnection: close\r\n\r\n".encode())
            self.assertEqual(page, 200)
            self.assertTrue(server.call("vorn", "role", {})["result"][1]["ok"])
            other, _ = exchange(netloc, b"GET / HTTP/1.1\r\nHost: 127.0.0.3\r\nConnection: close\r\n\r\n")
            self.assertEqual(other, 403, "only its own address")
        finally:
            server.stop()
            sim.stop()


class OffLoopback(unittest.TestCase):
    """Listening on all addresses: any Host, but the page must log in with the token."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--events-every-ms", "0")
        cls.server = Server("-p", cls.sim.socket, "--listen", "0.0.0.0", token=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.sim.stop()

    def login(self, password):
        return self.server.call("session", "login", {"username": "root", "password": password})

    def test_the_token_is_the_login(self):
        self.assertRegex(self.server.token, r"^[A-Za-z0-9_-]{16,}$")
        refused = [self.server.call("vorn", "role", {})["error"]["code"],
                   self.login("")["error"]["code"], self.login(self.server.token[:-1])["error"]["code"],
                   self.login(self.server.token + "x")["error"]["code"]]
        self.assertEqual(refused, [-32002] * 4)
        session = self.login(self.server.token)["result"][1]["ubus_rpc_session"]
        self.assertNotEqual(session, ANONYMOUS_SESSION)
        self.assertTrue(self.server.call("vorn", "role", {}, session=session)["result"][1]["ok"])
        self.assertEqual(self.server.call("vorn", "role", {}, session="1" * 32)["error"]["code"], -32002)
        access = lambda session: self.server.call("session", "access", {}, session=session)["result"][1]["access"]
        self.assertEqual((access(ANONYMOUS_SESSION), access(session)), (False, True))

        netloc = urllib.parse.urlsplit(self.server.url).netloc
        closed = EventStream(netloc)
        self.assertEqual(closed.response.status, 403)
        closed.close()
        stream = EventStream(netloc, f"?session={session}")
        self.assertEqual(stream.response.status, 200)
        stream.close()
        status, _ = exchange(netloc, f"GET / HTTP/1.1\r\nHost: mesh.example\r\nConnection: close\r\n\r\n".encode())
        self.assertEqual(status, 200, "off loopback the Host is anyone's")
        status, body = exchange(netloc, (f"POST /ubus HTTP/1.1\r\nHost: mesh.example\r\nOrigin: http://evil.example\r\n"
                                         f"Content-Type: application/json\r\nContent-Length: {len(call_body(session))}\r\n"
                                         f"Connection: close\r\n\r\n{call_body(session)}").encode())
        self.assertEqual(status, 403, body)


class Simulate(unittest.TestCase):
    def test_simulator_is_private_and_lives_as_long_as_the_server(self):
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=how.name):
                server = Server("--simulate")
                directory = os.path.dirname(server.socket)
                info = os.stat(directory)
                self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid), (0o700, os.geteuid()))
                self.assertEqual(server.call("vorn", "role", {})["result"][1]["role_name"], "controller")
                other = other_user_reach(server.socket)
                if other is not None:
                    self.assertEqual(other, errno.EACCES, "another user reached the simulator")
                server.process.send_signal(how)
                server.process.wait(timeout=10)
                server.process.stdout.close()
                wait_until(lambda: not os.path.exists(directory), 10,
                           "vornd-sim ends with the server and removes its directory")
        if other is None:
            self.skipTest("not root: the simulator was not tried as another user")


if __name__ == "__main__":
    unittest.main()
