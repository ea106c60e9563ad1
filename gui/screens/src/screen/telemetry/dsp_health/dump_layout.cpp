/*
 * Lays out a raw poll reply as labelled hex blocks. dump_ranges picks byte ranges from the reply
 * length alone, and dsp_health_dump_layout gives each one a heading and either its bytes or the
 * word absent. Ranges are half-open and may run past the reply, so the code that reads bytes clips
 * them to its size.
 */
#include <algorithm>

#include <fmt/format.h>

#include <quorvane/screen/telemetry/dsp_health/builders.hpp>
#include <quorvane/screen/telemetry/dsp_health/dump_layout.hpp>
#include <ui/widget/flex.hpp>

namespace quorvane::screen::telemetry::dsp_health {
namespace {

constexpr std::size_t bytes_per_line = 16;

}  // namespace

std::vector<DumpRange> dump_ranges(std::size_t reply_length) {
    std::vector<DumpRange> ranges{
        {"Global settings", 0, 10},
        {"USB sample rate", 10, 14},
        {"USB sample resolution", 14, 18},
        {"Magic", 18, 20},
    };
    // Lengths 106 and 104 end in ten statistics bytes, so the payload ends at 96 or 94. Any other
    // length uses 93: 105 gives statistics at 93..103 and two trailing bytes at 103..105, while 93
    // or less gives no statistics range.
    const std::size_t payload_end = reply_length == 106 ? 96 : reply_length == 104 ? 94 : 93;
    ranges.push_back({"ADSP payload", 20, payload_end});
    const bool known = reply_length == 106 || reply_length == 104;
    if (known || reply_length >= 94) {
        ranges.push_back({"UART Rx stats", payload_end, payload_end + 10});
    }
    if (!known && reply_length > 103) {
        ranges.push_back({"Unexpected trailing bytes", 103, reply_length});
    }
    return ranges;
}

std::string dump_heading(const DumpRange& range) {
    return fmt::format("{} ({}..{})", range.label, range.start, range.end);
}

std::string dump_body(std::span<const std::uint8_t> reply, const DumpRange& range) {
    const std::size_t stop = std::min(range.end, reply.size());
    std::string body;
    // Lines start at the range's own offset, not at multiples of 16: a payload of 20..96 is
    // labelled 20, 36, 52, 68 and 84, with 12 bytes on the last line.
    for (std::size_t line = range.start; line < stop; line += bytes_per_line) {
        if (line != range.start) {
            body += '\n';
        }
        fmt::format_to(std::back_inserter(body), "{:^3} ", line);
        for (std::size_t at = line; at < std::min(line + bytes_per_line, stop); ++at) {
            fmt::format_to(std::back_inserter(body), " {:02X}", reply[at]);
        }
    }
    return body;
}

ui::Element dsp_health_dump_layout(std::span<const std::uint8_t> reply) {
    std::vector<ui::Element> blocks;
    for (const DumpRange& range : dump_ranges(reply.size())) {
        std::vector<ui::Element> block;
        block.push_back(role_text(dump_heading(range), Role::Muted));
        if (range.start >= std::min(range.end, reply.size())) {
            block.push_back(role_text("absent", Role::Muted));
        } else {
            block.push_back(monospace_text(dump_body(reply, range)));
        }
        blocks.push_back(ui::widget::column(std::move(block)).spacing(4));
    }
    return ui::widget::column(std::move(blocks)).spacing(12);
}

}  // namespace quorvane::screen::telemetry::dsp_health
