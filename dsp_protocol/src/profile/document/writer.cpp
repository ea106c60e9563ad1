#include <array>
#include <bit>

#include <fmt/format.h>

#include <dsp_protocol/profile/document/decimal.hpp>
#include <dsp_protocol/profile/document/validate.hpp>
#include <dsp_protocol/profile/document/writer.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/stop.hpp>

namespace dsp_protocol::profile::document {
namespace {

constexpr std::array<std::string_view, 8> dac_names{
    "minimum_phase",
    "linear_phase_fast_roll_off_apodising",
    "linear_phase_fast_roll_off",
    "linear_phase_fast_roll_off_low_ripple",
    "linear_phase_slow_roll_off",
    "minimum_phase_fast_roll_off",
    "minimum_phase_slow_roll_off",
    "minimum_phase_slow_roll_off_low_dispersion",
};
constexpr std::array<std::string_view, 4> source_names{"left", "right", "both", "none"};

// Pretty JSON in one pass: each member or element on its own line, two spaces per level.
class Writer {
  public:
    Writer() { out_.reserve(128); }

    void begin_object() {
        out_.push_back('{');
        counts_.push_back(0);
    }
    void end_object() { close('}'); }
    void begin_array() {
        out_.push_back('[');
        counts_.push_back(0);
    }
    void end_array() { close(']'); }

    void key(std::string_view name) {
        next();
        string(name);
        out_ += ": ";
    }
    void element() { next(); }

    void string(std::string_view text) {
        out_.push_back('"');
        for (const char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        out_ += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                    } else {
                        out_.push_back(c);
                    }
            }
        }
        out_.push_back('"');
    }
    void raw(std::string_view text) { out_ += text; }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }

    // Members of the current object.
    void member_string(std::string_view k, std::string_view v) {
        key(k);
        string(v);
    }
    void member_bool(std::string_view k, bool v) {
        key(k);
        boolean(v);
    }
    void member_fixed(std::string_view k, std::int64_t count, DecimalRule rule) {
        key(k);
        raw(fixed_point_text(count, rule));
    }
    void member_coefficient(std::string_view k, double v) {
        key(k);
        raw(coefficient_text(v));
    }
    void member_integer(std::string_view k, std::uint64_t v) {
        key(k);
        raw(fmt::format("{}", v));
    }

    std::string finish() {
        out_.push_back('\n');
        return std::move(out_);
    }

  private:
    void indent() {
        out_.push_back('\n');
        out_.append(2 * counts_.size(), ' ');
    }
    void next() {
        if (counts_.back()++ > 0) {
            out_.push_back(',');
        }
        indent();
    }
    void close(char bracket) {
        const std::size_t count = counts_.back();
        counts_.pop_back();
        if (count > 0) {
            indent();
        }
        out_.push_back(bracket);
    }

    std::string out_;
    std::vector<std::size_t> counts_;
};

void write_sections(Writer& w, const std::vector<SectionDoc>& sections) {
    w.key("sections");
    w.begin_array();
    for (const SectionDoc& s : sections) {
        w.element();
        w.begin_object();
        w.member_coefficient("b0", s.b0);
        w.member_coefficient("b1", s.b1);
        w.member_coefficient("b2", s.b2);
        w.member_coefficient("a1", s.a1);
        w.member_coefficient("a2", s.a2);
        w.end_object();
    }
    w.end_array();
}

void write_slope(Writer& w, std::uint8_t slope) {
    w.member_integer("slope_db_per_octave", slope);
}

