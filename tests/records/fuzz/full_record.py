"""Writes a full three-axis record file (21600 samples, 5 a second) like a long recording.

Usage: full_record.py OUT.ivx
"""
import math
import random
import struct
import sys

random.seed(7)
start = 46373.4166666667  # 2026-12-17 10:00 as an OLE Automation date
count = 21600
blocks = []
for i in range(count):
    t = i * 0.2
    when = start + t / 86400
    x = round(12.3 + 0.8 * math.sin(t / 30) + random.gauss(0, 0.02), 2)
    y = round(-4.1 + 0.3 * math.cos(t / 45) + random.gauss(0, 0.02), 2)
    z = round(101.7 + 2.5 * math.sin(t / 120) + random.gauss(0, 0.05), 1)
    if i % 5000 == 4999:
        y = 9999999.0  # a reading that did not convert
    blocks.append(struct.pack("<dddd", when, x, y, z))
last = (count - 1) * 0.2 / 86400
body = b"".join(blocks)
tail = struct.pack("<ddddiB", last - 140 / 86400 * 5 / 7, last + 140 / 86400 * 2 / 7, -200.0, 200.0, 2, 1)
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<Iii", 0x012BD699, 3, count) + body + tail)
