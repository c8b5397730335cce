#!/usr/bin/python3
"""Mutation run: plants one small fault at a time in the sources it is given, rebuilds, runs the
tests of that area and writes one CSV row per mutant (killed, survived, did not build, timed out).

Each worker has a copy of the tree and its own builds under build/mutate/ (the sanitizers' one
for the areas in SANITIZED), so the real sources are never written, whatever happens to the run;
a worker's copy is put back after each mutant and brought up to date with the tree at the start
of every run.

    tools/mutate.py [--n 200] [--seed 1] [--jobs 2] [--build-jobs 3] PATH...
"""

import argparse
import csv
import filecmp
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
from collections import Counter, namedtuple
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "mutate"
SKIP_FILE = ROOT / "tools" / "mutate_equivalents.txt"

# The test programs that cover each area, and the targets they need built first.
AREAS = {
    "firmware/app": ["app_tests", "boxreader_tests", "db_tests"],
    "firmware/calc": ["calc_tests", "app_tests"],
    "firmware/db": ["db_tests", "table_sweep_tests", "app_tests"],
    # The power-loss sweep (over a minute) is left out: the power-cut tests sample the same cuts.
    "firmware/store": ["store_tests", "store_write_tests", "store_power_cut_tests", "flash_tests",
                       "config_tests", "store_flashtool_tests"],
    "firmware/card": ["card_tests", "app_tests"],
    # The box tags flashtool writes are checked, block by block, with the card's dump tests.
    "host/flashtool": ["flashtool_tests", "flashtool_report_tests", "store_flashtool_tests", "card_tests"],
}

# Areas whose tests run in the sanitizers' build: an overrun of the store's tables or of the
# application's text buffers in RAM reads or writes a neighbour that none of its tests looks at
# in the normal build.
SANITIZED = ["firmware/app", "firmware/store"]

Mutant = namedtuple("Mutant", "file line op before after")

# Devices the tests write to or read from. A mutant that makes a tool take one for a file could
# rename its output over it (the tests run as root in CI): the run stops at once if one is not a
# device any more, naming the mutant.
DEVICES = ["/dev/null", "/dev/full", "/dev/zero"]


def lost_devices():
    return [d for d in DEVICES if not stat.S_ISCHR(os.stat(d).st_mode)]

# ---------------------------------------------------------------------------------------------
# The catalogue of faults.


def code_only(lines):
    """Each line with comments, string and character literals blanked, so that operators are
    looked for in code alone."""
    out, in_block = [], False
    for line in lines:
        chars, i, quote = list(line), 0, None
        while i < len(chars):
            c, nxt = chars[i], line[i + 1:i + 2]
            if in_block:
                if c == "*" and nxt == "/":
                    chars[i] = chars[i + 1] = " "
                    in_block = False
                    i += 2
                    continue
                chars[i] = " "
            elif quote:
                if c == "\\":
                    chars[i] = " "
                    if i + 1 < len(chars):
                        chars[i + 1] = " "
                    i += 2
                    continue
                if c == quote:
                    quote = None
                else:
                    chars[i] = " "
            elif c == "/" and nxt == "/":
                chars[i:] = " " * (len(chars) - i)
                break
            elif c == "/" and nxt == "*":
                chars[i] = chars[i + 1] = " "
                in_block = True
                i += 2
                continue
            elif c in "\"'" and not (c == "'" and i > 0 and line[i - 1].isalnum()):
                quote = c
            i += 1
        out.append("".join(chars))
    return out


# Operators replaced by their neighbour: a relational flip, an equality flip, a logic swap.
SWAPS = [
    ("relational", " < ", " <= "), ("relational", " <= ", " < "),
    ("relational", " > ", " >= "), ("relational", " >= ", " > "),
    ("equality", " == ", " != "), ("equality", " != ", " == "),
    ("logic", " && ", " || "), ("logic", " || ", " && "),
]
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
ERROR_RETURNS = [
    (re.compile(r"\breturn -1;"), "return 0;"),
    (re.compile(r"\breturn false;"), "return true;"),
    (re.compile(r"\breturn MI_\w+ERR;"), "return MI_SUCCESS;"),
]
ASSIGNMENT = re.compile(r"^[\w.\[\]>*-]+(\s*(=|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=)\s.*|\+\+|--);$")
CALL = re.compile(r"^[\w:.\[\]>-]+\(.*\);$")
DECLARATION = re.compile(r"\s*(const\s+)?[\w:]+[\s*&]+\w+\s*=[^=]")
STATEMENT_BEFORE = re.compile(r"([;{}:)]|\belse)$")


