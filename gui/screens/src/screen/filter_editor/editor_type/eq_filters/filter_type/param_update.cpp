/*
 * Applies the editor's messages to the parameters of each EQ filter type. filter_params_update
 * picks the block by message type and passes the work to a helper or does it in place. The result
 * tells the caller what happened: a filter type after an update to the parameters, or nothing when
 * only typed text or the selected section was touched. Spin box changes take effect at once, while
 * coefficient text waits in its input until an Apply message commits it.
 */
#include <quorvane/base/logger.hpp>
#include <quorvane/overloaded.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/param_update.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {
namespace {

constexpr std::string_view log_target =
    "quorvane::screen::filter_editor::editor_type::eq_filters::filter_type";

// Frequencies and gains count tenths, Q thousandths: each model carries its decimals, so one
// re-clamp serves both.
void spin(SpinBoxModel& model, const SpinBoxChange& change) {
    model.reclamp(change);
}

// Serves all the blocks built from a frequency plus some of gain, Q and slope. Each requires test
// asks whether this Block has the field, so a message for a field it lacks compiles to nothing.
// The type is returned even then.
template <class Block>
std::optional<FilterType> frequency_gain(Block& block, const auto& message, FilterType type) {
    std::visit(Overloaded{[&](const Frequency& m) { spin(block.frequency, m.change); },
                          [&](const Gain& m) {
                              if constexpr (requires { block.gain; }) {
                                  spin(block.gain, m.change);
                              }
                          },
                          [&](const Q& m) {
                              if constexpr (requires { block.q; }) {
                                  spin(block.q, m.change);
                              }
                          },
                          [&](const Slope& m) {
                              if constexpr (requires { block.slope; }) {
                                  block.slope = m.slope;
                              }
                          }},
               message.field);
    return type;
}

// Fixes the numbering of a section's coefficients as b0, b1, b2, a1, a2. Index 4 and anything
// above it give a2, so no index is refused.
CoefficientInput& coefficient(CustomSectionInputs& section, std::uint8_t index) {
    switch (index) {
        case 0:
            return section.b0;
        case 1:
            return section.b1;
        case 2:
            return section.b2;
        case 3:
            return section.a1;
        default:
            return section.a2;
    }
}

// Visits the five inputs of each section in the order set by coefficient and passes them by
// reference, so the action changes them in place.
void for_each_input(std::vector<CustomSectionInputs>& sections, auto&& action) {
    for (auto& section : sections) {
        for (std::uint8_t i = 0; i < 5; ++i) {
            action(coefficient(section, i));
        }
    }
}

// Adding, deleting and applying return Custom because they alter the sections or their committed
// values. Undo, selecting and typing return nothing, since the committed coefficients stay as they
// were.
std::optional<FilterType> custom_update(CustomParams& custom, CustomMessage message) {
    return std::visit(
        Overloaded{
            [&](CustomMessage::AddSection) -> std::optional<FilterType> {
                // At the limit the request adds nothing, yet Custom is still returned.
                if (custom.sections.size() < max_custom_sections) {
                    custom.sections.push_back(new_identity_section());
                    // From the second section on, the new one becomes the current one: growing
                    // from one section to two sets the index to 1. The first section added leaves
                    // the index alone.
                    if (custom.sections.size() >= 2) {
                        custom.current_section =
                            static_cast<std::uint8_t>(custom.sections.size() - 1);
                    }
                }
                return FilterType::Custom;
            },
            [&](CustomMessage::Undo) -> std::optional<FilterType> {
                // Undo covers the inputs of all the sections, not just the selected one, so any
                // text not yet applied is dropped throughout.
                for_each_input(custom.sections, [](CoefficientInput& input) { input.undo(); });
                return std::nullopt;
            },
            [&](CustomMessage::Apply) -> std::optional<FilterType> {
                parse_custom_sections(custom.sections);
                return FilterType::Custom;
            },
            [&](CustomMessage::SelectSection m) -> std::optional<FilterType> {
                custom.current_section = m.section;
                return std::nullopt;
            },
            [&](CustomMessage::CoefficientText& m) -> std::optional<FilterType> {
                // Indexing the vector does no bounds check of its own, so an index past the end is
                // logged and dropped before it is used.
                if (m.section >= custom.sections.size()) {
                    log::debug(log_target, "coefficient text for a section that does not exist",
                               {{"section", m.section}});
                    return std::nullopt;
                }
                coefficient(custom.sections[m.section], m.coefficient).edit(m.text);
                return std::nullopt;
            },
            [&](CustomMessage::DeleteSection m) -> std::optional<FilterType> {
                if (m.section >= custom.sections.size()) {
                    log::debug(log_target, "deleting a section that does not exist",
                               {{"section", m.section}});
                    return std::nullopt;
                }
                custom.sections.erase(custom.sections.begin() + m.section);
                // Keeps the selection inside the list after the erase. With three sections and
                // index 2 selected, deleting one leaves two, so the index becomes 1. The empty
                // test comes first because size() - 1 would wrap around on an empty list.
                if (!custom.sections.empty() && custom.current_section >= custom.sections.size()) {
                    custom.current_section = static_cast<std::uint8_t>(custom.sections.size() - 1);
                }
                return FilterType::Custom;
            }},
        message.field);
}

// First and second order keep separate inputs, and second_order decides which set Apply and Undo
// work on. Typed text goes to the input named by its message whatever the order. For second-order
// text, field 0 is second_b1 and any other number is second_a1.
std::optional<FilterType> all_pass_update(AllPassParams& all_pass, AllPassMessage message) {
    return std::visit(
        Overloaded{[&](const Frequency& m) -> std::optional<FilterType> {
                       spin(all_pass.frequency, m.change);
                       return FilterType::AllPass;
                   },
                   [&](AllPassMessage::Order m) -> std::optional<FilterType> {
                       // Only 1 selects second order; any other number means first order. The
                       // inputs of both orders are kept, so switching back finds them as they
                       // were.
                       all_pass.second_order = m.order == 1;
                       return FilterType::AllPass;
                   },
                   [&](AllPassMessage::FirstOrderText& m) -> std::optional<FilterType> {
                       all_pass.a1.edit(m.text);
                       return std::nullopt;
                   },
                   [&](AllPassMessage::SecondOrderText& m) -> std::optional<FilterType> {
                       (m.field == 0 ? all_pass.second_b1 : all_pass.second_a1).edit(m.text);
                       return std::nullopt;
                   },
                   [&](AllPassMessage::Undo) -> std::optional<FilterType> {
                       // Only the inputs of the active order are restored. Text typed for the
                       // other order stays in its own input until that order is active.
                       if (all_pass.second_order) {
                           all_pass.second_a1.undo();
                           all_pass.second_b1.undo();
                       } else {
                           all_pass.a1.undo();
                       }
                       return std::nullopt;
                   },
                   [&](AllPassMessage::Apply) -> std::optional<FilterType> {
                       if (all_pass.second_order) {
                           all_pass.second_a1.apply();
                           all_pass.second_b1.apply();
                       } else {
                           all_pass.a1.apply();
                       }
                       return FilterType::AllPass;
                   }},
        message.field);
}

}  // namespace

