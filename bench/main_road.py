#!/usr/bin/env python3
"""The main road as a user meets it: from the Return key in the widget to
the whole reply painted, through every program on a private X server
(mirel-desktop with its controller page, the real widget program, the real
mirel-llama and the fake llama-server, which answers at once). The widget
measures the road itself (its MIREL_TEST_WIDGET_TIMINGS line
"returnToReplyPainted", on the steady clock every process here reads);
the model's own time is what the server's answers say in their "timings"
(prompt_ms + predicted_ms of every request of the turn, from the fake's
log), and the system's own time of a turn is the road less that.

Every turn's model requests are listed: from the third prompt of a tab on,
a turn folds older messages into notes with summary requests before its
chat. Warm-up prompts run until the model has answered one; then 20
prompts are measured. Goal: the system's own time from Return to the
reply painted at most 20 ms, median.
Usage: main_road.py <build folder>"""

import ctypes
import hashlib
import json
import os
import shutil
import struct
import statistics
import subprocess
import sys
import tempfile
import time

from goals import Goals
from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
OMNI = "LiquidAI/LFM3-Omni-2B-GGUF"
REVISION = "5c1b7c8e4f0d2a9b6e3f7a1d8c4b2e6f9a0d3c7b"
ROOMY = '{"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Test CPU"}'
PROMPTS = 20
GOAL_MS = 20
SUMMARY_PROMPT = "Summarize conversation data into compact session notes"



def tiny_gguf(name):
    """A complete GGUF model file of a few hundred bytes, which the fake
    llama-server loads: an architecture, a name and one small F32 tensor."""
    def string(text):
        data = text.encode()
        return struct.pack("<Q", len(data)) + data

    def pair(key, value):
        return string(key) + struct.pack("<I", 8) + string(value)

    head = b"GGUF" + struct.pack("<IQQ", 3, 1, 2) + pair("general.architecture", "llama") + pair("general.name", name)
    head += string("token_embd.weight") + struct.pack("<IQIQ", 1, 8, 0, 0)
    head += b"\0" * (-len(head) % 32)
    return head + b"d" * 32


def install(home, resources):
    bin_dir = os.path.join(home, "bin")
    os.makedirs(bin_dir)
    for program in ("mirel-desktop", "mirel-llama"):
        shutil.copy2(os.path.join(build, "bundle", program), bin_dir)
    shutil.copy2(os.path.join(build, "fakes/llama-server"), bin_dir)
    folder = os.path.join(home, "data/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF")
    os.makedirs(folder)
    files = []
    for name, content in (("LFM3-Omni-2B-Q4_K_M.gguf", tiny_gguf("weights")),
                          ("mmproj-LFM3-Omni-2B-F16.gguf", tiny_gguf("projector"))):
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
    # The real widget program beside the resource folder, nothing between it
    # and the desktop.
    os.symlink(os.path.join(build, "bundle/mirel-notch"), os.path.join(os.path.dirname(resources), "mirel-notch"))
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


def widget_timings(path, measure):
    """The widget's own measures of one kind: (at in ns, ms) each."""
    found = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if entry.get("measure") == measure:
                    found.append((entry["at"], entry["ms"]))
    return found


def model_requests(server_log, start, end):
    """The chat requests the server answered within [start, end]: each its
    kind (summary or chat), prompt characters and model milliseconds by its
    timings."""
    if not os.path.exists(server_log):
        return []
    with open(server_log) as f:
        events = [json.loads(line) for line in f if line.strip()]
    requests, arrived = [], []
    for event in events:
        if event.get("path") != "/v1/chat/completions" or not start <= event.get("at", -1) <= end:
            continue
        if event["event"] == "request":
            messages = event["body"].get("messages", []) if isinstance(event["body"], dict) else []
            system = next((m.get("content", "") for m in messages if m.get("role") == "system"), "")
            kind = "summary" if isinstance(system, str) and system.startswith(SUMMARY_PROMPT) else "chat"
            arrived.append((kind, len(json.dumps(messages))))
        elif event["event"] == "answered" and arrived:
            kind, size = arrived.pop(0)
            timings = event.get("timings", {})
            requests.append((kind, size, timings.get("prompt_ms", 0) + timings.get("predicted_ms", 0)))
    return requests


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def main():
    goals = Goals()
    home = tempfile.mkdtemp(prefix="mirel-main-road-")
    resources = os.path.join(home, "resources")
    desktop = install(home, resources)
    server_log = os.path.join(home, "server.log")
    timings = os.path.join(home, "widget-timings.log")
    xvfb, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", MIREL_RESOURCE_DIR=resources,
                       XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), HOME=home, DBUS_SESSION_BUS_ADDRESS="disabled:",
                       MIREL_TEST_HARDWARE_PROFILE=ROOMY, MIREL_FAKE_LLAMA_LOG=server_log,
                       MIREL_TEST_WIDGET_TIMINGS=timings)
    process = subprocess.Popen([desktop], env=environment, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xdotool = lambda *args: subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True)
    painted = lambda: widget_timings(timings, "returnToReplyPainted")

    def prompt(text):
        before = len(painted())
        xdotool("type", "--delay", "1", text)
        xdotool("key", "Return")
        return wait_until(lambda: len(painted()) > before, 60)

    def model_answered():
        return any(r for r in model_requests(server_log, 0, 2**63) if r[0] == "chat")

    try:
        time.sleep(3.0)  # the desktop starts its page and the widget
        double_tap_right_super(display)
        time.sleep(0.5)
        # Warm-up: until the model has answered a chat (the page may not yet
        # know the model is there, and the first chat starts the server).
        for _ in range(30):
            if prompt("What is 2+2?") and model_answered():
                break
            time.sleep(1.0)
        else:
            goals.not_measured("main road", "the model never answered a prompt")
            goals.finish()
        warm_up = len(painted())
        turns = []
        for index in range(PROMPTS):
            if not prompt("What is 2+2?"):
                goals.not_measured("main road", f"prompt {index + 1} got no reply painted")
                goals.finish()
            at, road_ms = painted()[-1]
            start = at - int(road_ms * 1e6)
            requests = model_requests(server_log, start, at)
            model_ms = sum(r[2] for r in requests)
            turns.append((road_ms, model_ms, requests))
            time.sleep(0.2)
        for number, (road_ms, model_ms, requests) in enumerate(turns, warm_up + 1):
            listed = ", ".join(f"{kind} ({size} characters, model {ms:.1f} ms)" for kind, size, ms in requests)
            print(f"prompt {number} of the tab: Return to reply painted {road_ms:.1f} ms, model {model_ms:.1f} ms; "
                  f"requests: {listed or 'none'}")
        own = [road - model for road, model, _ in turns]
        print(f"over {len(own)} prompts after {warm_up} warm-up: own time max {max(own):.1f} ms, "
              f"Return to reply painted median {statistics.median(t[0] for t in turns):.1f} ms")
        for name in ("returnToPrompt", "replyToPaint"):
            values = [ms for _, ms in widget_timings(timings, name)][warm_up:]
            if values:
                print(f"  widget {name}: median {statistics.median(values):.2f} ms over {len(values)}")
        goals.at_most("main road: the system's own time from Return to the reply painted, median",
                      statistics.median(own), GOAL_MS, "ms")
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
    goals.finish()


main()
