#include "session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fenetre_sdl.hpp"
#include "orvel_app/panneau.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_app {

Session::~Session() {
    // The renderer's GL objects go with the shared context made current here.
    if (capture.reglages().compter_trames)
        ecrire_erreur(ligne_trames_presentees(cadence.trames_presentees()));
    if (fenetre && contexte) SDL_GL_MakeCurrent(fenetre.get(), contexte);
    rendu.reset();
    pty.reset();
}

void Session::demander_trame() {
    if (cadence.demander(Horloge::now())) a_dessiner = true;
}

void Session::envoyer_au_shell(std::string_view octets) {
    bool ramenee = false;
    {
        std::lock_guard garde(partage().verrou);
        auto& e = partage().terminal.etat;
        if (e.decalage_vue != 0 && !e.alterne) {
            e.decalage_vue = 0;
            partage().terminal.remplir_vue();
            e.tout_sale = true;
            ramenee = true;
        }
    }
    pty->ecrire(octets);
    // The bytes themselves change nothing on screen: a frame drawn now would only hold the
    // echo's frame back by a frame interval. The echo asks for its own as soon as it is read.
    if (ramenee) demander_trame();
}

void Session::coller(std::string_view texte) {
    bool encadre = false;
    {
        std::lock_guard garde(partage().verrou);
        encadre = partage().terminal.etat.modes.collage_encadre;
    }
    envoyer_au_shell(texte_colle(texte, encadre));
}

void Session::copier() {
    std::string texte;
    {
        std::lock_guard garde(partage().verrou);
        if (auto z = marquer_selection(selection, partage().terminal))
            texte = partage().terminal.texte_selection(z->premiere_ligne, z->premiere_colonne,
                                                       z->derniere_ligne, z->derniere_colonne,
                                                       z->rectangulaire);
    }
    if (!texte.empty()) SDL_SetClipboardText(texte.c_str());
}

void Session::envoyer_panneau(MessagePanneau m) {
    // A protection thread that is gone takes no message; nothing to tell.
    if (panneau) (void)panneau->envoyer(std::move(m));
}

void Session::ajuster() {
    int l = 0, h = 0;
    SDL_GL_GetDrawableSize(fenetre.get(), &l, &h);
    const auto& m = rendu->metriques();
    const Grille g =
        ajuster_grille(EntreeGrille{static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(h),
                                    echelle, m.largeur, m.hauteur, lignes_barre});
    grille = g;
    if (plan.x != g.origine_shell.x || plan.y != g.origine_shell.y) {
        plan.x = g.origine_shell.x;
        plan.y = g.origine_shell.y;
        plan.generation_rendu = orvel_rendu::jamais_dessine;
    }
    surcouche_ecran.placer(g.origine_ecran.x, g.origine_ecran.y);
    surcouche_ecran.redimensionner(g.fenetre.lignes, g.fenetre.colonnes);
    surcouche_barre.placer(g.origine_barre.x, g.origine_barre.y);
    surcouche_barre.redimensionner(g.surcouche_barre.lignes, g.surcouche_barre.colonnes);
    annoncer_taille();
    peindre_surcouches();
    bool redim = false;
    {
        std::lock_guard garde(partage().verrou);
        auto& t = partage().terminal;
        if (t.etat.lignes != g.shell.lignes || t.etat.colonnes != g.shell.colonnes) {
            t.redimensionner(g.shell.lignes, g.shell.colonnes);
            redim = true;
        }
    }
    // A failed resize leaves the shell at its old size; it is told again next time.
    (void)pty->redimensionner(g.pty.lignes, g.pty.colonnes, g.pty.largeur_px, g.pty.hauteur_px);
    if (redim) selection.reset();
    demander_trame();
}

void Session::annoncer_taille() {
    if (auto t = taille_annoncee.a_envoyer(generation_partagee, grille.fenetre, montre_panneau))
        envoyer_panneau(message::Taille{t->lignes, t->colonnes});
}

void Session::peindre_surcouches() {
    if (image.ecran_ouvert) surcouche_ecran.repeindre(image.ecran);
    surcouche_barre.repeindre(texte_barre(image.barre));
}

