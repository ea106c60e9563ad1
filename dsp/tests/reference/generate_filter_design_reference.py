#!/usr/bin/python3
"""Writes the reference tables (*.inc) of the filter design tests.

Run once with Debian's python3-scipy and commit the output; the tests never run Python.
  /usr/bin/python3 generate_filter_design_reference.py
"""

import math
import os

import numpy as np
import scipy
from scipy import signal

RATES = (96000.0, 192000.0)
ORDERS = range(1, 9)
# Crossover frequencies in tenths of a hertz, across the editable range.
FREQUENCIES = (100, 1234, 15000, 120000, 400000)
RIPPLES = (1, 50, 100, 300, 500)  # hundredths of a dB
ATTENUATIONS = (200, 400, 600, 900, 1200)  # tenths of a dB


def num(x):
    x = float(x)
    if x == 0.0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    return repr(x)


def roots(values):
    return "{" + ", ".join("{%s, %s}" % (num(v.real), num(v.imag)) for v in values) + "}"


def rows(sos):
    return "{" + ", ".join("{" + ", ".join(num(c) for c in row) + "}" for row in sos) + "}"


def prototypes():
    out = []
    for n in ORDERS:
        z, p, k = signal.buttap(n)
        out.append(("Butterworth", n, 0.0, z, p, k))
    for norm, name in (("mag", "BesselMagnitude"), ("phase", "BesselPhase")):
        for n in ORDERS:
            z, p, k = signal.besselap(n, norm)
            out.append((name, n, 0.0, z, p, k))
    for rp in (0.01, 0.5, 1.0, 3.0, 5.0):
        for n in ORDERS:
            z, p, k = signal.cheb1ap(n, rp)
            out.append(("Chebyshev1", n, rp, z, p, k))
    for rs in (20.0, 40.0, 60.0, 90.0, 120.0):
        for n in ORDERS:
            z, p, k = signal.cheb2ap(n, rs)
            out.append(("Chebyshev2", n, rs, z, p, k))
    lines = []
    for kind, n, parameter, z, p, k in out:
        lines.append("    {PrototypeKind::%s, %d, %s, %s, %s, %s}," %
                     (kind, n - 1, num(parameter), roots(z), roots(p), num(k)))
    return lines


def crossover_cases():
    lines = []
    shapes = (("Butterworth", "butter", None), ("Bessel", "bessel_mag", "Magnitude"),
              ("Bessel", "bessel_phase", "Phase"), ("Chebyshev1", "cheby1", None),
              ("Chebyshev2", "cheby2", None))
    for shape, ftype, norm in shapes:
        for n in ORDERS:
            for fi, tenths in enumerate(FREQUENCIES):
                ripple = RIPPLES[(n + fi) % len(RIPPLES)]
                attenuation = ATTENUATIONS[(n + fi) % len(ATTENUATIONS)]
                for side, btype in ((5, "lowpass"), (6, "highpass")):
                    for rate_code, fs in enumerate(RATES):
                        sos = signal.iirfilter(n, tenths / 10.0, rp=ripple / 100.0,
                                               rs=attenuation / 10.0, btype=btype,
                                               analog=False, ftype=ftype, output="sos", fs=fs)
                        lines.append(
                            "    {CrossoverShape::%s, %d, Normalisation::%s, %d, %d, %d, %d, "
                            "SampleRate::%s, %s}," %
                            (shape, n - 1, norm or "Magnitude", tenths, ripple, attenuation,
                             side, "Sr96" if rate_code == 0 else "Sr192", rows(sos)))
    return lines


# ---- EQ bands from the published cookbook formulas and from analogue sections ----------

def normalise(b, a):
    b = np.asarray(b, dtype=float)
    a = np.asarray(a, dtype=float)
    return list(b / a[0]) + [1.0] + list(a[1:] / a[0])


