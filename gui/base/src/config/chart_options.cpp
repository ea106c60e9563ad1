/*
 * Reads the stored chart options, falling back value by value so that one bad entry does not cost
 * the rest. read_chart_options takes the whole table, reads the shared chain flag and passes the
 * sub-table of an editor type, or null when it is absent, to read_chart_type_options. That
 * function picks single fields through read_bool_option and read_choice_option, which log a
 * warning for a value they cannot use; a missing key falls back without one. Errors stop there, so
 * both table readers return complete options.
 */
#include <array>

#include <fmt/format.h>

#include <quorvane/base/logger.hpp>
#include <quorvane/config/chart_options.hpp>
#include <quorvane/config/config.hpp>

#include "keys.hpp"

namespace quorvane::config {
namespace {

using chart_options::ChartOptions;
using chart_options::ChartOptionsByType;
using chart_options::EditorType;
using chart_options::FrequencyRange;
using chart_options::MagnitudeRange;

constexpr std::string_view target = "quorvane::widget::chart::options";

void warn_invalid(std::string_view field, std::string_view context, const std::string& error) {
    log::warn(target, "invalid chart option value; falling back to the default",
              {{"field", field}, log::Field::display("context", context), {"error", error}});
}

// A missing key returns the fallback silently; a present key of the wrong type does so with a
// warning naming the key and the editor type.
bool read_bool_option(const TomlTable& table, std::string_view key, bool fallback,
                      EditorType type) {
    const auto found = table.find(key);
    if (found == table.end()) {
        return fallback;
    }
    auto value = chart_option_value(found->second);
    if (!value) {
        warn_invalid(key, to_string(type), value.error());
        return fallback;
    }
    return *value;
}

template <class Choice, std::size_t N>
tl::expected<Choice, std::string> read_choice(const TomlValue& value,
                                              const std::array<Choice, N>& choices) {
    const auto by_name = [&](std::string_view name) -> tl::expected<Choice, std::string> {
        for (const Choice choice : choices) {
            if (stored_word(choice) == name) {
                return choice;
            }
        }
        std::string expected;
        // The wording depends on the number of choices: two give "`a` or `b`", three give "one of
        // `a`, `b`, `c`".
        if constexpr (N == 2) {
            expected =
                fmt::format("`{}` or `{}`", stored_word(choices[0]), stored_word(choices[1]));
        } else {
            expected = "one of ";
            for (std::size_t i = 0; i < N; ++i) {
                expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", stored_word(choices[i]));
            }
        }
        return tl::unexpected(fmt::format("unknown variant `{}`, expected {}", name, expected));
    };
    if (const auto* text = value.get_if<std::string>()) {
        return by_name(*text);
    }
    // A choice may also be written as a table with one key that names it and an empty table or
    // array as its value, as in `{ a = {} }`.
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        return tl::unexpected(
            fmt::format("invalid type: {}, expected string only", describe_value(value)));
    }
    if (table->empty()) {
        return tl::unexpected(std::string("wanted exactly 1 element, found 0 elements"));
    }
    if (table->size() > 1) {
        return tl::unexpected(std::string("wanted exactly 1 element, more than 1 element"));
    }
    // The two size checks above leave exactly one entry, so begin() can be dereferenced.
    const auto& [name, inner] = *table->begin();
    // The name is judged before its content, so an unknown name is the error reported even when
    // the content is wrong too.
    auto choice = by_name(name);
    if (!choice) {
        return choice;
    }
    if (const auto* inner_table = inner.get_if<TomlTable>()) {
        if (!inner_table->empty()) {
            return tl::unexpected(std::string("expected empty table"));
        }
    } else if (const auto* inner_array = inner.get_if<TomlArray>()) {
        if (!inner_array->empty()) {
            return tl::unexpected(std::string("expected empty array"));
        }
    } else {
        return tl::unexpected(fmt::format("expected table, found {}", kind_name(inner)));
    }
    return choice;
}

template <class Choice, std::size_t N>
Choice read_choice_option(const TomlTable& table, std::string_view key, Choice fallback,
                          EditorType type, const std::array<Choice, N>& choices) {
    const auto found = table.find(key);
    if (found == table.end()) {
        return fallback;
    }
    auto choice = read_choice(found->second, choices);
    if (!choice) {
        warn_invalid(key, to_string(type), choice.error());
        return fallback;
    }
    return *choice;
}

}  // namespace

