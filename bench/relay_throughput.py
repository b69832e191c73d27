#!/usr/bin/env python3
"""Relay throughput of mirel-desktop: 100,000 widget messages from a fake
mirel-notch, relayed as notch-event lines on the page bridge. Prints
messages per second and the time per message in microseconds. Goals:
every message relayed, at most 10 us a message (100,000 a second, so that
a flood of voice or progress lines never backs up behind the relay).
Usage: relay_throughput.py <build folder> [count]"""

import os
import subprocess
import sys
import tempfile
import time

from goals import Goals

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
message = '{"id":"m","tabId":"t","text":"a widget message of ordinary length","type":"menu-action"}'

with tempfile.TemporaryDirectory() as scratch:
    # The widget program lies beside the resource folder.
    resources = os.path.join(scratch, "resources")
    os.makedirs(resources)
    program = os.path.join(scratch, "mirel-notch")
    os.symlink(os.path.join(build, "tests/fakes/fake-notch"), program)
    script = os.path.join(scratch, "script")
    with open(script, "w") as f:
        f.write(f"await go\nflood {count} {message}\nsend {{\"type\":\"quit\"}}\n")
    env = dict(os.environ, MIREL_RESOURCE_DIR=resources, FAKE_NOTCH_SCRIPT=script, FAKE_NOTCH_ECHO="0",
               XDG_DATA_HOME=os.path.join(scratch, "data"),
               QT_QPA_PLATFORM="xcb" if os.environ.get("DISPLAY") else "offscreen")
    desktop = subprocess.Popen([os.path.join(build, "bundle/mirel-desktop"), "--page-bridge=stdio"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    # Start the widget first, so that only the relay is timed.
    desktop.stdin.write(b'{"id":0,"invoke":"notch_message","args":{"message":{"type":"warm-up"}}}\n')
    desktop.stdin.flush()
    desktop.stdout.readline()
    start = time.perf_counter()
    desktop.stdin.write(b'{"id":1,"invoke":"notch_message","args":{"message":{"type":"go"}}}\n')
    desktop.stdin.flush()
    relayed = sum(1 for line in desktop.stdout if line.startswith(b'{"event":"notch-event"'))
    desktop.wait()
    relay_seconds = time.perf_counter() - start

print(f"relayed {relayed} of {count} messages in {relay_seconds:.3f} s: {relayed / relay_seconds:,.0f} messages/s")
goals = Goals()
goals.at_least("widget messages relayed to the page", relayed, count, "messages")
goals.at_most("relay time per widget message", relay_seconds / max(relayed, 1) * 1e6, 10, "us")
goals.finish()
