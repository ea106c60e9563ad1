// Validation of read documents against the unit's limits, notes rules, taps, fitting to the
// target unit and the section capacity.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/validate.hpp>

#include "support/document_text.hpp"

namespace {

using dsp_protocol::DeviceModel;
using namespace dsp_protocol::profile::document;
using document_test::replaced;

// The smallest document for this unit: two inputs and four outputs, with each channel an empty
// object. The tests vary it by text replacement, so the helpers depend on its exact spelling, and
// a space or a reordered bracket here would stop their search patterns from matching.
const std::string pellow =
    R"({"format":"quorvane-profile","format_version":1,"model":"pellow","inputs":[{},{}],"outputs":[{},{},{},{}]})";
// The eight-output counterpart. "[{},{}]" matches only the inputs in either base, because in the
// outputs array a comma follows the second pair of braces, not the closing bracket.
const std::string ostrel =
    R"({"format":"quorvane-profile","format_version":1,"model":"ostrel","inputs":[{},{}],"outputs":[{},{},{},{},{},{},{},{}]})";

// Puts one more top-level member first in the object by dropping the base's opening brace and
// writing a new one. The base must therefore start with "{" and hold at least one member, since a
// comma always follows the new one. Passing the result of another helper as the base combines two
// changes in one document.
std::string top(const std::string& member, const std::string& base = pellow) {
    return "{" + member + "," + base.substr(1);
}
// Fills input 0 and leaves input 1 empty, which is why the expected paths of its callers start
// with "inputs[0]".
std::string inp(const std::string& input) {
    return replaced(pellow, R"("inputs":[{},{}])", R"("inputs":[)" + input + ",{}]");
}
// Rebuilds the four-element outputs array with the given object at a zero-based index. An index of
// 4 or more matches no slot, so the document would come back with four empty outputs and the test
// would check nothing.
std::string out(const std::string& output, std::size_t index = 0) {
    std::string outputs = "[";
    for (std::size_t i = 0; i < 4; ++i) {
        // The empty slot is spelled as a std::string so that both arms of the choice share a type
        // and the separator, a plain character pointer, can be joined to it with +.
        outputs += (i == 0 ? "" : ",") + (i == index ? output : std::string("{}"));
    }
    return replaced(pellow, R"("outputs":[{},{},{},{}])", R"("outputs":)" + outputs + "]");
}
// Does for the eight-output base what out does for the four-output one. The index is zero-based,
// while the fitting messages number outputs from one, so index 5 appears there as channel 6.
std::string eight(const std::string& output, std::size_t index) {
    std::string outputs = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        outputs += (i == 0 ? "" : ",") + (i == index ? output : std::string("{}"));
    }
    return replaced(ostrel, R"("outputs":[{},{},{},{},{},{},{},{}])",
                    R"("outputs":)" + outputs + "]");
}
// Wraps a band as the sole EQ entry of input 0, so a fault inside it is reported under
// "inputs[0].eq[0]".
std::string band(const std::string& b) {
    return inp(R"({"eq":[)" + b + "]}");
}
// Wraps a filter as the low-pass side of output 0's crossover; the high-pass side stays absent.
std::string side(const std::string& s) {
    return out(R"({"crossover":{"low_pass":)" + s + "}}");
}
// Gives the bands separated by commas but without brackets, so callers can place them inside an eq
// array of their own. A count of 0 gives an empty string. Each notch needs one biquad section, so
// the count is also the number of sections used.
std::string notches(std::size_t count) {
    std::string bands;
    for (std::size_t i = 0; i < count; ++i) {
        bands += std::string(i == 0 ? "" : ",") + R"({"type":"notch","frequency_hz":100,"q":1})";
    }
    return bands;
}
// Builds the base64 text of a given number of 4-byte taps without running the encoder under test.
// The default text is all "A", the symbol for six zero bits, so the taps are 0.0 and pass the
// finite check, leaving the count as the only thing that can be refused.
std::string taps(std::size_t count, std::string_view four_bytes = "AAAAAA") {
    // Groups of three taps are 12 bytes, 16 symbols.
    std::string text;
    for (std::size_t i = 0; i < count / 3; ++i) {
        text += "AAAAAAAAAAAAAAAA";
    }
    // The remainder decides the padding. One tap left over is 4 bytes: six symbols and "==". Two
    // are 8 bytes: eleven symbols and "=". For example, 16384 taps are 5461 groups and one tap,
    // 16385 leave two, and 4608 divide evenly and need no padding.
    if (count % 3 == 1) {
        text += std::string(four_bytes) + "==";
    } else if (count % 3 == 2) {
        text += "AAAAAAAAAAA=";
    }
    return text;
}

