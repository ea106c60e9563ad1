// The six pages of the telemetry window.
#include <fmt/format.h>

#include <quorvane/base/grouped.hpp>
#include <quorvane/screen/normal_mode/modal/signal_generator.hpp>
#include <quorvane/screen/recovery_mode/info.hpp>
#include <quorvane/screen/telemetry/board.hpp>
#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screen/telemetry/dsp_health/cycle_budget.hpp>
#include <quorvane/screen/telemetry/dsp_health/decode_diagnosis.hpp>
#include <quorvane/screen/telemetry/dsp_health/dsp_health_view.hpp>
#include <quorvane/screen/telemetry/dsp_health/dump_layout.hpp>
#include <quorvane/screen/telemetry/dsp_health/texts.hpp>
#include <ui/widget/flex.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>
#include <ui/widget/text.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

using dsp_device::session::AdspData;
using dsp_device::session::AdspStatus;
using dsp_device::session::PollHealth;
using ui::widget::column;
using ui::widget::row;

using Rows = std::vector<ui::Element>;

ui::Element rows_column(Rows rows, float spacing = 8) {
    return column(std::move(rows)).spacing(spacing);
}

ui::Element page_of(Rows cards) {
    return column(std::move(cards)).spacing(16).width(ui::Length::fill());
}

ui::Element muted(std::string_view text) {
    return role_text(std::string(text), Role::Muted);
}

StyledText plain(std::string text) {
    return {std::move(text), Role::Default};
}

StyledText yes_no_text(bool value) {
    return plain(std::string(yes_no(value)));
}

// Returns the decoded frame, or null when there is no snapshot or the snapshot carries no frame. A
// non-null result therefore also proves that unit.snapshot is set, which measured_block relies on.
// The pointer leads into the snapshot and is valid only as long as that is.
const AdspData* frame_of(const TelemetrySource& unit) {
    if (unit.snapshot == nullptr || !unit.snapshot->adsp) {
        return nullptr;
    }
    return &*unit.snapshot->adsp;
}

std::string profile_text(std::uint8_t slot) {
    return fmt::format("Profile {}", slot);
}

// Help text under a counter's value.
ui::Element counter_row(std::string_view label, StyledText value, std::string_view help) {
    Rows parts;
    parts.push_back(styled_text(std::move(value)));
    parts.push_back(muted(help));
    return labelled_row(label, column(std::move(parts)).spacing(2));
}

// Shows the cycle counts of the decoded frame and a note on whether they may be set against the
// prediction. That depends on the active profile: with slot 2, a device running profile 2 gives a
// muted confirmation, one running profile 3 gives a warning, and 0 means that the device has not
// said.
ui::Element measured_block(const TelemetrySource& unit, std::uint8_t slot) {
    const AdspData* frame = frame_of(unit);
    if (frame == nullptr) {
        return muted(
            "No telemetry frame has been decoded, so there is nothing measured to compare the "
            "prediction against.");
    }
    Rows rows;
    rows.push_back(labelled_row("Total cycles", plain(grouped(frame->total_cycles))));
    rows.push_back(labelled_row("FIR accelerator", plain(grouped(frame->fir_accelerator_cycles))));
    rows.push_back(labelled_row("IIR accelerator", plain(grouped(frame->iir_accelerator_cycles))));
    const auto running = static_cast<std::uint8_t>(unit.snapshot->settings.active_profile);
    // The zero test comes first, so a slot of 0 could not be mistaken for a match.
    ui::Element note =
        running == 0 ? muted("The device has not reported which profile it is running.")
        : running == slot
            ? role_text(fmt::format("The device is running {}, so these are what the On device "
                                    "prediction above describes. The draft is only comparable "
                                    "once it has been saved.",
                                    profile_text(running)),
                        Role::Muted)
            : role_text(fmt::format("The device is running {}, not {}, so these are the cost of "
                                    "a different profile and cannot be compared with the "
                                    "prediction above.",
                                    profile_text(running), profile_text(slot)),
                        Role::Warning);
    Rows block;
    block.push_back(rows_column(std::move(rows)));
    block.push_back(std::move(note));
    return rows_column(std::move(block), 12);
}

