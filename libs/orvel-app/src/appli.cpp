// The window loop on the main thread: SDL windows sharing one OpenGL context, one session
// (shell, terminal, renderer, input state, pacing) per window.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fenetre_sdl.hpp"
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
#include "presse_papiers_x11.hpp"
#include "session.hpp"
#include "socle/surcharge.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_app {

namespace {

// One event type wakes the loop for each EvenementAppli posted (the events themselves wait in
// the loop's own queue); another says that the X resources changed, so the scale may have.
Uint32 type_evenement_appli = 0;
Uint32 type_ressources = 0;

void premier_octet() {
    jalon_unique(&Allumage::premier_octet, "premier octet du shell reçu");
}

// Whether the event loop still takes events, and the events posted to it, in order. Posters
// hold the lock while posting, so that the shut-down cannot tear SDL down under a post from a
// detached thread. Each event queued has one wake-up event in SDL's queue.
struct Boucle {
    std::mutex verrou;
    bool ouverte = true;
    std::deque<EvenementAppli> file;

    // The event of one wake-up; none when it was already taken.
    std::optional<EvenementAppli> prendre() {
        std::lock_guard garde(verrou);
        if (file.empty()) return std::nullopt;
        EvenementAppli e = std::move(file.front());
        file.pop_front();
        return e;
    }
};

// Posts one event; gives it back when the loop cannot take it.
std::optional<EvenementAppli> poster(Boucle& v, EvenementAppli e) {
    std::lock_guard garde(v.verrou);
    if (!v.ouverte) return e;
    v.file.push_back(std::move(e));
    SDL_Event reveil{};
    reveil.type = type_evenement_appli;
    if (SDL_PushEvent(&reveil) == 1) return std::nullopt;
    // SDL's queue is full: the event goes back to its poster.
    EvenementAppli rendu = std::move(v.file.back());
    v.file.pop_back();
    return rendu;
}

// The lines that tell why the terminal cannot start, or cannot open a window, and what to do.
namespace ligne {

using tesku_service::langue::t;

std::string affichage(std::string_view raison) {
    const char* nom = std::getenv("DISPLAY");
    const std::string ecran = nom && *nom ? nom : "?";
    return std::string(t("orvel : l'écran ", "orvel: the display ")) + ecran +
           std::string(t(" ne répond pas (", " does not answer (")) + std::string(raison) +
           std::string(t(") : ouvrez orvel dans une session graphique ouverte, que DISPLAY "
                         "désigne.\n",
                         "): start orvel in an open graphical session, which DISPLAY names.\n"));
}

std::string shell(std::string_view erreur) {
    return std::string(t("orvel : le shell ne peut être lancé (",
                         "orvel: the shell cannot be "
                         "started (")) +
           std::string(erreur) +
           std::string(t(") : vérifiez la variable SHELL, ou la commande après -e.\n",
                         "): check the SHELL variable, or the command after -e.\n"));
}

std::string police() {
    return std::string(
        t("orvel : aucune police à chasse fixe trouvée : installez-en une (par "
          "exemple le paquet fonts-dejavu-core).\n",
          "orvel: no monospace font found: install one (for example the "
          "fonts-dejavu-core package).\n"));
}

std::string fenetre(std::string_view erreur) {
    return std::string(t("orvel : la fenêtre ne peut être créée (",
                         "orvel: the window cannot be "
                         "created (")) +
           std::string(erreur) +
           std::string(t(") : vérifiez que la session graphique est ouverte.\n",
                         "): check that the graphical session is open.\n"));
}

std::string gpu(std::string_view erreur) {
    return std::string(t("orvel : pas de rendu OpenGL 3.3 (", "orvel: no OpenGL 3.3 rendering (")) +
           std::string(erreur) +
           std::string(t(") : installez les pilotes OpenGL de Mesa (paquet libgl1-mesa-dri).\n",
                         "): install Mesa's OpenGL drivers (the libgl1-mesa-dri package).\n"));
}

}  // namespace ligne

// How long a second ⌘Q quits after the first asked whether to.
constexpr std::chrono::seconds delai_quitter{5};

// How long the clipboard's owner may take to answer, or to hand over the next piece.
constexpr std::chrono::milliseconds patience_collage{5000};

std::string ligne_collage_impossible(evenement::EchecCollage e) {
    using tesku_service::langue::t;
    switch (e) {
        case evenement::EchecCollage::SansTexte:
            return std::string(
                t("orvel : rien à coller : le presse-papiers ne contient pas de "
                  "texte.\n",
                  "orvel: nothing to paste: the clipboard holds no text.\n"));
        case evenement::EchecCollage::SansReponse:
            return std::string(
                t("orvel : collage impossible : le programme qui détient le "
                  "presse-papiers ne répond pas ; copiez à nouveau.\n",
                  "orvel: cannot paste: the program that holds the clipboard "
                  "does not answer; copy again.\n"));
        case evenement::EchecCollage::SansEcran:
            return std::string(t("orvel : collage impossible : l'écran ne répond pas.\n",
                                 "orvel: cannot paste: the display does not answer.\n"));
        case evenement::EchecCollage::Vide:
            break;
    }
    return {};
}

// Reads the clipboard off the main thread, which must go on answering for it when this
// terminal holds it, and hands the text to the loop.
void lire_collage(const std::shared_ptr<Boucle>& v, std::uint64_t numero) {
    try {
        std::thread([v, numero] {
            auto r = lire_presse_papiers_x11(patience_collage);
            evenement::Collage c{numero, evenement::EchecCollage::Vide};
            if (r)
                c.texte = std::move(*r);
            else
                c.texte = r.error();
            // A loop that has ended takes no paste.
            (void)poster(*v, std::move(c));
        }).detach();
    } catch (const std::system_error&) {
        ecrire_erreur(ligne_collage_impossible(evenement::EchecCollage::SansEcran));
    }
}

Proxy proxy_de(const std::shared_ptr<Boucle>& v) {
    return [v](EvenementAppli e) { return poster(*v, std::move(e)); };
}

// Watches the root window's resources on a connection of its own: Xft.dpi may change at any
// time (xrdb), and SDL does not tell.
void surveiller_ressources(const std::shared_ptr<Boucle>& v) {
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
    bool suivi_publie = false;  // the last image broadcast followed a job
    std::uint64_t prochain_numero = 1;
    std::uint64_t commandes = 0;
    int compteur_fenetres = 0;
    std::uint16_t lignes = 30, colonnes = 100;
    std::shared_ptr<Boucle> vivante = std::make_shared<Boucle>();
    bool fin = false;
    int statut = 0;
    FusionSaisie fusion;
    ClavierX11 clavier_x11;
    // Until when a second ⌘Q quits, after the first was asked to confirm it.
    std::optional<Instant> quitter_confirme;
    Uint32 derniere_touche_fenetre = 0;

    Proxy proxy() { return proxy_de(vivante); }

    orvel_pty::Reveil reveil() {
        return [v = vivante](orvel_pty::EvenementPty e) {
            if (e.genre == orvel_pty::EvenementPty::Genre::Fin)
                return !poster(*v, evenement::Fin{e.session});
            return !poster(*v, evenement::Sortie{e.session});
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
            ecrire_erreur(ligne::police());
            return terminer(1);
        }
        FenetreSdl w = creer_fenetre(echelle);
        if (!w) {
            ecrire_erreur(ligne::fenetre(SDL_GetError()));
            // Without a first window the program would wait for ever.
            if (sessions.empty()) terminer(1);
            return;
        }
        jalon_unique(&Allumage::fenetre_creee, "fenêtre créée");
        if (!mode_test()) SDL_RaiseWindow(w.get());
        if (!contexte && !preparer_contexte(w.get())) return terminer(1);
        rendre_courante(w.get());
        std::uint64_t numero = 0;
        auto shell = shell_de_fenetre(numero);
        if (!shell) {
            if (sessions.empty()) terminer(1);
            return;
        }
        jalon("session prête");
        jalon("surface + gpu");
        installer_session(
            nouvelle_session(std::move(w), std::move(shell), numero, onglet, echelle));
    }

    // A window sized for the grid at the first font size.
    FenetreSdl creer_fenetre(double echelle) {
        const auto m = police->metriques(static_cast<float>(taille_police_initiale * echelle));
        const auto marge = static_cast<std::uint32_t>(std::max(0.0, std::round(4 * echelle)));
        const int l = static_cast<int>(m.largeur * colonnes + 2 * marge);
        const int h = static_cast<int>(m.hauteur * lignes + 2 * marge);
        Uint32 drapeaux = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        const bool cachee = mode_test() && std::getenv("ORVEL_CAPTURE");
        drapeaux |= cachee ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        // In test mode a window never takes the focus from whatever runs the tests.
        SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, mode_test() ? "1" : "0");
        return FenetreSdl(SDL_CreateWindow("Gruvelin", SDL_WINDOWPOS_UNDEFINED,
                                           SDL_WINDOWPOS_UNDEFINED, l, h, drapeaux));
    }

