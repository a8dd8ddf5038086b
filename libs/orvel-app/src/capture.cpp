/*
 * Turns environment variables into capture settings, then drives a scripted run from them.
 * saisie_a_taper hands over the shell text once, etape_panneau hands over the panel script one
 * step per image, and apres_trame decides after a frame whether to capture or to wait. They share
 * reglages_, whose scripts are used up as they are handed out, and generation_envoyee_, which
 * holds the capture back until an image newer than the last step.
 */
#include "orvel_app/capture.hpp"

#include <limits>
#include <utility>

#include "socle/utf8.hpp"

namespace orvel_app {

using namespace std::chrono_literals;

// Reads decimal milliseconds after an optional plus sign: "+250" gives 250 ms. Empty text, a
// character that is not a digit or a number past 64 bits gives the 500 ms default.
Duree lire_delai_capture(std::string_view texte) {
    const Duree defaut = 500ms;
    if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
    if (texte.empty()) return defaut;
    std::uint64_t ms = 0;
    for (const char c : texte) {
        if (c < '0' || c > '9') return defaut;
        if (__builtin_mul_overflow(ms, 10u, &ms) ||
            __builtin_add_overflow(ms, static_cast<std::uint64_t>(c - '0'), &ms)) {
            return defaut;
        }
    }
    // A delay beyond what the clock can hold waits for ever rather than wrapping.
    constexpr auto plafond = std::chrono::duration_cast<std::chrono::milliseconds>(Duree::max());
    if (ms >= static_cast<std::uint64_t>(plafond.count())) return Duree::max();
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

QuandCapture lire_quand_capture(std::string_view texte) {
    if (texte == "travail") return QuandCapture::Travail;
    if (texte == "ecran") return QuandCapture::Ecran;
    return QuandCapture::ContenuShell;
}

namespace {

std::string remplacer_tout(std::string texte, std::string_view motif, char par) {
    std::string sortie;
    for (std::size_t i = 0; i < texte.size();) {
        // motif must not be empty: it would match here without moving i, and the loop would not
        // end.
        if (texte.compare(i, motif.size(), motif) == 0) {
            sortie += par;
            i += motif.size();
        } else {
            sortie += texte[i++];
        }
    }
    return sortie;
}

}  // namespace

// The order of the passes does not matter: each puts one control byte where two characters stood,
// and that byte cannot be part of another motif.
std::string decoder_saisie(std::string_view texte) {
    std::string s = remplacer_tout(std::string(texte), "\\r", '\r');
    s = remplacer_tout(std::move(s), "\\n", '\n');
    return remplacer_tout(std::move(s), "\\e", '\x1b');
}

// Spaces, line ends and backslash pairs become keys or commands, other characters letters: "\dx
// \J" gives Bas, the letter x, Basculer, then the command Ouvrir.
std::deque<EtapeSaisiePanneau> convertir_saisie_panneau(std::string_view texte) {
    std::deque<EtapeSaisiePanneau> etapes;
    auto touche = [&](GenreTouche g) { etapes.emplace_back(TouchePanneau::de(g)); };
    for (std::size_t i = 0; i < texte.size();) {
        const auto pas = socle::decoder_utf8(texte, i);
        i += pas.longueur;
        const char32_t c = pas.point;
        if (c == U'\n' || c == U'\r') {
            touche(GenreTouche::Ouvrir);
        } else if (c == U' ') {
            touche(GenreTouche::Basculer);
        } else if (c != U'\\') {
            etapes.emplace_back(TouchePanneau::lettre(c));
        } else {
            // A lone backslash at the end is dropped.
            if (i >= texte.size()) break;
            const auto suivant = socle::decoder_utf8(texte, i);
            i += suivant.longueur;
            switch (suivant.point) {
                case U'u':
                    touche(GenreTouche::Haut);
                    break;
                case U'd':
                    touche(GenreTouche::Bas);
                    break;
                case U'l':
                    touche(GenreTouche::Gauche);
                    break;
                case U'R':
                    touche(GenreTouche::Droite);
                    break;
                case U'r':
                    touche(GenreTouche::Ouvrir);
                    break;
                case U'e':
                    touche(GenreTouche::Fermer);
                    break;
                case U'J':
                    etapes.emplace_back(CommandePanneau::Ouvrir);
                    break;
                case U'Z':
                    etapes.emplace_back(CommandePanneau::Defaire);
                    break;
                case U'A':
                    etapes.emplace_back(CommandePanneau::Accepter);
                    break;
                default:
                    // An unlisted pair gives its second character as a letter, so a doubled
                    // backslash types one backslash.
                    etapes.emplace_back(TouchePanneau::lettre(suivant.point));
                    break;
            }
        }
    }
    return etapes;
}

ReglagesCapture lire_reglages_capture(const LireEnvironnement& env) {
    ReglagesCapture r;
    auto texte = [&](std::string_view nom) -> std::optional<std::string> {
        auto v = env(nom);
        // A value that is not valid UTF-8 counts as unset, which leaves the setting at its
        // default.
        if (v && !socle::est_utf8(*v)) return std::nullopt;
        return v;
    };
    if (const auto v = texte("ORVEL_CAPTURE_TESKU_SAISIE")) {
        r.saisie_panneau = convertir_saisie_panneau(*v);
    }
    if (const auto v = texte("ORVEL_CAPTURE_QUAND")) r.quand = lire_quand_capture(*v);
    if (auto v = env("ORVEL_CAPTURE")) {
        // The path is taken without the UTF-8 test, and the delay is read only when a path is
        // given.
        r.capture = std::filesystem::path(std::move(*v));
        if (const auto d = texte("ORVEL_CAPTURE_DELAI")) r.delai = lire_delai_capture(*d);
    }
    if (const auto v = texte("ORVEL_CAPTURE_SAISIE")) r.saisie = decoder_saisie(*v);
    r.compter_trames = env("ORVEL_COMPTE_TRAMES").has_value();
    return r;
}

Capture::Capture(ReglagesCapture reglages) : reglages_(std::move(reglages)) {}

std::optional<std::string> Capture::saisie_a_taper(bool contenu_shell) {
    if (!contenu_shell || !reglages_.saisie) return std::nullopt;
    // Emptied as it is taken, so the text is typed once.
    return std::exchange(reglages_.saisie, std::nullopt);
}

bool Capture::prete(bool contenu_shell, const ImagePanneau& image,
                    std::uint16_t lignes_barre) const {
    if (!contenu_shell) return false;
    if (const auto& file = reglages_.saisie_panneau) {
        // With a panel script, the capture waits until the steps are all sent, nothing is pending
        // and an image newer than the one that took the last step has come; before that it could
        // show the panel without that step's effect.
        if (!file->empty() || generation_envoyee_ >= image.generation || image.attente) {
            return false;
        }
    }
    switch (reglages_.quand) {
        case QuandCapture::ContenuShell:
            return true;
        case QuandCapture::Travail:
            return image.suivi && !image.barre.empty() && lignes_barre > 0;
        case QuandCapture::Ecran:
            return image.ecran_ouvert;
    }
    return false;
}

Capture::Decision Capture::apres_trame(Instant maintenant, bool contenu_shell,
                                       const ImagePanneau& image, std::uint16_t lignes_barre) {
    if (!reglages_.capture) return std::monostate{};
    if (!prete(contenu_shell, image, lignes_barre)) return Attendre{plus_sature(maintenant, 50ms)};
    // The delay counts from the first ready frame and is not restarted: ready at 0 ms with a delay
    // of 500 ms, a frame at 200 ms waits until 500.
    if (!debut_capture_) debut_capture_ = maintenant;
    if (maintenant - *debut_capture_ >= reglages_.delai) return Capturer{*reglages_.capture};
    return Attendre{plus_sature(*debut_capture_, reglages_.delai)};
}

std::optional<EtapeSaisiePanneau> Capture::etape_panneau(const ImagePanneau& image) {
    auto& file = reglages_.saisie_panneau;
    // One step per generation: after a step, the same image cannot take another, so the next one
    // waits for a newer image.
    if (image.attente || image.suivi || image.generation <= generation_envoyee_ || !file ||
        file->empty()) {
        return std::nullopt;
    }
    const bool commande = std::holds_alternative<CommandePanneau>(file->front());
    const bool barre_active = !image.sans_barre && !image.barre.empty();
    // Keys need the open screen; a command can also go out with just an active bar, which lets a
    // script begin by opening the panel.
    if (!(image.ecran_ouvert || (commande && barre_active))) return std::nullopt;
    const EtapeSaisiePanneau etape = file->front();
    file->pop_front();
    generation_envoyee_ = image.generation;
    return etape;
}

std::string ligne_capture_impossible(std::string_view erreur) {
    return "orvel : capture impossible : " + std::string(erreur) + "\n";
}

std::string ligne_trames_presentees(std::uint64_t n) {
    return "orvel : " + std::to_string(n) + " trames présentées\n";
}

}  // namespace orvel_app