// An estimate that is unavailable has no constants to doubt, so it counts as not provisional.
bool provisional(const CostEstimate& estimate) {
    const auto* model = std::get_if<sharc_cycles::CostModel>(&estimate);
    return model != nullptr && !model->unmeasured_constants.empty();
}

// The result may be a view into scratch, so the caller has to keep that string alive and unchanged
// while using it. The literal cases leave scratch untouched; a version of 7 writes 7
// (unrecognised) into it.
std::string_view encoder_version_text(const std::optional<std::uint8_t>& version,
                                      std::string& scratch) {
    if (!version) {
        return "never programmed";
    }
    if (*version == 0) {
        return "0 (1:1)";
    }
    if (*version == 1) {
        return "1 (2:1)";
    }
    scratch = fmt::format("{} (unrecognised)", *version);
    return scratch;
}

}  // namespace

// Shows the state of the polling itself, so it works without a decoded frame: the status rows come
// from the poll health, and the hex dump needs just a snapshot.
ui::Element wire_page(const TelemetrySource& unit) {
    // Stands in when the source has no poll health, so that the rows below can read the fields
    // without null checks and show a default-constructed record.
    static const PollHealth no_health;
    const PollHealth& health = unit.health != nullptr ? *unit.health : no_health;
    Rows rows;
    rows.push_back(
        labelled_row("Last successful response",
                     reply_length_text(health.last_response_len, health.consecutive_failures)));
    Rows frame;
    frame.push_back(styled_text(frame_status_text(health.last_status)));
    // For three of the statuses the page warns that live values are old. A diagnosis follows for a
    // short frame or a magic mismatch; a parse error gets the warning alone, because
    // telemetry_decode_diagnosis returns nothing for it.
    const auto& status = health.last_status.value;
    if (std::holds_alternative<AdspStatus::MagicMismatch>(status) ||
        std::holds_alternative<AdspStatus::Short>(status) ||
        std::holds_alternative<AdspStatus::ParseError>(status)) {
        frame.push_back(
            muted("No valid telemetry frame reached the host, so peak meters and "
                  "other live telemetry are stale."));
    }
    if (auto diagnosis = telemetry_decode_diagnosis(health.last_status, health.last_rx_stats)) {
        frame.push_back(role_text(std::move(*diagnosis), Role::Muted));
    }
    rows.push_back(labelled_row("Last successful frame", rows_column(std::move(frame), 4)));
    // Absent statistics and zero counts are different answers: without statistics the row says
    // that the firmware does not report them, while zeros are printed as 0 accepted, 0 rejected.
    if (const auto& rx = health.last_rx_stats) {
        Rows uart;
        uart.push_back(
            role_text(fmt::format("{} accepted, {} rejected", rx->accepted, rx->rejected),
                      rx->rejected != 0 ? Role::Danger : Role::Default));
        // The bytes are shown only when the count is nonzero, as otherwise there is no rejected
        // frame to quote.
        if (rx->rejected != 0) {
            uart.push_back(role_text(fmt::format("Last rejected frame began {:02X} {:02X}",
                                                 rx->last_rejected[0], rx->last_rejected[1]),
                                     Role::Muted));
        }
        rows.push_back(labelled_row("UART frames received", rows_column(std::move(uart), 4)));
    } else {
        rows.push_back(labelled_row("UART frames received",
                                    StyledText{"not reported by this firmware", Role::Muted}));
    }
    rows.push_back(
        labelled_row("Consecutive failures",
                     StyledText{fmt::format("{}", health.consecutive_failures),
                                health.consecutive_failures != 0 ? Role::Danger : Role::Default}));
    rows.push_back(labelled_row("Unreadable responses",
                                plain(fmt::format("{}", health.unreadable_responses))));
    rows.push_back(
        labelled_row("Successful polls", plain(fmt::format("{}", health.successful_polls))));
    Rows content;
    content.push_back(rows_column(std::move(rows)));
    // The dump reads the raw reply, so it still appears when decoding failed; the text takes its
    // place only when no snapshot exists.
    content.push_back(unit.snapshot != nullptr ? dsp_health_dump_layout(unit.snapshot->raw)
                                               : muted("No poll response has been received yet"));
    Rows cards;
    cards.push_back(section("Wire diagnostics", rows_column(std::move(content), 16)));
    return page_of(std::move(cards));
}

