// The window loop on the main thread: SDL windows sharing one OpenGL context, one session
// (shell, terminal, renderer, input state, pacing) per window.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvel_app/cadence.hpp"
#include "orvel_app/capture.hpp"
#include "orvel_app/clavier.hpp"
#include "orvel_app/demarrage.hpp"
#include "orvel_app/grille.hpp"
#include "orvel_app/lien.hpp"
#include "orvel_app/panneau.hpp"
#include "orvel_app/protection.hpp"
#include "orvel_app/selection.hpp"
#include "orvel_app/surcouche.hpp"
#include "orvel_pty/pty.hpp"
#include "orvel_rendu/capture.hpp"
#include "orvel_rendu/gpu.hpp"
#include "orvel_rendu/polices.hpp"
#include "plateforme/fichiers.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_app {

namespace {

using Horloge = std::chrono::steady_clock;

void ecrire_erreur(const std::string& ligne) {
    std::fputs(ligne.c_str(), stderr);
}

// The scale asked by the X resources (Xft.dpi / 96), which SDL does not read.
double echelle_x11() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1.0;
    double echelle = 1.0;
    if (const char* ressources = XResourceManagerString(d)) {
        XrmInitialize();
        XrmDatabase base = XrmGetStringDatabase(ressources);
        char* genre = nullptr;
        XrmValue valeur;
        if (base && XrmGetResource(base, "Xft.dpi", "Xft.Dpi", &genre, &valeur) && valeur.addr) {
            const double dpi = std::atof(valeur.addr);
            if (dpi > 0) echelle = dpi / 96.0;
        }
        if (base) XrmDestroyDatabase(base);
    }
    XCloseDisplay(d);
    return echelle;
}

std::optional<ToucheNommee> nommee_de(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN:
            return ToucheNommee::Entree;
        case SDLK_KP_ENTER:
            return ToucheNommee::Entree;
        case SDLK_TAB:
            return ToucheNommee::Tab;
        case SDLK_SPACE:
            return ToucheNommee::Espace;
        case SDLK_BACKSPACE:
            return ToucheNommee::Retour;
        case SDLK_ESCAPE:
            return ToucheNommee::Echap;
        case SDLK_UP:
            return ToucheNommee::Haut;
        case SDLK_DOWN:
            return ToucheNommee::Bas;
        case SDLK_RIGHT:
            return ToucheNommee::Droite;
        case SDLK_LEFT:
            return ToucheNommee::Gauche;
        case SDLK_END:
            return ToucheNommee::Fin;
        case SDLK_HOME:
            return ToucheNommee::Debut;
        case SDLK_F1:
            return ToucheNommee::F1;
        case SDLK_F2:
            return ToucheNommee::F2;
        case SDLK_F3:
            return ToucheNommee::F3;
        case SDLK_F4:
            return ToucheNommee::F4;
        case SDLK_F5:
            return ToucheNommee::F5;
        case SDLK_F6:
            return ToucheNommee::F6;
        case SDLK_F7:
            return ToucheNommee::F7;
        case SDLK_F8:
            return ToucheNommee::F8;
        case SDLK_F9:
            return ToucheNommee::F9;
        case SDLK_F10:
            return ToucheNommee::F10;
        case SDLK_F11:
            return ToucheNommee::F11;
        case SDLK_F12:
            return ToucheNommee::F12;
        case SDLK_INSERT:
            return ToucheNommee::Inserer;
        case SDLK_DELETE:
            return ToucheNommee::Supprimer;
        case SDLK_PAGEUP:
            return ToucheNommee::PageHaut;
        case SDLK_PAGEDOWN:
            return ToucheNommee::PageBas;
        default:
            break;
    }
    if (k & SDLK_SCANCODE_MASK) return ToucheNommee::Autre;
    return std::nullopt;
}

bool est_modificateur(SDL_Keycode k) {
    switch (k) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
            return true;
        default:
            return false;
    }
}

Modificateurs mods_de(Uint16 m) {
    Modificateurs r;
    r.maj = (m & KMOD_SHIFT) != 0;
    r.ctrl = (m & KMOD_CTRL) != 0;
    // Right Alt is AltGr on the layouts that have one: it only chooses characters.
    r.alt = (m & KMOD_LALT) != 0;
    r.super = (m & KMOD_GUI) != 0;
    return r;
}

Frappe frappe_de(const SDL_KeyboardEvent& e) {
    Frappe f;
    const SDL_Keycode k = e.keysym.sym;
    f.nommee = nommee_de(k);
    if (!f.nommee && k > 0 && k < 0x110000) f.caractere = static_cast<char32_t>(k);
    f.position = static_cast<std::uint16_t>(e.keysym.scancode);
    f.mods = mods_de(e.keysym.mod);
    f.pave = k == SDLK_KP_ENTER || (e.keysym.scancode >= SDL_SCANCODE_KP_DIVIDE &&
                                    e.keysym.scancode <= SDL_SCANCODE_KP_PERIOD);
    f.texte_suit = !f.nommee || *f.nommee == ToucheNommee::Espace;
    return f;
}