    // The one GL context and the GPU state over it, made with the first window.
    bool preparer_contexte(SDL_Window* w) {
        contexte = SDL_GL_CreateContext(w);
        if (!contexte) {
            ecrire_erreur(ligne::gpu(SDL_GetError()));
            return false;
        }
        auto g = orvel_rendu::gpu::ContexteGpu::preparer();
        if (!g) {
            ecrire_erreur(ligne::gpu(g.error()));
            return false;
        }
        gpu = *g;
        jalon_unique(&Allumage::adaptateur_pret, "adaptateur GPU prêt");
        return true;
    }

    void rendre_courante(SDL_Window* w) {
        SDL_GL_MakeCurrent(w, contexte);
        // The interval belongs to each window's drawable. A refused one is normal (some
        // drivers pace on their own).
        const char* presentation = std::getenv("ORVEL_PRESENTATION");
        const bool immediat = presentation && std::string_view(presentation) == "immediat";
        (void)SDL_GL_SetSwapInterval(immediat ? 0 : 1);
    }

    // The shell started before the loop for the first window, a new one (numbered) for the
    // others; none, said to the person, when it cannot start.
    std::unique_ptr<orvel_pty::Pty> shell_de_fenetre(std::uint64_t& numero) {
        if (premier_shell) return std::move(premier_shell);
        numero = prochain_numero++;
        auto p = orvel_pty::Pty::lancer(numero, lignes, colonnes, commande, environnement(numero),
                                        reveil(), premier_octet);
        if (!p) {
            ecrire_erreur(ligne::shell(p.error().texte));
            return nullptr;
        }
        return std::move(*p);
    }

