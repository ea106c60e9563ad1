// One edit of a band's parameter blocks, as the parameter panels publish it, and the update that
// applies it. The variants follow the block order of EqFilterParams, not the FilterType order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <gui_widget/managed_spin_box/model.hpp>
#include <quorvane/screen/filter_editor/editor_type/eq_filters/filter_type/params.hpp>

namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type {

using gui_widget::managed_spin_box::SpinBoxChange;

// Field messages shared by several blocks.
struct Frequency {
    // The block's model counts tenths of a hertz, so 10000 there is 1000.0 Hz.
    SpinBoxChange change;
    friend bool operator==(const Frequency&, const Frequency&) = default;
};
struct Gain {
    // The model counts tenths of a dB: its range of -1200 to 300 is -120.0 to +30.0 dB.
    SpinBoxChange change;
    friend bool operator==(const Gain&, const Gain&) = default;
};
struct Q {
    // The model counts thousandths, so 707 there is 0.707.
    SpinBoxChange change;
    friend bool operator==(const Q&, const Q&) = default;
};
struct Slope {
    // A code, not dB per octave: 0 to 7 stand for 6 to 48 in steps of 6, so 3 is 24 dB/octave. The
    // byte itself can hold numbers past 7.
    std::uint8_t slope = 0;
    friend bool operator==(const Slope&, const Slope&) = default;
};

struct PeakMessage {
    std::variant<Frequency, Gain, Q> field;
    friend bool operator==(const PeakMessage&, const PeakMessage&) = default;
};
// NotchParams has no gain, so a gain edit of a notch cannot be expressed.
struct NotchMessage {
    std::variant<Frequency, Q> field;
    friend bool operator==(const NotchMessage&, const NotchMessage&) = default;
};
// Used for both the high and the low shelf; the side is known only from the FilterParamMessage
// alternative around it.
struct ShelfMessage {
    std::variant<Frequency, Gain, Slope> field;
    friend bool operator==(const ShelfMessage&, const ShelfMessage&) = default;
};
struct ShelfRbjMessage {
    std::variant<Frequency, Gain> field;
    friend bool operator==(const ShelfRbjMessage&, const ShelfRbjMessage&) = default;
};
struct ShelfQMessage {
    std::variant<Frequency, Gain, Q> field;
    friend bool operator==(const ShelfQMessage&, const ShelfQMessage&) = default;
};

// The two text messages change what is typed, not the value that conversions read. Typing 0.7 over
// 0.6436 leaves 0.6436 in force until Apply; Undo shows 0.6436 again.
struct AllPassMessage {
    struct Order {
        // AllPassParams keeps this as the flag second_order. Each order has its own inputs there,
        // so neither overwrites the other's.
        std::uint8_t order = 0;  // 0 first, 1 second
        friend bool operator==(const Order&, const Order&) = default;
    };
    struct FirstOrderText {
        // No field number is needed, as the first order has a single coefficient input.
        std::string text;
        friend bool operator==(const FirstOrderText&, const FirstOrderText&) = default;
    };
    struct SecondOrderText {
        std::string text;
        // Not the member order of AllPassParams, which declares second_a1 before second_b1.
        std::uint8_t field = 0;  // 0 b1, 1 a1
        friend bool operator==(const SecondOrderText&, const SecondOrderText&) = default;
    };
    // Both act on the inputs of the order shown.
    struct Undo {
        // Sent with the message, so the inputs to act on are named even if the block's order has
        // changed since.
        std::uint8_t order = 0;
        friend bool operator==(const Undo&, const Undo&) = default;
    };
    struct Apply {
        std::uint8_t order = 0;
        friend bool operator==(const Apply&, const Apply&) = default;
    };
    std::variant<Frequency, Order, FirstOrderText, SecondOrderText, Undo, Apply> field;
    friend bool operator==(const AllPassMessage&, const AllPassMessage&) = default;
};

struct AllPassQMessage {
    std::variant<Frequency, Q> field;
    friend bool operator==(const AllPassQMessage&, const AllPassQMessage&) = default;
};

// Each spin box has its own type because the block holds two frequencies and two Q values; the
// shared Frequency and Q messages could not tell which of the pair was edited.
struct LinkwitzTransformMessage {
    struct F0 {
        SpinBoxChange change;
        friend bool operator==(const F0&, const F0&) = default;
    };
    struct Q0 {
        SpinBoxChange change;
        friend bool operator==(const Q0&, const Q0&) = default;
    };
    struct Fp {
        SpinBoxChange change;
        friend bool operator==(const Fp&, const Fp&) = default;
    };
    struct Qp {
        SpinBoxChange change;
        friend bool operator==(const Qp&, const Qp&) = default;
    };
    std::variant<F0, Q0, Fp, Qp> field;
    friend bool operator==(const LinkwitzTransformMessage&,
                           const LinkwitzTransformMessage&) = default;
};

// Undo and Apply carry no section number, whereas the select, text and delete messages do.
struct CustomMessage {
    // Valid section numbers run from 0 to max_custom_sections - 1, that is 0 to 3, so a list of
    // four has no room for another.
    struct AddSection {
        friend bool operator==(const AddSection&, const AddSection&) = default;
    };
    struct Undo {
        friend bool operator==(const Undo&, const Undo&) = default;
    };
    struct Apply {
        friend bool operator==(const Apply&, const Apply&) = default;
    };
    // Changes which section is shown, not the filter itself, so the update reports no type for it.
    struct SelectSection {
        std::uint8_t section = 0;
        friend bool operator==(const SelectSection&, const SelectSection&) = default;
    };
    // Equality compares the text as typed: 0.5 and 0.50 are different messages though they read as
    // the same number.
    struct CoefficientText {
        std::string text;
        std::uint8_t section = 0;
        // Follows the member order of CustomSectionInputs; the two must stay in step.
        std::uint8_t coefficient = 0;  // 0 b0, 1 b1, 2 b2, 3 a1, 4 a2
        friend bool operator==(const CoefficientText&, const CoefficientText&) = default;
    };
    // Sections after the deleted one move down: of three, deleting 1 leaves the old 2 at 1.
    // CustomParams::current_section indexes the same list and must stay inside it.
    struct DeleteSection {
        std::uint8_t section = 0;
        friend bool operator==(const DeleteSection&, const DeleteSection&) = default;
    };
    std::variant<AddSection, Undo, Apply, SelectSection, CoefficientText, DeleteSection> field;
    friend bool operator==(const CustomMessage&, const CustomMessage&) = default;
};

// The sections a Custom band may hold.
inline constexpr std::size_t max_custom_sections = 4;

// Each alternative wraps its payload in a struct of its own, since several blocks share a payload
// type: ShelfMessage alone would not say whether the high or the low shelf was edited.
struct FilterParamMessage {
    struct Peak {
        PeakMessage message;
        friend bool operator==(const Peak&, const Peak&) = default;
    };
    struct Notch {
        NotchMessage message;
        friend bool operator==(const Notch&, const Notch&) = default;
    };
    struct HighShelf {
        ShelfMessage message;
        friend bool operator==(const HighShelf&, const HighShelf&) = default;
    };
    struct LowShelf {
        ShelfMessage message;
        friend bool operator==(const LowShelf&, const LowShelf&) = default;
    };
    struct HighShelfRbj {
        ShelfRbjMessage message;
        friend bool operator==(const HighShelfRbj&, const HighShelfRbj&) = default;
    };
    struct LowShelfRbj {
        ShelfRbjMessage message;
        friend bool operator==(const LowShelfRbj&, const LowShelfRbj&) = default;
    };
    struct HighShelfQ {
        ShelfQMessage message;
        friend bool operator==(const HighShelfQ&, const HighShelfQ&) = default;
    };
    struct LowShelfQ {
        ShelfQMessage message;
        friend bool operator==(const LowShelfQ&, const LowShelfQ&) = default;
    };
    // One block serves both orders, so the order is told inside AllPassMessage and not by the
    // alternative.
    struct AllPass {
        AllPassMessage message;
        friend bool operator==(const AllPass&, const AllPass&) = default;
    };
    struct AllPassQ {
        AllPassQMessage message;
        friend bool operator==(const AllPassQ&, const AllPassQ&) = default;
    };
    struct LinkwitzTransform {
        LinkwitzTransformMessage message;
        friend bool operator==(const LinkwitzTransform&, const LinkwitzTransform&) = default;
    };
    struct Custom {
        CustomMessage message;
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    // The index of an alternative equals its block's position in EqFilterParams and
    // FilterTypeParams, from Peak at 0 to Custom at 11. Keep the three lists in the same order,
    // and do not cast the index to FilterType.
    std::variant<Peak, Notch, HighShelf, LowShelf, HighShelfRbj, LowShelfRbj, HighShelfQ, LowShelfQ,
                 AllPass, AllPassQ, LinkwitzTransform, Custom>
        value;
    // The alternative counts as well as the payload: the same ShelfMessage under HighShelf and
    // LowShelf compares unequal.
    friend bool operator==(const FilterParamMessage&, const FilterParamMessage&) = default;
};

// Applies the edit to its block; returns the type whose applied parameters may have changed,
// none when only texts, flags or the shown section changed. A section index past the list is
// ignored (logged).
std::optional<FilterType> filter_params_update(EqFilterParams& params, FilterParamMessage message);

// Applies every input of every section, sections in order, inputs b0, b1, b2, a1, a2.
void parse_custom_sections(std::vector<CustomSectionInputs>& sections);

}  // namespace quorvane::screen::filter_editor::editor_type::eq_filters::filter_type
