# SPDX-License-Identifier: MIT
"""vorn-exporter against Debian's mosquitto: the documents and notifications
a subscriber gets, the retained messages, the last will, TLS, passwords, and
a broker that goes away and comes back."""

import json
import os
import types
import signal
import unittest

# First: it makes the shared modules importable.
import exporter_it
from exporter_it import FRONTHAUL, STA, TOPIC, WAIT_S, Case
import components
from components import MOSQUITTO, MOSQUITTO_PASSWD, MOSQUITTO_SUB, OPENSSL, wait_until
from dataelements import problems


def stations(document):
    """The MAC of every client in a document."""
    return [sta["MACAddress"] for device in document["wfa-dataelements:Network"]["DeviceList"]
            for radio in device.get("RadioList", []) for bss in radio.get("BSSList", [])
            for sta in bss.get("STAList", [])]


def body(notification, kind):
    """The Assoc/DisassocData of a notification of kind ("Association" or "Disassociation"), else None."""
    event = notification.get(f"wfa-dataelements:{kind}Event")
    return event and event[f"{'Assoc' if kind == 'Association' else 'Disassoc'}Data"]


def steps(notifications):
    """(kind, STA, BSSID) of each association and disassociation, in order."""
    found = []
    for n in notifications:
        for kind in ("Disassociation", "Association"):
            data = body(n, kind)
            if data:
                found.append((kind, data["MACAddress"], data["BSSID"]))
    return found


def steer_steps(start, targets):
    """What steering STA from start through targets, one after another, gives with steer_events on."""
    found, here = [], start
    for target in targets:
        found += [("Disassociation", STA, here), ("Association", STA, target)]
        here = target
    return found


class Broker(Case):
    needs = (MOSQUITTO, MOSQUITTO_SUB)

    def broker(self, *extra, persistence=False):
        return self.started(components.Broker(self.dir, extra, persistence=persistence))

    def subscriber(self, broker, topic="vorn/#", extra=(), name="mosquitto_sub"):
        return self.started(components.Subscriber(self.dir, broker.port, topic, extra, name))

    def status(self, subscriber, state):
        """The last status of state on the status topic, waited for."""
        def found():
            seen = [s for s in subscriber.payloads(TOPIC["status"]) if s["state"] == state]
            return seen[-1] if seen else None
        return wait_until(found, WAIT_S, f"status {state} on {TOPIC['status']}")


class Payloads(Broker):
    def test_documents_notifications_retained_messages_and_last_will(self):
        sim = self.simulator("--steer-events")
        broker = self.broker()
        live = self.subscriber(broker)
        exporter = self.exporter(sim, "--mqtt", f"127.0.0.1:{broker.port}", "--interval", "60")
        online = self.status(live, "online")
        self.assertEqual(online["dropped"], 0)

        # Every document is one of the model, with the simulator's clients.
        document = wait_until(lambda: live.payloads(TOPIC["dataelements"]), WAIT_S, "a document")[0]
        self.assertEqual(problems(document, "document"), [])
        self.assertCountEqual(stations(document), [c["mac"] for c in sim.clients()])

        # A steer is the disassociation, then the association; three in a row come in order.
        start = next(c["bssid"] for c in sim.clients() if c["mac"] == STA)
        targets = [b for b in FRONTHAUL if b != start][:3]
        for target in targets:
            self.steer(sim, STA, target)
        expected = steer_steps(start, targets)
        wait_until(lambda: len(steps(live.payloads(TOPIC["events"]))) >= len(expected), WAIT_S,
                   "the steers' notifications")
        notifications = live.payloads(TOPIC["events"])
        for n in notifications:
            self.assertEqual(problems(n, "notification"), [], n)
        self.assertEqual(steps(notifications), expected)
        # The document after the steers has the client on its last BSS.
        wait_until(lambda: any(self.bss_of(STA, d) == targets[-1] for d in live.payloads(TOPIC["dataelements"])),
                   WAIT_S, "a document after the steers")
        for d in live.payloads(TOPIC["dataelements"]):
            self.assertEqual(problems(d, "document"), [])

        # A subscriber that comes later gets the last document and the status, retained.
        late = self.subscriber(broker, name="late")
        wait_until(lambda: late.on(TOPIC["dataelements"]) and late.on(TOPIC["status"]), WAIT_S,
                   "the retained document and status")
        (retained, text), = late.on(TOPIC["dataelements"])
        self.assertTrue(retained)
        self.assertEqual(self.bss_of(STA, json.loads(text)), targets[-1])
        self.assertEqual([(r, json.loads(t)["state"]) for r, t in late.on(TOPIC["status"])], [(True, "online")])
        self.assertEqual(late.on(TOPIC["events"]), [], "notifications are not retained")

        # Killed, the exporter says nothing: the broker publishes its last will, retained.
        exporter.stop(signal.SIGKILL)
        self.remove_leftovers(exporter, sim)
        will = self.status(live, "offline")
        self.assertEqual(set(will), {"state", "dropped", "since"})
        self.assertEqual(will["dropped"], 0)
        after = self.subscriber(broker, TOPIC["status"], name="after")
        wait_until(lambda: after.on(TOPIC["status"]), WAIT_S, "the retained will")
        self.assertEqual([(r, json.loads(t)["state"]) for r, t in after.on(TOPIC["status"])], [(True, "offline")])

    def test_a_clean_exit_publishes_offline(self):
        sim = self.simulator()
        broker = self.broker()
        live = self.subscriber(broker, TOPIC["status"])
        exporter = self.exporter(sim, "--mqtt", f"127.0.0.1:{broker.port}")
        self.status(live, "online")
        self.assertEqual(exporter.stop(signal.SIGTERM), 0, exporter.log())
        self.assertEqual(self.status(live, "offline")["dropped"], 0)

    @staticmethod
    def bss_of(sta, document):
        for device in document["wfa-dataelements:Network"]["DeviceList"]:
            for radio in device.get("RadioList", []):
                for bss in radio.get("BSSList", []):
                    if any(s["MACAddress"] == sta for s in bss.get("STAList", [])):
                        return bss["BSSID"]
        return None


