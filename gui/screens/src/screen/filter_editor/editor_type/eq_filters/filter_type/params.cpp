/*
 * Converts equaliser filters between the stored profile::EqFilter and the editor's spin boxes and
 * coefficient inputs, and derives the input for filter design from the edited state. Loading goes
 * through eq_filter_editor_from_filter, which fills one block of EqFilterParams and leaves the
 * rest at their defaults; filter_type_of gives the type that names that block. Saving goes back
 * through eq_filter_from_editor, which checks frequencies, gains, Qs and slopes against the
 * profile again. The boxes are built with the same limits, so a failed check counts as a broken
 * invariant, not as bad user input.
 */
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <quorvane/overloaded.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params.hpp>
#include <quorvane/stop.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

namespace profile = dsp_protocol::profile;

namespace {

constexpr std::string_view bounds_invariant = "Types have the same bounds";

// The test runs on the 64-bit number before the cast, because casting first would wrap: -1 would
// become 4,294,967,295 and look like a value above the range. Both limits themselves are accepted.
std::uint32_t checked_frequency(std::int64_t v) {
    if (v < profile::min_frequency || v > profile::max_frequency) {
        quorvane::stop_on_broken_invariant(bounds_invariant);
    }
    return static_cast<std::uint32_t>(v);
}

// Casting ahead of the test could hide a bad gain completely, since 65,536 turns into 0 as a
// 16-bit integer.
std::int16_t checked_gain(std::int64_t v) {
    if (v < profile::min_gain || v > profile::max_gain) {
        quorvane::stop_on_broken_invariant(bounds_invariant);
    }
    return static_cast<std::int16_t>(v);
}

// Tests before it casts, like the gain check. The cast follows the stop call directly, so all
// three checks rely on that call not returning.
std::uint16_t checked_q(std::int64_t v) {
    if (v < profile::min_q || v > profile::max_q) {
        quorvane::stop_on_broken_invariant(bounds_invariant);
    }
    return static_cast<std::uint16_t>(v);
}

// An f32 that overflows becomes the largest finite f32 with the result's sign.
float narrow_coefficient(double x) {
    const auto narrowed = static_cast<float>(x);
    if (std::isfinite(narrowed)) {
        return narrowed;
    }
    // A double such as -1e39 has become minus infinity by now and leaves as about -3.4e38. NaN
    // fails isfinite as well and also leaves as a finite number of that size, so neither infinity
    // nor NaN gets into a stored coefficient.
    return std::copysign(std::numeric_limits<float>::max(), narrowed);
}

CoefficientInput input_of(float stored) {
    return CoefficientInput::from_value(coefficient_from_f32(stored));
}

// Undoes the slope_index call made on loading. The lookup comes back empty for an index that has
// no slope, and dereferencing it then would be undefined behaviour, so that case stops first.
profile::Slope slope_of(std::uint8_t index) {
    const auto slope = profile::slope_from_index(index);
    if (!slope) {
        quorvane::stop_on_broken_invariant(bounds_invariant);
    }
    return *slope;
}

// Calls f on the spin boxes of all filter types, selected or not. Slopes, all-pass coefficients
// and custom sections are not spin boxes and are left out. A box added to EqFilterParams must be
// listed here too, or reclamp_filter_editors will pass over it.
template <class F>
void for_each_box(EqFilterParams& p, F&& f) {
    f(p.peq.frequency), f(p.peq.gain), f(p.peq.q);
    f(p.notch.frequency), f(p.notch.q);
    // A braced list of pointers needs one common element type, so the shelves are paired by
    // parameter struct and each pair gets its own loop.
    for (auto* shelf : {&p.high_shelf, &p.low_shelf}) {
        f(shelf->frequency), f(shelf->gain);
    }
    for (auto* shelf : {&p.high_shelf_rbj, &p.low_shelf_rbj}) {
        f(shelf->frequency), f(shelf->gain);
    }
    for (auto* shelf : {&p.high_shelf_q, &p.low_shelf_q}) {
        f(shelf->frequency), f(shelf->gain), f(shelf->q);
    }
    f(p.all_pass.frequency);
    f(p.all_pass_q.frequency), f(p.all_pass_q.q);
    f(p.linkwitz_transform.f0), f(p.linkwitz_transform.q0);
    f(p.linkwitz_transform.fp), f(p.linkwitz_transform.qp);
}

}  // namespace

