// Reading a window's text back from its pixels: every cell of the grid is matched against the
// terminal font's own glyphs, rasterised at the size and in the cell the window uses.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>

#include "orvel_app/grille.hpp"
#include "orvel_rendu/polices.hpp"
#include "poste.hpp"

namespace systeme {

namespace {

namespace polices = orvel_rendu::polices;

using Couleur = std::array<std::uint8_t, 3>;

// Printable ASCII and the marks and letters the panel's English and French texts use.
std::vector<std::string> caracteres_lus() {
    std::vector<std::string> r;
    for (char c = '!'; c <= '~'; ++c) r.emplace_back(1, c);
    for (const char* c : {"·", "“", "”", "‘", "’", "«", "»", "…", "—", "–", "→", "←", "✓",
                          "✗", "×", "é", "è", "ê", "ë", "à", "â", "ç", "î", "ï", "ô", "ù",
                          "û", "É", "È", "À", "Ç", "⌘", "▸", "▾", "•", "▶", "▼"})
        r.emplace_back(c);
    return r;
}

int distance(const Couleur& a, const Couleur& b) {
    int d = 0;
    for (std::size_t i = 0; i < 3; ++i) d = std::max(d, std::abs(int{a[i]} - int{b[i]}));
    return d;
}

// The place of pixel (x, y) in rows of `largeur` pixels.
std::size_t indice(int x, int y, int largeur) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(largeur) +
           static_cast<std::size_t>(x);
}

}  // namespace

std::optional<Lecteur> Lecteur::charger() {
    auto donnees = polices::DonneesPolice::charger();
    if (!donnees) return std::nullopt;
    polices::Polices p(std::move(*donnees), orvel_app::taille_police_initiale);
    const auto m = p.metriques();
    Lecteur l;
    l.largeur_ = static_cast<int>(m.largeur);
    l.hauteur_ = static_cast<int>(m.hauteur);
    for (const auto& texte : caracteres_lus())
        for (const std::uint8_t style : {std::uint8_t{0}, std::uint8_t{1}}) {
            const auto octets =
                std::span(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
            const auto g = p.chercher_glyphe(octets, style, 1);
            if (!g || g->couleur) continue;
            Modele modele{texte, std::vector<bool>(indice(0, l.hauteur_, l.largeur_))};
            for (std::uint32_t y = 0; y < g->hauteur; ++y)
                for (std::uint32_t x = 0; x < g->largeur; ++x) {
                    const int cx = g->gauche + static_cast<int>(x);
                    const int cy = g->haut + static_cast<int>(y);
                    if (cx < 0 || cy < 0 || cx >= l.largeur_ || cy >= l.hauteur_) continue;
                    if (g->octets[y * g->largeur + x] >= 128)
                        modele.encre[indice(cx, cy, l.largeur_)] = true;
                }
            l.modeles_.push_back(std::move(modele));
        }
    return l;
}

std::string Lecteur::cellule(const Pixels& ecran, int x0, int y0) const {
    // The cell's background is its most frequent colour; ink is what stands out from it by more
    // than half of the strongest contrast in the cell, whatever the two colours are.
    std::map<Couleur, int> frequences;
    for (int y = 0; y < hauteur_; ++y)
        for (int x = 0; x < largeur_; ++x)
            ++frequences[ecran.rgb[indice(x0 + x, y0 + y, ecran.largeur)]];
    const Couleur fond =
        std::max_element(frequences.begin(), frequences.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    std::vector<int> contraste(indice(0, hauteur_, largeur_));
    for (int y = 0; y < hauteur_; ++y)
        for (int x = 0; x < largeur_; ++x)
            contraste[indice(x, y, largeur_)] =
                distance(ecran.rgb[indice(x0 + x, y0 + y, ecran.largeur)], fond);
    const int fort = *std::max_element(contraste.begin(), contraste.end());
    if (fort < 48) return " ";
    std::size_t meilleur = modeles_.size();
    std::size_t ecart_min = contraste.size() + 1;
    std::size_t encre = 0;
    for (const int c : contraste) encre += 2 * c >= fort;
    for (std::size_t i = 0; i < modeles_.size(); ++i) {
        std::size_t ecart = 0;
        for (std::size_t k = 0; k < contraste.size(); ++k)
            ecart += (2 * contraste[k] >= fort) != modeles_[i].encre[k];
        if (ecart < ecart_min) {
            ecart_min = ecart;
            meilleur = i;
        }
    }
    // A cell unlike every glyph (a box line, a cursor block) reads as a mark of its own.
    if (meilleur == modeles_.size() || 3 * ecart_min > encre + 6) return "\u25a1";
    return modeles_[meilleur].texte;
}

std::vector<std::string> Lecteur::lire(const Pixels& ecran, int marge, int lignes,
                                       int colonnes) const {
    std::vector<std::string> r;
    for (int l = 0; l < lignes; ++l) {
        std::string ligne;
        const int y0 = marge + l * hauteur_;
        if (y0 + hauteur_ > ecran.hauteur) break;
        for (int c = 0; c < colonnes; ++c) {
            const int x0 = marge + c * largeur_;
            if (x0 + largeur_ > ecran.largeur) break;
            ligne += cellule(ecran, x0, y0);
        }
        while (!ligne.empty() && ligne.back() == ' ') ligne.pop_back();
        r.push_back(std::move(ligne));
    }
    return r;
}

}  // namespace systeme
