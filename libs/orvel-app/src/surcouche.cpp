/*
 * Keeps a terminal of its own that is repainted from text and handed to the renderer as a plan
 * entry; repainting, resizing and the entry's lock callback share one mutex.
 */
#include "orvel_app/surcouche.hpp"

#include "orvel_app/grille.hpp"

namespace orvel_app {

Surcouche::Surcouche() : terminal_(1, 1, 10'000) {}

void Surcouche::repeindre(std::string_view texte) {
    std::lock_guard g(verrou_);
    terminal_.avancer(texte_surcouche(texte));
    // Nothing reads this terminal's replies or events, so they are dropped at each repaint instead
    // of piling up.
    terminal_.etat.reponses.clear();
    terminal_.etat.evenements.clear();
}

void Surcouche::redimensionner(std::uint16_t lignes, std::uint16_t colonnes) {
    std::lock_guard g(verrou_);
    if (terminal_.etat.lignes != lignes || terminal_.etat.colonnes != colonnes)
        terminal_.redimensionner(lignes, colonnes);
}

void Surcouche::placer(std::uint32_t x, std::uint32_t y) {
    if (plan_.x == x && plan_.y == y) return;
    plan_.x = x;
    plan_.y = y;
    // Forces a redraw at the new place even when the text is unchanged.
    plan_.generation_rendu = orvel_rendu::jamais_dessine;
}

orvel_rendu::EntreePlan Surcouche::entree(bool focus) {
    orvel_rendu::EntreePlan e;
    e.plan = &plan_;
    e.terminal = &terminal_;
    // The callback and both pointers refer to this object, so it must outlive the entry and stay
    // at its address.
    e.verrou = [this](bool prendre) {
        if (prendre)
            verrou_.lock();
        else
            verrou_.unlock();
    };
    e.focus = focus;
    return e;
}

}  // namespace orvel_app