// These limits are the ones checked_frequency tests on the way back. If the two came to differ, a
// value the box accepts could stop the program on saving. The gain and Q fields are tied to their
// checks in the same way.
SpinBoxModel eq_frequency_field(std::uint32_t frequency) {
    return SpinBoxModel::tenths(frequency, profile::min_frequency, profile::max_frequency, 10);
}

SpinBoxModel eq_gain_field(std::int16_t gain) {
    return SpinBoxModel::tenths(gain, profile::min_gain, profile::max_gain, 1);
}

SpinBoxModel q_field(std::uint16_t q) {
    return SpinBoxModel::thousandths(q, profile::min_q, profile::max_q, 100);
}

// The order is b0, b1, b2, a1, a2. With b0 at 1 and the rest at 0, a section's output equals its
// input, so adding one changes nothing until a coefficient is edited.
CustomSectionInputs new_identity_section() {
    return {CoefficientInput::from_value(1.0), CoefficientInput::from_value(0.0),
            CoefficientInput::from_value(0.0), CoefficientInput::from_value(0.0),
            CoefficientInput::from_value(0.0)};
}

EqFilterParams default_eq_filter_params() {
    return {};
}

AllPassSecondOrder default_all_pass_second_order() {
    return {CoefficientInput::from_value(1.6278), CoefficientInput::from_value(0.8832)};
}

// Shelves store their side as a field, so each of the three shelf kinds splits into two types. The
// two all-pass orders do the reverse and share AllPass, with the order kept in second_order. A
// kind without a lambda here fails to compile, because std::visit needs a handler for each
// alternative.
FilterType filter_type_of(const profile::EqFilter& filter) {
    using enum profile::ShelfSide;
    return std::visit(
        Overloaded{
            [](const profile::Peq&) { return FilterType::Peak; },
            [](const profile::Notch&) { return FilterType::Notch; },
            [](const profile::Shelf& s) {
                return s.side == Low ? FilterType::LowShelf : FilterType::HighShelf;
            },
            [](const profile::ShelfRbj& s) {
                return s.side == Low ? FilterType::LowShelfRbj : FilterType::HighShelfRbj;
            },
            [](const profile::ShelfQ& s) {
                return s.side == Low ? FilterType::LowShelfQ : FilterType::HighShelfQ;
            },
            [](const profile::AllPass1&) { return FilterType::AllPass; },
            [](const profile::AllPass2&) { return FilterType::AllPass; },
            [](const profile::AllPassQ&) { return FilterType::AllPassQ; },
            [](const profile::LinkwitzTransform&) { return FilterType::LinkwitzTransform; },
            [](const profile::Custom&) { return FilterType::Custom; },
        },
        filter.kind);
}

