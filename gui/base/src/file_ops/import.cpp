/*
 * Turns a file's bytes into a profile for the target model, or a failure into text for the user
 * and the log. decode_profile_file chooses one of two decoders by the file's extension and wraps a
 * refusal together with the path. import_error_message takes such an error, logs it and returns a
 * message, or nothing for a cancel. For a refusal it goes down through nested variants:
 * refused_message, then field_message, which reads the field's path into a place and a parameter
 * before a field_sentence overload words the problem. The debug_text functions follow the same
 * nesting to give the log its detail.
 */
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/load.hpp>
#include <quorvane/base/grouped.hpp>
#include <quorvane/base/logger.hpp>
#include <quorvane/file_ops/import.hpp>
#include <quorvane/overloaded.hpp>

namespace quorvane::file_ops {
namespace {

namespace p = dsp_protocol::profile;
namespace doc = dsp_protocol::profile::document;
using dsp_protocol::DeviceModel;
using DocumentError = doc::DocumentError;
using FieldProblem = doc::FieldProblem;

// Decimal text of value + 1, without overflowing at the largest index.
std::string one_more(std::uint64_t value) {
    // The unsigned sum would wrap to 0 here, so the result is written out. Any other value takes
    // the plain path: index 0 gives "1".
    if (value == std::numeric_limits<std::uint64_t>::max()) {
        return "18446744073709551616";
    }
    return fmt::format("{}", value + 1);
}

// An optional "+" and decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // Drops one sign at most: "+7" gives 7, "++7" fails the digit check below, and "+" alone
    // leaves nothing and is refused.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits alone left, this catches a number too large for 64 bits, such as
    // 18446744073709551616.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The number after the last " at line ", up to the next space.
std::optional<std::uint64_t> line_number(std::string_view text) {
    constexpr std::string_view marker = " at line ";
    const std::size_t at = text.rfind(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(at + marker.size());
    // When no space follows, find gives npos and substr keeps the whole remainder.
    rest = rest.substr(0, rest.find(' '));
    return parse_unsigned(rest);
}

// Also the fallback for field problems that have no sentence of their own; a text without a
// readable line number still gives a complete sentence.
std::string malformed_near_line(std::string_view text) {
    if (const auto line = line_number(text)) {
        return fmt::format("Malformed file near line {}.", *line);
    }
    return "Malformed file.";
}

// What a field's path says about where the failure lies.
struct FieldPlace {
    // Stays "Profile" when the path names no input or output, as for a setting of the whole
    // document.
    std::string channel = "Profile";
    std::optional<std::string> filter;  // the EQ filter's number, from 1
    std::optional<std::string> side;    // "high-pass", "low-pass"
    // The last key in the path that is neither a place nor a container; empty when there is none.
    std::string field;

    // A filter number takes precedence over a side. The three forms are "Output 2, Filter 3: ",
    // "Output 2 high-pass: " and "Output 2: ".
    std::string prefix() const {
        if (filter) {
            return fmt::format("{}, Filter {}: ", channel, *filter);
        }
        if (side) {
            return fmt::format("{} {}: ", channel, *side);
        }
        return channel + ": ";
    }
    // With a channel alone the parameter follows without a colon, as in "Output 2 delay"; with a
    // filter it reads "Output 2, Filter 3: gain".
    std::string named(std::string_view parameter) const {
        if (filter || side) {
            return prefix() + std::string(parameter);
        }
        return fmt::format("{} {}", channel, parameter);
    }
};

// Walks the dotted path piece by piece, turning indexes from 0 into numbers from 1.
// "outputs[1].eq[2].gain_db" gives channel "Output 2", filter "3" and field "gain_db".
FieldPlace read_place(std::string_view path) {
    FieldPlace place;
    std::size_t start = 0;
    while (start <= path.size()) {
        // The last piece has no dot after it, so npos is cut down to the path's length, which also
        // ends the loop below.
        const std::size_t end = std::min(path.find('.', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        start = end + 1;

        const std::size_t bracket = piece.find('[');
        const std::string_view key = piece.substr(0, bracket);
        std::optional<std::uint64_t> index;
        if (bracket != std::string_view::npos) {
            std::string_view inside = piece.substr(bracket + 1);
            while (inside.ends_with(']')) {
                inside.remove_suffix(1);
            }
            index = parse_unsigned(inside);
        }
        // A list name counts as a place only with a readable index. "outputs[1].eq" therefore
        // falls to the last branch and leaves "eq" in the field, which the sentence for TooMany
        // depends on.
        if (key == "inputs" && index) {
            place.channel = "Input " + one_more(*index);
        } else if (key == "outputs" && index) {
            place.channel = "Output " + one_more(*index);
        } else if (key == "eq" && index) {
            place.filter = one_more(*index);
        } else if (key == "high_pass") {
            place.side = "high-pass";
        } else if (key == "low_pass") {
            place.side = "low-pass";
        } else if (key == "crossover" || key == "sections" || key == "taps_f32le_base64") {
            // These name containers, not settings.
        } else {
            // A later key overwrites an earlier one, so the innermost setting is the one named.
            place.field = std::string(key);
        }
        if (end == path.size()) {
            break;
        }
    }
    return place;
}

// Display text only: changing a range or step here alters what the user reads, not what a document
// may hold. The views point at string literals, so copies stay valid.
struct Parameter {
    std::string_view name;
    std::string_view range;
    std::string_view step;
};

// Several keys share one entry: "q", "q_zero" and "q_pole" are all shown as Q. For a key not
// listed here, the range and precision sentences fall back to malformed_near_line.
std::optional<Parameter> parameter_of(std::string_view field) {
    if (field == "frequency_hz" || field == "f_zero_hz" || field == "f_pole_hz") {
        return Parameter{"frequency", "10Hz to 40kHz", "0.1 Hz"};
    }
    if (field == "gain_db") {
        return Parameter{"gain", "-120 to +30 dB", "0.1 dB"};
    }
    if (field == "q" || field == "q_zero" || field == "q_pole") {
        return Parameter{"Q", "0.1 to 50", "0.001"};
    }
    if (field == "delay_ms") {
        return Parameter{"delay", "0 to 655.35 ms", "0.01 ms"};
    }
    if (field == "ripple_db") {
        return Parameter{"ripple", "0.01 to 5 dB", "0.01 dB"};
    }
    if (field == "attenuation_db") {
        return Parameter{"attenuation", "20 to 120 dB", "0.1 dB"};
    }
    return std::nullopt;
}

// What a field's message may draw on: the reader's own text, where the failure lies and the
// parameter there.
struct FieldContext {
    // A view into the failure's text, so a context must not be kept longer than the failure it was
    // made from.
    std::string_view reason;
    FieldPlace place;
    std::optional<Parameter> parameter;
    std::string channel_kind;  // "Input" or "Output": the limits a kind of channel shares
};

// One sentence per problem: a problem without its function here fails to compile.
std::string field_sentence(const FieldContext& c, const FieldProblem::OutOfRange&) {
    // The three fields tested first have no entry in parameter_of and would otherwise be reported
    // as a malformed file. A listed one such as "outputs[0].delay_ms" gives "Output 1 delay out of
    // range (0 to 655.35 ms)."
    if (c.place.field == "sampling_rate_hz") {
        return "Unsupported sampling rate (96kHz or 192kHz).";
    }
    if (c.place.field == "linked_to") {
        return c.place.channel + " is linked to a non-existent output.";
    }
    if (c.place.field == "slope_db_per_octave") {
        return c.place.prefix() + "unsupported slope (6 to 48 dB/octave, in 6 dB steps).";
    }
    if (c.parameter) {
        return fmt::format("{} out of range ({}).", c.place.named(c.parameter->name),
                           c.parameter->range);
    }
    return malformed_near_line(c.reason);
}

std::string field_sentence(const FieldContext& c, const FieldProblem::LrSlope&) {
    return c.place.prefix() + "unsupported Linkwitz-Riley slope (12, 24, 36 or 48 dB/octave).";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Precision&) {
    // "inputs[0].eq[1].q" gives "Input 1, Filter 2: Q has too many decimal places (0.001 steps)."
    if (c.parameter) {
        return fmt::format("{} has too many decimal places ({} steps).",
                           c.place.named(c.parameter->name), c.parameter->step);
    }
    return malformed_near_line(c.reason);
}

std::string field_sentence(const FieldContext& c, const FieldProblem::NotANumber&) {
    // A field without a parameter entry is named by its raw key, so the sentence still points at
    // the setting instead of falling back to a line number.
    return c.place.named(c.parameter ? c.parameter->name : std::string_view{c.place.field}) +
           " is not a number.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::UnknownName&) {
    // Other fields with an unknown name are reported by line, since this wording fits only a
    // filter's kind.
    if (c.place.field == "type" || c.place.field == "shape") {
        return c.place.prefix() + "unknown filter type.";
    }
    return malformed_near_line(c.reason);
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Missing& p) {
    return c.place.prefix() + "missing " + p.member + ".";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Duplicate& p) {
    return c.place.prefix() + "duplicate " + p.member + ".";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TooLong& p) {
    // Any field other than the notes is worded as a name, here and for BadCharacters, so another
    // kind of text field would need its own branch in both.
    if (c.place.field == "notes") {
        return fmt::format("{} notes too long ({} characters max).", c.place.channel,
                           grouped(p.max));
    }
    return fmt::format("{} name too long ({} characters max).", c.place.channel, p.max);
}

std::string field_sentence(const FieldContext& c, const FieldProblem::BadCharacters&) {
    if (c.place.field == "notes") {
        return c.place.channel + " notes contain unsupported characters.";
    }
    return c.place.channel + " name contains unsupported characters.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TooMany& p) {
    // Relies on a path that ends at the list itself. "sections" is skipped as a container by
    // read_place and never reaches the field, so it is covered by the last sentence.
    if (c.place.field == "eq") {
        return fmt::format("{} has too many filters ({} max).", c.place.channel, p.max);
    }
    if (c.place.field == "outputs") {
        return fmt::format("Too many output channels ({} max).", p.max);
    }
    return fmt::format("{}too many sections ({} max).", c.place.prefix(), p.max);
}

std::string field_sentence(const FieldContext& /*c*/, const FieldProblem::InputCount&) {
    return "Incorrect number of input channels.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Coefficient&) {
    return c.place.prefix() + "coefficient out of range.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Design&) {
    // Names the channel alone, even if the path goes down to one filter; the Coefficient sentence
    // uses the full prefix instead.
    return c.place.channel + ": filter coefficients out of range.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::Biquads& p) {
    // Uses the kind of channel because the budget is shared: the channel in the path need not be
    // the one that uses most of it. The same holds for TapPool.
    return fmt::format("{} filters exceed the biquad limit ({} used, {} max).", c.channel_kind,
                       grouped(p.used), grouped(p.max));
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TapsCorrupt&) {
    return c.place.channel + " FIR taps corrupted.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TapsTruncated&) {
    return c.place.channel + " FIR taps truncated.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TapsInvalid&) {
    return c.place.channel + " FIR contains invalid taps.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TapsTooMany& p) {
    return fmt::format("{} FIR too long ({} taps max).", c.place.channel, grouped(p.max));
}

std::string field_sentence(const FieldContext& c, const FieldProblem::TapPool& p) {
    return fmt::format("{} FIR filters exceed the shared tap limit ({} used, {} max).",
                       c.channel_kind, grouped(p.used), grouped(p.max));
}

std::string field_sentence(const FieldContext& c, const FieldProblem::LinkedToItself&) {
    return c.place.channel + " is linked to itself.";
}

std::string field_sentence(const FieldContext& c, const FieldProblem::LinkedToMissing&) {
    return c.place.channel + " is linked to a non-existent output.";
}

std::string field_sentence(const FieldContext& /*c*/, const FieldProblem::Malformed& p) {
    // The problem carries its own line number, so the reason text is not searched for one.
    return fmt::format("Malformed file near line {}.", p.line);
}

FieldContext context_of(const DocumentError::Field& failure) {
    // The parameter starts empty because it depends on the field that read_place finds. Any path
    // that does not start with "inputs" is given the kind "Output", document-wide settings
    // included, so the kind has meaning only for problems within a channel list.
    FieldContext context{failure.reason, read_place(failure.path), std::nullopt,
                         failure.path.starts_with("inputs") ? "Input" : "Output"};
    context.parameter = parameter_of(context.place.field);
    return context;
}

std::string field_message(const DocumentError::Field& failure) {
    const FieldContext context = context_of(failure);
    // The generic lambda leaves the choice of field_sentence to overload resolution on the type of
    // problem held.
    return std::visit([&](const auto& problem) { return field_sentence(context, problem); },
                      failure.problem.value);
}

// One channel gives "Output 3 is"; 5, 6 and 8 give "Outputs 5, 6 and 8 are". The numbers are
// printed as they come, with nothing added, unlike the indexes in a field's path.
std::string outputs_phrase(const std::vector<std::size_t>& channels) {
    if (channels.size() == 1) {
        return fmt::format("Output {} is", channels.front());
    }
    // Must stay ahead of the code below, where end() - 1 and back() need at least one element.
    if (channels.empty()) {
        return "Outputs are";
    }
    const std::vector<std::size_t> leading(channels.begin(), channels.end() - 1);
    return fmt::format("Outputs {} and {} are", fmt::join(leading, ", "), channels.back());
}

std::string model_message(const p::ConvertError& error, DeviceModel target) {
    using C = p::ConvertError;
    const auto target_name = dsp_protocol::to_string(target);
    const auto target_count = dsp_protocol::output_count(target);
    return std::visit(
        quorvane::Overloaded{
            [](const C::OutputCount& e) {
                // This limit comes from the model stored in the error; the channel and link
                // sentences below use the target's count.
                const std::size_t count = dsp_protocol::output_count(e.model);
                if (e.found >= count) {
                    return fmt::format("Too many output channels ({} max).", count);
                }
                return std::string{"Insufficient output channels."};
            },
            [](const C::DacFilterShape&) { return std::string{"Unsupported DAC filter."}; },
            [&](const C::ConfiguredChannels& e) {
                return fmt::format("{} in use, but the {} only supports up to {} output channels.",
                                   outputs_phrase(e.channels), target_name, target_count);
            },
            [&](const C::DanglingLink& e) {
                return fmt::format(
                    "Output {} is linked to Output {}, and a {} only has outputs 1 to {}.", e.from,
                    e.to, target_name, target_count);
            },
        },
        error.value);
}

// Leaves out the schema version and channel count that the errors carry; debug_text records them
// for the log.
std::string legacy_message(const p::LegacyImportError& error) {
    using L = p::LegacyImportError;
    return std::visit(
        quorvane::Overloaded{
            [](const L::Parse&) { return std::string{"Unsupported setting in file."}; },
            [](const L::Decode&) { return std::string{"File damaged or not recognised."}; },
            [](const L::UnsupportedSchemaVersion&) {
                return std::string{"This profile requires a newer version of Quorvane to load."};
            },
            [](const L::InvalidChannelCount&) { return std::string{"File damaged."}; },
            [](const L::IncorrectModel& e) {
                // Names the model the file was made for, not the target, which tells the user
                // where the profile belongs.
                return fmt::format("Profile is for a {}.", dsp_protocol::to_string(e.file));
            },
        },
        error.value);
}

std::string json_message(std::string_view text) {
    constexpr std::string_view missing = "missing field `";
    if (text.starts_with(missing)) {
        const std::string_view rest = text.substr(missing.size());
        return fmt::format("Malformed file: no {}.", rest.substr(0, rest.find('`')));
    }
    return malformed_near_line(text);
}

// The literals are wrapped in std::string because std::visit needs the same return type from every
// alternative. Only the Model case needs the target, to compare its channels with the profile's.
std::string refused_message(const DocumentError& error, DeviceModel target) {
    using D = DocumentError;
    return std::visit(
        quorvane::Overloaded{
            [](const D::NotAProfile&) { return std::string{"File type not recognised."}; },
            [](const D::NewerFormat&) {
                return std::string{"This profile requires a newer version of Quorvane to load."};
            },
            [](const D::Json& e) { return json_message(e.text); },
            [](const D::NotUtf8&) { return std::string{"Unable to read file."}; },
            [](const D::Field& e) { return field_message(e); },
            [&](const D::Model& e) { return model_message(e.error, target); },
            [](const D::Legacy& e) { return legacy_message(e.error); },
            [](const D::TooLarge&) { return std::string{"File too large."}; },
        },
        error.value);
}

std::string read_message(const IoError& error) {
    switch (io_error_kind(error)) {
        case IoErrorKind::FileTooLarge:
            return "File too large.";
        case IoErrorKind::InvalidInput:
            return "Not a file.";
        // Leaves the switch for the general sentence at the end, so a kind without a case of its
        // own still gets an answer.
        case IoErrorKind::Other:
            break;
    }
    return "Unable to read file.";
}

// Doubled braces in the format strings print as single ones: a link from 3 to 9 gives
// "DanglingLink { from: 3, to: 9 }".
std::string debug_text(const p::ConvertError& error) {
    using C = p::ConvertError;
    return std::visit(
        quorvane::Overloaded{
            [](const C::OutputCount& e) {
                return fmt::format("OutputCount {{ model: {}, found: {} }}",
                                   dsp_protocol::debug_text(e.model), e.found);
            },
            [](const C::DacFilterShape& e) {
                return fmt::format("DacFilterShape {{ shape: {}, target: {} }}",
                                   p::debug_text(e.shape), dsp_protocol::debug_text(e.target));
            },
            [](const C::ConfiguredChannels& e) {
                return fmt::format("ConfiguredChannels {{ channels: [{}] }}",
                                   fmt::join(e.channels, ", "));
            },
            [](const C::DanglingLink& e) {
                return fmt::format("DanglingLink {{ from: {}, to: {} }}", e.from, e.to);
            },
        },
        error.value);
}

// For a wrong model both sides are logged, the file's and the target, while the user's sentence
// names only the file's.
std::string debug_text(const p::LegacyImportError& error) {
    using L = p::LegacyImportError;
    return std::visit(
        quorvane::Overloaded{
            [](const L::Parse& e) { return fmt::format("Parse({})", p::debug_text(e.error)); },
            [](const L::Decode&) { return std::string{"Decode"}; },
            [](const L::UnsupportedSchemaVersion& e) {
                return fmt::format("UnsupportedSchemaVersion({})", e.version);
            },
            [](const L::InvalidChannelCount& e) {
                return fmt::format("InvalidChannelCount({})", e.count);
            },
            [](const L::IncorrectModel& e) {
                return fmt::format("IncorrectModel {{ file: {}, target: {} }}",
                                   dsp_protocol::debug_text(e.file),
                                   dsp_protocol::debug_text(e.target));
            },
        },
        error.value);
}

}  // namespace

// Ignores case for ASCII letters without using the locale, so "DAT" and "Dat" match as well. The
// extension is compared without its dot.
bool is_legacy_profile_path(const std::filesystem::path& path) {
    const auto extension = path_extension(path);
    // The length test also guards the three index reads below.
    if (!extension || extension->size() != 3 || find_utf8_error(*extension)) {
        return false;
    }
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower((*extension)[0]) == 'd' && lower((*extension)[1]) == 'a' &&
           lower((*extension)[2]) == 't';
}

// The extension alone decides: a legacy file that fails is not tried as a document, nor the other
// way round, and the key is used only on the legacy path. The path is taken by value so that it
// can be moved into whichever result is returned.
tl::expected<ImportedProfile, ProfileImportError> decode_profile_file(
    std::filesystem::path path, const Bytes& bytes, DeviceModel target,
    const std::optional<LegacyKey>& legacy_key) {
    using R = ProfileImportError;
    if (is_legacy_profile_path(path)) {
        auto profile = verify_legacy_profile(bytes, target, legacy_key);
        if (!profile) {
            return tl::unexpected(R{R::Refused{
                std::move(path), DocumentError{DocumentError::Legacy{profile.error()}}}});
        }
        // The legacy decoder yields a profile alone, so new annotations are made to fit the
        // target's number of outputs.
        return ImportedProfile{std::move(path), std::move(*profile),
                               doc::new_annotations(dsp_protocol::output_count(target))};
    }
    // A view of the bytes, not a copy. The UTF-8 check comes before load_document, so the loader
    // is given valid text only.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto bad = find_utf8_error(text)) {
        return tl::unexpected(R{R::Refused{
            std::move(path), DocumentError{DocumentError::NotUtf8{utf8_error_text(*bad)}}}});
    }
    auto loaded = doc::load_document(text, target);
    if (!loaded) {
        return tl::unexpected(R{R::Refused{std::move(path), std::move(loaded.error())}});
    }
    return ImportedProfile{std::move(path), std::move(loaded->profile),
                           std::move(loaded->annotations)};
}

// An empty result means there is nothing to show. Every other case writes a warning as a side
// effect, so call this once per error. The lambdas state their return type because nullopt and a
// string would otherwise give std::visit different types.
std::optional<std::string> import_error_message(ProfileImportError error, DeviceModel target) {
    using R = ProfileImportError;
    constexpr std::string_view target_log = "quorvane::devices";
    const auto model = dsp_protocol::to_string(target);
    return std::visit(
        quorvane::Overloaded{
            [](const R::Cancelled&) -> std::optional<std::string> { return std::nullopt; },
            [&](const R::Read& e) -> std::optional<std::string> {
                // The error may be absent; a default one then takes its place for both the log and
                // the sentence.
                const IoError io = e.error ? *e.error : IoError{};
                log::warn(target_log, "Error importing profile",
                          {{"error", error_text(io)}, {"path", e.path}, {"model", model}});
                return fmt::format("Couldn't import \"{}\". {}", path_display_string(e.path),
                                   read_message(io));
            },
            [&](const R::Refused& e) -> std::optional<std::string> {
                // The log gets the document's own error text and the full structure; the user gets
                // the shorter sentence made below.
                log::warn(target_log, "Error importing profile",
                          {{"error", document_error_display(e.error)},
                           {"detail", debug_text(e.error)},
                           {"path", e.path},
                           {"model", model}});
                return fmt::format("Couldn't import \"{}\". {}", path_display_string(e.path),
                                   refused_message(e.error, target));
            },
            [&](const R::DialogFailed& e) -> std::optional<std::string> {
                // There is no path to name in this case, so the dialog's text is returned as it
                // stands, without the "Couldn't import" opening.
                const std::string text = dialog_error_text(e.error);
                log::warn(target_log, "Error importing profile",
                          {{"error", text}, {"model", model}});
                return text;
            },
        },
        error.value);
}

std::string document_error_display(const DocumentError& error) {
    return doc::to_string(error);
}

// Strings are written with {:?}, which quotes them and escapes line breaks, so text taken from a
// file stays on one line of the log.
std::string debug_text(const DocumentError& error) {
    using D = DocumentError;
    return std::visit(
        quorvane::Overloaded{
            [](const D::NotAProfile&) { return std::string{"NotAProfile"}; },
            [](const D::NewerFormat& e) {
                return fmt::format("NewerFormat {{ found: {} }}", e.found);
            },
            [](const D::Json& e) { return fmt::format("Json({:?})", e.text); },
            [](const D::NotUtf8& e) { return fmt::format("NotUtf8({:?})", e.description); },
            [](const D::Field& e) {
                return fmt::format("Field {{ path: {:?}, reason: {:?}, problem: {} }}", e.path,
                                   e.reason, doc::debug_text(e.problem));
            },
            [](const D::Model& e) { return fmt::format("Model({})", debug_text(e.error)); },
            [](const D::Legacy& e) { return fmt::format("Legacy({})", debug_text(e.error)); },
            [](const D::TooLarge& e) {
                return fmt::format("TooLarge {{ bytes: {}, max: {} }}", e.bytes, e.max);
            },
        },
        error.value);
}

// Copies valid stretches unchanged and puts one fixed three-byte mark in place of each invalid
// one, so a name that is not UTF-8 can still be shown. The result is for display and may not open
// the file.
std::string path_display_string(const std::filesystem::path& path) {
    std::string_view rest = path.native();
    std::string text;
    while (!rest.empty()) {
        const auto bad = find_utf8_error(rest);
        if (!bad) {
            text += rest;
            break;
        }
        text += rest.substr(0, bad->valid_up_to);
        text += "\xEF\xBF\xBD";
        // Skips the valid part and the bad bytes after it. With two valid bytes and an error
        // length of 1, three bytes go and the loop continues behind them; with no length given,
        // all that is left goes and the loop ends.
        rest.remove_prefix(bad->valid_up_to +
                           bad->error_length.value_or(rest.size() - bad->valid_up_to));
    }
    return text;
}

}  // namespace quorvane::file_ops
