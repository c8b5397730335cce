#!/usr/bin/python3
"""Line coverage per folder of the firmware, the simulator and the host programs, from the
counts the coverage build's test run left (make coverage), read with gcovr.

    tools/coverage.py [--build build/coverage] [--unrun]

Each folder of firmware/, sim/ and host/ gets a row (files directly in sim/ count as sim), and
each of the three a total. --unrun also lists the firmware's functions that no test ran. The
whole report stays in BUILD/coverage.json for a closer look.
"""

import argparse
import json
import os
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
AREAS = ("firmware", "sim", "host")


def read_report(build):
    report = build / "coverage.json"
    filters = [f"--filter={ROOT / area}/" for area in AREAS]
    subprocess.run(["gcovr", "--root", str(ROOT), *filters, "-j", str(min(4, os.cpu_count() or 1)),
                    "--json", str(report), str(build)], check=True)
    with open(report) as f:
        return json.load(f)["files"]


def folder(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def lines_of(entry):
    code = [line for line in entry["lines"] if not line["gcovr/noncode"] and not line["gcovr/excluded"]]
    return len(code), sum(1 for line in code if line["count"] > 0)


def print_folders(files):
    totals = defaultdict(lambda: [0, 0])
    for entry in files:
        total, run = lines_of(entry)
        for key in {folder(entry["file"]), entry["file"].split("/")[0]}:
            totals[key][0] += total
            totals[key][1] += run
    print(f"{'folder':<20}{'lines':>8}{'run':>8}{'share':>9}")
    for area in AREAS:
        rows = sorted(key for key in totals if key.split("/")[0] == area and key != area) + [area]
        for key in rows:
            total, run = totals[key]
            name = f"{area} (all)" if key == area else key
            print(f"{name:<20}{total:>8}{run:>8}{100.0 * run / max(total, 1):>8.1f}%")


def print_unrun(files):
    unrun = [(entry["file"], f["lineno"], f["name"]) for entry in files if entry["file"].startswith("firmware/")
             for f in entry["functions"] if f["execution_count"] == 0]
    print(f"\n{len(unrun)} firmware functions no test ran:")
    for path, line, name in sorted(unrun):
        print(f"  {path}:{line}  {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "coverage")
    parser.add_argument("--unrun", action="store_true", help="list the firmware functions no test ran")
    args = parser.parse_args()
    if not any(args.build.rglob("*.gcda")):
        sys.exit(f"coverage: no counts under {args.build}: run the tests of the coverage build first")
    files = read_report(args.build.resolve())
    print_folders(files)
    if args.unrun:
        print_unrun(files)


if __name__ == "__main__":
    main()
