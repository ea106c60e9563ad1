#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>

namespace quorvane::screen::filter_editor {

bool eq_filter_equals(const dsp_protocol::profile::EqFilter& a,
                      const dsp_protocol::profile::EqFilter& b) {
    return a.kind == b.kind;
}

}  // namespace quorvane::screen::filter_editor
