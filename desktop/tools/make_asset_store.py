#!/usr/bin/env python3
"""Placeholder: writes empty generated sources until the real build step lands."""
import argparse, pathlib
p = argparse.ArgumentParser()
p.add_argument("--src"); p.add_argument("--out"); p.add_argument("--product-name"); p.add_argument("--service-host")
a = p.parse_args()
out = pathlib.Path(a.out); out.mkdir(parents=True, exist_ok=True)
for name in ("asset_store_data.cpp", "page_scripts.cpp"):
    (out / name).write_text("// generated\n")