class Security(Broker):
    needs = (MOSQUITTO, MOSQUITTO_SUB, MOSQUITTO_PASSWD, OPENSSL)

    def refused(self, exporter, broker, *reasons):
        """The exporter's line about a refused connection to the broker, which
        says one of reasons; it keeps running."""
        def said():
            return next((line for line in exporter.log().splitlines()
                         if line.startswith("vorn-exporter: ") and f"127.0.0.1:{broker.port}" in line
                         and any(r in line for r in reasons)), None)
        try:
            line = wait_until(said, WAIT_S, f"the exporter says one of {reasons}")
        except AssertionError as e:
            raise AssertionError(f"{e}; it said: {exporter.log()}") from None
        exporter.check_running("vorn-exporter after a refused connection")
        return line

    def test_tls_with_a_certificate_the_test_made(self):
        certs = components.make_certificates(self.dir)
        other = os.path.join(self.dir, "other")
        os.mkdir(other)
        other_ca = components.make_certificates(other)["ca"]
        sim = self.simulator()
        tls = [f"cafile {certs['ca']}", f"certfile {certs['server_cert']}", f"keyfile {certs['server_key']}"]
        sub_tls = ["--cafile", certs["ca"], "--cert", certs["client_cert"], "--key", certs["client_key"]]
        client_cert = ["--mqtt-certfile", certs["client_cert"], "--mqtt-keyfile", certs["client_key"]]
        # (the broker requires a client certificate, the exporter's options, its
        # refusal: None when it connects, else what its line must say: TLS, as
        # mosquitto's own text of a TLS failure does)
        rows = [
            (False, ["--mqtt-cafile", certs["ca"]], None),
            (True, ["--mqtt-cafile", certs["ca"], *client_cert], None),
            (True, ["--mqtt-cafile", certs["ca"]], "TLS"),
            (False, ["--mqtt-cafile", other_ca], "TLS"),
        ]
        for i, (require, options, refusal) in enumerate(rows):
            with self.subTest(require_certificate=require, options=options):
                extra = tls + (["require_certificate true", "use_identity_as_username true"] if require else [])
                broker = components.Broker(self.dir, extra)
                try:
                    live = components.Subscriber(self.dir, broker.port, TOPIC["status"], sub_tls, f"sub{i}")
                    try:
                        exporter = components.Exporter(self.dir, "--ctrl", sim.socket, "-v", "--mqtt",
                                                       f"127.0.0.1:{broker.port}", *options, name=f"exporter{i}")
                        try:
                            if refusal is None:
                                self.status(live, "online")
                            else:
                                self.refused(exporter, broker, refusal)
                                self.assertEqual(live.on(TOPIC["status"]), [])
                        finally:
                            exporter.stop()
                    finally:
                        live.stop()
                finally:
                    broker.stop()

    def test_tls_to_a_port_nothing_serves_is_said_at_once(self):
        """The handshake finds the port closed: the socket hangs up, which is
        said then (not when the keepalive has run out), and tried again."""
        certs = components.make_certificates(self.dir)
        closed = types.SimpleNamespace(port=components.free_port())
        exporter = self.exporter(self.simulator(), "--mqtt", f"127.0.0.1:{closed.port}", "--mqtt-keepalive", "600",
                                 "--mqtt-cafile", certs["ca"], name="closed")
        self.refused(exporter, closed, "the connection was closed")

    def test_a_wrong_password_is_refused_with_the_brokers_reason(self):
        passwords = components.password_file(self.dir, "router", "right horse")
        sim = self.simulator()
        broker = self.broker(f"password_file {passwords}")
        live = self.subscriber(broker, TOPIC["status"], ["-u", "router", "-P", "right horse"])
        for name, password in (("wrong", "wrong horse\n"), ("right", "right horse\n")):
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(password)
            os.chmod(path, 0o600)
        # Without -v, which says every attempt: a refusal that lasts is said once.
        wrong = self.started(components.Exporter(
            self.dir, "--ctrl", sim.socket, "--mqtt", f"127.0.0.1:{broker.port}", "--mqtt-username", "router",
            "--mqtt-password-file", os.path.join(self.dir, "wrong"), name="wrong"))
        # mosquitto's text of the broker's answer (CONNACK 5 or 4).
        line = self.refused(wrong, broker, "not authorised", "bad user name or password")
        broker.wait_for(lambda: broker.log().count("not authorised") >= 3, "the broker refuses three attempts")
        self.assertEqual(len([l for l in wrong.log().splitlines() if l == line]), 1,
                         "the same refusal is said once")
        self.assertEqual(live.on(TOPIC["status"]), [])
        # The file's first line, its newline stripped, is the password.
        self.exporter(sim, "--mqtt", f"127.0.0.1:{broker.port}", "--mqtt-username", "router",
                      "--mqtt-password-file", os.path.join(self.dir, "right"), name="right")
        self.status(live, "online")


