/*
 * Offers the choice between magnitude and phase normalisation as a pick list. The side travels
 * through the list as a plain byte, and crossover_normalisation_pick_list turns it back into its
 * enum when a choice is made, then wraps the choice in a message built by set_normalisation.
 */
#include <span>
#include <string>

#include <gui_widget/pick_list/pick_list.hpp>
#include <quorvane/widget/chart/normalisation.hpp>

namespace quorvane::widget::chart {

std::string_view normalisation_label(Normalisation normalisation) {
    // Every value other than Magnitude reads as Phase, so a further enumerator would need its own
    // branch here.
    return normalisation == Normalisation::Magnitude ? "Magnitude" : "Phase";
}

ui::Element normalisation_pick_list(std::uint8_t side, Normalisation current,
                                    NormalisationSelect on_select) {
    return ui::Element(gui_widget::pick_list::PickList<Normalisation>(
        std::span<const Normalisation>(normalisation_options), current,
        [](const Normalisation& n) { return std::string(normalisation_label(n)); },
        [side, select = std::move(on_select)](Normalisation chosen) {
            return select(side, chosen);
        }));
}

normal_mode::CrossoverMessage set_normalisation(normal_mode::CrossoverSide side,
                                                Normalisation chosen) {
    return {
        normal_mode::CrossoverMessage::SetNormalisation{side, static_cast<std::uint8_t>(chosen)}};
}

ui::Element crossover_normalisation_pick_list(normal_mode::CrossoverSide side,
                                              Normalisation current) {
    return normalisation_pick_list(
        static_cast<std::uint8_t>(side), current, [](std::uint8_t byte, Normalisation chosen) {
            return ui::Message::make(
                set_normalisation(static_cast<normal_mode::CrossoverSide>(byte), chosen));
        });
}

}  // namespace quorvane::widget::chart