struct Session {
    SDL_Window* fenetre = nullptr;
    SDL_GLContext contexte = nullptr;
    Uint32 id = 0;
    std::uint64_t numero = 0;
    std::string onglet;
    // Present when the protection link is on.
    std::optional<canal::Emetteur<MessagePanneau>> panneau;
    Surcouche surcouche_ecran;
    Surcouche surcouche_barre;
    ImagePanneau image;
    std::optional<Instant> garde_panneau;
    std::string prefixe_titre;
    std::uint16_t lignes_barre = 0;
    TailleAnnoncee taille_annoncee;
    std::uint64_t generation_partagee = 0;  // of the shared image, at the last broadcast
    bool occultee = false;
    std::unique_ptr<orvel_pty::Pty> pty;
    std::unique_ptr<orvel_rendu::Rendu> rendu;
    orvel_rendu::Plan plan{0, 0};
    Grille grille;
    float taille_police = taille_police_initiale;
    double echelle = 1.0;
    Cadence cadence;
    Capture capture;
    bool a_dessiner = false;
    bool focus = true;
    std::string titre = "Gruvelin";
    Modificateurs mods;
    double px = 0, py = 0;
    std::uint16_t cell_ligne = 0, cell_colonne = 0;
    bool bouton_rapporte = false;
    std::uint8_t code_bouton = 0;
    bool glisse = false;
    std::optional<Selection> selection;
    Horloge::time_point dernier_clic = Horloge::now() - std::chrono::seconds(10);
    CelluleSelection cellule_clic;
    int nombre_clics = 0;
    double molette = 0;

    Session(Instant maintenant, Duree intervalle, ReglagesCapture rc)
        : cadence(maintenant, intervalle), capture(std::move(rc)) {}
    ~Session() {
        // The renderer's GL objects go with the shared context made current here.
        if (capture.reglages().compter_trames)
            ecrire_erreur(ligne_trames_presentees(cadence.trames_presentees()));
        if (fenetre && contexte) SDL_GL_MakeCurrent(fenetre, contexte);
        rendu.reset();
        pty.reset();
        if (fenetre) SDL_DestroyWindow(fenetre);
    }

    orvel_pty::TerminalPartage& partage() { return *pty->terminal(); }

    void demander_trame() {
        if (cadence.demander(Horloge::now())) a_dessiner = true;
    }

    void envoyer_au_shell(std::string_view octets) {
        {
            std::lock_guard garde(partage().verrou);
            auto& e = partage().terminal.etat;
            if (e.decalage_vue != 0 && !e.alterne) {
                e.decalage_vue = 0;
                partage().terminal.remplir_vue();
                e.tout_sale = true;
            }
        }
        pty->ecrire(octets);
        demander_trame();
    }

    void coller(std::string_view texte) {
        bool encadre = false;
        {
            std::lock_guard garde(partage().verrou);
            encadre = partage().terminal.etat.modes.collage_encadre;
        }
        envoyer_au_shell(texte_colle(texte, encadre));
    }

    void copier() {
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

    void envoyer_panneau(MessagePanneau m) {
        // A protection thread that is gone takes no message; nothing to tell.
        if (panneau) (void)panneau->envoyer(std::move(m));
    }

    // Refits the grid to the drawable, the scale, the cell and the status-bar lines.
    void ajuster() {
        int l = 0, h = 0;
        SDL_GL_GetDrawableSize(fenetre, &l, &h);
        const auto& m = rendu->metriques();
        const Grille g = ajuster_grille(EntreeGrille{static_cast<std::uint32_t>(l),
                                                     static_cast<std::uint32_t>(h), echelle,
                                                     m.largeur, m.hauteur, lignes_barre});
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

    // Each distinct window grid goes to the panel once images arrive.
    void annoncer_taille() {
        if (auto t = taille_annoncee.a_envoyer(generation_partagee, grille.fenetre))
            envoyer_panneau(message::Taille{t->lignes, t->colonnes});
    }

    void peindre_surcouches() {
        if (image.ecran_ouvert) surcouche_ecran.repeindre(image.ecran);
        surcouche_barre.repeindre(texte_barre(image.barre));
    }

    // New scale or font size: new cells, every glyph placed anew, the grid refitted.
    void zoomer(float points) {
        echelle = echelle_x11();
        taille_police = borner_taille_police(points);
        SDL_GL_MakeCurrent(fenetre, contexte);
        rendu->changer_taille(taille_police, echelle);
        ajuster();
    }

    // The scale of the X resources may have changed: everything is measured again.
    void changer_echelle() {
        if (echelle_x11() != echelle) zoomer(taille_police);
    }

    // One step of scripted panel input; commands carry the scripted command number.
    void envoyer_etape(const EtapeSaisiePanneau& etape) {
        if (auto* t = std::get_if<TouchePanneau>(&etape))
            return envoyer_panneau(message::Touche{*t});
        switch (std::get<CommandePanneau>(etape)) {
            case CommandePanneau::Ouvrir:
                return envoyer_panneau(message::Ouvrir{commande_scriptee});
            case CommandePanneau::Defaire:
                return envoyer_panneau(message::Defaire{commande_scriptee});
            case CommandePanneau::Accepter:
                return envoyer_panneau(message::Accepter{commande_scriptee});
        }
    }

    void appliquer_titre() {
        SDL_SetWindowTitle(fenetre, titre_fenetre(prefixe_titre, titre).c_str());
    }

    bool garde_active() const { return garde_panneau && Horloge::now() < *garde_panneau; }

    void traiter_evenements_terminal() {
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
                if (!focus) (void)SDL_FlashWindow(fenetre, SDL_FLASH_BRIEFLY);
            } else if (auto* p = std::get_if<orvel_vt::etat::evenement::PressePapiers>(&ev)) {
                SDL_SetClipboardText(p->texte.c_str());
            }
        }
        demander_trame();
    }

