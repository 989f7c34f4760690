#!/usr/bin/env python3
# A scripted stand-in for the encoder, for the runner tests: the scenario comes from the
# environment (FAKE_ENCODER_SCENARIO), the bytes it writes are exact, and pauses force separate reads.
import os
import signal
import sys
import time

out = sys.stdout.buffer
scenario = os.environ.get("FAKE_ENCODER_SCENARIO", "")
record = os.environ.get("FAKE_ENCODER_RECORD", "")


def put(data, pause=0.0):
    out.write(data)
    out.flush()
    if pause:
        time.sleep(pause)


if record:
    with open(record, "w") as f:
        f.write("\n".join(sys.argv[1:]))

if scenario == "lines":
    put(b"a\r\nb\na\rb\n", 0.2)
    put(b"x\r", 0.2)  # CR LF split over two reads
    put(b"\nlast")  # no final line feed
elif scenario == "nice":
    put(b"nice=%d\n" % os.nice(0))
elif scenario == "long":
    put(b"z" * 10000 + b"\n")
elif scenario == "early-exit":
    sys.exit(3)
elif scenario == "wait-quit":
    put(b"ready\n")
    got = b""
    while len(got) < 10:
        chunk = os.read(0, 10 - len(got))
        if not chunk:
            break
        got += chunk
    put(b"got " + got.hex().encode() + b"\n")
elif scenario == "progress-wait-quit":
    # A progress line, then waits (at most 15 s) for the quit key before ending cleanly.
    import select
    put(b"frame= 10 fps= 5 q=2.0 size=1kB time=45.67 bitrate= 1.0kbits/s\n")
    got = b""
    deadline = time.time() + 15
    while len(got) < 10 and time.time() < deadline:
        ready, _, _ = select.select([0], [], [], max(0.0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(0, 10 - len(got))
        if not chunk:
            break
        got += chunk
    put(b"got " + got.hex().encode() + b"\n")
elif scenario == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    put(b"ready\n")
    time.sleep(60)
elif scenario == "progress-video":
    put(b"Input #0, avi\n")
    put(b"frame= 10 fps= 5 q=2.0 size=1kB time=45.67 bitrate= 1.0kbits/s\n")
    put(b"frame= 20 fps= 5 q=2.0 size=2kB time=150.00 bitrate= 1.0kbits/s\n")
elif scenario == "progress-audio":
    put(b"size= 1kB time=30.20 bitrate= 1.0kbits/s\n")
    put(b"frame= 10 fps= 5 q=2.0 size=1kB time=45.67 bitrate= 1.0kbits/s\n")
elif scenario == "quick":
    pass  # ends at once with status 0 and no output
elif scenario == "info":
    # Information mode: the line, then more text that must not matter.
    put(os.environ.get("FAKE_ENCODER_INFO", "").encode() + b"\n", 0.1)
    put(b"trailing text\n")