def cookbook(kind, f, gain_db, q, fs):
    A = 10 ** (gain_db / 40.0)
    w0 = 2 * math.pi * f / fs
    cw, sw = math.cos(w0), math.sin(w0)
    alpha = sw / (2 * q)
    if kind == "Peak":
        b = [1 + alpha * A, -2 * cw, 1 - alpha * A]
        a = [1 + alpha / A, -2 * cw, 1 - alpha / A]
    elif kind == "Notch":
        b = [1, -2 * cw, 1]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == "AllPassQ":
        b = [1 - alpha, -2 * cw, 1 + alpha]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    else:
        if kind.endswith("Rbj"):
            shelf_slope = 1.0
            alpha = sw / 2 * math.sqrt((A + 1 / A) * (1 / shelf_slope - 1) + 2)
        r = 2 * math.sqrt(A) * alpha
        if kind.startswith("Low"):
            b = [A * ((A + 1) - (A - 1) * cw + r), 2 * A * ((A - 1) - (A + 1) * cw),
                 A * ((A + 1) - (A - 1) * cw - r)]
            a = [(A + 1) + (A - 1) * cw + r, -2 * ((A - 1) + (A + 1) * cw),
                 (A + 1) + (A - 1) * cw - r]
        else:
            b = [A * ((A + 1) + (A - 1) * cw + r), -2 * A * ((A - 1) + (A + 1) * cw),
                 A * ((A + 1) + (A - 1) * cw - r)]
            a = [(A + 1) - (A - 1) * cw + r, 2 * ((A - 1) - (A + 1) * cw),
                 (A + 1) - (A - 1) * cw - r]
    return [normalise(b, a)]


def bilinear_in_p(b, a, f, fs):
    """Bilinear transform of H(p), p = s / (2π f), prewarped so the corner stays at f."""
    x = 1.0 / (2.0 * math.tan(math.pi * f / fs))
    bz, az = signal.bilinear(b, a, fs=x)
    return bz, az


def padded(b, a):
    b = list(b) + [0.0] * (3 - len(b))
    a = list(a) + [0.0] * (3 - len(a))
    return normalise(b, a)