def closing_paren(code, start):
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def line_mutants(code, previous, header):
    """(operator, column, length, replacement) for every fault the catalogue plants in a line of
    code (comments and literals blanked)."""
    stripped = code.strip()
    if not stripped or stripped.startswith("#") or "static_assert" in code or "template" in code:
        return
    for op, old, new in SWAPS:
        for m in re.finditer(re.escape(old), code):
            yield op, m.start(), len(old), new
    for m in NUMBER.finditer(code):
        digits, suffix = m.group(1), m.group(2)
        # Written back in the literal's own base: hexadecimal, octal (a leading 0) or decimal.
        if digits[:2].lower() == "0x":
            value, as_text = int(digits, 16), hex
        elif len(digits) > 1 and digits[0] == "0":
            value, as_text = int(digits, 8), lambda v: "0" + format(v, "o")
        else:
            value, as_text = int(digits), str
        for step in (1, -1):
            if value + step >= 0:
                yield "constant", m.start(), len(m.group(0)), as_text(value + step) + suffix
    for pattern, success in ERROR_RETURNS:
        for m in pattern.finditer(code):
            yield "error-return", m.start(), len(m.group(0)), success
    for m in re.finditer(r"\bif \(", code):
        end = closing_paren(code, m.end() - 1)
        # A condition that declares its variable cannot be replaced: the body uses the name.
        if end > 0 and not DECLARATION.match(code[m.end():end]):
            start = m.end()
            for forced in ("true", "false"):
                yield "condition", start, end - start, forced
    if (not header and not stripped.startswith("return") and STATEMENT_BEFORE.search(previous)
            and (ASSIGNMENT.match(stripped) or CALL.match(stripped))):
        yield "delete", code.index(stripped), len(stripped), ";"


def file_mutants(path):
    rel = str(path.relative_to(ROOT))
    lines = path.read_text(encoding="utf-8", errors="surrogateescape").split("\n")
    previous = "{"
    for number, (line, code) in enumerate(zip(lines, code_only(lines)), 1):
        for op, col, length, new in line_mutants(code, previous, path.suffix == ".h"):
            after = line[:col] + new + line[col + length:]
            yield Mutant(rel, number, op, line, after)
        if code.strip():
            previous = code.strip()


def sources(paths):
    for p in paths:
        p = (ROOT / p).resolve()
        files = [p] if p.is_file() else sorted(p.rglob("*"))
        yield from (f for f in files if f.suffix in (".cpp", ".h") and f.is_file())


# ---------------------------------------------------------------------------------------------
# Known equivalents: `FILE | LINE AS WRITTEN | LINE AS MUTATED | why it cannot change a result`,
# lines compared without their indentation ("*" as the mutated line skips every fault of it).


def read_skips(path):
    skips = {}
    if not path.exists():
        return skips
    for n, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        fields = [f.strip() for f in raw.split(" | ")]
        if len(fields) != 4 or not fields[3]:
            sys.exit(f"{path}:{n}: want FILE | BEFORE | AFTER | REASON")
        skips[tuple(fields[:3])] = fields[3]
    return skips


def is_skipped(m, skips):
    before, after = m.before.strip(), m.after.strip()
    return (m.file, before, after) in skips or (m.file, before, "*") in skips


# ---------------------------------------------------------------------------------------------
# Workers: a copy of the tree and its build.


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=ROOT,
                         check=True, capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f and (ROOT / f).is_file()]


