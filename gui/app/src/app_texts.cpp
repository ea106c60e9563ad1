/*
 * Builds the wording shown for devices, self resets, hotplug errors and profile imports. No
 * function here keeps state; each result depends on the arguments and on the formatting helpers
 * called. The longest path is the import message: limit_violation_message names the file and slot,
 * then asks violation_sentence for one sentence per violation. That function visits the variant,
 * chooses its nouns with channel_word and is_taps, and gets the bracketed figures from detail,
 * which sends values with a LimitKind through amount so that delays get their unit.
 */
#include <fmt/format.h>

#include <quorvane/app/app_texts.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane {

using dsp_device::session::DeviceId;
using dsp_protocol::ChannelType;
using dsp_protocol::profile::LimitKind;
using dsp_protocol::profile::LimitViolation;

// The alternate flag selects a form over several lines, with four-space indents and trailing
// commas; otherwise everything stays on one line. Doubled braces are fmt's escape for literal
// ones, so a demo Ostrel reads DemoDevice { model: "Ostrel" }.
std::string device_notice_text(const DeviceId& device, bool alternate) {
    // The name follows the model's code alone.
    const auto name = [](dsp_protocol::DeviceModel model) {
        // Every model other than Ostrel takes the second name, so a newly added enumerator would
        // compile and be shown as "Pellow".
        return model == dsp_protocol::DeviceModel::Ostrel ? "Ostrel" : "Pellow";
    };
    return std::visit(
        Overloaded{[&](const DeviceId::Physical& p) {
                       const auto serial = dsp_protocol::to_string(p.serial_number);
                       return alternate ? fmt::format(
                                              "PhysicalDevice {{\n    model: \"{}\",\n    "
                                              "serial_number: \"{}\",\n}}",
                                              name(p.model), serial)
                                        : fmt::format(
                                              "PhysicalDevice {{ model: \"{}\", serial_number: "
                                              "\"{}\" }}",
                                              name(p.model), serial);
                   },
                   [&](const DeviceId::Demo& d) {
                       return alternate
                                  ? fmt::format("DemoDevice {{\n    model: \"{}\",\n}}",
                                                name(d.model))
                                  : fmt::format("DemoDevice {{ model: \"{}\" }}", name(d.model));
                   }},
        device.value);
}

std::string self_reset_reason_text(const dsp_device::SelfResetReason& reason) {
    using Kind = dsp_device::SelfResetReason::Kind;
    // There is no default label, so a compiler can warn when a kind is added. Unknown breaks out
    // to the shared return, which also catches a value outside the enumerators; a raw value of 7
    // gives "Unknown(7)".
    switch (reason.kind) {
        case Kind::Controller:
            return "Controller";
        case Kind::Flash:
            return "Flash";
        case Kind::Hold:
            return "Hold";
        case Kind::Unknown:
            break;
    }
    return fmt::format("Unknown({})", reason.raw);
}

std::string debug_text(const std::optional<dsp_protocol::DeviceModel>& model) {
    if (!model) {
        return "None";
    }
    return fmt::format("Some({})", dsp_protocol::debug_text(*model));
}

std::string hotplug_failure_text(const dsp_device::session::WatchError& error) {
    return "could not start USB hotplug watcher: " + error.message;
}

