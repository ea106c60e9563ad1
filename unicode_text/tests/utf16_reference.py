#!/usr/bin/python3
"""Writes tests/data/utf16_replaced.txt: random UTF-16 byte strings, mostly of surrogates, ASCII
and other units, in both byte orders, some of odd length, each with what Python's decoder makes of
it with errors="replace", encoded as UTF-8. Run by hand when the cases change; the tests only
read the table."""
import pathlib
import random

rng = random.Random(16)
UNITS = [0x0041, 0x00E9, 0x20AC, 0xFFFD, 0xFEFF, 0xD800, 0xDBFF, 0xD83D, 0xDC00, 0xDE00, 0xDFFF,
         0x0000, 0xE000, 0xFFFF]


def sample(order):
    units = [rng.choice(UNITS) if rng.random() < 0.85 else rng.randint(0, 0xFFFF)
             for _ in range(rng.randint(0, 8))]
    data = b"".join(u.to_bytes(2, order) for u in units)
    if rng.random() < 0.2:
        data += bytes([rng.randint(0, 255)])
    return data


lines = ["# order, bytes (hex) and Python's bytes.decode('utf-16-XX', 'replace') as UTF-8 (hex)"]
for _ in range(1000):
    order = rng.choice(["little", "big"])
    data = sample(order)
    codec = "utf-16-le" if order == "little" else "utf-16-be"
    text = data.decode(codec, "replace").encode("utf-8")
    lines.append(f"{order[0]} {data.hex() or '-'} {text.hex() or '-'}")
out = pathlib.Path(__file__).parent / "data" / "utf16_replaced.txt"
out.write_text("\n".join(lines) + "\n")
