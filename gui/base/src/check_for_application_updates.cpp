/*
 * Turns the reply of an update check into a version and a URL, and reads and prints versions. A
 * reply goes through read_version_response, which walks the outer JSON record and hands the nested
 * version object to read_version_details, and that in turn takes its numbers through read_i64; a
 * JSON failure raised in that chain ends up as an error string. Version text takes a separate
 * path: parse_version cuts it at the dots and read_piece converts the parts, with an empty
 * optional for text that does not fit. No state is kept between calls.
 */
#include <array>
#include <charconv>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include <json/reader.hpp>
#include <json/record.hpp>
#include <quorvane/base/check_for_application_updates.hpp>
#include <quorvane/build_settings.hpp>
#include <unicode_text/classes.hpp>

#include "update/json_values.hpp"

namespace quorvane {
namespace {

// Reads one dotted part as a plain decimal number: `+7` and `007` both give 7, while an empty
// part, a lone `+`, `++7` and `-7` give nothing.
std::optional<std::uint32_t> read_piece(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return std::nullopt;
    }
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits alone can still be too large: 4294967296 is one past the 32-bit range and is refused
    // rather than wrapped.
    if (ec != std::errc{} || end != piece.data() + piece.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t read_i64(json::Reader& reader) {
    if (reader.peek_after_whitespace() == '-' || (reader.peek() >= '0' && reader.peek() <= '9')) {
        const json::Number number = reader.parse_number();
        switch (number.kind) {
            case json::Number::Kind::Signed:
                return number.i;
            case json::Number::Kind::Unsigned:
                if (number.u <= static_cast<std::uint64_t>(INT64_MAX)) {
                    return static_cast<std::int64_t>(number.u);
                }
                reader.fail(fmt::format("invalid value: {}, expected i64", json::describe(number)));
            case json::Number::Kind::Float:
                break;
        }
        reader.fail(fmt::format("invalid type: {}, expected i64", json::describe(number)));
    }
    reader.fail_invalid_type("i64");
}

Version read_version_details(json::Reader& reader) {
    std::int64_t numbers[3] = {0, 0, 0};
    static constexpr std::array<json::Field, 3> fields{
        json::required("major"), json::required("minor"), json::required("patch")};
    json::read_record(
        reader, fields,
        update::detail::record("struct VersionDetails", "struct VersionDetails with 3 elements"),
        [&](std::size_t field) { numbers[field] = read_i64(reader); });
    // The low 32 bits of each number, as the reply's numbers are not range-checked.
    return Version{static_cast<std::uint32_t>(numbers[0]), static_cast<std::uint32_t>(numbers[1]),
                   static_cast<std::uint32_t>(numbers[2])};
}

}  // namespace

std::string version_text(const Version& version) {
    return fmt::format("{}", version);
}

std::string debug_text(const Version& version) {
    // The doubled braces are fmt's escape for single ones, so 1.2.3 prints as `Version { major: 1,
    // minor: 2, patch: 3 }`.
    return fmt::format("Version {{ major: {}, minor: {}, patch: {} }}", version.major,
                       version.minor, version.patch);
}

std::optional<Version> parse_version(std::string_view text) {
    const std::string_view trimmed = unicode_text::trim_white_space(text);
    std::optional<std::uint32_t> pieces[3];
    std::size_t start = 0;
    for (std::size_t index = 0; index < 3; ++index) {
        if (start > trimmed.size()) {
            return std::nullopt;  // fewer than three pieces
        }
        const std::size_t dot = trimmed.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? trimmed.size() : dot;
        pieces[index] = read_piece(trimmed.substr(start, end - start));
        if (!pieces[index]) {
            return std::nullopt;
        }
        start = dot == std::string_view::npos ? trimmed.size() + 1 : dot + 1;
    }
    return Version{*pieces[0], *pieces[1], *pieces[2]};
}

std::optional<Version> running_version() {
    return parse_version(build_settings::version_text);
}

std::optional<std::string> parse_absolute_url(std::string_view text) {
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) {
        return std::nullopt;
    }
    // The copy gives curl a terminated string. A NUL inside it would make curl see just the part
    // before it, so such text is refused.
    const std::string owned(text);
    // No default scheme is asked for, so text without a scheme fails, while a scheme that curl
    // cannot transfer is accepted.
    if (owned.find('\0') != std::string::npos ||
        curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return std::nullopt;
    }
    char* normalised = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &normalised, CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK ||
        normalised == nullptr) {
        return std::nullopt;
    }
    std::string out(normalised);
    curl_free(normalised);
    return out;
}

tl::expected<LatestVersion, std::string> read_version_response(std::string_view body) {
    try {
        json::Reader reader(body, false);
        LatestVersion latest;
        static constexpr std::array<json::Field, 2> fields{json::required("version"),
                                                           json::required("url")};
        json::read_record(reader, fields,
                          update::detail::record("struct VersionResponse",
                                                 "struct VersionResponse with 2 elements"),
                          [&](std::size_t field) {
                              if (field == 0) {
                                  latest.version = read_version_details(reader);
                              } else {
                                  latest.url = update::detail::read_url(reader);
                              }
                          });
        // A peek below zero means the input has ended; anything else after the object makes the
        // whole reply invalid.
        if (reader.peek_after_whitespace() >= 0) {
            reader.fail_syntax_here("trailing characters");
        }
        return latest;
    } catch (const json::Failure& failure) {
        return tl::unexpected(update::json_error_text(update::detail::json_error(body, failure)));
    }
}

}  // namespace quorvane
