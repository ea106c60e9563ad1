/*
 * Checks a detached Ed25519 signature over the manifest's bytes with a public key, both given as
 * base64 text. libsodium does the decoding and the verification; the field arithmetic serves a
 * separate test that the key's 32 bytes decode to a point on the curve. Values pass between the
 * arithmetic functions as four limbs, and add, sub and mul hand back results below p. Failures
 * become a BadSignature whose text tells whether the key or the signature was at fault.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <sodium.h>

#include <quorvane/update/signature.hpp>
#include <unicode_text/classes.hpp>

namespace quorvane::update {
namespace {

// Field elements modulo p = 2^255 - 19 in four 64-bit limbs, little-endian. Only point decoding
// needs them, so plain and short beats fast.
using Fe = std::array<std::uint64_t, 4>;
__extension__ typedef unsigned __int128 u128;  // NOLINT(modernize-use-using)

constexpr Fe field_p = {0xFFFFFFFFFFFFFFEDULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL,
                        0x7FFFFFFFFFFFFFFFULL};

bool less_than(const Fe& a, const Fe& b) {
    for (std::size_t i = 4; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

// Meant for a >= b; otherwise the result wraps modulo 2^256. When a limb is too small the 128-bit
// difference wraps, which sets its upper half and so becomes the borrow for the next limb.
Fe raw_sub(const Fe& a, const Fe& b) {
    Fe out{};
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
        out[i] = static_cast<std::uint64_t>(d);
        borrow = static_cast<std::uint64_t>(d >> 64) != 0 ? 1 : 0;
    }
    return out;
}

// Any four-limb value is below 2^256 = 2p + 38, so at most two subtractions bring it under p.
Fe canonical(Fe a) {
    while (!less_than(a, field_p)) {
        a = raw_sub(a, field_p);
    }
    return a;
}

// Adds 38 * carry (2^256 = 38 mod p) until nothing carries out.
Fe fold(Fe a, std::uint64_t carry) {
    // A carry of 1 adds 38 to the value. If that overflows the four limbs again, what remains is
    // tiny for the small carries add and mul produce, and the next round ends the loop.
    while (carry != 0) {
        u128 c = static_cast<u128>(carry) * 38;
        for (std::size_t i = 0; i < 4; ++i) {
            c += a[i];
            a[i] = static_cast<std::uint64_t>(c);
            c >>= 64;
        }
        carry = static_cast<std::uint64_t>(c);
    }
    return a;
}

Fe add(const Fe& a, const Fe& b) {
    Fe out{};
    u128 c = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        c += static_cast<u128>(a[i]) + b[i];
        out[i] = static_cast<std::uint64_t>(c);
        c >>= 64;
    }
    return canonical(fold(out, static_cast<std::uint64_t>(c)));
}

Fe sub(const Fe& a, const Fe& b) {
    const Fe x = canonical(a);
    const Fe y = canonical(b);
    if (!less_than(x, y)) {
        return raw_sub(x, y);
    }
    // raw_sub must not go below zero, so the smaller-minus-larger case adds p - y instead: 3 - 5
    // becomes 3 + (p - 5) = p - 2.
    return add(x, raw_sub(field_p, y));
}

Fe mul(const Fe& a, const Fe& b) {
    std::array<std::uint64_t, 8> t{};
    for (std::size_t i = 0; i < 4; ++i) {
        u128 c = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // The largest product plus two full limbs is exactly 2^128 - 1, so this sum cannot
            // overflow.
            c += static_cast<u128>(a[i]) * b[j] + t[i + j];
            t[i + j] = static_cast<std::uint64_t>(c);
            c >>= 64;
        }
        t[i + 4] = static_cast<std::uint64_t>(c);
    }
    // Each upper limb weighs 2^256 times its lower partner, so multiplying it by 38 folds the
    // 512-bit product into four limbs and a small carry.
    Fe low{};
    u128 c = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        c += static_cast<u128>(t[i + 4]) * 38 + t[i];
        low[i] = static_cast<std::uint64_t>(c);
        c >>= 64;
    }
    return canonical(fold(low, static_cast<std::uint64_t>(c)));
}

// Square and multiply from the highest bit down. For exponent 5, binary 101, the result goes 1, b,
// b^2, b^5; the leading zero bits just square 1.
Fe power(const Fe& base, const Fe& exponent) {
    Fe result = {1, 0, 0, 0};
    for (std::size_t limb = 4; limb-- > 0;) {
        for (unsigned bit = 64; bit-- > 0;) {
            result = mul(result, result);
            if (((exponent[limb] >> bit) & 1U) != 0) {
                result = mul(result, base);
            }
        }
    }
    return result;
}

Fe from_small(std::uint64_t value) {
    return {value, 0, 0, 0};
}

bool is_zero(const Fe& a) {
    const Fe c = canonical(a);
    return (c[0] | c[1] | c[2] | c[3]) == 0;
}

// Standard base64 with exact padding after a Unicode white-space trim, of exactly `length` bytes.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t length) {
    const std::string_view trimmed = unicode_text::trim_white_space(text);
    // Decoding never yields more bytes than characters, and the extra one keeps the buffer
    // non-empty for empty text.
    std::vector<unsigned char> bytes(trimmed.size() + 1);
    std::size_t decoded = 0;
    // No end pointer: with one, libsodium reports success when it stops at a bad character.
    if (sodium_base642bin(bytes.data(), bytes.size(), trimmed.data(), trimmed.size(), nullptr,
                          &decoded, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != length) {
        return std::nullopt;
    }
    bytes.resize(decoded);
    return bytes;
}

ManifestError bad_signature(std::string_view text) {
    return ManifestError{ManifestError::BadSignature{std::string(text)}};
}

}  // namespace

bool decodes_as_curve_point(std::span<const unsigned char, 32> encoding) {
    Fe y{};
    for (std::size_t i = 0; i < 32; ++i) {
        y[i / 8] |= static_cast<std::uint64_t>(encoding[i]) << (8 * (i % 8));
    }
    // The top bit of the last byte carries the sign of x and is not part of y, so it is taken out
    // before y is compared with p.
    const bool sign = (y[3] >> 63) != 0;
    y[3] &= 0x7FFFFFFFFFFFFFFFULL;
    if (!less_than(y, field_p)) {
        return false;  // a non-canonical y
    }
    // d = -121665 / 121666
    const Fe p_minus_2 = raw_sub(field_p, from_small(2));
    const Fe d = sub(from_small(0), mul(from_small(121665), power(from_small(121666), p_minus_2)));
    const Fe yy = mul(y, y);
    const Fe u = sub(yy, from_small(1));
    const Fe v = add(mul(d, yy), from_small(1));
    // x = u v^3 (u v^7)^((p-5)/8); a root exists when v x^2 is u or -u.
    const Fe exponent = {0xFFFFFFFFFFFFFFFDULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL,
                         0x0FFFFFFFFFFFFFFFULL};
    const Fe v3 = mul(mul(v, v), v);
    const Fe v7 = mul(mul(v3, v3), v);
    const Fe x = mul(mul(u, v3), power(mul(u, v7), exponent));
    const Fe vxx = mul(v, mul(x, x));
    // Both signs count: when v x^2 is -u, x times a square root of -1 is the root, and only its
    // existence matters here.
    const bool root = is_zero(sub(vxx, u)) || is_zero(add(vxx, u));
    if (!root) {
        return false;
    }
    // x = 0 has no negative twin: the sign bit must be clear.
    return !(is_zero(x) && sign);
}

tl::expected<void, ManifestError> verify_manifest_signature(std::span<const std::byte> manifest,
                                                            std::string_view signature_text,
                                                            std::string_view key_text) {
    if (sodium_init() < 0) {
        return tl::unexpected(bad_signature("this build's release public key is not readable"));
    }
    // The key is examined before the signature, so a build with an unreadable key is reported as
    // such whatever signature text came with it.
    const auto key = decode_base64(key_text, crypto_sign_PUBLICKEYBYTES);
    if (!key) {
        return tl::unexpected(bad_signature("this build's release public key is not readable"));
    }
    const auto signature = decode_base64(signature_text, crypto_sign_BYTES);
    if (!signature) {
        return tl::unexpected(bad_signature("the manifest's signature is not readable"));
    }
    if (!decodes_as_curve_point(std::span<const unsigned char, 32>(key->data(), 32))) {
        return tl::unexpected(bad_signature("this build's release public key is not a valid key"));
    }
    // libsodium 1.0.18 refuses S >= L and small-order R and keys, as the strict rules ask.
    if (crypto_sign_verify_detached(signature->data(),
                                    reinterpret_cast<const unsigned char*>(manifest.data()),
                                    manifest.size(), key->data()) != 0) {
        return tl::unexpected(bad_signature("the signature is not this key's signature over it"));
    }
    return {};
}

}  // namespace quorvane::update
