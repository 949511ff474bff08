#!/usr/bin/env python3
"""Writes the inputs of the URL conformance data into a seed folder for the fuzzer.

Usage: make_corpus.py <urltestdata.json> <folder>
"""
import hashlib
import json
import pathlib
import sys

data = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
folder = pathlib.Path(sys.argv[2])
folder.mkdir(parents=True, exist_ok=True)
inputs = {case["input"].encode("utf-8") for case in data if isinstance(case, dict)}
for raw in inputs:
    (folder / hashlib.sha1(raw).hexdigest()).write_bytes(raw)
print(f"{len(inputs)} seeds in {folder}")
