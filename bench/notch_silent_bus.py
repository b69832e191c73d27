#!/usr/bin/env python3
"""mirel-notch beside a session bus that takes connections and never answers
(a stopped bus daemon), on a private X server as users run it: the time
from its start to its event loop's first line (its first permission
request, sent once its windows are up), the median of several runs. The
widget gives such a bus a second and then shows without it
(docs/desktops.md), within two seconds of its start whatever the bus does;
the same start beside a bus that answers is shown for comparison.
Goal: at most 2 s beside the silent bus.
Usage: notch_silent_bus.py <build folder> [runs]"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from goals import Goals
from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
program = os.path.join(build, "bundle/mirel-notch")
BUS_DAEMON = "/usr/bin/dbus-daemon"
GOAL_SECONDS = 2
FIRST_LINE_LIMIT = 60


def start_bus(folder):
    """A private session bus in `folder`: the daemon and its address."""
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(f"<busconfig><type>session</type><listen>unix:dir={folder}</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
    daemon = subprocess.Popen([BUS_DAEMON, f"--config-file={config}", "--print-address", "--nofork"],
                              stdout=subprocess.PIPE, text=True)
    return daemon, daemon.stdout.readline().strip()


def seconds_to_first_line(home, display, address):
    """From the widget's start to its first line, or why there is none."""
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               QT_QPA_PLATFORM="xcb", DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
    started = time.monotonic()
    widget = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    try:
        # Only its own lines come on its output; anything but its first
        # permission request first would be a different program.
        line = widget.stdout.readline()
        took = time.monotonic() - started
        if not line:
            return f"the widget ended with {widget.wait()} before its first line"
        try:
            first = json.loads(line)
        except ValueError:
            return f"the widget's first line is not JSON: {line[:80]!r}"
        if first.get("type") != "screen-permission-status":
            return f"the widget's first line is {first.get('type')!r}"
        return took
    finally:
        widget.stdin.close()
        try:
            widget.wait(timeout=FIRST_LINE_LIMIT)
        except subprocess.TimeoutExpired:
            widget.kill()
            widget.wait()


def median_start(folder, display, silent):
    """The median start beside a bus that answers or is stopped, or why not."""
    os.makedirs(folder)
    daemon, address = start_bus(folder)
    try:
        if silent:
            daemon.send_signal(signal.SIGSTOP)
        times = []
        for run in range(runs):
            took = seconds_to_first_line(os.path.join(folder, f"home-{run}"), display, address)
            if isinstance(took, str):
                return took
            times.append(took)
        return statistics.median(times)
    finally:
        daemon.send_signal(signal.SIGCONT)
        daemon.terminate()
        daemon.wait()


goals = Goals()
figure = "mirel-notch beside a silent session bus, start to its event loop's first line, median"
if not shutil.which("Xvfb") or not os.path.exists(BUS_DAEMON):
    goals.not_measured(figure, "needs Xvfb and dbus-daemon")
    goals.finish()
xvfb, display = start_xvfb()
try:
    with tempfile.TemporaryDirectory(prefix="mirel-notch-silent-bus-") as folder:
        answering = median_start(os.path.join(folder, "answering"), display, silent=False)
        silent = median_start(os.path.join(folder, "silent"), display, silent=True)
finally:
    xvfb.terminate()
    xvfb.wait()

goals.info("mirel-notch beside a session bus that answers, start to its first line, median",
           answering if isinstance(answering, str) else f"{answering:.3g} s")
if isinstance(silent, str):
    goals.not_measured(figure, silent)
else:
    goals.at_most(figure, silent, GOAL_SECONDS, "s")
goals.finish()
