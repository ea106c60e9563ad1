// One EQ band as the filter editor holds it: a parameter block for each of the twelve filter
// types (so switching the type and back keeps what was typed), the selected type and the
// enabled flag; and the conversions to and from the profile's band record.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <dsp/filter_design/eq_filter.hpp>
#include <dsp_protocol/profile/eq_filter.hpp>
#include <gui_widget/managed_spin_box/model.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/coefficient_input.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

using dsp::filter_design::FilterType;
using gui_widget::managed_spin_box::SpinBoxModel;

// Spin boxes in the band record's units: frequency tenths of a hertz (100..400000, step 10),
// gain tenths of a dB (-1200..300, step 1), Q thousandths (100..50000, step 100).
SpinBoxModel eq_frequency_field(std::uint32_t frequency);
SpinBoxModel eq_gain_field(std::int16_t gain);
SpinBoxModel q_field(std::uint16_t q);

struct PeqParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel gain = eq_gain_field(0);
    SpinBoxModel q = q_field(10000);
    friend bool operator==(const PeqParams&, const PeqParams&) = default;
};

struct NotchParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel q = q_field(30000);
    friend bool operator==(const NotchParams&, const NotchParams&) = default;
};

struct ShelfParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel gain = eq_gain_field(0);
    std::uint8_t slope = 1;  // 0..7: 6..48 dB/octave
    friend bool operator==(const ShelfParams&, const ShelfParams&) = default;
};

struct ShelfRbjParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel gain = eq_gain_field(0);
    friend bool operator==(const ShelfRbjParams&, const ShelfRbjParams&) = default;
};

struct ShelfQParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel gain = eq_gain_field(0);
    SpinBoxModel q = q_field(707);
    friend bool operator==(const ShelfQParams&, const ShelfQParams&) = default;
};

struct AllPassParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    CoefficientInput a1 = CoefficientInput::from_value(0.6436);  // first order
    CoefficientInput second_a1 = CoefficientInput::from_value(1.6278);
    CoefficientInput second_b1 = CoefficientInput::from_value(0.8832);
    bool second_order = false;
    friend bool operator==(const AllPassParams&, const AllPassParams&) = default;
};

struct AllPassQParams {
    SpinBoxModel frequency = eq_frequency_field(10000);
    SpinBoxModel q = q_field(707);
    friend bool operator==(const AllPassQParams&, const AllPassQParams&) = default;
};

struct LinkwitzTransformParams {
    SpinBoxModel f0 = eq_frequency_field(550);
    SpinBoxModel q0 = q_field(1210);
    SpinBoxModel fp = eq_frequency_field(250);
    SpinBoxModel qp = q_field(500);
    friend bool operator==(const LinkwitzTransformParams&,
                           const LinkwitzTransformParams&) = default;
};

// One biquad section in the order of the record's coefficients.
struct CustomSectionInputs {
    CoefficientInput b0;
    CoefficientInput b1;
    CoefficientInput b2;
    CoefficientInput a1;
    CoefficientInput a2;
    friend bool operator==(const CustomSectionInputs&, const CustomSectionInputs&) = default;
};

// b0 1.0, the others 0.0.
CustomSectionInputs new_identity_section();

struct CustomParams {
    std::vector<CustomSectionInputs> sections{new_identity_section()};
    std::uint8_t current_section = 0;
    friend bool operator==(const CustomParams&, const CustomParams&) = default;
};

// The blocks in their fixed order (positions 0..11).
struct EqFilterParams {
    PeqParams peq;
    NotchParams notch;
    ShelfParams high_shelf;
    ShelfParams low_shelf;
    ShelfRbjParams high_shelf_rbj;
    ShelfRbjParams low_shelf_rbj;
    ShelfQParams high_shelf_q;
    ShelfQParams low_shelf_q;
    AllPassParams all_pass;
    AllPassQParams all_pass_q;
    LinkwitzTransformParams linkwitz_transform;
    CustomParams custom;
    friend bool operator==(const EqFilterParams&, const EqFilterParams&) = default;
};

// One block taken out of an EqFilterParams; the alternative index is the block's position.
using FilterTypeParams =
    std::variant<PeqParams, NotchParams, ShelfParams, ShelfParams, ShelfRbjParams, ShelfRbjParams,
                 ShelfQParams, ShelfQParams, AllPassParams, AllPassQParams, LinkwitzTransformParams,
                 CustomParams>;

struct EqFilterEditor {
    EqFilterParams params;
    bool enabled = true;
    FilterType filter_type = FilterType::Peak;
    friend bool operator==(const EqFilterEditor&, const EqFilterEditor&) = default;
};

EqFilterParams default_eq_filter_params();

// The second-order all-pass inputs at their defaults: a1 1.6278, b1 0.8832.
struct AllPassSecondOrder {
    CoefficientInput a1;
    CoefficientInput b1;
};
AllPassSecondOrder default_all_pass_second_order();

// The band's type: shelves by side, both all-pass orders All Pass.
FilterType filter_type_of(const dsp_protocol::profile::EqFilter& filter);

// The defaults with the block of the band's type filled from it.
EqFilterParams eq_filter_editor_from_filter(const dsp_protocol::profile::EqFilter& filter);

// The band the block of `type` describes: spin boxes give their parsed value when `use_parsed`,
// else their committed value; coefficients narrow to f32, an overflow to the largest finite f32
// of its sign. A parameter outside its record bound stops the process ("Types have the same
// bounds").
dsp_protocol::profile::EqFilter eq_filter_from_editor(const EqFilterParams& params, bool use_parsed,
                                                      FilterType type, bool enabled);

// The block of `type`; the rest are dropped.
FilterTypeParams editor_state_from_kind(EqFilterParams params, FilterType type);

// The design parameters of the selected block, committed values, for the dsp design.
dsp::filter_design::EqFilterParameters design_parameters(const EqFilterEditor& editor);

// Biquad sections the band needs: slope shelves by slope, Custom its section count, others 1.
std::size_t section_count(const EqFilterEditor& editor);

// Commits every spin box of all twelve blocks (19 tenths, 7 thousandths), selected or not.
void reclamp_filter_editors(EqFilterEditor& editor);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
