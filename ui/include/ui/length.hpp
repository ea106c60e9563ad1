#pragma once
// Lengths and limits: how a widget asks for space and what its parent offers.

#include <cstdint>

#include <ui/geometry.hpp>

namespace ui {

class Length {
  public:
    enum class Kind : std::uint8_t { Fill, FillPortion, Shrink, Fixed };

    static constexpr Length fill() { return {Kind::Fill, 1.0f}; }
    static constexpr Length fill_portion(std::uint16_t portion) {
        return {Kind::FillPortion, static_cast<float>(portion)};
    }
    static constexpr Length shrink() { return {Kind::Shrink, 0.0f}; }
    static constexpr Length fixed(float pixels) { return {Kind::Fixed, pixels}; }

    constexpr Length() = default;  // shrink

    [[nodiscard]] constexpr Kind kind() const { return kind_; }
    [[nodiscard]] constexpr bool is_fill() const {
        return kind_ == Kind::Fill || kind_ == Kind::FillPortion;
    }
    // Share of the remaining space: 0 for shrink and fixed, the portion for fill.
    [[nodiscard]] constexpr std::uint16_t fill_factor() const {
        return kind_ == Kind::Fill          ? 1
               : kind_ == Kind::FillPortion ? static_cast<std::uint16_t>(value_)
                                            : 0;
    }
    [[nodiscard]] constexpr float fixed_value() const { return kind_ == Kind::Fixed ? value_ : 0; }
    // A container enclosing a child that fills becomes fill itself, unless it is fixed.
    [[nodiscard]] constexpr Length enclose(Length child) const {
        return (kind_ == Kind::Shrink && child.is_fill()) ? child : *this;
    }

    friend constexpr bool operator==(const Length&, const Length&) = default;

  private:
    constexpr Length(Kind kind, float value) : kind_(kind), value_(value) {}
    Kind kind_ = Kind::Shrink;
    float value_ = 0.0f;
};

struct Sizing {
    Length width;
    Length height;
    friend constexpr bool operator==(const Sizing&, const Sizing&) = default;
};

// Minimum and maximum size offered to a widget. An axis whose maximum is infinite is unbounded.
// A compressed axis asks fill lengths to behave like shrink (the parent measures content first).
class Limits {
  public:
    struct Compression {
        bool width = false;
        bool height = false;
        friend constexpr bool operator==(Compression, Compression) = default;
    };

    static const Limits none;  // 0 .. infinity on both axes

    constexpr Limits(Size min, Size max) : min_(min), max_(max), compression_() {}
    constexpr Limits(Size min, Size max, Compression compression)
        : min_(min), max_(max), compression_(compression) {}

    [[nodiscard]] constexpr Size min() const { return min_; }
    [[nodiscard]] constexpr Size max() const { return max_; }
    [[nodiscard]] constexpr Compression compression() const { return compression_; }

    [[nodiscard]] Limits min_width(float w) const;
    [[nodiscard]] Limits max_width(float w) const;
    [[nodiscard]] Limits min_height(float h) const;
    [[nodiscard]] Limits max_height(float h) const;
    // Applies a length: fixed pins the axis, shrink compresses it, fill leaves it.
    [[nodiscard]] Limits width(Length w) const;
    [[nodiscard]] Limits height(Length h) const;
    // Takes `amount` off both minimum and maximum (padding, spacing).
    [[nodiscard]] Limits shrink(Size amount) const;
    // Drops the minimum.
    [[nodiscard]] Limits loose() const;
    [[nodiscard]] Size clamp(Size size) const;
    // The size a widget of lengths (width, height) takes with content of `intrinsic` size.
    [[nodiscard]] Size resolve(Length width, Length height, Size intrinsic) const;

    friend constexpr bool operator==(const Limits&, const Limits&) = default;

  private:
    Size min_;
    Size max_;
    Compression compression_;
};

inline constexpr Limits Limits::none{Size{0.0f, 0.0f}, Size{infinity, infinity}};

enum class Alignment : std::uint8_t { Start, Center, End };
enum class Axis : std::uint8_t { Horizontal, Vertical };

// Offset of a box of `content` length inside `space` under an alignment.
[[nodiscard]] float align_offset(Alignment alignment, float space, float content);

}  // namespace ui
