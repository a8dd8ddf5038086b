// Errors are values: every fallible call returns a Resultat, and ESSAYER passes its error up,
// so that the path where everything goes well reads straight down.
#pragma once

#include <tl/expected.hpp>

#include <utility>

namespace socle {

template <class T, class E>
using Resultat = tl::expected<T, E>;

template <class E>
[[nodiscard]] auto echec(E&& erreur) {
    return tl::unexpected<std::decay_t<E>>(std::forward<E>(erreur));
}

namespace detail {
template <class T, class E>
T extraire(tl::expected<T, E>&& r) {
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(*r);
    }
}
}  // namespace detail

}  // namespace socle

// Evaluates a Resultat; on error returns that error from the enclosing function (converted to
// its error type), otherwise yields the value (nothing for Resultat<void, E>).
#define ESSAYER(...)                                            \
    ({                                                          \
        auto essai_ = (__VA_ARGS__);                            \
        if (!essai_.has_value()) [[unlikely]]                   \
            return ::tl::unexpected(std::move(essai_).error()); \
        ::socle::detail::extraire(std::move(essai_));           \
    })

// ESSAYER for a call whose error is not the enclosing function's: on error returns
// `convertir(error)`, so that a typed error is turned into the caller's in one place.
#define ESSAYER_AVEC(convertir, ...)                                       \
    ({                                                                     \
        auto essai_ = (__VA_ARGS__);                                       \
        if (!essai_.has_value()) [[unlikely]]                              \
            return ::tl::unexpected(convertir(std::move(essai_).error())); \
        ::socle::detail::extraire(std::move(essai_));                      \
    })
