# SPDX-License-Identifier: MIT
"""The mesh page in headless Chromium, against vornd-sim through the development server."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from mesh import VORNCTL, Server, Simulator, vornctl, vornctl_json

# Events come from the page's event stream within a second; the refresh
# that follows a steering event reads the mesh again.
SHOWS_WITHIN_S = 5
# vornctl monitor finds the daemon gone within about a second, and the page
# says so as the line comes.
GONE_WITHIN_S = 2
UNKNOWN_BSS = "02:76:6e:99:99:99"

# What the page shows, read in one go: a refresh may redraw it at any time.
TABLE = """return Object.fromEntries([...document.querySelectorAll('#clients tbody tr')].map((tr) => {
    const f = (name) => tr.querySelector(`[data-field="${name}"]`);
    const spark = f('history').querySelector('.spark');
    const xs = spark.querySelector('polyline').getAttribute('points').split(' ').filter(Boolean).map((p) => Number(p.split(',')[0]));
    return [tr.dataset.mac, {
        xspan: xs.length ? Math.max(...xs) - Math.min(...xs) : 0, spark_w: Number(spark.getAttribute('width')),
        bssid: f('bssid').dataset.bssid, device_name: f('device_name').textContent, band: f('band').dataset.band,
        rssi: Number(f('rssi').dataset.rssi), down_mbps: Number(f('rates').dataset.down),
        up_mbps: Number(f('rates').dataset.up), samples: Number(spark.dataset.samples),
        points: spark.querySelector('polyline').getAttribute('points').split(' ').filter(Boolean).length}];
}));"""
TREE = """return {
    nodes: [...document.querySelectorAll('#tree .node')].map((g) => ({
        device: g.dataset.device, top: g.getBoundingClientRect().top, role: g.querySelector('.role').textContent,
        bsses: [...g.querySelectorAll('.bss')].map((t) => [t.dataset.bssid, t.dataset.band, Number(t.dataset.channel)]),
        clients: g.querySelector('.clients').textContent})),
    links: [...document.querySelectorAll('#tree .link')].map((g) => ({
        from: g.dataset.from, to: g.dataset.to, backhaul: g.dataset.backhaul,
        label: document.querySelector(`#tree .link-label-box[data-to="${CSS.escape(g.dataset.to)}"] .link-label`).textContent}))};"""
# The live-events indicator, the note over the mesh and what it shows.
FRESHNESS = """const live = document.getElementById('live'), note = document.getElementById('stale');
return {live: [live.className, live.textContent], note: note.hidden ? null : note.textContent,
        dimmed: document.body.classList.contains('stale'), devices: document.querySelectorAll('#tree .node').length,
        timeline: [...document.querySelectorAll('#timeline li')].map((li) => li.dataset.event),
        streams: performance.getEntriesByType('resource').filter((r) => r.name.includes('/events')).length,
        events_seen: [...document.querySelectorAll('#clients .spark')].some((s) => Number(s.dataset.samples) > 1)};"""
# Each link label's box and text, and whether every label comes after every
# line (so that none runs through one).
LABELS = """const inside = (a, b) => a.left <= b.left && a.right >= b.right && a.top <= b.top && a.bottom >= b.bottom;
const lines = [...document.querySelectorAll('#tree .link path')];
return [...document.querySelectorAll('#tree .link-label-box')].map((g) => ({
    to: g.dataset.to,
    covered: inside(g.querySelector('rect').getBoundingClientRect(), g.querySelector('text').getBoundingClientRect()),
    above: lines.every((l) => l.compareDocumentPosition(g) & Node.DOCUMENT_POSITION_FOLLOWING)}));"""
# Each control of the actions: whether it stays inside its section, and for
# a select whether its longest choice fits beside its arrow.
CONTROLS = """const section = document.getElementById('actions-section').getBoundingClientRect();
const pen = document.createElement('canvas').getContext('2d');
return [...document.querySelectorAll('#actions-section select, #actions-section input')].map((c) => {
    const r = c.getBoundingClientRect();
    pen.font = getComputedStyle(c).font;
    const widest = Math.max(0, ...[...(c.options || [])].map((o) => pen.measureText(o.text).width));
    return {name: c.closest('form').id + ' ' + c.name, inside: r.left >= section.left && r.right <= section.right,
            fits: widest <= c.clientWidth - 24};
});"""


def chromium_options(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM") or shutil.which("chromium")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1400,1250"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return options


class MeshPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator("--events-every-ms", "1000")
        cls.server = Server("-p", cls.sim.socket)
        cls.profile = tempfile.mkdtemp(prefix="vorn-web-chromium-")
        try:
            cls.browser = webdriver.Chrome(service=Service(os.environ["CHROMEDRIVER"]),
                                           options=chromium_options(cls.profile))
        except Exception:
            cls.tearDownServers()
            raise
        cls.browser.get(cls.server.url)

    @classmethod
    def tearDownClass(cls):
        # The last look at the page, after every test had its say in the timeline.
        cls.browser.save_screenshot(os.environ["VORN_WEB_SCREENSHOT"])
        cls.browser.quit()
        cls.tearDownServers()

    @classmethod
    def tearDownServers(cls):
        cls.server.stop()
        cls.sim.stop()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, "#tree .node"), "the tree is drawn")

    def tearDown(self):
        errors = [e for e in self.browser.get_log("browser") if e["level"] == "SEVERE"
                  and not getattr(self, "expected_console", lambda e: False)(e)]
        self.assertEqual(errors, [], "the browser console has errors")

    def wait_for(self, check, what, timeout_s=SHOWS_WITHIN_S):
        return WebDriverWait(self.browser, timeout_s, poll_frequency=0.05,
                             ignored_exceptions=[StaleElementReferenceException]).until(
            lambda _: check(), message=f"not within {timeout_s} s: {what}")

    def choose(self, selector, value):
        """Selects value in the <select> at selector. A refresh replaces its
        options (keeping the choice), so an option found just before one is
        stale: the choice is made again until it holds."""
        def chosen():
            select = self.browser.find_element(By.CSS_SELECTOR, selector)
            Select(select).select_by_value(value)
            return select.get_attribute("value") == value
        self.wait_for(chosen, f"{value} chosen in {selector}")

    def css(self, selector):
        return self.browser.find_elements(By.CSS_SELECTOR, selector)

    def table(self):
        return self.browser.execute_script(TABLE)

    def confirm(self, form, expect_text):
        # The result shown before is not this action's: result() waits for a new one.
        self.browser.execute_script("document.getElementById('result').removeAttribute('data-method');")
        self.browser.find_element(By.CSS_SELECTOR, f"#{form} button[type=submit]").click()
        dialog = self.browser.find_element(By.ID, "confirm")
        self.wait_for(dialog.is_displayed, "the confirmation opens")
        self.assertIn(expect_text, self.browser.find_element(By.ID, "confirm-text").text)
        self.browser.find_element(By.ID, "confirm-ok").click()

    def result(self, method):
        out = self.browser.find_element(By.ID, "result")
        self.wait_for(lambda: out.get_attribute("data-method") == method, f"the result of {method}")
        return out.get_attribute("data-ok") == "true", out.text

    def other_fronthaul(self, bssid):
        """A fronthaul BSS of another device than the one that serves bssid."""
        devices = vornctl_json(self.sim.socket, "topology")["devices"]
        serving = next(d["name"] for d in devices for b in d["bsses"] if b["bssid"] == bssid)
        return next(b["bssid"] for d in devices if d["name"] != serving
                    for b in d["bsses"] if b["role"] & 1)

    def test_tree_has_a_node_per_device_and_a_link_per_backhaul(self):
        devices = vornctl_json(self.sim.socket, "topology")["devices"]
        # A change of an earlier case (a steer) shows once the page has read it.
        drawn_clients = lambda: {n["device"]: n["clients"] for n in self.browser.execute_script(TREE)["nodes"]}
        self.wait_for(lambda: drawn_clients() == {d["name"]: f"{d['clients']} client{'' if d['clients'] == 1 else 's'}"
                                                  for d in devices}, "the tree shows the daemon's clients")
        tree = self.browser.execute_script(TREE)
        nodes = {n["device"]: n for n in tree["nodes"]}
        self.assertEqual(len(tree["nodes"]), len(devices))
        self.assertEqual(sorted(nodes), sorted(d["name"] for d in devices))
        for d in devices:
            with self.subTest(device=d["name"]):
                self.assertEqual(nodes[d["name"]]["bsses"], [[b["bssid"], b["band"], b["channel"]] for b in d["bsses"]])
                self.assertEqual(nodes[d["name"]]["clients"], f"{d['clients']} client{'' if d['clients'] == 1 else 's'}")
                # The role where the name does not say it already.
                self.assertEqual(nodes[d["name"]]["role"], "" if d["role"] == d["name"] else d["role"])
        backhauls = {(d["parent"], d["name"]): d for d in devices if d["parent"] is not None}
        self.assertEqual(len(tree["links"]), len(backhauls))
        self.assertEqual({(l["from"], l["to"]) for l in tree["links"]}, set(backhauls))
        self.assertEqual({d["backhaul"] for d in backhauls.values()}, {"wifi", "ethernet"})
        for link in tree["links"]:
            with self.subTest(link=link["to"]):
                d = backhauls[(link["from"], link["to"])]
                self.assertEqual(link["backhaul"], d["backhaul"])
                self.assertEqual(link["label"], f"wifi {d['rssi']} dBm" if d["backhaul"] == "wifi" else d["backhaul"])
                self.assertLess(nodes[link["from"]]["top"], nodes[link["to"]]["top"], "the parent above")

    def test_a_loop_of_parents_is_drawn_all_the_same(self):
        device = lambda name, parent: {"name": name, "al_mac": "02:76:6e:00:09:00", "role": "agent",
                                       "connected": True, "backhaul": "wifi", "parent": parent,
                                       "parent_bssid": None, "rssi": -60, "bsses": [], "clients": 0}
        devices = [{**device("controller", None), "role": "controller", "backhaul": "none", "rssi": None},
                   device("a", "b"), device("b", "a"), device("c", "controller")]
        tree = self.browser.execute_script(f"drawTree(arguments[0]); {TREE}", devices)
        self.assertEqual(sorted(n["device"] for n in tree["nodes"]), ["a", "b", "c", "controller"])
        self.assertEqual(sorted((l["from"], l["to"]) for l in tree["links"]), [("a", "b"), ("controller", "c")])
        self.browser.execute_script("refresh();")
        real = len(vornctl_json(self.sim.socket, "topology")["devices"])
        self.wait_for(lambda: len(self.browser.execute_script(TREE)["nodes"]) == real, "the real mesh again")

    def test_clients_table_matches_the_daemon(self):
        clients = vornctl_json(self.sim.socket, "clients")["clients"]
        table = self.wait_for(lambda: len(t := self.table()) == len(clients) and t, "one row per client")
        self.assertEqual(sorted(table), sorted(c["mac"] for c in clients))
        for c in clients:
            with self.subTest(client=c["mac"]):
                row = table[c["mac"]]
                self.assertEqual({k: row[k] for k in ("bssid", "device_name", "band", "down_mbps", "up_mbps")},
                                 {k: c[k] for k in ("bssid", "device_name", "band", "down_mbps", "up_mbps")})
                # The RSSI drifts by a few dB with every event.
                self.assertLessEqual(abs(row["rssi"] - c["rssi"]), 10)

    def test_rssi_events_feed_the_sparklines(self):
        samples = lambda: sum(row["samples"] for row in self.table().values())
        before = samples()
        # One client's RSSI event a second, in turn.
        self.wait_for(lambda: samples() >= before + 2, "two more RSSI samples", timeout_s=10)
        for mac, row in self.table().items():
            self.assertEqual(row["points"], row["samples"], mac)
            if row["samples"] >= 2:
                # From the first two samples on, the line spans the sparkline's width.
                self.assertGreaterEqual(row["xspan"], row["spark_w"] - 8, mac)

    def test_link_labels_sit_on_a_background_above_every_line(self):
        labels = self.browser.execute_script(LABELS)
        self.assertEqual(len(labels), len(self.browser.execute_script(TREE)["links"]))
        for label in labels:
            self.assertEqual((label["to"], label["covered"], label["above"]), (label["to"], True, True))

    def test_every_control_fits_its_column(self):
        controls = self.browser.execute_script(CONTROLS)
        self.assertIn("steer-form sta", [c["name"] for c in controls])
        for control in controls:
            self.assertEqual((control["name"], control["inside"], control["fits"]), (control["name"], True, True))

    def test_steering_from_outside_shows_on_the_page(self):
        client = vornctl_json(self.sim.socket, "clients")["clients"][1]
        home, away = client["bssid"], self.other_fronthaul(client["bssid"])
        names = {b["bssid"]: f"{d['name']} {b['ifname']}"
                 for d in vornctl_json(self.sim.socket, "topology")["devices"] for b in d["bsses"]}
        for target in (away, home):
            vornctl(self.sim.socket, "steer", client["mac"], target)
            self.wait_for(lambda: self.table()[client["mac"]]["bssid"] == target, "the client moved in the table")
        timeline = self.wait_for(lambda: len(t := self.timeline(client["mac"])) == 2 and t, "both moves in the timeline")
        self.assertEqual(timeline, [  # newest first
            ["CLIENT-STEERED", f"client {client['mac']} steered from {names[away]} to {names[home]}"],
            ["CLIENT-STEERED", f"client {client['mac']} steered from {names[home]} to {names[away]}"]])
        self.assertEqual(self.browser.find_element(By.ID, "live").text, "Live events on")

    def timeline(self, word):
        return self.browser.execute_script("""return [...document.querySelectorAll('#timeline li')]
            .map((li) => [li.dataset.event, li.querySelector('.text').textContent])
            .filter(([, text]) => text.includes(arguments[0]));""", word)

    def test_wps_from_the_page_reaches_the_daemon(self):
        monitor = subprocess.Popen([VORNCTL, "--json", "monitor"], env=dict(os.environ, VORN_CTRL=self.sim.socket),
                                   stdout=subprocess.PIPE, text=True)
        try:
            # The first periodic event says the monitor is attached.
            json.loads(monitor.stdout.readline())
            ifname = self.browser.find_element(By.CSS_SELECTOR, "#wps-form [name=ifname]")
            ifname.clear()
            ifname.send_keys("wl0")
            self.confirm("wps-form", "Start WPS push-button on wl0?")
            self.assertEqual(self.result("wps"), (True, "wps: done (OK)"))
            deadline = time.monotonic() + SHOWS_WITHIN_S
            while (event := json.loads(monitor.stdout.readline()))["event"] != "WPS-PBC-ACTIVE":
                self.assertLess(time.monotonic(), deadline, "the daemon saw no WPS-PBC-ACTIVE")
        finally:
            monitor.kill()
            monitor.wait()
            monitor.stdout.close()
        self.assertEqual(event["ifname"], "wl0")
        self.wait_for(lambda: self.css('#timeline li[data-event="WPS-PBC-ACTIVE"]'), "WPS in the timeline")

    def test_channel_switch_from_the_page(self):
        form = lambda name: self.browser.find_element(By.CSS_SELECTOR, f"#channel-form [name={name}]")
        self.choose("#channel-form [name=device]", "agent1")
        self.choose("#channel-form [name=band]", "2g")
        self.assertEqual(form("opclass").get_attribute("value"), "81", "the band's operating class")
        form("channel").clear()
        form("channel").send_keys("11")
        self.confirm("channel-form", "Switch agent1's 2g radio to channel 11 (operating class 81)?")
        self.assertEqual(self.result("channel"), (True, "channel: done (OK)"))
        agent1 = next(d for d in vornctl_json(self.sim.socket, "topology")["devices"] if d["name"] == "agent1")
        self.assertEqual({b["channel"] for b in agent1["bsses"] if b["band"] == "2g"}, {11})
        drawn = lambda: next(n for n in self.browser.execute_script(TREE)["nodes"] if n["device"] == "agent1")["bsses"]
        self.wait_for(lambda: drawn() == [[b["bssid"], b["band"], b["channel"]] for b in agent1["bsses"]],
                      "the tree shows the new channel")
        self.wait_for(lambda: self.timeline("agent1 switched 2g to channel 11"), "the switch in the timeline")

    def test_the_target_is_one_of_the_mesh_s_fronthaul_bsses(self):
        devices = vornctl_json(self.sim.socket, "topology")["devices"]
        fronthaul = {b["bssid"]: f"{d['name']} {b['ifname']} {b['band']} ch {b['channel']}"
                     for d in devices for b in d["bsses"] if b["role"] & 1}
        self.assertLess(len(fronthaul), sum(len(d["bsses"]) for d in devices), "the mesh has backhaul BSSs too")
        offered = lambda: {o.get_attribute("value"): o.text
                           for o in self.css("#steer-form select[name=target] option")}
        self.wait_for(lambda: offered() == fronthaul, "the fronthaul BSSs offered")
        client = vornctl_json(self.sim.socket, "clients")["clients"][4]
        target = self.other_fronthaul(client["bssid"])
        self.choose("#steer-form [name=sta]", client["mac"])
        self.choose("#steer-form [name=target]", target)
        self.confirm("steer-form", f"Steer client {client['mac']} to {fronthaul[target].rsplit(' ', 3)[0]}?")
        self.assertEqual(self.result("steer"), (True, "steer: done (OK)"))
        self.assertEqual(next(c for c in vornctl_json(self.sim.socket, "clients")["clients"]
                              if c["mac"] == client["mac"])["bssid"], target)
        self.wait_for(lambda: self.table()[client["mac"]]["bssid"] == target, "the page shows the move")

    def test_refusals_say_whose_they_are(self):
        """The daemon's refusal is "refused"; arguments that the bridge
        refuses itself, before asking the daemon, are "invalid". The form
        offers neither, so the page's action is called as the form calls it."""
        client = vornctl_json(self.sim.socket, "clients")["clients"][0]
        cases = [("the daemon's", client["mac"], UNKNOWN_BSS, "refused", "unknown fronthaul BSS"),
                 ("the bridge's", "nope", UNKNOWN_BSS, "invalid", "STA must be a MAC address")]
        for whose, sta, target, outcome, reason in cases:
            with self.subTest(whose):
                self.browser.execute_script("document.getElementById('result').removeAttribute('data-method');"
                                            "act('steer', {sta: arguments[0], target: arguments[1]}, 'Steer?');",
                                            sta, target)
                self.wait_for(self.browser.find_element(By.ID, "confirm").is_displayed, "the confirmation opens")
                self.browser.find_element(By.ID, "confirm-ok").click()
                ok, text = self.result("steer")
                bridge = json.loads(vornctl(self.sim.socket, "--json", "steer", sta, target, check=False).stdout)
                self.assertEqual((ok, text), (False, f"steer {outcome}: {bridge['error']}"))
                self.assertIn(reason, text)
                self.assertEqual(self.browser.find_element(By.ID, "result").get_attribute("data-outcome"), outcome)
        self.assertEqual(vornctl_json(self.sim.socket, "clients")["clients"][0]["bssid"], client["bssid"])

    def test_cancel_sends_nothing(self):
        client = vornctl_json(self.sim.socket, "clients")["clients"][2]
        self.choose("#steer-form [name=sta]", client["mac"])
        self.choose("#steer-form [name=target]", self.other_fronthaul(client["bssid"]))
        self.browser.find_element(By.CSS_SELECTOR, "#steer-form button[type=submit]").click()
        self.wait_for(self.browser.find_element(By.ID, "confirm").is_displayed, "the confirmation opens")
        self.browser.find_element(By.ID, "confirm-cancel").click()
        self.assertFalse(self.browser.find_element(By.ID, "confirm").is_displayed())
        self.assertEqual(vornctl_json(self.sim.socket, "clients")["clients"][2]["bssid"], client["bssid"])

    def test_off_loopback_the_page_logs_in_with_the_token(self):
        # Before the login the stream is refused.
        self.expected_console = lambda e: "/events" in e["message"]
        server = Server("-p", self.sim.socket, "--listen", "0.0.0.0", token=True)
        first = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        try:
            port = server.url.rsplit(":", 1)[1]
            self.browser.get(f"http://127.0.0.1:{port}")
            login = self.browser.find_element(By.ID, "login")
            self.wait_for(login.is_displayed, "the page asks for a login")
            login.find_element(By.NAME, "password").send_keys(server.token)
            login.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            self.setUp()
            self.wait_for(lambda: not login.is_displayed(), "the login form goes")
            live = self.browser.find_element(By.ID, "live")
            self.wait_for(lambda: live.text == "Live events on", "the event stream opens with the session")
        finally:
            self.browser.close()
            self.browser.switch_to.window(first)
            server.stop()

    def page_of_its_own(self, *sim_settings):
        """A tab on a server of its own over the socket of a directory of its
        own, and a list of the simulators started on it (the first from
        sim_settings, none without); the tab's page() reads FRESHNESS."""
        directory = tempfile.mkdtemp(prefix="vorn-web-daemon-")
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        socket = os.path.join(directory, "vornd.sock")
        sims = []
        start = lambda *settings: sims.append(Simulator("--events-every-ms", "100", *settings, socket=socket))
        self.addCleanup(lambda: [sim.stop() for sim in sims])
        if sim_settings:
            start(*sim_settings)
        server = Server("-p", socket)
        self.addCleanup(server.stop)
        first = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        self.addCleanup(self.browser.switch_to.window, first)
        self.addCleanup(self.browser.close)
        self.browser.get(server.url)
        return (lambda: self.browser.execute_script(FRESHNESS)), start, sims

    def test_the_largest_mesh_is_shown_whole_over_the_bridge_s_pages(self):
        """64 devices and 1 024 clients: answers the bridge pages, which the
        page puts together."""
        page, _, sims = self.page_of_its_own("--agents", "63", "--clients", "1024")
        self.wait_for(lambda: page()["devices"] == 64, "every device in the tree", timeout_s=30)
        rows = self.wait_for(lambda: len(t := self.table()) == 1024 and t, "a row per client", timeout_s=30)
        self.assertEqual(sorted(rows), sorted(c["mac"] for c in vornctl_json(sims[0].socket, "clients")["clients"]))

    def test_the_page_says_when_the_daemon_is_gone_and_when_it_is_back(self):
        """The simulator killed as a crash would end it and started again on
        its socket with one more agent, which the page shows once it reads
        the mesh again."""
        page, start, sims = self.page_of_its_own("--agents", "1")
        # An RSSI event on the page says that the monitor under it is attached.
        self.wait_for(lambda: page()["live"] == ["on", "Live events on"] and page()["devices"] == 2
                      and page()["events_seen"], "the page is live over the mesh")
        self.assertEqual((page()["note"], page()["dimmed"]), (None, False))

        sims[0].stop(signal.SIGKILL)
        self.wait_for(lambda: page()["live"][0] == "gone", "the indicator says the daemon is gone",
                      timeout_s=GONE_WITHIN_S)
        gone = page()
        self.assertRegex(gone["live"][1], r"^Daemon gone since .+: the mesh is stale$")
        self.assertRegex(gone["note"] or "", r"^Stale: the daemon is gone; this is the mesh as read at ")
        self.assertEqual((gone["dimmed"], gone["devices"]), (True, 2), "the mesh stays, dimmed")
        self.assertEqual(gone["timeline"][0], "VORN-DAEMON-GONE")

        start("--agents", "2")
        self.wait_for(lambda: page()["devices"] == 3, "the page reads the mesh again")
        back = page()
        self.assertEqual((back["live"], back["note"], back["dimmed"]), (["on", "Live events on"], None, False))
        self.assertEqual(back["timeline"][:2], ["VORN-RECONNECTED", "VORN-DAEMON-GONE"])

    def test_a_page_opened_with_no_daemon_says_so_until_one_answers(self):
        """The stream finds no daemon to watch, says so and ends; the page
        tries again, and the first reading that a daemon answers ends the
        loss (no monitor was there to see it come back)."""
        page, start, _ = self.page_of_its_own()
        self.wait_for(lambda: page()["live"][0] == "gone", "the indicator says the daemon is gone")
        self.assertEqual(page()["devices"], 0)
        self.assertEqual(page()["note"], None, "no mesh was read: none is stale")
        self.wait_for(lambda: page()["streams"] >= 2, "the page tried the stream again")
        self.assertEqual(page()["timeline"], ["VORN-DAEMON-GONE"], "said once however often the stream says it")
        start("--agents", "1")
        self.wait_for(lambda: page()["devices"] == 2 and page()["live"] == ["on", "Live events on"],
                      "the page is live over the mesh")

    def test_a_reading_that_fails_leaves_the_mesh_stale_until_one_is_answered(self):
        self.expected_console = lambda e: "/ubus" in e["message"]
        page, _, _ = self.page_of_its_own("--agents", "1")
        self.wait_for(lambda: page()["devices"] == 2, "the mesh is drawn")
        self.browser.execute_cdp_cmd("Network.enable", {})
        self.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/ubus*"]})
        self.browser.execute_script("refresh();")
        self.wait_for(lambda: page()["note"], "the note over the mesh")
        failed = page()
        self.assertRegex(failed["note"], r"^Stale: this is the mesh as read at ")
        self.assertEqual((failed["live"], failed["dimmed"], failed["devices"]), (["on", "Live events on"], True, 2))
        self.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        self.browser.execute_script("refresh();")
        self.wait_for(lambda: page()["note"] is None and not page()["dimmed"], "the note goes with an answer")

    def test_without_the_event_stream_the_page_polls(self):
        # As on a router: /events is not there.
        self.expected_console = lambda e: "/events" in e["message"]
        # A tab of its own, so that the first keeps its timeline for the screenshot.
        first = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        try:
            self.browser.execute_cdp_cmd("Network.enable", {})
            self.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/events*"]})
            self.browser.get(self.server.url)
            live = self.browser.find_element(By.ID, "live")
            self.wait_for(lambda: "Live events are off" in live.text, "the page says live events are off")
            self.setUp()
            client = vornctl_json(self.sim.socket, "clients")["clients"][3]
            target = self.other_fronthaul(client["bssid"])
            vornctl(self.sim.socket, "steer", client["mac"], target)
            self.wait_for(lambda: self.table()[client["mac"]]["bssid"] == target, "the poll shows the move",
                          timeout_s=8)
        finally:
            self.browser.close()
            self.browser.switch_to.window(first)


if __name__ == "__main__":
    unittest.main()
