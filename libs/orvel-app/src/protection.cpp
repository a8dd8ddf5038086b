/*
 * Runs the protection panel on a thread of its own and publishes what it shows to the windows.
 * That thread opens the bridge for requests, starts a relay for them, connects to the service,
 * then serves messages one at a time until their channel closes. Requests go from the bridge to
 * the relay, through the event loop's proxy, and come back as messages. After each message or
 * tick, the panel is drawn into an image that replaces the shared one only if it differs. The
 * panel itself is touched by this thread alone, so it needs no lock.
 */
#include "orvel_app/protection.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/panneau.hpp"
#include "socle/surcharge.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_app {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

// Linux keeps 15 bytes of a thread's name.
void nommer_fil(std::string nom) {
    // A longer name would be rejected whole, not shortened: "orvel-pont-relais" has 17 bytes and
    // becomes "orvel-pont-rela".
    if (nom.size() > 15) nom.resize(15);
    ::pthread_setname_np(::pthread_self(), nom.c_str());
}

// Everything but the generation, which a publication alone moves.
bool meme_image(const ImagePanneau& a, const ImagePanneau& b) {
    // A field added to ImagePanneau must be compared here too, or a change in it alone would never
    // be published.
    return a.ecran == b.ecran && a.barre == b.barre && a.repos == b.repos && a.etat == b.etat &&
           a.refus == b.refus && a.derniere_commande == b.derniere_commande &&
           a.ecran_ouvert == b.ecran_ouvert && a.sans_barre == b.sans_barre && a.revue == b.revue &&
           a.suivi == b.suivi && a.attente == b.attente;
}

void refuser(orvel_tesku::pont::DemandeRecue& recue, std::string message) {
    // A requester that went away needs no answer.
    (void)recue.reponse.envoyer(orvel_tesku::pont::Refus{std::move(message)});
}

}  // namespace

// Builds a whole image from the panel and compares it with the last one published. Returns false,
// and wakes nobody, when nothing but the generation could differ.
bool Publication::dessiner(PanneauProtection& p, std::uint16_t lignes, std::uint16_t colonnes,
                           std::uint64_t refus, std::uint64_t derniere_commande) {
    ImagePanneau im;
    auto barre = p.barre(colonnes);
    im.repos = p.barre_repos(colonnes);
    const ModePanneau mode = p.mode();
    if (mode != ModePanneau::Ferme) im.ecran = p.dessiner_ecran(colonnes, lignes);
    im.sans_barre = !barre.has_value();
    // Without a bar of its own the panel shows the idle one, and sans_barre records the
    // substitution. It is a copy, since repos stays in the image as well.
    im.barre = barre ? std::move(*barre) : im.repos;
    im.ecran_ouvert = mode != ModePanneau::Ferme;
    im.revue = p.revue();
    im.suivi = p.suivi();
    im.attente = p.attente();
    // The tens give the mode and the units the pending prompt: a list with a prompt is 11, a
    // detail without one is 20. A prompt that appears or ends therefore changes etat, which
    // vue_panneau_changee compares.
    im.etat = (mode == ModePanneau::Ferme   ? 0u
               : mode == ModePanneau::Liste ? 10u
                                            : 20u) +
              (im.attente ? 1u : 0u);
    im.refus = refus;
    im.derniere_commande = derniere_commande;
    if (meme_image(im, derniere_)) return false;
    im.generation = derniere_.generation + 1;
    // The copy must be kept before im is moved away. The shared image is replaced before the event
    // is sent, so a window woken by it finds the new image.
    derniere_ = im;
    partagee_->remplacer(std::move(im));
    // With the event loop gone, the windows would read the image at their next broadcast.
    (void)proxy_(evenement::Panneau{});
    return true;
}

