#pragma once
// Pieces of the profile columns that are re-used, layout and all, while their inputs stay the
// same, so that the live meters between them cost a meter at each telemetry frame, not a column.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <quorvane/screen/editor/profile/profile_view.hpp>
#include <ui/element.hpp>
#include <ui/widget/lazy.hpp>
#include <ui/widget/responsive.hpp>

namespace quorvane::screen::editor::profile {

using ui::widget::mix_key;
template <class T>
void mix_key_of(std::size_t& seed, const T& value) {
    mix_key(seed, std::hash<T>{}(value));
}
void mix_model(std::size_t& seed, const SharedModel& model);
void mix_violations(std::size_t& seed, std::span<const LimitViolation> violations);

// `build` runs again when `key` changes, and after any message that any piece let out: a
// message from one strip can change what another shows in ways its key does not cover.
[[nodiscard]] ui::Element lazy_piece(std::size_t key, std::function<ui::Element()> build);

// The re-used pieces of one strip, all built from the same inputs: each call gives the next
// piece a key of its own, and counts its builds in `builds`.
template <class Inputs>
class StripPieces {
  public:
    StripPieces(std::shared_ptr<const Inputs> inputs, std::size_t key, std::uint64_t& builds)
        : inputs_(std::move(inputs)), key_(key), builds_(&builds) {}

    [[nodiscard]] ui::Element operator()(ui::Element (*build)(const Inputs&)) {
        std::size_t piece_key = key_;
        mix_key(piece_key, ++count_);
        return lazy_piece(piece_key, [inputs = inputs_, build, builds = builds_] {
            ++*builds;
            return build(*inputs);
        });
    }

  private:
    std::shared_ptr<const Inputs> inputs_;
    std::size_t key_;
    std::uint64_t* builds_;
    std::size_t count_ = 0;
};

// A strip's peak meter, which reads its level at each frame.
[[nodiscard]] ui::Element strip_meter(const MeterInput& meter, std::uint64_t key);

}  // namespace quorvane::screen::editor::profile
