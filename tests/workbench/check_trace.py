#!/usr/bin/env python3
"""Checks a Chrome trace of boxreader against the key script it ran: it loads as JSON, every
track's entries and exits match (same names, properly nested, time never going back), the key
script's marks are the script's steps in order, the named functions were called, and the file
says whether it was cut.
Usage: check_trace.py TRACE SCRIPT [--cut] [--calls] [--device NAME]... [--function NAME]..."""
import json
import sys


def main():
    trace, script, *flags = sys.argv[1:]
    problems = []
    with open(trace, encoding="utf-8") as f:
        data = json.load(f)
    events = data["traceEvents"]
    cut = "--cut" in flags
    if data["otherData"]["cut"] != cut:
        problems.append(f"cut is {data['otherData']['cut']}, expected {cut}")
    stacks, last_ts, calls = {}, {}, 0
    for e in events:
        if e["ph"] == "M":
            continue
        tid = e["tid"]
        if e["ts"] < last_ts.get(tid, 0):
            problems.append(f"time goes back on track {tid}: {e}")
        last_ts[tid] = e["ts"]
        if e["ph"] == "B":
            stacks.setdefault(tid, []).append(e["name"])
            calls += 1
        elif e["ph"] == "E":
            opened = stacks.get(tid, [])
            if not opened or opened.pop() != e["name"]:
                problems.append(f"an exit without its entry on track {tid}: {e}")
    for tid, opened in stacks.items():
        if opened:
            problems.append(f"{len(opened)} entries without an exit on track {tid}")
    if ("--calls" in flags) != (calls > 0):
        problems.append(f"{calls} calls in the trace")
    marks = [e["name"] for e in events if e["tid"] == 3 and e["ph"] == "i"]
    steps = []
    with open(script, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#")[0].split()
            if words:
                steps.append(f"line {number}: {words[0]}")
    if cut:
        marks = [m for m in marks if not m.startswith("trace cut")]
        steps = steps[: len(marks)]
    if marks != steps:
        problems.append(f"marks {marks} are not the script's steps {steps}")
    devices = {e["name"] for e in events if e["tid"] == 2}
    wanted = [flags[i + 1] for i, f in enumerate(flags) if f == "--device"]
    for name in wanted:
        if name not in devices:
            problems.append(f"no device event '{name}' (there are {sorted(devices)})")
    for name in [flags[i + 1] for i, f in enumerate(flags) if f == "--function"]:
        # A function's name in the trace: the name alone, or with its parameters.
        ends = [e["ph"] for e in events if e["tid"] == 1 and e["ph"] in "BE" and
                (e["name"] == name or e["name"].startswith(name + "("))]
        if not ends or ends.count("B") != ends.count("E"):
            problems.append(f"{ends.count('B')} entries and {ends.count('E')} exits of {name}")
    for p in problems:
        print(p)
    return 1 if problems else 0


sys.exit(main())
