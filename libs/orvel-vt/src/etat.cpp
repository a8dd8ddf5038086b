/*
 * Holds the terminal's two screens with the settings around them, and measures how many cells a
 * cluster takes. Terminal::avancer hands bytes and state to the parser; replies and events wait in
 * lists that stop growing at a limit. The screen in use is in actif and the other in inactif, so
 * entering or leaving the alternate screen swaps the grids and carries the cursor across. Clears
 * can stay pending on lines of actif, so they are written out before a swap and after each batch
 * of bytes.
 */
#include "orvel_vt/etat.hpp"

#include <algorithm>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_vt::etat {

using grille::Cellule;

namespace {
bool base_touche(char32_t p) {
    return p == U'#' || p == U'*' || (p >= U'0' && p <= U'9');
}
bool indicateur(char32_t p) {
    return p >= 0x1F1E6 && p <= 0x1F1FF;
}
}  // namespace

// Width of a cluster once c joins it, where p is its first code point and w the width so far. The
// sequence # then U+FE0F becomes 2 wide, while the letter a followed by U+FE0F keeps w.
int largeur_apres(int w, char32_t p, char32_t c) {
    if (c == 0xFE0F) return socle::unicode::proprietes(p).pictographique || base_touche(p) ? 2 : w;
    if (c == 0xFE0E) return socle::unicode::proprietes(p).pictographique ? 1 : w;
    if (c == 0x20E3) return base_touche(p) ? 2 : w;
    // Two regional indicators form one flag, which takes two cells.
    if (indicateur(p) && indicateur(c)) return 2;
    if (c == 0x200D && w < 2 && socle::unicode::proprietes(p).pictographique) return 2;
    return w;
}

int largeur_texte(std::string_view texte) {
    if (texte.empty()) return 0;
    const auto premier = socle::decoder_utf8(texte, 0);
    int w = largeur(premier.point);
    for (std::size_t i = premier.longueur; i < texte.size();) {
        const auto s = socle::decoder_utf8(texte, i);
        i += s.longueur;
        // Compared with the first code point, not the previous one: in 1, U+FE0F, U+20E3 the width
        // becomes 2 at the selector and stays 2 at the keycap.
        w = largeur_apres(w, premier.point, s.point);
    }
    return w;
}

// A size of zero is raised to 1, so lignes - 1 and colonnes - 1 cannot wrap around.
Etat::Etat(std::size_t l, std::size_t c, std::size_t h)
    : actif(std::max<std::size_t>(l, 1), std::max<std::size_t>(c, 1)),
      inactif(std::max<std::size_t>(l, 1), std::max<std::size_t>(c, 1)),
      historique(h),
      lignes(std::max<std::size_t>(l, 1)),
      colonnes(std::max<std::size_t>(c, 1)) {
    marge_bas = lignes - 1;
    marge_droite = colonnes - 1;
    reinitialiser_tabulations();
    sales.assign(lignes, 1);
}

void Etat::reinitialiser_tabulations() {
    tabulations.assign(colonnes, 0);
    for (std::size_t i = 8; i < colonnes; i += 8) tabulations[i] = 1;
}

// The stops may come from a screen of another width. Going from 80 to 100 columns copies the first
// 80 and puts default stops at 80, 88 and 96; a narrower screen drops the excess.
void Etat::remettre_tabulations(const std::vector<std::uint8_t>& t) {
    const std::size_t avant = std::min(t.size(), colonnes);
    std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(avant), tabulations.begin());
    for (std::size_t k = avant; k < colonnes; ++k) tabulations[k] = k % 8 == 0 && k != 0;
}

void Etat::repondre(std::string_view octets) {
    // Tested before the append, so a reply is kept whole or dropped whole.
    if (reponses.size() >= limite_reponses) return;
    reponses.append(octets);
}

Reglages Etat::reglages() const {
    const grille::Curseur& c = curseur();
    Reglages r;
    r.modes = modes;
    r.alterne = alterne;
    r.stylo = c.stylo;
    r.decalage_unique = c.decalage_unique;
    r.gl = c.gl;
    std::copy(std::begin(c.jeux), std::end(c.jeux), r.jeux.begin());
    r.origine = c.origine;
    // Saved cursors and keyboard states are stored main screen first, whichever screen is in use,
    // so that remettre can put them back on the right grid.
    const grille::Grille& principal = alterne ? inactif : actif;
    const grille::Grille& autre = alterne ? actif : inactif;
    r.sauves = {principal.sauve, autre.sauve};
    r.claviers = {principal.clavier, autre.clavier};
    r.tabulations = tabulations;
    r.modes_sauves = modes_sauves;
    r.palette = palette;
    r.lien = lien;
    r.titre = titre;
    r.pile_titres = pile_titres;
    return r;
}

