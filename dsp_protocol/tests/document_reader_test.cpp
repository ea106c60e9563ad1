// Reading documents: the exact sentence and position of every refusal, the grammar's edge
// cases, and the stages of the pipeline.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include <dsp_protocol/profile/document/load.hpp>
#include <dsp_protocol/profile/document/reader.hpp>

#include "support/document_text.hpp"

namespace {

using dsp_protocol::DeviceModel;
using namespace dsp_protocol::profile::document;

// A small, valid four-output document; the cases below edit one place of it.
const std::string base =
    R"({"format":"quorvane-profile","format_version":1,"model":"pellow","inputs":[{},{}],"outputs":[{},{},{},{}]})";

// Puts `member` first in the document, at column 2, and drops the base's own opening brace to keep
// the braces paired. The format tag then comes second, so these cases also show that it need not
// lead.
std::string top(const std::string& member) {
    return "{" + member + "," + base.substr(1);
}
// Replaces the first input and leaves the second empty. The new text starts at column 76, from
// which the expected columns follow: in {"muted":1} the number is at column 85, and the refusal
// names 86, just past it.
std::string inp(const std::string& input) {
    return document_test::replaced(base, R"("inputs":[{},{}])", R"("inputs":[)" + input + ",{}]");
}
// Replaces the first of the four outputs, starting at column 94. In {"source":"Left"} the string
// ends at column 109 and the refusal names 110.
std::string out(const std::string& output) {
    return document_test::replaced(base, R"("outputs":[{},{},{},{}])",
                                   R"("outputs":[)" + output + ",{},{},{}]");
}
// Makes `b` the only band of the first input, starting at column 83. It goes through inp, so a
// change to the base text moves the columns of both.
std::string band(const std::string& b) {
    return inp(R"({"eq":[)" + b + "]}");
}
// Makes `s` the high-pass side of the first output, starting at column 120. The low-pass side is
// left out.
std::string side(const std::string& s) {
    return out(R"({"crossover":{"high_pass":)" + s + "}}");
}

// Runs the full load, not just the reader, and folds both outcomes into one string so that a table
// can expect either. The model passed is the one the base names.
std::string load_error(const std::string& text) {
    const auto loaded = load_document(text, DeviceModel::Pellow);
    return loaded ? std::string{"loaded"} : to_string(loaded.error());
}

// `text` and `message` are complete: the whole document after its edit, and the whole sentence it
// must produce.
struct Broken {
    const char* name;
    std::string text;
    std::string message;
};

// The sentences are compared to the letter, so a change of wording, path or column in the reader
// shows up here. The path in front names the innermost place that could be told: an unknown source
// names outputs[0].source, while a missing or repeated member names the record around it, and
// nothing at all at the top level.
TEST(DocumentReader, RefusesEachBrokenDocumentWithItsSentence) {
    // Bands and crossover sides are reported in two ways. A fault in one of their number members,
    // such as a slope of 300, names that member and gives no position. A wrong `enabled`, a
    // missing member or a bad section list names the band or side and gives the column just past
    // its end: the notch with "enabled":1 fills columns 83 to 135 and is refused at 136.
    const Broken cases[] = {
        {"missing model", document_test::replaced(base, R"("model":"pellow",)", ""),
         R"msg(missing field `model` at line 1 column 89)msg"},
        {"model capitalised", document_test::replaced(base, R"("pellow")", R"("Pellow")"),
         R"msg(model: unknown variant `Pellow`, expected `ostrel` or `pellow` at line 1 column 65)msg"},
        {"model as number", document_test::replaced(base, R"("pellow")", "5"),
         R"msg(expected value at line 1 column 57)msg"},
        {"model object form with value",
         document_test::replaced(base, R"("pellow")", R"({"pellow":1})"),
         R"msg(model: invalid type: integer `1`, expected unit at line 1 column 68)msg"},
        {"model object form second key",
         document_test::replaced(base, R"("pellow")", R"({"pellow":null,"ostrel":null})"),
         R"msg(trailing comma at line 1 column 71)msg"},
        {"inputs not a list", document_test::replaced(base, "[{},{}]", "{}"),
         R"msg(inputs: invalid type: map, expected a list of at most 2 at line 1 column 75)msg"},
        {"three inputs, the third not even an input",
         document_test::replaced(base, "[{},{}]", "[{},{},5]"),
         R"msg(inputs: expected 2 input channels, found 3 at line 1 column 84)msg"},
        {"nine outputs",
         document_test::replaced(base, "[{},{},{},{}]", "[{},{},{},{},{},{},{},{},{}]"),
         R"msg(outputs: a profile has at most 8 outputs, this file has 9 at line 1 column 121)msg"},
        {"trailing characters", base + " x", R"msg(trailing characters at line 1 column 108)msg"},
        {"a second document", base + base, R"msg(trailing characters at line 1 column 107)msg"},
        {"dac shape unknown", top(R"json("dac_filter_shape":"fast")json"),
         R"msg(dac_filter_shape: unknown variant `fast`, expected one of `minimum_phase`, `linear_phase_fast_roll_off_apodising`, `linear_phase_fast_roll_off`, `linear_phase_fast_roll_off_low_ripple`, `linear_phase_slow_roll_off`, `minimum_phase_fast_roll_off`, `minimum_phase_slow_roll_off`, `minimum_phase_slow_roll_off_low_dispersion` at line 1 column 27)msg"},
        {"audio output unknown", top(R"json("audio_output":"spdif")json"),
         R"msg(audio_output: unknown variant `spdif`, expected `analogue` or `digital` at line 1 column 24)msg"},
        {"name twice", top(R"json("name":"a","name":"a")json"),
         R"msg(duplicate field `name` at line 1 column 19)msg"},
        {"notes null", top(R"json("notes":null)json"),
         R"msg(notes: invalid type: null, expected a string at line 1 column 14)msg"},
        {"sampling rate string", top(R"json("sampling_rate_hz":"96000")json"),
         R"msg(sampling_rate_hz: invalid type: string "96000", expected u32 at line 1 column 28)msg"},
        {"sampling rate fraction", top(R"json("sampling_rate_hz":96000.0)json"),
         R"msg(sampling_rate_hz: invalid type: floating point `96000.0`, expected u32 at line 1 column 28)msg"},
        {"sampling rate negative", top(R"json("sampling_rate_hz":-1)json"),
         R"msg(sampling_rate_hz: invalid value: integer `-1`, expected u32 at line 1 column 23)msg"},
        {"sampling rate too large", top(R"json("sampling_rate_hz":4294967296)json"),
         R"msg(sampling_rate_hz: invalid value: integer `4294967296`, expected u32 at line 1 column 31)msg"},
        {"input entry not a record", inp(R"json(5)json"),
         R"msg(inputs[0]: invalid type: integer `5`, expected struct Input at line 1 column 77)msg"},
        {"muted as number", inp(R"json({"muted":1})json"),
         R"msg(inputs[0].muted: invalid type: integer `1`, expected a boolean at line 1 column 86)msg"},
        {"muted as string", inp(R"json({"muted":"yes"})json"),
         R"msg(inputs[0].muted: invalid type: string "yes", expected a boolean at line 1 column 90)msg"},
        {"gain twice", out(R"json({"gain_db":1,"gain_db":1})json"),
         R"msg(outputs[0]: duplicate field `gain_db` at line 1 column 116)msg"},
        {"gain as string", inp(R"json({"gain_db":"12.5"})json"),
         R"msg(inputs[0].gain_db: invalid type: string "12.5", expected f64 at line 1 column 93)msg"},
        {"gain too precise", inp(R"json({"gain_db":12.34})json"),
         R"msg(inputs[0].gain_db: 12.34 has more precision than this field carries (at most 1 decimal place) at line 1 column 92)msg"},
        {"gain out of range", inp(R"json({"gain_db":1e12})json"),
         R"msg(inputs[0].gain_db: 1e12 is out of range at line 1 column 91)msg"},
        {"delay too precise", out(R"json({"delay_ms":1.255})json"),
         R"msg(outputs[0].delay_ms: 1.255 has more precision than this field carries (at most 2 decimal places) at line 1 column 111)msg"},
        {"source capitalised", out(R"json({"source":"Left"})json"),
         R"msg(outputs[0].source: unknown variant `Left`, expected one of `left`, `right`, `both`, `none` at line 1 column 110)msg"},
        {"mode unknown", out(R"json({"analogue_output_mode":"spdif"})json"),
         R"msg(outputs[0].analogue_output_mode: unknown variant `spdif`, expected `rca` or `xlr` at line 1 column 125)msg"},
        {"linked_to negative", out(R"json({"linked_to":-1})json"),
         R"msg(outputs[0].linked_to: invalid value: integer `-1`, expected usize at line 1 column 109)msg"},
        {"linked_to fraction", out(R"json({"linked_to":1.0})json"),
         R"msg(outputs[0].linked_to: invalid type: floating point `1.0`, expected usize at line 1 column 110)msg"},
        {"crossover null", out(R"json({"crossover":null})json"),
         R"msg(outputs[0].crossover: invalid type: null, expected struct CrossoverDoc at line 1 column 111)msg"},
        {"fir not a record", inp(R"json({"fir":5})json"),
         R"msg(inputs[0].fir: invalid type: integer `5`, expected struct FirDoc at line 1 column 84)msg"},
        {"fir without taps", inp(R"json({"fir":{"enabled":true}})json"),
         R"msg(inputs[0].fir: missing field `taps_f32le_base64` at line 1 column 99)msg"},
        {"fir array without taps", inp(R"json({"fir":[true]})json"),
         R"msg(inputs[0].fir: invalid length 1, expected struct FirDoc with 2 elements at line 1 column 89)msg"},
        {"fir enabled not bool", inp(R"json({"fir":{"enabled":1,"taps_f32le_base64":""}})json"),
         R"msg(inputs[0].fir.enabled: invalid type: integer `1`, expected a boolean at line 1 column 95)msg"},
        {"eq not a list", inp(R"json({"eq":{}})json"),
         R"msg(inputs[0].eq: invalid type: map, expected a list of at most 255 at line 1 column 82)msg"},
        {"band not a record", band(R"json(5)json"),
         R"msg(inputs[0].eq[0]: invalid type: integer `5`, expected internally tagged enum EqBand at line 1 column 84)msg"},
        {"band without type", band(R"json({"frequency_hz":100})json"),
         R"msg(inputs[0].eq[0]: missing field `type` at line 1 column 103)msg"},
        {"band type twice", band(R"json({"type":"notch","type":"notch"})json"),
         R"msg(inputs[0].eq[0]: duplicate field `type` at line 1 column 105)msg"},
        {"band type number", band(R"json({"type":1})json"),
         R"msg(inputs[0].eq[0].type: invalid type: integer `1`, expected variant identifier at line 1 column 92)msg"},
        {"band type unknown", band(R"json({"type":"Notch"})json"),
         R"msg(inputs[0].eq[0].type: unknown variant `Notch`, expected one of `peq`, `notch`, `high_shelf`, `low_shelf`, `high_shelf_rbj`, `low_shelf_rbj`, `high_shelf_q`, `low_shelf_q`, `all_pass_1`, `all_pass_2`, `all_pass_q`, `linkwitz_transform`, `custom` at line 1 column 98)msg"},
        {"band empty array", band(R"json([])json"),
         R"msg(inputs[0].eq[0]: missing field `type` at line 1 column 85)msg"},
        {"band notch array short", band(R"json(["notch"])json"),
         R"msg(inputs[0].eq[0]: invalid length 1, expected struct variant EqBand::Notch with 3 elements at line 1 column 92)msg"},
        {"band notch array long", band(R"json(["notch",false,1000,10,5])json"),
         R"msg(inputs[0].eq[0]: invalid length 4, expected 3 elements in sequence at line 1 column 108)msg"},
        {"peq without q", band(R"json({"type":"peq","frequency_hz":100,"gain_db":0})json"),
         R"msg(inputs[0].eq[0]: missing field `q` at line 1 column 128)msg"},
        {"peq only type", band(R"json({"type":"peq"})json"),
         R"msg(inputs[0].eq[0]: missing field `frequency_hz` at line 1 column 97)msg"},
        {"band enabled number",
         band(R"json({"type":"notch","enabled":1,"frequency_hz":100,"q":1})json"),
         R"msg(inputs[0].eq[0]: invalid type: integer `1`, expected a boolean at line 1 column 136)msg"},
        {"band q twice", band(R"json({"type":"notch","q":1,"frequency_hz":100,"q":"x"})json"),
         R"msg(inputs[0].eq[0]: duplicate field `q` at line 1 column 132)msg"},
        {"shelf slope float",
         band(
             R"json({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":12.0})json"),
         R"msg(inputs[0].eq[0].slope_db_per_octave: invalid type: floating point `12.0`, expected u8)msg"},
        {"shelf slope 300",
         band(
             R"json({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":300})json"),
         R"msg(inputs[0].eq[0].slope_db_per_octave: invalid value: integer `300`, expected u8)msg"},
        {"shelf slope -6",
         band(
             R"json({"type":"high_shelf","frequency_hz":100,"gain_db":0,"slope_db_per_octave":-6})json"),
         R"msg(inputs[0].eq[0].slope_db_per_octave: invalid value: integer `-6`, expected u8)msg"},
        {"band gain too precise",
         band(R"json({"gain_db":3.25,"type":"peq","frequency_hz":100,"q":1})json"),
         R"msg(inputs[0].eq[0].gain_db: 3.25 has more precision than this field carries (at most 1 decimal place))msg"},
        {"band two precision faults",
         band(R"json({"type":"peq","gain_db":3.25,"frequency_hz":100.55,"q":1})json"),
         R"msg(inputs[0].eq[0].frequency_hz: 100.55 has more precision than this field carries (at most 1 decimal place))msg"},
        {"band two different faults",
         band(R"json({"type":"peq","gain_db":3.25,"frequency_hz":"x","q":1})json"),
         R"msg(inputs[0].eq[0].frequency_hz: invalid type: string "x", expected f64)msg"},
        {"band member of another kind",
         band(R"json({"type":"notch","a1":"x","q":1.0005,"frequency_hz":100})json"),
         R"msg(inputs[0].eq[0].q: 1.0005 has more precision than this field carries (at most 3 decimal places))msg"},
        {"custom without sections", band(R"json({"type":"custom"})json"),
         R"msg(inputs[0].eq[0]: missing field `sections` at line 1 column 100)msg"},
        {"custom sections not list", band(R"json({"type":"custom","sections":5})json"),
         R"msg(inputs[0].eq[0]: invalid type: integer `5`, expected a sequence at line 1 column 113)msg"},
        {"custom section b1 text",
         band(
             R"json({"type":"custom","sections":[[1,0,0,0,0],[1,0,0,0,0],{"b0":1,"b1":"x","b2":0,"a1":0,"a2":0}]})json"),
         R"msg(inputs[0].eq[0].sections[2].b1: invalid type: string "x", expected f64)msg"},
        {"section array short", band(R"json({"type":"custom","sections":[[1,0,0,0]]})json"),
         R"msg(inputs[0].eq[0]: invalid length 4, expected struct SectionDoc with 5 elements at line 1 column 123)msg"},
        {"section array long", band(R"json({"type":"custom","sections":[[1,0,0,0,0,0]]})json"),
         R"msg(inputs[0].eq[0]: invalid length 6, expected 5 elements in sequence at line 1 column 127)msg"},
        {"section not record", band(R"json({"type":"custom","sections":[true]})json"),
         R"msg(inputs[0].eq[0]: invalid type: boolean `true`, expected struct SectionDoc at line 1 column 118)msg"},
        {"section missing a2",
         band(R"json({"type":"custom","sections":[{"b0":1,"b1":0,"b2":0,"a1":0}]})json"),
         R"msg(inputs[0].eq[0]: missing field `a2` at line 1 column 143)msg"},
        {"side not record", side(R"json(5)json"),
         R"msg(outputs[0].crossover.high_pass: invalid type: integer `5`, expected internally tagged enum CrossoverFilterDoc at line 1 column 121)msg"},
        {"side without shape", side(R"json({"frequency_hz":80})json"),
         R"msg(outputs[0].crossover.high_pass: missing field `shape` at line 1 column 139)msg"},
        {"side shape twice", side(R"json({"shape":"bessel","shape":"bessel"})json"),
         R"msg(outputs[0].crossover.high_pass: duplicate field `shape` at line 1 column 145)msg"},
        {"side shape capital", side(R"json({"shape":"Bessel"})json"),
         R"msg(outputs[0].crossover.high_pass.shape: unknown variant `Bessel`, expected one of `bessel`, `butterworth`, `linkwitz_riley`, `chebyshev_1`, `chebyshev_2` at line 1 column 137)msg"},
        {"bessel without normalisation",
         side(R"json({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12})json"),
         R"msg(outputs[0].crossover.high_pass: missing field `normalisation` at line 1 column 181)msg"},
        {"bessel without frequency and slope", side(R"json({"shape":"bessel"})json"),
         R"msg(outputs[0].crossover.high_pass: missing field `frequency_hz` at line 1 column 138)msg"},
        {"side slope 24.0",
         side(R"json({"shape":"butterworth","frequency_hz":80,"slope_db_per_octave":24.0})json"),
         R"msg(outputs[0].crossover.high_pass.slope_db_per_octave: invalid type: floating point `24.0`, expected u8)msg"},
        {"side slope 300",
         side(R"json({"shape":"butterworth","frequency_hz":80,"slope_db_per_octave":300})json"),
         R"msg(outputs[0].crossover.high_pass.slope_db_per_octave: invalid value: integer `300`, expected u8)msg"},
        {"normalisation number",
         side(
             R"json({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12,"normalisation":1})json"),
         R"msg(outputs[0].crossover.high_pass: invalid type: integer `1`, expected string or map at line 1 column 199)msg"},
        {"normalisation unknown",
         side(
             R"json({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12,"normalisation":"group"})json"),
         R"msg(outputs[0].crossover.high_pass: unknown variant `group`, expected `magnitude` or `phase` at line 1 column 205)msg"},
        {"normalisation two keys",
         side(
             R"json({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12,"normalisation":{"phase":null,"magnitude":null}})json"),
         R"msg(outputs[0].crossover.high_pass: invalid value: map, expected map with a single key at line 1 column 229)msg"},
        {"normalisation key value",
         side(
             R"json({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12,"normalisation":{"phase":1}})json"),
         R"msg(outputs[0].crossover.high_pass: invalid type: integer `1`, expected unit at line 1 column 209)msg"},
        {"bessel array short", side(R"json(["bessel",true,1000,12])json"),
         R"msg(outputs[0].crossover.high_pass: invalid length 3, expected struct variant CrossoverFilterDoc::Bessel with 4 elements at line 1 column 143)msg"},
        {"butterworth array long", side(R"json(["butterworth",true,1000,12,1])json"),
         R"msg(outputs[0].crossover.high_pass: invalid length 4, expected 3 elements in sequence at line 1 column 150)msg"},
        {"side frequency too precise",
         side(R"json({"shape":"butterworth","frequency_hz":80.05,"slope_db_per_octave":12})json"),
         R"msg(outputs[0].crossover.high_pass.frequency_hz: 80.05 has more precision than this field carries (at most 1 decimal place))msg"},
        {"ripple too precise",
         side(R"json({"shape":"chebyshev_1","frequency_hz":80,"slope_db_per_octave":12,"ripple_db":0.125})json"), R"msg(outputs[0].crossover.high_pass.ripple_db: 0.125 has more precision than this field carries (at most 2 decimal places))msg"},
        {"record array too long", inp(R"json([0,false,false,false,[],null,1])json"),
         R"msg(trailing characters at line 1 column 105)msg"},
    };
    // EXPECT, not ASSERT, so one changed sentence does not hide the others. The name identifies
    // the row, since many texts differ by a few characters only.
    for (const Broken& c : cases) {
        EXPECT_EQ(load_error(c.text), c.message) << c.name;
    }
}

