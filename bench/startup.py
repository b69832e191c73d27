#!/usr/bin/env python3
"""Start-up and idle cost of the programs, each figure the median of several
runs:
  - mirel-desktop from its start to the first `config` at the widget (the
    fake widget program stands in, so the widget's own start is not counted);
  - mirel-desktop and its web engine's processes, idle after that `config`:
    each physical page counted once (through /proc/<pid>/pagemap, which shows
    page frames to root only), else the sum of their PSS;
  - mirel-llama from its start to the answer to its first request;
  - mirel-desktop --page-bridge=stdio from its start to its first answer.
The two start-to-answer figures also give the program's CPU time (user and
system, the whole run), which a busy machine inflates less than the time.

Measured as users run the programs: on the X server in DISPLAY (a private
Xvfb when none is set) and as an ordinary user, so that the web engine runs
with its sandbox and zygotes (as root it runs without them and uses less).
Run as root, the programs run as the user MIREL_BENCH_USER (bench/run.sh
makes one) while the benchmark keeps root's right to read page frames;
run as an ordinary user, each page cannot be counted once and the sum of
the processes' PSS stands in for it.
Goals: config at the widget <= 250 ms, idle memory <= 150 MB (each page
once), mirel-llama <= 12 ms, page bridge <= 40 ms.
Usage: startup.py <build folder> [runs] [desktop|llama|bridge ...]"""

import os
import pwd
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from goals import Goals
from private_display import start_xvfb

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
figures = set(sys.argv[3:]) or {"desktop", "llama", "bridge"}
bundle = os.path.join(build, "bundle")
NOTCH_PROGRAM = "mirel-notch"
IDLE_SECONDS = 4.0
PAGE = os.sysconf("SC_PAGE_SIZE")
MIB = 1024 * 1024
MB = 1000 * 1000
START_GOAL_MS = 250
MEMORY_GOAL_MB = 150
goals = Goals()

# The user the programs run as: ourselves, or the named one when we are root.
user = None
if os.geteuid() == 0:
    name = os.environ.get("MIREL_BENCH_USER")
    if not name:
        sys.exit("startup.py measures the programs as an ordinary user runs them: run it as one, or as root "
                 "with MIREL_BENCH_USER naming one (bench/run.sh does)")
    user = pwd.getpwnam(name)
as_user = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[]) if user else {}
if user:
    # Root's session bus is not the user's to reach.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"


def median_ms(samples):
    return f"median {statistics.median(samples) * 1000:.1f} ms (min {min(samples) * 1000:.1f}, max {max(samples) * 1000:.1f})"


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children.get(pid, []))
    return found


def engine_processes(desktop):
    """The desktop and its web engine's processes; not the widget or the
    model service it may have started."""
    chosen = []
    for pid in descendants(desktop):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if pid == desktop or "QtWebEngineProcess" in exe:
            chosen.append(pid)
    return chosen


