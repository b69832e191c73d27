#!/usr/bin/env python3
"""Idle cost of mirel-notch: the widget program with a configuration and its
panel hidden, left alone for 10 seconds while its 60 Hz tick runs. Prints
the share of one core it used (goal: at most 1 %).
Usage: notch_idle.py <build folder> [seconds]"""

import json
import os
import subprocess
import sys
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
program = os.path.join(build, "bundle/resources/notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch")
config = {"type": "config", "agents": [{"id": "a1", "name": "Mirel"}],
          "menuModels": [{"id": "m", "name": "Model", "capabilities": ["chat"], "size": "1 GB"}],
          "globalAccess": {"screenEnabled": True}, "appVersion": "0.2.0"}

notch = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))


def answer_permission_requests():
    # Stands in for the desktop, which answers each request at once.
    for line in notch.stdout:
        if b'"screen-permission-status"' in line:
            try:
                notch.stdin.write(b'{"allowed":true,"type":"screen-permission-status"}\n')
                notch.stdin.flush()
            except (BrokenPipeError, ValueError):
                return


threading.Thread(target=answer_permission_requests, daemon=True).start()
notch.stdin.write((json.dumps(config) + "\n").encode())
notch.stdin.flush()
time.sleep(1.0)  # start-up is not idle time


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def share_of_one_core(pid):
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    start_cpu, start_wall = cpu_ticks(pid), time.monotonic()
    time.sleep(seconds)
    used = (cpu_ticks(pid) - start_cpu) / ticks_per_second
    return 100 * used / (time.monotonic() - start_wall)


widget = share_of_one_core(notch.pid)
notch.stdin.close()
notch.wait(timeout=10)

# The floor on this machine: a process that does nothing but wake 60 times
# a second (a loaded or virtual machine pays more for each wake-up).
floor = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(1 / 60)"])
time.sleep(1.0)
bare = share_of_one_core(floor.pid)
floor.kill()
floor.wait()
print(f"mirel-notch idle: {widget:.2f} % of one core over {seconds:.0f} s (goal: at most 1 %); "
      f"a bare 60 Hz wake-up loop: {bare:.2f} %")
