#!/usr/bin/python3
"""Writes tests/data/utf8_replaced.txt: random byte strings, mostly of UTF-8 lead, continuation
and never-used bytes, each with what Python's decoder makes of it with errors="replace" (one
U+FFFD per maximal subpart), encoded again as UTF-8. Run by hand when the cases change; the
tests only read the table."""
import pathlib
import random

rng = random.Random(66)
INTERESTING = [0x00, 0x20, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
               0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF]


def sample():
    length = rng.randint(1, 12)
    return bytes(rng.choice(INTERESTING) if rng.random() < 0.85 else rng.randint(0, 255)
                 for _ in range(length))


lines = ["# bytes (hex) and Python's bytes.decode('utf-8', 'replace') as UTF-8 (hex)"]
for _ in range(2000):
    b = sample()
    lines.append(f"{b.hex()} {b.decode('utf-8', 'replace').encode('utf-8').hex()}")
out = pathlib.Path(__file__).parent / "data" / "utf8_replaced.txt"
out.write_text("\n".join(lines) + "\n")
