/*
 * Computes a keyed 64-bit SipHash with one mixing round per eight-byte block and three at the end.
 * Input is read low byte first, so the result does not depend on the machine's byte order. The
 * word form lays its numbers out as bytes and passes them to the byte form.
 */
#include <bit>
#include <vector>

#include <quorvane/base/siphash.hpp>

namespace quorvane {

namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Takes at most eight bytes, since a larger index would shift past the 64 bits.
std::uint64_t load_le(std::span<const std::uint8_t> bytes) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        m |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return m;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        s.compress(load_le(bytes.subspan(i, 8)));
    }
    // The tail holds zero to seven bytes, which leaves the top byte free for the length. Ten input
    // bytes give one whole block, then two tail bytes with 10 in the top byte.
    const std::uint64_t last =
        load_le(bytes.subspan(whole)) | (std::uint64_t{bytes.size() & 0xff} << 56);
    s.compress(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) {
        s.round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13_words(std::span<const std::uint64_t> words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 8);
    for (const std::uint64_t w : words) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        }
    }
    return siphash13(bytes);
}

}  // namespace quorvane