// Without a decoded frame one notice replaces the whole page. The baseline goes only to the
// counter texts and the restart notice; the cycle counts and the temperature do not depend on it.
ui::Element dsp_health_page(const TelemetrySource& unit, const TelemetryBaseline& baseline) {
    const AdspData* frame = frame_of(unit);
    if (frame == nullptr) {
        return muted(no_decoded_telemetry);
    }
    const bool rate_192k = frame->flags.rate_192k;
    Rows cycles;
    cycles.push_back(labelled_row("Block number", plain(fmt::format("{}", frame->block_number))));
    cycles.push_back(labelled_row("Sampling rate", plain(rate_192k ? "192kHz" : "96kHz")));
    cycles.push_back(
        labelled_row("Total cycles", total_cycles_text(frame->total_cycles, rate_192k)));
    cycles.push_back(
        labelled_row("FIR accelerator", plain(grouped(frame->fir_accelerator_cycles))));
    cycles.push_back(
        labelled_row("IIR accelerator", plain(grouped(frame->iir_accelerator_cycles))));

    Rows counters;
    // The index ties four things together: the counter, its name, its help text and the number
    // passed to fault_counter_text. The name and help tables must keep the order of fault_counters
    // and be at least as long, or a row would get the wrong label or read past a table.
    for (std::size_t i = 0; i < frame->fault_counters.size(); ++i) {
        counters.push_back(counter_row(dsp_device::session::fault_counter_names[i],
                                       fault_counter_text(i, frame->fault_counters[i], baseline),
                                       fault_counter_help[i]));
    }
    // This counter is optional, so its row is missing when the frame has no value, which differs
    // from a row that shows zero.
    if (frame->spdif_lock_losses) {
        counters.push_back(counter_row(
            "S/PDIF lock losses", lockloss_text(*frame->spdif_lock_losses, baseline),
            "S/PDIF receiver loss-of-lock events; each one arms a 100 ms mute hold-off in the "
            "DSP"));
    }
    Rows faults;
    faults.push_back(
        muted("Cumulative since the DSP booted and free to wrap at 255, so it is the change that "
              "matters, not the value. Deltas are measured from when this window opened."));
    if (auto notice = restart_notice(baseline)) {
        faults.push_back(role_text(std::move(*notice), Role::Default));
    }
    faults.push_back(rows_column(std::move(counters)));

    Rows cards;
    cards.push_back(section("Cycle counters", rows_column(std::move(cycles))));
    cards.push_back(section(
        "Temperature",
        labelled_row("Chip temperature", plain(temperature_text(frame->chip_temperature)))));
    cards.push_back(section("Fault counters", rows_column(std::move(faults), 12)));
    return page_of(std::move(cards));
}

// The S/PDIF card: its fields change far less often than the peaks below it, which arrive
// ten times a second, so it is built and laid out again only when they change.
ui::Element spdif_card(const AdspData& frame) {
    const auto& flags = frame.flags;
    Rows receiver;
    receiver.push_back(labelled_row("Receiver requested", yes_no_text(flags.spdif_requested)));
    receiver.push_back(labelled_row("Locked", yes_no_text(flags.spdif_locked)));
    // The flag is printed only while the receiver is locked; otherwise n/a keeps a value without
    // meaning from being read as a real one.
    receiver.push_back(labelled_row("Valid", flags.spdif_locked
                                                 ? yes_no_text(flags.spdif_valid)
                                                 : StyledText{"n/a (not locked)", Role::Muted}));
    receiver.push_back(
        labelled_row("ASRC input rate", asrc_rate_text(frame.asrc_ratio, flags.rate_192k)));
    receiver.push_back(labelled_row("Valid interrupt", yes_no_text(flags.valid_interrupt)));
    receiver.push_back(labelled_row("Lock interrupt", yes_no_text(flags.lock_interrupt)));
    receiver.push_back(labelled_row("Lock loss interrupt", yes_no_text(flags.lock_loss_interrupt)));

    const auto& cs = frame.channel_status;
    // Run on the spot, so that the professional case can leave early with one sentence instead of
    // the rows. Stream type 2 is professional and 0 is linear PCM; any other value that gets past
    // the first test is labelled Non-audio.
    ui::Element channel_status = [&]() -> ui::Element {
        if (cs.stream_type == 2) {
            return muted(
                "Channel status is only decoded for consumer-format streams; this one is "
                "professional format.");
        }
        Rows rows;
        rows.push_back(
            labelled_row("Audio type", plain(cs.stream_type == 0 ? "lPCM" : "Non-audio")));
        rows.push_back(labelled_row(
            "Sampling frequency",
            plain(dsp_device::session::channel_status_rate_name(cs.sampling_frequency))));
        rows.push_back(labelled_row("Word length", plain(fmt::format("{} bits", cs.word_length))));
        rows.push_back(labelled_row("Copy protection", yes_no_text(cs.copy_protection)));
        rows.push_back(labelled_row("Pre-emphasis", yes_no_text(cs.pre_emphasis)));
        rows.push_back(labelled_row("Mode", plain(fmt::format("{}", cs.mode))));
        rows.push_back(labelled_row("Category code", plain(fmt::format("{}", cs.category_code))));
        rows.push_back(labelled_row("Source number", plain(fmt::format("{}", cs.source_number))));
        rows.push_back(
            labelled_row("Channel number", plain(channel_number_text(cs.channel_number))));
        rows.push_back(labelled_row("Clock accuracy", plain(fmt::format("{}", cs.clock_accuracy))));
        return rows_column(std::move(rows));
    }();
    Rows spdif;
    spdif.push_back(rows_column(std::move(receiver)));
    spdif.push_back(std::move(channel_status));

    return section("S/PDIF", rows_column(std::move(spdif), 16));
}

