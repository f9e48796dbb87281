# SPDX-License-Identifier: MIT
"""What the mesh page's tests share: vornd-sim, the development server and vornctl.

The programs come from the environment that CTest sets: VORNCTL, VORN_SIM
and VORN_WEB_SERVE.
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import urllib.request
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import wait_until  # noqa: E402

VORNCTL = os.environ["VORNCTL"]
VORN_SIM = os.environ["VORN_SIM"]
SERVE = os.environ["VORN_WEB_SERVE"]
ANONYMOUS_SESSION = "0" * 32
NOBODY = 65534


def vornctl(socket, *args, check=True):
    done = subprocess.run([VORNCTL, *args], env=dict(os.environ, VORN_CTRL=socket),
                          capture_output=True, text=True, timeout=30)
    if check and done.returncode != 0:
        raise AssertionError(f"vornctl {' '.join(args)}: status {done.returncode}: {done.stderr}")
    return done


def vornctl_json(socket, *args):
    return json.loads(vornctl(socket, "--json", *args).stdout)


def send_raw(path, datagram):
    """One datagram to the daemon as any client could send it, bytes vornctl would not."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.sendto(datagram, path)


def other_user_reach(path):
    """The errno of a connect to the socket path by the unprivileged user
    nobody, 0 when it connects; None when this process cannot become another
    user. A forked child tries, so nothing of the build needs to be in that
    user's reach."""
    if os.geteuid() != 0:
        return None
    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            os.setgroups([])
            os.setresgid(NOBODY, NOBODY, NOBODY)
            os.setresuid(NOBODY, NOBODY, NOBODY)
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
                s.connect(path)
        except OSError as e:
            code = e.errno or 1
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


class Simulator:
    """vornd-sim on a socket in a private directory, or on the path socket
    (in a directory of the caller's); its address from its first line."""

    def __init__(self, *settings, socket=None):
        where = ["--ctrl", socket] if socket else ["--ctrl-private"]
        self.process = subprocess.Popen([VORN_SIM, *where, *settings],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        banner = self.process.stderr.readline()
        found = re.fullmatch(rb"vornd-sim: serving (\S+)\n", banner)
        if not found:
            self.process.kill()
            raise AssertionError(f"vornd-sim printed no address: {banner!r}")
        self.socket = found.group(1).decode()
        # The rest (nothing, without -v) is read so that the pipe never fills.
        self.reader = threading.Thread(target=self.process.stderr.read, daemon=True)
        self.reader.start()

    def stop(self, signum=signal.SIGTERM):
        """Ends it by its pid with signum: SIGKILL leaves the socket file behind, as a crash does."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signum)
        self.process.wait(timeout=10)
        self.reader.join(10)
        self.process.stderr.close()


class Server:
    """The development server on a port of its own; its first line names the
    URL, a second one the login token when it listens off loopback."""

    def __init__(self, *args, token=False):
        self.process = subprocess.Popen([sys.executable, SERVE, "--vornctl", VORNCTL, "--port", "0", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, VORN_SIM=VORN_SIM))
        banner = self.process.stdout.readline()
        found = re.fullmatch(r"serving the mesh page on (http://\S+/) \(daemon (\S+)\)\n", banner)
        if not found:
            self.process.kill()
            raise AssertionError(f"serve printed no URL: {banner!r}")
        self.url, self.socket = found.groups()
        self.token = None
        if token:
            line = self.process.stdout.readline()
            found = re.fullmatch(r"not on loopback: log in on the page with the password (\S+)\n", line)
            if not found:
                self.process.kill()
                raise AssertionError(f"serve printed no login token: {line!r}")
            self.token = found.group(1)

    def post(self, body, content_type="application/json"):
        """(HTTP status, parsed JSON or the raw text) of one POST to /ubus."""
        request = urllib.request.Request(self.url + "ubus", data=body, method="POST",
                                         headers={"Content-Type": content_type})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, json.loads(response.read())
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def call(self, obj, method, args, session=ANONYMOUS_SESSION, rid=1):
        status, reply = self.post(json.dumps({"jsonrpc": "2.0", "id": rid, "method": "call",
                                              "params": [session, obj, method, args]}).encode())
        assert status == 200, (status, reply)
        assert reply["id"] == rid, reply
        return reply

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