// The structured side of a refusal: where it is and what class it has, for callers that do not
// want to parse the sentence.
struct Placed {
    const char* name;
    std::string text;
    // The member at fault, or the record or list around it when the fault is a missing or repeated
    // member or too many entries.
    std::string path;
    // Compared with its payload: Missing and Duplicate carry the member's name, and TooMany
    // carries the limit, not the number found, so nine outputs give 8 and 256 bands give 255.
    FieldProblem problem;
};

TEST(DocumentReader, ClassifiesAndPlacesFieldFailures) {
    using P = FieldProblem;
    // With two faulty members in one band, the choice does not follow their order in the text:
    // frequency_hz is reported ahead of gain_db, and gain_db ahead of q, even where the other is
    // written first.
    const Placed cases[] = {
        {"text for a number",
         top(R"("sampling_rate_hz":"96000")"),
         "sampling_rate_hz",
         {P::NotANumber{}}},
        {"fraction for a whole number",
         top(R"("sampling_rate_hz":96000.5)"),
         "sampling_rate_hz",
         {P::OutOfRange{}}},
        {"negative whole number",
         top(R"("sampling_rate_hz":-1)"),
         "sampling_rate_hz",
         {P::OutOfRange{}}},
        {"repeated member",
         inp(R"({"muted":true,"muted":true})"),
         "inputs[0]",
         {P::Duplicate{"muted"}}},
        {"band gain too precise",
         band(R"({"type":"peq","frequency_hz":100,"q":1,"gain_db":3.25})"),
         "inputs[0].eq[0].gain_db",
         {P::Precision{}}},
        {"two precision faults: the earlier name",
         band(R"({"type":"peq","q":1,"gain_db":3.25,"frequency_hz":100.05})"),
         "inputs[0].eq[0].frequency_hz",
         {P::Precision{}}},
        // The member named and the class reported come from the same member.
        {"two faults of different classes",
         band(R"({"type":"peq","q":1,"gain_db":3.25,"frequency_hz":"x"})"),
         "inputs[0].eq[0].frequency_hz",
         {P::NotANumber{}}},
        {"a class from an earlier name",
         band(R"({"type":"peq","q":0.0005,"gain_db":"loud","frequency_hz":100})"),
         "inputs[0].eq[0].gain_db",
         {P::NotANumber{}}},
        // A member the band's kind does not read is never named.
        {"member of another kind",
         band(R"({"type":"notch","a1":"x","frequency_hz":100,"q":1.0005})"),
         "inputs[0].eq[0].q",
         {P::Precision{}}},
        {"unknown type", band(R"({"type":"bell"})"), "inputs[0].eq[0].type", {P::UnknownName{}}},
        {"section coefficient text",
         band(
             R"({"type":"custom","sections":[[1,0,0,0,0],[1,0,0,0,0],{"b0":1,"b1":"x","b2":0,"a1":0,"a2":0}]})"),
         "inputs[0].eq[0].sections[2].b1",
         {P::NotANumber{}}},
        {"side slope fraction",
         side(R"({"shape":"butterworth","frequency_hz":80,"slope_db_per_octave":24.0})"),
         "outputs[0].crossover.high_pass.slope_db_per_octave",
         {P::OutOfRange{}}},
        {"side missing member",
         side(R"({"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12})"),
         "outputs[0].crossover.high_pass",
         {P::Missing{"normalisation"}}},
        {"nine outputs",
         document_test::replaced(base, "[{},{},{},{}]", "[{},{},{},{},{},{},{},{},{}]"),
         "outputs",
         {P::TooMany{8}}},
        {"too many bands",
         inp(R"({"eq":[)" +
             [] {
                 // Built in place by a lambda that is called at once, as 256 bands would be
                 // unreadable as a literal.
                 std::string bands;
                 // One band more than the 255 allowed. Each of them is valid, so the count is the
                 // only thing that can be refused, and the path names the list and not an entry.
                 for (int i = 0; i < 256; ++i) {
                     // The comma goes before every band but the first, because a trailing comma
                     // would be refused as a syntax error before the count mattered.
                     bands += std::string(i == 0 ? "" : ",") +
                              R"({"type":"notch","frequency_hz":100,"q":1})";
                 }
                 return bands;
             }() +
             "]}"),
         "inputs[0].eq",
         {P::TooMany{255}}},
        {"band with a missing key",
         band(R"({"type":"notch","frequency_hz":100})"),
         "inputs[0].eq[0]",
         {P::Missing{"q"}}},
        {"wrong record shape", inp("5"), "inputs[0]", {P::Malformed{1}}},
    };
    for (const Placed& c : cases) {
        const auto loaded = load_document(c.text, DeviceModel::Pellow);
        ASSERT_FALSE(loaded.has_value()) << c.name;
        // get_if gives null when the error is of another kind, such as a syntax error. The next
        // check then stops the test with the sentence, before the pointer is used.
        const auto* field = std::get_if<DocumentError::Field>(&loaded.error().value);
        ASSERT_NE(field, nullptr) << c.name << ": " << to_string(loaded.error());
        EXPECT_EQ(field->path, c.path) << c.name;
        // Prints the class found and the reason, since the path alone would not show which of
        // several checks gave the refusal.
        EXPECT_EQ(field->problem, c.problem)
            << c.name << ": " << debug_text(field->problem) << " for " << field->reason;
    }
}