// Puts back the settings but no cursor position of their own; the cursor moves only when the
// alternate screen is left here. The opposite switch is not made: settings taken on the alternate
// screen leave the main one in use.
void Etat::remettre(const Reglages& r) {
    if (alterne && !r.alterne) {
        // Back on the screen the settings were taken on, where its cursor was last saved.
        quitter_alterne(false);
        restaurer_curseur();
    }
    modes = r.modes;
    grille::Curseur& c = curseur();
    c.stylo = r.stylo;
    c.decalage_unique = r.decalage_unique;
    c.gl = r.gl;
    std::copy(r.jeux.begin(), r.jeux.end(), std::begin(c.jeux));
    c.origine = r.origine;
    // Margins taken earlier may not fit a screen resized since.
    marge_haut = 0;
    marge_bas = lignes - 1;
    marge_gauche = 0;
    marge_droite = colonnes - 1;
    // A saved cursor is held to the screen when it is restored.
    grille::Grille& principal = alterne ? inactif : actif;
    grille::Grille& autre = alterne ? actif : inactif;
    principal.sauve = r.sauves[0];
    autre.sauve = r.sauves[1];
    principal.clavier = r.claviers[0];
    autre.clavier = r.claviers[1];
    remettre_tabulations(r.tabulations);
    modes_sauves = r.modes_sauves;
    pile_titres = r.pile_titres;
    palette = r.palette;
    lien = r.lien;
    // The event goes out only when the title really changes.
    if (titre != r.titre) {
        titre = r.titre;
        pousser_evenement(evenement::Titre{titre});
    }
    tout_sale = true;
}

// A bell right after a bell still in the queue is merged with it, and once the queue is full new
// events are dropped, not old ones.
void Etat::pousser_evenement(EvenementTerminal e) {
    if (std::holds_alternative<evenement::Cloche>(e) && !evenements.empty() &&
        std::holds_alternative<evenement::Cloche>(evenements.back()))
        return;
    if (evenements.size() >= limite_evenements) return;
    evenements.push_back(std::move(e));
}

void Etat::finir_effacements() {
    for (auto& l : actif.lignes) l.materialiser();
}

void Etat::entrer_alterne(bool effacer) {
    if (alterne) return;
    // Only lines of actif are written out, so this has to come before the swap.
    finir_effacements();
    std::swap(actif, inactif);
    // After the swap inactif is the screen just left, so the cursor stays where it was.
    actif.curseur = inactif.curseur;
    alterne = true;
    ++effacements;
    if (effacer) {
        const Cellule b = blanc();
        for (auto& l : actif.lignes) l.effacer_entiere(b);
    }
    decalage_vue = 0;
    tout_sale = true;
}

void Etat::quitter_alterne(bool effacer) {
    if (!alterne) return;
    finir_effacements();
    // Done before the swap, while actif is still the alternate screen.
    if (effacer) {
        const Cellule b = blanc();
        for (auto& l : actif.lignes) l.effacer_entiere(b);
    }
    std::swap(actif, inactif);
    actif.curseur = inactif.curseur;
    alterne = false;
    ++effacements;
    tout_sale = true;
}

void Etat::sauver_curseur() {
    actif.sauve = actif.curseur;
}

void Etat::restaurer_curseur() {
    const grille::Curseur& s = actif.sauve;
    grille::Curseur& c = actif.curseur;
    c.decalage_unique = s.decalage_unique;
    c.stylo = s.stylo;
    c.gl = s.gl;
    std::copy(std::begin(s.jeux), std::end(s.jeux), std::begin(c.jeux));
    c.origine = s.origine;
    // The screen may have shrunk since the save, so the position is clamped.
    c.ligne = std::min(s.ligne, lignes - 1);
    c.colonne = std::min(s.colonne, colonnes - 1);
    // A pending wrap makes sense only in the last column. Saved in column 79 of 80 and restored on
    // 100 columns, it is dropped.
    c.retour_attente = s.colonne >= colonnes - 1 ? s.retour_attente : false;
}

void Etat::reinitialiser() {
    // The assignment below replaces the whole state, so whatever must outlive a reset is taken out
    // first. The count of clears goes on from its old value plus one instead of restarting.
    auto palette_gardee = palette_reset;
    auto titre_garde = std::move(titre);
    auto reponses_gardees = std::move(reponses);
    auto evenements_gardes = std::move(evenements);
    const std::uint64_t historisees = lignes_historisees, effacees = effacements + 1;
    *this = Etat(lignes, colonnes, historique.limite());
    lignes_historisees = historisees;
    effacements = effacees;
    titre = std::move(titre_garde);
    reponses = std::move(reponses_gardees);
    evenements = std::move(evenements_gardes);
    palette = palette_gardee;
    palette_reset = palette_gardee;
}

std::optional<std::string_view> Etat::grapheme(std::size_t l, std::size_t c) const {
    if (l >= lignes) return std::nullopt;
    const grille::Extras* x = nullptr;
    if (l < decalage_vue) {
        x = historique.lire(historique.longueur() + l - decalage_vue).extras;
    } else {
        x = ligne(l - decalage_vue).extras.get();
    }
    if (!x) return std::nullopt;
    if (const grille::Grappe* t = x->grappe(c)) return t->vue();
    return std::nullopt;
}

Terminal::Terminal(std::uint16_t l, std::uint16_t c, std::size_t h) : etat(l, c, h) {}

void Terminal::avancer(std::span<const std::uint8_t> octets) {
    analyseur.avancer(etat, octets);
    // Must follow the parser, which may leave clears pending; after this the cells of the active
    // screen can be read directly.
    etat.finir_effacements();
    if (etat.a_remplir) {
        etat.remplir_vue();
        etat.tout_sale = true;
    }
}

}  // namespace orvel_vt::etat
