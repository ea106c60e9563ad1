// UTF-16 bodies as UTF-8: pairs joined, every unpaired surrogate and an odd last byte replaced,
// checked against cases worked by hand and against Python's decoder (utf16_reference.py).
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <unicode_text/utf16.hpp>
#include <unicode_text/utf8.hpp>

namespace {

using namespace std::string_literals;
using unicode_text::ByteOrder;
using unicode_text::utf16_to_utf8;

// A lone "-" stands for no bytes. Otherwise two digits make one byte, so "e9" gives 0xE9; an odd
// last digit is dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string from_hex(std::string_view hex) {
    std::string out;
    if (hex == "-") {
        return out;
    }
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

struct Case {
    const char* name;
    std::string little_endian;
    std::string utf8;
};

// The s suffix and the explicit length 4 keep the NUL bytes that a plain literal would end at. The
// pair 3D D8 00 DE is the units D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98
// 80 in UTF-8.
const Case cases[] = {
    {"empty", ""s, ""},
    {"ASCII", "A\0b\0"s, "Ab"},
    {"two and three bytes", "\xE9\x00\xAC\x20"s, "\xC3\xA9\xE2\x82\xAC"},
    {"a pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
    {"a lone lead before a letter",
     std::string("\x3D\xD8"
                 "A\0",
                 4),
     "\xEF\xBF\xBD"
     "A"},
    {"a lone trail", "\x00\xDE"s, "\xEF\xBF\xBD"},
    {"trail then lead", "\x00\xDC\x00\xD8"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"an odd last byte", "A\0B"s, "A\xEF\xBF\xBD"},
    {"a lead cut by the end, one piece", "\x00\xD8\x00"s, "\xEF\xBF\xBD"},
};

TEST(Utf16, JoinsPairsAndReplacesWhatIsNoCharacter) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_to_utf8(c.little_endian, ByteOrder::LittleEndian), c.utf8);
        std::string swapped = c.little_endian;
        // An odd last byte has no partner and stays where it is, so "A\0B" becomes "\0AB" and must
        // still end in one U+FFFD.
        for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
            std::swap(swapped[i], swapped[i + 1]);
        }
        EXPECT_EQ(utf16_to_utf8(swapped, ByteOrder::BigEndian), c.utf8);
    }
}

TEST(Utf16, DecodesAsPythonsDecoderDoes) {
    const char* folder = std::getenv("QUORVANE_TEST_DATA");
    std::ifstream in(std::string(folder != nullptr ? folder : "tests/data") +
                     "/utf16_replaced.txt");
    ASSERT_TRUE(in.good());
    std::size_t rows = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto first = line.find(' ');
        // A row is byte order, UTF-16 in hex, UTF-8 in hex. With no space at all, first is npos
        // and first + 1 wraps to 0, so this search fails too and the one check below covers both.
        const auto second = line.find(' ', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        const std::string_view view(line);
        const ByteOrder byte_order =
            view[0] == 'b' ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
        const std::string text =
            utf16_to_utf8(from_hex(view.substr(first + 1, second - first - 1)), byte_order);
        EXPECT_EQ(text, from_hex(view.substr(second + 1))) << line;
        EXPECT_TRUE(unicode_text::is_valid_utf8(text)) << line;
        ++rows;
    }
    // A cut or empty table would otherwise pass without comparing anything.
    EXPECT_GE(rows, 1000U);
}

}  // namespace