TEST(DocumentReader, ASearchedMemberReasonCarriesNoPosition) {
    const auto loaded = load_document(
        band(R"({"type":"peq","frequency_hz":100,"q":1,"gain_db":3.25})"), DeviceModel::Pellow);
    // Must come before error() is read, which is valid only for a refused document.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(to_string(loaded.error()),
              "inputs[0].eq[0].gain_db: 3.25 has more precision than this field carries (at most "
              "1 decimal place)");
}

// A value placed where the profile has no member of that name, so the verdict comes from the JSON
// grammar alone.
struct Grammar {
    const char* name;
    std::string text;
    // Holds the refusal otherwise, with the position counted in the whole document.
    std::string message;  // empty: the text loads
};

// An unknown member is skipped, but its value must still be valid JSON within the limits: 1e309 is
// refused although nobody would use it, while 1e-400 passes because it underflows to zero.
TEST(DocumentReader, GrammarEdgeCases) {
    // The value of "x" starts at column 6. The document's own object counts towards the nesting:
    // with 126 brackets the depth is 127 and loads, and with 127 it is 128 and fails at the last
    // opening bracket, column 5 + 127 = 132. A raw line feed in a string is reported on the line
    // it begins, at column 0.
    const Grammar cases[] = {
        {"trailing comma in object", top(R"json("x":{"a":1,})json"),
         R"msg(trailing comma at line 1 column 13)msg"},
        {"trailing comma in array", top(R"json("x":[1,])json"),
         R"msg(trailing comma at line 1 column 9)msg"},
        {"leading zero", top(R"json("x":01)json"), R"msg(invalid number at line 1 column 7)msg"},
        {"lone minus", top(R"json("x":-)json"), R"msg(invalid number at line 1 column 7)msg"},
        {"point without digits", top(R"json("x":1.)json"),
         R"msg(invalid number at line 1 column 8)msg"},
        {"exponent without digits", top(R"json("x":1e)json"),
         R"msg(invalid number at line 1 column 8)msg"},
        {"plus sign", top(R"json("x":+1)json"), R"msg(expected value at line 1 column 6)msg"},
        {"leading point", top(R"json("x":.5)json"), R"msg(expected value at line 1 column 6)msg"},
        {"NaN", top(R"json("x":NaN)json"), R"msg(expected value at line 1 column 6)msg"},
        {"high surrogate alone", top(R"json("x":"\ud800")json"),
         R"msg(unexpected end of hex escape at line 1 column 13)msg"},
        {"low surrogate alone", top(R"json("x":"\udc00")json"),
         R"msg(lone leading surrogate in hex escape at line 1 column 12)msg"},
        {"high surrogate then letter escape", top(R"json("x":"\ud800\u0041")json"),
         R"msg(lone leading surrogate in hex escape at line 1 column 18)msg"},
        {"surrogate pair", top(R"json("x":"\ud83d\ude00")json"), R"msg()msg"},
        {"raw tab in string", top("\"x\":\"a\tb\""),
         R"msg(control character (\u0000-\u001F) found while parsing a string at line 1 column 8)msg"},
        {"raw line feed in string", top("\"x\":\"a\nb\""),
         R"msg(control character (\u0000-\u001F) found while parsing a string at line 2 column 0)msg"},
        {"invalid escape", top(R"json("x":"\q")json"),
         R"msg(invalid escape at line 1 column 8)msg"},
        {"short hex escape", top(R"json("x":"\u12g4")json"),
         R"msg(invalid escape at line 1 column 11)msg"},
        {"largest double", top(R"json("x":1.7976931348623157e308)json"), R"msg()msg"},
        {"beyond double", top(R"json("x":1e309)json"),
         R"msg(number out of range at line 1 column 10)msg"},
        {"beyond double negative", top(R"json("x":-1e309)json"),
         R"msg(number out of range at line 1 column 11)msg"},
        {"long integer beyond double", top("\"x\":" + std::string(400, '9')),
         R"msg(number out of range at line 1 column 405)msg"},
        {"underflow to zero", top(R"json("x":1e-400)json"), R"msg()msg"},
        {"largest u64", top(R"json("x":18446744073709551615)json"), R"msg()msg"},
        {"smallest i64", top(R"json("x":-9223372036854775808)json"), R"msg()msg"},
        {"nesting at the limit", top("\"x\":" + std::string(126, '[') + std::string(126, ']')),
         R"msg()msg"},
        {"nesting past the limit", top("\"x\":" + std::string(127, '[') + std::string(127, ']')),
         R"msg(recursion limit exceeded at line 1 column 132)msg"},
        {"key not a string", top(R"json("x":{1:2})json"),
         R"msg(key must be a string at line 1 column 7)msg"},
        {"missing colon", top(R"json("x" 1)json"), R"msg(expected `:` at line 1 column 6)msg"},
        {"missing comma", top(R"json("x":[1 2])json"),
         R"msg(expected `,` or `]` at line 1 column 9)msg"},
        {"broken literal", top(R"json("x":tru})json"),
         R"msg(expected ident at line 1 column 9)msg"},
        {"true uppercase", top(R"json("x":True)json"),
         R"msg(expected value at line 1 column 6)msg"},
    };
    for (const Grammar& c : cases) {
        // An empty message is turned into the word load_error gives for success, so accepted and
        // refused rows share one comparison.
        EXPECT_EQ(load_error(c.text), c.message.empty() ? "loaded" : c.message) << c.name;
    }
}

