# SPDX-License-Identifier: MIT
"""Real components for the exporter's tests: vornd-sim, vorn-exporter and
vornctl of the build, Debian's mosquitto broker and mosquitto_sub,
prometheus-node-exporter and Prometheus.

Each is a child process of the test, in a directory of the test's own (its
configuration, data and log), on a loopback port found free by binding port
0, ended by its pid and waited for. Nothing waits for luck: every wait is
for a condition (a port that accepts, a line in a log, a message seen, a
query's answer), polled until a deadline.

The build's programs come from the environment CTest sets: VORN_EXPORTER,
VORN_SIM and VORNCTL.
"""

import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import threading
import urllib.parse
import urllib.request
from waiting import wait_until

LOOPBACK = "127.0.0.1"
# Debian's names of the programs.
MOSQUITTO = "mosquitto"
MOSQUITTO_SUB = "mosquitto_sub"
MOSQUITTO_PASSWD = "mosquitto_passwd"
NODE_EXPORTER = "prometheus-node-exporter"
PROMETHEUS = "prometheus"
PROMTOOL = "promtool"
OPENSSL = "openssl"
# Debian puts mosquitto in /usr/sbin, which a user's PATH may lack.
SEARCH_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
START_TIMEOUT_S = 30


def program(name):
    """The full path of a component, None when it is not installed."""
    return shutil.which(name, path=SEARCH_PATH)


def missing(*names):
    """A message naming the components of names that are not installed, "" when all are."""
    absent = [n for n in names if not program(n)]
    if not absent:
        return ""
    return f"not installed: {', '.join(absent)} (scripts/install-deps installs Debian's packages of them)"


def free_port():
    """A loopback TCP port that was free a moment ago: the caller retries on EADDRINUSE."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection((LOOPBACK, port), timeout=1):
            return True
    except OSError:
        return False


class Child:
    """A program whose standard error (and output, unless piped) goes to a log
    file in the test's directory; stop() ends it by its pid and waits."""

    def __init__(self, argv, log_path, stdout=None, env=None, preexec_fn=None):
        self.argv = argv
        self.log_path = log_path
        self.log_file = open(log_path, "ab")
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                        stdout=stdout if stdout is not None else self.log_file,
                                        stderr=self.log_file, env=env, preexec_fn=preexec_fn)
        self.pid = self.process.pid

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def wait_for(self, check, what):
        """Waits until check() holds or the child ends, whichever is first; a
        child that neither does in time is ended before the wait fails, so
        that no case leaves one behind."""
        try:
            wait_until(lambda: check() or not self.running(), START_TIMEOUT_S, what)
        except AssertionError:
            self.stop(signal.SIGKILL)
            raise

    def check_running(self, what):
        if not self.running():
            raise AssertionError(f"{what} ended with status {self.process.returncode}: {self.log()}")

    def stop(self, signum=signal.SIGTERM, timeout_s=20):
        """Ends it with signum (SIGKILL: no clean exit) and returns its status."""
        if self.process.poll() is None:
            os.kill(self.pid, signum)
        try:
            status = self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            status = self.process.wait()
        self.log_file.close()
        return status


def listening_child(start, what, retries=5):
    """start(port) on free ports until one is taken by the child: a port
    another program took between free_port() and the child's bind is tried
    again with another; returns (child, port)."""
    for _ in range(retries):
        port = free_port()
        child = start(port)
        child.wait_for(lambda: accepts(port), f"{what} listens on {port}")
        if child.running():
            return child, port
        child.stop()
        if "in use" not in child.log():
            raise AssertionError(f"{what} did not start: {child.log()}")
    raise AssertionError(f"{what}: no free port in {retries} tries")


