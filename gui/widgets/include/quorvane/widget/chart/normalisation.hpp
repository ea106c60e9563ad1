// The two normalisations of a Bessel crossover side as the crossover panel's pick list shows
// them, and the pick list itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include <dsp_protocol/profile/enums.hpp>
#include <quorvane/screen/normal_mode/message.hpp>
#include <ui/element.hpp>
#include <ui/message.hpp>

namespace quorvane::widget::chart {

using dsp_protocol::profile::Normalisation;

inline constexpr std::array<Normalisation, 2> normalisation_options = {Normalisation::Magnitude,
                                                                       Normalisation::Phase};

// "Magnitude" for magnitude normalisation, "Phase" for any other value.
std::string_view normalisation_label(Normalisation normalisation);

// A choice as the message of the panel's side: `on_select(side, chosen)`.
using NormalisationSelect = std::function<ui::Message(std::uint8_t side, Normalisation chosen)>;

// The pick list of one side, the side's current normalisation selected.
ui::Element normalisation_pick_list(std::uint8_t side, Normalisation current,
                                    NormalisationSelect on_select);

// The crossover editor's message of a choice in the pick list of `side`.
normal_mode::CrossoverMessage set_normalisation(normal_mode::CrossoverSide side,
                                                Normalisation chosen);
// The side's pick list, publishing `set_normalisation`.
ui::Element crossover_normalisation_pick_list(normal_mode::CrossoverSide side,
                                              Normalisation current);

}  // namespace quorvane::widget::chart

// The label, written as it is whatever width or alignment is asked for.
template <>
struct fmt::formatter<dsp_protocol::profile::Normalisation> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') {
            ++it;
        }
        return it;
    }
    template <class Context>
    auto format(dsp_protocol::profile::Normalisation n, Context& ctx) const {
        const auto label = quorvane::widget::chart::normalisation_label(n);
        return std::copy(label.begin(), label.end(), ctx.out());
    }
};
