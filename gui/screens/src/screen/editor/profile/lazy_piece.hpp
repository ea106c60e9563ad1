#pragma once
// Pieces of the profile columns that are re-used, layout and all, while their inputs stay the
// same, so that the live meters between them cost a meter at each telemetry frame, not a column.

#include <cstddef>
#include <functional>
#include <span>

#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <ui/element.hpp>

namespace quorvane::screen::editor::profile {

void mix_hash(std::size_t& seed, std::size_t value);
template <class T>
void mix_hash_of(std::size_t& seed, const T& value) {
    mix_hash(seed, std::hash<T>{}(value));
}
void mix_model(std::size_t& seed, const SharedModel& model);
void mix_violations(std::size_t& seed, std::span<const LimitViolation> violations);

// `build` runs again when `key` changes, and after any message that any piece let out: a
// message from one strip can change what another shows in ways its key does not cover.
[[nodiscard]] ui::Element lazy_piece(std::size_t key, std::function<ui::Element()> build);

}  // namespace quorvane::screen::editor::profile
