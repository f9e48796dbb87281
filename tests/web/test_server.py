"""The mesh page's development server alone: its /ubus gateway, /events and --simulate."""

import http.client
import json
import os
import signal
import socket
import tempfile
import threading
import time
import unittest
import urllib.parse

from mesh import ANONYMOUS_SESSION, Server, Simulator, vornctl, vornctl_json, wait_until

STA = "02:c1:1e:00:00:01"


class Gateway(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--events-every-ms", "0")
        cls.server = Server("-p", cls.sim.socket)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.sim.stop()

    def fronthaul_bssids(self):
        return [b["bssid"] for d in vornctl_json(self.sim.socket, "topology")["devices"]
                for b in d["bsses"] if int(b["role"], 16) & 1]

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
        marker = os.path.join(tempfile.mkdtemp(), "ran")
        call = lambda *params: {"jsonrpc": "2.0", "id": 3, "method": "call", "params": list(params)}
        cases = [
            ("not JSON", b"{", -32700),
            ("a batch", json.dumps([call(ANONYMOUS_SESSION, "vorn", "status", {})]), -32600),
            ("no jsonrpc member", json.dumps({"id": 3, "method": "call", "params": []}), -32600),
            ("another JSON-RPC method", json.dumps({"jsonrpc": "2.0", "id": 3, "method": "list", "params": []}), -32601),
            ("an unknown vorn method", json.dumps(call(ANONYMOUS_SESSION, "vorn", "nosuch", {})), -32601),
            ("a method with shell text", json.dumps(call(ANONYMOUS_SESSION, "vorn", f"status; touch {marker}", {})), -32601),
            ("an option as method", json.dumps(call(ANONYMOUS_SESSION, "vorn", "--help", {})), -32601),
            ("another object", json.dumps(call(ANONYMOUS_SESSION, "file", "exec", {"command": "id"})), -32000),
            ("another session method", json.dumps(call(ANONYMOUS_SESSION, "session", "destroy", {})), -32601),
            ("three params", json.dumps({"jsonrpc": "2.0", "id": 3, "method": "call",
                                         "params": [ANONYMOUS_SESSION, "vorn", "status"]}), -32602),
            ("arguments not an object", json.dumps(call(ANONYMOUS_SESSION, "vorn", "status", [])), -32602),
            ("an unknown session", json.dumps(call("1" * 32, "vorn", "status", {})), -32002),
        ]
        for what, body, code in cases:
            with self.subTest(what):
                status, reply = self.server.post(body if isinstance(body, bytes) else body.encode())
                self.assertEqual(status, 200)
                self.assertEqual(reply["error"]["code"], code, reply)
                self.assertNotIn("result", reply)
        self.assertFalse(os.path.exists(marker))

    def test_body_limit(self):
        call = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "call",
                           "params": [ANONYMOUS_SESSION, "vorn", "role", {}]}).encode()
        limit = 64 * 1024
        status, reply = self.server.post(call + b" " * (limit - len(call)))
        self.assertEqual((status, reply["result"][0]), (200, 0))
        status, reply = self.server.post(call + b" " * (limit + 1 - len(call)))
        self.assertEqual(status, 413)

    def test_requests_from_other_sites_and_without_length(self):
        host, port = urllib.parse.urlsplit(self.server.url).netloc.split(":")
        body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "call",
                           "params": [ANONYMOUS_SESSION, "vorn", "wps", {"ifname": "wl0"}]})
        cases = [
            ("the page's own", f"Host: {host}:{port}", "application/json", 200),
            ("by name", f"Host: localhost:{port}", "application/json; charset=utf-8", 200),
            ("a form's text", f"Host: {host}:{port}", "text/plain", 415),
            ("a rebound name", f"Host: mesh.example:{port}", "application/json", 403),
            ("no Host", "", "application/json", 403),
        ]
        for what, host_line, content_type, code in cases:
            with self.subTest(what), socket.create_connection((host, int(port)), timeout=10) as s:
                s.sendall(f"POST /ubus HTTP/1.1\r\n{host_line}\r\nContent-Type: {content_type}\r\n"
                          f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}".encode())
                self.assertTrue(s.recv(100).startswith(f"HTTP/1.1 {code} ".encode()))
        with socket.create_connection((host, int(port)), timeout=10) as s:
            s.sendall(f"POST /ubus HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n".encode())
            self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 411 "))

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

    def test_events_stream_the_daemon_events(self):
        host = urllib.parse.urlsplit(self.server.url).netloc
        conn = http.client.HTTPConnection(host, timeout=10)
        conn.request("GET", "/events")
        response = conn.getresponse()
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "text/event-stream")
        events = []

        def read():
            for line in response:
                if line.startswith(b"data: "):
                    events.append(json.loads(line[6:]))
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        # The monitor behind the stream attaches after the headers are out:
        # steer until its event comes through.
        targets = self.fronthaul_bssids()[:2]
        steered = lambda: [e for e in events if e["event"] == "CLIENT-STEERED"]
        for n in range(100):
            vornctl(self.sim.socket, "steer", STA, targets[n % 2])
            time.sleep(0.1)
            if steered():
                break
        self.assertTrue(steered(), events)
        self.assertEqual((steered()[0]["sta"], steered()[0]["raw"][:18]), (STA, "<3>CLIENT-STEERED "))
        self.assertIn(steered()[0]["to_bssid"], targets)
        conn.close()


class Simulate(unittest.TestCase):
    def test_simulator_lives_as_long_as_the_server(self):
        for how in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=how.name):
                server = Server("--simulate")
                self.assertTrue(server.socket.startswith("@abstract:vorn-web-"))
                self.assertEqual(server.call("vorn", "role", {})["result"][1]["role_name"], "controller")
                server.process.send_signal(how)
                server.process.wait(timeout=10)
                server.process.stdout.close()
                wait_until(lambda: vornctl(server.socket, "role", check=False).returncode != 0, 10,
                           "vornd-sim ends with the server")


if __name__ == "__main__":
    unittest.main()
