#!/usr/bin/env python3
"""The system's own time for a chat turn, as a user meets it: mirel-desktop
with its controller page, the real widget program behind a pass-through that
timestamps every line both ways, the real mirel-llama and the fake
llama-server (answering at once) beside it, on a private X server. Prompts
are typed into the widget; the system's own time of a turn is the time from
its "prompt" leaving the widget to its "reply" reaching it, minus the fake
server's own time for each request of the turn (from the timestamps in its
log). Prints the median over 20 prompts after the first (goal: at most
50 ms), and the widget's own times that it measured itself.
Usage: main_road.py <build folder>"""

import ctypes
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
NOTCH_IN_BUNDLE = "notch/Mirel Quick Chat.app/Contents/MacOS/mirel-notch"
OMNI = "LiquidAI/LFM3-Omni-2B-GGUF"
REVISION = "5c1b7c8e4f0d2a9b6e3f7a1d8c4b2e6f9a0d3c7b"
ROOMY = '{"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Test CPU"}'
PROMPTS = 21

# The pass-through at the widget's path: starts the real widget program and
# logs "<direction> <monotonic ns> <line>" for every line it relays.
PASS_THROUGH = r'''#!/usr/bin/env python3
import os, subprocess, sys, threading, time
log = open(os.environ["MAIN_ROAD_LOG"], "a", buffering=1)
lock = threading.Lock()
child = subprocess.Popen([os.environ["MAIN_ROAD_WIDGET"]] + sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
def note(direction, line):
    with lock:
        log.write(f"{direction} {time.monotonic_ns()} {line.decode(errors='replace')}")
def to_widget():
    for line in sys.stdin.buffer:
        note("in", line)
        child.stdin.write(line)
        child.stdin.flush()
    child.stdin.close()
threading.Thread(target=to_widget, daemon=True).start()
for line in child.stdout:
    note("out", line)
    sys.stdout.buffer.write(line)
    sys.stdout.buffer.flush()
sys.exit(child.wait())
'''


