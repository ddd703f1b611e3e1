# Reads a CSV file written by the program with Python's csv module and prints one line per data
# row: the local date-time as OLE Automation days, the UTC offset in seconds, elapsed_s as read,
# then every value field, the reference's too, as float.hex() (empty when the field is empty),
# separated by ";".
# Exits non-zero with a message when the file is not what other programs expect.
import csv
import datetime
import math
import sys

path = sys.argv[1]
with open(path, "rb") as f:
    raw = f.read()
if raw.startswith(b"\xef\xbb\xbf"):
    sys.exit("byte order mark")
if b"\r" in raw:
    sys.exit("carriage return")
if raw and not raw.endswith(b"\n"):
    sys.exit("last line has no line end")
raw.decode("utf-8")

with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, strict=True))
header = rows[0]
print(",".join(header))
epoch = datetime.datetime(1899, 12, 30)
for row in rows[1:]:
    if len(row) != len(header):
        sys.exit("row of %d fields under a header of %d" % (len(row), len(header)))
    when = datetime.datetime.fromisoformat(row[0])
    days = (when.replace(tzinfo=None) - epoch) / datetime.timedelta(days=1)
    offset = int(when.utcoffset().total_seconds())
    values = [float(v) if v else None for v in row[2:]]
    # The magnitude of the values and that of the reference (ref_ columns) agree with their axes.
    named = dict(zip((h.rsplit("_", 1)[0] for h in header[2:]), values))
    for prefix in ("", "ref_"):
        axes = [named.get(prefix + a) for a in ("x", "y", "z", "magnitude")]
        if None in axes:
            continue
        x, y, z, m = axes
        exact = math.hypot(x, y, z)
        if abs(m - exact) > 2 * math.ulp(exact):
            sys.exit("magnitude %r of %r" % (m, row))
    print(";".join([repr(days), str(offset), row[1]] +
                   ["" if v is None else v.hex() for v in values]))