def slope_shelf(low, f, gain_db, slope, fs):
    m = slope + 1
    v = 10 ** (abs(gain_db) / (20.0 * m))
    boost = gain_db > 0
    sections = []
    analogue = []
    if m % 2 == 1:
        analogue.append(([1, v], [1, 1]) if low else ([v, 1], [1, 1]))
    for i in range(1, m // 2 + 1):
        k = 2 * i - 1
        cm = math.cos((1 - k / m) * math.pi / 2)
        if low:
            analogue.append(([1, 2 * v * cm, v * v], [1, 2 * cm, 1]))
        else:
            analogue.append(([v * v, 2 * v * cm, 1], [1, 2 * cm, 1]))
    for b, a in analogue:
        if not boost:
            b, a = a, b
        bz, az = bilinear_in_p(b, a, f, fs)
        sections.append(padded(bz, az))
    return sections


def all_pass(f, order, a1, b1, fs):
    if order == 1:
        bz, az = bilinear_in_p([-a1, 1], [a1, 1], f, fs)
        bz = np.convolve(bz, [1, 1])
        az = np.convolve(az, [1, 1])
    else:
        bz, az = bilinear_in_p([b1, -a1, 1], [b1, a1, 1], f, fs)
    return [padded(bz, az)]


def linkwitz(f0, q0, fp, qp, fs):
    fm = (f0 + fp) / 2
    k = 2 * math.pi * fm / math.tan(math.pi * fm / fs)
    w0 = 2 * math.pi * f0
    wp = 2 * math.pi * fp
    bz, az = signal.bilinear([1, w0 / q0, w0 * w0], [1, wp / qp, wp * wp], fs=k / 2)
    return [padded(bz, az)]


def eq_cases():
    lines = []

    def emit(kind, params, rate_code, sections):
        lines.append("    {FilterType::%s, %s, SampleRate::%s, %s}," %
                     (kind, params, "Sr96" if rate_code == 0 else "Sr192", rows(sections)))

    # (frequency, gain, q) in stored units
    basic = ((1000, 60, 707), (250, -120, 2500), (10000, 30, 500), (123450, -60, 1414),
             (400000, 120, 10000), (100, 300, 100), (47000, -1200, 50000))
    for rate_code, fs in enumerate(RATES):
        for freq, gain, q in basic:
            f, g, qq = freq / 10.0, gain / 10.0, q / 1000.0
            p = "{.frequency = %d, .gain = %d, .q = %d}" % (freq, gain, q)
            for kind in ("Peak", "Notch", "AllPassQ", "HighShelfQ", "LowShelfQ"):
                emit(kind, p, rate_code, cookbook(kind, f, g, qq, fs))
            p = "{.frequency = %d, .gain = %d}" % (freq, gain)
            for kind in ("HighShelfRbj", "LowShelfRbj"):
                emit(kind, p, rate_code, cookbook(kind, f, g, 1.0, fs))
        for slope in range(8):
            for freq, gain, _ in basic[:5]:
                if freq / 10.0 >= fs / 2:
                    continue
                p = "{.frequency = %d, .gain = %d, .slope = %d}" % (freq, gain, slope)
                emit("LowShelf", p, rate_code, slope_shelf(True, freq / 10.0, gain / 10.0,
                                                            slope, fs))
                emit("HighShelf", p, rate_code, slope_shelf(False, freq / 10.0, gain / 10.0,
                                                             slope, fs))
        for freq, a1, b1 in ((1000, 1.0, 1.0), (15000, 0.3, 0.05), (250, 2.5, 4.0),
                             (200000, 0.8, 0.2)):
            p = ("{.frequency = %d, .all_pass_order = 0, .all_pass1_a1 = %s}" %
                 (freq, num(a1)))
            emit("AllPass", p, rate_code, all_pass(freq / 10.0, 1, a1, b1, fs))
            p = ("{.frequency = %d, .all_pass_order = 1, .all_pass2_a1 = %s, "
                 ".all_pass2_b1 = %s}" % (freq, num(a1), num(b1)))
            emit("AllPass", p, rate_code, all_pass(freq / 10.0, 2, a1, b1, fs))
        for f0, q0, fp, qp in ((500, 707, 200, 500), (800, 1200, 250, 707),
                               (4000, 500, 1000, 900), (300, 100, 3000, 50000)):
            p = (".f_zero = %d, .q_zero = %d, .f_pole = %d, .q_pole = %d" %
                 (f0, q0, fp, qp))
            emit("LinkwitzTransform", "{" + p + "}", rate_code,
                 linkwitz(f0 / 10.0, q0 / 1000.0, fp / 10.0, qp / 1000.0, fs))
    return lines


HEADER = """// Generated by generate_filter_design_reference.py with scipy {scipy} and numpy {numpy};
// do not edit. {what}
// clang-format off
"""


def write(path, what, table, type_name, lines):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, path), "w") as out:
        out.write(HEADER.format(scipy=scipy.__version__, numpy=np.__version__, what=what))
        out.write("inline const %s %s[] = {\n" % (type_name, table))
        out.write("\n".join(lines))
        out.write("\n};\n// clang-format on\n")


def main():
    write("prototype_cases.inc", "Analogue prototypes from buttap, besselap, cheb1ap, cheb2ap.",
          "kPrototypeCases", "PrototypeCase", prototypes())
    write("crossover_cases.inc", "Sections from iirfilter(..., output='sos').",
          "kCrossoverCases", "CrossoverCase", crossover_cases())
    write("eq_cases.inc", "EQ sections from the Audio EQ Cookbook formulas and the bilinear\n"
          "// transform of the analogue shelf, all-pass and Linkwitz sections.",
          "kEqCases", "EqCase", eq_cases())


if __name__ == "__main__":
    main()
