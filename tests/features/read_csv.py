#!/usr/bin/env python3
"""Reads a CSV file with Python's own csv module, as spreadsheet users' tools would, and prints
every field as hexadecimal UTF-8 so the C++ test can compare the fields byte for byte.

Usage: read_csv.py FILE [DELIMITER]; the delimiter is "," unless given, ";" reads the file as
spreadsheets do in locales whose decimal mark is a comma. Output: one line per record, fields separated by blanks, each field
written as "x" followed by the hex of its UTF-8 bytes. Exit status 2 when the file lacks the
UTF-8 byte-order mark."""
import csv
import sys

with open(sys.argv[1], "rb") as raw:
    if not raw.read(3) == b"\xef\xbb\xbf":
        sys.exit(2)

delimiter = sys.argv[2] if len(sys.argv) > 2 else ","
# Read on ";", a comma file has quotes inside cells, which a spreadsheet takes as they are.
strict = delimiter == ","
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    for record in csv.reader(f, delimiter=delimiter, strict=strict):
        print(" ".join("x" + field.encode("utf-8").hex() for field in record))
