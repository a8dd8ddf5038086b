// How the published panel image is spread over the windows: one window, the panel window,
// shows the whole panel; every other one shows only the idle status line. Pure decisions; the
// event loop applies them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvel_app/enregistrements.hpp"

namespace orvel_app {

using IdFenetre = std::uint32_t;

// The image of every window but the panel window: the same status bar, so that a review
// waiting or a job at work shows wherever the person looks, without the panel's screen.
[[nodiscard]] ImagePanneau image_sans_panneau(const ImagePanneau& complete);

// The panel window: `panneau` (the window last chosen) when set, else `active`; when that
// window is not open any more (or there is none), the first open one; none without windows.
[[nodiscard]] std::optional<IdFenetre> fenetre_du_panneau(std::optional<IdFenetre> panneau,
                                                          std::optional<IdFenetre> active,
                                                          const std::vector<IdFenetre>& ouvertes);

// A key typed just before the panel changed its view must not act on the new view: after
// such a change, some panel keys and clicks wait this long.
inline constexpr std::chrono::milliseconds duree_garde_panneau{600};
[[nodiscard]] bool vue_panneau_changee(const ImagePanneau& avant, const ImagePanneau& apres);

// The title prefix: a dot when this window shows a loaded review.
[[nodiscard]] std::string_view prefixe_titre(bool fenetre_panneau, const ImagePanneau& image);

// The status-bar lines a window shows while the panel is closed (at most two).
[[nodiscard]] std::uint16_t lignes_barre_voulues(const ImagePanneau& image);

}  // namespace orvel_app