class Worker:
    def __init__(self, index, build_jobs, log):
        self.dir = WORK / f"w{index}"
        self.src = self.dir / "src"
        self.build_jobs = build_jobs
        self.log = log
        self.proc = None
        self.tests = {}

    def sync(self, files):
        """Makes the copy's sources those of the tree; only what differs is written, so the
        build after it stays incremental."""
        manifest = self.dir / "manifest.json"
        old = set(json.loads(manifest.read_text())) if manifest.exists() else set()
        for f in files:
            dst = self.src / f
            if not dst.exists() or not filecmp.cmp(ROOT / f, dst, shallow=False):
                dst.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(ROOT / f, dst)
                shutil.copymode(ROOT / f, dst)
        for f in old - set(files):
            (self.src / f).unlink(missing_ok=True)
        manifest.write_text(json.dumps(sorted(files)))

    def build_dir(self, preset):
        return self.src / "build" / preset

    def run(self, cmd, timeout):
        """(exit status or None when it ran out of time, output)."""
        # Leaks the tests leave on purpose, as the sanitizers' test preset suppresses them.
        env = dict(os.environ, CCACHE_BASEDIR=str(self.src),
                   LSAN_OPTIONS=f"suppressions={self.src / 'tests' / 'lsan.supp'}")
        with open(self.dir / "last.log", "wb") as out:
            self.proc = subprocess.Popen(cmd, cwd=self.src, stdout=out, stderr=subprocess.STDOUT,
                                         env=env, start_new_session=True)
            try:
                status = self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.stop()
                status = None
            finally:
                self.proc = None
        return status, (self.dir / "last.log").read_text(errors="replace")

    def stop(self):
        proc = self.proc
        if proc and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def configure(self, preset):
        """A build of the copy. With ccache the workers' first builds share their objects
        (paths are taken relative to the copy)."""
        if shutil.which("ccache"):
            os.environ.update(CCACHE_DIR=str(WORK / "ccache"), CCACHE_NOHASHDIR="1")
            launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
        else:
            launcher = []
        if not (self.build_dir(preset) / "build.ninja").exists():
            status, out = self.run(["cmake", "--preset", preset, *launcher], 600)
            if status != 0:
                sys.exit(f"configuring {self.src} failed:\n{out}")

    def build_targets(self, preset, targets, timeout):
        self.configure(preset)
        return self.run(["cmake", "--build", str(self.build_dir(preset)), "-j", str(self.build_jobs),
                         "--target", *targets], timeout)

    def test_regex(self, preset, programs):
        """The ctest names of the tests the programs hold (and only those), from ctest's list."""
        key = (preset, tuple(programs))
        if key not in self.tests:
            out = subprocess.run(["ctest", "--test-dir", str(self.build_dir(preset)), "--show-only=json-v1"],
                                 check=True, capture_output=True).stdout
            names = [t["name"] for t in json.loads(out)["tests"]
                     if Path(t.get("command", [""])[0]).name in programs
                     and "long" not in label_values(t)]
            self.tests[key] = "^(" + "|".join(re.escape(n) for n in names) + ")$"
        return self.tests[key]

    def test(self, preset, programs, test_timeout, timeout):
        status, out = self.run(["ctest", "--test-dir", str(self.build_dir(preset)), "-R",
                                self.test_regex(preset, programs), "-j", str(self.build_jobs),
                                "--timeout", str(test_timeout), "--stop-on-failure"], timeout)
        if status is None:
            return "timed out", out
        if status == 0:
            return "survived", out
        failed = re.findall(r"\*\*\*(Timeout|Failed|Exception|Not Run)", out) or ["Failed"]
        return ("timed out" if set(failed) == {"Timeout"} else "killed"), out


COMPILE_ERROR = re.compile(r"\berror:|undefined reference|ld returned")


def failed_steps(build_output):
    return ", ".join(re.findall(r"^FAILED: (.*)$", build_output, re.M)) or "?"


def label_values(test):
    for p in test.get("properties", []):
        if p["name"] == "LABELS":
            return p["value"]
    return []


def area_of(file, areas):
    return next(a for a in areas if file == a or file.startswith(a.rstrip("/") + "/"))