// Key for the lazily built card. Whatever spdif_card displays must be mixed in here, because a
// field that is left out could change without the card being rebuilt. A new row on the card
// therefore needs its field added in this function.
std::size_t spdif_key(const AdspData& frame) {
    const auto& f = frame.flags;
    const auto& cs = frame.channel_status;
    std::size_t seed = 0;
    const auto mix = [&](std::size_t v) { ui::widget::mix_key(seed, v); };
    // Each flag has its own bit, so different combinations give different numbers before mixing:
    // locked and valid alone make 4 | 8 = 12. A further flag needs the next free bit, 2048.
    mix((f.rate_192k ? 1u : 0u) | (f.spdif_requested ? 2u : 0u) | (f.spdif_locked ? 4u : 0u) |
        (f.spdif_valid ? 8u : 0u) | (f.valid_interrupt ? 16u : 0u) | (f.lock_interrupt ? 32u : 0u) |
        (f.lock_loss_interrupt ? 64u : 0u) | (cs.professional ? 128u : 0u) |
        (cs.non_audio ? 256u : 0u) | (cs.copy_protection ? 512u : 0u) |
        (cs.pre_emphasis ? 1024u : 0u));
    // The added 1 keeps a missing ratio apart from a present ratio of 0: they mix in 0 and 1.
    mix(frame.asrc_ratio ? *frame.asrc_ratio + 1u : 0u);
    for (const std::uint8_t v : {cs.mode, cs.category_code, cs.source_number, cs.channel_number,
                                 cs.clock_accuracy, cs.word_length, cs.stream_type}) {
        mix(v);
    }
    // The frequency is mixed as two numbers, rate and code, so a change in either one alters the
    // key.
    mix(static_cast<std::size_t>(cs.sampling_frequency.rate));
    mix(cs.sampling_frequency.code);
    return seed;
}