// Returns only when the channel closes. The panel's calls run here one after the other, so a slow
// one delays both the messages and the tick.
void servir_panneau(canal::Recepteur<MessagePanneau>& messages, PanneauProtection& panneau,
                    Publication& publication, Horloge::duration tic) {
    // These sizes serve until the first Taille message arrives.
    std::uint16_t lignes = 30, colonnes = 100;
    std::uint64_t refus = 0, derniere_commande = 0;
    // Already due, so the first refresh does not wait for a whole tick.
    auto echeance = Horloge::now();
    for (;;) {
        auto recu = messages.recevoir_jusqua(echeance);
        if (std::holds_alternative<canal::Ferme>(recu)) return;
        if (std::holds_alternative<canal::Expire>(recu)) {
            panneau.rafraichir();
            // Counted from the end of the refresh, so a slow one does not cause a burst of late
            // ticks. Messages leave the deadline where it is.
            echeance = Horloge::now() + tic;
        } else {
            std::visit(
                socle::Surcharge{[&](message::Touche& m) {
                                     // The count is part of the image: a key the panel refuses
                                     // still gets an image published, even if nothing else
                                     // changed.
                                     if (!panneau.touche(m.touche)) ++refus;
                                 },
                                 [&](message::Demande& m) { panneau.recevoir(std::move(m.recue)); },
                                 [&](message::Taille& m) {
                                     lignes = m.lignes;
                                     colonnes = m.colonnes;
                                 },
                                 [&](message::Ouvrir& m) {
                                     // Recorded whatever the outcome, so the next image tells
                                     // which command was handled last, and refus tells whether one
                                     // was turned down.
                                     derniere_commande = m.commande;
                                     panneau.ouvrir();
                                 },
                                 [&](message::Defaire& m) {
                                     derniere_commande = m.commande;
                                     if (!panneau.defaire()) ++refus;
                                 },
                                 [&](message::Accepter& m) {
                                     derniere_commande = m.commande;
                                     if (!panneau.accepter()) ++refus;
                                 }},
                std::get<MessagePanneau>(recu));
        }
        publication.dessiner(panneau, lignes, colonnes, refus, derniere_commande);
        // The image that shows the presence prompt goes out before the prompt blocks here.
        while (panneau.attente()) {
            // The prompt is tested again after each step, so a further one is also drawn before
            // the next call blocks on it.
            panneau.poursuivre();
            publication.dessiner(panneau, lignes, colonnes, refus, derniere_commande);
        }
    }
}

// Keeps reading until the channel yields nothing more, so that requests arriving later are
// answered too. The other messages are dropped.
void refuser_tout(canal::Recepteur<MessagePanneau>& messages, const std::string& texte) {
    while (auto m = messages.recevoir())
        if (auto* d = std::get_if<message::Demande>(&*m)) refuser(d->recue, texte);
}

// Returns the marker kept in the data directory if it is UTF-8 and has 1 to 8 characters once
// trimmed and sanitized. Anything else, a missing file included, is replaced on disk by the
// default.
std::string lire_repere(const fs::path& donnees) {
    const fs::path chemin = donnees / "orvel-repere";
    {
        std::ifstream f(chemin, std::ios::binary);
        if (f) {
            const std::string brut{std::istreambuf_iterator<char>(f),
                                   std::istreambuf_iterator<char>()};
            if (!f.bad() && socle::est_utf8(brut)) {
                std::string sur = orvel_tesku::assainir(socle::unicode::rogner_espaces(brut));
                std::size_t caracteres = 0;
                // Counts characters, not bytes: the default marker has four bytes but counts as
                // one.
                for (std::size_t i = 0; i < sur.size(); i += socle::decoder_utf8(sur, i).longueur)
                    ++caracteres;
                if (caracteres >= 1 && caracteres <= 8) return sur;
            }
        }
    }
    std::string defaut = "\xF0\x9F\xA6\x94";
    // Not a durable record: a marker lost in a crash is written again at the next start.
    std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
    // The result of the write is not checked: the default is returned even if the directory cannot
    // be written. The newline is trimmed off at the next reading.
    f << defaut << "\n";
    return defaut;
}