// Separates three outcomes: text that ends or breaks before it is JSON, valid JSON that is not
// tagged as a profile, and a tagged profile whose shape is wrong. Only the second gets the
// sentence without details.
TEST(DocumentReader, EmptyAndNonProfileTexts) {
    EXPECT_EQ(load_error(""), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(load_error(" \n\t "), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(load_error("hello"), "expected value at line 1 column 1");
    // Broken JSON is reported as such even after a correct tag. The text is 28 bytes long, so the
    // end is at column 28.
    EXPECT_EQ(load_error(R"({"format":"quorvane-profile")"),
              "EOF while parsing an object at line 1 column 28");
    // All of these are valid JSON. Both halves of the tag are needed, and the version must be
    // written as a whole number without sign, point or exponent, so 1.0, 1e0 and -1 do not count
    // as version 1.
    for (const char* text :
         {"5", " \"profile\"", "true", "false", "null", "[1,2,3]", "[]",
          R"({"format":5,"format_version":1})", R"({"format_version":1})",
          R"({"format":"other","format_version":1})", R"({"format":"quorvane-profile"})",
          R"({"format":"quorvane-profile","format_version":null})",
          R"({"format":"quorvane-profile","format_version":"1"})",
          R"({"format":"quorvane-profile","format_version":1.0})",
          R"({"format":"quorvane-profile","format_version":1e0})",
          R"({"format":"quorvane-profile","format_version":-1})",
          R"(["quorvane-profile",1,"extra"])"}) {
        EXPECT_EQ(load_error(text), "not a Quorvane profile") << text;
    }
    // A repeated tag member is named as a duplicate instead of being answered as no profile,
    // although the version is missing here too.
    EXPECT_EQ(load_error(R"({"format":"quorvane-profile","format":"quorvane-profile"})"),
              "duplicate field `format` at line 1 column 38");
    // A two-element array with the right tag passes as a profile header and is refused later, as a
    // document. With a third element, as in the list above, it is no profile at all.
    EXPECT_EQ(load_error(R"(["quorvane-profile",1])"),
              "invalid length 3, expected struct Document with 11 elements at line 1 column 22");
}

// The version is looked at before the rest is judged by this version's rules, so a user is told to
// update and not that some member is wrong.
TEST(DocumentReader, NewerFormatsAreNamedWithTheirVersion) {
    // Edits only the version number, leaving a document that would load if the version were
    // accepted.
    const auto versioned = [](const std::string& version) {
        return document_test::replaced(base, R"("format_version":1)",
                                       R"("format_version":)" + version);
    };
    EXPECT_EQ(load_error(versioned("2")),
              "written by a newer version of Quorvane (format version 2); update Quorvane to "
              "import it");
    // Too large for 32 bits. It is still a newer format and not a malformed one, so the version is
    // held at the largest 32-bit value, 4294967295, and does not wrap round to a small number that
    // could pass.
    const auto huge = load_document(versioned("99999999999"), DeviceModel::Pellow);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), DocumentError{DocumentError::NewerFormat{4294967295}});
    // Only a version above the current one is refused, so 0 is read like 1.
    EXPECT_EQ(load_error(versioned("0")), "loaded");
}