ui::Element audio_io_page(const TelemetrySource& unit) {
    const AdspData* frame = frame_of(unit);
    if (frame == nullptr) {
        return muted(no_decoded_telemetry);
    }
    // Ten times a second the peaks arrive; a row is built and laid out again only when what
    // it shows changed.
    Rows peaks;
    for (std::size_t i = 0; i < frame->input_peaks.size(); ++i) {
        std::string text = peak_text(frame->input_peaks[i]);
        // The row index starts the key, so two rows with the same text still get different
        // starting values. The hash has to be taken here, before the text is moved into the
        // closure below.
        std::size_t key = i;
        ui::widget::mix_key(key, std::hash<std::string>{}(text));
        peaks.push_back(ui::widget::Lazy(key, [i, text = std::move(text)] {
            return labelled_row(fmt::format("Input {}", i + 1), plain(text));
        }));
    }
    for (std::size_t i = 0; i < frame->output_peaks.size(); ++i) {
        std::string text = peak_text(frame->output_peaks[i]);
        const bool clipped = frame->output_clipped[i];
        // Output rows continue the numbering after the inputs: with 4 inputs, output 0 starts from
        // 4 and cannot share a starting value with an input row.
        std::size_t key = frame->input_peaks.size() + i;
        ui::widget::mix_key(key, std::hash<std::string>{}(text));
        // The clipped mark can change while the peak text stays the same, so it needs a place of
        // its own in the key; without it the mark could appear or vanish late.
        ui::widget::mix_key(key, clipped ? 1U : 0U);
        peaks.push_back(ui::widget::Lazy(key, [i, text = std::move(text), clipped] {
            Rows value;
            value.push_back(styled_text(plain(text)));
            value.push_back(clipped ? role_text("clipped", Role::Danger)
                                    : role_text("", Role::Default));
            return labelled_row(fmt::format("Output {}", i + 1), row(std::move(value)).spacing(12));
        }));
    }
    Rows peak_card;
    peak_card.push_back(
        muted("Linear peaks as received, with the dBFS the meters derive from them."));
    peak_card.push_back(rows_column(std::move(peaks)));

    Rows cards;
    // The closure holds a copy of the frame, so it does not depend on the snapshot staying alive
    // until it runs.
    cards.push_back(
        ui::widget::Lazy(spdif_key(*frame), [spdif = *frame] { return spdif_card(spdif); }));
    cards.push_back(section("Peaks", rows_column(std::move(peak_card), 12)));
    return page_of(std::move(cards));
}

// Sets two predictions, for the draft and for the profile on the device, before the measured
// counts. The order matters to the wording, since the measured notes speak of the prediction above
// and the warning of figures below. Without profile costs the page is an empty text.
ui::Element profile_cost_page(const TelemetrySource& unit) {
    if (unit.profile_cost == nullptr) {
        return role_text("", Role::Default);
    }
    const ProfileCosts& costs = *unit.profile_cost;
    Rows content;
    content.push_back(role_text(
        fmt::format("What one audio block of {} costs, predicted from the profile and measured by "
                    "the device. The prediction is an estimate: every figure below carries the "
                    "model's margin.",
                    profile_text(costs.slot)),
        Role::Muted));
    // One provisional estimate is enough for the warning, as it covers both panels below. When
    // both are unavailable it is not shown.
    if (provisional(costs.draft) || provisional(costs.on_device)) {
        content.push_back(role_text(
            "The model is provisional: some of its constants are estimates read off the firmware "
            "rather than measurements taken on hardware, so a prediction can be wrong by tens of "
            "percent. Compare it against the measured figures below.",
            Role::Warning));
    }
    content.push_back(subsection("Draft, as edited", cycle_budget_panel(costs.draft)));
    content.push_back(subsection("On device", cycle_budget_panel(costs.on_device)));
    content.push_back(subsection("Measured", measured_block(unit, costs.slot)));
    Rows cards;
    cards.push_back(section("Profile cost", rows_column(std::move(content), 16)));
    return page_of(std::move(cards));
}

