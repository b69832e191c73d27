#!/usr/bin/env python3
"""Relay throughput of mirel-desktop: 100,000 widget messages from a fake
mirel-notch, relayed as notch-event lines on the page bridge. Prints
messages per second and the ratio of the time per message to that of `cat`
moving the same lines through two pipes. The `cat` baseline moves at least
a million lines: with fewer, its time is mostly process start and the ratio
swings from run to run. Usage: relay_throughput.py <build folder> [count]"""

import os
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
cat_count = max(count, 1_000_000)
message = '{"id":"m","tabId":"t","text":"a widget message of ordinary length","type":"menu-action"}'

with tempfile.TemporaryDirectory() as scratch:
    program = os.path.join(scratch, "notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch")
    os.makedirs(os.path.dirname(program))
    os.symlink(os.path.join(build, "tests/fakes/fake-notch"), program)
    script = os.path.join(scratch, "script")
    with open(script, "w") as f:
        f.write(f"await go\nflood {count} {message}\nsend {{\"type\":\"quit\"}}\n")
    env = dict(os.environ, MIREL_RESOURCE_DIR=scratch, FAKE_NOTCH_SCRIPT=script, FAKE_NOTCH_ECHO="0",
               XDG_DATA_HOME=os.path.join(scratch, "data"), QT_QPA_PLATFORM="offscreen")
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

    lines = os.path.join(scratch, "lines")
    with open(lines, "w") as f:
        f.write((message + "\n") * cat_count)
    start = time.perf_counter()
    subprocess.run(f"cat {lines} | cat | cat > /dev/null", shell=True, check=True)
    cat_seconds = time.perf_counter() - start

relay_per_line = relay_seconds / max(relayed, 1)
cat_per_line = cat_seconds / cat_count
print(f"relayed {relayed} of {count} messages in {relay_seconds:.3f} s: {relayed / relay_seconds:,.0f} messages/s")
print(f"cat through two pipes: {cat_count} lines in {cat_seconds:.3f} s: {cat_count / cat_seconds:,.0f} lines/s")
print(f"ratio per line {relay_per_line / cat_per_line:.1f}x (target: within 3x)")
