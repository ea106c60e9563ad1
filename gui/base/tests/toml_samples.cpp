// Writes configuration and notes documents with our TOML writer, each beside a JSON rendering of
// the values it should hold, for an independent TOML parser to check (tests/toml_readback.py).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <quorvane/base/notes_store.hpp>
#include <quorvane/config/config.hpp>

namespace {

using namespace quorvane;

// Escapes only what JSON demands: the quote, the backslash and bytes below 0x20. Bytes from 0x80
// up are copied as they stand, so the result is valid JSON only when the input is valid UTF-8.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 lead byte such as 0xC3 is negative and would pass the test
        // for less than 0x20, so the comparison is made on the unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += fmt::format("\\u{:04x}", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Floats travel as text so that nan, infinities and the sign of zero survive JSON.
std::string json_float(float value) {
    // Seventeen significant digits of the widened value are enough to get the same float back:
    // 0.1F is written as 0.10000000149011612. The doubled braces print as single ones.
    return fmt::format("{{\"$float\": \"{}\"}}",
                       std::isnan(value)   ? std::string("nan")
                       : std::isinf(value) ? std::string(value > 0 ? "inf" : "-inf")
                                           : fmt::format("{:.17g}", static_cast<double>(value)));
}

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

std::string json_pair(float a, float b) {
    return fmt::format("[{}, {}]", json_float(a), json_float(b));
}

// A set iterates in ascending order, so {0, 7, 3} gives [0, 3, 7]. Numbers are bare integers: a
// reader that keeps JSON numbers as doubles would round the large ones.
std::string json_set(const std::set<std::uint64_t>& numbers) {
    std::string out = "[";
    for (const auto number : numbers) {
        // The opening bracket already counts as one character, so a size above 1 means that a
        // number has been written and a comma is due.
        out += fmt::format("{}{}", out.size() > 1 ? ", " : "", number);
    }
    return out + "]";
}

std::string json_chart_type(const chart_options::ChartOptions& options) {
    return fmt::format(
        "{{\"show_phase\": {}, \"show_all_traces\": {}, \"range\": {}, \"magnitude\": {}}}",
        json_bool(options.show_phase), json_bool(options.show_all_traces),
        json_string(chart_options::stored_word(options.range)),
        json_string(chart_options::stored_word(options.magnitude)));
}

// Reads the same Config that goes to the TOML writer, but shares none of its layout code. Key
// names, nesting and the version number are spelled out here by hand, so a change to the written
// format has to be repeated here.
std::string json_config(const config::Config& c) {
    const auto& a = c.app;
    const auto& w = c.window;
    std::string app = fmt::format(
        "\"show_safety_message_on_startup\": {}, \"check_for_updates_on_startup\": {}, "
        "\"log_level\": {}, \"show_notes\": {}, \"chart_options\": {{\"show_chain\": {}, \"eq\": "
        "{}, \"crossover\": {}, \"fir\": {}}}",
        json_bool(a.show_safety_message_on_startup), json_bool(a.check_for_updates_on_startup),
        json_string(config::stored_word(a.log_level)), json_bool(a.show_notes),
        json_bool(a.chart_options.show_chain), json_chart_type(a.chart_options.eq),
        json_chart_type(a.chart_options.crossover), json_chart_type(a.chart_options.fir));
    // With no exclusions the key is left out altogether instead of holding an empty object. An
    // entry whose two sets are both empty is still listed, with two empty lists.
    if (!a.overview_exclusions.empty()) {
        std::string entries;
        for (const auto& [key, entry] : a.overview_exclusions) {
            entries += fmt::format("{}{}: {{\"included\": {}, \"excluded\": {}}}",
                                   entries.empty() ? "" : ", ", json_string(key),
                                   json_set(entry.included), json_set(entry.excluded));
        }
        app += fmt::format(", \"overview_exclusions\": {{{}}}", entries);
    }
    // app holds only members without their enclosing braces, which is what lets the exclusions be
    // appended above; the braces are added here.
    return fmt::format(
        "{{\"version\": 5, \"app\": {{{}}}, \"window\": {{\"position\": {}, \"size\": {}, "
        "\"filter_editor_position\": {}, \"filter_editor_size\": {}, \"telemetry_position\": {}, "
        "\"telemetry_size\": {}, \"scale_factor\": {}, \"fitted_once\": {}}}}}",
        app, json_pair(w.position.x, w.position.y), json_pair(w.size.width, w.size.height),
        json_pair(w.filter_editor_position.x, w.filter_editor_position.y),
        json_pair(w.filter_editor_size.width, w.filter_editor_size.height),
        json_pair(w.telemetry_position.x, w.telemetry_position.y),
        json_pair(w.telemetry_size.width, w.telemetry_size.height), json_float(w.scale_factor),
        json_bool(w.fitted_once));
}

std::string json_notes(const notes_store::Entries& entries) {
    std::string profiles;
    // A profile with neither notes nor output notes still appears, as an empty object.
    for (const auto& [key, entry] : entries) {
        std::string fields;
        if (!entry.notes.empty()) {
            fields = fmt::format("\"notes\": {}", json_string(entry.notes));
        }
        // Trailing empty texts are trimmed from a copy, while earlier ones stay because removing
        // them would shift the texts after them: {"", "sub", "", ""} becomes ["", "sub"]. {"", ""}
        // is trimmed to nothing and writes no list.
        auto outputs = entry.output_notes;
        while (!outputs.empty() && outputs.back().empty()) {
            outputs.pop_back();
        }
        if (!outputs.empty()) {
            std::string list;
            for (const auto& text : outputs) {
                list += (list.empty() ? "" : ", ") + json_string(text);
            }
            fields += fmt::format("{}\"output_notes\": [{}]", fields.empty() ? "" : ", ", list);
        }
        profiles +=
            fmt::format("{}{}: {{{}}}", profiles.empty() ? "" : ", ", json_string(key), fields);
    }
    return fmt::format("{{\"version\": 1, \"profiles\": {{{}}}}}", profiles);
}

void write_sample(const std::filesystem::path& folder, const std::string& name,
                  const std::string& toml, const std::string& json) {
    // Binary mode stops Windows from turning each \n into \r\n, which would change the bytes the
    // writer produced. Each stream is a temporary, so its file is closed at the end of the
    // statement.
    std::ofstream(folder / (name + ".toml"), std::ios::binary) << toml;
    std::ofstream(folder / (name + ".json"), std::ios::binary) << json;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const config::Config defaults = config::default_config();
    write_sample(folder, "config_default", *config::write_config_document(defaults),
                 json_config(defaults));

    config::Config odd = defaults;
    odd.app.log_level = config::LogLevel::Error;
    odd.app.show_notes = true;
    odd.app.chart_options.show_chain = true;
    odd.app.chart_options.eq.magnitude = chart_options::MagnitudeRange::Wide;
    odd.app.overview_exclusions["ABCD-EF01-2345-6789/4"] = {{0, 7, 3}, {}};
    // This is 2^63 - 1, the largest integer that a signed 64-bit TOML reader can hold.
    odd.app.overview_exclusions["plain_key-9"] = {{}, {9223372036854775807ULL}};
    // Mixes characters that TOML and JSON treat differently: TOML forbids a raw 0x7f in a quoted
    // key, while JSON allows it, so json_string leaves it alone.
    odd.app.overview_exclusions["quote \" backslash \\ tab \t bell \x07 del \x7f"] = {{1}, {2}};
    odd.app.overview_exclusions["ünïcödé ✓"] = {};
    // TOML accepts an empty key only in its quoted form.
    odd.app.overview_exclusions[""] = {{5}, {}};
    odd.window.position = {-1920.5F, 1e-8F};
    // The second value is the largest finite float.
    odd.window.size = {1e20F, 3.4028235e38F};
    odd.window.filter_editor_position = {NAN, -0.0F};
    odd.window.filter_editor_size = {INFINITY, -INFINITY};
    // 16777217 is 2^24 + 1, which no float can hold; it is stored as 16777216, and both documents
    // must show that value.
    odd.window.telemetry_position = {0.1F, 16777217.0F};
    odd.window.telemetry_size = {std::numeric_limits<float>::denorm_min(), 1.5F};
    odd.window.scale_factor = 1.1F;
    odd.window.fitted_once = true;
    write_sample(folder, "config_odd_values", *config::write_config_document(odd),
                 json_config(odd));

    write_sample(folder, "notes_empty", *notes_store::write_notes_document({}), json_notes({}));
    // The second entry has nothing to keep and is expected as an empty object; the first exercises
    // a line break, a tab and the trimming of trailing output notes.
    const notes_store::Entries entries = {
        {"ABCD-EF01-2345-6789/1", {"Living room\nsecond line\twith tab", {"", "sub", "", ""}}},
        {"ABCD-EF01-2345-6789/2", {"", {"", ""}}},
        {"odd \"key\" \\ /", {"quote \" backslash \\ control \x01\x1f del \x7f", {}}},
        {"ünïcödé ✓", {"ünïcödé ✓ 🎛", {"ä", "", "ö"}}},
        {"", {"empty key", {}}},
    };
    write_sample(folder, "notes_entries", *notes_store::write_notes_document(entries),
                 json_notes(entries));
    return 0;
}