    ModesClavier modes_clavier() {
        std::lock_guard garde(partage().verrou);
        const auto& m = partage().terminal.etat.modes;
        return ModesClavier{m.curseur_application, m.pave_application, m.focus};
    }

    // One key press, after it was joined with its text.
    ActionFenetre touche(const Frappe& f) {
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
            if (e->coller)
                if (char* t = SDL_GetClipboardText()) {
                    if (*t) coller(t);
                    SDL_free(t);
                }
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

    ModsSouris mods_souris() const { return ModsSouris{mods.maj, mods.alt, mods.ctrl}; }

    orvel_rendu::CelluleSous cellule(double x, double y) const {
        const auto& m = rendu->metriques();
        return orvel_rendu::cellule_sous(plan.x, plan.y, grille.shell.lignes, grille.shell.colonnes,
                                         m.largeur, m.hauteur, x, y);
    }

    struct ModesSouris {
        std::uint8_t suivi = 0;
        bool sgr = false;
        bool alterne = false;
        bool curseur_app = false;
        std::int64_t decalage = 0;
    };
    ModesSouris modes_souris() {
        std::lock_guard garde(partage().verrou);
        const auto& e = partage().terminal.etat;
        return ModesSouris{e.modes.souris, e.modes.souris_sgr, e.alterne,
                           e.modes.curseur_application, static_cast<std::int64_t>(e.decalage_vue)};
    }

    void bouton(const SDL_MouseButtonEvent& b, bool presse) {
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
            glisse = false;
            if (selection && selection->genre == GenreSelection::ParCellule &&
                selection->ancre == selection->fin) {
                selection.reset();
                demander_trame();
            }
            return;
        }
        if (image.ecran_ouvert) {
            if (code != 0 || !presse || image.attente || garde_active()) return;
            const auto& mt = rendu->metriques();
            const auto p = orvel_rendu::cellule_sous(
                surcouche_ecran.plan().x, surcouche_ecran.plan().y, grille.fenetre.lignes,
                grille.fenetre.colonnes, mt.largeur, mt.hauteur, px, py);
            envoyer_panneau(
                message::Touche{TouchePanneau{GenreTouche::Clic, false, p.ligne, p.colonne}});
            return;
        }
        if (sur_la_barre()) return;
        if (m.suivi == 0 || mods.maj) {
            if (code != 0 || !presse) return;
            glisse = true;
            const auto maintenant = Horloge::now();
            const CelluleSelection ici{static_cast<std::int64_t>(c.ligne) - m.decalage, c.colonne};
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
                                  mods.alt};
            demander_trame();
            return;
        }
        if (!presse) return;
        pty->ecrire(rapport_souris(m.sgr, code, true, c.colonne, c.ligne, mods_souris()));
        bouton_rapporte = true;
        code_bouton = code;
    }

    bool sur_la_barre() const {
        return grille.lignes_barre_montrees > 0 && py >= static_cast<double>(grille.haut_barre);
    }

    double echelle_souris() const {
        int l = 0, lf = 0, h = 0;
        SDL_GL_GetDrawableSize(fenetre, &l, &h);
        SDL_GetWindowSize(fenetre, &lf, &h);
        return lf > 0 ? static_cast<double>(l) / lf : 1.0;
    }

    void mouvement(const SDL_MouseMotionEvent& e) {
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
            const CelluleSelection fin{static_cast<std::int64_t>(c.ligne) - m.decalage, c.colonne};
            if (!(fin == selection->fin)) {
                selection->fin = fin;
                demander_trame();
            }
        }
    }

    void roulette(const SDL_MouseWheelEvent& w) {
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
};

// One event type carries every EvenementAppli (boxed, owned by the loop once posted); another
// says that the X resources changed, so the scale may have.
Uint32 type_evenement_appli = 0;
Uint32 type_ressources = 0;

void premier_octet() {
    jalon_unique(&Allumage::premier_octet, "premier octet du shell reçu");
}

// Whether the event loop still takes events. Posters hold the lock while posting, so that the
// shut-down cannot tear SDL down under a post from a detached thread.
struct Boucle {
    std::mutex verrou;
    bool ouverte = true;
};