// One document that must be refused. The message is compared whole, including the path to the
// field, and the problem is compared separately as a structured value that can carry the limit or
// the totals. The name only labels failures.
struct Refused {
    const char* name;
    std::string text;
    std::string message;
    FieldProblem problem;
};

// Loading reports a single problem, so the rows with two faults pin the order of the checks. A
// shelf's slope comes before its gain, and an input's EQ before its gain, but an output's gain and
// name come before its EQ. An output's link comes before its name, and the profile's notes before
// those of an output. Moving a check in the validator can break these rows even when each limit is
// still enforced.
TEST(DocumentValidate, RefusesValuesOutsideTheUnitsLimits) {
    using P = FieldProblem;
    // Several rows pass one limit in order to reach another. 255 notches would fit a channel, but
    // a crossover side counts as a band too, making 256. Two inputs of 10000 taps are each below
    // 16384 and fail only on the shared total of 20000. 65 notches are well below 255 bands but
    // exceed the 64 sections the inputs share.
    const Refused cases[] = {
        {"one input",
         replaced(pellow, "[{},{}]", "[{}]"),
         "inputs: expected 2 input channels, found 1",
         {P::InputCount{}}},
        {"name of 15",
         top(R"("name":"abcdefghijklmno")"),
         "name: at most 14 characters, found 15",
         {P::TooLong{14}}},
        {"name with a tab",
         top(R"("name":"a\tb")"),
         "name: can only hold letters, digits, punctuation and spaces",
         {P::BadCharacters{}}},
        {"name with an accent",
         top(R"("name":"caf\u00e9")"),
         "name: must be ASCII",
         {P::BadCharacters{}}},
        {"name with NUL and tab",
         top(R"("name":"a\u0000\t")"),
         "name: must not contain NUL",
         {P::BadCharacters{}}},
        {"output name of 13",
         out(R"({"name":"abcdefghijklm"})"),
         "outputs[0].name: at most 12 characters, found 13",
         {P::TooLong{12}}},
        {"48 kHz",
         top(R"("sampling_rate_hz":48000)"),
         "sampling_rate_hz: 48000 is not 96000 or 192000",
         {P::OutOfRange{}}},
        {"gain 30.1",
         inp(R"({"gain_db":30.1})"),
         "inputs[0].gain_db: 30.1 dB is outside -120 to 30 dB",
         {P::OutOfRange{}}},
        {"gain -130.1",
         out(R"({"gain_db":-130.1})"),
         "outputs[0].gain_db: -130.1 dB is outside -120 to 30 dB",
         {P::OutOfRange{}}},
        {"delay 655.36",
         out(R"({"delay_ms":655.36})"),
         "outputs[0].delay_ms: 655.36 ms is outside 0 to 655.35 ms",
         {P::OutOfRange{}}},
        {"delay -0.01",
         out(R"({"delay_ms":-0.01})"),
         "outputs[0].delay_ms: -0.01 ms is outside 0 to 655.35 ms",
         {P::OutOfRange{}}},
        {"frequency 9.9",
         band(R"({"type":"notch","frequency_hz":9.9,"q":1})"),
         "inputs[0].eq[0].frequency_hz: 9.9 Hz is outside 10 to 40000 Hz",
         {P::OutOfRange{}}},
        {"negative frequency",
         band(R"({"type":"notch","frequency_hz":-100,"q":1})"),
         "inputs[0].eq[0].frequency_hz: -100 Hz is outside 10 to 40000 Hz",
         {P::OutOfRange{}}},
        {"q 0.099",
         band(R"({"type":"peq","frequency_hz":100,"gain_db":0,"q":0.099})"),
         "inputs[0].eq[0].q: Q 0.099 is outside 0.1 to 50",
         {P::OutOfRange{}}},
        {"shelf slope before gain",
         band(R"({"type":"low_shelf","frequency_hz":100,"gain_db":99,"slope_db_per_octave":15})"),
         "inputs[0].eq[0].slope_db_per_octave: 15 dB/octave is not a multiple of 6 from 6 to 48",
         {P::OutOfRange{}}},
        {"shelf slope 0",
         band(R"({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":0})"),
         "inputs[0].eq[0].slope_db_per_octave: 0 dB/octave is not a multiple of 6 from 6 to 48",
         {P::OutOfRange{}}},
        {"shelf slope 54",
         band(R"({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":54})"),
         "inputs[0].eq[0].slope_db_per_octave: 54 dB/octave is not a multiple of 6 from 6 to 48",
         {P::OutOfRange{}}},
        {"Linkwitz-Riley 18",
         side(R"({"shape":"linkwitz_riley","frequency_hz":100,"slope_db_per_octave":18})"),
         "outputs[0].crossover.low_pass.slope_db_per_octave: 18 dB/octave is not one of 12, 24, "
         "36, "
         "48 for a Linkwitz-Riley",
         {P::LrSlope{}}},
        {"Linkwitz-Riley 6",
         side(R"({"shape":"linkwitz_riley","frequency_hz":100,"slope_db_per_octave":6})"),
         "outputs[0].crossover.low_pass.slope_db_per_octave: 6 dB/octave is not one of 12, 24, 36, "
         "48 for a Linkwitz-Riley",
         {P::LrSlope{}}},
        {"ripple 0",
         side(
             R"({"shape":"chebyshev_1","frequency_hz":100,"slope_db_per_octave":12,"ripple_db":0})"),
         "outputs[0].crossover.low_pass.ripple_db: 0 dB ripple is outside 0.01 to 5 dB",
         {P::OutOfRange{}}},
        {"attenuation 19.9",
         side(
             R"({"shape":"chebyshev_2","frequency_hz":100,"slope_db_per_octave":12,"attenuation_db":19.9})"),
         "outputs[0].crossover.low_pass.attenuation_db: 19.9 dB attenuation is outside 20 to 120 "
         "dB",
         {P::OutOfRange{}}},
        {"a1 beyond single precision",
         band(R"({"type":"all_pass_1","frequency_hz":100,"a1":1e39})"),
         "inputs[0].eq[0].a1: 1e39 is too large for a 32-bit float",
         {P::Coefficient{}}},
        {"eight sections",
         band(R"({"type":"custom","sections":[)" +
              [] {
                  // Eight valid sections of five numbers each, one above the limit of 7, so the
                  // count is the only fault.
                  std::string s;
                  for (int i = 0; i < 8; ++i) {
                      s += std::string(i == 0 ? "" : ",") + "[1,0,0,0,0]";
                  }
                  return s;
              }() +
              "]}"),
         "inputs[0].eq[0].sections: a custom band holds at most 7 sections, found 8",
         {P::TooMany{7}}},
        {"section coefficient too large",
         band(R"({"type":"custom","sections":[[1,0,0,0,0],[1,-3.5e38,0,0,0]]})"),
         "inputs[0].eq[0].sections[1].b1: -3.5e38 is too large for a 32-bit float",
         {P::Coefficient{}}},
        {"255 bands and a crossover side",
         out(R"({"eq":[)" + notches(255) +
             R"(],"crossover":{"high_pass":{"shape":"butterworth","frequency_hz":100,"slope_db_per_octave":12}}})"),
         "outputs[0].eq: a channel holds at most 255 filter bands, found 256",
         {P::TooMany{255}}},
        {"linked to itself",
         out(R"({"linked_to":2})", 2),
         "outputs[2].linked_to: an output cannot be linked to itself",
         {P::LinkedToItself{}}},
        {"linked to a missing output",
         out(R"({"linked_to":5})"),
         "outputs[0].linked_to: 5 is not an output index below 4",
         {P::LinkedToMissing{}}},
        {"link before name",
         out(R"({"linked_to":0,"name":"\u00e9"})"),
         "outputs[0].linked_to: an output cannot be linked to itself",
         {P::LinkedToItself{}}},
        {"output name before EQ",
         out(R"({"name":"\u00e9","eq":[{"type":"notch","frequency_hz":1,"q":1}]})"),
         "outputs[0].name: must be ASCII",
         {P::BadCharacters{}}},
        {"input EQ before gain",
         inp(R"({"gain_db":99,"eq":[{"type":"notch","frequency_hz":1,"q":1}]})"),
         "inputs[0].eq[0].frequency_hz: 1 Hz is outside 10 to 40000 Hz",
         {P::OutOfRange{}}},
        {"output gain before EQ",
         out(R"({"gain_db":99,"eq":[{"type":"notch","frequency_hz":1,"q":1}]})"),
         "outputs[0].gain_db: 99 dB is outside -120 to 30 dB",
         {P::OutOfRange{}}},
        {"taps not base64",
         inp(R"({"fir":{"taps_f32le_base64":"AAA!"}})"),
         "inputs[0].fir.taps_f32le_base64: not valid base64: Invalid symbol 33, offset 3.",
         {P::TapsCorrupt{}}},
        {"taps of 3 bytes",
         inp(R"({"fir":{"taps_f32le_base64":"AAAA"}})"),
         "inputs[0].fir.taps_f32le_base64: 3 bytes is not a whole number of 4-byte taps",
         {P::TapsTruncated{}}},
        {"infinite tap",
         inp(R"({"fir":{"taps_f32le_base64":"AACAfw=="}})"),
         "inputs[0].fir.taps_f32le_base64: every tap must be finite",
         {P::TapsInvalid{}}},
        {"16385 input taps",
         inp(R"({"fir":{"taps_f32le_base64":")" + taps(16385) + R"("}})"),
         "inputs[0].fir.taps_f32le_base64: at most 16384 taps on an input channel, found 16385",
         {P::TapsTooMany{16384}}},
        {"36865 output taps",
         out(R"({"fir":{"taps_f32le_base64":")" + taps(36865) + R"("}})"),
         "outputs[0].fir.taps_f32le_base64: at most 36864 taps on an output channel, found 36865",
         {P::TapsTooMany{36864}}},
        {"shared input taps",
         replaced(pellow, "[{},{}]",
                  R"([{"fir":{"taps_f32le_base64":")" + taps(10000) +
                      R"("}},{"fir":{"taps_f32le_base64":")" + taps(10000) + R"("}}])"),
         "inputs: the FIR filters on the inputs have 20000 taps between them, more than the 16384 "
         "they share",
         {P::TapPool{20000, 16384}}},
        {"notes with a form feed",
         top(R"("notes":"a\fb")"),
         "notes: must not contain control characters",
         {P::BadCharacters{}}},
        {"output notes with NUL",
         out(R"({"notes":"a\u0000"})", 1),
         "outputs[1].notes: must not contain control characters",
         {P::BadCharacters{}}},
        {"output notes with U+0085",
         out(R"({"notes":"a\u0085"})", 3),
         "outputs[3].notes: must not contain control characters",
         {P::BadCharacters{}}},
        {"profile notes first",
         top(R"("notes":"\u007f")", out(R"({"notes":"\u0001"})", 2)),
         "notes: must not contain control characters",
         {P::BadCharacters{}}},
        {"65 input sections",
         inp(R"({"eq":[)" + notches(65) + "]}"),
         "inputs: the filters need 65 biquad sections between them, more than the 64 a profile "
         "holds",
         {P::Biquads{65, 64}}},
    };
    for (const Refused& c : cases) {
        // The target is the same model the documents name, so none of these refusals comes from
        // fitting a profile to a different unit.
        const auto loaded = load_document(c.text, DeviceModel::Pellow);
        // The error may be read only after a refusal, so this has to be an ASSERT. It leaves the
        // whole test, not just this round of the loop, and later rows are not tried once a
        // document loads unexpectedly.
        ASSERT_FALSE(loaded.has_value()) << c.name;
        EXPECT_EQ(to_string(loaded.error()), c.message) << c.name;
        // Yields null when the error holds another alternative than a field error, hence the check
        // before it is dereferenced. The pointer refers into loaded and is valid only within this
        // round of the loop.
        const auto* field = std::get_if<DocumentError::Field>(&loaded.error().value);
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->problem, c.problem) << c.name << ": " << debug_text(field->problem);
    }
}

