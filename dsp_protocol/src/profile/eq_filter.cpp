/*
 * Gives a filter's kind a name and counts the second-order sections it needs. Both answers depend
 * on which alternative the EqKind variant holds: the name comes from the alternative's index, the
 * count from a visitor.
 */
#include <dsp_protocol/profile/eq_filter.hpp>
#include <quorvane/overloaded.hpp>

namespace dsp_protocol::profile {
// The names follow the order of the variant's alternatives. The array takes its size from the
// variant, so a surplus name fails to compile, but a swapped order would not.
std::string_view eq_kind_name(const EqKind& kind) {
    static constexpr std::array<std::string_view, std::variant_size_v<EqKind>> names{
        "Peq",      "Notch",    "Shelf",    "ShelfRbj",          "ShelfQ",
        "AllPass1", "AllPass2", "AllPassQ", "LinkwitzTransform", "Custom"};
    return names[kind.index()];
}

// A shelf's count follows from its slope and a custom filter's from its stored list, which may be
// empty and give 0. The generic lambda answers 1 for the remaining kinds, ShelfRbj and ShelfQ
// included.
std::size_t section_count(const EqKind& kind) {
    return std::visit(quorvane::Overloaded{
                          [](const Shelf& shelf) { return sections_for_order(shelf.slope); },
                          [](const Custom& custom) { return custom.sections.size(); },
                          [](const auto&) { return std::size_t{1}; },
                      },
                      kind);
}

std::size_t section_count(const EqFilter& filter) {
    return section_count(filter.kind);
}

}  // namespace dsp_protocol::profile