void write_band(Writer& w, const EqBand& band) {
    constexpr auto t = DecimalRule::Tenths;
    constexpr auto m = DecimalRule::Thousandths;
    w.begin_object();
    std::visit(quorvane::Overloaded{
                   [&](const EqBand::Peq& v) {
                       w.member_string("type", "peq");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                       w.member_fixed("q", v.q, m);
                   },
                   [&](const EqBand::Notch& v) {
                       w.member_string("type", "notch");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("q", v.q, m);
                   },
                   [&](const EqBand::HighShelf& v) {
                       w.member_string("type", "high_shelf");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                       write_slope(w, v.slope_db_per_octave);
                   },
                   [&](const EqBand::LowShelf& v) {
                       w.member_string("type", "low_shelf");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                       write_slope(w, v.slope_db_per_octave);
                   },
                   [&](const EqBand::HighShelfRbj& v) {
                       w.member_string("type", "high_shelf_rbj");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                   },
                   [&](const EqBand::LowShelfRbj& v) {
                       w.member_string("type", "low_shelf_rbj");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                   },
                   [&](const EqBand::HighShelfQ& v) {
                       w.member_string("type", "high_shelf_q");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                       w.member_fixed("q", v.q, m);
                   },
                   [&](const EqBand::LowShelfQ& v) {
                       w.member_string("type", "low_shelf_q");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("gain_db", v.gain_db, t);
                       w.member_fixed("q", v.q, m);
                   },
                   [&](const EqBand::AllPass1& v) {
                       w.member_string("type", "all_pass_1");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_coefficient("a1", v.a1);
                   },
                   [&](const EqBand::AllPass2& v) {
                       w.member_string("type", "all_pass_2");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_coefficient("a1", v.a1);
                       w.member_coefficient("b1", v.b1);
                   },
                   [&](const EqBand::AllPassQ& v) {
                       w.member_string("type", "all_pass_q");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("frequency_hz", v.frequency_hz, t);
                       w.member_fixed("q", v.q, m);
                   },
                   [&](const EqBand::LinkwitzTransform& v) {
                       w.member_string("type", "linkwitz_transform");
                       w.member_bool("enabled", v.enabled);
                       w.member_fixed("f_zero_hz", v.f_zero_hz, t);
                       w.member_fixed("q_zero", v.q_zero, m);
                       w.member_fixed("f_pole_hz", v.f_pole_hz, t);
                       w.member_fixed("q_pole", v.q_pole, m);
                   },
                   [&](const EqBand::Custom& v) {
                       w.member_string("type", "custom");
                       w.member_bool("enabled", v.enabled);
                       write_sections(w, v.sections);
                   },
               },
               band.value);
    w.end_object();
}

void write_eq_bands(Writer& w, const std::vector<EqBand>& bands) {
    w.key("eq");
    w.begin_array();
    for (const EqBand& band : bands) {
        w.element();
        write_band(w, band);
    }
    w.end_array();
}

void write_crossover_filter(Writer& w, std::string_view key,
                            const std::optional<CrossoverFilterDoc>& side) {
    w.key(key);
    if (!side) {
        w.null();
        return;
    }
    w.begin_object();
    const auto common = [&w](std::string_view shape, bool enabled, std::int64_t frequency,
                             std::uint8_t slope) {
        w.member_string("shape", shape);
        w.member_bool("enabled", enabled);
        w.member_fixed("frequency_hz", frequency, DecimalRule::Tenths);
        write_slope(w, slope);
    };
    std::visit(quorvane::Overloaded{
                   [&](const CrossoverFilterDoc::Bessel& v) {
                       common("bessel", v.enabled, v.frequency_hz, v.slope_db_per_octave);
                       w.member_string("normalisation", v.normalisation == Normalisation::Phase
                                                            ? "phase"
                                                            : "magnitude");
                   },
                   [&](const CrossoverFilterDoc::Butterworth& v) {
                       common("butterworth", v.enabled, v.frequency_hz, v.slope_db_per_octave);
                   },
                   [&](const CrossoverFilterDoc::LinkwitzRiley& v) {
                       common("linkwitz_riley", v.enabled, v.frequency_hz, v.slope_db_per_octave);
                   },
                   [&](const CrossoverFilterDoc::Chebyshev1& v) {
                       common("chebyshev_1", v.enabled, v.frequency_hz, v.slope_db_per_octave);
                       w.member_fixed("ripple_db", v.ripple_db, DecimalRule::Hundredths);
                   },
                   [&](const CrossoverFilterDoc::Chebyshev2& v) {
                       common("chebyshev_2", v.enabled, v.frequency_hz, v.slope_db_per_octave);
                       w.member_fixed("attenuation_db", v.attenuation_db, DecimalRule::Tenths);
                   },
               },
               side->value);
    w.end_object();
}

void write_fir(Writer& w, const std::optional<FirDoc>& fir) {
    w.key("fir");
    if (!fir) {
        w.null();
        return;
    }
    w.begin_object();
    w.member_bool("enabled", fir->enabled);
    w.member_string("taps_f32le_base64", fir->taps_f32le_base64);
    w.end_object();
}