// The counterpart of the refusals above: limits are inclusive, so 30.0 dB passes where 30.1 is
// refused, and 655.35 ms where 655.36 is.
TEST(DocumentValidate, ValuesAtTheirLimitsPass) {
    for (
        const std::string& text : {
            // Counts are tested at their edge as well: 14 characters in a profile name, 12 in an
            // output name, 7 custom sections, 64 input sections, 16384 input taps, and output 3 as
            // the last valid link target. A custom band with no sections is also accepted.
            top(R"("name":"abcdefghijklmn")"),
            out(R"({"name":"abcdefghijkl","delay_ms":655.35,"gain_db":-120.0})"),
            inp(R"({"gain_db":30.0})"),
            band(R"({"type":"peq","frequency_hz":10,"gain_db":0,"q":0.1})"),
            band(R"({"type":"peq","frequency_hz":40000,"gain_db":0,"q":50})"),
            band(
                R"({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":48})"),
            band(R"({"type":"all_pass_1","frequency_hz":100,"a1":0.5})"),
            side(
                R"({"shape":"chebyshev_1","frequency_hz":100,"slope_db_per_octave":12,"ripple_db":5.00})"),
            side(
                R"({"shape":"chebyshev_2","frequency_hz":100,"slope_db_per_octave":12,"attenuation_db":120})"),
            band(
                R"({"type":"custom","sections":[[1,0,0,0,0],[1,0,0,0,0],[1,0,0,0,0],[1,0,0,0,0],[1,0,0,0,0],[1,0,0,0,0],[1,0,0,0,0]]})"),
            band(R"({"type":"custom","sections":[]})"),
            inp(R"({"eq":[)" + notches(64) + "]}"),
            out(R"({"linked_to":3})"),
            inp(R"({"fir":{"enabled":false,"taps_f32le_base64":""}})"),
            inp(R"({"fir":{"taps_f32le_base64":")" + taps(16384) + R"("}})"),
        }) {
        const auto loaded = load_document(text, DeviceModel::Pellow);
        // Only the first 300 characters are printed, because the text with 16384 taps holds over
        // 87000 symbols. The error is read only if loading failed.
        EXPECT_TRUE(loaded.has_value()) << text.substr(0, 300) << "\n"
                                        << (loaded ? "" : to_string(loaded.error()));
    }
    // An empty taps text gives no taps and the FIR on, whatever the record says.
    const auto empty = load_document(inp(R"({"fir":{"enabled":false,"taps_f32le_base64":""}})"),
                                     DeviceModel::Pellow);
    ASSERT_TRUE(empty.has_value());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(empty->profile.inputs[0].fir, (dsp_protocol::profile::FirFilter{{}, true}));
    // Eight outputs of 4608 taps share the 36864 exactly.
    std::string outputs = "[";
    for (int i = 0; i < 8; ++i) {
        outputs += std::string(i == 0 ? "" : ",") + R"({"fir":{"taps_f32le_base64":")" +
                   taps(4608) + R"("}})";
    }
    // The replaced pattern includes the brackets, so the closing one is added here to complete the
    // array opened before the loop.
    const auto full = load_document(replaced(ostrel, "[{},{},{},{},{},{},{},{}]", outputs + "]"),
                                    DeviceModel::Ostrel);
    EXPECT_TRUE(full.has_value()) << (full ? "" : to_string(full.error()));
}