Proxy proxy_de(std::shared_ptr<Boucle> v) {
    return [v](EvenementAppli e) -> std::optional<EvenementAppli> {
        std::lock_guard garde(v->verrou);
        if (!v->ouverte) return e;
        auto boite = std::make_unique<EvenementAppli>(std::move(e));
        SDL_Event ev{};
        ev.type = type_evenement_appli;
        ev.user.data1 = boite.get();
        if (SDL_PushEvent(&ev) != 1) return std::move(*boite);
        (void)boite.release();  // the loop takes it back from the event
        return std::nullopt;
    };
}

// Watches the root window's resources on a connection of its own: Xft.dpi may change at any
// time (xrdb), and SDL does not tell.
void surveiller_ressources(std::shared_ptr<Boucle> v) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    const Window racine = DefaultRootWindow(d);
    XSelectInput(d, racine, PropertyChangeMask);
    const Atom ressources = XInternAtom(d, "RESOURCE_MANAGER", False);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != PropertyNotify || ev.xproperty.atom != ressources) continue;
        std::lock_guard garde(v->verrou);
        if (!v->ouverte) return;
        SDL_Event s{};
        s.type = type_ressources;
        (void)SDL_PushEvent(&s);
    }
}

void refuser(orvel_tesku::pont::DemandeRecue& r, std::string_view message) {
    // A requester that went away needs no answer.
    (void)r.reponse.envoyer(orvel_tesku::pont::Refus{std::string(message)});
}

template <class... F>
struct Cas : F... {
    using F::operator()...;
};
template <class... F>
Cas(F...) -> Cas<F...>;

struct Appli {
    SDL_GLContext contexte = nullptr;
    std::shared_ptr<orvel_rendu::gpu::ContexteGpu> gpu;
    std::optional<orvel_rendu::polices::DonneesPolice> police;
    std::unique_ptr<orvel_pty::Pty> premier_shell;
    std::optional<std::vector<std::string>> commande;
    LienProtection lien;
    std::map<Uint32, std::unique_ptr<Session>> sessions;
    std::map<std::uint64_t, Uint32> fenetres;
    std::optional<Uint32> fenetre_panneau;
    std::optional<Uint32> fenetre_active;
    std::uint64_t prochain_numero = 1;
    std::uint64_t commandes = 0;
    int compteur_fenetres = 0;
    std::uint16_t lignes = 30, colonnes = 100;
    std::shared_ptr<Boucle> vivante = std::make_shared<Boucle>();
    bool fin = false;
    int statut = 0;
    FusionSaisie fusion;
    Uint32 derniere_touche_fenetre = 0;

    Proxy proxy() { return proxy_de(vivante); }

    orvel_pty::Reveil reveil() {
        return [p = proxy()](orvel_pty::EvenementPty e) {
            if (e.genre == orvel_pty::EvenementPty::Genre::Fin)
                return !p(evenement::Fin{e.session});
            return !p(evenement::Sortie{e.session});
        };
    }

    // A shell's environment: the link's pairs and its session number, or nothing at all.
    Paires environnement(std::uint64_t numero) const {
        return lien ? environnement_session(lien->env, numero) : Paires{};
    }

    void terminer(int s) {
        fin = true;
        if (s != 0) statut = s;
    }