TEST(DocumentReader, AByteOrderMarkIsSkippedAndPositionsCountAfterIt) {
    EXPECT_EQ(load_error("\xEF\xBB\xBF" + base), "loaded");
    // The base is 106 bytes, so the stray letter is at column 107, as it would be without the
    // mark. Counting the mark's three bytes would give 110.
    EXPECT_EQ(load_error("\xEF\xBB\xBF" + base + "x"), "trailing characters at line 1 column 107");
}

// The limit is on the text less its notes, so the cases come in pairs on either side of it, first
// with empty notes and then with long ones.
TEST(DocumentReader, SizeLimitLeavesNotesOut) {
    // A complete document in the written, indented layout. The edits below depend on that layout:
    // they look for a brace followed by a line feed, and for a space after the colon.
    const std::string blank = document_test::blank_text(DeviceModel::Pellow);
    // Pad with an unknown member up to exactly the limit, then one byte more.
    const auto padded = [&](std::size_t size, const std::string& notes) {
        // The notes and an empty pad go in first, so that the length measured next already
        // includes everything but the filling.
        std::string text = document_test::replaced(
            blank, "{\n", "{\n  \"notes\": \"" + notes + "\",\n  \"pad\": \"\",\n");
        // `size` must not be below the length so far: the subtraction is unsigned and would wrap
        // to a huge padding.
        const std::size_t pad = size - text.size();
        // Filling the empty string adds exactly `pad` bytes, which brings the text to `size`.
        return document_test::replaced(text, "\"pad\": \"\"",
                                       "\"pad\": \"" + std::string(pad, 'x') + "\"");
    };
    // 1024 KB exactly, which is still allowed.
    EXPECT_EQ(load_error(padded(1'048'576, "")), "loaded");
    // One byte over is shown as 1025 KB. The size is rounded up, as otherwise the sentence would
    // refuse 1024 KB for being over 1024 KB.
    EXPECT_EQ(load_error(padded(1'048'577, "")),
              "this file is 1025 KB besides its notes, and a profile is at most 1024 KB");
    // Notes count as the writer escapes them: a line feed escape is two bytes.
    std::string notes;
    for (int i = 0; i < 1'000; ++i) {
        // Six bytes in the text, a backslash and an n at the end, but five characters once
        // decoded. A thousand of them take 6000 bytes here and only 5000 decoded.
        notes += "line\\n";
    }
    // Loads only if the notes are deducted at their escaped length. The text is 1054576 bytes, and
    // deducting the decoded 5000 would leave it 1000 bytes over the limit.
    EXPECT_EQ(load_error(padded(1'048'576 + notes.size(), notes)), "loaded");
    // The same notes with one byte more elsewhere: long notes do not widen the room for the rest.
    EXPECT_EQ(load_error(padded(1'048'577 + notes.size(), notes)),
              "this file is 1025 KB besides its notes, and a profile is at most 1024 KB");
    // A large text that cannot be read for its notes counts whole.
    const std::string nine =
        document_test::replaced(padded(2'000'000, ""), R"("outputs": [)",
                                R"("outputs": [{}, {}, {}, {}, {}, {}, {}, {}, {},)");
    const auto loaded = load_document(nine, DeviceModel::Pellow);
    ASSERT_FALSE(loaded.has_value());
    // The size is reported and not the surplus outputs, though both are wrong. The first number is
    // the length of the whole text with nothing deducted, and the second is the limit.
    EXPECT_EQ(loaded.error(), (DocumentError{DocumentError::TooLarge{nine.size(), 1'048'576}}));
}