void Session::zoomer(float points) {
    echelle = echelle_x11();
    taille_police = borner_taille_police(points);
    SDL_GL_MakeCurrent(fenetre.get(), contexte);
    rendu->changer_taille(taille_police, echelle);
    ajuster();
}

void Session::changer_echelle() {
    if (echelle_x11() != echelle) zoomer(taille_police);
}

void Session::envoyer_etape(const EtapeSaisiePanneau& etape) {
    if (auto* t = std::get_if<TouchePanneau>(&etape)) return envoyer_panneau(message::Touche{*t});
    switch (std::get<CommandePanneau>(etape)) {
        case CommandePanneau::Ouvrir:
            return envoyer_panneau(message::Ouvrir{commande_scriptee});
        case CommandePanneau::Defaire:
            return envoyer_panneau(message::Defaire{commande_scriptee});
        case CommandePanneau::Accepter:
            return envoyer_panneau(message::Accepter{commande_scriptee});
    }
}

void Session::appliquer_titre() {
    SDL_SetWindowTitle(fenetre.get(), titre_fenetre(prefixe_titre, titre).c_str());
}

void Session::traiter_evenements_terminal() {
    pty->sortie_en_attente()->store(false);
    std::vector<orvel_vt::etat::EvenementTerminal> evenements;
    {
        std::lock_guard garde(partage().verrou);
        evenements.swap(partage().terminal.etat.evenements);
    }
    for (auto& ev : evenements) {
        if (auto* t = std::get_if<orvel_vt::etat::evenement::Titre>(&ev)) {
            titre = t->texte;
            appliquer_titre();
        } else if (std::holds_alternative<orvel_vt::etat::evenement::Cloche>(ev)) {
            // With the focus the person sees the terminal already.
            if (!focus) (void)SDL_FlashWindow(fenetre.get(), SDL_FLASH_BRIEFLY);
        } else if (auto* p = std::get_if<orvel_vt::etat::evenement::PressePapiers>(&ev)) {
            if (!travail_protege) SDL_SetClipboardText(p->texte.c_str());
        }
    }
    demander_trame();
}

void Session::commencer_travail_protege(std::string travail) {
    travail_protege = std::move(travail);
    std::lock_guard garde(partage().verrou);
    reglages_avant_travail = partage().terminal.etat.reglages();
}

namespace {

// A pale line of its own, below whatever the job left on the cursor's line.
std::string avis_sortie_ecartee() {
    using tesku_service::langue::t;
    return std::string("\r\n\x1b[0;2mGruvelin · ") +
           std::string(
               t("la fin de ce que le programme a écrit venait trop lentement : elle n'est pas "
                 "montrée.",
                 "the rest of what the program wrote came in too slowly: it is not shown.")) +
           "\x1b[0m\r\n";
}

}  // namespace

void Session::finir_travail_protege() {
    // The job's last bytes may still wait in the terminal: they are its own, not the shell's,
    // and so are the answers to them. They are taken in and the answers dropped; the launcher
    // drops those already written from the terminal's input once it hears back. What the model
    // has not taken in within a second is dropped unread, never fed after the end as if the
    // shell had written it, and the person is told so below the job's output.
    const bool tout_lu = pty->oublier_reponses(std::chrono::seconds(1));
    {
        static constexpr std::uint8_t annuler = 0x18;  // CAN ends any string unfinished
        std::lock_guard garde(partage().verrou);
        auto& t = partage().terminal;
        t.avancer(std::span<const std::uint8_t>(&annuler, 1));
        // Nor does what the job set outlive it: modes that would send the shell reports it
        // never asked for when the person clicks or switches windows, or turn its keys into
        // other sequences; a pen, character set, palette, link or title that would hide or
        // disguise the launcher's summary and what follows it.
        if (reglages_avant_travail) t.etat.remettre(*reglages_avant_travail);
        if (!tout_lu) {
            t.avancer(avis_sortie_ecartee());
            if (reglages_avant_travail) t.etat.remettre(*reglages_avant_travail);
        }
    }
    reglages_avant_travail.reset();
    traiter_evenements_terminal();
    travail_protege.reset();
}