def install(home, resources):
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir)
    for program in ("mirel-desktop", "mirel-llama"):
        shutil.copy2(os.path.join(build, "bundle", program), bin_dir)
    shutil.copy2(os.path.join(build, "fakes/llama-server"), bin_dir)
    folder = os.path.join(home, "data/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF")
    os.makedirs(folder)
    files = []
    for name, content in (("LFM3-Omni-2B-Q4_K_M.gguf", b"weights"), ("mmproj-LFM3-Omni-2B-F16.gguf", b"projector")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        files.append({"path": name, "size": len(content), "hash": hashlib.sha256(content).hexdigest(), "sha256": True})
    with open(os.path.join(folder, ".installed"), "w") as f:
        f.write(REVISION)
    model = {"id": OMNI, "name": "LFM3 Omni 2B", "revision": REVISION, "maxContext": 32768, "minimumMemoryGB": 8,
             "description": "d", "license": "l", "files": files, "capabilities": ["chat", "vision", "speech", "transcribe"],
             "voices": ["female", "male"], "recommendedMemoryGB": 16, "minimumCPUCores": 4, "qualityRank": 60,
             "downloadBytes": sum(f["size"] for f in files)}
    os.makedirs(os.path.join(resources, "runtime"))
    with open(os.path.join(resources, "runtime/catalog.json"), "w") as f:
        json.dump([model], f)
    wrapper = os.path.join(resources, NOTCH_IN_BUNDLE)
    os.makedirs(os.path.dirname(wrapper))
    with open(wrapper, "w") as f:
        f.write(PASS_THROUGH)
    os.chmod(wrapper, 0o755)
    # Every request gets the same immediate answer (the last scripted one repeats).
    answer = {"choices": [{"finish_reason": "stop", "index": 0, "message": {"role": "assistant", "content": "4"}}],
              "object": "chat.completion"}
    with open(os.path.join(home, "script.json"), "w") as f:
        json.dump({"chat": [{"body": answer}]}, f)
    return os.path.join(bin_dir, "mirel-desktop")


def double_tap_right_super(display):
    """Two taps of the right Super key by its key code through XTest (a
    keysym lookup may pick another key)."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    connection = ctypes.c_void_p(x11.XOpenDisplay(display.encode()))
    for _ in range(2):
        for down in (1, 0):
            xtst.XTestFakeKeyEvent(connection, 134, down, 0)
            x11.XSync(connection, 0)
            time.sleep(0.03)
        time.sleep(0.12)
    x11.XCloseDisplay(connection)


def relayed(log_path):
    lines = []
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            for raw in f:
                direction, at, text = raw.split(" ", 2)
                try:
                    lines.append((direction, int(at), json.loads(text)))
                except ValueError:
                    pass
    return lines


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def server_time(server_log, start, end):
    """The fake server's own time (arrival to answer) for requests inside [start, end]."""
    arrivals, total = {}, 0
    with open(server_log) as f:
        events = [json.loads(line) for line in f]
    pending = []
    for event in events:
        at = event.get("at")
        if at is None or not start <= at <= end:
            continue
        if event["event"] == "request":
            pending.append(at)
        elif event["event"] == "answered" and pending:
            total += at - pending.pop(0)
    return total


def main():
    home = tempfile.mkdtemp(prefix="mirel-main-road-")
    resources = os.path.join(home, "resources")
    desktop = install(home, resources)
    log_path = os.path.join(home, "relay.log")
    server_log = os.path.join(home, "server.log")
    timings = os.path.join(home, "widget-timings.log")
    xvfb, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", MIREL_RESOURCE_DIR=resources,
                       XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), HOME=home, DBUS_SESSION_BUS_ADDRESS="disabled:",
                       MIREL_TEST_HARDWARE_PROFILE=ROOMY, MIREL_FAKE_LLAMA_SCRIPT=os.path.join(home, "script.json"),
                       MIREL_FAKE_LLAMA_LOG=server_log, MAIN_ROAD_LOG=log_path, MIREL_TEST_WIDGET_TIMINGS=timings,
                       MAIN_ROAD_WIDGET=os.path.join(build, "bundle/resources", NOTCH_IN_BUNDLE))
    process = subprocess.Popen([desktop], env=environment, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xdotool = lambda *args: subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True)
    try:
        if not wait_until(lambda: any(d == "in" and m.get("type") == "config" and '"available": true' in json.dumps(m)
                                      for d, _, m in relayed(log_path)), 120):
            sys.exit("the widget never learnt of an available model")
        time.sleep(1.0)  # the widget takes the configuration in
        double_tap_right_super(display)
        time.sleep(0.5)
        turns = []
        for index in range(PROMPTS):
            before = len([1 for d, _, m in relayed(log_path) if d == "in" and m.get("type") == "reply"])
            xdotool("type", "--delay", "1", "What is 2+2?")
            xdotool("key", "Return")
            if not wait_until(lambda: len([1 for d, _, m in relayed(log_path)
                                           if d == "in" and m.get("type") == "reply"]) > before, 60):
                sys.exit(f"prompt {index + 1} got no reply")
            lines = relayed(log_path)
            prompt = [at for d, at, m in lines if d == "out" and m.get("type") == "prompt"][index]
            reply = [at for d, at, m in lines if d == "in" and m.get("type") == "reply"][index]
            turns.append((reply - prompt - server_time(server_log, prompt, reply)) / 1e6)
            time.sleep(0.2)
        own = turns[1:]
        print(f"main road: the system's own time from prompt to reply, median {statistics.median(own):.1f} ms "
              f"over {len(own)} prompts after the first (max {max(own):.1f} ms; goal: at most 50 ms)")
        if os.path.exists(timings):
            with open(timings) as f:
                measured = [json.loads(line) for line in f if line.strip()]
            for name in ("returnToPrompt", "replyToPaint"):
                values = [m["ms"] for m in measured if m.get("measure") == name]
                if values:
                    print(f"  widget {name}: median {statistics.median(values):.2f} ms over {len(values)}")
    finally:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
        xvfb.terminate()
        if os.environ.get("MAIN_ROAD_KEEP"):
            print("kept", home)
        else:
            shutil.rmtree(home, ignore_errors=True)


main()