    void ouvrir_fenetre(const std::string& onglet) {
        const double echelle = echelle_x11();
        if (!police) {
            ecrire_erreur("orvel : aucune police monospace trouvée (Menlo, SF Mono)\n");
            return terminer(1);
        }
        const auto m = police->metriques(static_cast<float>(taille_police_initiale * echelle));
        const auto marge = static_cast<std::uint32_t>(std::max(0.0, std::round(4 * echelle)));
        const int l = static_cast<int>(m.largeur * colonnes + 2 * marge);
        const int h = static_cast<int>(m.hauteur * lignes + 2 * marge);
        Uint32 drapeaux = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        const bool cachee = mode_test() && std::getenv("ORVEL_CAPTURE");
        drapeaux |= cachee ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        // In test mode a window never takes the focus from whatever runs the tests.
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, mode_test() ? "1" : "0");
        SDL_Window* w = SDL_CreateWindow("Gruvelin", SDL_WINDOWPOS_UNDEFINED,
                                         SDL_WINDOWPOS_UNDEFINED, l, h, drapeaux);
        if (!w) {
            ecrire_erreur(std::string("orvel : création de la fenêtre impossible : ") +
                          SDL_GetError() + "\n");
            // Without a first window the program would wait for ever.
            if (sessions.empty()) terminer(1);
            return;
        }
        jalon_unique(&Allumage::fenetre_creee, "fenêtre créée");
        if (!mode_test()) SDL_RaiseWindow(w);
        if (!contexte) {
            contexte = SDL_GL_CreateContext(w);
            if (!contexte) {
                ecrire_erreur(std::string("orvel : surface GPU impossible : ") + SDL_GetError() +
                              "\n");
                SDL_DestroyWindow(w);
                return terminer(1);
            }
            // A refused swap interval is normal (some drivers pace on their own).
            const char* presentation = std::getenv("ORVEL_PRESENTATION");
            const bool immediat = presentation && std::string_view(presentation) == "immediat";
            (void)SDL_GL_SetSwapInterval(immediat ? 0 : 1);
            auto g = orvel_rendu::gpu::ContexteGpu::preparer();
            if (!g) {
                ecrire_erreur("orvel : " + g.error() + "\n");
                SDL_DestroyWindow(w);
                return terminer(1);
            }
            gpu = *g;
            jalon_unique(&Allumage::adaptateur_pret, "adaptateur GPU prêt");
        }
        SDL_GL_MakeCurrent(w, contexte);
        std::unique_ptr<orvel_pty::Pty> shell;
        std::uint64_t numero = 0;
        if (premier_shell) {
            shell = std::move(premier_shell);
        } else {
            numero = prochain_numero++;
            auto p = orvel_pty::Pty::lancer(numero, lignes, colonnes, commande,
                                            environnement(numero), reveil(), premier_octet);
            if (!p) {
                ecrire_erreur("orvel : lancement du shell impossible : " + p.error().texte + "\n");
                SDL_DestroyWindow(w);
                if (sessions.empty()) terminer(1);
                return;
            }
            shell = std::move(*p);
        }
        jalon("session prête");
        jalon("surface + gpu");
        SDL_DisplayMode mode{};
        std::optional<std::uint32_t> mhz;
        if (SDL_GetWindowDisplayMode(w, &mode) == 0 && mode.refresh_rate > 0)
            mhz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
        auto lire = [](std::string_view nom) -> std::optional<std::string> {
            const char* v = std::getenv(std::string(nom).c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        auto s = std::make_unique<Session>(Horloge::now(), intervalle_trames(mhz),
                                           lire_reglages_capture(lire));
        s->fenetre = w;
        s->contexte = contexte;
        s->id = SDL_GetWindowID(w);
        s->numero = numero;
        s->onglet = onglet;
        s->echelle = echelle;
        s->pty = std::move(shell);
        if (lien) s->panneau.emplace(lien->panneau);
        int dl = 0, dh = 0;
        SDL_GL_GetDrawableSize(w, &dl, &dh);
        s->rendu = std::make_unique<orvel_rendu::Rendu>(gpu, static_cast<std::uint32_t>(dl),
                                                        static_cast<std::uint32_t>(dh), *police,
                                                        echelle, taille_police_initiale);
        jalon("rendu créé");
        fenetres[numero] = s->id;
        s->ajuster();
        s->traiter_evenements_terminal();
        const Uint32 id = s->id;
        sessions[id] = std::move(s);
        fenetre_active = id;
        diffuser_panneau();
    }

    void fermer_fenetre(Uint32 id) {
        auto it = sessions.find(id);
        if (it == sessions.end()) return;
        fenetres.erase(it->second->numero);
        sessions.erase(it);
        if (sessions.empty()) return terminer(0);
        // A review waiting in the closed window must show in another one.
        if (fenetre_panneau == id) diffuser_panneau();
    }

    // Copies the published image into every window: the whole panel into the panel window,
    // the idle status line into the others.
    void diffuser_panneau() {
        if (!lien) return;
        const ImagePanneau complete = lien->image->copie();
        std::vector<IdFenetre> ouvertes;
        for (const auto& [id, s] : sessions) ouvertes.push_back(id);
        fenetre_panneau = fenetre_du_panneau(fenetre_panneau, fenetre_active, ouvertes);
        const ImagePanneau repos = image_repos(complete);
        const auto maintenant = Horloge::now();
        for (auto& [id, s] : sessions) {
            const bool du_panneau = fenetre_panneau == id;
            const ImagePanneau avant = std::move(s->image);
            s->image = du_panneau ? complete : repos;
            s->generation_partagee = complete.generation;
            if (vue_panneau_changee(avant, s->image))
                s->garde_panneau = maintenant + duree_garde_panneau;
            const std::uint16_t voulues = lignes_barre_voulues(s->image);
            if (s->image.ecran_ouvert || s->lignes_barre == voulues) {
                s->annoncer_taille();
                s->peindre_surcouches();
            } else {
                s->lignes_barre = voulues;
                s->ajuster();
            }
            if (auto etape = s->capture.etape_panneau(s->image)) s->envoyer_etape(*etape);
            s->demander_trame();
            const std::string_view prefixe = prefixe_titre(du_panneau, s->image);
            if (prefixe != s->prefixe_titre) {
                s->prefixe_titre = prefixe;
                s->appliquer_titre();
            }
        }
    }

    // ⌘J, ⌘Z and ⌘A go to the protection thread, shown in the window where they were pressed.
    void commande_panneau(Session& s, ActionFenetre a) {
        if (!lien) return;
        ++commandes;
        if (fenetre_panneau != s.id) {
            fenetre_panneau = s.id;
            diffuser_panneau();
        }
        MessagePanneau m = message::Ouvrir{commandes};
        if (a == ActionFenetre::Defaire) m = message::Defaire{commandes};
        if (a == ActionFenetre::Accepter) m = message::Accepter{commandes};
        // A protection thread that is gone takes no command; nothing to tell.
        (void)lien->panneau.envoyer(std::move(m));
    }

    // A bridge request: the window whose shell sent it shows the panel, then the protection
    // thread answers it.
    void demande(orvel_tesku::pont::DemandeRecue r) {
        using tesku_service::langue::t;
        if (!lien)
            return refuser(r, t("La protection Gruvelin est désactivée dans cette fenêtre.",
                                "Gruvelin protection is turned off in this window."));
        std::optional<Uint32> cible;
        if (r.session)
            if (auto it = fenetres.find(*r.session);
                it != fenetres.end() && sessions.count(it->second))
                cible = it->second;
        if (!cible) cible = fenetre_active;
        if (cible && fenetre_panneau != cible) {
            fenetre_panneau = cible;
            diffuser_panneau();
        }
        auto reponse = r.reponse;
        if (!lien->panneau.envoyer(message::Demande{std::move(r)}))
            (void)reponse.envoyer(orvel_tesku::pont::Refus{
                std::string(t("Gruvelin ne répond plus.", "Gruvelin is not responding."))});
    }

    void action(Session& s, ActionFenetre a) {
        switch (a) {
            case ActionFenetre::NouvelleFenetre:
                ++compteur_fenetres;
                ouvrir_fenetre("orvel-" + std::to_string(compteur_fenetres));
                break;
            case ActionFenetre::NouvelOnglet: {
                const std::string onglet = s.onglet;
                ouvrir_fenetre(onglet);
                break;
            }
            case ActionFenetre::Fermer:
                fermer_fenetre(s.id);
                break;
            case ActionFenetre::Quitter:
                sessions.clear();
                terminer(0);
                break;
            case ActionFenetre::OuvrirPanneau:
            case ActionFenetre::Defaire:
            case ActionFenetre::Accepter:
                commande_panneau(s, a);
                break;
            case ActionFenetre::Aucune:
                break;
        }
    }

    Session* session(Uint32 id) {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : it->second.get();
    }

    void vider_saisie() {
        fusion.fin_lot();
        while (auto f = fusion.prendre()) {
            Session* s = session(derniere_touche_fenetre);
            if (!s) continue;
            action(*s, s->touche(*f));
            if (fin) return;
        }
    }

    void evenement_appli(EvenementAppli& e) {
        std::visit(Cas{[&](evenement::Sortie& s) {
                           if (auto it = fenetres.find(s.fenetre); it != fenetres.end())
                               if (Session* x = session(it->second))
                                   x->traiter_evenements_terminal();
                       },
                       [&](evenement::Fin& f) {
                           if (auto it = fenetres.find(f.fenetre); it != fenetres.end())
                               fermer_fenetre(it->second);
                           else if (premier_shell && f.fenetre == 0)
                               terminer(0);
                       },
                       [&](evenement::Demande& d) { demande(std::move(d.recue)); },
                       [&](evenement::Panneau&) { diffuser_panneau(); }},
                   e);
    }

    void evenement(const SDL_Event& e) {
        if (e.type != SDL_KEYDOWN && e.type != SDL_TEXTINPUT) vider_saisie();
        if (fin) return;
        if (e.type == type_evenement_appli) {
            std::unique_ptr<EvenementAppli> boite(static_cast<EvenementAppli*>(e.user.data1));
            evenement_appli(*boite);
            return;
        }
        if (e.type == type_ressources) {
            for (auto& [id, s] : sessions) s->changer_echelle();
            return;
        }
        switch (e.type) {
            case SDL_QUIT:
                sessions.clear();
                terminer(0);
                return;
            case SDL_KEYDOWN: {
                if (est_modificateur(e.key.keysym.sym)) return;
                if (Session* s = session(e.key.windowID)) s->mods = mods_de(e.key.keysym.mod);
                derniere_touche_fenetre = e.key.windowID;
                fusion.touche(frappe_de(e.key));
                return;
            }
            case SDL_KEYUP:
                if (Session* s = session(e.key.windowID)) s->mods = mods_de(e.key.keysym.mod);
                return;
            case SDL_TEXTINPUT:
                derniere_touche_fenetre = e.text.windowID;
                fusion.texte(e.text.text);
                return;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (Session* s = session(e.button.windowID)) {
                    s->mods = mods_de(static_cast<Uint16>(SDL_GetModState()));
                    s->bouton(e.button, e.type == SDL_MOUSEBUTTONDOWN);
                }
                return;
            case SDL_MOUSEMOTION:
                if (Session* s = session(e.motion.windowID)) s->mouvement(e.motion);
                return;
            case SDL_MOUSEWHEEL:
                if (Session* s = session(e.wheel.windowID)) s->roulette(e.wheel);
                return;
            case SDL_WINDOWEVENT:
                fenetre(e.window);
                return;
            default:
                return;
        }
    }

    void fenetre(const SDL_WindowEvent& w) {
        if (w.event == SDL_WINDOWEVENT_FOCUS_GAINED) fenetre_active = w.windowID;
        Session* s = session(w.windowID);
        if (!s) return;
        switch (w.event) {
            case SDL_WINDOWEVENT_CLOSE:
                fermer_fenetre(w.windowID);
                return;
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                SDL_GL_MakeCurrent(s->fenetre, contexte);
                int l = 0, h = 0;
                SDL_GL_GetDrawableSize(s->fenetre, &l, &h);
                if (l > 0 && h > 0)
                    s->rendu->redimensionner(static_cast<std::uint32_t>(l),
                                             static_cast<std::uint32_t>(h));
                s->ajuster();
                return;
            }
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                s->changer_echelle();
                return;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST: {
                const bool gagne = w.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                s->focus = gagne;
                if (auto o = octets_focus(gagne, s->modes_clavier())) s->pty->ecrire(*o);
                s->demander_trame();
                return;
            }
            case SDL_WINDOWEVENT_MINIMIZED:
                s->occultee = true;
                return;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
                s->occultee = false;
                s->demander_trame();
                return;
            default:
                return;
        }
    }

