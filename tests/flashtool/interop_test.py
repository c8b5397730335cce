#!/usr/bin/python3
"""Interop of the terminal's tables with the dBASE readers of the distribution.

A table written by `flashtool csv2dbf` opens in dbfread with the CSV's values, and a table
written by python-dbf goes into a store with `flashtool import` and opens with the terminal's
libuse with the values python-dbf wrote. Exits 77 (skipped) when either module is missing.
"""
import argparse
import csv
import os
import shutil
import subprocess
import sys
from decimal import Decimal

try:
    import dbf
    import dbfread
except ImportError as missing:
    print(f"skipped: {missing} (Debian packages python3-dbf and python3-dbfread)")
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def same_number(text, value):
    """A CSV or libread text against a number a reader returned (None for blank)."""
    text = text.strip()
    if value is None or value == "":
        return text == ""
    return text != "" and Decimal(text) == Decimal(str(value))


def csv2dbf_opens_in_dbfread(flashtool, demo, work):
    for name in ("tqk", "bxk", "dfk"):
        table = os.path.join(work, name + ".dbf")
        run(flashtool, "csv2dbf", os.path.join(demo, name + ".csv"), table)
        with open(os.path.join(demo, name + ".csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        layout = [cell.split(":") for cell in rows[0]]
        # No encoding given: dbfread takes it from the table's language driver byte.
        records = list(dbfread.DBF(table, char_decode_errors="strict"))
        check(len(records) == len(rows) - 1, f"{name}: {len(records)} records, {len(rows) - 1} rows")
        for line, (row, record) in enumerate(zip(rows[1:], records), start=2):
            check(list(record.keys()) == [s[0] for s in layout], f"{name}: field names {list(record.keys())}")
            for (field, kind, *_), text, value in zip(layout, row, record.values()):
                if kind in "NF":
                    ok = same_number(text, value)
                else:
                    ok = value == text
                check(ok, f"{name} line {line} {field}: csv {text!r}, dbfread {value!r}")


def python_dbf_opens_with_libuse(flashtool, dump, work):
    table = os.path.join(work, "pydbf.dbf")
    values = [
        ("010001", "城东变1号台区", 4, 12.5, "幸福路18号楼东侧一楼楼道"),
        ("020003", "和平里小区2号台区", 12, 310457.0, "和平里小区菜场配电间"),
        ("", "", None, None, ""),
        ("050001", "杨柳村3号台区", 0, -7.25, "  杨柳村村委会西墙电杆下"),
    ]
    t = dbf.Table(table, "BXH C(8); TQMC C(20); BS N(3,0); DL N(10,2); FW C(40)", codepage="cp936")
    t.open(dbf.READ_WRITE)
    for v in values:
        t.append(v)
    t.close()
    image = os.path.join(work, "interop.img")
    run(flashtool, "create", image)
    run(flashtool, "import", image, table)
    lines = run(dump, image, "pydbf.dbf").decode("gb2312").split("\n")[:-1]
    check(len(lines) == len(values), f"libuse read {len(lines)} records, python-dbf wrote {len(values)}")
    for number, (line, wrote) in enumerate(zip(lines, values)):
        read = line.split("\t")
        check(len(read) == 5, f"record {number}: {len(read)} fields")
        for field, (text, value) in enumerate(zip(read, wrote)):
            if field in (0, 1, 4):
                # libread drops leading and trailing blanks; a blank field reads as one blank.
                expected = (value or "").strip() or " "
                check(text == expected, f"record {number} field {field}: libuse {text!r}, python-dbf {value!r}")
            else:
                check(same_number(text, value), f"record {number} field {field}: libuse {text!r}, python-dbf {value!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flashtool", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    csv2dbf_opens_in_dbfread(args.flashtool, args.demo, args.work)
    python_dbf_opens_with_libuse(args.flashtool, args.dump, args.work)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("interop ok")


if __name__ == "__main__":
    main()