std::optional<FirDoc> fir_doc(const FirFilter& fir) {
    if (fir.taps.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(fir.taps.size() * 4);
    for (const float tap : fir.taps) {
        const auto word = std::bit_cast<std::uint32_t>(tap);
        for (unsigned shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>((word >> shift) & 0xFFU));
        }
    }
    return FirDoc{fir.enabled, encode_base64(bytes)};
}

std::uint8_t shelf_slope(Slope slope) {
    return static_cast<std::uint8_t>(6 * (slope_index(slope) + 1));
}

EqBand band_from_filter(const EqFilter& filter) {
    const bool e = filter.enabled;
    return std::visit(
        quorvane::Overloaded{
            [e](const Peq& v) {
                return EqBand{EqBand::Peq{e, v.frequency, v.gain, v.q}};
            },
            [e](const Notch& v) {
                return EqBand{EqBand::Notch{e, v.frequency, v.q}};
            },
            [e](const Shelf& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelf{e, v.frequency, v.gain, shelf_slope(v.slope)}};
                }
                return EqBand{EqBand::LowShelf{e, v.frequency, v.gain, shelf_slope(v.slope)}};
            },
            [e](const ShelfRbj& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelfRbj{e, v.frequency, v.gain}};
                }
                return EqBand{EqBand::LowShelfRbj{e, v.frequency, v.gain}};
            },
            [e](const ShelfQ& v) {
                if (v.side == ShelfSide::High) {
                    return EqBand{EqBand::HighShelfQ{e, v.frequency, v.gain, v.q}};
                }
                return EqBand{EqBand::LowShelfQ{e, v.frequency, v.gain, v.q}};
            },
            [e](const AllPass1& v) {
                return EqBand{EqBand::AllPass1{e, v.frequency, static_cast<double>(v.a1)}};
            },
            [e](const AllPass2& v) {
                return EqBand{EqBand::AllPass2{e, v.frequency, static_cast<double>(v.a1),
                                               static_cast<double>(v.b1)}};
            },
            [e](const AllPassQ& v) {
                return EqBand{EqBand::AllPassQ{e, v.frequency, v.q}};
            },
            [e](const LinkwitzTransform& v) {
                return EqBand{EqBand::LinkwitzTransform{e, v.f_zero, v.q_zero, v.f_pole, v.q_pole}};
            },
            [e](const Custom& v) {
                EqBand::Custom out{e, {}};
                for (const Section& s : v.sections) {
                    out.sections.push_back(
                        SectionDoc{static_cast<double>(s.b0), static_cast<double>(s.b1),
                                   static_cast<double>(s.b2), static_cast<double>(s.a1),
                                   static_cast<double>(s.a2)});
                }
                return EqBand{std::move(out)};
            },
        },
        filter.kind);
}

std::vector<EqBand> bands_from_filters(const std::vector<EqFilter>& filters) {
    std::vector<EqBand> out;
    out.reserve(filters.size());
    for (const EqFilter& f : filters) {
        out.push_back(band_from_filter(f));
    }
    return out;
}

std::optional<CrossoverFilterDoc> side_from_filter(const std::optional<CrossoverFilter>& filter) {
    if (!filter) {
        return std::nullopt;
    }
    const bool e = filter->enabled;
    const std::int64_t f = filter->frequency;
    const auto six = shelf_slope(filter->slope);
    return std::visit(
        quorvane::Overloaded{
            [&](const Bessel& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Bessel{e, f, six, v.normalisation}};
            },
            [&](const Butterworth&) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Butterworth{e, f, six}};
            },
            [&](const LinkwitzRiley&) {
                const auto twelve =
                    static_cast<std::uint8_t>(12 * (slope_index(filter->slope) + 1));
                return CrossoverFilterDoc{CrossoverFilterDoc::LinkwitzRiley{e, f, twelve}};
            },
            [&](const Chebyshev1& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Chebyshev1{e, f, six, v.ripple}};
            },
            [&](const Chebyshev2& v) {
                return CrossoverFilterDoc{CrossoverFilterDoc::Chebyshev2{e, f, six, v.attenuation}};
            },
        },
        filter->shape);
}

}  // namespace

std::string padded_field_text(std::span<const std::uint8_t> field) {
    std::string out;
    for (const std::uint8_t byte : field) {
        if (byte == 0) {
            break;
        }
        out.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ');
    }
    return out;
}

