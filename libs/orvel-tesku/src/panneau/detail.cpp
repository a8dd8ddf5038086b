/*
 * Turns a job's file details into the styled lines of the detail view, file by file: a header, a
 * line on permissions when they changed, the text or the reason it has none, then a blank line.
 * Each side of a file, before and after, is first sorted by whether it is absent, unreadable,
 * binary or text, and that pair decides between a full listing, a comparison and a plain notice.
 * Sizes describe the whole file while contents may be a shorter excerpt, so equality and the
 * notices about partial display rest on both. Paths, the assistant's name and file text pass
 * through `assainir` before they join the escape codes added here.
 */
#include "orvel_tesku/panneau/detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/difference.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "socle/utf8.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku::panneau {

namespace {

using tesku_service::langue::t;
using Octets = std::optional<std::vector<std::uint8_t>>;

// Compared with a file's full size, not with the bytes received. The notice in `lignes_detail`
// spells this limit out as 64 KB, so the two have to change together.
constexpr std::uint64_t extrait_max = 65536;
constexpr std::string_view vert = "\x1b[1;38;2;126;231;135m";
constexpr std::string_view rouge = "\x1b[1;38;2;255;123;114m";
constexpr std::string_view rouge_legende = "\x1b[38;2;255;123;114m";

// State of one side of a file. `Illisible` is kept apart from `Absent` so that a file that could
// not be read is never presented as created or deleted.
enum class Sorte { Absent, Illisible, NonTexte, Texte };

// One side of a file, ready to show. The two strings are filled for `Sorte::Texte` only and stay
// empty otherwise.
struct Cote {
    Sorte sorte = Sorte::Absent;
    std::string brut;   // the text as sent (a character cut by the excerpt's end left out)
    std::string texte;  // the same with every CR LF turned into LF
    // True only when the size is known and equals the bytes received. Without it, two equal
    // excerpts do not prove that the files are equal.
    bool complet = false;
};

// Borrows the bytes without copying them, so the view must not outlive the vector.
std::string_view vue(const std::vector<std::uint8_t>& octets) {
    return {reinterpret_cast<const char*>(octets.data()), octets.size()};
}

// Length of `texte` once a character cut by the end of a shortened excerpt is left out, or
// none when the text holds any other ill-formed sequence.
std::optional<std::size_t> longueur_utf8(std::string_view texte, bool coupe) {
    const auto defaut = socle::premier_defaut_utf8(texte);
    if (defaut == texte.size()) return defaut;
    const auto tete = static_cast<unsigned char>(texte[defaut]);
    // Continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and anything above 0xF4 cannot start a
    // character, so no cut explains them.
    const bool debut_de_caractere = tete >= 0xC2 && tete <= 0xF4;
    // The defect is forgiven only if it runs to the very end of a shortened excerpt. With "caf"
    // followed by a lone 0xC3, the defect is at 3 and one byte remains: the result is 3 when
    // `coupe` is true, none when it is false.
    if (coupe && debut_de_caractere && texte.size() - defaut < 4 &&
        socle::decoder_utf8(texte, defaut).longueur == texte.size() - defaut)
        return defaut;
    return std::nullopt;
}

// Content without a size is still classed, but counts neither as cut nor as complete.
Cote classer(const Octets& octets, std::optional<std::uint64_t> taille) {
    Cote cote;
    if (!octets) {
        // A size without content is a file that exists but could not be read: it is neither
        // created nor deleted.
        cote.sorte = taille ? Sorte::Illisible : Sorte::Absent;
        return cote;
    }
    const auto brut = vue(*octets);
    const bool coupe = taille && *taille > brut.size();
    cote.complet = taille && *taille == brut.size();
    const auto longueur = longueur_utf8(brut, coupe);
    // A NUL byte is valid UTF-8, so it needs its own test to mark the content as binary.
    if (brut.find('\0') != std::string_view::npos || !longueur) {
        cote.sorte = Sorte::NonTexte;
        return cote;
    }
    cote.sorte = Sorte::Texte;
    cote.brut = std::string(brut.substr(0, *longueur));
    cote.texte.reserve(cote.brut.size());
    // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r". A lone CR stays,
    // including one whose LF fell beyond the excerpt.
    for (std::size_t i = 0; i < cote.brut.size(); ++i)
        if (!(cote.brut[i] == '\r' && i + 1 < cote.brut.size() && cote.brut[i + 1] == '\n'))
            cote.texte += cote.brut[i];
    return cote;
}

// Counts a last line that has no line feed: "a\nb" and "a\nb\n" both give 2, and empty text gives
// 0. `corps` writes the limit out as 1,500 in its notice, which must stay in step with
// `lignes_max`.
bool trop_de_lignes(std::string_view texte) {
    const auto sauts = static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n'));
    const auto lignes = sauts + (!texte.empty() && texte.back() != '\n' ? 1 : 0);
    return lignes > difference::lignes_max;
}

std::string taille_ou_rien(std::optional<std::uint64_t> taille) {
    return taille ? taille_lisible(*taille) : std::string(t("absent", "none"));
}

// The state comes from which sizes are present, not from the contents, so an unreadable file with
// a size on both sides is still called modified.
std::string entete(const tesku_service::api::VueFichierDetail& f) {
    std::string_view etat;
    if (f.taille_reel && f.taille_double)
        etat = t("modifié", "modified");
    else if (f.taille_reel)
        etat = t("supprimé par l'assistant", "deleted by the assistant");
    else if (f.taille_double)
        etat = t("créé par l'assistant", "created by the assistant");
    else
        etat = t("introuvable", "not found");
    // `fmt::runtime` defers the check of the format to the call, where a placeholder without an
    // argument throws. Both wordings must therefore take the same arguments in the same order.
    return fmt::format(fmt::runtime(t("\x1b[1m{}\x1b[0m — {} · avant : {} · après : {}",
                                      "\x1b[1m{}\x1b[0m — {} · before: {} · after: {}")),
                       assainir(f.chemin), etat, taille_ou_rien(f.taille_reel),
                       taille_ou_rien(f.taille_double));
}

// "rwxr-xr-x": the nine permission bits as a listing shows them.
std::string bits_texte(std::uint32_t mode) {
    std::string r;
    // Bit 8 is the owner's read bit and 8 % 3 = 2 picks 'r', then 7 gives 'w' and 6 gives 'x'.
    // Mode 0754 comes out as "rwxr-xr--".
    for (int i = 8; i >= 0; --i) r.push_back(((mode >> i) & 1U) != 0 ? "xwr"[i % 3] : '-');
    return r;
}

// What the job's change of the file's permission bits does, after the bits from before and
// the job's; none when it made none.
std::optional<std::string> ligne_permissions(const tesku_service::api::VueFichierDetail& f) {
    // Bits above 0777 are masked off, so a change limited to them yields no line.
    if (f.permissions.size() != 2 || (f.permissions[0] & 0777) == (f.permissions[1] & 0777))
        return std::nullopt;
    const std::uint32_t avant = f.permissions[0] & 0777;
    const std::uint32_t apres = f.permissions[1] & 0777;
    std::vector<std::string_view> effets;
    // Any one of the three execute bits is enough to count as executable: 0755 to 0744 is neither
    // a gain nor a loss here.
    if ((avant & 0111) == 0 && (apres & 0111) != 0)
        effets.push_back(t("le fichier devient exécutable", "the file becomes executable"));
    if ((avant & 0111) != 0 && (apres & 0111) == 0)
        effets.push_back(
            t("le fichier ne pourra plus être lancé", "the file can no longer be run"));
    // What another account of this computer may do now that it could not before.
    const bool lire = (apres & ~avant & 0044) != 0;
    // `apres & ~avant` keeps only the bits that were added. From 0600 to 0666 it is 0066, so both
    // reading and changing are reported, in one phrase.
    const bool modifier = (apres & ~avant & 0022) != 0;
    if (lire && modifier)
        effets.push_back(t("d'autres comptes pourront le lire et le modifier",
                           "other accounts can now read and change it"));
    else if (modifier)
        effets.push_back(
            t("d'autres comptes pourront le modifier", "other accounts can now change it"));
    else if (lire)
        effets.push_back(t("d'autres comptes pourront le lire", "other accounts can now read it"));
    // The execute bits of group and others count too: 0711 to 0700 also lands here.
    if ((avant & 0077) != 0 && (apres & 0077) == 0)
        effets.push_back(t("seul votre compte pourra le lire ou le modifier",
                           "only your account can read or change it"));
    std::string ligne = fmt::format(fmt::runtime(t("  Droits : {} → {}", "  Permissions: {} → {}")),
                                    bits_texte(avant), bits_texte(apres));
    // From 0600 to 0755 the line ends with ": the file becomes executable; other accounts can now
    // read it". With no effect to name, as from 0755 to 0744, it holds just the two sets of bits.
    for (std::size_t i = 0; i < effets.size(); ++i)
        ligne += std::string(i == 0 ? t(" : ", ": ") : "; ") + std::string(effets[i]);
    return ligne + ".";
}

void lister(std::vector<std::string>& sortie, std::string_view texte, std::string_view marque) {
    std::uint64_t numero = 0;
    for (const auto ligne : difference::lignes(texte))
        sortie.push_back(ligne_numerotee(marque, ++numero, ligne));
}

// French uses the singular for 0 and 1, English for 1 alone, hence the two different tests.
std::string ligne_saut(std::uint64_t n) {
    const auto mot = tesku_service::langue::langue() == tesku_service::langue::Langue::Francais
                         ? (n > 1 ? "lignes identiques" : "ligne identique")
                         : (n == 1 ? "identical line" : "identical lines");
    return fmt::format("\x1b[2m       ⋯ {} {}\x1b[0m", n, mot);
}

// Unchanged lines and skipped runs do not count, so a comparison made of those alone gives false.
bool montre_un_changement(const std::vector<difference::LigneDiff>& diff) {
    return std::any_of(diff.begin(), diff.end(), [](const difference::LigneDiff& l) {
        return std::holds_alternative<difference::Retrait>(l) ||
               std::holds_alternative<difference::Ajout>(l);
    });
}

void comparer_textes(std::vector<std::string>& sortie, const Cote& avant, const Cote& apres,
                     std::string_view assistant, bool droits_changes) {
    sortie.push_back(fmt::format(
        fmt::runtime(t("\x1b[2m{}−\x1b[0m\x1b[2m votre version actuelle   \x1b[0m{}+\x1b[0m"
                       "\x1b[2m version de {}\x1b[0m",
                       "\x1b[2m{}−\x1b[0m\x1b[2m your current version   \x1b[0m{}+\x1b[0m"
                       "\x1b[2m {}'s version\x1b[0m")),
        rouge_legende, vert, assistant));
    sortie.emplace_back();
    // The raw text is compared, so files that differ only by CR LF against LF are not called
    // identical. Equal but incomplete excerpts go on to the comparison instead of claiming
    // equality.
    if (avant.complet && apres.complet && avant.brut == apres.brut) {
        if (droits_changes)
            sortie.emplace_back(t("  Le texte est identique : seuls ses droits changent.",
                                  "  The text is identical: only its permissions change."));
        else
            sortie.emplace_back(t("  Le texte est identique (seuls des attributs ont changé).",
                                  "  The text is identical (only attributes changed)."));
        return;
    }
    auto diff = difference::comparer(avant.texte, apres.texte, 3);
    // Texts that differ only in their line endings: compare them as sent, so that the changed
    // lines show (their carriage returns drawn as replacement characters).
    if (!montre_un_changement(diff) && avant.brut != apres.brut)
        diff = difference::comparer(avant.brut, apres.brut, 3);
    for (const auto& ligne : diff) {
        std::visit(
            [&](const auto& l) {
                using L = std::decay_t<decltype(l)>;
                // Unchanged and added lines carry their number in the new text, removed lines
                // their number in the old one. The final branch takes the skipped runs.
                if constexpr (std::is_same_v<L, difference::Meme>)
                    sortie.push_back(ligne_numerotee(" ", l.nouveau, l.texte));
                else if constexpr (std::is_same_v<L, difference::Retrait>)
                    sortie.push_back(ligne_numerotee("−", l.ancien, l.texte));
                else if constexpr (std::is_same_v<L, difference::Ajout>)
                    sortie.push_back(ligne_numerotee("+", l.nouveau, l.texte));
                else
                    sortie.push_back(ligne_saut(l.nombre));
            },
            ligne);
    }
}

// "src/a.tar.gz" gives "gz". A leading dot, as in ".bashrc", or a trailing one, as in "notes.",
// gives an empty string.
std::string extension(std::string_view chemin) {
    const auto barre = chemin.rfind('/');
    const auto nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.rfind('.');
    if (nom == ".." || point == std::string_view::npos || point == 0 || point + 1 == nom.size())
        return {};
    return assainir(nom.substr(point + 1));
}

std::string sans_apercu(std::string_view chemin) {
    const auto ext = extension(chemin);
    const auto genre =
        ext.empty()
            ? std::string(t("Fichier non textuel", "Non-text file"))
            : fmt::format(fmt::runtime(t("Fichier non textuel (.{})", "Non-text file (.{})")), ext);
    return fmt::format(
        fmt::runtime(t("  {} : pas d'aperçu ligne à ligne.", "  {}: no line-by-line preview.")),
        genre);
}

// The file's lines, or why it has none; true when some of its text is shown.
bool corps(std::vector<std::string>& sortie, const tesku_service::api::VueFichierDetail& f,
           std::string_view assistant) {
    const auto avant = classer(f.reel, f.taille_reel);
    const auto apres = classer(f.double_, f.taille_double);
    const bool avant_texte = avant.sorte == Sorte::Texte;
    const bool apres_texte = apres.sorte == Sorte::Texte;
    // Both whole-file listings require the other side to be truly absent. If it is unreadable or
    // binary, control falls to the notice without a preview, even when this side is text.
    if (avant.sorte == Sorte::Absent && apres_texte) {
        sortie.push_back(fmt::format(fmt::runtime(t("\x1b[2mContenu proposé par {} :\x1b[0m",
                                                    "\x1b[2mContent written by {}:\x1b[0m")),
                                     assistant));
        sortie.emplace_back();
        lister(sortie, apres.texte, "+");
    } else if (avant_texte && apres.sorte == Sorte::Absent) {
        sortie.push_back(
            fmt::format(fmt::runtime(t("\x1b[2m{} a supprimé ce fichier. Votre version :\x1b[0m",
                                       "\x1b[2m{} deleted this file. Your version:\x1b[0m")),
                        assistant));
        sortie.emplace_back();
        lister(sortie, avant.texte, "−");
    } else if (avant_texte && apres_texte) {
        comparer_textes(sortie, avant, apres, assistant, ligne_permissions(f).has_value());
    } else {
        sortie.push_back(sans_apercu(f.chemin));
        return false;
    }
    if ((avant_texte && trop_de_lignes(avant.texte)) ||
        (apres_texte && trop_de_lignes(apres.texte)))
        sortie.emplace_back(
            t("\x1b[2m  (seules les 1\u00a0500 premières lignes sont montrées)\x1b[0m",
              "\x1b[2m  (only the first 1,500 lines are shown)\x1b[0m"));
    return true;
}

}  // namespace