ModesClavier Session::modes_clavier() {
    std::lock_guard garde(partage().verrou);
    const auto& m = partage().terminal.etat.modes;
    return ModesClavier{m.curseur_application, m.pave_application, m.focus};
}

ActionFenetre Session::touche(const Frappe& f) {
    ContexteClavier ctx;
    ctx.modes = modes_clavier();
    ctx.raccourci.taille_police = taille_police;
    ctx.raccourci.lien_actif = panneau.has_value();
    ctx.raccourci.attente = image.attente;
    ctx.raccourci.panneau_ouvert = image.ecran_ouvert;
    ctx.garde_active = garde_active();
    ctx.lignes_shell = grille.shell.lignes;
    const auto d = decider_touche(f, ctx);
    if (auto* e = std::get_if<EffetRaccourci>(&d)) {
        if (e->zoom) zoomer(*e->zoom);
        if (e->copier) copier();
        if (e->coller && demander_collage) demander_collage();
        return e->action;
    }
    if (auto* touches = std::get_if<std::vector<TouchePanneau>>(&d)) {
        for (const auto& t : *touches) envoyer_panneau(message::Touche{t});
    } else if (auto* v = std::get_if<Defilement>(&d)) {
        {
            std::lock_guard garde(partage().verrou);
            partage().terminal.defiler_vue(v->delta);
        }
        demander_trame();
    } else if (auto* o = std::get_if<OctetsShell>(&d)) {
        if (!o->octets.empty()) envoyer_au_shell(o->octets);
    }
    return ActionFenetre::Aucune;
}

orvel_rendu::CelluleSous Session::cellule(double x, double y) const {
    const auto& m = rendu->metriques();
    return orvel_rendu::cellule_sous(plan.x, plan.y, grille.shell.lignes, grille.shell.colonnes,
                                     m.largeur, m.hauteur, x, y);
}

Session::ModesSouris Session::modes_souris() {
    std::lock_guard garde(partage().verrou);
    const auto& e = partage().terminal.etat;
    return ModesSouris{e.modes.souris, e.modes.souris_sgr, e.alterne, e.modes.curseur_application,
                       origine_vue(e), e.effacements};
}

void Session::bouton(const SDL_MouseButtonEvent& b, bool presse) {
    std::uint8_t code = 0;
    if (b.button == SDL_BUTTON_LEFT)
        code = 0;
    else if (b.button == SDL_BUTTON_MIDDLE)
        code = 1;
    else if (b.button == SDL_BUTTON_RIGHT)
        code = 2;
    else
        return;
    px = b.x * echelle_souris();
    py = b.y * echelle_souris();
    const auto c = cellule(px, py);
    const auto m = modes_souris();
    // A release always ends its press, wherever the pointer is.
    if (!presse && bouton_rapporte && code == code_bouton) {
        pty->ecrire(rapport_souris(m.sgr, code, false, c.colonne, c.ligne, mods_souris()));
        bouton_rapporte = false;
        return;
    }
    if (!presse && code == 0 && glisse) {
        finir_glisse();
        return;
    }
    const bool clic_gauche = code == 0 && presse;
    if (image.ecran_ouvert) {
        if (clic_gauche && !image.attente && !garde_active()) cliquer_panneau();
        return;
    }
    if (sur_la_barre()) return;
    if (m.suivi == 0 || mods.maj) {
        if (clic_gauche) commencer_selection(m, c);
        return;
    }
    if (!presse) return;
    pty->ecrire(rapport_souris(m.sgr, code, true, c.colonne, c.ligne, mods_souris()));
    bouton_rapporte = true;
    code_bouton = code;
}

// The left button released after a drag; a click that selected nothing leaves no selection.
void Session::finir_glisse() {
    glisse = false;
    if (selection && selection->genre == GenreSelection::ParCellule &&
        selection->ancre == selection->fin) {
        selection.reset();
        demander_trame();
    }
}

// A left click on the panel's screen goes to the panel, as the cell under the pointer.
void Session::cliquer_panneau() {
    const auto& mt = rendu->metriques();
    const auto p = orvel_rendu::cellule_sous(surcouche_ecran.plan().x, surcouche_ecran.plan().y,
                                             grille.fenetre.lignes, grille.fenetre.colonnes,
                                             mt.largeur, mt.hauteur, px, py);
    envoyer_panneau(message::Touche{TouchePanneau{GenreTouche::Clic, false, p.ligne, p.colonne}});
}

