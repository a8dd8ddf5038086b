/*
 * Reads the launcher's words and environment into values, and words its usage line, its refusals
 * and its exit status. Help has to be tested before the words are parsed as a call: the parser
 * would take "gruv --help" for a command named "--help". Malformed input comes back as an empty
 * optional, with no message of its own.
 */
#include "orvel_tesku/lanceur.hpp"

#include <cstdlib>

#include "orvel_tesku/assistants.hpp"
#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku::lanceur {

// Without extern, a const at namespace scope would have internal linkage.
extern const std::string_view aide_en;
extern const std::string_view aide_fr;

namespace {

using tesku_service::langue::t;

// Keeps an unset variable (nullopt) apart from one set to an empty string.
std::optional<std::string> variable(const char* nom) {
    const char* v = std::getenv(nom);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

Options Options::par_defaut() {
    Options o;
    const auto home = variable("HOME");
    o.home = home && !home->empty() ? *home : "/";
    if (const auto pont = variable("ORVEL_PONT"); pont && !pont->empty()) o.pont = *pont;
    o.sans_bac_a_sable = variable("ORVEL_SANS_BAC_A_SABLE") == "1";
    return o;
}

bool demande_aide(const std::vector<std::string>& mots) {
    if (mots.empty()) return false;
    for (std::string_view a : {"-h", "aide", "help", "--aide", "--help"})
        if (mots[0] == a) return true;
    // `gruv --help` typed in the shell, after the launcher's own options or not: no program is
    // called that; "help" or "aide" after gruv, and anything after "--", stay the names of
    // commands.
    if (mots[0] != "gruv") return false;
    std::size_t i = 1;
    while (i < mots.size() && (mots[i] == "--offline" || mots[i] == "-n")) ++i;
    if (i < mots.size())
        for (std::string_view a : {"-h", "--aide", "--help"})
            if (mots[i] == a) return true;
    return false;
}

std::optional<Appel> lire_appel(const std::vector<std::string>& mots) {
    for (const auto& m : mots)
        if (!socle::est_utf8(m)) return std::nullopt;  // a word that no text can hold
    // The form that the generated shell functions write. Five words at least, so the command after
    // "--" is never empty.
    if (mots.size() >= 5 && mots[0] == "lancer" && mots[1] == "--assistant" && mots[3] == "--")
        return Appel{mots[2], {mots.begin() + 4, mots.end()}, false};
    if (mots.size() < 2 || mots[0] != "gruv") return std::nullopt;
    Appel a;
    std::size_t i = 1;
    for (; i < mots.size() && (mots[i] == "--offline" || mots[i] == "-n"); ++i) a.hors_ligne = true;
    // Only the first "--" is dropped, and what follows belongs to the command: "gruv -n -- ls -n"
    // gives hors_ligne and the command {ls, -n}.
    if (i < mots.size() && mots[i] == "--") ++i;
    if (i >= mots.size()) return std::nullopt;
    a.commande.assign(mots.begin() + static_cast<std::ptrdiff_t>(i), mots.end());
    const std::string& premier = a.commande[0];
    if (auto nom = assistants::reconnaitre(premier)) {
        a.assistant = std::string(*nom);
    } else {
        // An unrecognised program goes by its last path component: "/opt/bin/outil" gives "outil".
        const auto barre = premier.rfind('/');
        a.assistant = barre == std::string::npos ? premier : premier.substr(barre + 1);
    }
    return a;
}

std::optional<std::uint64_t> lire_session(std::optional<std::string_view> texte) {
    if (!texte) return std::nullopt;
    std::string_view s = *texte;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto chiffre = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so v never wraps. With v = 1844674407370955161, a digit 5
        // gives exactly UINT64_MAX and passes, while a 6 is refused.
        if (v > (UINT64_MAX - chiffre) / 10) return std::nullopt;
        v = v * 10 + chiffre;
    }
    return v;
}

bool environnement_present() {
    const auto pont = variable("ORVEL_PONT");
    const auto jeton = variable("ORVEL_JETON");
    const auto donnees = variable("TESKU_DONNEES");
    const auto socket = variable("TESKU_SOCKET");
    // The token may be empty but must be valid UTF-8; the other three must not be empty.
    return pont && !pont->empty() && jeton && socle::est_utf8(*jeton) && donnees &&
           !donnees->empty() && socket && !socket->empty();
}

std::string_view aide() {
    return t(aide_fr, aide_en);
}

std::string_view ligne_usage() {
    return t(
        "usage : gruv [--offline] commande [arguments…]   (lance la commande sur une copie du "
        "dossier ; orvel-tesku aide)",
        "usage: gruv [--offline] command [args…]   (runs the command on a copy of the folder; "
        "orvel-tesku help)");
}

std::string pas_lance(std::string_view assistant, std::string_view raison) {
    std::string_view r = socle::unicode::rogner_espaces(raison);
    while (!r.empty() && r.back() == '.') r.remove_suffix(1);
    const std::string a(assistant);
    // This sentence must stay identical, in both languages, to the one message_annulation gives
    // for the bridge. If they differ, a person who merely cancelled is sent to the help.
    if (r == t("vous n'avez pas confirmé dans la fenêtre de confirmation",
               "you did not confirm in the confirmation dialog"))
        return std::string(t(a + " n'a pas été lancé : ", a + " was not started: ")) +
               std::string(r) + ".";
    std::string texte(r);
    const auto premier = socle::decoder_utf8(texte, 0);
    // The reason continues a sentence, so its capital is lowered, but only when a lower-case
    // letter follows: "Le dossier" becomes "le dossier", while an acronym such as "API" keeps its
    // form.
    if (!texte.empty() && premier.longueur < texte.size() && r.rfind("Gruvelin", 0) != 0) {
        const auto second = socle::decoder_utf8(texte, premier.longueur);
        if (second.valide &&
            socle::unicode::categorie(second.point) == socle::unicode::Categorie::Ll) {
            std::string bas;
            // The one letter whose full lower case is two characters: a dotted capital I.
            if (premier.point == U'\u0130')
                bas = "i\u0307";
            else
                socle::ajouter_utf8(bas, socle::unicode::minuscule(premier.point));
            texte = bas + texte.substr(premier.longueur);
        }
    }
    return std::string(t(a + " n'a pas été lancé : ", a + " was not started: ")) + texte +
           std::string(t(". Voir : orvel-tesku aide", ". See: orvel-tesku help"));
}

// The system keeps only the low eight bits of an exit status: without the cap, 256 would come out
// as 0 and read as success.
int statut_de_sortie(std::int64_t code) {
    return code < 0 ? 0 : code > 255 ? 255 : static_cast<int>(code);
}

}  // namespace orvel_tesku::lanceur