// Colours the mark and number only, resetting before the text. The removal mark is the sign "−",
// not an ASCII hyphen: a "-" would fall through to the dim, unmarked form. Each tab becomes four
// spaces whatever its column.
std::string ligne_numerotee(std::string_view marque, std::uint64_t numero, std::string_view texte) {
    std::string sans_tab;
    sans_tab.reserve(texte.size());
    for (const char c : texte)
        if (c == '\t')
            sans_tab += "    ";
        else
            sans_tab += c;
    const auto sur = assainir(sans_tab);
    if (marque == "+") return fmt::format("{}+ {:>4} │\x1b[0m {}", vert, numero, sur);
    if (marque == "−") return fmt::format("{}− {:>4} │\x1b[0m {}", rouge, numero, sur);
    return fmt::format("\x1b[2m  {:>4} │\x1b[0m {}", numero, sur);
}

std::vector<std::string> lignes_detail(const tesku_service::api::VueDetail& detail,
                                       std::string_view assistant) {
    // The name is already safe when the panel gives it; made safe again here (a no-op then)
    // because it comes from the launcher and must never carry a command into an overlay.
    const auto nom = assainir(assistant);
    std::vector<std::string> sortie;
    for (const auto& f : detail.fichiers) {
        sortie.push_back(entete(f));
        if (auto droits = ligne_permissions(f)) sortie.push_back(std::move(*droits));
        // A file shown without a preview is not said to be shown in part.
        const bool montre = corps(sortie, f, nom);
        // An absent size counts as 0 and cannot trigger the notice. A file of exactly 65536 bytes
        // does not either, since it fits whole.
        if (montre &&
            (f.taille_reel.value_or(0) > extrait_max || f.taille_double.value_or(0) > extrait_max))
            sortie.emplace_back(t("\x1b[2m  (seuls les 64 premiers Ko sont montrés)\x1b[0m",
                                  "\x1b[2m  (only the first 64 KB are shown)\x1b[0m"));
        sortie.emplace_back();
    }
    return sortie;
}

}  // namespace orvel_tesku::panneau
