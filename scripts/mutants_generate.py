#!/usr/bin/env python3
"""Makes one-line faults (mutants) from the C++ sources themselves, plants each in a scratch copy of
the tree, builds it incrementally and runs the tests nearest to the file first and the whole
suite only when those pass. Prints every mutant that no test caught as `file:line: the change`.

Usage: scripts/mutants.sh --generate [--since BASE] [--per-file N] [--seed S] [--list] [--survivors]
                                     [--results FILE] [FILE ...]

  FILE ...        C++ sources to mutate (default with --since: the sources the change touched)
  --since BASE    only lines changed since the commit BASE (git diff BASE)
  --per-file N    at most N mutants per file, sampled with the seed (default 10; 0: all)
  --seed S        the sampling seed (default 1): the same seed picks the same mutants
  --list          print the mutants that would run, run none
  --survivors     only the survivors of the results file, tried again after new tests
  --results FILE  results kept between runs, so that a run can stop and go on later, in a later
                  session too (default scripts/mutants.results.jsonl, kept in the repository);
                  a mutant caught or not built there is not run again, a survivor is

A line is not mutated when it is a comment, a preprocessor line, logging only (qDebug, qInfo,
qWarning), a call that only reserves a container's capacity, or carries the comment
`no-mutate: REASON` (a reason is required). Arguments are dropped from calls, never parameters
from a function's own declaration or definition, which could not build. A surviving mutant
that cannot change behaviour is written down in scripts/mutants.equivalent as a block of
`file:`, `old:`, `new:` and `why:` lines (lines stripped) and reported as equivalent.
The nearest tests of a file are the test programs whose sources include its header, plus those
that scripts/mutants.map names for it.
"""

import argparse
import collections
import hashlib
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRATCH = os.environ.get("MUTANTS_DIR", "/tmp/induvantix-mutants")
EQUIVALENT = os.path.join(REPO, "scripts", "mutants.equivalent")
MAP = os.path.join(REPO, "scripts", "mutants.map")

LOGGING = re.compile(r"\bq(Debug|Info|Warning)\b")
NO_MUTATE = re.compile(r"//.*\bno-mutate:\s*(\S.*)?$")
# Binary operators as clang-format writes them, with a blank on each side; templates and
# streams (`<<`, `>>`) never match.
RELATIONAL = [(" < ", [" <= "]), (" <= ", [" < "]), (" > ", [" >= "]), (" >= ", [" > "]),
              (" == ", [" != "]), (" != ", [" == "]), (" && ", [" || "]), (" || ", [" && "])]
INTEGER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
CONDITION = re.compile(r"\b(if|while) \(")
CALL_STATEMENT = re.compile(r"^\s*(?:[A-Za-z_][\w:]*(?:\(\))?(?:\.|->))*[A-Za-z_][\w:]*\(.*\);\s*$")
ASSIGNMENT = re.compile(r"^\s*[A-Za-z_][\w.\[\]>-]*\s*(?:[-+*/|&]?=)\s*[^=].*;\s*$")
DECLARATION_START = re.compile(r"^\s*(?:const|constexpr|static|auto|int|double|bool|char|std::|unsigned|"
                               r"long|size_t|[A-Z]\w*[\s*&<])")
# A call that only sets a container's capacity: no mutant of it can change what the program does.
CAPACITY_ONLY = re.compile(r"^\s*[A-Za-z_][\w.\[\]>-]*(?:\.|->)reserve\(.*\);\s*$")
# Words that may stand before a call's name without making it a declaration.
NOT_A_TYPE = {"return", "co_return", "throw", "case", "else", "new", "delete", "not", "and", "or",
              "sizeof", "co_await", "co_yield"}


