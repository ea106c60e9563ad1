// Profiles through the document and back, and written texts through the model and back.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/reader.hpp>
#include <dsp_protocol/profile/document/writer.hpp>

#include "support/document_text.hpp"

namespace {

using dsp_protocol::DeviceModel;
using namespace dsp_protocol::profile;
using namespace dsp_protocol::profile::document;

// Also passed when a loaded profile is written again, since the generator string appears in the
// text and a different one would break the byte comparisons.
constexpr std::string_view generator = "Quorvane 0.1.0";

// The result is unwrapped without a check, so the tests may pass only text that from_text accepts.
// Control bytes are accepted here, as a case below relies on that.
ProfileName profile_name(std::string_view text) {
    return ProfileName::from_text(text).value();
}
ChannelName channel_name(std::string_view text) {
    return ChannelName::from_text(text).value();
}

// Every band kind once.
std::vector<EqFilter> every_band_kind() {
    // Integer fields are scaled: frequencies and gains in tenths, q in thousandths. Peq{10000,
    // -35, 707} is written as 1000.0 Hz, -3.5 dB and q 0.707, and a Notch q of 10000 as 10.0. The
    // float coefficients, such as 0.1F, have no exact binary value, so their text needs enough
    // digits to give back the same float. Custom appears with two sections and with none, because
    // an empty section list must survive too.
    return {
        {true, Peq{10000, -35, 707}},
        {false, Notch{2500, 5000}},
        {true, Shelf{800, 60, Slope::Order1, ShelfSide::High}},
        {true, Shelf{20000, -120, Slope::Order8, ShelfSide::Low}},
        {true, ShelfRbj{3000, 15, ShelfSide::High}},
        {false, ShelfRbj{400, -15, ShelfSide::Low}},
        {true, ShelfQ{5000, 30, 900, ShelfSide::High}},
        {true, ShelfQ{700, -300, 100, ShelfSide::Low}},
        {true, AllPass1{1000, -0.5F}},
        {true, AllPass2{2000, 0.1F, -0.25F}},
        {true, AllPassQ{4000, 50000}},
        {true, LinkwitzTransform{400, 707, 200, 500}},
        {true,
         Custom{{Section{1.0F, 0.0F, 0.0F, 0.0F, 0.0F}, Section{0.5F, 0.1F, 0.2F, -0.3F, 0.1F}}}},
        {false, Custom{}},
    };
}

// The parameters put shape first so that enabled can default to true, while CrossoverFilter itself
// begins with the enabled flag. Keep the two orders apart when adding a field.
CrossoverFilter side(CrossoverShape shape, Slope slope, std::uint32_t frequency,
                     bool enabled = true) {
    return CrossoverFilter{enabled, shape, slope, frequency};
}

// The expected pair is kept apart from the input pair because some values change on the way
// through the document. When input and expectation are equal, the test below also demands that the
// text itself is reproduced.
struct RoundTrip {
    const char* name;
    Profile profile;
    Annotations annotations;
    Profile expected_profile;
    Annotations expected_annotations;
};

// Sizes the notes list to the model's output count, which is also the size a loaded document comes
// back with.
Annotations notes_for(DeviceModel model) {
    return new_annotations(dsp_protocol::output_count(model));
}

// Builds fresh fixtures on each call, shared by the profile-level and the document-level test. A
// case added here is therefore run through load_document as well as through read_document.
std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    // For profiles that should come back unchanged: the same values serve as input and
    // expectation, which also switches on the text comparison. Cases with a deliberate change push
    // their own expectation instead.
    const auto same = [&](const char* name, Profile p, Annotations a) {
        cases.push_back({name, p, a, p, a});
    };

    same("blank eight outputs", blank_profile(DeviceModel::Ostrel), notes_for(DeviceModel::Ostrel));
    same("blank four outputs", blank_profile(DeviceModel::Pellow), notes_for(DeviceModel::Pellow));