// The outputs share a pool of 292 sections, separate from the 64 of the inputs.
TEST(DocumentValidate, OutputSectionCapacity) {
    // 255 + 37 notches need 292 sections, one more is too many.
    const auto with = [](std::size_t second) {
        // A single channel stops at 255 bands, so the pool can be exceeded only by spreading the
        // notches over two outputs. Both channels stay within their own limit, which leaves the
        // shared total as the only possible cause of a refusal.
        std::string outputs = R"([{"eq":[)" + notches(255) + R"(]},{"eq":[)" + notches(second) +
                              "]},{},{},{},{},{},{}]";
        return replaced(ostrel, "[{},{},{},{},{},{},{},{}]", outputs);
    };
    EXPECT_TRUE(load_document(with(37), DeviceModel::Ostrel).has_value());
    const auto refused = load_document(with(38), DeviceModel::Ostrel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()),
              "outputs: the filters need 293 biquad sections between them, more than the 292 a "
              "profile holds");
}

// Covers loading a document for a unit that may differ from the model it names. What matters is
// what the target can hold, so the same text can load for one unit and be refused for the other.
TEST(DocumentValidate, FittingToTheTargetUnit) {
    // Folds both outcomes into one string, with "loaded" standing for success, so that each
    // expectation is a plain text comparison.
    const auto error_for = [](const std::string& text, DeviceModel target) {
        const auto loaded = load_document(text, target);
        return loaded ? std::string{"loaded"} : to_string(loaded.error());
    };
    const std::string low_ripple =
        top(R"("dac_filter_shape":"linear_phase_fast_roll_off_low_ripple")", ostrel);
    EXPECT_EQ(error_for(low_ripple, DeviceModel::Ostrel),
              "the Ostrel does not have the Linear Phase Fast Roll Off Low Ripple DAC filter");
    // The filter shape is judged by the target, not by the model in the document. This also shows
    // that eight outputs fit a four-output unit as long as the last four are empty.
    EXPECT_EQ(error_for(low_ripple, DeviceModel::Pellow), "loaded");
    const std::string pellow_low_ripple =
        top(R"("dac_filter_shape":"linear_phase_fast_roll_off_low_ripple")");
    EXPECT_EQ(error_for(pellow_low_ripple, DeviceModel::Pellow), "loaded");
    EXPECT_EQ(error_for(pellow_low_ripple, DeviceModel::Ostrel),
              "the Ostrel does not have the Linear Phase Fast Roll Off Low Ripple DAC filter");

    // Here the document names the four-output model itself, so eight outputs contradict its own
    // model and are refused even though the extra ones are empty.
    EXPECT_EQ(error_for(replaced(pellow, "[{},{},{},{}]", "[{},{},{},{},{},{},{},{}]"),
                        DeviceModel::Pellow),
              "a Pellow profile has 4 outputs, this file has 8");
    // Index 5 is the sixth channel. A delay of just 0.01 ms is enough to count as configuration
    // that would be lost.
    EXPECT_EQ(error_for(eight(R"({"delay_ms":0.01})", 5), DeviceModel::Pellow),
              "output channel 6 carries configuration this device has no channel for; clear it in "
              "the profile on the DSP this file was exported from, then export it again");
    // Indexes 4 and 6 are reported as channels 5 and 7, and the wording turns plural. A source
    // selection counts as configuration just as an EQ band does.
    const std::string two = replaced(
        ostrel, "[{},{},{},{},{},{},{},{}]",
        R"([{},{},{},{},{"eq":[{"type":"notch","frequency_hz":100,"q":1}]},{},{"source":"left"},{}])");
    EXPECT_EQ(error_for(two, DeviceModel::Pellow),
              "output channels 5, 7 carry configuration this device has no channel for; clear them "
              "in the profile on the DSP this file was exported from, then export it again");
    // Output 6 itself is empty here, so only the link from output 2, a channel the target does
    // have, stands in the way.
    EXPECT_EQ(error_for(eight(R"({"linked_to":5})", 1), DeviceModel::Pellow),
              "output 2 is linked to output 6, which this device does not have");
    // Both faults at once: index 1 links to index 5, and index 5 carries a gain. The lost
    // configuration is reported ahead of the broken link.
    const std::string linked_and_configured =
        replaced(ostrel, "[{},{},{},{},{},{},{},{}]",
                 R"([{},{"linked_to":5},{},{},{},{"gain_db":1},{},{}])");
    EXPECT_EQ(error_for(linked_and_configured, DeviceModel::Pellow),
              "output channel 6 carries configuration this device has no channel for; clear it in "
              "the profile on the DSP this file was exported from, then export it again");
}

