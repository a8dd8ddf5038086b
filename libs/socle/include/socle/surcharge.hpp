// One callable made of several lambdas, for std::visit over a variant: each alternative goes
// to the lambda that takes it, and an alternative that none takes does not build.
#pragma once

namespace socle {

template <class... F>
struct Surcharge : F... {
    using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17, and so clang-tidy).
template <class... F>
Surcharge(F...) -> Surcharge<F...>;

}  // namespace socle