    {
        Profile p = blank_profile(DeviceModel::Ostrel);
        p.name = profile_name("Living room 14");
        p.sampling_rate = SamplingRate::Sr192;
        p.audio_output = AudioOutput::Digital;
        p.dac_filter_shape = DacFilterShape::MinimumPhaseSlowRollOffLowDispersion;
        // The same bands go on an input and on an output, so the eq lists of both channel types
        // are covered.
        p.inputs[0].eq = every_band_kind();
        // Tenths of a decibel, so -120.0 dB here and 30.0 dB for the second input.
        p.inputs[0].gain = -1200;
        p.inputs[0].muted = true;
        p.inputs[1].inverted = true;
        p.inputs[1].linked = true;
        p.inputs[1].gain = 300;
        p.outputs[0].eq = every_band_kind();
        p.outputs[0].name = channel_name("Woofer L");
        p.outputs[0].source = ChannelSource::Left;
        // The largest value 16 bits can hold, which must come back from its millisecond form
        // without being rounded to a neighbour.
        p.outputs[0].delay = 65535;
        p.outputs[0].gain = -35;
        p.outputs[0].analogue_output_mode = AnalogueOutputMode::Xlr;
        // Bessel carries its normalisation as part of the shape, so both variants are used; losing
        // it would make the loaded filter compare unequal.
        p.outputs[0].high_pass = side(Bessel{Normalisation::Phase}, Slope::Order3, 200);
        p.outputs[0].low_pass = side(Bessel{Normalisation::Magnitude}, Slope::Order8, 400000);
        // Index 0 is a real link target and must stay distinct from no link, which the document
        // writes as null.
        p.outputs[1].linked_to = 0;
        p.outputs[1].source = ChannelSource::Right;
        // A disabled crossover side is still a filter: its shape, slope and frequency must be
        // kept, not reduced to the null that stands for an absent side.
        p.outputs[1].high_pass = side(Butterworth{}, Slope::Order1, 100, false);
        p.outputs[1].low_pass = side(LinkwitzRiley{}, Slope::Order2, 3000);
        p.outputs[2].source = ChannelSource::Both;
        p.outputs[2].high_pass = side(Chebyshev1{1}, Slope::Order4, 5000);
        p.outputs[2].low_pass = side(Chebyshev2{1200}, Slope::Order2, 8000);
        p.outputs[3].low_pass = side(LinkwitzRiley{}, Slope::Order4, 800);
        p.outputs[4].high_pass = side(Chebyshev1{500}, Slope::Order2, 900);
        p.outputs[5].muted = true;
        p.outputs[5].inverted = true;
        same("every band kind and crossover shape", p, notes_for(DeviceModel::Ostrel));
    }
    {
        Profile p = blank_profile(DeviceModel::Ostrel);
        // Four taps of four bytes each give 16 bytes, which base64 turns into 24 characters with
        // padding. The three-tap filter below gives 12 bytes and needs no padding, so both endings
        // are covered.
        p.inputs[0].fir = FirFilter{{1.0F, 0.5F, -0.25F, 0.0F}, true};
        // Negative zero equals positive zero in a float comparison, so a lost sign would show up
        // in the rewritten text rather than in the profile comparison. The tiny value would be
        // lost by any fixed-point form.
        p.inputs[1].fir = FirFilter{{0.125F, -0.0F, 1e-30F}, false};
        p.outputs[0].fir = FirFilter{std::vector<float>(4096, 0.001F), true};
        // Close to the largest finite float, about 3.403e38, and placed on the last of the eight
        // outputs.
        p.outputs[7].fir = FirFilter{{3.4e38F}, false};
        same("FIR taps on and off", p, notes_for(DeviceModel::Ostrel));
    }
    {
        // A channel without taps keeps no FIR flag in the document: it comes back enabled.
        Profile p = blank_profile(DeviceModel::Pellow);
        p.inputs[0].fir = FirFilter{{}, false};
        p.outputs[3].fir = FirFilter{{}, false};
        Profile expected = blank_profile(DeviceModel::Pellow);
        cases.push_back({"no taps, FIR off", p, notes_for(DeviceModel::Pellow), expected,
                         notes_for(DeviceModel::Pellow)});
    }
    {
        // Name bytes outside 0x20..0x7E come back as spaces.
        Profile p = blank_profile(DeviceModel::Pellow);
        // The literal is split after \x7F because a hex escape takes in every hex digit that
        // follows, and c is one. The bytes are a, tab, b, 0x7F, c, 0x01.
        p.name = profile_name(
            "a\tb\x7F"
            "c\x01");
        p.outputs[1].name = channel_name(
            "Mid\x1F"
            "range");
        Profile expected = p;
        // Each replaced byte becomes one space, so the length stays at six and the final 0x01
        // leaves a trailing space that is not trimmed.
        expected.name = profile_name("a b c ");
        expected.outputs[1].name = channel_name("Mid range");
        cases.push_back({"control bytes in names", p, notes_for(DeviceModel::Pellow), expected,
                         notes_for(DeviceModel::Pellow)});
    }
    {
        // CR and CR LF in notes come back as LF.
        Annotations a = notes_for(DeviceModel::Pellow);
        // Mixes CR LF, a lone CR and a plain LF. CR LF must fold to a single LF, not two, while
        // the quotes, the tab and the two-byte and four-byte UTF-8 sequences stay as they are.
        a.notes = "first\r\nsecond\rthird\n\"quoted\"\tand caf\xC3\xA9 \xF0\x9F\x8E\xB5";
        a.output_notes[2] = "woofer\r\n";
        Annotations expected = a;
        expected.notes = "first\nsecond\nthird\n\"quoted\"\tand caf\xC3\xA9 \xF0\x9F\x8E\xB5";
        expected.output_notes[2] = "woofer\n";
        cases.push_back({"notes with line ends", blank_profile(DeviceModel::Pellow), a,
                         blank_profile(DeviceModel::Pellow), expected});
    }
    {
        // A short notes list is padded for the outputs it lacks.
        Annotations a;
        // This Annotations is built without notes_for, so its list holds one entry for eight
        // outputs. The expectation starts from the full-size list and fills in the same two texts.
        a.notes = "profile";
        a.output_notes = {"one"};
        Annotations expected = notes_for(DeviceModel::Ostrel);
        expected.notes = "profile";
        expected.output_notes[0] = "one";
        cases.push_back({"short notes list", blank_profile(DeviceModel::Ostrel), a,
                         blank_profile(DeviceModel::Ostrel), expected});
    }
    return cases;
}