TEST(DocumentValidate, NotesLengthCountsCharacters) {
    // The notes are pasted into the JSON unescaped, so callers must pass text that is already
    // valid inside a JSON string.
    const auto error_for = [](const std::string& notes) {
        const auto loaded = load_document(top(R"("notes":")" + notes + "\""), DeviceModel::Pellow);
        return loaded ? std::string{"loaded"} : to_string(loaded.error());
    };
    EXPECT_EQ(error_for(std::string(1'000'000, 'a')), "loaded");
    EXPECT_EQ(error_for(std::string(1'000'001, 'a')),
              "notes: at most 1000000 characters, found 1000001");
    std::string wide;
    for (int i = 0; i < 1'000'000; ++i) {
        // These four bytes are one character in UTF-8. The finished text is 4,000,000 bytes but
        // 1,000,000 characters, so it loads only if the limit counts characters rather than bytes.
        wide += "\xF0\x9F\x8E\xB5";
    }
    EXPECT_EQ(error_for(wide), "loaded");
    // CR LF pairs count once, after normalisation.
    std::string crlf(999'998, 'a');
    crlf += "\\r\\n";
    EXPECT_EQ(error_for(crlf), "loaded");
    // Tab, line feed and the no-break space are allowed in notes, unlike the form feed, NUL,
    // U+007F and U+0085 refused in the table above. The doubled backslashes leave the escapes for
    // the JSON reader to resolve.
    EXPECT_EQ(error_for("tab\\tand\\nline feed, no\\u00a0break"), "loaded");
}