Document document_from_profile(const Profile& profile, const Annotations& annotations,
                               std::string_view generator) {
    const DeviceModel model = profile_model(profile);
    Document doc;
    doc.generator = std::string(generator);
    doc.model = model;
    doc.name = padded_field_text(profile.name.bytes());
    doc.notes = annotations.notes;
    doc.sampling_rate_hz = profile.sampling_rate == SamplingRate::Sr192 ? 192000 : 96000;
    doc.audio_output = profile.audio_output;
    doc.dac_filter_shape = profile.dac_filter_shape;
    for (const InputChannel& in : profile.inputs) {
        doc.inputs.push_back(Input{in.gain, in.muted, in.inverted, in.linked,
                                   bands_from_filters(in.eq), fir_doc(in.fir)});
    }
    for (std::size_t i = 0; i < profile.outputs.size(); ++i) {
        const OutputChannel& out = profile.outputs[i];
        Output o;
        o.name = padded_field_text(out.name.bytes());
        o.source = out.source;
        o.gain_db = out.gain;
        o.delay_ms = out.delay;
        o.muted = out.muted;
        o.inverted = out.inverted;
        o.analogue_output_mode = out.analogue_output_mode;
        o.notes = i < annotations.output_notes.size() ? annotations.output_notes[i] : "";
        if (out.linked_to) {
            o.linked_to = *out.linked_to;
        }
        o.eq = bands_from_filters(out.eq);
        o.crossover = CrossoverDoc{side_from_filter(out.high_pass), side_from_filter(out.low_pass)};
        o.fir = fir_doc(out.fir);
        doc.outputs.push_back(std::move(o));
    }
    return doc;
}

std::string write_document_text(const Document& doc) {
    constexpr auto t = DecimalRule::Tenths;
    Writer w;
    w.begin_object();
    w.member_string("format", doc.format);
    w.member_integer("format_version", doc.format_version);
    w.member_string("generator", doc.generator);
    w.member_string("model", doc.model == DeviceModel::Pellow ? "pellow" : "ostrel");
    w.member_string("name", doc.name);
    if (!doc.notes.empty()) {
        w.member_string("notes", doc.notes);
    }
    w.member_integer("sampling_rate_hz", doc.sampling_rate_hz);
    w.member_string("audio_output",
                    doc.audio_output == AudioOutput::Digital ? "digital" : "analogue");
    w.member_string("dac_filter_shape",
                    dac_names[static_cast<std::size_t>(doc.dac_filter_shape) % dac_names.size()]);
    w.key("inputs");
    w.begin_array();
    for (const Input& in : doc.inputs) {
        w.element();
        w.begin_object();
        w.member_fixed("gain_db", in.gain_db, t);
        w.member_bool("muted", in.muted);
        w.member_bool("inverted", in.inverted);
        w.member_bool("linked", in.linked);
        write_eq_bands(w, in.eq);
        write_fir(w, in.fir);
        w.end_object();
    }
    w.end_array();
    w.key("outputs");
    w.begin_array();
    for (const Output& out : doc.outputs) {
        w.element();
        w.begin_object();
        w.member_string("name", out.name);
        w.member_string("source",
                        source_names[static_cast<std::size_t>(out.source) % source_names.size()]);
        w.member_fixed("gain_db", out.gain_db, t);
        w.member_fixed("delay_ms", out.delay_ms, DecimalRule::Hundredths);
        w.member_bool("muted", out.muted);
        w.member_bool("inverted", out.inverted);
        w.member_string("analogue_output_mode",
                        out.analogue_output_mode == AnalogueOutputMode::Xlr ? "xlr" : "rca");
        if (!out.notes.empty()) {
            w.member_string("notes", out.notes);
        }
        w.key("linked_to");
        if (out.linked_to) {
            w.raw(fmt::format("{}", *out.linked_to));
        } else {
            w.null();
        }
        write_eq_bands(w, out.eq);
        w.key("crossover");
        w.begin_object();
        write_crossover_filter(w, "high_pass", out.crossover.high_pass);
        write_crossover_filter(w, "low_pass", out.crossover.low_pass);
        w.end_object();
        write_fir(w, out.fir);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.finish();
}

std::string write_document(const Profile& profile, const Annotations& annotations,
                           std::string_view generator) {
    return write_document_text(document_from_profile(profile, annotations, generator));
}

}  // namespace dsp_protocol::profile::document
