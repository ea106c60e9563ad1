// The number of members of an aggregate, so that a hand-written list of a struct's members (a
// comparison, a copy, a check) fails to compile when a member is added and the list is not.
#pragma once

#include <cstddef>

namespace quorvane {

namespace detail {
struct AnyMember {
    template <class T>
    operator T() const;  // NOLINT(google-explicit-constructor): only ever unevaluated
};
template <class T, class... Taken>
consteval std::size_t count_members() {
    if constexpr (requires { T{Taken{}..., AnyMember{}}; }) {
        return count_members<T, Taken..., AnyMember>();
    } else {
        return sizeof...(Taken);
    }
}
}  // namespace detail

// Beside a list: static_assert(quorvane::member_count<Profile>() == 12, "a new member joins ...").
template <class T>
consteval std::size_t member_count() {
    return detail::count_members<T>();
}

}  // namespace quorvane
