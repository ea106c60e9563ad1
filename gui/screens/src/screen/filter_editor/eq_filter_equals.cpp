#include <quorvane/member_count.hpp>
#include <quorvane/screen/filter_editor/eq_filter_equals.hpp>

namespace quorvane::screen::filter_editor {

// The kind holds every parameter; the flag is the callers' to compare.
static_assert(member_count<dsp_protocol::profile::EqFilter>() == 2);

bool eq_filter_equals(const dsp_protocol::profile::EqFilter& a,
                      const dsp_protocol::profile::EqFilter& b) {
    return a.kind == b.kind;
}

}  // namespace quorvane::screen::filter_editor
