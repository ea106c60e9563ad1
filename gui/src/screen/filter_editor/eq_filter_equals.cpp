#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>

namespace quorvane::screen::filter_editor {

bool eq_filter_equals(const dsp_protocol::profile::EqFilter& a,
                      const dsp_protocol::profile::EqFilter& b) {
    // The model's equality compares every parameter by value (IEEE: NaN != NaN).
    return a == b;
}

}  // namespace quorvane::screen::filter_editor