    void dessiner(Session& s) {
        const auto maintenant = Horloge::now();
        bool sync = false;
        {
            std::lock_guard garde(s.partage().verrou);
            sync = s.partage().terminal.etat.modes.sortie_synchronisee;
        }
        if (!s.cadence.commencer(maintenant, sync)) return;
        if (s.occultee) {
            // Nothing can be shown now: try again a little later.
            if (s.cadence.terminer(maintenant, DrapeauxTrame{false, false, false, true}))
                s.a_dessiner = true;
            return;
        }
        jalon("trame : début");
        SDL_GL_MakeCurrent(s.fenetre, contexte);
        std::vector<orvel_rendu::EntreePlan> plans;
        for (const Couche c : couches_trame(s.image.ecran_ouvert, s.lignes_barre)) {
            if (c == Couche::Ecran) plans.push_back(s.surcouche_ecran.entree(s.focus));
            if (c == Couche::Barre) plans.push_back(s.surcouche_barre.entree(s.focus));
            if (c != Couche::Shell) continue;
            orvel_rendu::EntreePlan p;
            p.plan = &s.plan;
            p.terminal = &s.partage().terminal;
            auto* verrou = &s.partage().verrou;
            p.verrou = [verrou](bool prendre) {
                if (prendre)
                    verrou->lock();
                else
                    verrou->unlock();
            };
            {
                std::lock_guard garde(*verrou);
                p.zone = marquer_selection(s.selection, s.partage().terminal);
            }
            p.focus = s.focus;
            plans.push_back(std::move(p));
        }
        std::vector<orvel_rendu::RectangleTrame> rectangles;
        for (const auto& r :
             rectangles_barre(s.image.ecran_ouvert, s.lignes_barre, s.rendu->largeur(),
                              s.rendu->hauteur(), s.grille.haut_barre, s.echelle))
            rectangles.push_back({r.x, r.y, r.largeur, r.hauteur, r.couleur, false});
        const auto d = s.rendu->dessiner(plans, rectangles);
        const auto decision =
            s.capture.apres_trame(Horloge::now(), d.contenu_shell, s.image, s.lignes_barre);
        if (auto* c = std::get_if<Capture::Capturer>(&decision)) {
            const auto rgba = s.rendu->lire_image();
            auto r = orvel_rendu::capture::ecrire_png(plateforme::fichiers_systeme(), c->chemin,
                                                      s.rendu->largeur(), s.rendu->hauteur(), rgba);
            if (!r) {
                ecrire_erreur(ligne_capture_impossible(r.error().texte()));
                terminer(1);
            } else {
                terminer(0);
            }
            return;
        }
        SDL_GL_SwapWindow(s.fenetre);
        jalon_unique(&Allumage::premiere_trame, "première trame présentée");
        if (d.contenu_shell) {
            jalon_unique(&Allumage::premiere_trame_shell, "première trame avec contenu du shell");
            if (const Allumage* a = allumage(); a && a->quitter) return terminer(0);
        }
        DrapeauxTrame dt{true, d.contenu_shell, d.redemander, false};
        if (auto* a = std::get_if<Capture::Attendre>(&decision)) s.cadence.programmer(a->echeance);
        if (auto saisie = s.capture.saisie_a_taper(d.contenu_shell)) s.envoyer_au_shell(*saisie);
        if (s.cadence.terminer(Horloge::now(), dt)) s.a_dessiner = true;
    }

