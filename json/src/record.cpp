/*
 * Reads an integer from 0 up to the caller's maximum and fails on any other value with a sentence
 * naming the expected type.
 */
#include <json/record.hpp>

namespace json {

std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view type) {
    const int c = r.peek_after_whitespace();
    if (c != '-' && (c < '0' || c > '9')) {
        r.fail_invalid_type(type);
    }
    const Number n = r.parse_number();
    // A negative or too large integer is a wrong value, a float a wrong type.
    switch (n.kind) {
        case Number::Kind::Unsigned:
            if (n.u <= max) {
                return n.u;
            }
            [[fallthrough]];
        case Number::Kind::Signed:
            r.fail(fmt::format("invalid value: {}, expected {}", describe(n), type));
        case Number::Kind::Float:
            break;
    }
    r.fail(fmt::format("invalid type: {}, expected {}", describe(n), type));
}

}  // namespace json
