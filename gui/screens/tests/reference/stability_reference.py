#!/usr/bin/python3
"""Pole radii of z^2 + a1 z + a2 for the stability tests, from numpy.roots; a1, a2 as float32."""
import numpy as np

CASES = [(0.0, 1.0001), (0.0, 0.9999995), (0.0, 1.0), (-1.5, 0.5625), (1.9, 0.95)]
for a1, a2 in CASES:
    a1f, a2f = float(np.float32(a1)), float(np.float32(a2))
    radius = max(abs(r) for r in np.roots([1.0, a1f, a2f]))
    growth = np.log(1000.0) / (np.log(radius) * 192000.0) if radius > 1 else 0.0
    print(f"    {{{a1f!r}, {a2f!r}, {radius!r}, {growth!r}}},")