TEST(DocumentRoundTrip, ProfilesComeBackAsWritten) {
    // The returned vector is a temporary, but binding it in the range-for keeps it alive for the
    // whole loop.
    for (const RoundTrip& c : round_trips()) {
        const std::string text = write_document(c.profile, c.annotations, generator);
        // Loading for the profile's own model keeps the fitting between output counts out of this
        // test; FittingToTheOtherModel covers that.
        const DeviceModel model = profile_model(c.profile);
        const auto loaded = load_document(text, model);
        // An assertion is needed before loaded is dereferenced. It ends the whole test, so later
        // cases do not run after a failure; the case name in the message tells which one stopped
        // it.
        ASSERT_TRUE(loaded.has_value()) << c.name << ": " << to_string(loaded.error());
        EXPECT_EQ(loaded->profile, c.expected_profile) << c.name;
        EXPECT_EQ(loaded->annotations, c.expected_annotations) << c.name;
        // And the text it gives is the text it came from, once the exceptions are applied.
        if (c.expected_profile == c.profile && c.expected_annotations == c.annotations) {
            // Stricter than comparing profiles: it also catches differences that equality hides,
            // such as the sign of a zero tap. Cases with a differing expectation skip it, since
            // their text may legitimately change.
            EXPECT_EQ(write_document(loaded->profile, loaded->annotations, generator), text)
                << c.name;
        }
    }
}