class BrokerAway(Broker):
    """Notifications made while the broker is away wait in the queue: as many
    as it holds are sent after the restart, in order, and the oldest beyond
    it are dropped and counted. Two rows: the queue just holds them all, and
    it is one short."""

    STEERS = 3  # with steer_events: 6 notifications

    def run_away(self, queue, dropped):
        sim = self.simulator("--steer-events")
        broker = self.broker(persistence=True)
        textfile = os.path.join(self.dir, "vorn.prom")
        # A persistent session: the broker keeps the subscription, and what
        # comes for it, across its restart.
        subscriber_options = ["-c", "-i", "vorn-it-subscriber"]
        live = self.subscriber(broker, extra=subscriber_options)
        exporter = self.exporter(sim, "--mqtt", f"127.0.0.1:{broker.port}", "--queue", str(queue),
                                 "--textfile", textfile, "--interval", "60")
        online = self.status(live, "online")
        live.stop()
        broker.stop()
        wait_until(lambda: not exporter_it.broker_connected(exporter, broker.port), WAIT_S,
                   "the exporter sees the broker gone")

        start = next(c["bssid"] for c in sim.clients() if c["mac"] == STA)
        targets = [b for b in FRONTHAUL if b != start][:self.STEERS]
        for target in targets:
            self.steer(sim, STA, target)
        wait_until(lambda: components.textfile_value(textfile, "vorn_events_total", event="STA-ASSOCIATED")
                   == self.STEERS, WAIT_S, "the exporter took every event")

        broker.restart()
        live = self.subscriber(broker, extra=subscriber_options, name="after")
        # The first status of the new connection: the broker may hold the old one, retained.
        status = wait_until(lambda: next((s for s in live.payloads(TOPIC["status"])
                                          if s["state"] == "online" and s["since"] != online["since"]), None),
                            WAIT_S, "the status of the new connection")
        self.assertEqual(status["dropped"], dropped)
        expected = steer_steps(start, targets)[-queue:]
        wait_until(lambda: len(steps(live.payloads(TOPIC["events"]))) >= len(expected), WAIT_S,
                   f"{len(expected)} queued notifications")
        self.assertEqual(steps(live.payloads(TOPIC["events"])), expected)
        return textfile

    def test_a_restart_loses_nothing_that_fits_the_queue(self):
        self.run_away(queue=2 * self.STEERS, dropped=0)

    def test_a_queue_too_small_drops_the_oldest(self):
        textfile = self.run_away(queue=2 * self.STEERS - 1, dropped=1)
        wait_until(lambda: components.textfile_value(textfile, "vorn_mqtt_dropped_total") == 1, WAIT_S,
                   "vorn_mqtt_dropped_total 1")


if __name__ == "__main__":
    unittest.main()
