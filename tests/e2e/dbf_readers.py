#!/usr/bin/python3
"""The exported tables of reading days as the distribution's dBASE readers see them.

For each folder given (an `flashtool export --csv` of an image), every value of tqk, bxk and dfk
read by dbfread and by python-dbf must be the value flashtool's CSV holds: texts alike but for
the blanks around them, numbers of equal value, blank numbers blank. Exits 77 (skipped) when
either module is missing, 1 on a difference.
"""
import csv
import os
import sys
from decimal import Decimal, InvalidOperation

try:
    import dbf
    import dbfread
except ImportError as missing:
    print(f"skipped: {missing} (Debian packages python3-dbf and python3-dbfread)")
    sys.exit(77)


def same(kind, text, value):
    text = text.strip()
    if kind in "NF":
        if value is None or (isinstance(value, str) and not value.strip()):
            return text == ""
        try:
            return text != "" and Decimal(text) == Decimal(str(value))
        except InvalidOperation:
            return False
    return (value or "").strip() == text


def differences(folder, name):
    table = os.path.join(folder, name + ".dbf")
    with open(os.path.join(folder, name + ".csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    kinds = [cell.split(":")[1] for cell in rows[0]]
    try:
        by_dbfread = [list(r.values()) for r in dbfread.DBF(table, char_decode_errors="strict")]
    except Exception as e:
        return [f"{table}: dbfread: {e}"]
    try:
        with dbf.Table(table) as t:
            by_dbf = [list(r) for r in t]
    except Exception as e:
        return [f"{table}: python-dbf: {e}"]
    found = []
    for reader, records in (("dbfread", by_dbfread), ("python-dbf", by_dbf)):
        if len(records) != len(rows) - 1:
            found.append(f"{table}: {reader} reads {len(records)} records, the CSV has {len(rows) - 1}")
        for number, (row, record) in enumerate(zip(rows[1:], records), start=1):
            for field, (kind, text, value) in enumerate(zip(kinds, row, record)):
                if not same(kind, text, value):
                    found.append(f"{table} record {number} field {rows[0][field]}: csv {text!r}, {reader} {value!r}")
    return found


def main():
    found = [d for folder in sys.argv[1:] for name in ("tqk", "bxk", "dfk") for d in differences(folder, name)]
    for d in found[:20]:
        print("FAIL:", d)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
