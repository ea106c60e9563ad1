/*
 * Checks the FIR editor from raw file bytes to applied taps: decoding by extension, reading one
 * decimal literal, the toast for an import's outcome, parsing and writing the text, and the update
 * that ties these together. Text goes through parse_fir_text into `working`, which holds either a
 * list of taps or the 1-based number of the line that failed. Edits touch the text and `working`,
 * while Apply, Clear, UndoChanges and a successful import also change the applied taps and carry
 * them to a linked editor. The update tests send a run of messages to one Fixture, so later checks
 * depend on the state earlier messages left.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorvane/screen/filter_editor/editor_type/fir/update.hpp>

#include "closed_dialogs.hpp"

namespace quorvane::screen::filter_editor::editor_type::fir {
namespace {

namespace te = ui::widget::text_editor;
using P = FirImportProblem;
using Taps = std::vector<double>;

// A literal passed here is measured up to its first zero byte, so data that holds zero bytes has
// to be built with binary() or as a vector.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// Lays the values back to back with no header, as the .bin (4 bytes a value) and .dbl (8 bytes a
// value) cases need; {0.25F, -1.0F} gives 8 bytes.
template <class Float>
std::vector<std::uint8_t> binary(std::initializer_list<Float> values) {
    std::vector<std::uint8_t> out;
    for (const Float v : values) {
        std::array<std::uint8_t, sizeof(Float)> raw{};
        std::memcpy(raw.data(), &v, sizeof v);  // the test machine is little-endian
        out.insert(out.end(), raw.begin(), raw.end());
    }
    return out;
}

// Expects the decoding to fail. EXPECT is used because gtest's ASSERT needs a void function; after
// an unexpected success the default problem is returned, so that no absent error is read.
FirImportProblem problem_of(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    auto decoded = decode_fir_file(path, bytes);
    EXPECT_FALSE(decoded) << path;
    return decoded ? FirImportProblem{} : decoded.error();
}

// The fallback after a failure is an empty list, which equals the right answer for an empty file,
// so there the EXPECT_TRUE alone tells the two apart.
Taps taps_of(const std::filesystem::path& path, std::vector<std::uint8_t> bytes) {
    auto decoded = decode_fir_file(path, bytes);
    EXPECT_TRUE(decoded) << path;
    return decoded ? *decoded : Taps{};
}

TEST(FirDecode, ByExtension) {
    // The extension is matched whatever its case, CRLF ends a line as LF does, and the line end
    // after the last number adds no empty line.
    EXPECT_EQ(taps_of("a/FILTER.TXT", bytes_of("1\r\n-0.5\r\n2e-3\r\n")), (Taps{1.0, -0.5, 0.002}));
    EXPECT_EQ(problem_of("x.text", bytes_of("1")), P{P::UnrecognisedExtension{}});
    EXPECT_EQ(problem_of("coefficients", bytes_of("1")), P{P::UnrecognisedExtension{}});
    // The standard path type takes a name that starts with its sole dot as having no extension, so
    // this counts as unrecognised, not as text.
    EXPECT_EQ(problem_of(".txt", bytes_of("1")), P{P::UnrecognisedExtension{}});
    EXPECT_EQ(problem_of("coefficients.WAV", bytes_of("1")), P{P::UnrecognisedExtension{}});
    // A blank line or a leading space refuses a file, though the editor's own text allows both
    // (see ParseFirText).
    EXPECT_EQ(problem_of("a.txt", bytes_of("1\n\n2")), P{P::Unparsable{}});
    EXPECT_EQ(problem_of("a.txt", bytes_of(" 1")), P{P::Unparsable{}});
    // The literal is split because a hex escape takes as many digits as follow it: joined, \xBF
    // would swallow the "1".
    EXPECT_EQ(problem_of("a.txt", bytes_of("\xEF\xBB\xBF"
                                           "1")),
              P{P::Unparsable{}});
    EXPECT_EQ(problem_of("a.txt", bytes_of("\xFF")), P{P::Unparsable{}});
    // 1e39 fits a double but is past the largest float, about 3.4e38. Taps are kept as doubles,
    // yet each must be finite as a float.
    EXPECT_EQ(problem_of("a.txt", bytes_of("1e39")), P{P::NotRepresentable{}});
    // "nan" reads as a number and then fails the range check, hence NotRepresentable where "abc"
    // is Unparsable.
    EXPECT_EQ(problem_of("a.txt", bytes_of("nan")), P{P::NotRepresentable{}});
    EXPECT_EQ(problem_of("a.txt", bytes_of("abc")), P{P::Unparsable{}});
    EXPECT_EQ(taps_of("a.csv", bytes_of("1,2,3")), (Taps{1.0, 2.0, 3.0}));
    // A .csv is one line of bare numbers: a line end or a space becomes part of a field and makes
    // it unreadable.
    EXPECT_EQ(problem_of("a.csv", bytes_of("1,2,3\n")), P{P::Unparsable{}});
    EXPECT_EQ(problem_of("a.csv", bytes_of("1, 2")), P{P::Unparsable{}});
    EXPECT_EQ(problem_of("a.csv", bytes_of("1\n2")), P{P::Unparsable{}});
    EXPECT_EQ(problem_of("a.csv", bytes_of("")), P{P::Unparsable{}});
    // BadLength holds the size of one value, then the file's length: 10 bytes leave 2 over after
    // two 4-byte floats.
    EXPECT_EQ(problem_of("a.bin", std::vector<std::uint8_t>(10)), (P{P::BadLength{4, 10}}));
    EXPECT_EQ(problem_of("a.dbl", std::vector<std::uint8_t>(12)), (P{P::BadLength{8, 12}}));
    EXPECT_EQ(problem_of("a.bin", binary<float>({1.0F, std::numeric_limits<float>::quiet_NaN()})),
              P{P::NotRepresentable{}});
    EXPECT_EQ(taps_of("a.bin", binary<float>({0.25F, -1.0F})), (Taps{0.25, -1.0}));
    EXPECT_EQ(problem_of("a.dbl", binary<double>({1e300})), P{P::NotRepresentable{}});
    // A value too small for a float is accepted and keeps its double precision; just the upper end
    // of the range is refused.
    EXPECT_EQ(taps_of("a.dbl", binary<double>({1e-300})), (Taps{1e-300}));
    for (const char* name : {"e.txt", "e.bin", "e.dbl"}) {
        EXPECT_EQ(taps_of(name, {}), Taps{}) << name;
    }
}

TEST(FirDecode, DecimalLiterals) {
    // An absent value means the text is no literal. Overflow and the infinity words do give a
    // value here, so refusing what is not finite is left to the callers.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"1", 1.0},
                 {"+1.5", 1.5},
                 {".5", 0.5},
                 {"5.", 5.0},
                 {"-2E+2", -200.0},
                 {"1e-50", 1e-50},
                 {"1e", std::nullopt},
                 {".", std::nullopt},
                 {"1.2.3", std::nullopt},
                 {"--1", std::nullopt},
                 {"0x10", std::nullopt},
                 {"nan(1)", std::nullopt},
                 {"", std::nullopt},
                 {"1e400", HUGE_VAL},
                 {"-1e-400", -0.0},
                 {"INFINITY", HUGE_VAL},
                 {"-Inf", -HUGE_VAL}};
    for (const auto& c : cases) {
        EXPECT_EQ(read_decimal_literal(c.text), c.value) << c.text;
    }
    // NaN is unequal even to itself, so it cannot sit in the table above, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*read_decimal_literal("NaN")));
}

TEST(FirImportToasts, EveryOutcome) {
    using R = FirImportResult;
    EXPECT_EQ(fir_import_toast_text({R::Imported{{1.0}}}), "New FIR filter imported and applied");
    // A failed read that carries no error gives no toast at all; with an error it gives a fixed
    // sentence that leaves the error's own text out.
    EXPECT_EQ(fir_import_toast_text({R::ReadFailed{}}), std::nullopt);
    EXPECT_EQ(fir_import_toast_text(
                  {R::ReadFailed{std::make_shared<IoError>(IoError{2, "No such file"})}}),
              "Unable to read the selected file from disk");
    const std::filesystem::path path = "/some/folder/filter.wav";
    // The toast names the last part of the path, without its folders.
    EXPECT_EQ(fir_import_toast_text({R::Rejected{path, {P::UnrecognisedExtension{}}}}),
              "\"filter.wav\" has an unrecognised file extension - expected one of .txt, .csv, "
              ".bin or .dbl");
    EXPECT_EQ(fir_import_toast_text({R::Rejected{"x/taps.bin", {P::BadLength{4, 12345}}}}),
              "\"taps.bin\" is 12345 bytes long, which isn't a multiple of 4");
    EXPECT_EQ(fir_import_toast_text({R::Rejected{"taps.dbl", {P::NotRepresentable{}}}}),
              "\"taps.dbl\" contains a coefficient that is infinite, not a number, or too large "
              "to store");
    EXPECT_EQ(fir_import_toast_text({R::Rejected{"t.csv", {P::Unparsable{}}}}),
              "\"t.csv\" couldn't be parsed as a list of numbers");
    EXPECT_EQ(fir_import_toast_text({R::DialogFailed{{}}}),
              file_ops::dialog_error_text(file_ops::DialogError{}));
}

// --- the text ---

FirEditor editor_with_text(std::string_view text) {
    // Replacing `content` directly goes round the update, so the parse is called by hand;
    // `working` then comes from the text and not from the empty taps.
    FirEditor editor = fir_editor_from_taps({}, true);
    editor.content = te::Content(text);
    parse_fir_text(editor);
    return editor;
}

TEST(ParseFirText, LinesTrimmedCommasDroppedAfterEquals) {
    EXPECT_EQ(editor_with_text("0.5\n\n  -1e-3,,  \nx=2\n").working,
              (Working{Taps{0.5, -0.001, 2.0}}));
    EXPECT_EQ(editor_with_text("b0=0.25").working, (Working{Taps{0.25}}));
    EXPECT_EQ(editor_with_text("\u00a01\u3000").working, (Working{Taps{1.0}}));
    EXPECT_EQ(editor_with_text("1e-50").working, (Working{Taps{1e-50}}));
    EXPECT_EQ(editor_with_text("").working, (Working{Taps{}}));
    EXPECT_EQ(editor_with_text("\n  \n").working, (Working{Taps{}}));
    const struct {
        const char* text;
        std::size_t line;
    } failures[] = {{"x= 2", 1}, {"1, ,", 1},    {"1\n1e39", 2}, {"inf", 1},
                    {"NaN", 1},  {"\n\nabc", 3}, {"1\n\n1 2", 3}};
    for (const auto& f : failures) {
        EXPECT_EQ(editor_with_text(f.text).working, Working{Unparsable{f.line}}) << f.text;
    }
}

// Only white space that UTF-8 encodes is trimmed. The ill-formed cases follow Markus Kuhn's
// decoder stress test: an overlong space (4.1) in two and in three bytes, and a line separator
// cut short by a byte that does not continue it (3.3); a decoder that read them leniently found
// a space there and took the line for a number.
TEST(ParseFirText, OnlyWellFormedWhiteSpaceIsTrimmed) {
    EXPECT_EQ(editor_with_text("\u20280.5\u2028\n\u205f1").working, (Working{Taps{0.5, 1.0}}));
    const char* const ill_formed[] = {
        "0.5\xC0\xA0",  // U+0020 overlong in two bytes, after the number
        "\xE0\x80\xA0"
        "0.5",              // U+0020 overlong in three bytes, before it
        "\xE2\x80(0.5",     // U+2028's first two bytes, then "("
        "1\n\xE2\x80\x28",  // the same on a line of its own
    };
    const std::size_t lines[] = {1, 1, 1, 2};
    for (std::size_t i = 0; i < std::size(ill_formed); ++i) {
        EXPECT_EQ(editor_with_text(ill_formed[i]).working, Working{Unparsable{lines[i]}})
            << ::testing::PrintToString(std::string(ill_formed[i]));
    }
}

TEST(FormatCoefficients, WrittenFormsAndRoundTrips) {
    // Whole numbers keep ".0", very small and very large ones take an exponent, negative zero
    // keeps its sign, and no line end follows the last value.
    EXPECT_EQ(format_coefficients({1.0, 0.5, 1e-6, 1e16, -0.0}), "1.0\n0.5\n1e-6\n1e+16\n-0.0");
    EXPECT_EQ(format_coefficients({}), "");
    std::mt19937_64 random(26);
    for (int round = 0; round < 50; ++round) {
        Taps values;
        for (int i = 0; i < 200; ++i) {
            double v = 0.0;
            do {
                // Random bit patterns reach the whole exponent range of a double. Those that are
                // not finite as a float are drawn again, since the parser would refuse their line;
                // those that shrink to zero as a float stay in.
                v = std::bit_cast<double>(random());
            } while (!std::isfinite(static_cast<float>(v)));
            values.push_back(v);
        }
        FirEditor editor = editor_with_text(format_coefficients(values));
        const auto* read = std::get_if<Taps>(&editor.working);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Compared as bits because == takes -0.0 and 0.0 as equal, and the text must bring
            // back the exact double.
            EXPECT_EQ(std::bit_cast<std::uint64_t>((*read)[i]),
                      std::bit_cast<std::uint64_t>(values[i]));
        }
    }
}

// --- the update ---

struct Fixture {
    // These starting taps are what UndoChanges returns to in the tests below.
    FirEditor editor = fir_editor_from_taps({0.5F, 0.25F}, true);
    bool busy = false;
    std::shared_ptr<file_ops::FileDialogs> dialogs = std::make_shared<testing::ClosedDialogs>();

    // `busy` outlives a call, so an Import sent once still blocks the next one until its result
    // arrives. A null `linked` stands for an editor with no partner.
    FirUpdateResult send(FirMessage m, FirEditor* linked = nullptr) {
        return fir_update(editor, std::move(m), linked, busy, dialogs);
    }
    void edit(te::Action action) { send({FirMessage::Edit{std::move(action)}}); }
    std::string text() const { return editor.content->text(); }
};

TEST(FirUpdate, EditsOverTheWholeTextReplaceIt) {
    Fixture f;
    f.edit(te::action::SelectAll{});
    f.edit(te::edit::Insert{"1"});
    EXPECT_EQ(f.text(), "1");
    EXPECT_EQ(f.editor.content->cursor().position, (te::Position{0, 1}));
    EXPECT_EQ(f.editor.working, (Working{Taps{1.0}}));

    f.edit(te::action::SelectAll{});
    f.edit(te::edit::Backspace{});
    EXPECT_EQ(f.text(), "");
    EXPECT_EQ(f.editor.working, (Working{Taps{}}));

    f.edit(te::edit::Paste{std::make_shared<const std::string>("3\n4")});  // empty text
    EXPECT_EQ(f.text(), "3\n4");
    // After a paste into empty text the cursor is still at the start, whereas the Insert above
    // left it behind the typed character.
    EXPECT_EQ(f.editor.content->cursor().position, (te::Position{0, 0}));
    EXPECT_EQ(f.editor.working, (Working{Taps{3.0, 4.0}}));

    f.edit(te::action::SelectAll{});
    // Indent over a selection leaves the text as it was instead of replacing it.
    f.edit(te::edit::Indent{});
    EXPECT_EQ(f.text(), "3\n4");

    f.edit(te::action::SelectAll{});
    f.edit(te::edit::Enter{});
    // A lone "\n" is two empty lines, both skipped, so the text parses as no taps.
    EXPECT_EQ(f.text(), "\n");
    EXPECT_EQ(f.editor.working, (Working{Taps{}}));

    f.edit(te::edit::Insert{"x"});  // typed on the second line of "\n"
    EXPECT_EQ(f.editor.working, Working{Unparsable{2}});
    EXPECT_EQ(*f.editor.applied_taps, (Taps{0.5, 0.25}));  // typing never applies
}

TEST(FirUpdate, ClickKindGuardsDrags) {
    Fixture f;
    // The kind of click is kept in click_flag, 1 for a double click, and the drag that follows
    // must not move the cursor.
    f.edit(te::action::Click{{1, 1}, ui::mouse::Click::Kind::Double});
    EXPECT_EQ(f.editor.click_flag, 1);
    ASSERT_TRUE(f.editor.content);
    const auto before = f.editor.content->cursor();
    f.edit(te::action::Drag{{200, 200}});
    EXPECT_EQ(f.editor.content->cursor(), before);
}

TEST(FirUpdate, TheTenMessagesAndLinkedSharing) {
    Fixture f;
    FirEditor linked = fir_editor_from_taps({}, true);
    f.edit(te::action::SelectAll{});
    f.edit(te::edit::Paste{std::make_shared<const std::string>("1,\n2")});
    EXPECT_EQ(f.text(), "1,\n2");  // typed text stays as typed
    f.send({FirMessage::Apply{}}, &linked);
    EXPECT_EQ(*f.editor.applied_taps, (Taps{1.0, 2.0}));
    // Apply writes the parsed taps back as text, so the typed comma is gone and both numbers gain
    // their ".0".
    EXPECT_EQ(f.text(), "1.0\n2.0");
    EXPECT_EQ(linked.applied_taps, f.editor.applied_taps);  // one shared list

    f.edit(te::edit::Insert{"z"});
    const auto applied = f.editor.applied_taps;
    f.send({FirMessage::Apply{}}, &linked);  // unparsable: nothing changes
    EXPECT_EQ(f.editor.applied_taps, applied);

    f.send({FirMessage::EnabledToggled{false}}, &linked);
    EXPECT_FALSE(f.editor.applied_enabled);
    EXPECT_FALSE(linked.applied_enabled);

    f.send({FirMessage::Clear{}}, &linked);
    EXPECT_TRUE(f.editor.applied_taps->empty());
    EXPECT_EQ(f.text(), "");
    EXPECT_TRUE(linked.applied_taps->empty());

    // Undo goes back to what the editor was built with, past the Apply, the toggle and the Clear,
    // and restores the enabled state along with the taps.
    f.send({FirMessage::UndoChanges{}}, &linked);
    EXPECT_EQ(*f.editor.applied_taps, (Taps{0.5, 0.25}));
    EXPECT_TRUE(f.editor.applied_enabled);
    EXPECT_EQ(f.text(), "0.5\n0.25");
    EXPECT_EQ(linked.applied_taps, f.editor.applied_taps);

    // The returned task is not run here; the Imported messages below play its result. The busy
    // flag makes the second Import return no task.
    auto first = f.send({FirMessage::Import{}});
    EXPECT_TRUE(f.busy);
    EXPECT_FALSE(first.task.is_none());
    EXPECT_TRUE(f.send({FirMessage::Import{}}).task.is_none());  // one dialog only

    f.send(
        {FirMessage::Imported{{FirImportResult::Rejected{"f.wav", {P::UnrecognisedExtension{}}}}}},
        &linked);
    EXPECT_FALSE(f.busy);
    EXPECT_EQ(*f.editor.applied_taps, (Taps{0.5, 0.25}));
    // No error, so no toast: the one counted is from the rejection before.
    f.send({FirMessage::Imported{{FirImportResult::ReadFailed{}}}}, &linked);
    EXPECT_EQ(f.editor.toasts.size(), 1U);
    f.send({FirMessage::Imported{{FirImportResult::Imported{{0.125, 3.0}}}}}, &linked);
    EXPECT_EQ(*f.editor.applied_taps, (Taps{0.125, 3.0}));
    EXPECT_EQ(f.editor.working, (Working{Taps{0.125, 3.0}}));
    EXPECT_EQ(f.text(), "0.125\n3.0");
    EXPECT_EQ(linked.applied_taps, f.editor.applied_taps);
    ASSERT_EQ(f.editor.toasts.size(), 2U);
    // New toasts go to the end, so index 0 is still the rejection that is dismissed below.
    EXPECT_EQ(f.editor.toasts[1].text, "New FIR filter imported and applied");

    f.send({FirMessage::DismissToast{gui_widget::ToastId::random()}});
    EXPECT_EQ(f.editor.toasts.size(), 2U);
    f.send({FirMessage::DismissToast{f.editor.toasts[0].id}});
    EXPECT_EQ(f.editor.toasts.size(), 1U);

    widget::chart::ChartOptions options;
    options.show_all_traces = true;
    // Chart options are handed back in the result for the caller to take; ChartChanged hands back
    // none.
    EXPECT_EQ(f.send({FirMessage::ChartOptionsChanged{options}}).chart_options, options);
    EXPECT_EQ(f.send({FirMessage::ChartChanged{}}).chart_options, std::nullopt);
}

TEST(FirEditorContent, SavedTextAndCursorAreRestoredClamped) {
    FirEditor editor = fir_editor_from_taps({1.0F}, true);
    editor.working = Unparsable{2};
    editor.saved_text = "1\nabc\u00e9";
    editor.saved_cursor = te::Cursor{{7, 4}, std::nullopt};  // past the last line
    const te::Content content = fir_editor_content(editor);
    EXPECT_EQ(content.text(), "1\nabc\u00e9");
    // Column 4 falls inside the two-byte é: back to its start.
    EXPECT_EQ(content.cursor().position, (te::Position{1, 3}));
}

TEST(FirEditorContentDeath, UnparsableWithoutSavedText) {
    FirEditor editor = fir_editor_from_taps({}, true);
    editor.working = Unparsable{1};
    // An unparsable `working` has no taps to write text from, so without saved text there is
    // nothing to show and the call must abort.
    editor.saved_text.reset();
    EXPECT_DEATH((void)fir_editor_content(editor), "text that does not parse is always kept");
}

}  // namespace
}  // namespace quorvane::screen::filter_editor::editor_type::fir
