// The raw telemetry reply split into its labelled byte ranges, each as a short hex dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ui/element.hpp>

namespace quorvane::screen::telemetry::dsp_health {

struct DumpRange {
    std::string_view label;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const DumpRange&, const DumpRange&) = default;
};

// The ranges of a reply of this length, chosen by its layout.
[[nodiscard]] std::vector<DumpRange> dump_ranges(std::size_t reply_length);

// "Magic (18..20)".
[[nodiscard]] std::string dump_heading(const DumpRange& range);
// Lines of 16 bytes, "{:^3}  0A FF ..."; empty when the reply does not reach the range.
[[nodiscard]] std::string dump_body(std::span<const std::uint8_t> reply, const DumpRange& range);

[[nodiscard]] ui::Element dsp_health_dump_layout(std::span<const std::uint8_t> reply);

}  // namespace quorvane::screen::telemetry::dsp_health
