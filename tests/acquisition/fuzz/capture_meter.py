"""Captures what meter-sim sends for a number of requests as a line protocol fuzzer input.

Usage: capture_meter.py METER_SIM OUT SEPARATOR REQUESTS [METER-SIM OPTION ...]
SEPARATOR "." or "," becomes the first byte (0 or 1), which picks the decimal separator.
"""
import os, select, subprocess, sys, time, tty

sim, out, sep, requests = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
opts = sys.argv[5:]
link = out + ".link"
p = subprocess.Popen([sim, "--link", link] + opts, stdout=subprocess.PIPE, stdin=subprocess.PIPE)
p.stdout.readline()
fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
data = bytearray()
def drain(seconds):
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data.extend(os.read(fd, 4096))
            except OSError:
                pass
drain(0.3)
for i in range(requests):
    os.write(fd, b"T")
    drain(0.06)
drain(0.3)
os.close(fd)
p.stdin.write(b"quit\n"); p.stdin.flush(); p.wait()
open(out, "wb").write(bytes([0 if sep == "." else 1]) + bytes(data))
print(out, len(data) + 1)