// Accepts a real boolean and nothing else: 1 or the string "true" is an error. It logs nothing,
// leaving the caller to choose the context and the fallback.
tl::expected<bool, std::string> chart_option_value(const TomlValue& value) {
    if (const auto* flag = value.get_if<bool>()) {
        return *flag;
    }
    // A date-time is taken over as its text, so the error names a string.
    const auto* date = value.get_if<TomlDateTime>();
    return tl::unexpected(
        fmt::format("invalid type: {}, expected a boolean",
                    describe_value(date != nullptr ? TomlValue{date->text} : value)));
}

// Null stands for a missing sub-table and gives the type's defaults without a warning, unlike a
// value that is there but is not a table.
ChartOptions read_chart_type_options(const TomlValue* value, EditorType type) {
    const ChartOptions defaults = default_chart_options(type);
    if (value == nullptr) {
        return defaults;
    }
    const auto* table = value->get_if<TomlTable>();
    if (table == nullptr) {
        log::warn(target, "chart options table was not a table; using this type's defaults",
                  {log::Field::display("filter_type", to_string(type))});
        return defaults;
    }
    ChartOptions options;
    options.show_phase =
        read_bool_option(*table, keys::chart_options::show_phase, defaults.show_phase, type);
    // Inside a table that exists, a missing show_all_traces becomes false and a missing range
    // becomes Full, whatever this type's defaults say; show_phase and magnitude do take the type's
    // defaults.
    options.show_all_traces =
        read_bool_option(*table, keys::chart_options::show_all_traces, false, type);
    options.range = read_choice_option(*table, keys::chart_options::range, FrequencyRange::Full,
                                       type, std::array{FrequencyRange::Low, FrequencyRange::Full});
    options.magnitude = read_choice_option(
        *table, keys::chart_options::magnitude, defaults.magnitude, type,
        std::array{MagnitudeRange::Fine, MagnitudeRange::Standard, MagnitudeRange::Wide});
    // The chain flag belongs to the whole set and is read in read_chart_options, so the per-type
    // copy is held at false.
    options.show_chain = false;
    return options;
}

ChartOptionsByType read_chart_options(const TomlValue& value) {
    const auto* table = value.get_if<TomlTable>();
    if (table == nullptr) {
        log::warn(target, "chart_options was not a table; using defaults for every chart type");
        // The whole-default configuration's options, not the per-type ones of a missing key.
        return fallback_chart_options();
    }
    ChartOptionsByType options;
    // A missing or unusable flag leaves the value that a new ChartOptionsByType starts with.
    if (const auto found = table->find(keys::chart_options::show_chain); found != table->end()) {
        auto flag = chart_option_value(found->second);
        if (flag) {
            options.show_chain = *flag;
        } else {
            warn_invalid(keys::chart_options::show_chain, keys::app::chart_options, flag.error());
        }
    }
    const auto lookup = [&](std::string_view key) -> const TomlValue* {
        const auto found = table->find(key);
        return found == table->end() ? nullptr : &found->second;
    };
    options.eq = read_chart_type_options(lookup(keys::chart_options::eq), EditorType::Eq);
    options.crossover =
        read_chart_type_options(lookup(keys::chart_options::crossover), EditorType::Crossover);
    options.fir = read_chart_type_options(lookup(keys::chart_options::fir), EditorType::Fir);
    return options;
}

}  // namespace quorvane::config