// read_document stops at the document structure, so the defaults can be seen before anything is
// made of them. The base gives only the tag, the model and the lists.
TEST(DocumentReader, MinimalDocumentTakesEveryDefault) {
    const auto document = read_document(base);
    ASSERT_TRUE(document.has_value()) << to_string(document.error());
    EXPECT_EQ(document->generator, "");
    EXPECT_EQ(document->name, "");
    EXPECT_EQ(document->notes, "");
    // Not zero: a document without a rate is one at 96 kHz.
    EXPECT_EQ(document->sampling_rate_hz, 96000U);
    EXPECT_EQ(document->audio_output, dsp_protocol::profile::AudioOutput::Analogue);
    EXPECT_EQ(document->dac_filter_shape, dsp_protocol::profile::DacFilterShape::MinimumPhase);
    // Checked first because the next line takes the first output by index.
    ASSERT_EQ(document->outputs.size(), 4U);
    // Whole records are compared, so a default that differs between the reader and the structure's
    // own initialisers shows up in whichever member it is.
    EXPECT_EQ(document->outputs[0], Output{});
    EXPECT_EQ(document->inputs[0], Input{});
}

// Other spellings must give equal structures, not merely load: members in another order, records
// as arrays, and names as an object with one null member.
TEST(DocumentReader, LenientFormsReadLikeTheWrittenOnes) {
    // Reads one band through the whole document reader and returns it for comparison.
    const auto first_band = [](const std::string& b) {
        const auto document = read_document(band(b));
        // EXPECT, because ASSERT returns without a value and so cannot be used in a function that
        // returns one.
        EXPECT_TRUE(document.has_value()) << b;
        // A refused document gives a default Peq in place of the band. It differs from the notches
        // expected below, and the refusal itself has already been recorded.
        return document ? document->inputs[0].eq.at(0) : EqBand{EqBand::Peq{}};
    };
    // The two 10000s have different units: 1000 Hz in tenths, and a q of 10 in thousandths.
    // `enabled` is true because the texts leave it out.
    const EqBand notch{EqBand::Notch{true, 10000, 10000}};
    EXPECT_EQ(first_band(R"({"type":"notch","frequency_hz":1000,"q":10})"), notch);
    // The type comes last here, so the members have to be kept until it is known which of them the
    // band reads.
    EXPECT_EQ(first_band(R"({"q":10,"frequency_hz":1000,"type":"notch"})"), notch);
    // A notch has no gain, so text in gain_db is passed over like the unknown `note`. In a peq the
    // same value would be refused.
    EXPECT_EQ(
        first_band(R"({"type":"notch","frequency_hz":1000,"q":10,"gain_db":"any","note":[{}]})"),
        notch);
    // In array form the type comes first and the members follow in fixed order: enabled,
    // frequency, q. None may be left out, so the switch has to be written.
    EXPECT_EQ(first_band(R"(["notch",false,1000,10])"),
              (EqBand{EqBand::Notch{false, 10000, 10000}}));
    // The array form of a section is in the order b0, b1, b2, a1, a2.
    EXPECT_EQ(first_band(R"({"type":"custom","sections":[[1,0,0,0,0]]})"),
              first_band(R"({"type":"custom","sections":[{"b0":1,"b1":0,"b2":0,"a1":0,"a2":0}]})"));

    // Mixes the forms in one output: the source and the normalisation as objects, the low-pass
    // side and the fir as arrays, and the high-pass side as a record.
    const auto document = read_document(out(
        R"({"source":{"left":null},"crossover":{"high_pass":{"shape":"bessel","frequency_hz":80,"slope_db_per_octave":12,"normalisation":{"phase":null}},"low_pass":["chebyshev_2",false,1000,12,60]},"fir":[false,""],"linked_to":0})"));
    ASSERT_TRUE(document.has_value()) << to_string(document.error());
    const Output& o = document->outputs[0];
    EXPECT_EQ(o.source, dsp_protocol::profile::ChannelSource::Left);
    // 80 Hz is 800 tenths, while the slope stays in whole dB per octave. `enabled` is absent from
    // the text and becomes true.
    EXPECT_EQ(o.crossover.high_pass,
              (CrossoverFilterDoc{CrossoverFilterDoc::Bessel{
                  true, 800, 12, dsp_protocol::profile::Normalisation::Phase}}));
    // The array gives enabled, frequency, slope and then the shape's own value, where 60 becomes
    // 600 tenths.
    EXPECT_EQ(o.crossover.low_pass,
              (CrossoverFilterDoc{CrossoverFilterDoc::Chebyshev2{false, 10000, 12, 600}}));
    EXPECT_EQ(o.fir, (FirDoc{false, ""}));
    EXPECT_EQ(o.linked_to, 0U);

    // An input array may stop early and the rest takes its defaults: 12.5 dB is 125 tenths, then
    // muted, and nothing more. That holds only where the remaining members are optional, as a fir
    // of [true] is refused for want of its taps.
    const auto arrays = read_document(inp("[12.5,true]"));
    ASSERT_TRUE(arrays.has_value());
    EXPECT_EQ(arrays->inputs[0], (Input{125, true, false, false, {}, std::nullopt}));
    // The object form works for the model too, provided that its value is null: {"pellow":1} is
    // refused in the table above.
    const auto keyed =
        read_document(document_test::replaced(base, R"("pellow")", R"({"pellow":null})"));
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->model, DeviceModel::Pellow);
    // Keys are case-sensitive: Model is some other member.
    EXPECT_EQ(load_error(document_test::replaced(base, R"("model")", R"("Model")")),
              "missing field `model` at line 1 column 106");
}

}  // namespace

