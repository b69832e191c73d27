#!/usr/bin/env python3
"""Idle cost of mirel-notch, the share of one core it uses while left alone
(its 60 Hz tick runs throughout):
  - hidden: a configuration and its panel hidden, on the offscreen platform
    (goal: at most 1 %);
  - open: on a private X server, opened as the desktop opens it, a prompt
    typed and its reply showing, the prompt field still focused, so its
    beam keeps moving (goal: at most 2 %); the X server's share beside it.
Usage: notch_idle.py <build folder> [seconds]"""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
program = os.path.join(build, "bundle/resources/notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch")
config = {"type": "config", "agents": [{"id": "a1", "name": "Mirel"}],
          "menuModels": [{"id": "m", "name": "Model", "capabilities": ["chat"], "size": "1 GB"}],
          "globalAccess": {"screenEnabled": True}, "appVersion": "0.2.0"}
REPLY = ("**Sure.** Here is a reply of a few lines, long enough to wrap in the card:\n\n"
         "- the first point, with `code` in it\n- the second point\n\nAnd a closing sentence.")


class Widget:
    """mirel-notch with the desktop's side of its pipes: permission requests
    answered at once, as the desktop does, and every other line kept."""

    def __init__(self, home, environment):
        self.lines = queue.Queue()
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   **environment)
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        threading.Thread(target=self._read, daemon=True).start()
        self.send(config)
        time.sleep(1.0)  # start-up is not idle time

    def _read(self):
        for line in self.process.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if message.get("type") == "screen-permission-status":
                self.send({"allowed": True, "type": "screen-permission-status"})
            else:
                self.lines.put(message)

    def send(self, message):
        try:
            self.process.stdin.write((json.dumps(message) + "\n").encode())
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def next(self, kind, limit=15.0):
        deadline = time.monotonic() + limit
        while (left := deadline - time.monotonic()) > 0:
            try:
                message = self.lines.get(timeout=left)
            except queue.Empty:
                break
            if message.get("type") == kind:
                return message
        return None

    def end(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def shares_of_one_core(*pids):
    """Each process's share of one core, in percent, over the same window."""
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    start_cpu, start_wall = [cpu_ticks(pid) for pid in pids], time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start_wall
    return [100 * (cpu_ticks(pid) - start) / ticks_per_second / wall for pid, start in zip(pids, start_cpu)]


def hidden(home):
    widget = Widget(home, {"QT_QPA_PLATFORM": "offscreen"})
    share, = shares_of_one_core(widget.process.pid)
    widget.end()
    return share


def open_with_a_reply(home):
    """The widget's share and the X server's, or the reason there are none."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        return "needs Xvfb and xdotool"
    xvfb, display = start_xvfb()
    widget = Widget(home, {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display})
    xdotool = lambda *args: subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                                           capture_output=True, text=True).stdout.strip()
    try:
        # As the desktop opens it from its menu: the panel takes the keyboard.
        before = xdotool("getwindowfocus")
        widget.send({"type": "open-widget"})
        deadline = time.monotonic() + 15
        while xdotool("getwindowfocus") == before and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("type", "--delay", "20", "hello")
        xdotool("key", "Return")
        prompt = widget.next("prompt")
        if widget.process.poll() is not None:
            return f"the widget ended with {widget.process.returncode}"
        if not prompt:
            return "the typed prompt never left the widget"
        widget.send({"type": "reply", "id": prompt["id"], "tabId": prompt["tabId"], "text": REPLY})
        time.sleep(2.0)  # the reply settles in its card
        return shares_of_one_core(widget.process.pid, xvfb.pid)
    finally:
        widget.end()
        xvfb.terminate()
        xvfb.wait()


with tempfile.TemporaryDirectory(prefix="mirel-notch-idle-") as home:
    hidden_share = hidden(os.path.join(home, "hidden"))
    opened = open_with_a_reply(os.path.join(home, "open"))

# The floor on this machine: a process that does nothing but wake 60 times
# a second (a loaded or virtual machine pays more for each wake-up).
floor = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(1 / 60)"])
time.sleep(1.0)
bare, = shares_of_one_core(floor.pid)
floor.kill()
floor.wait()
print(f"mirel-notch idle, hidden: {hidden_share:.2f} % of one core over {seconds:.0f} s (goal: at most 1 %)")
if isinstance(opened, str):
    print(f"mirel-notch idle, open with a reply and the prompt field focused: not measured ({opened})")
else:
    print(f"mirel-notch idle, open with a reply and the prompt field focused: {opened[0]:.2f} % of one core "
          f"over {seconds:.0f} s (goal: at most 2 %); the X server beside it: {opened[1]:.2f} %")
print(f"a bare 60 Hz wake-up loop: {bare:.2f} %")
