"""A private X server for the benchmarks that need a real display."""

import os
import subprocess


def start_xvfb():
    """Xvfb on a free display it picks itself: the server and its DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    # The server writes the number and its newline apart, and ends when the
    # newline finds the pipe closed: read up to the newline.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.endswith(b"\n"):
        server.wait()
        raise SystemExit("Xvfb did not start")
    return server, ":" + number.decode().strip()