namespace {

std::string_view channel_word(ChannelType type) {
    return type == ChannelType::Input ? "Input" : "Output";
}

std::string_view channel_word(LimitKind kind) {
    // Only the two input kinds are listed and the rest, OutputDelay included, count as output. A
    // new input kind must be added here or its message names the wrong side.
    return kind == LimitKind::InputFirTaps || kind == LimitKind::InputBiquads ? "Input" : "Output";
}

// Delays count hundredths of a millisecond: 1250 is "12.50 ms", 1000 "10 ms".
std::string amount(LimitKind kind, std::size_t value) {
    if (kind != LimitKind::OutputDelay) {
        return fmt::format("{}", value);
    }
    if (value % 100 == 0) {
        return fmt::format("{} ms", value / 100);
    }
    // The two-digit padding keeps the hundredths in place: 1205 becomes "12.05 ms", where an
    // unpadded remainder would read "12.5 ms".
    return fmt::format("{}.{:02} ms", value / 100, value % 100);
}

// Both figures are formatted under the same kind, so a delay of 1250 against 1000 gives "(12.50 ms
// used, 10 ms max)", while taps and biquads stay plain counts.
std::string detail(LimitKind kind, std::size_t used, std::size_t max) {
    return fmt::format("({} used, {} max)", amount(kind, used), amount(kind, max));
}

// For violations that carry no LimitKind; their figures are always bare counts.
std::string detail(std::size_t used, std::size_t max) {
    return fmt::format("({} used, {} max)", used, max);
}

// False covers delays as well as biquads. Callers therefore test for OutputDelay first and may
// then treat false as biquad.
bool is_taps(LimitKind kind) {
    return kind == LimitKind::InputFirTaps || kind == LimitKind::OutputFirTaps;
}

std::string violation_sentence(const LimitViolation& violation) {
    return std::visit(
        Overloaded{[](const LimitViolation::TotalLimit& v) {
                       const auto d = detail(v.kind, v.found, v.limit);
                       // Delay has to leave before the filter wording below, since it is not a tap
                       // kind and would otherwise be reported as a biquad limit.
                       if (v.kind == LimitKind::OutputDelay) {
                           return "Total output delay exceeds the limit " + d + ".";
                       }
                       if (is_taps(v.kind)) {
                           return fmt::format("{} FIR filters exceed the shared tap limit {}.",
                                              channel_word(v.kind), d);
                       }
                       return fmt::format("{} filters exceed the biquad limit {}.",
                                          channel_word(v.kind), d);
                   },
                   [](const LimitViolation::ChannelLimit& v) {
                       // Channels are stored from zero and shown from one. Channel 2 with
                       // OutputDelay, 1250 found and a limit of 1000, ends as "Output 3 exceeds
                       // the delay limit (12.50 ms used, 10 ms max)."
                       const auto name = fmt::format("{} {}", channel_word(v.kind), v.channel + 1);
                       const auto d = detail(v.kind, v.found, v.limit);
                       const std::string_view what = v.kind == LimitKind::OutputDelay ? "delay"
                                                     : is_taps(v.kind)                ? "FIR tap"
                                                                                      : "biquad";
                       return fmt::format("{} exceeds the {} limit {}.", name, what, d);
                   },
                   [](const LimitViolation::UnsupportedDacFilterShape&) {
                       // std::visit needs the same return type from each handler, so the literal
                       // is made a std::string to match the fmt::format results.
                       return std::string("Unsupported DAC filter.");
                   },
                   [](const LimitViolation::Unrepresentable& v) {
                       return fmt::format("{} {}: filter coefficients out of range.",
                                          channel_word(v.channel_type), v.channel_index + 1);
                   },
                   [](const LimitViolation::ChannelBandCount& v) {
                       return fmt::format("{} {} exceeds the band limit {}.",
                                          channel_word(v.channel_type), v.channel_index + 1,
                                          detail(v.found, v.limit));
                   },
                   [](const LimitViolation::BandRecords& v) {
                       return fmt::format("{} filters exceed the band record limit {}.",
                                          channel_word(v.channel_type), detail(v.found, v.limit));
                   },
                   [](const LimitViolation::CustomBandSections& v) {
                       // Both indices are zero-based, so channel 0 and band 4 are shown as channel
                       // 1 and filter 5.
                       return fmt::format("{} {} filter {} exceeds the section limit {}.",
                                          channel_word(v.channel_type), v.channel_index + 1,
                                          v.band_index + 1, detail(v.found, v.limit));
                   }},
        violation.value);
}

// The final component when the path ends in a name, else the whole path.
std::string file_name_text(const std::filesystem::path& path) {
    // A path ending in a separator, such as "presets/", has an empty filename, and a final "." or
    // ".." tells the reader nothing. Those cases show the path as given.
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return file_ops::path_display_string(path);
    }
    return file_ops::path_display_string(name);
}

}  // namespace

std::string limit_violation_message(const std::filesystem::path& path, dsp_protocol::ProfileId slot,
                                    std::span<const LimitViolation> list) {
    std::string text = fmt::format("Imported \"{}\" into Profile {}.", file_name_text(path),
                                   dsp_protocol::slot_number(slot));
    // An import without violations ends after its first sentence, with no word about saving.
    if (list.empty()) {
        return text;
    }
    // Sentences follow the order of the list, each after one space, and repeated violations are
    // repeated in the text.
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += ' ';
        text += violation_sentence(list[i]);
    }
    text += "  Saving disabled until resolved.";
    return text;
}

std::string export_slot_label(dsp_protocol::ProfileId slot) {
    // Uses the same slot_number conversion as the import message, so both give a slot the same
    // number.
    return fmt::format("Profile {}", dsp_protocol::slot_number(slot));
}

}  // namespace quorvane
