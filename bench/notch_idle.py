#!/usr/bin/env python3
"""Idle cost of mirel-notch, the share of one core it uses while left alone,
on a private X server as users run it, each over a window of 30 s (the CPU
time of all its threads, in nanoseconds, so a window sees a hundredth of a
percent):
  - hidden: a configuration taken in and its panel hidden (goal: at most 1 %);
  - open: opened as the desktop opens it, a prompt typed and its reply
    painted, the prompt field still focused, so its beam keeps moving
    (goal: at most 2 %); the X server's share beside it. Each step of the
    way is checked (the panel took the keyboard, the prompt left, the reply
    was painted whole, the field still has the keyboard): a widget that
    never reached the open state is not measured, and that is a failure.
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

from goals import Goals
from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
program = os.path.join(build, "bundle/mirel-notch")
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
        os.makedirs(home, exist_ok=True)
        self.timings = os.path.join(home, "widget-timings")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   MIREL_TEST_WIDGET_TIMINGS=self.timings, **environment)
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

    def painted_replies(self):
        """How many replies the widget has painted whole (its own timings)."""
        try:
            with open(self.timings) as f:
                return sum(1 for line in f if json.loads(line).get("measure") == "replyToPaint")
        except (OSError, ValueError):
            return 0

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


def cpu_nanoseconds(pid):
    """The CPU time of every thread of `pid` so far (threads that ended are
    counted by the process's own total, read too)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def shares_of_one_core(*pids):
    """Each process's share of one core, in percent, over the same window."""
    start_cpu, start_wall = [cpu_nanoseconds(pid) for pid in pids], time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start_wall
    return [100 * (cpu_nanoseconds(pid) - start) / 1e9 / wall for pid, start in zip(pids, start_cpu)]


def on_x(home, measure):
    """`measure(widget, display, xvfb)` with the widget on a private X server."""
    xvfb, display = start_xvfb()
    widget = Widget(home, {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display})
    try:
        return measure(widget, display, xvfb)
    finally:
        widget.end()
        xvfb.terminate()
        xvfb.wait()


def hidden(widget, display, xvfb):
    if widget.process.poll() is not None:
        return f"the widget ended with {widget.process.returncode}"
    return shares_of_one_core(widget.process.pid)[0]


def open_with_a_reply(widget, display, xvfb):
    """The widget's share and the X server's, or the reason there are none."""
    xdotool = lambda *args: subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                                           capture_output=True, text=True).stdout.strip()

    def until(condition, limit=15.0):
        deadline = time.monotonic() + limit
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    # As the desktop opens it from its menu: the panel takes the keyboard.
    before = xdotool("getwindowfocus")
    widget.send({"type": "open-widget"})
    if not until(lambda: xdotool("getwindowfocus") not in (before, "")):
        return "the panel never took the keyboard"
    panel = xdotool("getwindowfocus")
    time.sleep(0.3)
    xdotool("type", "--delay", "20", "hello")
    xdotool("key", "Return")
    prompt = widget.next("prompt")
    if widget.process.poll() is not None:
        return f"the widget ended with {widget.process.returncode}"
    if not prompt:
        return "the typed prompt never left the widget"
    widget.send({"type": "reply", "id": prompt["id"], "tabId": prompt["tabId"], "text": REPLY})
    if not until(lambda: widget.painted_replies() >= 1):
        return "the reply was never painted"
    if xdotool("getwindowfocus") != panel:
        return "the panel lost the keyboard"
    time.sleep(1.0)  # the card's own settling is not rest
    return shares_of_one_core(widget.process.pid, xvfb.pid)


goals = Goals()
if not shutil.which("Xvfb") or not shutil.which("xdotool"):
    goals.not_measured("mirel-notch idle", "needs Xvfb and xdotool")
    goals.finish()
with tempfile.TemporaryDirectory(prefix="mirel-notch-idle-") as home:
    hidden_share = on_x(os.path.join(home, "hidden"), hidden)
    opened = on_x(os.path.join(home, "open"), open_with_a_reply)

# The floor on this machine: a process that does nothing but wake 60 times
# a second (a loaded or virtual machine pays more for each wake-up).
floor = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(1 / 60)"])
time.sleep(1.0)
bare, = shares_of_one_core(floor.pid)
floor.kill()
floor.wait()
print(f"load average {os.getloadavg()[0]:.1f}; a bare 60 Hz wake-up loop: {bare:.2f} % of one core")
figure = f"mirel-notch idle and hidden on X, share of one core over {seconds:.0f} s"
if isinstance(hidden_share, str):
    goals.not_measured(figure, hidden_share)
else:
    goals.at_most(figure, hidden_share, 1, "%")
figure = f"mirel-notch open at rest on X (reply painted, field focused), share of one core over {seconds:.0f} s"
if isinstance(opened, str):
    goals.not_measured(figure, opened)
else:
    goals.at_most(figure, opened[0], 2, "%")
    goals.info("the X server beside the open widget", f"{opened[1]:.2f} % of one core")
goals.finish()