// Only the block matching the stored kind is filled: a low shelf, for instance, leaves high_shelf
// at its defaults. The enabled flag is not part of the result, so the caller has to keep it and
// hand it back to eq_filter_from_editor.
EqFilterParams eq_filter_editor_from_filter(const profile::EqFilter& filter) {
    EqFilterParams p = default_eq_filter_params();
    using enum profile::ShelfSide;
    std::visit(
        Overloaded{
            [&](const profile::Peq& f) {
                p.peq = {eq_frequency_field(f.frequency), eq_gain_field(f.gain), q_field(f.q)};
            },
            [&](const profile::Notch& f) {
                p.notch = {eq_frequency_field(f.frequency), q_field(f.q)};
            },
            [&](const profile::Shelf& f) {
                // Built first, then assigned: GCC 12 miscompiles a braced list assigned to a
                // conditional lvalue.
                const ShelfParams block{eq_frequency_field(f.frequency), eq_gain_field(f.gain),
                                        profile::slope_index(f.slope)};
                (f.side == Low ? p.low_shelf : p.high_shelf) = block;
            },
            [&](const profile::ShelfRbj& f) {
                const ShelfRbjParams block{eq_frequency_field(f.frequency), eq_gain_field(f.gain)};
                (f.side == Low ? p.low_shelf_rbj : p.high_shelf_rbj) = block;
            },
            [&](const profile::ShelfQ& f) {
                const ShelfQParams block{eq_frequency_field(f.frequency), eq_gain_field(f.gain),
                                         q_field(f.q)};
                (f.side == Low ? p.low_shelf_q : p.high_shelf_q) = block;
            },
            [&](const profile::AllPass1& f) {
                // The first order has a1 alone, so the second-order pair keeps its defaults. The
                // flag must be set along with the coefficients, as the view and the save path
                // choose between the two sets by it.
                p.all_pass.frequency = eq_frequency_field(f.frequency);
                p.all_pass.a1 = input_of(f.a1);
                p.all_pass.second_order = false;
            },
            [&](const profile::AllPass2& f) {
                p.all_pass.frequency = eq_frequency_field(f.frequency);
                p.all_pass.second_a1 = input_of(f.a1);
                p.all_pass.second_b1 = input_of(f.b1);
                p.all_pass.second_order = true;
            },
            [&](const profile::AllPassQ& f) {
                p.all_pass_q = {eq_frequency_field(f.frequency), q_field(f.q)};
            },
            [&](const profile::LinkwitzTransform& f) {
                p.linkwitz_transform = {eq_frequency_field(f.f_zero), q_field(f.q_zero),
                                        eq_frequency_field(f.f_pole), q_field(f.q_pole)};
            },
            [&](const profile::Custom& f) {
                // Sections already in the default block would otherwise stay in front of the
                // loaded ones.
                p.custom.sections.clear();
                for (const auto& s : f.sections) {
                    p.custom.sections.push_back({input_of(s.b0), input_of(s.b1), input_of(s.b2),
                                                 input_of(s.a1), input_of(s.a2)});
                }
                p.custom.current_section = 0;
            },
        },
        filter.kind);
    return p;
}

// Reads the block that type names and ignores the others. use_parsed chooses which number of a
// spin box is taken; it has no effect on coefficients and slopes. Numbers out of range stop the
// program instead of being clamped, whichever of the two was chosen.
profile::EqFilter eq_filter_from_editor(const EqFilterParams& p, bool use_parsed, FilterType type,
                                        bool enabled) {
    const auto v = [use_parsed](const SpinBoxModel& m) {
        return use_parsed ? m.parsed_value : m.value;
    };
    const auto frequency = [&](const SpinBoxModel& m) { return checked_frequency(v(m)); };
    const auto gain = [&](const SpinBoxModel& m) { return checked_gain(v(m)); };
    const auto q = [&](const SpinBoxModel& m) { return checked_q(v(m)); };
    using enum profile::ShelfSide;
    // Called on the spot so that kind can be const although a switch picks it. The return type has
    // to be spelled out, since the branches return different structs that each convert to the
    // EqKind variant.
    const auto kind = [&]() -> profile::EqKind {
        switch (type) {
            case FilterType::Peak:
                return profile::Peq{frequency(p.peq.frequency), gain(p.peq.gain), q(p.peq.q)};
            case FilterType::Notch:
                return profile::Notch{frequency(p.notch.frequency), q(p.notch.q)};
            case FilterType::HighShelf:
                return profile::Shelf{frequency(p.high_shelf.frequency), gain(p.high_shelf.gain),
                                      slope_of(p.high_shelf.slope), High};
            case FilterType::LowShelf:
                return profile::Shelf{frequency(p.low_shelf.frequency), gain(p.low_shelf.gain),
                                      slope_of(p.low_shelf.slope), Low};
            case FilterType::HighShelfRbj:
                return profile::ShelfRbj{frequency(p.high_shelf_rbj.frequency),
                                         gain(p.high_shelf_rbj.gain), High};
            case FilterType::LowShelfRbj:
                return profile::ShelfRbj{frequency(p.low_shelf_rbj.frequency),
                                         gain(p.low_shelf_rbj.gain), Low};
            case FilterType::HighShelfQ:
                return profile::ShelfQ{frequency(p.high_shelf_q.frequency),
                                       gain(p.high_shelf_q.gain), q(p.high_shelf_q.q), High};
            case FilterType::LowShelfQ:
                return profile::ShelfQ{frequency(p.low_shelf_q.frequency), gain(p.low_shelf_q.gain),
                                       q(p.low_shelf_q.q), Low};
            case FilterType::AllPass:
                // Only the active order is stored. The coefficients of the other order are
                // dropped, and come back as defaults when the filter is loaded again.
                if (p.all_pass.second_order) {
                    return profile::AllPass2{frequency(p.all_pass.frequency),
                                             narrow_coefficient(p.all_pass.second_a1.value),
                                             narrow_coefficient(p.all_pass.second_b1.value)};
                }
                return profile::AllPass1{frequency(p.all_pass.frequency),
                                         narrow_coefficient(p.all_pass.a1.value)};
            case FilterType::AllPassQ:
                return profile::AllPassQ{frequency(p.all_pass_q.frequency), q(p.all_pass_q.q)};
            case FilterType::LinkwitzTransform:
                return profile::LinkwitzTransform{
                    frequency(p.linkwitz_transform.f0), q(p.linkwitz_transform.q0),
                    frequency(p.linkwitz_transform.fp), q(p.linkwitz_transform.qp)};
            case FilterType::Custom: {
                profile::Custom custom;
                custom.sections.reserve(p.custom.sections.size());
                for (const auto& s : p.custom.sections) {
                    custom.sections.push_back(
                        {narrow_coefficient(s.b0.value), narrow_coefficient(s.b1.value),
                         narrow_coefficient(s.b2.value), narrow_coefficient(s.a1.value),
                         narrow_coefficient(s.a2.value)});
                }
                return custom;
            }
        }
        // The switch has no default, so a compiler can warn when an enumerator is added without a
        // case. A value outside the enum ends up here, where there is nothing to return.
        quorvane::stop_on_broken_invariant("a filter type is one of the twelve");
    }();
    return profile::EqFilter{enabled, kind};
}