    std::unique_ptr<Session> nouvelle_session(FenetreSdl w, std::unique_ptr<orvel_pty::Pty> shell,
                                              std::uint64_t numero, const std::string& onglet,
                                              double echelle) {
        SDL_DisplayMode mode{};
        std::optional<std::uint32_t> mhz;
        if (SDL_GetWindowDisplayMode(w.get(), &mode) == 0 && mode.refresh_rate > 0)
            mhz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
        auto lire = [](std::string_view nom) -> std::optional<std::string> {
            const char* v = std::getenv(std::string(nom).c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        auto s = std::make_unique<Session>(Horloge::now(), intervalle_trames(mhz),
                                           lire_reglages_capture(lire));
        s->id = SDL_GetWindowID(w.get());
        int dl = 0, dh = 0;
        SDL_GL_GetDrawableSize(w.get(), &dl, &dh);
        s->fenetre = std::move(w);
        s->contexte = contexte;
        s->numero = numero;
        s->onglet = onglet;
        s->echelle = echelle;
        s->pty = std::move(shell);
        if (lien) s->panneau.emplace(lien->panneau);
        s->demander_collage = [v = vivante, numero] { lire_collage(v, numero); };
        s->rendu = std::make_unique<orvel_rendu::Rendu>(gpu, static_cast<std::uint32_t>(dl),
                                                        static_cast<std::uint32_t>(dh), *police,
                                                        echelle, taille_police_initiale);
        jalon("rendu créé");
        return s;
    }

    void installer_session(std::unique_ptr<Session> s) {
        fenetres[s->numero] = s->id;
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
    // its status bar alone into the others.
    void diffuser_panneau() {
        if (!lien) return;
        const ImagePanneau complete = lien->image->copie();
        // A launcher that died without announcing its end leaves no job followed.
        if (suivi_publie && !complete.suivi)
            for (auto& [id, s] : sessions)
                if (s->travail_protege) s->finir_travail_protege();
        suivi_publie = complete.suivi;
        std::vector<IdFenetre> ouvertes;
        for (const auto& [id, s] : sessions) ouvertes.push_back(id);
        fenetre_panneau = fenetre_du_panneau(fenetre_panneau, fenetre_active, ouvertes);
        const ImagePanneau autre = image_sans_panneau(complete);
        const auto maintenant = Horloge::now();
        for (auto& [id, s] : sessions) {
            const bool du_panneau = fenetre_panneau == id;
            const ImagePanneau avant = std::move(s->image);
            s->image = du_panneau ? complete : autre;
            s->generation_partagee = complete.generation;
            s->montre_panneau = du_panneau;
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

    // Marks the window whose shell runs a protected job, from the job's announced start to its
    // end, before the launcher hears back and starts the program.
    void suivre_travail_protege(const orvel_tesku::pont::DemandePont& d,
                                std::optional<Uint32> cible) {
        if (const auto* o = std::get_if<orvel_tesku::pont::TravailOuvert>(&d)) {
            if (Session* s = cible ? session(*cible) : nullptr)
                s->commencer_travail_protege(o->travail);
        } else if (const auto* f = std::get_if<orvel_tesku::pont::TravailFini>(&d)) {
            for (auto& [id, s] : sessions)
                if (s->travail_protege == f->travail) s->finir_travail_protege();
        }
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
        suivre_travail_protege(r.demande, cible);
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
                if (demander_avant_de_quitter()) break;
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

    // A review waiting would be lost with the terminal: the first ⌘Q asks, in every window's
    // title, for a second one within a few seconds. True when it asked.
    bool demander_avant_de_quitter() {
        const auto maintenant = Horloge::now();
        if (!lien || !lien->image->copie().revue) return false;
        if (quitter_confirme && maintenant < *quitter_confirme) return false;
        quitter_confirme = maintenant + delai_quitter;
        // In plain characters: with ⌘ and a dash in it, SDL left the title on X unchanged.
        const std::string question(tesku_service::langue::t(
            "Ctrl+Maj+Q encore pour quitter : une revue attend (Ctrl+Maj+J la montre) | ",
            "Ctrl+Shift+Q again to quit: a review is waiting (Ctrl+Shift+J shows it) | "));
        for (auto& [id, s] : sessions) {
            const std::string titre = question + titre_fenetre(s->prefixe_titre, s->titre);
            SDL_SetWindowTitle(s->fenetre.get(), titre.c_str());
            (void)SDL_FlashWindow(s->fenetre.get(), SDL_FLASH_BRIEFLY);
            envoyer_a_l_affichage(s->fenetre.get());
        }
        return true;
    }

    // The question of the first ⌘Q goes from the titles once its time is up.
    void oublier_quitter(Instant maintenant) {
        if (!quitter_confirme || maintenant < *quitter_confirme) return;
        quitter_confirme.reset();
        for (auto& [id, s] : sessions) {
            s->appliquer_titre();
            envoyer_a_l_affichage(s->fenetre.get());
        }
    }

    Session* session(Uint32 id) {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : it->second.get();
    }

    // The presses ready; with `tout`, also those that wait for a text still to come.
    void vider_saisie(bool tout) {
        if (tout)
            fusion.vider();
        else
            fusion.fin_lot(Horloge::now());
        while (auto f = fusion.prendre()) {
            Session* s = session(derniere_touche_fenetre);
            if (!s) continue;
            action(*s, s->touche(*f));
            if (fin) return;
        }
    }

    // The clipboard's text, read for the window where the paste was asked.
    void coller(const evenement::Collage& c) {
        const auto it = fenetres.find(c.fenetre);
        Session* s = it == fenetres.end() ? nullptr : session(it->second);
        if (!s) return;
        if (const auto* texte = std::get_if<std::string>(&c.texte)) {
            if (!texte->empty() && !s->image.ecran_ouvert) s->coller(*texte);
            return;
        }
        const std::string ligne =
            ligne_collage_impossible(std::get<evenement::EchecCollage>(c.texte));
        if (ligne.empty()) return;
        ecrire_erreur(ligne);
        (void)SDL_FlashWindow(s->fenetre.get(), SDL_FLASH_BRIEFLY);
    }

    void evenement_appli(EvenementAppli& e) {
        std::visit(
            socle::Surcharge{[&](evenement::Sortie& s) {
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
                             [&](evenement::Panneau&) { diffuser_panneau(); },
                             [&](evenement::Collage& c) { coller(c); }},
            e);
    }

    // Whether the keys typed before an event must be acted on before it: not before the
    // events that neither send anything to a shell nor change where keys go, so that a key
    // still waiting for its text keeps waiting. A window-system event comes just before the
    // key event made of the same X event.
    static bool apres_les_touches(const SDL_Event& e) {
        if (e.type == type_evenement_appli || e.type == type_ressources) return false;
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
            case SDL_SYSWMEVENT:
            case SDL_MOUSEMOTION:
                return false;
            case SDL_WINDOWEVENT:
                return e.window.event != SDL_WINDOWEVENT_EXPOSED &&
                       e.window.event != SDL_WINDOWEVENT_MOVED;
            default:
                return true;
        }
    }

    void evenement(const SDL_Event& e) {
        if (apres_les_touches(e)) vider_saisie(true);
        if (fin) return;
        if (e.type == type_evenement_appli) {
            // Everything queued goes now: a wake-up finds its event taken already at worst.
            while (!fin) {
                auto a = vivante->prendre();
                if (!a) break;
                evenement_appli(*a);
            }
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
            case SDL_KEYDOWN:
                touche_enfoncee(e.key);
                return;
            case SDL_SYSWMEVENT:
                if (e.syswm.msg != nullptr) touche_systeme(*e.syswm.msg);
                return;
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

    void touche_enfoncee(const SDL_KeyboardEvent& k) {
        // A modifier's own press changes the state that the wheel and motion reports carry,
        // though it is no key for the shell.
        if (Session* s = session(k.windowID)) s->mods = mods_de(k.keysym.mod);
        if (est_modificateur(k.keysym.sym)) return;
        derniere_touche_fenetre = k.windowID;
        if (auto f = clavier_x11.frappe(k)) fusion.touche(std::move(*f), Horloge::now());
    }

    // A key that the system's own event carries (one that SDL reports no key press for).
    void touche_systeme(const SDL_SysWMmsg& msg) {
        auto f = clavier_x11.evenement_systeme(msg);
        if (!f) return;
        // The key went to the window that has the keyboard.
        if (SDL_Window* w = SDL_GetKeyboardFocus()) derniere_touche_fenetre = SDL_GetWindowID(w);
        fusion.touche(std::move(*f), Horloge::now());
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
                SDL_GL_MakeCurrent(s->fenetre.get(), contexte);
                int l = 0, h = 0;
                SDL_GL_GetDrawableSize(s->fenetre.get(), &l, &h);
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

    // The frame's layers, in the order `couches_trame` gives: the shell's grid, the panel's
    // screen and the bar, as shown.
    std::vector<orvel_rendu::EntreePlan> plans_trame(Session& s) {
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
        return plans;
    }

    std::vector<orvel_rendu::RectangleTrame> rectangles_trame(const Session& s) {
        std::vector<orvel_rendu::RectangleTrame> rectangles;
        for (const auto& r :
             rectangles_barre(s.image.ecran_ouvert, s.lignes_barre, s.rendu->largeur(),
                              s.rendu->hauteur(), s.grille.haut_barre, s.echelle))
            rectangles.push_back({r.x, r.y, r.largeur, r.hauteur, r.couleur, false});
        return rectangles;
    }

    // Writes the frame just drawn to `chemin` as a PNG, and ends the program: with an error when
    // it could not be written.
    void capturer(Session& s, const std::filesystem::path& chemin) {
        const auto rgba = s.rendu->lire_image();
        auto r = orvel_rendu::capture::ecrire_png(plateforme::fichiers_systeme(), chemin,
                                                  s.rendu->largeur(), s.rendu->hauteur(), rgba);
        if (!r) {
            ecrire_erreur(ligne_capture_impossible(r.error().texte()));
            terminer(1);
        } else {
            terminer(0);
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
        SDL_GL_MakeCurrent(s.fenetre.get(), contexte);
        auto plans = plans_trame(s);
        const auto d = s.rendu->dessiner(plans, rectangles_trame(s));
        const auto decision =
            s.capture.apres_trame(Horloge::now(), d.contenu_shell, s.image, s.lignes_barre);
        if (auto* c = std::get_if<Capture::Capturer>(&decision)) return capturer(s, c->chemin);
        SDL_GL_SwapWindow(s.fenetre.get());
        // The frame is counted before anything may end the loop.
        const bool encore = s.cadence.terminer(
            Horloge::now(), DrapeauxTrame{true, d.contenu_shell, d.redemander, false});
        jalon_unique(&Allumage::premiere_trame, "première trame présentée");
        if (d.contenu_shell) {
            jalon_unique(&Allumage::premiere_trame_shell, "première trame avec contenu du shell");
            if (const Allumage* a = allumage(); a && a->quitter) return terminer(0);
        }
        if (auto* a = std::get_if<Capture::Attendre>(&decision)) s.cadence.programmer(a->echeance);
        if (auto saisie = s.capture.saisie_a_taper(d.contenu_shell)) s.envoyer_au_shell(*saisie);
        if (encore) s.a_dessiner = true;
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
            oublier_quitter(Horloge::now());
            std::optional<Instant> echeance = plus_tot(fusion.echeance(), quitter_confirme);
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
            if (!fin) vider_saisie(false);
        }
    }
};

// The link that the loss of the display must clean up, for X's handler, which is given no
// other way in; set once the link is prepared, and read only by that handler.
std::atomic<const LienActif*> lien_a_nettoyer{nullptr};

// X calls this when the connection to the display is lost, on whichever thread noticed, and
// would end the process through exit() when it returns, running the exit handlers under the
// threads that still run. The process ends as at a quit, but at once: the link is cleaned
// up, and closing the terminals hangs up their shells.
int affichage_perdu(Display*) {
    static std::atomic_flag prise = ATOMIC_FLAG_INIT;
    // The first thread to notice ends the process; the others wait for it.
    if (prise.test_and_set())
        for (;;) ::pause();
    ecrire_erreur(std::string(tesku_service::langue::t(
        "orvel : l'écran a disparu (session graphique fermée ou connexion perdue) ; les "
        "shells sont fermés.\n",
        "orvel: the display went away (graphical session closed or connection lost); the "
        "shells are closed.\n")));
    if (const LienActif* l = lien_a_nettoyer.load()) nettoyer_lien(*l);
    (void)std::fflush(stderr);
    std::_Exit(0);
}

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

// The font loads while the display and the first shell are prepared; the thread is joined on
// every way out of main.
std::jthread charger_police(std::optional<orvel_rendu::polices::DonneesPolice>& police) {
    try {
        return std::jthread([&police] {
            ::pthread_setname_np(::pthread_self(), "orvel-police");
            auto p = orvel_rendu::polices::DonneesPolice::charger();
            if (p) police = std::move(*p);
        });
    } catch (const std::system_error& e) {
        // The runtime cannot start a thread at start-up: no orderly exit is left.
        ecrire_erreur(std::string("fil police : ") + e.what() + "\n");
        std::abort();
    }
}

// SDL's video, on X11 where it can; the driver's name, or none (said to the person) when there
// is no screen to open a window on.
std::optional<std::string> ouvrir_affichage() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ecrire_erreur(ligne::affichage(SDL_GetError()));
            return std::nullopt;
        }
    }
    std::string pilote = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((pilote == "offscreen" || pilote == "dummy") &&
        !(mode_test() && std::getenv("ORVEL_CAPTURE"))) {
        ecrire_erreur(ligne::affichage(tesku_service::langue::t("aucun écran", "no screen")));
        SDL_Quit();
        return std::nullopt;
    }
    ClavierX11::activer();
    jalon("affichage ouvert");
    type_evenement_appli = SDL_RegisterEvents(2);
    type_ressources = type_evenement_appli + 1;
    return pilote;
}

// The shell of the first window, started before the font is needed; false once cleaned up.
bool lancer_premier_shell(Appli& appli) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    auto shell = orvel_pty::Pty::lancer(0, appli.lignes, appli.colonnes, appli.commande,
                                        appli.environnement(0), appli.reveil(), premier_octet);
    if (!shell) {
        ecrire_erreur(ligne::shell(shell.error().texte));
        if (appli.lien) nettoyer_lien(*appli.lien);
        SDL_Quit();
        return false;
    }
    appli.premier_shell = std::move(*shell);
    jalon("shell lancé");
    return true;
}

// The detached threads must find the loop gone before SDL is torn down. A bridge request that
// reached the loop too late gets the answer the relay gives once the loop is gone.
int fermer(Appli& appli) {
    std::deque<EvenementAppli> restes;
    {
        std::lock_guard garde(appli.vivante->verrou);
        appli.vivante->ouverte = false;
        restes.swap(appli.vivante->file);
    }
    for (auto& e : restes)
        if (auto* d = std::get_if<evenement::Demande>(&e)) refuser(d->recue, "Gruvelin se ferme.");
    appli.sessions.clear();
    appli.premier_shell.reset();
    if (appli.lien) nettoyer_lien(*appli.lien);
    appli.gpu.reset();
    if (appli.contexte) SDL_GL_DeleteContext(appli.contexte);
    SDL_Quit();
    return appli.statut;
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
    std::optional<orvel_rendu::polices::DonneesPolice> police;
    std::jthread fil_police = charger_police(police);
    jalon("fil police lancé");
    // SDL's own complaint would not tell the person what is missing.
    if (!session_graphique() && !(mode_test() && std::getenv("ORVEL_CAPTURE"))) {
        ecrire_erreur(std::string(tesku_service::langue::t(
            "orvel : il faut une session graphique (ni DISPLAY ni WAYLAND_DISPLAY n'est défini).\n",
            "orvel: a graphical session is needed (neither DISPLAY nor WAYLAND_DISPLAY is "
            "set).\n")));
        return 1;
    }
    const auto pilote = ouvrir_affichage();
    if (!pilote) return 1;
    XSetIOErrorHandler(affichage_perdu);
    if (*pilote == "x11") std::thread([v = appli.vivante] { surveiller_ressources(v); }).detach();
    jalon("boucle créée");
    if (auto l = preparer_lien(!appli.commande, mode_test(), appli.proxy(), [](EntreeProtection e) {
            fil_protection(std::move(e), panneau_tesku);
        }))
        appli.lien.emplace(std::move(*l));
    if (appli.lien) lien_a_nettoyer.store(&*appli.lien);
    jalon("lien Gruvelin préparé");
    if (!lancer_premier_shell(appli)) return 1;
    fil_police.join();
    appli.police = std::move(police);
    appli.boucle();
    return fermer(appli);
}

}  // namespace orvel_app