// Every fixture's text read as a document and written again is the same text, byte for byte.
TEST(DocumentRoundTrip, EveryFixtureTextIsWrittenAgainByteForByte) {
    for (const RoundTrip& c : round_trips()) {
        const std::string text = write_document(c.profile, c.annotations, generator);
        // Stays at the document level: the text is parsed and written without passing through a
        // Profile, so the reader and the text writer are checked without the conversion between
        // the two.
        const auto document = read_document(text);
        ASSERT_TRUE(document.has_value()) << c.name << ": " << to_string(document.error());
        EXPECT_EQ(write_document_text(*document), text) << c.name;
    }
    namespace fs = std::filesystem;
    std::size_t documents = 0;
    // QUORVANE_DOCUMENT_CORPUS must be defined by the build as the corpus directory. The iterator
    // does not descend into subdirectories, and this overload throws if the directory can't be
    // opened.
    for (const auto& entry : fs::directory_iterator(fs::path(QUORVANE_DOCUMENT_CORPUS))) {
        // Binary mode keeps the bytes unchanged on platforms that would otherwise translate line
        // ends.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(file), {}};
        // The fuzz input's first byte picks the model; the document follows.
        const auto document = read_document(std::string_view(input).substr(input.empty() ? 0 : 1));
        // Corpus entries may be malformed on purpose, so a failed read is skipped and not counted.
        if (!document) {
            continue;
        }
        ++documents;
        // The input may use any accepted spelling, so it is not compared with the output. The
        // first write gives the normal form; reading that must yield an equal document, and a
        // second write must repeat the same bytes.
        const std::string written = write_document_text(*document);
        const auto again = read_document(written);
        ASSERT_TRUE(again.has_value()) << entry.path();
        EXPECT_EQ(*again, *document) << entry.path();
        EXPECT_EQ(write_document_text(*again), written) << entry.path();
    }
    // Without this floor the loop would pass with nothing checked if the directory were empty or
    // the reader refused every entry.
    EXPECT_GT(documents, 100U) << "the corpus holds documents that read";
}

