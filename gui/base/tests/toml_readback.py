#!/usr/bin/env python3
"""Reads the documents our TOML writer produced with Python's own TOML parser and compares them
with the values they were written from."""
import json
import math
import pathlib
import subprocess
import sys
import tempfile
import tomllib


def decode(value):
    if isinstance(value, dict):
        if set(value) == {"$float"}:
            return float(value["$float"])
        return {key: decode(item) for key, item in value.items()}
    if isinstance(value, list):
        return [decode(item) for item in value]
    return value


def same(read, expected, path):
    if isinstance(expected, float):
        if not isinstance(read, float):
            return f"{path}: {read!r} is not a float"
        if math.isnan(expected):
            return None if math.isnan(read) else f"{path}: {read!r} is not nan"
        # The single-precision value widened to double must come back exactly, sign of zero too.
        if read != expected or math.copysign(1, read) != math.copysign(1, expected):
            return f"{path}: {read!r} != {expected!r}"
        return None
    if isinstance(expected, dict):
        if not isinstance(read, dict) or set(read) != set(expected):
            return f"{path}: keys {sorted(read) if isinstance(read, dict) else read!r} != {sorted(expected)}"
        for key in expected:
            problem = same(read[key], expected[key], f"{path}.{key}")
            if problem:
                return problem
        return None
    if isinstance(expected, list):
        if not isinstance(read, list) or len(read) != len(expected):
            return f"{path}: {read!r} != {expected!r}"
        for index, (a, b) in enumerate(zip(read, expected)):
            problem = same(a, b, f"{path}[{index}]")
            if problem:
                return problem
        return None
    if type(read) is not type(expected) or read != expected:
        return f"{path}: {read!r} != {expected!r}"
    return None


def main():
    generator = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([generator, folder], check=True)
        samples = sorted(pathlib.Path(folder).glob("*.toml"))
        if len(samples) < 4:
            print(f"expected at least 4 samples, found {len(samples)}")
            return 1
        failures = 0
        for sample in samples:
            with sample.open("rb") as handle:
                read = tomllib.load(handle)
            expected = decode(json.loads(sample.with_suffix(".json").read_text(encoding="utf-8")))
            problem = same(read, expected, sample.stem)
            print(f"{sample.stem}: {'ok' if problem is None else problem}")
            failures += problem is not None
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
