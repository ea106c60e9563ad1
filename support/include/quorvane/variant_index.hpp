// The number of a variant's alternative, computed from its type: code that matches on an
// alternative names it, and a variant reordered or grown cannot misroute it.
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace quorvane {

namespace detail {
template <class T, class Variant>
struct VariantIndex;
template <class T, class... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        static_assert((std::is_same_v<T, Ts> + ...) == 1, "T must be one alternative, once");
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        std::size_t index = 0;
        while (!same[index]) {
            ++index;
        }
        return index;
    }();
};
}  // namespace detail

template <class T, class Variant>
inline constexpr std::size_t variant_index = detail::VariantIndex<T, Variant>::value;

}  // namespace quorvane