// Each stored name of a setting, in the format's code order, written and read back.
TEST(DocumentRoundTrip, EverySettingValueHasItsStoredName) {
    // key and name form the member expected in the text, and set puts the matching value into a
    // document.
    struct Case {
        std::string_view key;
        std::string_view name;
        std::function<void(Document&)> set;
    };
    std::vector<Case> cases{
        {"model", "ostrel", [](Document& d) { d.model = DeviceModel::Ostrel; }},
        {"model", "pellow", [](Document& d) { d.model = DeviceModel::Pellow; }},
        {"audio_output", "analogue", [](Document& d) { d.audio_output = AudioOutput::Analogue; }},
        {"audio_output", "digital", [](Document& d) { d.audio_output = AudioOutput::Digital; }},
    };
    // The position in this list is the code handed to dac_filter_shape_from_code, so
    // "minimum_phase" is 0 and the low-dispersion entry is 7. Reordering the list or inserting
    // into it breaks the pairing.
    const std::vector<std::string_view> shapes{
        "minimum_phase",
        "linear_phase_fast_roll_off_apodising",
        "linear_phase_fast_roll_off",
        "linear_phase_fast_roll_off_low_ripple",
        "linear_phase_slow_roll_off",
        "minimum_phase_fast_roll_off",
        "minimum_phase_slow_roll_off",
        "minimum_phase_slow_roll_off_low_dispersion",
    };
    for (std::size_t code = 0; code < shapes.size(); ++code) {
        // code is captured by value because the setter runs after this loop has ended. The
        // unchecked dereference requires every index in the list to be a valid code.
        cases.push_back({"dac_filter_shape", shapes[code], [code](Document& d) {
                             d.dac_filter_shape =
                                 *dac_filter_shape_from_code(static_cast<std::uint8_t>(code));
                         }});
    }
    // Paired by position as well: left is 0, right 1, both 2 and none 3.
    const std::vector<std::string_view> sources{"left", "right", "both", "none"};
    for (std::size_t code = 0; code < sources.size(); ++code) {
        cases.push_back({"source", sources[code], [code](Document& d) {
                             d.outputs[0].source =
                                 *channel_source_from_code(static_cast<std::uint8_t>(code));
                         }});
    }
    cases.push_back({"analogue_output_mode", "rca", [](Document& d) {
                         d.outputs[0].analogue_output_mode = AnalogueOutputMode::Rca;
                     }});
    cases.push_back({"analogue_output_mode", "xlr", [](Document& d) {
                         d.outputs[0].analogue_output_mode = AnalogueOutputMode::Xlr;
                     }});
    // Reading a written blank profile gives a complete Document to start from, with eight outputs,
    // so the setters can use outputs[0].
    const auto blank = read_document(write_document(blank_profile(DeviceModel::Ostrel),
                                                    notes_for(DeviceModel::Ostrel), generator));
    ASSERT_TRUE(blank.has_value());
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one setting from leaking into the next. The "pellow"
        // case changes only the model and leaves the eight outputs, so read_document has to accept
        // that combination; fitting outputs to a model belongs to load_document.
        Document document = *blank;
        c.set(document);
        const std::string text = write_document_text(document);
        // Builds, for example, "source": "left" with the quotes and the single space after the
        // colon, so the search depends on the writer's spacing.
        const std::string member = fmt::format("\"{}\": \"{}\"", c.key, c.name);
        EXPECT_NE(text.find(member), std::string::npos) << member;
        const auto again = read_document(text);
        ASSERT_TRUE(again.has_value()) << member;
        EXPECT_EQ(*again, document) << member;
    }
}