    void boucle() {
        jalon("resumed");
        compteur_fenetres = 1;
        ouvrir_fenetre("orvel-1");
        while (!fin) {
            const auto maintenant = Horloge::now();
            for (auto& [id, s] : sessions)
                if (s->cadence.reveiller(maintenant).redessiner) s->a_dessiner = true;
            for (auto& [id, s] : sessions) {
                if (!s->a_dessiner) continue;
                s->a_dessiner = false;
                dessiner(*s);
                if (fin) break;
            }
            if (fin) break;
            // Frames just drawn may have set new deadlines: wait for the earliest of all.
            std::optional<Instant> echeance;
            bool dessin = false;
            for (auto& [id, s] : sessions) {
                dessin = dessin || s->a_dessiner;
                echeance = plus_tot(echeance, s->cadence.echeance());
            }
            int attente = -1;
            if (dessin) {
                attente = 0;
            } else if (echeance) {
                const auto reste =
                    std::chrono::ceil<std::chrono::milliseconds>(*echeance - Horloge::now());
                attente = static_cast<int>(std::clamp<long long>(reste.count(), 0, 1000));
            }
            SDL_Event e;
            const int eu = attente < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, attente);
            if (eu) {
                evenement(e);
                while (!fin && SDL_PollEvent(&e)) evenement(e);
            }
            if (!fin) vider_saisie();
        }
    }
};

