// Builds one visitor out of several lambdas for std::visit.
#pragma once

namespace quorvane {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// clang 14 has no class template argument deduction for aggregates.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace quorvane
