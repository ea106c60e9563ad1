// The telemetry window's pages built headless from fixture units: what each page shows, and the
// tabs' messages.
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screen/telemetry/dsp_health/view_stamp.hpp>
#include <ui/render/software.hpp>

#include "telemetry_fixtures.hpp"

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using namespace telemetry_fixtures;

const ui::Size viewport{900.0F, 3000.0F};

// Builds a fresh harness on each call, so no click or scroll state passes between pages. The
// strings are returned by value and outlive the harness; positions are dropped, so tests that need
// coordinates call shown_texts themselves.
std::vector<std::string> page_texts(const std::optional<TelemetrySource>& unit, TelemetryPage page,
                                    const TelemetryBaseline& baseline = {}) {
    ui::testing::Harness harness(viewport, [&] { return dsp_health_view(unit, baseline, page); });
    return texts_only(shown_texts(harness));
}

// Comparing the whole list, not just looking for the sentence, also proves that neither the header
// nor the tabs appear without a unit.
TEST(DspHealthView, NoUnitShowsOnlyTheSentence) {
    const auto texts = page_texts(std::nullopt, TelemetryPage::DspHealth);
    EXPECT_EQ(texts, std::vector<std::string>{std::string(no_unit_text)});
}

TEST(DspHealthView, HeaderTabsAndOutOfRangePage) {
    const Unit unit;
    const auto texts = page_texts(unit.source(), static_cast<TelemetryPage>(9));
    // Index 0 is the header and 1 to 6 are the tab labels, so seven entries must exist before the
    // lines below index into the list.
    ASSERT_GE(texts.size(), 7U);
    EXPECT_EQ(texts[0], "Ostrel · 0123-4567-89AB-CDEF");
    for (std::size_t i = 0; i < telemetry_page_labels.size(); ++i) {
        EXPECT_EQ(texts[1 + i], telemetry_page_labels[i]);
    }
    EXPECT_TRUE(shows(texts, "Wire diagnostics"));  // a byte above 5 shows the first page
}

TEST(DspHealthView, TabsPublishTheirPage) {
    const Unit unit;
    const auto source = unit.source();
    const TelemetryBaseline baseline;
    ui::testing::Harness harness(
        viewport, [&] { return dsp_health_view(source, baseline, TelemetryPage::Wire); });
    // The tab is found by its label and clicked two units in from the text's reported position, so
    // the test doesn't depend on the tab bar's measurements.
    for (const auto& t : shown_texts(harness)) {
        if (t.text == "Board") {
            harness.click({t.x + 2, t.y + 2});
        }
    }
    auto messages = harness.take_messages();
    // Exactly one message: a second clickable "Board" text, or a tab that published twice, would
    // fail here. Asserting also protects the index into messages.
    ASSERT_EQ(messages.size(), 1U);
    const auto* tab = messages[0].get_if<PageTabPressed>();
    ASSERT_NE(tab, nullptr);
    // Tabs carry the zero-based page index. Wire is 0 and Board, the last of six, is 5.
    EXPECT_EQ(tab->tab, 5);
}

TEST(DspHealthView, PagesWithoutAFrame) {
    Unit unit;
    // Drops only the decoded frame and keeps the rest of the snapshot. Pages that live on the
    // frame fall back to one sentence, while the Wire, Board and Profile Cost pages still build
    // their own content.
    unit.snapshot.adsp.reset();
    for (const auto page : {TelemetryPage::DspHealth, TelemetryPage::AudioIo}) {
        const auto texts = page_texts(unit.source(), page);
        EXPECT_EQ(texts.back(), no_decoded_telemetry);
        EXPECT_EQ(texts.size(), 8U);  // header, six tabs, the sentence
    }
    EXPECT_TRUE(shows(page_texts(unit.source(), TelemetryPage::Wire), "Wire diagnostics"));
    EXPECT_TRUE(shows(page_texts(unit.source(), TelemetryPage::Board), "Board"));
    const auto cost = page_texts(unit.source(), TelemetryPage::ProfileCost);
    EXPECT_TRUE(shows(cost,
                      "No telemetry frame has been decoded, so there is nothing measured to "
                      "compare the prediction against."));
}