// CR LF and a lone CR each become one LF. Only that order forms a pair, so "\r\r\n" and "\n\r"
// both give two line feeds. The last case has a CR at the very end, with no following character to
// look at.
TEST(DocumentValidate, LineEndings) {
    EXPECT_EQ(normalize_line_endings("a\r\nb"), "a\nb");
    EXPECT_EQ(normalize_line_endings("a\rb"), "a\nb");
    EXPECT_EQ(normalize_line_endings("a\r\r\nb"), "a\n\nb");
    EXPECT_EQ(normalize_line_endings("a\n\rb"), "a\n\nb");
    EXPECT_EQ(normalize_line_endings("plain\ntext"), "plain\ntext");
    EXPECT_EQ(normalize_line_endings("\r"), "\n");
}

// A null error marks text that must decode, and bytes is then the expected size. For rows with an
// error, bytes is not read.
struct Base64Case {
    const char* text;
    const char* error;  // nullptr: decodes
    std::size_t bytes;
};

TEST(DocumentValidate, StrictBase64) {
    // Numbers in the messages are character codes: 33 is "!", 61 is "=" and 10 a line feed. Five
    // symbols fail on length, since a single symbol left over cannot hold a byte. Unused bits in
    // the last symbol must be zero: in "AAB=" the third symbol has two spare bits and in "AB=="
    // the second has four, and "B", value 1, sets the lowest of them.
    const Base64Case cases[] = {
        {"", nullptr, 0},
        {"AAAA", nullptr, 3},
        {"AAA=", nullptr, 2},
        {"AA==", nullptr, 1},
        {"AACAPwAAAD8AAIC+AAAAAA==", nullptr, 16},
        {"AAA!", "Invalid symbol 33, offset 3.", 0},
        {"AA=A", "Invalid symbol 61, offset 2.", 0},
        {"AAAA\n", "Invalid symbol 10, offset 4.", 0},
        {"AAAAA", "Invalid input length: 5", 0},
        {"AAA", "Invalid padding", 0},
        {"AA", "Invalid padding", 0},
        {"AA=", "Invalid padding", 0},
        {"AAAA====", "Invalid padding", 0},
        {"AAB=", "Invalid last symbol 66, offset 2.", 0},
        {"AB==", "Invalid last symbol 66, offset 1.", 0},
    };
    for (const Base64Case& c : cases) {
        const auto decoded = decode_base64(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
            EXPECT_EQ(decoded->size(), c.bytes) << c.text;
            // Encoding must give back the exact text. This can hold because the decoder refuses
            // missing padding and stray bits, so two different texts do not decode to the same
            // bytes.
            EXPECT_EQ(encode_base64(*decoded), c.text);
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.text;
            EXPECT_EQ(decoded.error(), c.error) << c.text;
        }
    }
}

}  // namespace