class Simulator(Child):
    """vornd-sim serving <directory>/vornd.sock; started again on the same path by restart()."""

    def __init__(self, directory, *settings):
        self.directory = directory
        self.socket = os.path.join(directory, "vornd.sock")
        self.settings = ["--events-every-ms", "0", *settings]
        self.start()

    def start(self):
        super().__init__([os.environ["VORN_SIM"], "--ctrl", self.socket, *self.settings],
                         os.path.join(self.directory, "vornd-sim.log"))
        self.wait_for(lambda: "serving" in self.log(), "vornd-sim serves")
        self.check_running("vornd-sim")

    def vornctl(self, *args):
        done = subprocess.run([os.environ["VORNCTL"], *args], env=dict(os.environ, VORN_CTRL=self.socket),
                              capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"vornctl {' '.join(args)}: status {done.returncode}: {done.stderr}")
        return done.stdout

    def clients(self):
        """The simulator's clients, as vornctl reads them from the daemon."""
        return json.loads(self.vornctl("--json", "clients"))["clients"]


class Broker(Child):
    """mosquitto on a loopback port, with a configuration in directory:
    extra is more lines of it (a password file, TLS). persistence keeps the
    sessions of clients that asked for one across a restart."""

    def __init__(self, directory, extra=(), persistence=False):
        self.directory = directory
        self.extra = list(extra)
        self.persistence = persistence
        self.port = None
        _, self.port = listening_child(self._start, "mosquitto")

    def _start(self, port):
        self.port = port
        conf = os.path.join(self.directory, "mosquitto.conf")
        lines = [f"listener {port} {LOOPBACK}", *self.extra,
                 # As root it would become the user mosquitto, who cannot read the case's directory.
                 f"user {pwd.getpwuid(os.geteuid()).pw_name}",
                 "log_dest stderr", "log_type all", "connection_messages true"]
        if not any(line.startswith(("password_file", "require_certificate")) for line in self.extra):
            lines.append("allow_anonymous true")
        if self.persistence:
            lines += ["persistence true", f"persistence_location {self.directory}/"]
        else:
            lines.append("persistence false")
        with open(conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        super().__init__([program(MOSQUITTO), "-c", conf], os.path.join(self.directory, "mosquitto.log"))
        return self

    def restart(self):
        """Stopped by its pid, then started again on the same port."""
        self.stop()
        self._start(self.port)
        self.wait_for(lambda: accepts(self.port), f"mosquitto listens on {self.port} again")
        self.check_running("mosquitto")


class Subscriber(Child):
    """mosquitto_sub on topic, QoS 1, each message a JSON line (its topic, retain
    flag and payload) read on a thread; it has subscribed when __init__ returns.
    extra: more options (TLS, a client id and -c for a persistent session)."""

    def __init__(self, directory, broker_port, topic, extra=(), name="mosquitto_sub"):
        self.messages = []
        self.lock = threading.Lock()
        self.subscribed = threading.Event()
        # Line-buffered: its output is a pipe, and the "Subscribed" line must come at once.
        super().__init__(["stdbuf", "-oL", program(MOSQUITTO_SUB), "-h", LOOPBACK, "-p", str(broker_port), "-t", topic, "-q", "1",
                          "-d", "-F", "%j", *extra], os.path.join(directory, name + ".log"),
                         stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_for(self.subscribed.is_set, f"{name} subscribes to {topic}")
        self.check_running(name)

    def _read(self):
        for line in self.process.stdout:
            text = line.decode(errors="replace")
            if text.startswith("Subscribed"):
                self.subscribed.set()
            elif text.startswith("{"):
                message = json.loads(text)
                with self.lock:
                    self.messages.append(message)

    def on(self, topic):
        """(retained, payload text) of every message on topic so far, in arrival order."""
        with self.lock:
            return [(bool(m["retain"]), m["payload"]) for m in self.messages if m["topic"] == topic]

    def payloads(self, topic):
        return [json.loads(p) for _, p in self.on(topic)]

    def stop(self, signum=signal.SIGTERM, timeout_s=20):
        status = super().stop(signum, timeout_s)
        self.reader.join(timeout_s)
        self.process.stdout.close()
        return status


class Exporter(Child):
    """vorn-exporter with args; its standard error in directory/name.log."""

    def __init__(self, directory, *args, name="vorn-exporter", env=None, wrap=()):
        super().__init__([*wrap, os.environ["VORN_EXPORTER"], *args], os.path.join(directory, name + ".log"),
                         env=env)


def textfile_samples(path, name):
    """[(labels, value)] of the samples of metric name in a textfile, [] while there is no file."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    found = []
    for line in text.splitlines():
        sample = re.fullmatch(re.escape(name) + r"(?:\{(.*)\})? (\S+)", line)
        if sample:
            labels = dict(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', sample.group(1) or ""))
            found.append((labels, float(sample.group(2))))
    return found


def textfile_value(path, name, **labels):
    """The value of the one sample of name whose labels include labels, None when there is none."""
    values = [v for have, v in textfile_samples(path, name) if labels.items() <= have.items()]
    return values[0] if len(values) == 1 else None


class NodeExporter(Child):
    """prometheus-node-exporter with the textfile collector alone, reading textfile_dir."""

    def __init__(self, directory, textfile_dir):
        self.directory = directory
        self.textfile_dir = textfile_dir
        _, self.port = listening_child(self._start, NODE_EXPORTER)

    def _start(self, port):
        super().__init__([program(NODE_EXPORTER), "--collector.disable-defaults", "--collector.textfile",
                          f"--collector.textfile.directory={self.textfile_dir}",
                          f"--web.listen-address={LOOPBACK}:{port}"],
                         os.path.join(self.directory, "node-exporter.log"))
        return self


class Prometheus(Child):
    """Prometheus scraping targets every second, its storage in directory."""

    def __init__(self, directory, *targets):
        self.directory = directory
        conf = os.path.join(directory, "prometheus.yml")
        with open(conf, "w") as f:
            json.dump({"global": {"scrape_interval": "1s", "evaluation_interval": "1s"},
                       "scrape_configs": [{"job_name": "vorn", "static_configs": [
                           {"targets": [f"{LOOPBACK}:{port}" for port in targets]}]}]}, f)
        self.conf = conf
        _, self.port = listening_child(self._start, PROMETHEUS)
        self.wait_for(self.ready, "Prometheus is ready")
        self.check_running("Prometheus")

    def _start(self, port):
        super().__init__([program(PROMETHEUS), f"--config.file={self.conf}",
                          f"--storage.tsdb.path={self.directory}/data",
                          f"--web.listen-address={LOOPBACK}:{port}"],
                         os.path.join(self.directory, "prometheus.log"))
        return self

    def ready(self):
        try:
            with urllib.request.urlopen(f"http://{LOOPBACK}:{self.port}/-/ready", timeout=5) as r:
                return r.status == 200
        except OSError:
            return False

    def query(self, promql):
        """[(labels, value)] of an instant query through the HTTP API."""
        url = f"http://{LOOPBACK}:{self.port}/api/v1/query?" + urllib.parse.urlencode({"query": promql})
        with urllib.request.urlopen(url, timeout=10) as r:
            answer = json.load(r)
        if answer["status"] != "success":
            raise AssertionError(f"{promql}: {answer}")
        return [(s["metric"], float(s["value"][1])) for s in answer["data"]["result"]]

    def value(self, promql):
        """The one value of promql, None while it has no sample."""
        result = self.query(promql)
        return result[0][1] if len(result) == 1 else None


def openssl(directory, *args):
    subprocess.run([program(OPENSSL), *args], cwd=directory, check=True, capture_output=True, timeout=60)


def make_certificates(directory):
    """A CA, a server certificate for 127.0.0.1 and a client certificate it
    signed, in directory: {"ca", "server_cert", "server_key", "client_cert",
    "client_key"} -> path."""
    openssl(directory, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=vorn test CA", "-days", "2")
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    for who, ext in (("server", ["-extfile", "server.ext"]), ("client", [])):
        openssl(directory, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", f"{who}.key", "-out", f"{who}.csr", "-subj", f"/CN=vorn test {who}")
        openssl(directory, "x509", "-req", "-in", f"{who}.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{who}.crt", "-days", "2", *ext)
    path = lambda name: os.path.join(directory, name)
    return {"ca": path("ca.crt"), "server_cert": path("server.crt"), "server_key": path("server.key"),
            "client_cert": path("client.crt"), "client_key": path("client.key")}


def password_file(directory, user, password):
    """A mosquitto password file holding user (made with mosquitto_passwd -b)."""
    path = os.path.join(directory, "passwords")
    subprocess.run([program(MOSQUITTO_PASSWD), "-c", "-b", path, user, password], check=True,
                   capture_output=True, timeout=30)
    return path