TEST(DspHealthView, DspHealthPage) {
    const Unit unit;
    TelemetryBaseline baseline;
    // The first counter was 1 when the window opened and the unit now reads 3, hence "3   (+2
    // since opened)". A counter equal to its baseline is worded as unchanged.
    baseline.counters = {1, 0, 0, 0, 0, 0, 0, 0};
    // Lock losses have their own baseline fields beside the counters, because the reading itself
    // is optional. A baseline of 2 against a current 2 gives "2   (unchanged since opened)".
    baseline.last_lockloss_present = 1;
    baseline.lockloss_present = 1;
    baseline.lockloss_baseline = 2;
    baseline.restarts = 1;
    const auto texts = page_texts(unit.source(), TelemetryPage::DspHealth, baseline);
    // Worked values: 4,000,000 of 5,333,333 cycles is 75.0%, and raw 5504 divided by 128 is 43.0
    // °C. The single restart selects the wording "once".
    for (const char* expected : {
             "Block number:",
             "123456",
             "96kHz",
             "4,000,000 / 5,333,333 (75.0% of budget)",
             "1,234,567",
             "2,345,678",
             "43.0 °C   (raw 5504)",
             "The DSP restarted once since this window opened.",
             "3   (+2 since opened)",
             "0   (unchanged since opened)",
             "0x0A",
             "S/PDIF lock losses:",
             "2   (unchanged since opened)",
             "Overruns:",
             "Profiles rejected:",
         }) {
        // EXPECT rather than ASSERT, so one run reports each missing text, and the streamed string
        // names which one it was.
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
}

TEST(DspHealthView, ShortestLayoutHasNoLockLossRow) {
    Unit unit;
    // An empty optional must remove the whole row; showing 0 would claim a measurement the unit
    // never sent.
    unit.snapshot.adsp->spdif_lock_losses.reset();
    const auto texts = page_texts(unit.source(), TelemetryPage::DspHealth);
    EXPECT_FALSE(shows(texts, "S/PDIF lock losses:"));
    // The default baseline holds no counters yet, so each counter shown as a difference says so.
    // The bitmask has no meaningful difference and carries no such suffix: 8 - 1 = 7.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.ends_with("(no baseline yet)"); }),
              7);  // eight counters but the bitmask
}

TEST(DspHealthView, AudioIoPage) {
    Unit unit;
    const auto texts = page_texts(unit.source(), TelemetryPage::AudioIo);
    // Levels are 20·log10 of the linear peak: 0.5 gives -6.0 dBFS and 0.0005 gives -66.0, which is
    // under the meter's -60 floor and so gets the longer note. The 2.000 ratio is 96 kHz over 48
    // kHz.
    for (const char* expected : {
             "Receiver requested:",
             "48kHz (ratio 2.000)",
             "lPCM",
             "32kHz",
             "24 bits",
             "1 (left)",
             "0.500000   (-6.0 dBFS)",
             "clipped",
             "Output 8:",
             "0.000500   (-66.0 dBFS, below the -60 dBFS meter floor)",
         }) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    // std::count compares whole strings, so this counts separate "clipped" texts. Exactly one
    // channel of the fixture may be marked.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "clipped"), 1);

    // Both edits change the unit in place, and the next unit.source() call picks them up. They
    // cover two independent fallbacks: no lock, and a stream type for which the consumer rows such
    // as "Audio type:" are left out.
    unit.snapshot.adsp->flags.spdif_locked = false;
    unit.snapshot.adsp->channel_status.stream_type = 2;
    const auto professional = page_texts(unit.source(), TelemetryPage::AudioIo);
    EXPECT_TRUE(shows(professional, "n/a (not locked)"));
    EXPECT_TRUE(shows(professional,
                      "Channel status is only decoded for consumer-format streams; this one is "
                      "professional format."));
    EXPECT_FALSE(shows(professional, "Audio type:"));
}

