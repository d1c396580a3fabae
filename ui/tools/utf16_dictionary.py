#!/usr/bin/env python3
"""Rewrites UTF-8 dictionary files in place as UTF-16 with a byte-order mark.

usage: utf16_dictionary.py (le|be) FILE...
"""
import sys

order = sys.argv[1]
codec, mark = ("utf-16-le", b"\xff\xfe") if order == "le" else ("utf-16-be", b"\xfe\xff")
for path in sys.argv[2:]:
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        continue  # already converted
    text = data.decode("utf-8")
    with open(path, "wb") as f:
        f.write(mark + text.encode(codec))