// Commits the typed text of every section. An input that cannot be read goes back to its last
// committed value, so afterwards each one is valid and unchanged.
void parse_custom_sections(std::vector<CustomSectionInputs>& sections) {
    for_each_input(sections, [](CoefficientInput& input) { input.apply(); });
}

// The message is taken by value, which lets the all-pass and custom branches move their inner
// message out. Each filter type has its own block in params, so an update to one leaves the values
// of the others in place.
std::optional<FilterType> filter_params_update(EqFilterParams& params, FilterParamMessage message) {
    using M = FilterParamMessage;
    return std::visit(
        Overloaded{
            [&](M::Peak& m) { return frequency_gain(params.peq, m.message, FilterType::Peak); },
            [&](M::Notch& m) { return frequency_gain(params.notch, m.message, FilterType::Notch); },
            [&](M::HighShelf& m) {
                return frequency_gain(params.high_shelf, m.message, FilterType::HighShelf);
            },
            [&](M::LowShelf& m) {
                return frequency_gain(params.low_shelf, m.message, FilterType::LowShelf);
            },
            [&](M::HighShelfRbj& m) {
                return frequency_gain(params.high_shelf_rbj, m.message, FilterType::HighShelfRbj);
            },
            [&](M::LowShelfRbj& m) {
                return frequency_gain(params.low_shelf_rbj, m.message, FilterType::LowShelfRbj);
            },
            [&](M::HighShelfQ& m) {
                return frequency_gain(params.high_shelf_q, m.message, FilterType::HighShelfQ);
            },
            [&](M::LowShelfQ& m) {
                return frequency_gain(params.low_shelf_q, m.message, FilterType::LowShelfQ);
            },
            [&](M::AllPass& m) { return all_pass_update(params.all_pass, std::move(m.message)); },
            [&](M::AllPassQ& m) -> std::optional<FilterType> {
                // This block always has both fields, so it needs none of the compile-time tests in
                // frequency_gain and both changes are clamped directly.
                std::visit(Overloaded{[&](const Frequency& f) {
                                          spin(params.all_pass_q.frequency, f.change);
                                      },
                                      [&](const Q& q) { spin(params.all_pass_q.q, q.change); }},
                           m.message.field);
                return FilterType::AllPassQ;
            },
            [&](M::LinkwitzTransform& m) -> std::optional<FilterType> {
                auto& block = params.linkwitz_transform;
                using L = LinkwitzTransformMessage;
                // The four fields are separate models, each clamped alone, so a change to one does
                // not adjust the other three.
                std::visit(Overloaded{[&](const L::F0& f) { spin(block.f0, f.change); },
                                      [&](const L::Q0& f) { spin(block.q0, f.change); },
                                      [&](const L::Fp& f) { spin(block.fp, f.change); },
                                      [&](const L::Qp& f) { spin(block.qp, f.change); }},
                           m.message.field);
                return FilterType::LinkwitzTransform;
            },
            [&](M::Custom& m) { return custom_update(params.custom, std::move(m.message)); }},
        message.value);
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