TEST(DspHealthView, ProfileCostWithBothEstimatesUnavailable) {
    const Unit unit;
    const auto texts = page_texts(unit.source(), TelemetryPage::ProfileCost);
    // Draft and device estimates fail for different reasons, and each reason has its own sentence.
    // The fixture's active profile is the one being predicted, so the measured section says the
    // two can be compared.
    for (const char* expected : {
             "Profile cost",
             "Draft, as edited",
             "On device",
             "Measured",
             "cost unavailable: the draft exceeds a profile limit, so it is not a profile the "
             "device could be sent",
             "cost unavailable: this profile is still being read from the device",
             "The device is running Profile 3, so these are what the On device prediction above "
             "describes. The draft is only comparable once it has been saved.",
         }) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    // With no model to describe, neither the provisional notice nor a verdict may appear. The
    // notice is matched by its start only, so the rest of its wording can change freely.
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("The model is provisional");
    }));
    EXPECT_FALSE(shows(texts, "Verdict:"));

    Unit no_costs;
    TelemetrySource source = no_costs.source();
    // A null cost pointer is a different case from estimates that are unavailable: the page
    // shrinks to the header, the six tabs and one last text.
    source.profile_cost = nullptr;
    const auto empty = page_texts(source, TelemetryPage::ProfileCost);
    EXPECT_EQ(empty.size(), 8U);
    EXPECT_EQ(empty.back(), "");
}

TEST(DspHealthView, ProfileCostWithAModel) {
    Unit unit;
    sharc_cycles::CostModel model;
    // Clock and sample rate set the block budget: at 1 GHz and 96 kHz, 5,333,333 cycles is the
    // time of 512 samples.
    model.sample_rate = 96000;
    model.core_clock_hz = 1'000'000'000;
    model.core.resource = "core";
    model.iira.resource = "iira";
    model.fira.resource = "fira";
    // The margin is applied on top of the summed items: 1,000,000 × 1.005 = 1,005,000 cycles,
    // which leaves 5,333,333 - 1,005,000 = 4,328,333. That is 18.8% of the budget, far below the
    // 0.85 warning ratio, so the verdict is "room to spare".
    model.core_margin = 0.005;
    model.warning_ratio = 0.85;
    // Only the core gets an item; the two other resources stay empty. That makes the core the one
    // the page has to name.
    model.core.items.push_back({"main loop", "", 1'000'000.0});
    model.unmeasured_constants.push_back("iir_section");
    sharc_cycles::InputLoad input;
    input.effective_taps = 10;
    input.enabled_sections = 2;
    input.band_count = 3;
    model.inputs.push_back(input);
    sharc_cycles::OutputLoad output;
    output.effective_taps = 1000;
    output.enabled_sections = 5;
    output.band_count = 4;
    model.outputs.push_back(output);
    unit.costs.on_device = model;
    // The prediction is for Profile 3. Making another profile active must turn the comparison
    // sentence into a warning that the measured figures belong to a different profile.
    unit.snapshot.settings.active_profile = dsp_protocol::ProfileId::One;
    const auto texts = page_texts(unit.source(), TelemetryPage::ProfileCost);
    for (const char* expected : {
             "fits with room to spare (18.8% of the block budget)",
             "1,005,000 of 5,333,333 cycles, with the model's 0.5% margin",
             "1,000,000 cycles, before the margin",
             "4,328,333 cycles",
             "10 input, 1,000 output",
             "2 input, 5 output",
             "7",
             "the core",
             "1,000,000",
             "The device is running Profile 1, not Profile 3, so these are the cost of a "
             "different profile and cannot be compared with the prediction above.",
         }) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("The model is provisional");
    }));
}

TEST(DspHealthView, SignalGeneratorPage) {
    Unit unit;
    const auto texts = page_texts(unit.source(), TelemetryPage::SignalGenerator);
    // Coded fields show the raw number first and its meaning in brackets, so an unknown code such
    // as 4 is still visible. The amplitude 536870912 is 2^29, half of 2^30, which is -6.0 dBFS.
    for (const char* expected : {"Signal Generator", "Yes", "3 (48 kHz)", "4 (unrecognised)",
                                 "536870912 (-6.0 dBFS)", "48000 Hz", "1000.000 Hz"}) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    TelemetrySource source = unit.source();
    source.siggen_state = nullptr;
    EXPECT_EQ(page_texts(source, TelemetryPage::SignalGenerator).back(),
              "No signal generator state has been read yet. Open Debug > Signal Generator to "
              "request it; this window issues no requests of its own.");
}