// Moves one block out of p, which is the function's own copy. Alternatives are chosen by index
// because 2 and 3 are both built from a ShelfParams, as the other shelf pairs share their structs,
// so the type alone could not tell high from low. The indices must follow the order in
// FilterTypeParams; swapping 2 and 3 would still compile.
FilterTypeParams editor_state_from_kind(EqFilterParams p, FilterType type) {
    switch (type) {
        case FilterType::Peak:
            return FilterTypeParams{std::in_place_index<0>, std::move(p.peq)};
        case FilterType::Notch:
            return FilterTypeParams{std::in_place_index<1>, std::move(p.notch)};
        case FilterType::HighShelf:
            return FilterTypeParams{std::in_place_index<2>, std::move(p.high_shelf)};
        case FilterType::LowShelf:
            return FilterTypeParams{std::in_place_index<3>, std::move(p.low_shelf)};
        case FilterType::HighShelfRbj:
            return FilterTypeParams{std::in_place_index<4>, std::move(p.high_shelf_rbj)};
        case FilterType::LowShelfRbj:
            return FilterTypeParams{std::in_place_index<5>, std::move(p.low_shelf_rbj)};
        case FilterType::HighShelfQ:
            return FilterTypeParams{std::in_place_index<6>, std::move(p.high_shelf_q)};
        case FilterType::LowShelfQ:
            return FilterTypeParams{std::in_place_index<7>, std::move(p.low_shelf_q)};
        case FilterType::AllPass:
            return FilterTypeParams{std::in_place_index<8>, std::move(p.all_pass)};
        case FilterType::AllPassQ:
            return FilterTypeParams{std::in_place_index<9>, std::move(p.all_pass_q)};
        case FilterType::LinkwitzTransform:
            return FilterTypeParams{std::in_place_index<10>, std::move(p.linkwitz_transform)};
        case FilterType::Custom:
            return FilterTypeParams{std::in_place_index<11>, std::move(p.custom)};
    }
    quorvane::stop_on_broken_invariant("a filter type is one of the twelve");
}

