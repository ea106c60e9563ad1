#!/usr/bin/env python3
"""Writes data/ed25519_cases.tsv: signature-check cases with the condition each must fail at.

Pure Python after RFC 8032 section 6 (no crypto library), so the table is independent of the
library the application verifies with. Columns (hex of the exact bytes): name, key text,
signature text, message, expected result (0 = verifies, else the failing condition 1-4).
"""
import base64
import hashlib
import os

p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = -121665 * pow(121666, p - 2, p) % p
sqrt_m1 = pow(2, (p - 1) // 4, p)


def point_add(P, Q):
    A, B = (P[1] - P[0]) * (Q[1] - Q[0]) % p, (P[1] + P[0]) * (Q[1] + Q[0]) % p
    C, D = 2 * P[3] * Q[3] * d % p, 2 * P[2] * Q[2] % p
    E, F, G, H = B - A, D - C, D + C, B + A
    return (E * F % p, G * H % p, F * G % p, E * H % p)


def point_mul(s, P):
    Q = (0, 1, 1, 0)
    while s > 0:
        if s & 1:
            Q = point_add(Q, P)
        P = point_add(P, P)
        s >>= 1
    return Q


def recover_x(y, sign):
    if y >= p:
        return None
    x2 = (y * y - 1) * pow(d * y * y + 1, p - 2, p)
    if x2 == 0:
        return None if sign else 0
    x = pow(x2, (p + 3) // 8, p)
    if (x * x - x2) % p != 0:
        x = x * sqrt_m1 % p
    if (x * x - x2) % p != 0:
        return None
    if (x & 1) != sign:
        x = p - x
    return x


def compress(P):
    zinv = pow(P[2], p - 2, p)
    x, y = P[0] * zinv % p, P[1] * zinv % p
    return int.to_bytes(y | ((x & 1) << 255), 32, "little")


def decompress(s):
    y = int.from_bytes(s, "little")
    sign = y >> 255
    y &= (1 << 255) - 1
    x = recover_x(y, sign)
    return None if x is None else (x, y, 1, x * y % p)


gy = 4 * pow(5, p - 2, p) % p
G = (recover_x(gy, 0), gy, 1, recover_x(gy, 0) * gy % p)


def sha512_int(data):
    return int.from_bytes(hashlib.sha512(data).digest(), "little")


def secret_expand(secret):
    h = hashlib.sha512(secret).digest()
    a = int.from_bytes(h[:32], "little")
    a &= (1 << 254) - 8
    a |= 1 << 254
    return a, h[32:]


def public_key(secret):
    return compress(point_mul(secret_expand(secret)[0], G))


def sign(secret, msg):
    a, prefix = secret_expand(secret)
    A = compress(point_mul(a, G))
    r = sha512_int(prefix + msg) % L
    R = compress(point_mul(r, G))
    h = sha512_int(R + A + msg) % L
    return R + int.to_bytes((r + h * a) % L, 32, "little")


# RFC 8032 section 7.1, tests 1-3.
RFC = [
    ("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
    ("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
]


def b64(data):
    return base64.b64encode(data).decode()


def main():
    rows = []

    def add(name, key_text, sig_text, msg, expected):
        rows.append((name, key_text.encode(), sig_text.encode(), msg, expected))

    for index, (secret, public, msg, sig) in enumerate(RFC, 1):
        secret, public, msg, sig = (bytes.fromhex(x) for x in (secret, public, msg, sig))
        assert public_key(secret) == public and sign(secret, msg) == sig, index
        add(f"rfc8032_test_{index}", b64(public), b64(sig), msg, 0)

    secret, public, msg, sig = (bytes.fromhex(x) for x in RFC[0])
    key = b64(public)
    a = secret_expand(secret)[0]
    manifest = b'{"schema":1,"version":"1.4.0","files":{}}\n'
    good = sign(secret, manifest)
    add("manifest_signed", key, b64(good), manifest, 0)
    add("signature_with_line_feed", key, b64(good) + "\n", manifest, 0)
    add("signature_with_spaces_and_breaks", key, "  \r\n" + b64(good) + " \n ", manifest, 0)
    add("manifest_one_byte_changed", key, b64(good), manifest.replace(b"1.4.0", b"1.4.1"), 4)
    add("manifest_white_space_added", key, b64(good), manifest + b"\n", 4)
    add("manifest_with_byte_order_mark", key, b64(good), b"\xef\xbb\xbf" + manifest, 4)
    add("manifest_crlf", key, b64(good), manifest.replace(b"\n", b"\r\n"), 4)

    s = int.from_bytes(good[32:], "little")
    add("s_plus_l", key, b64(good[:32] + int.to_bytes(s + L, 32, "little")), manifest, 4)
    add("s_equals_l", key, b64(good[:32] + int.to_bytes(L, 32, "little")), manifest, 4)

    identity = compress((0, 1, 1, 0))
    # R the neutral element and S = k a: [S]B - [k]A = R holds, so a lenient verifier accepts.
    k = sha512_int(identity + public + manifest) % L
    add("small_order_r", key, b64(identity + int.to_bytes(k * a % L, 32, "little")), manifest, 4)
    # Key and R the neutral element, S = 0: the equation holds for any message.
    add("small_order_key", b64(identity), b64(identity + bytes(32)), manifest, 4)

    # An order-2 point added to the key: a curve point (past condition 3), not a key.
    order2 = (0, p - 1, 1, 0)
    mixed = compress(point_add(point_mul(a, G), order2))
    assert decompress(mixed) is not None
    add("mixed_order_key", b64(mixed), b64(good), manifest, 4)

    noncanonical = int.to_bytes(p + 1, 32, "little")  # y = p + 1, which is 1 modulo p
    add("non_canonical_y_key", b64(noncanonical), b64(good), manifest, 3)
    y = 2
    while recover_x(y, 0) is not None:
        y += 1
    off_curve = int.to_bytes(y, 32, "little")
    add("key_not_on_curve", b64(off_curve), b64(good), manifest, 3)
    x_zero_negative = int.to_bytes(1 | (1 << 255), 32, "little")
    add("key_x_zero_with_sign_bit", b64(x_zero_negative), b64(good), manifest, 3)
    add("bad_key_unreadable_signature", b64(off_curve), "not base64!", manifest, 2)

    add("empty_key", "", b64(good), manifest, 1)
    add("key_unpadded", key.rstrip("="), b64(good), manifest, 1)
    assert "/" in key or "+" in key
    add("key_url_safe", key.replace("+", "-").replace("/", "_"), b64(good), manifest, 1)
    add("key_31_bytes", b64(public[:31]), b64(good), manifest, 1)
    sig_text = b64(good)
    add("signature_unpadded", key, sig_text.rstrip("="), manifest, 2)
    url_safe_sig = base64.urlsafe_b64encode(good).decode()
    assert url_safe_sig != sig_text
    add("signature_url_safe", key, url_safe_sig, manifest, 2)
    add("signature_wrapped", key, sig_text[:40] + "\n" + sig_text[40:], manifest, 2)
    add("signature_63_bytes", key, b64(good[:63]), manifest, 2)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "ed25519_cases.tsv")
    with open(out, "w") as f:
        f.write("# name\tkey text\tsignature text\tmessage\texpected (hex; 0 = verifies)\n")
        for name, key_text, sig, msg, expected in rows:
            f.write(f"{name}\t{key_text.hex()}\t{sig.hex()}\t{msg.hex()}\t{expected}\n")


if __name__ == "__main__":
    main()