TEST(DspHealthView, BoardPage) {
    Unit unit;
    const auto texts = page_texts(unit.source(), TelemetryPage::Board);
    for (const char* expected :
         {"1 (2:1)", "2", "legacy (migrated on the next ADSP boot)", "v1.6   (CRC valid)",
          "v1.10   (CRC not valid)", "never measured", "Channel 8:"}) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    TelemetrySource pellow = unit.source();
    // Only the model changes in this copy of the source; the summary behind it is the same. The
    // number of channel rows therefore follows the model: eight before, four here.
    pellow.model = dsp_protocol::DeviceModel::Pellow;
    const auto four = page_texts(pellow, TelemetryPage::Board);
    EXPECT_TRUE(shows(four, "Channel 4:"));
    EXPECT_FALSE(shows(four, "Channel 5:"));

    unit.summary.encoder_version = 7;
    EXPECT_TRUE(shows(page_texts(unit.source(), TelemetryPage::Board), "7 (unrecognised)"));
    // Three states must stay distinct: an unknown version is printed with its number, an empty one
    // reads "never programmed", and a null summary, tested below, replaces the whole page with an
    // explanation.
    unit.summary.encoder_version.reset();
    EXPECT_TRUE(shows(page_texts(unit.source(), TelemetryPage::Board), "never programmed"));

    TelemetrySource no_summary = unit.source();
    no_summary.connect_summary = nullptr;
    const auto explained = page_texts(no_summary, TelemetryPage::Board);
    EXPECT_EQ(explained.size(), 8U);
    EXPECT_TRUE(explained.back().starts_with("This device's firmware does not report a connect"));
}

TEST(DspHealthView, WirePage) {
    Unit unit;
    // The bytes that arrived in place of the magic are kept and printed as two-digit hex, so 0x0A,
    // 0xFF reads "0A FF" with the leading zero intact.
    unit.health.last_status = {dsp_device::session::AdspStatus::MagicMismatch{{0x0A, 0xFF}}};
    unit.health.last_rx_stats = dsp_device::session::UartRxStats{0, 12, {0x0A, 0xFF}};
    unit.health.consecutive_failures = 3;
    const auto texts = page_texts(unit.source(), TelemetryPage::Wire);
    for (const char* expected : {
             "Last successful response:",
             "No valid telemetry frame reached the host, so peak meters and other live "
             "telemetry are stale.",
             "0 accepted, 12 rejected",
             "Last rejected frame began 0A FF",
             "3",
             "ADSP payload (20..96)",
             "UART Rx stats (96..106)",
         }) {
        EXPECT_TRUE(shows(texts, expected)) << expected;
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("The XU316 has rejected 12 frames");
    }));

    TelemetrySource silent = unit.source();
    // A named object because the source stores only a pointer to it; it has to live until the page
    // has been built.
    const dsp_device::session::PollHealth none;
    silent.health = &none;
    silent.snapshot = nullptr;
    const auto never = page_texts(silent, TelemetryPage::Wire);
    for (const char* expected :
         {"No poll response yet", "no poll data yet", "not reported by this firmware",
          "No poll response has been received yet"}) {
        EXPECT_TRUE(shows(never, expected)) << expected;
    }
    // Stale means there was something to go out of date. Before the first response the page must
    // not raise this warning.
    EXPECT_FALSE(shows(never,
                       "No valid telemetry frame reached the host, so peak meters and "
                       "other live telemetry are stale."));
}

TEST(DspHealthView, ValuesShareOneColumn) {
    const Unit unit;
    const auto source = unit.source();
    const TelemetryBaseline baseline;
    ui::testing::Harness harness(
        viewport, [&] { return dsp_health_view(source, baseline, TelemetryPage::DspHealth); });
    const auto shown = shown_texts(harness);
    std::optional<float> label_x;
    std::optional<float> value_x;
    // Relies on shown_texts listing a value directly after its label. Writing the bound as i + 1 <
    // size keeps shown[i + 1] valid and avoids unsigned wrap-around on an empty list.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        // Labels are recognised by their trailing colon; texts that start with a space are left
        // out. The first label found fixes both columns, and later rows must match it exactly.
        if (!shown[i].text.ends_with(":") || shown[i].text.find(' ') == 0) {
            continue;
        }
        if (!label_x) {
            label_x = shown[i].x;
            value_x = shown[i + 1].x;
        }
        EXPECT_EQ(shown[i].x, *label_x) << shown[i].text;
        EXPECT_EQ(shown[i + 1].x, *value_x) << shown[i + 1].text;
    }
    // Without this the test would pass when the loop found no label, and the next line would read
    // empty optionals.
    ASSERT_TRUE(label_x);
    EXPECT_FLOAT_EQ(*value_x - *label_x, label_width + 12);
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health