def preset_of(area):
    sanitized = any(area == k or area.startswith(k + "/") for k in SANITIZED)
    return "host-asan" if sanitized else "host"


def programs_of(area):
    for key, programs in AREAS.items():
        if area == key or area.startswith(key + "/"):
            return programs
    sys.exit(f"no tests are mapped for {area}: add it to AREAS in {Path(__file__).name}")


def sample(mutants_by_area, n, seed):
    """n mutants drawn with the seed, spread evenly over the areas and within an area over the
    operators (an area or operator with fewer gives its share to the rest): constants outnumber
    the other faults many times over and would crowd them out."""
    pools = {}
    for a, ms in mutants_by_area.items():
        # Drawn per area and operator, so an area's share is the same whichever others run.
        pools[a] = []
        for op in sorted({m.op for m in ms}):
            of_op = [m for m in ms if m.op == op]
            pools[a].append(random.Random(f"{seed}/{a}/{op}").sample(of_op, len(of_op)))
    turn = Counter()
    chosen = []
    while len(chosen) < n and any(any(p) for p in pools.values()):
        for a, by_op in pools.items():
            live = [p for p in by_op if p]
            if live and len(chosen) < n:
                chosen.append(live[turn[a] % len(live)].pop())
                turn[a] += 1
    return chosen


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("paths", nargs="*", default=list(AREAS))
    ap.add_argument("--n", type=int, default=200, help="mutants to sample (0: every one)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2, help="mutants at once, each in its own tree")
    ap.add_argument("--build-jobs", type=int, default=3, help="compile jobs per worker")
    ap.add_argument("--test-timeout", type=int, default=120, help="seconds per test")
    ap.add_argument("--out", default=str(WORK / "mutants.csv"))
    ap.add_argument("--list", action="store_true", help="print the sample and run nothing")
    ap.add_argument("--line", action="append", default=[], metavar="FILE:LINE[:OPERATOR]",
                    help="only the faults of this line, or of one operator there (again for more), "
                         "e.g. to check survivors")
    args = ap.parse_args()

    areas = [str((ROOT / p).resolve().relative_to(ROOT)) for p in args.paths]
    skips = read_skips(SKIP_FILE)
    by_area, skipped, used = {}, 0, set()
    for f in sources(areas):
        for m in file_mutants(f):
            if is_skipped(m, skips):
                skipped += 1
                used.add((m.file, m.before.strip()))
                continue
            if args.line and not {f"{m.file}:{m.line}", f"{m.file}:{m.line}:{m.op}"} & set(args.line):
                continue
            by_area.setdefault(area_of(m.file, areas), []).append(m)
    for (file, before, _), reason in skips.items():
        if file.startswith(tuple(areas)) and (file, before) not in used:
            print(f"note: no line of {file} reads `{before}` any more ({reason})", file=sys.stderr)
    chosen = sample(by_area, args.n or sum(map(len, by_area.values())), args.seed)
    print(f"{sum(map(len, by_area.values()))} mutants, {skipped} known equivalents skipped, "
          f"{len(chosen)} sampled (seed {args.seed})", file=sys.stderr)
    if args.list:
        for m in chosen:
            print(f"{m.file}:{m.line}: {m.op}: {m.before.strip()}  ->  {m.after.strip()}")
        return

    WORK.mkdir(parents=True, exist_ok=True)
    files = tracked_files()
    lock = threading.Lock()
    queue = list(reversed(chosen))
    rows, stop = [], threading.Event()
    log = open(WORK / "run.log", "a")
    workers = [Worker(i, args.build_jobs, log) for i in range(args.jobs)]
    built = set()  # (worker, area): the area's tests are built in the worker's copy
    verified = {a: threading.Lock() for a in areas}  # held while the unmutated tests run
    passed = set()  # areas whose tests pass unmutated
    first_build = threading.Lock()  # one full build at a time: the second is then cached

    def say(text):
        with lock:
            print(text, file=sys.stderr, flush=True)
            log.write(text + "\n")
            log.flush()

    def baseline(w, area, preset, programs):
        """Builds the area's tests unmutated and, once per area, checks that they pass."""
        with first_build:
            status, out = w.build_targets(preset, programs, 3600)
        if status != 0:
            say(f"{w.dir.name}: the unmutated tree does not build:\n{out[-3000:]}")
            stop.set()
            return False
        with verified[area]:
            if area not in passed:
                result, out = w.test(preset, programs, args.test_timeout, 3600)
                if result != "survived":
                    say(f"{w.dir.name}: the tests of {area} fail unmutated:\n{out[-3000:]}")
                    stop.set()
                    return False
                passed.add(area)
        built.add((w, area))
        return True

    def work(w):
        w.dir.mkdir(parents=True, exist_ok=True)
        w.sync(files)
        while not stop.is_set():
            with lock:
                if not queue:
                    return
                m = queue.pop()
            area = area_of(m.file, areas)
            programs, preset = programs_of(area), preset_of(area)
            if (w, area) not in built and not baseline(w, area, preset, programs):
                return
            target = w.src / m.file
            original = target.read_bytes()
            lines = original.decode("utf-8", "surrogateescape").split("\n")
            lines[m.line - 1] = m.after
            started = time.time()
            try:
                target.write_bytes("\n".join(lines).encode("utf-8", "surrogateescape"))
                status, out = w.build_targets(preset, programs, 1800)
                if stop.is_set():
                    return
                if "no work to do" in out:
                    say(f"warning: {m.file} is built into none of {', '.join(programs)}")
                if status is None:
                    result = "timed out"
                elif status != 0:
                    # A failed compile or link; otherwise a build step that runs the mutated
                    # programs (the tools that make the test images) failed, as a test would.
                    result = "did not build" if COMPILE_ERROR.search(out) else "killed"
                    if result == "killed":
                        say(f"  the build's own run of the mutant failed: {failed_steps(out)}")
                else:
                    result, _ = w.test(preset, programs, args.test_timeout, 3600)
            finally:
                target.write_bytes(original)
            if lost_devices():
                say(f"{m.file}:{m.line} {m.op}: {m.after.strip()} replaced {', '.join(lost_devices())}: "
                    "make it a device again (mknod) before the next run")
                stop.set()
            if stop.is_set():
                return
            with lock:
                rows.append((m, result))
                done = len(rows)
            say(f"[{done}/{len(chosen)}] {result:13} {m.file}:{m.line} {m.op}: {m.after.strip()}"
                f"  ({time.time() - started:.0f} s)")

    threads = [threading.Thread(target=work, args=(w,), daemon=True) for w in workers]
    for t in threads:
        t.start()
    try:
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(0.5)
    except KeyboardInterrupt:
        say("interrupted: stopping the workers (the copies are put back)")
        stop.set()
        for w in workers:
            w.stop()
        for t in threads:
            t.join()

    with open(args.out, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["file", "line", "operator", "before", "after", "result"])
        for m, result in sorted(rows, key=lambda r: (r[0].file, r[0].line, r[0].op, r[0].after)):
            out.writerow([m.file, m.line, m.op, m.before.strip(), m.after.strip(), result])
    summarise(rows, areas)
    print(f"rows in {args.out}", file=sys.stderr)
    if stop.is_set() and len(rows) < len(chosen):
        sys.exit(1)


def summarise(rows, areas):
    kinds = ["killed", "survived", "did not build", "timed out"]
    print(f"{'area':18}" + "".join(f"{k:>15}" for k in kinds))
    total = Counter()
    for a in areas:
        c = Counter(r for m, r in rows if area_of(m.file, areas) == a)
        total += c
        print(f"{a:18}" + "".join(f"{c[k]:>15}" for k in kinds))
    print(f"{'all':18}" + "".join(f"{total[k]:>15}" for k in kinds))
    for m, r in rows:
        if r == "survived":
            print(f"survived: {m.file}:{m.line}: {m.op}: {m.before.strip()}  ->  {m.after.strip()}")


if __name__ == "__main__":
    main()