// A left press starts a selection at the cell c: by cell, or by word or by line on the second
// and third click of a quick series at the same cell.
void Session::commencer_selection(const ModesSouris& m, const orvel_rendu::CelluleSous& c) {
    glisse = true;
    const auto maintenant = Horloge::now();
    const CelluleSelection ici{m.origine + c.ligne, c.colonne};
    if (ici == cellule_clic && maintenant - dernier_clic < std::chrono::milliseconds(400))
        nombre_clics = nombre_clics % 3 + 1;
    else
        nombre_clics = 1;
    dernier_clic = maintenant;
    cellule_clic = ici;
    selection = Selection{ici, ici,
                          nombre_clics == 2   ? GenreSelection::ParMot
                          : nombre_clics == 3 ? GenreSelection::ParLigne
                                              : GenreSelection::ParCellule,
                          mods.alt, m.effacements};
    demander_trame();
}

bool Session::sur_la_barre() const {
    return grille.lignes_barre_montrees > 0 && py >= static_cast<double>(grille.haut_barre);
}

double Session::echelle_souris() const {
    int l = 0, lf = 0, h = 0;
    SDL_GL_GetDrawableSize(fenetre.get(), &l, &h);
    SDL_GetWindowSize(fenetre.get(), &lf, &h);
    return lf > 0 ? static_cast<double>(l) / lf : 1.0;
}

void Session::mouvement(const SDL_MouseMotionEvent& e) {
    px = e.x * echelle_souris();
    py = e.y * echelle_souris();
    const auto c = cellule(px, py);
    const bool change = c.ligne != cell_ligne || c.colonne != cell_colonne;
    cell_ligne = c.ligne;
    cell_colonne = c.colonne;
    const auto m = modes_souris();
    if (bouton_rapporte) {
        if (change && m.suivi >= 2)
            pty->ecrire(rapport_souris(m.sgr, static_cast<std::uint8_t>(code_bouton + 32), true,
                                       c.colonne, c.ligne, mods_souris()));
        return;
    }
    if (m.suivi == 3 && !mods.maj && change) {
        pty->ecrire(rapport_souris(m.sgr, 35, true, c.colonne, c.ligne, mods_souris()));
        return;
    }
    if (glisse && selection) {
        const CelluleSelection fin{m.origine + c.ligne, c.colonne};
        if (!(fin == selection->fin)) {
            selection->fin = fin;
            demander_trame();
        }
    }
}

void Session::roulette(const SDL_MouseWheelEvent& w) {
    molette += static_cast<double>(w.preciseY) * 3.0;
    const double t = std::trunc(molette);
    molette -= t;
    const auto n = static_cast<std::int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
    if (n == 0) return;
    if (image.ecran_ouvert) {
        if (image.attente) return;
        const std::int32_t pas = (std::abs(n) + 2) / 3;
        for (std::int32_t i = 0; i < pas; ++i)
            envoyer_panneau(message::Touche{TouchePanneau{GenreTouche::Molette, n < 0, 0, 0}});
        return;
    }
    if (sur_la_barre()) return;
    const auto m = modes_souris();
    if (m.suivi != 0) {
        const auto c = cellule(px, py);
        std::string octets;
        for (std::int32_t i = 0; i < std::abs(n); ++i)
            octets +=
                rapport_souris(m.sgr, n > 0 ? 64 : 65, true, c.colonne, c.ligne, mods_souris());
        pty->ecrire(octets);
    } else if (m.alterne) {
        const std::string touche =
            m.curseur_app ? (n > 0 ? "\x1bOA" : "\x1bOB") : (n > 0 ? "\x1b[A" : "\x1b[B");
        std::string octets;
        for (std::int32_t i = 0; i < std::abs(n); ++i) octets += touche;
        pty->ecrire(octets);
    } else {
        {
            std::lock_guard garde(partage().verrou);
            partage().terminal.defiler_vue(n);
        }
        demander_trame();
    }
}

}  // namespace orvel_app