def smaps_total(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def page_frames(pid):
    """The physical frames of the pages `pid` has present; empty without the
    right to see them."""
    frames = set()
    try:
        maps = open(f"/proc/{pid}/smaps")
        pagemap = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
    except OSError:
        return frames
    with maps:
        start = end = None
        for line in maps:
            head = line.split()
            if "-" in head[0] and len(head) >= 5:
                start, end = (int(x, 16) for x in head[0].split("-"))
            elif head[0] == "Rss:" and int(head[1]) > 0:
                count = (end - start) // PAGE
                data = os.pread(pagemap, count * 8, (start // PAGE) * 8)
                for entry in struct.unpack(f"{len(data) // 8}Q", data):
                    if entry >> 63 and entry & ((1 << 55) - 1):
                        frames.add(entry & ((1 << 55) - 1))
    os.close(pagemap)
    return frames


def idle_memory(desktop):
    pids = engine_processes(desktop)
    frames = set()
    for pid in pids:
        frames |= page_frames(pid)
    pss = sum(smaps_total(pid, "Pss") for pid in pids)
    rss = sum(smaps_total(pid, "Rss") for pid in pids)
    return len(frames) * PAGE, pss, rss, len(pids)


def desktop_start(scratch):
    """One start of mirel-desktop with its page: seconds to the first config,
    and the idle memory after it."""
    fifo = os.path.join(scratch, "notch-log")
    reader = os.open(fifo, os.O_RDWR)  # a reader always present: the fake never blocks on open
    env = dict(os.environ, MIREL_RESOURCE_DIR=os.path.join(scratch, "resources"), FAKE_NOTCH_LOG=fifo,
               FAKE_NOTCH_ECHO="0", HOME=scratch, XDG_DATA_HOME=os.path.join(scratch, "data"),
               XDG_CACHE_HOME=os.path.join(scratch, "cache"), XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime_dir(scratch))
    start = time.perf_counter()
    errors = open(os.path.join(scratch, "desktop-errors"), "w+")
    desktop = subprocess.Popen([os.path.join(bundle, "mirel-desktop")], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True, **as_user)
    pending = b""
    seconds = None
    while seconds is None:
        if not select.select([reader], [], [], 1.0)[0]:
            if desktop.poll() is not None:
                errors.seek(0)
                sys.exit(f"mirel-desktop ended with {desktop.returncode} before its first config:\n{errors.read()}")
            continue
        chunk = os.read(reader, 65536)
        pending += chunk
        for line in pending.split(b"\n")[:-1]:
            if b'"type":"config"' in line:
                seconds = time.perf_counter() - start
                break
        pending = pending.rsplit(b"\n", 1)[-1]
    time.sleep(IDLE_SECONDS)
    memory = idle_memory(desktop.pid)
    os.killpg(desktop.pid, signal.SIGTERM)
    try:
        desktop.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(desktop.pid, signal.SIGKILL)
        desktop.wait()
    os.close(reader)
    errors.close()
    return seconds, memory


def first_answer(arguments, env, request, answered):
    """Seconds from the start to the answer, and the CPU seconds of the run."""
    start = time.perf_counter()
    program = subprocess.Popen(arguments, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, **as_user)
    try:
        program.stdin.write(request)
        program.stdin.flush()
    except BrokenPipeError:
        pass
    for line in program.stdout:
        if answered(line):
            break
    seconds = time.perf_counter() - start
    program.stdin.close()
    program.stdout.close()
    _, _, usage = os.wait4(program.pid, 0)
    program.returncode = 0
    return seconds, usage.ru_utime + usage.ru_stime


def runtime_dir(scratch):
    """A private runtime folder of the user's, as a session has."""
    folder = os.path.join(scratch, "runtime")
    if not os.path.isdir(folder):
        os.mkdir(folder, 0o700)
        if user:
            os.chown(folder, user.pw_uid, user.pw_gid)
    return folder


def report(name, samples, goal=None):
    times = [s[0] for s in samples]
    cpu = statistics.median(s[1] for s in samples)
    print(f"{name}: {median_ms(times)}, CPU {cpu * 1000:.1f} ms")
    if goal:
        goals.at_most(name + ", median", statistics.median(times) * 1000, goal, "ms")


xvfb = None
if not os.environ.get("DISPLAY"):
    xvfb, os.environ["DISPLAY"] = start_xvfb()
print(f"measured on the X server {os.environ['DISPLAY']} as the user "
      f"{user.pw_name if user else pwd.getpwuid(os.geteuid()).pw_name}")

with tempfile.TemporaryDirectory() as scratch:
    if user:
        os.chmod(scratch, 0o755)
        os.chown(scratch, user.pw_uid, user.pw_gid)
    # The widget program lies beside the resource folder.
    notch = os.path.join(scratch, NOTCH_PROGRAM)
    os.makedirs(os.path.join(scratch, "resources"))
    os.symlink(os.path.join(build, "tests/fakes/fake-notch"), notch)
    os.mkfifo(os.path.join(scratch, "notch-log"))
    if user:
        for folder, _, files in os.walk(scratch):
            for entry in [folder] + [os.path.join(folder, f) for f in files]:
                os.lchown(entry, user.pw_uid, user.pw_gid)

    if "desktop" in figures:
        desktop_start(scratch)  # the first start makes the page's storage
        starts, memories = [], []
        for _ in range(runs):
            seconds, memory = desktop_start(scratch)
            starts.append(seconds)
            memories.append(memory)
        print(f"mirel-desktop start to the first config: {median_ms(starts)}")
        goals.at_most("mirel-desktop start to the first config at the widget, median",
                      statistics.median(starts) * 1000, START_GOAL_MS, "ms")
        unique = statistics.median(m[0] for m in memories)
        pss = statistics.median(m[1] for m in memories)
        rss = statistics.median(m[2] for m in memories)
        processes = statistics.median(m[3] for m in memories)
        print(f"mirel-desktop and its engine, idle ({processes:.0f} processes): each page once "
              f"{unique / MB:.1f} MB, PSS {pss / MB:.1f} MB, RSS sum {rss / MB:.1f} MB")
        if unique:
            goals.at_most(f"mirel-desktop and its engine idle ({processes:.0f} processes), each page once",
                          unique / MB, MEMORY_GOAL_MB, "MB")
        else:  # page frames are root's to see
            goals.at_most(f"mirel-desktop and its engine idle ({processes:.0f} processes), PSS sum",
                          pss / MB, MEMORY_GOAL_MB, "MB")

    if figures & {"llama", "bridge"}:
        # What any start costs on this machine now: a program that does nothing.
        report("/bin/true start to its end (this machine's floor)",
               [first_answer(["/bin/true"], dict(os.environ), b"", lambda line: True) for _ in range(runs * 3)])

    if "llama" in figures:
        models = os.path.join(scratch, "models")
        catalog = os.path.join(bundle, "resources/runtime/catalog.json")
        report("mirel-llama start to the first answer",
               [first_answer([os.path.join(bundle, "mirel-llama"), models, catalog], dict(os.environ),
                             b'{"action":"status"}\n', lambda line: True) for _ in range(runs * 3)], 12)

    if "bridge" in figures:
        env = dict(os.environ, HOME=scratch, XDG_DATA_HOME=os.path.join(scratch, "data"),
                   XDG_CACHE_HOME=os.path.join(scratch, "cache"), QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=runtime_dir(scratch))
        report("mirel-desktop --page-bridge=stdio start to the first answer",
               [first_answer([os.path.join(bundle, "mirel-desktop"), "--page-bridge=stdio"], env,
                             b'{"id":1,"invoke":"update_activity","args":{"busy":false}}\n',
                             lambda line: line.startswith(b'{"id":1')) for _ in range(runs * 3)], 40)

if xvfb:
    xvfb.terminate()
    xvfb.wait()
goals.finish()