def mask(line):
    """The line with string and character literals and a trailing comment blanked out, so that
    mutations never touch them; same length as the line."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        ch = line[i]
        if quote:
            if ch == "\\":
                out.append("  ")
                i += 2
                continue
            out.append(" ")
            if ch == quote:
                quote = None
        elif ch in "\"'":
            quote = ch
            out.append(" ")
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        else:
            out.append(ch)
        i += 1
    return "".join(out)[: len(line)]


def matching_paren(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


PARAMETER = re.compile(r"^(?:const\s+)?[A-Za-z_][\w:]*(?:<.*>)?[\s*&]+(?:const\s+)?[A-Za-z_]\w*"
                       r"(?:\[\w*\])?(?:\s*=.*)?$")


def declares(masked, name_at, parts):
    """Whether the name at name_at is that of a function being declared or defined (a type stands
    before it and each of its parts is a typed parameter), whose parameters are no arguments to
    drop. An object built with arguments (`std::string_view digits(d.digits, 15);`) is no such."""
    if not all(PARAMETER.match(part.strip()) for part in parts):
        return False
    start = name_at
    while start > 0 and (masked[start - 1].isalnum() or masked[start - 1] in "_:"):
        start -= 1
    before = masked[:start].rstrip()
    if not before or before[-1] not in "*&>" and not (before[-1].isalnum() or before[-1] == "_"):
        return False
    word = re.search(r"(\w+)$", before)
    return not (word and word.group(1) in NOT_A_TYPE)


def mutants_of_line(line, starts_statement=True):
    """Every mutant of one line as (kind, new line); a statement is removed only where it starts
    on this line."""
    masked = mask(line)
    stripped = masked.strip()
    if not stripped or stripped.startswith(("#", "*", "static_assert")):
        return []  # preprocessor, comment bodies, and checks that never run
    if CAPACITY_ONLY.match(masked):
        return []
    found = []
    for old, news in RELATIONAL:
        start = 0
        while (at := masked.find(old, start)) != -1:
            for new in news:
                found.append(("operator", line[:at] + new + line[at + len(old):]))
            start = at + 1
    for m in CONDITION.finditer(masked):
        open_at = m.end() - 1
        close = matching_paren(masked, open_at)
        if close == -1:
            continue
        for value in ("true", "false"):
            found.append(("condition", line[: open_at + 1] + value + line[close:]))
    body = stripped
    if body.startswith("return ") and body.endswith(";"):
        expr = body[len("return "):-1].strip()
        at = line.index("return ") + len("return ")
        end = line.rindex(";")
        if expr in ("true", "false"):
            found.append(("return", line[:at] + ("false" if expr == "true" else "true") + line[end:]))
        elif re.search(r" (==|!=|<=|>=|<|>|&&|\|\|) |^!", mask(expr)):
            found.append(("return", line[:at] + "!(" + line[at:end] + ")" + line[end:]))
    for m in INTEGER.finditer(masked):
        value = int(m.group(1))
        for new in (value + 1, value - 1):
            if new >= 0:
                found.append(("constant", line[: m.start()] + str(new) + line[m.end():]))
    if starts_statement and (CALL_STATEMENT.match(masked) or ASSIGNMENT.match(masked)) and not DECLARATION_START.match(
            masked) and not stripped.startswith("return"):
        indent = line[: len(line) - len(line.lstrip())]
        found.append(("statement", indent + ";"))
    # The last argument of a call with several, dropped (only a default argument lets it build).
    for m in re.finditer(r"[A-Za-z_]\w*\(", masked):
        open_at = m.end() - 1
        close = matching_paren(masked, open_at)
        if close == -1:
            continue
        inner = masked[open_at + 1: close]
        depth = 0
        commas = []
        for i, ch in enumerate(inner):
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            elif ch == "," and depth == 0:
                commas.append(i)
        last_comma = commas[-1] if commas else -1
        parts = [inner[a + 1: b] for a, b in zip([-1] + commas, commas + [len(inner)])]
        if last_comma != -1 and declares(masked, m.start(), parts):
            continue
        if last_comma != -1:
            cut = open_at + 1 + last_comma
            found.append(("argument", line[:cut] + line[close:]))
    return [(kind, new) for kind, new in found if new != line]


def candidates(path, lines_wanted):
    text = open(os.path.join(REPO, path), encoding="utf-8").read().split("\n")
    result = []
    in_block_comment = False
    previous = ";"  # the end of the last line of code
    for number, line in enumerate(text, 1):
        stripped = line.strip()
        starts_statement = previous[-1:] in (";", "{", "}", ":")
        code = mask(line).strip()
        if code and not code.startswith("#"):
            previous = code
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("//") or LOGGING.search(line):
            continue
        marker = NO_MUTATE.search(line)
        if marker:
            if not marker.group(1):
                sys.exit(f"{path}:{number}: no-mutate needs a reason")
            continue
        if lines_wanted is not None and number not in lines_wanted:
            continue
        for kind, new in mutants_of_line(line, starts_statement):
            result.append({"file": path, "line": number, "kind": kind, "old": line, "new": new})
    return result


def changed_lines(base):
    """{file: set of line numbers} of the C++ sources under src/ changed since base."""
    diff = subprocess.run(["git", "-C", REPO, "diff", "-U0", base, "--", "src"],
                          check=True, capture_output=True, text=True).stdout
    result = {}
    current = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[6:] if line.startswith("+++ b/") else None
            current = name if name and name.endswith(".cpp") else None
            if current:
                result.setdefault(current, set())
        elif line.startswith("@@") and current:
            m = re.search(r"\+(\d+)(?:,(\d+))?", line)
            start, count = int(m.group(1)), int(m.group(2) or 1)
            result[current].update(range(start, start + count))
    return {f: lines for f, lines in result.items() if lines}


def mutant_key(m):
    return hashlib.sha1(f"{m['file']}\0{m['old'].strip()}\0{m['new'].strip()}".encode()).hexdigest()


def sample(found, per_file, seed, done):
    """At most per_file of a file's mutants. Each is ranked by a hash of the seed and its own text,
    so an edit elsewhere in the file does not change which are chosen, and mutants the results file
    already holds come first, so that a run resumes after code has moved or changed."""
    if not per_file or len(found) <= per_file:
        return found

    def rank(m):
        return hashlib.sha1(f"{seed}\0{mutant_key(m)}".encode()).hexdigest()

    tried = sorted((m for m in found if mutant_key(m) in done), key=rank)[:per_file]
    fresh = sorted((m for m in found if mutant_key(m) not in done), key=rank)
    chosen = tried + fresh[:per_file - len(tried)]
    return sorted(chosen, key=lambda m: (m["line"], m["new"]))


def equivalents():
    """{mutant key: reason} from the blocks of scripts/mutants.equivalent."""
    result = {}
    if not os.path.exists(EQUIVALENT):
        return result
    entry = {}

    def close():
        if not entry:
            return
        if set(entry) != {"file", "old", "new", "why"} or not entry["why"]:
            sys.exit(f"{EQUIVALENT}: a block needs file:, old:, new: and why: lines: {entry}")
        key = hashlib.sha1(f"{entry['file']}\0{entry['old']}\0{entry['new']}".encode()).hexdigest()
        result[key] = entry["why"]
        entry.clear()

    for line in open(EQUIVALENT, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("#"):
            continue
        if not line.strip():
            close()
            continue
        field, _, value = line.partition(": ")
        entry[field] = value.strip()
    close()
    return result


def test_programs():
    """{program name: (test folder, [its source files])} from the tests' CMake files."""
    programs = {}
    for folder in sorted(os.listdir(os.path.join(REPO, "tests"))):
        cmake = os.path.join(REPO, "tests", folder, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        text = open(cmake, encoding="utf-8").read()
        for m in re.finditer(r"ivx_add_test\(\s*(\w+)\s+SOURCES\s+([^)]*?)\s+LIBS", text):
            programs[m.group(1)] = (folder, m.group(2).split())
    return programs


def nearest_tests(path, programs):
    header = re.sub(r"^src/", "", path)[: -len(".cpp")] + ".h"
    names = set()
    for name, (folder, sources) in programs.items():
        for source in sources:
            full = os.path.join(REPO, "tests", folder, source)
            if os.path.exists(full) and f'#include "{header}"' in open(full, encoding="utf-8").read():
                names.add(name)
    if os.path.exists(MAP):
        for line in open(MAP, encoding="utf-8"):
            if line.startswith("#") or ":" not in line:
                continue
            source, tests = line.split(":", 1)
            if source.strip() == path:
                names.update(tests.split())
    return sorted(n for n in names if n in programs)


def tree_files(top):
    """The files of a checkout below top, without .git and the build folders."""
    for root, dirs, names in os.walk(top):
        rel = os.path.relpath(root, top)
        dirs[:] = [d for d in dirs if rel != "." or not (d == ".git" or d.startswith("build"))]
        for name in names:
            yield os.path.normpath(os.path.join(rel, name))


def sync_scratch():
    """The tree's sources in the scratch folder, in the layout of a checkout so that ccache finds
    the objects of the normal build. Only changed files are written, with the current time, so
    that the scratch build stays incremental and never keeps stale objects (a file's own time may
    be older than them after a checkout or rebase); files gone from the tree go from it too."""
    wanted = set(tree_files(REPO))
    for rel in wanted:
        src, dst = os.path.join(REPO, rel), os.path.join(SCRATCH, rel)
        data = open(src, "rb").read()
        if os.path.isfile(dst) and open(dst, "rb").read() == data:
            continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        open(dst, "wb").write(data)
        shutil.copymode(src, dst)
    for rel in set(tree_files(SCRATCH)) - wanted:
        os.remove(os.path.join(SCRATCH, rel))


def run(command, log, timeout=1800):
    with open(log, "w") as out:
        try:
            return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode == 0
        except subprocess.TimeoutExpired:
            return False


def build_dir():
    return os.path.join(SCRATCH, "build")


def configure():
    launcher = []
    env = os.environ
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        env["CCACHE_BASEDIR"] = SCRATCH
        env["CCACHE_NOHASHDIR"] = "true"
    subprocess.run(["cmake", "-S", SCRATCH, "-B", build_dir(), "-G", "Ninja",
                    "-DIVX_BUILD_BENCH=OFF", *launcher], check=True, stdout=subprocess.DEVNULL)


def run_programs(names, programs, log):
    """The named test programs, one after another; False at the first that fails."""
    for name in names:
        folder = programs[name][0]
        exe = os.path.join(build_dir(), "tests", folder, name)
        if not run([exe, "--gtest_brief=1"], log + "." + name, timeout=900):
            return False
    return True


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("--since")
    parser.add_argument("--per-file", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--survivors", action="store_true",
                        help="only try again the survivors of the results file")
    parser.add_argument("--results", default=os.path.join(REPO, "scripts", "mutants.results.jsonl"))
    parser.add_argument("--sync-only", action="store_true",
                        help="only bring the scratch copy up to date (for the planted-fault list)")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.sync_only:
        os.makedirs(SCRATCH, exist_ok=True)
        sync_scratch()
        return 0

    wanted = changed_lines(args.since) if args.since else {}
    files = args.files or sorted(wanted)
    if not files:
        sys.exit("mutants: no source files given and none changed")
    done = {}
    if os.path.exists(args.results):
        for line in open(args.results, encoding="utf-8"):
            entry = json.loads(line)
            done[entry["key"]] = entry
    per_file = []
    for path in files:
        path = os.path.relpath(os.path.abspath(path), REPO)
        found = candidates(path, wanted.get(path) if args.since else None)
        per_file.append(sample(found, args.per_file, args.seed, done))
    # Round robin over the files, so that a run cut short has tried every file alike.
    mutants = [m for turn in itertools.zip_longest(*per_file) for m in turn if m is not None]
    equivalent = equivalents()
    if args.list:
        # Each mutant with what the results file says of it, so a run's state shows without a build.
        states = collections.Counter()
        for m in mutants:
            key = mutant_key(m)
            state = "equivalent" if key in equivalent else done.get(key, {}).get("status", "untried")
            states[state] += 1
            print(f"{m['file']}:{m['line']}: [{m['kind']}] {m['old'].strip()}  ->  "
                  f"{m['new'].strip()}  ({state})")
        print(f"mutants: {len(mutants)}; " + ", ".join(f"{n} {s}" for s, n in sorted(states.items())))
        return 0

    os.makedirs(SCRATCH, exist_ok=True)
    if args.survivors:
        mutants = [m for m in mutants
                   if done.get(mutant_key(m), {}).get("status") == "survived"]
        print(f"mutants: {len(mutants)} survivors tried again", flush=True)
    programs = test_programs()
    os.environ["QT_QPA_PLATFORM"] = "offscreen"
    sync_scratch()
    configure()
    print("mutants: building the unchanged tree", flush=True)
    if not run(["cmake", "--build", build_dir()], os.path.join(SCRATCH, "build.log")):
        sys.exit(f"mutants: the unchanged tree does not build, see {SCRATCH}/build.log")

    counts = {"generated": len(mutants), "built": 0, "caught": 0, "survived": 0, "equivalent": 0}
    survivors = []
    with open(args.results, "a", encoding="utf-8") as results:
        for m in mutants:
            key = mutant_key(m)
            entry = done.get(key)
            # A survivor is tried again: the tests may have grown since.
            if entry is None or (entry["status"] == "survived" and key not in equivalent):
                entry = plant_and_test(m, programs)
                entry["key"] = key
                results.write(json.dumps(entry) + "\n")
                results.flush()
            status = entry["status"]
            where = f"{m['file']}:{m['line']}: {m['old'].strip()}  ->  {m['new'].strip()}"
            if status == "not built":
                continue
            counts["built"] += 1
            if status == "caught":
                counts["caught"] += 1
            elif key in equivalent:
                counts["equivalent"] += 1
                print(f"mutants: equivalent: {where} ({equivalent[key]})")
            else:
                counts["survived"] += 1
                survivors.append(where)
    # Leaves the scratch build matching the unchanged tree for the next run.
    run(["cmake", "--build", build_dir()], os.path.join(SCRATCH, "build.log"))
    print("mutants: " + ", ".join(f"{v} {k}" for k, v in counts.items()))
    for s in survivors:
        print(s)
    return 1 if survivors else 0


def plant_and_test(m, programs):
    target = os.path.join(SCRATCH, m["file"])
    original = open(target, encoding="utf-8").read()
    lines = original.split("\n")
    if lines[m["line"] - 1] != m["old"]:
        return {"status": "not built", "why": "the line has changed"}
    lines[m["line"] - 1] = m["new"]
    started = time.time()
    log = os.path.join(SCRATCH, "mutant.log")
    try:
        open(target, "w", encoding="utf-8").write("\n".join(lines))
        if not run(["cmake", "--build", build_dir()], log):
            status = "not built"
        elif not run_programs(nearest_tests(m["file"], programs), programs, log):
            status = "caught"
        elif not run(["ctest", "--test-dir", build_dir(), "-j3", "--stop-on-failure",
                      "--timeout", "300"], log):
            status = "caught"
        else:
            status = "survived"
    finally:
        open(target, "w", encoding="utf-8").write(original)
    seconds = round(time.time() - started)
    print(f"mutants: {m['file']}:{m['line']}: {status} in {seconds} s: {m['new'].strip()}", flush=True)
    return {"status": status, "file": m["file"], "line": m["line"], "old": m["old"],
            "new": m["new"], "seconds": seconds}


if __name__ == "__main__":
    sys.exit(main())