// The shell gets no link variables of an outer terminal that started this one: they would
// lead its launcher to that terminal. The person's own ZDOTDIR comes back.
void oublier_lien_exterieur() {
    if (const char* origine = std::getenv("ORVEL_ZDOTDIR_ORIGINE")) {
        if (*origine)
            setenv("ZDOTDIR", origine, 1);
        else
            unsetenv("ZDOTDIR");
    } else if (std::getenv("ORVEL_PONT")) {
        // The outer terminal's integration folder is no folder of the person's.
        unsetenv("ZDOTDIR");
    }
    for (const char* nom : {"ORVEL_PONT", "ORVEL_JETON", "TESKU_DONNEES", "TESKU_SOCKET",
                            "ORVEL_ZDOTDIR_ORIGINE", "ORVEL_SESSION"})
        unsetenv(nom);
}

}  // namespace

int main(int argc, char** argv) {
    {
        const char* mesure = std::getenv("ORVEL_MESURE_ALLUMAGE");
        regler_allumage(mesure ? std::optional<std::string_view>(mesure) : std::nullopt,
                        Horloge::now());
    }
    // Several threads hold connections of their own to the display.
    XInitThreads();
    // Before any thread starts: the environment is changed only here.
    oublier_lien_exterieur();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Appli appli;
    appli.commande = commande_apres_e(arguments, position_e(arguments));
    appli.lignes = lire_u16("ORVEL_LIGNES", 30);
    appli.colonnes = lire_u16("ORVEL_COLONNES", 100);
    // The font loads while the display and the first shell are prepared.
    std::optional<orvel_rendu::polices::DonneesPolice> police;
    std::thread fil_police([&police] {
        auto p = orvel_rendu::polices::DonneesPolice::charger();
        if (p) police = std::move(*p);
    });
    jalon("fil police lancé");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            fil_police.join();
            ecrire_erreur(std::string("orvel : boucle d'événements impossible : ") +
                          SDL_GetError() + "\n");
            return 1;
        }
    }
    const std::string pilote = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((pilote == "offscreen" || pilote == "dummy") &&
        !(mode_test() && std::getenv("ORVEL_CAPTURE"))) {
        ecrire_erreur("orvel : boucle d'événements impossible : aucun écran (DISPLAY)\n");
        fil_police.join();
        SDL_Quit();
        return 1;
    }
    jalon("affichage ouvert");
    type_evenement_appli = SDL_RegisterEvents(2);
    type_ressources = type_evenement_appli + 1;
    if (pilote == "x11") {
        std::thread([v = appli.vivante] { surveiller_ressources(v); }).detach();
    }
    jalon("boucle créée");
    if (auto l = preparer_lien(!appli.commande, mode_test(), appli.proxy(), [](EntreeProtection e) {
            fil_protection(std::move(e), panneau_tesku);
        }))
        appli.lien.emplace(std::move(*l));
    jalon("lien Gruvelin préparé");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    auto shell = orvel_pty::Pty::lancer(0, appli.lignes, appli.colonnes, appli.commande,
                                        appli.environnement(0), appli.reveil(), premier_octet);
    if (!shell) {
        ecrire_erreur("orvel : lancement du shell impossible : " + shell.error().texte + "\n");
        if (appli.lien) nettoyer_lien(*appli.lien);
        fil_police.join();
        SDL_Quit();
        return 1;
    }
    appli.premier_shell = std::move(*shell);
    jalon("shell lancé");
    fil_police.join();
    appli.police = std::move(police);
    appli.boucle();
    // The detached threads must find the loop gone before SDL is torn down.
    {
        std::lock_guard garde(appli.vivante->verrou);
        appli.vivante->ouverte = false;
    }
    appli.sessions.clear();
    appli.premier_shell.reset();
    if (appli.lien) nettoyer_lien(*appli.lien);
    appli.gpu.reset();
    if (appli.contexte) SDL_GL_DeleteContext(appli.contexte);
    SDL_Quit();
    return appli.statut;
}

}  // namespace orvel_app
