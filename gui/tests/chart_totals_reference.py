#!/usr/bin/python3
"""Writes tests/data/chart_totals.txt: random biquad cascades evaluated with numpy, and the
element-wise products the chart's total response must equal (with 20·log10|v| and arg v in
degrees). Run by hand when the cases change; the tests only read the table."""
import pathlib

import numpy as np

rng = np.random.default_rng(24)
FS = 96000.0


def cascade(sections, n):
    f = 20.0 * (1000.0 ** (np.arange(n) / (n - 1)))
    z1 = np.exp(-1j * 2 * np.pi * f / FS)
    h = np.ones(n, dtype=complex)
    for b0, b1, b2, a1, a2 in sections:
        h *= (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1)
    return h


def random_sections(count):
    out = []
    for _ in range(count):
        r, theta = rng.uniform(0.3, 0.95), rng.uniform(0.01, 3.0)
        a1, a2 = -2 * r * np.cos(theta), r * r
        b = rng.uniform(-1.0, 1.0, 3)
        b[0] += 1.5
        out.append((b[0], b[1], b[2], a1, a2))
    return out


responses = {
    "a": cascade(random_sections(4), 1024),
    "b": cascade(random_sections(3), 1000),
    "c": cascade(random_sections(2), 1024),
    "extra": cascade(random_sections(2), 1024),
}


def product(names):
    first = responses[names[0]].copy()
    for name in names[1:]:
        factor = responses[name]
        n = min(len(first), len(factor))
        first[:n] *= factor[:n]
    return first


cases = {
    "a_b_c_extra": ["a", "b", "c", "extra"],
    "a_extra": ["a", "extra"],
    "a_b": ["a", "b"],
}

lines = ["# name count, then count lines: re im (responses) or re im db phase (products)"]
for name, values in responses.items():
    lines.append(f"response {name} {len(values)}")
    lines += [f"{v.real!r} {v.imag!r}" for v in values]
for name, factors in cases.items():
    values = product(factors)
    single = values.astype(np.complex64)
    db = 20.0 * np.log10(np.abs(single).astype(np.float64))
    phase = np.degrees(np.angle(single).astype(np.float64))
    lines.append(f"product {name} {len(values)}")
    lines += [f"{v.real!r} {v.imag!r} {d!r} {p!r}" for v, d, p in zip(values, db, phase)]

out = pathlib.Path(__file__).parent / "data" / "chart_totals.txt"
out.write_text("\n".join(lines) + "\n")