namespace {

// Adapts the library's panel to the interface that servir_panneau and Publication use, so both can
// work with another implementation. Calls are forwarded unchanged; only mode translates its
// result.
class PanneauTesku final : public PanneauProtection {
  public:
    PanneauTesku(orvel_tesku::connexion::Tesku connexion, std::string marqueur, bool shell_protege)
        : p_(std::move(connexion), std::move(marqueur)) {
        p_.integration = shell_protege ? orvel_tesku::panneau::Integration::Presente
                                       : orvel_tesku::panneau::Integration::Absente;
    }
    void rafraichir() override { p_.rafraichir(); }
    bool touche(const TouchePanneau& t) override { return p_.touche(t); }
    void recevoir(orvel_tesku::pont::DemandeRecue recue) override { p_.recevoir(std::move(recue)); }
    void ouvrir() override { p_.ouvrir(); }
    bool defaire() override { return p_.defaire(); }
    bool accepter() override { return p_.accepter(); }
    void poursuivre() override { p_.poursuivre(); }
    std::optional<std::vector<std::string>> barre(std::uint16_t colonnes) override {
        return p_.barre(colonnes);
    }
    std::vector<std::string> barre_repos(std::uint16_t colonnes) override {
        return p_.barre_repos(colonnes);
    }
    std::string dessiner_ecran(std::uint16_t colonnes, std::uint16_t lignes) override {
        return p_.dessiner_ecran(colonnes, lignes);
    }
    ModePanneau mode() const override {
        // Integer division drops the units: 10 and 11 both give Liste, and a value of 20 or more
        // gives Detail.
        const auto e = p_.etat() / 10;
        return e == 0 ? ModePanneau::Ferme : e == 1 ? ModePanneau::Liste : ModePanneau::Detail;
    }
    bool revue() const override { return p_.revue_chargee(); }
    bool suivi() const override { return p_.suivi_actif(); }
    bool attente() const override { return p_.attente(); }

  private:
    orvel_tesku::panneau::Panneau p_;
};

}  // namespace

std::unique_ptr<PanneauProtection> panneau_tesku(orvel_tesku::connexion::Tesku connexion,
                                                 std::string marqueur, bool shell_protege) {
    return std::make_unique<PanneauTesku>(std::move(connexion), std::move(marqueur), shell_protege);
}

// Passes each request to the event loop until the bridge's channel closes. A request the proxy
// hands back was not delivered, so it is refused here and its sender is not left waiting.
void fil_relais(orvel_tesku::canal::Recepteur<orvel_tesku::pont::DemandeRecue> demandes,
                const Proxy& proxy) {
    while (auto d = demandes.recevoir()) {
        if (auto rendu = proxy(evenement::Demande{std::move(*d)}))
            refuser(std::get<evenement::Demande>(*rendu).recue, "Gruvelin se ferme.");
    }
}

// Body of the protection thread. A bridge that cannot be opened is reported and the panel goes on
// without it, whereas a failed connection to the service means no panel: the thread then stays
// only to refuse requests.
void fil_protection(EntreeProtection entree, const FabriquePanneau& fabrique) {
    auto [envoi, reception] = orvel_tesku::canal::creer<orvel_tesku::pont::DemandeRecue>();
    socle::Resultat<void, plateforme::ErreurSysteme> r;
    {
        // Bound wholly before the clean-up, or not at all: no socket file outlives the program.
        std::lock_guard g(entree.fermeture->verrou);
        // Tested under the lock: once closing has begun, no socket may be created any more.
        if (entree.fermeture->fermee) return;
        r = orvel_tesku::pont::ecouter(entree.pont, entree.jeton, std::move(envoi));
    }
    if (!r) {
        // The error stream is the only place to say it; the panel works without the bridge.
        (void)std::fprintf(stderr, "orvel : pont Gruvelin impossible sur %s (%s).\n",
                           entree.pont.c_str(), std::strerror(r.error().code));
    } else {
        try {
            // Started before the connection to the service, so requests that arrive during it are
            // already passed on. The detached thread owns its end of the channel and a copy of the
            // proxy, since entree ends with this function; mutable lets it move the channel out of
            // the capture.
            std::thread relais([reception = std::move(reception), proxy = entree.proxy]() mutable {
                nommer_fil("orvel-pont-relais");
                fil_relais(std::move(reception), proxy);
            });
            relais.detach();
        } catch (const std::system_error&) {
            // Without the relay, the bridge closes each connection unanswered.
        }
    }
    auto connexion =
        orvel_tesku::connexion::Tesku::demarrer_ou_connecter(entree.donnees, entree.socket);
    if (!connexion) {
        // The error stream is the only place to say it; the requests are refused with it too.
        (void)std::fprintf(stderr, "orvel : %s\n", connexion.error().c_str());
        refuser_tout(entree.messages, connexion.error());
        return;
    }
    auto panneau =
        fabrique(std::move(*connexion), lire_repere(entree.donnees), entree.shell_protege);
    Publication publication(entree.image, entree.proxy);
    servir_panneau(entree.messages, *panneau, publication);
}

}  // namespace orvel_app