// Pins the exact text: member order, two-space indentation, number format and empty lists on one
// line. The other tests compare the writer with its own output, so a layout change that is read
// back equally well would show up here.
TEST(DocumentRoundTrip, WrittenLayout) {
    Profile p = blank_profile(DeviceModel::Pellow);
    p.name = profile_name("Desk");
    p.outputs[0].low_pass = side(LinkwitzRiley{}, Slope::Order2, 10000);
    // Written as the plain index 2, in contrast to the null of the first output.
    p.outputs[1].linked_to = 2;
    p.inputs[0].fir = FirFilter{{1.0F, 0.5F, -0.25F, 0.0F}, false};
    p.inputs[1].eq = {{true, Custom{}}, {true, Peq{10000, -35, 707}}};
    Annotations a = notes_for(DeviceModel::Pellow);
    a.output_notes[3] = "tab\there";
    const std::string text = write_document(p, a, "Quorvane 0.1.0");
    // The raw string ends after the second of four outputs, so it is a prefix of the document.
    // Order2 appears as 24 dB per octave for Linkwitz-Riley, while the Chebyshev 2 side in a later
    // test writes the same Slope as 12: the figure depends on shape and slope together.
    const std::string expected = R"({
  "format": "quorvane-profile",
  "format_version": 1,
  "generator": "Quorvane 0.1.0",
  "model": "pellow",
  "name": "Desk",
  "sampling_rate_hz": 96000,
  "audio_output": "analogue",
  "dac_filter_shape": "minimum_phase",
  "inputs": [
    {
      "gain_db": 0.0,
      "muted": false,
      "inverted": false,
      "linked": false,
      "eq": [],
      "fir": {
        "enabled": false,
        "taps_f32le_base64": "AACAPwAAAD8AAIC+AAAAAA=="
      }
    },
    {
      "gain_db": 0.0,
      "muted": false,
      "inverted": false,
      "linked": false,
      "eq": [
        {
          "type": "custom",
          "enabled": true,
          "sections": []
        },
        {
          "type": "peq",
          "enabled": true,
          "frequency_hz": 1000.0,
          "gain_db": -3.5,
          "q": 0.707
        }
      ],
      "fir": null
    }
  ],
  "outputs": [
    {
      "name": "",
      "source": "none",
      "gain_db": 0.0,
      "delay_ms": 0.0,
      "muted": false,
      "inverted": false,
      "analogue_output_mode": "rca",
      "linked_to": null,
      "eq": [],
      "crossover": {
        "high_pass": null,
        "low_pass": {
          "shape": "linkwitz_riley",
          "enabled": true,
          "frequency_hz": 1000.0,
          "slope_db_per_octave": 24
        }
      },
      "fir": null
    },
    {
      "name": "",
      "source": "none",
      "gain_db": 0.0,
      "delay_ms": 0.0,
      "muted": false,
      "inverted": false,
      "analogue_output_mode": "rca",
      "linked_to": 2,
      "eq": [],
      "crossover": {
        "high_pass": null,
        "low_pass": null
      },
      "fir": null
    },
)";
    // substr clamps to the text's length, so a document that is too short fails the comparison
    // instead of throwing.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // The raw string holds a backslash and a t, so this checks that the real tab in the note was
    // written as an escape.
    EXPECT_NE(text.find(R"("notes": "tab\there",)"), std::string::npos);
    // The text ends with exactly one line feed after the closing brace.
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(DocumentRoundTrip, StringEscapes) {
    Annotations a = notes_for(DeviceModel::Pellow);
    // Covers the short escapes, two control bytes that have none, and characters that must pass
    // through: the slash, 0x7F and a UTF-8 pair.
    a.notes = "q\"b\\s/\b\f\n\r\t\x01\x1F\x7F\xC3\xA9";
    const std::string text = write_document(blank_profile(DeviceModel::Pellow), a, "");
    // The raw part shows the escapes as they stand in the text, with four lowercase hex digits for
    // 0x01 and 0x1F. The second literal is an ordinary one because the unescaped bytes need \x
    // sequences.
    EXPECT_NE(text.find(R"("notes": "q\"b\\s/\b\f\n\r\t\u0001\u001f)"
                        "\x7F\xC3\xA9\""),
              std::string::npos);
    const auto document = read_document(text);
    ASSERT_TRUE(document.has_value());
    // The CR is still there after read_document, so the folding of line ends seen in the
    // round-trip cases happens later, on the way to Annotations in load_document.
    EXPECT_EQ(document->notes, a.notes);
}

TEST(DocumentRoundTrip, EquivalentFormsNormaliseToTheWrittenText) {
    Profile p = blank_profile(DeviceModel::Pellow);
    // This band, the crossover side and the taps below are what the array forms replace. Changing
    // their values means changing the search texts too, as those match the written layout down to
    // the indentation.
    p.inputs[0].eq = {{false, Notch{10000, 10000}}};
    p.outputs[0].low_pass = side(Chebyshev2{600}, Slope::Order2, 10000, false);
    p.outputs[0].fir = FirFilter{{1.0F, 0.5F, -0.25F, 0.0F}, true};
    p.outputs[0].name = channel_name("Sub");
    const std::string text = write_document(p, notes_for(DeviceModel::Pellow), generator);
    using document_test::replaced;
    // Each entry is the written text altered in a way the reader must accept. Array forms give the
    // members by position, and integers such as 1000 stand for 1000.0. Removed members fall back
    // to false or null, the values they had. The unknown member is ignored even with nested
    // content, and model may come before format; its original line is removed so that the key
    // occurs once.
    const std::vector<std::pair<const char*, std::string>> forms = {
        {"byte-order mark", "\xEF\xBB\xBF" + text},
        {"CR LF line ends",
         [&] {
             std::string crlf;
             // Line feeds inside strings are written as escapes, so this changes only the
             // whitespace between tokens.
             for (const char c : text) {
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return crlf;
         }()},
        {"array forms", replaced(replaced(replaced(text, R"({
          "type": "notch",
          "enabled": false,
          "frequency_hz": 1000.0,
          "q": 10.0
        })",
                                                   R"(["notch", false, 1000, 10])"),
                                          R"({
          "shape": "chebyshev_2",
          "enabled": false,
          "frequency_hz": 1000.0,
          "slope_db_per_octave": 12,
          "attenuation_db": 60.0
        })",
                                          R"(["chebyshev_2", false, 1000, 12, 60])"),
                                 R"({
        "enabled": true,
        "taps_f32le_base64": "AACAPwAAAD8AAIC+AAAAAA=="
      })",
                                 R"([true, "AACAPwAAAD8AAIC+AAAAAA=="])")},
        {"absent and null members", replaced(replaced(replaced(text, R"("muted": false,)", "", 2),
                                                      R"("linked_to": null,)", ""),
                                             R"("high_pass": null,)", "")},
        {"unknown members and key order",
         replaced(
             replaced(
                 text, R"("format": "quorvane-profile",)",
                 R"("comment": {"nested": [1, {"deep": null}]}, "model": "pellow", "format": "quorvane-profile",)"),
             R"(  "model": "pellow",
)",
             "")},
    };
    // Accepting a form is not enough: it must load to the same profile and notes, which is shown
    // by writing it again and getting the original text.
    for (const auto& [name, form] : forms) {
        const auto loaded = load_document(form, DeviceModel::Pellow);
        ASSERT_TRUE(loaded.has_value()) << name << ": " << to_string(loaded.error());
        EXPECT_EQ(write_document(loaded->profile, loaded->annotations, generator), text) << name;
    }
}