// Another tool's file that writes each double with 17 significant digits.
TEST(DocumentReader, NumbersWrittenWithSpareDigitsReadAsTheirDoubles) {
    // Each number is first read as the nearest double and then judged by that double's shortest
    // form: 12.300000000000001 becomes 12.3 and 1000.1000000000000227 becomes 1000.1, so neither
    // has too many decimals.
    const auto document = read_document(inp(
        R"({"gain_db":12.300000000000001,"eq":[{"type":"peq","frequency_hz":1000.1000000000000227,"gain_db":-3.5000000000000000,"q":0.70699999999999996}]})"));
    ASSERT_TRUE(document.has_value()) << to_string(document.error());
    EXPECT_EQ(document->inputs[0].gain_db, 123);
    // In tenths, tenths and thousandths: 1000.1 Hz is 10001, -3.5 dB is -35 and 0.707 is 707.
    EXPECT_EQ(document->inputs[0].eq.at(0), (EqBand{EqBand::Peq{true, 10001, -35, 707}}));
    // Spare digits do not excuse a real second decimal. The sentence shows the short form 12.34,
    // but the column counts the text as written: 19 characters from column 87, so the position
    // just past them is 106.
    EXPECT_EQ(load_error(inp(R"({"gain_db":12.3400000000000001})")),
              "inputs[0].gain_db: 12.34 has more precision than this field carries (at most 1 "
              "decimal place) at line 1 column 106");
}
