// Exact fixed-point numbers of the profile document, and the number texts it writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace dsp_protocol::profile::document {

// How many decimal places a document number carries: gains and frequencies in tenths, delays
// and ripple in hundredths, Q values in thousandths.
enum class DecimalRule : std::uint8_t { Tenths = 1, Hundredths = 2, Thousandths = 3 };

constexpr int decimal_places(DecimalRule rule) {
    return static_cast<int>(rule);
}

// The count a JSON number stands for (12.3 in tenths is 123). The number is judged by the double
// it reads as, through that double's shortest decimal text, which is then scaled exactly: 12.30,
// 1.23e1 and 12.300000000000001 all give 123, while 0.30000000000000004 is a different double
// and is refused. The text must already be a JSON number. Refused, with the sentence as the
// error: a magnitude of 10^12 or more ("1e12 is out of range"), more than 28 fractional digits
// ("... is not a decimal number"), more places than the rule carries ("12.34 has more precision
// than this field carries (at most 1 decimal place)").
tl::expected<std::int64_t, std::string> read_fixed_point(std::string_view number_text,
                                                         DecimalRule rule);

// The count written as a document number: 1000 tenths "100.0", -35 tenths "-3.5".
std::string fixed_point_text(std::int64_t count, DecimalRule rule);

// A double as the document writes it: shortest round-trip digits, plain between 1e-5 and 1e16
// with at least one fractional digit ("0.10000000149011612", "1.0"), else scientific ("1e+16",
// "1.5e-7"); "null" when not finite.
std::string coefficient_text(double value);

// Shortest round-trip digits in plain notation without a trailing ".0" (35, 12.5, -0.01), as
// validation reasons show values.
std::string plain_number_text(double value);

// Shortest round-trip digits in scientific notation without a plus sign (1e39, -3.5e38).
std::string scientific_number_text(double value);

}  // namespace dsp_protocol::profile::document