TEST(DocumentRoundTrip, FittingToTheOtherModel) {
    // A four-output profile on an eight-output unit gains blank outputs and empty notes.
    Profile pellow = blank_profile(DeviceModel::Pellow);
    pellow.outputs[0].gain = 10;
    Annotations notes = notes_for(DeviceModel::Pellow);
    notes.output_notes[3] = "kept";
    // The document names the four-output model, but the load target decides the output count.
    const auto up = load_document(write_document(pellow, notes, generator), DeviceModel::Ostrel);
    ASSERT_TRUE(up.has_value()) << to_string(up.error());
    ASSERT_EQ(up->profile.outputs.size(), 8U);
    EXPECT_EQ(up->profile.outputs[0].gain, 10);
    // An added output equals a default-constructed channel, and the note at index 3 keeps its
    // place in the longer list.
    EXPECT_EQ(up->profile.outputs[6], OutputChannel{});
    EXPECT_EQ(up->annotations.output_notes,
              (std::vector<std::string>{"", "", "", "kept", "", "", "", ""}));

    // Blank trailing outputs drop with their names, settings and notes.
    Profile ostrel = blank_profile(DeviceModel::Ostrel);
    // Name, mute and analogue mode do not stop a trailing output from counting as blank, and
    // neither does a note. Output 5 differs from the default in all three and is still dropped.
    ostrel.outputs[5].name = channel_name("spare");
    ostrel.outputs[5].muted = true;
    ostrel.outputs[5].analogue_output_mode = AnalogueOutputMode::Xlr;
    Annotations eight = notes_for(DeviceModel::Ostrel);
    eight.output_notes[6] = "dropped";
    const auto down = load_document(write_document(ostrel, eight, generator), DeviceModel::Pellow);
    ASSERT_TRUE(down.has_value()) << to_string(down.error());
    // Comparing with a whole blank profile shows that nothing from the dropped outputs was moved
    // into the four that remain.
    EXPECT_EQ(down->profile, blank_profile(DeviceModel::Pellow));
    EXPECT_EQ(down->annotations, notes_for(DeviceModel::Pellow));
}

}  // namespace