// Takes the value of each box, not parsed_value, and passes coefficients on without
// narrow_coefficient. Fields the selected type does not use keep the defaults of
// EqFilterParameters. Nothing is range-checked on this path.
dsp::filter_design::EqFilterParameters design_parameters(const EqFilterEditor& editor) {
    const EqFilterParams& p = editor.params;
    dsp::filter_design::EqFilterParameters d;
    // A null pointer means the type has no such field, and the default in d stays.
    const auto set_fgq = [&d](const SpinBoxModel* f, const SpinBoxModel* g, const SpinBoxModel* q) {
        if (f != nullptr) {
            d.frequency = f->value;
        }
        if (g != nullptr) {
            d.gain = g->value;
        }
        if (q != nullptr) {
            d.q = q->value;
        }
    };
    switch (editor.filter_type) {
        case FilterType::Peak:
            set_fgq(&p.peq.frequency, &p.peq.gain, &p.peq.q);
            break;
        case FilterType::Notch:
            set_fgq(&p.notch.frequency, nullptr, &p.notch.q);
            break;
        case FilterType::HighShelf:
        case FilterType::LowShelf: {
            const auto& s =
                editor.filter_type == FilterType::HighShelf ? p.high_shelf : p.low_shelf;
            set_fgq(&s.frequency, &s.gain, nullptr);
            d.slope = s.slope;
            break;
        }
        case FilterType::HighShelfRbj:
        case FilterType::LowShelfRbj: {
            const auto& s =
                editor.filter_type == FilterType::HighShelfRbj ? p.high_shelf_rbj : p.low_shelf_rbj;
            set_fgq(&s.frequency, &s.gain, nullptr);
            break;
        }
        case FilterType::HighShelfQ:
        case FilterType::LowShelfQ: {
            const auto& s =
                editor.filter_type == FilterType::HighShelfQ ? p.high_shelf_q : p.low_shelf_q;
            set_fgq(&s.frequency, &s.gain, &s.q);
            break;
        }
        case FilterType::AllPass:
            set_fgq(&p.all_pass.frequency, nullptr, nullptr);
            // The coefficients of both orders go along whichever is active; the order is 0 for
            // first and 1 for second, the same coding the view's order list uses.
            d.all_pass_order = p.all_pass.second_order ? 1 : 0;
            d.all_pass1_a1 = p.all_pass.a1.value;
            d.all_pass2_a1 = p.all_pass.second_a1.value;
            d.all_pass2_b1 = p.all_pass.second_b1.value;
            break;
        case FilterType::AllPassQ:
            set_fgq(&p.all_pass_q.frequency, nullptr, &p.all_pass_q.q);
            break;
        case FilterType::LinkwitzTransform:
            d.f_zero = p.linkwitz_transform.f0.value;
            d.q_zero = p.linkwitz_transform.q0.value;
            d.f_pole = p.linkwitz_transform.fp.value;
            d.q_pole = p.linkwitz_transform.qp.value;
            break;
        case FilterType::Custom:
            for (const auto& s : p.custom.sections) {
                d.custom.push_back({s.b0.value, s.b1.value, s.b2.value, s.a1.value, s.a2.value});
            }
            break;
    }
    return d;
}

// For slope shelves the count depends on the slope, and for a custom filter it is the length of
// the list, which is 0 when that is empty. The default gives one section to the rest, RBJ and Q
// shelves included. A new type would also land there unnoticed, so it needs a look here.
std::size_t section_count(const EqFilterEditor& editor) {
    switch (editor.filter_type) {
        case FilterType::HighShelf:
            return dsp::filter_design::slope_shelf_section_count(editor.params.high_shelf.slope);
        case FilterType::LowShelf:
            return dsp::filter_design::slope_shelf_section_count(editor.params.low_shelf.slope);
        case FilterType::Custom:
            return editor.params.custom.sections.size();
        default:
            return 1;
    }
}

// Covers the types not selected at the moment as well, so their boxes are already reclamped if the
// user switches to them later. Coefficient inputs are not touched.
void reclamp_filter_editors(EqFilterEditor& editor) {
    for_each_box(editor.params, [](SpinBoxModel& box) { box.reclamp(); });
}

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
