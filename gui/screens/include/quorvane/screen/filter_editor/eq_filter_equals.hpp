// Equality of two EQ filters as the editors and the flash-slot check compare them.
#pragma once

#include <dsp_protocol/profile/eq_filter.hpp>

namespace quorvane::screen::filter_editor {

// True when both are the same kind with equal parameters; the enabled flag is not compared
// (callers that care compare it first). Floats, and a custom band's coefficients, compare by
// value, so a NaN never compares equal and 0.0 equals -0.0.
bool eq_filter_equals(const dsp_protocol::profile::EqFilter& a,
                      const dsp_protocol::profile::EqFilter& b);

}  // namespace quorvane::screen::filter_editor