// A state that has been read is shown whatever siggen_drivable says; the flag only chooses between
// the two notices for a missing state.
ui::Element signal_generator_page(const TelemetrySource& unit) {
    if (unit.siggen_state == nullptr) {
        // The dialog this sentence sends the user to offers nothing on such a build.
        if (!unit.siggen_drivable) {
            return muted(quorvane::screen::normal_mode::modal::signal_generator_unavailable);
        }
        return muted(
            "No signal generator state has been read yet. Open Debug > Signal Generator to "
            "request it; this window issues no requests of its own.");
    }
    namespace cap = dsp_device::capability;
    const cap::SignalGeneratorState& s = *unit.siggen_state;
    // Prints the code in front of its name, so the value in the state stays visible whatever name
    // the lookup returns.
    const auto coded = [](std::uint8_t code, std::string_view name) {
        return StyledText{fmt::format("{} ({})", code, name)};
    };
    Rows flags;
    flags.push_back(labelled_row("Armed", yes_no_text(s.armed)));
    flags.push_back(labelled_row("Enabled", yes_no_text(s.enabled)));
    flags.push_back(labelled_row("Host streaming", yes_no_text(s.host_streaming)));
    Rows raw;
    raw.push_back(labelled_row("Rate (raw)", coded(s.rate, cap::siggen_rate_name(s.rate))));
    raw.push_back(
        labelled_row("Frequency mode (raw)",
                     coded(s.frequency_mode, cap::siggen_frequency_mode_name(s.frequency_mode))));
    raw.push_back(labelled_row("FFT length (raw)",
                               coded(s.fft_length, cap::siggen_fft_length_name(s.fft_length))));
    raw.push_back(labelled_row("Amplitude (raw)", plain(amplitude_text(s.amplitude))));
    raw.push_back(
        labelled_row("Channels (raw)", coded(s.channels, cap::siggen_channels_name(s.channels))));
    raw.push_back(
        labelled_row("Waveform (raw)", coded(s.waveform, cap::siggen_waveform_name(s.waveform))));
    raw.push_back(labelled_row("Actual rate", plain(fmt::format("{} Hz", s.actual_rate))));
    raw.push_back(
        labelled_row("Actual frequency", plain(actual_frequency_text(s.actual_frequency))));
    Rows content;
    content.push_back(rows_column(std::move(flags)));
    content.push_back(rows_column(std::move(raw)));
    Rows cards;
    cards.push_back(section("Signal Generator", rows_column(std::move(content), 16)));
    return page_of(std::move(cards));
}

// The content comes from the connect data, so the page does not depend on telemetry frames. The
// summary gates the whole page, while calibration can still be missing on its own, which gives a
// sentence in that card alone.
ui::Element board_page(const TelemetrySource& unit) {
    if (unit.connect_summary == nullptr) {
        return muted(
            "This device's firmware does not report a connect summary, which is the only source "
            "for the encoder version - a factory byte - and the ADSP boot metadata - a flash page "
            "nothing else summarises. The calibration data is read at connect alongside them, so "
            "it is gated on the same summary.");
    }
    const dsp_protocol::BootMetadata& boot = unit.connect_summary->boot;
    // Declared outside the call because encoder_version_text may return a view into it; the text
    // is copied into a std::string before the row is made.
    std::string scratch;
    Rows board;
    board.push_back(labelled_row(
        "Encoder version",
        plain(std::string(encoder_version_text(unit.connect_summary->encoder_version, scratch)))));
    // The recovery screen's ADSP Boot rows; this page writes its own colon after each label.
    for (screen::recovery_mode::InfoRow& row : screen::recovery_mode::adsp_boot_rows(boot)) {
        // The view refers to row.label, which stays untouched when row.value is moved out below.
        // Only one trailing colon is cut, and just from the view, so the row's own label keeps it.
        std::string_view label = row.label;
        if (label.ends_with(':')) {
            label.remove_suffix(1);
        }
        board.push_back(labelled_row(label, row.danger
                                                ? StyledText{std::move(row.value), Role::Danger}
                                                : plain(std::move(row.value))));
    }

    Rows calibration;
    if (unit.calibration == nullptr) {
        calibration.push_back(muted("No calibration data was read when the device connected."));
    } else {
        const board::CalibrationFigures figures = board::calibration_figures(*unit.calibration);
        // A voltage of exactly 0 is taken as no measurement, so it is not printed as 0 V.
        calibration.push_back(labelled_row(
            "FS voltage (domain 0)",
            plain(figures.fs_voltage_domain0 == 0.0f
                      ? std::string("never measured")
                      : fmt::format("{} V",
                                    fixed(static_cast<double>(figures.fs_voltage_domain0), 3)))));
        // Pellow gets 4 channels and any other model 8. The loop counts from 1 up to and including
        // that number, so board_info_rows receives channel numbers that start at 1 and not array
        // indexes.
        const std::size_t channels = unit.model == dsp_protocol::DeviceModel::Pellow ? 4 : 8;
        for (std::size_t n = 1; n <= channels; ++n) {
            board::board_info_rows(calibration, unit.model, figures, n);
        }
    }
    Rows cards;
    cards.push_back(section("Board", rows_column(std::move(board))));
    cards.push_back(section("Calibration", rows_column(std::move(calibration))));
    return page_of(std::move(cards));
}

}  // namespace quorvane::screen::telemetry::dsp_health