namespace quorvane::screen::telemetry::dsp_health {
namespace {

// Renders each page to PNG files in QUORVANE_SCREENSHOT_DIR, for looking at by eye.
TEST(DspHealthView, RendersEveryPage) {
    const Unit unit;
    const auto source = unit.source();
    const TelemetryBaseline baseline;
    // Null when the variable is unset. The pages are still built and rendered then, and only the
    // PNG files are skipped. A failed write is ignored and doesn't fail the test.
    const char* dir = std::getenv("QUORVANE_SCREENSHOT_DIR");
    for (std::uint8_t page = 0; page < 6; ++page) {
        ui::testing::Harness harness({800.0F, 500.0F}, [&] {
            return dsp_health_view(source, baseline, static_cast<TelemetryPage>(page));
        });
        const auto pixels = harness.render(ui::Theme::dark());
        EXPECT_EQ(pixels.width, 800U);
        if (dir != nullptr) {
            (void)ui::render::write_png(pixels, fmt::format("{}/telemetry_page_{}.png", dir, page));
        }
    }
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health

namespace quorvane::screen::telemetry::dsp_health {
namespace {

// The stamp remembers what the shown page last read and returns the same number until that
// changes. One stamp object is used throughout, so the order of the calls is part of the test.
TEST(DspHealthViewStamp, RisesOnlyWhenTheShownPageReadsSomethingNew) {
    Unit unit;
    TelemetryBaseline baseline;
    TelemetryViewStamp stamp;
    const auto v0 = stamp.version(unit.source(), baseline, TelemetryPage::DspHealth);
    EXPECT_EQ(stamp.version(unit.source(), baseline, TelemetryPage::DspHealth), v0);

    // A new snapshot handle with the same bytes changes nothing.
    const auto copy = unit.snapshot;
    // Points at an equal copy at another address, so a stamp that compared pointers instead of
    // contents would fail here.
    TelemetrySource same = unit.source();
    same.snapshot = &copy;
    EXPECT_EQ(stamp.version(same, baseline, TelemetryPage::DspHealth), v0);

    // Poll counters are not on this page.
    ++unit.health.successful_polls;
    EXPECT_EQ(stamp.version(unit.source(), baseline, TelemetryPage::DspHealth), v0);

    // Flipping a bit guarantees a change whatever the fixture holds. Byte 40 lies in the ADSP
    // payload, which spans bytes 20 to 96.
    unit.snapshot.raw[40] ^= 1;
    const auto v1 = stamp.version(unit.source(), baseline, TelemetryPage::DspHealth);
    EXPECT_GT(v1, v0);
    baseline.restarts = 1;
    const auto v2 = stamp.version(unit.source(), baseline, TelemetryPage::DspHealth);
    EXPECT_GT(v2, v1);

    // Switching pages must raise the version even though no data changed, or the old page would
    // stay on screen.
    const auto v3 = stamp.version(unit.source(), baseline, TelemetryPage::Wire);
    EXPECT_GT(v3, v2);
    ++unit.health.successful_polls;
    const auto v4 = stamp.version(unit.source(), baseline, TelemetryPage::Wire);
    EXPECT_GT(v4, v3);
    baseline.restarts = 2;  // not on the Wire page
    EXPECT_EQ(stamp.version(unit.source(), baseline, TelemetryPage::Wire), v4);

    const auto v5 = stamp.version(unit.source(), baseline, TelemetryPage::Board);
    unit.snapshot.raw[41] ^= 1;  // the board page reads no frame
    EXPECT_EQ(stamp.version(unit.source(), baseline, TelemetryPage::Board), v5);
    unit.summary.encoder_version = 0;
    EXPECT_GT(stamp.version(unit.source(), baseline, TelemetryPage::Board), v5);

    // Without a unit every page is the same sentence, so the page no longer counts and Board and
    // Wire share a version.
    const auto v6 = stamp.version(std::nullopt, baseline, TelemetryPage::Board);
    EXPECT_EQ(stamp.version(std::nullopt, baseline, TelemetryPage::Wire), v6);
    // Coming back to a unit gives a new, higher number instead of an earlier one, so old and new
    // views can't be confused.
    EXPECT_GT(stamp.version(unit.source(), baseline, TelemetryPage::Board), v6);
}

}  // namespace
}  // namespace quorvane::screen::telemetry::dsp_health
