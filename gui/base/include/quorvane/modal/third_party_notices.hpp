#pragma once

// The licence notices of the libraries the program is built from, stored in the program at build
// time, cut into titled sections for the licences dialog.

#include <string_view>
#include <vector>

#include <ui/element.hpp>
#include <ui/widget/common.hpp>

namespace quorvane::modal {

// The stored notices text: an introduction, "## Dependencies" with one line per library, then one
// "## <licence> (<SPDX id>)" section per distinct licence text, each with its "Used by " line.
extern const std::string_view NOTICES_MARKDOWN;

struct Notice {
    std::string_view title;  // slices of the text they were cut from
    std::string_view body;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// The sections of `text` in order; text before the first section belongs to none.
[[nodiscard]] std::vector<Notice> build_third_party_notices(std::string_view text);
[[nodiscard]] std::vector<Notice> build_third_party_notices();

// The stored text's sections, cut once on first use and kept for the run.
[[nodiscard]] const std::vector<Notice>& third_party_notices();

// The "Third-Party Licenses" dialog; its close button sends `on_close`.
[[nodiscard]] ui::Element third_party_licenses_view(ui::widget::MessageFactory on_close);

}  // namespace quorvane::modal
