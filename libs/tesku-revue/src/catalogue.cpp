/*
 * Reads the catalogue of card texts, checks it against the wording rules and answers lookups by
 * template, key and language. depuis_toml parses the text, requires a version and each template's
 * intentions and choices, runs verifier_p14 on buttons and advice, then searches the texts for
 * forbidden terms; the first failure ends it. The lookup methods read the stored document afresh
 * at each call and cache nothing, so they answer for whatever it holds at that moment.
 * Donnees::embarquees loads the catalogue together with the implicit list.
 */
#include "tesku_revue/catalogue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "texte.hpp"

namespace tesku_revue::donnees {
// extern is needed on the definitions' side too, through a declaration or the keyword itself: a
// const at namespace scope is otherwise private to its own source and the link fails.
extern const std::string_view catalogue_toml;
extern const std::string_view implicites_toml;
}  // namespace tesku_revue::donnees

namespace tesku_revue::catalogue {

namespace {

using toml_min::Liste;
using toml_min::Valeur;

// A position in this table is the numeric value of Choix: nom_choix indexes by it and
// Catalogue::choix casts a position back. Names and enumerators must therefore keep the same
// order.
constexpr std::array<std::string_view, 6> noms_choix{
    "garder", "jeter", "garder_mienne", "prendre_assistant", "garder_les_deux", "vu"};

std::string_view suffixe(Langue l) {
    return l == anglais ? "en" : "fr";
}

// Code points let the later tests see whole letters instead of UTF-8 bytes. The loop advances by
// longueur, so it relies on decoder_utf8 reporting at least 1.
std::u32string decoder(std::string_view t) {
    std::u32string s;
    for (std::size_t i = 0; i < t.size();) {
        const auto pas = socle::decoder_utf8(t, i);
        s.push_back(pas.point);
        i += pas.longueur;
    }
    return s;
}
std::string encoder(std::u32string_view s) {
    std::string t;
    for (char32_t c : s) socle::ajouter_utf8(t, c);
    return t;
}
// Each code point is replaced by exactly one, so length and positions are kept.
std::u32string minuscules(std::u32string s) {
    for (auto& c : s) c = socle::unicode::minuscule(c);
    return s;
}
using texte::minuscules;

// ASCII is answered directly and the rest by the Unicode tables, so an accented letter such as "é"
// belongs to its word and is no boundary.
bool alphanumerique(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return socle::unicode::est_lettre(c) || socle::unicode::est_chiffre(c);
}

// Null both for a missing key and for a value of another type. The pointer leads into d and must
// not be used once d's elements change or d is gone.
const Liste* liste(const toml_min::Document& d, std::string_view section, std::string_view cle) {
    const Valeur* v = d.trouver(section, cle);
    return v ? std::get_if<Liste>(v) : nullptr;
}

// A null list gives an empty one, so depuis_toml accepts a catalogue without "uniques" or
// "inertes".
std::vector<std::string> en_minuscules(const Liste* l) {
    std::vector<std::string> r;
    if (l)
        for (const auto& e : *l) r.push_back(minuscules(e));
    return r;
}

}  // namespace

std::string_view nom_choix(Choix c) {
    return noms_choix[static_cast<std::size_t>(c)];
}

// The language is part of the key: "conseil" in English is read as "conseil_en". A value that is
// not a string counts as absent.
std::optional<std::string> Catalogue::texte(std::string_view section, std::string_view cle,
                                            Langue langue) const {
    const auto v = document.trouver(section, fmt::format("{}_{}", cle, suffixe(langue)));
    if (!v) return std::nullopt;
    if (const auto* t = std::get_if<std::string>(v)) return *t;
    return std::nullopt;
}

// The intention has the bare language as its key, "fr" or "en", in the section named after the
// template.
std::optional<std::string> Catalogue::intention(Gabarit g, Langue langue) const {
    const auto v = document.trouver(nom(g), suffixe(langue));
    if (!v) return std::nullopt;
    if (const auto* t = std::get_if<std::string>(v)) return *t;
    return std::nullopt;
}

// Keeps the document's order, which decides the first button. Names outside noms_choix are dropped
// without notice; depuis_toml refuses them beforehand.
std::vector<Choix> Catalogue::choix(Gabarit g) const {
    std::vector<Choix> r;
    if (const auto* l = liste(document, nom(g), "choix"))
        for (const auto& e : *l)
            if (const auto it = std::find(noms_choix.begin(), noms_choix.end(), e);
                it != noms_choix.end())
                r.push_back(static_cast<Choix>(it - noms_choix.begin()));
    return r;
}

// The label at index i belongs to the choice at index i; verifier_p14 reports lists of unequal
// length.
std::vector<std::string> Catalogue::boutons(Gabarit g, Langue langue) const {
    const auto* l = liste(document, nom(g), fmt::format("boutons_{}", suffixe(langue)));
    return l ? *l : std::vector<std::string>{};
}

// One key per choice, in the order of choix, made of the template's name, a dot and the choice's
// name. It carries no language.
std::vector<std::string> Catalogue::cles_libelles(Gabarit g) const {
    std::vector<std::string> r;
    for (Choix c : choix(g)) r.push_back(fmt::format("{}.{}", nom(g), nom_choix(c)));
    return r;
}

// The presence of the French advice decides, and the key returned names no language.
std::optional<std::string> Catalogue::cle_conseil(Gabarit g) const {
    const auto v = document.trouver(nom(g), "conseil_fr");
    if (v && std::holds_alternative<std::string>(*v)) return fmt::format("{}.conseil", nom(g));
    return std::nullopt;
}

std::tuple<std::string, std::string, std::string> Catalogue::type_singulier(regles::TypeFichier t,
                                                                            Langue langue) const {
    return type_singulier(regles::nom(t), langue);
}

// The forms fall back in steps: ce and mon to un, and un to the plain word for a file. A type with
// an entry in "types_un" alone gets that same text three times.
std::tuple<std::string, std::string, std::string> Catalogue::type_singulier(std::string_view n,
                                                                            Langue langue) const {
    std::string un = texte("types_un", n, langue).value_or(langue == anglais ? "file" : "fichier");
    std::string ce = texte("types_ce", n, langue).value_or(un);
    std::string mon = texte("types_mon", n, langue).value_or(un);
    return {std::move(un), std::move(ce), std::move(mon)};
}

// Choice names, the "listes" section, integers and booleans are left out. A list gives one entry
// per element, with a key ending like "boutons_fr[0]", so that an error can name the exact label.
std::vector<std::pair<std::string, std::string>> Catalogue::toutes_les_chaines() const {
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& e : document.elements) {
        if (e.cle == "choix" || e.section == "listes") continue;
        if (const auto* t = std::get_if<std::string>(&e.valeur)) {
            r.emplace_back(fmt::format("{}.{}", e.section, e.cle), *t);
        } else if (const auto* l = std::get_if<Liste>(&e.valeur)) {
            for (std::size_t i = 0; i < l->size(); ++i)
                r.emplace_back(fmt::format("{}.{}[{}]", e.section, e.cle, i), (*l)[i]);
        }
    }
    return r;
}

namespace {

// Skips leading signs, then takes letters, digits and both kinds of apostrophe up to the next
// other character. "Garder-les" gives "garder", and "L'ouvrir" gives "l'ouvrir" rather than "l". A
// label without such characters gives an empty word.
std::string premier_mot(std::string_view libelle) {
    const auto s = decoder(libelle);
    std::u32string mot;
    for (char32_t c : s) {
        const bool lettre = alphanumerique(c) || c == U'\'' || c == U'\u2019';
        if (lettre)
            mot.push_back(socle::unicode::minuscule(c));
        else if (!mot.empty())
            break;
    }
    return encoder(mot);
}

std::string sans_blancs(std::string_view t) {
    auto s = decoder(t);
    while (!s.empty() && socle::unicode::est_espace_blanc(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && socle::unicode::est_espace_blanc(s[i])) ++i;
    return encoder(std::u32string_view(s).substr(i));
}

// Checks the labels of one template in one language, once any {type} in them has been replaced,
// and appends what it finds to out. Each pair is met once, but containment is tested both ways, as
// either label may be the longer.
void verifier_variante(std::string_view g, std::string_view langue,
                       const std::vector<std::string>& libelles,
                       const std::optional<std::string>& conseil, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < libelles.size(); ++i)
        for (std::size_t j = i + 1; j < libelles.size(); ++j) {
            if (premier_mot(libelles[i]) == premier_mot(libelles[j]))
                out.push_back(
                    fmt::format("{} {} : deux boutons commencent par le même mot", g, langue));
            if (libelles[i].find(libelles[j]) != std::string::npos ||
                libelles[j].find(libelles[i]) != std::string::npos)
                out.push_back(fmt::format("{} {} : un libellé contient un autre", g, langue));
        }
    if (!conseil || libelles.empty()) return;
    // The advice must hold the first label exactly as written, inside the quotation marks of its
    // language; the bare words are not enough.
    const auto cite = langue == "fr" ? fmt::format("« {} »", libelles[0])
                                     : fmt::format("\u201c{}\u201d", libelles[0]);
    if (conseil->find(cite) == std::string::npos)
        out.push_back(fmt::format("{} {} : le conseil ne cite pas le premier bouton", g, langue));
    // The other labels are searched without quotation marks, so advice that merely uses another
    // button's words is refused too.
    for (std::size_t i = 1; i < libelles.size(); ++i)
        if (conseil->find(libelles[i]) != std::string::npos)
            out.push_back(fmt::format("{} {} : le conseil cite un autre libellé", g, langue));
}

}  // namespace

// Gathers the violations instead of stopping at the first, though depuis_toml reports just one.
// The same message can appear several times, once for each word put in place of {type}.
std::vector<std::string> Catalogue::verifier_p14(const Catalogue& c) {
    // Fourteen words in all: six file types and the folder word, each in two languages. Labels of
    // either language are tried with the whole set.
    std::vector<std::string> mots_type;
    for (std::uint8_t t = 0; t < 6; ++t)
        for (Langue l : {francais, anglais})
            mots_type.push_back(
                c.texte("types", regles::nom(static_cast<regles::TypeFichier>(t)), l)
                    .value_or("fichiers"));
    for (Langue l : {francais, anglais})
        mots_type.push_back(c.texte("types", mot_dossiers, l).value_or("dossiers"));
    std::vector<std::string> out;
    static constexpr std::array<std::string_view, 6> nus{"jeter",   "garder",   "accept",
                                                         "discard", "accepter", "keep"};
    for (std::size_t gi = 0; gi < nombre_gabarits; ++gi) {
        const auto g = static_cast<Gabarit>(gi);
        const auto n = nom(g);
        const auto choix = c.choix(g);
        // A template without choices passes; otherwise its first choice must be Jeter,
        // GarderMienne or Vu.
        if (!choix.empty() && choix[0] != Choix::Jeter && choix[0] != Choix::GarderMienne &&
            choix[0] != Choix::Vu)
            out.push_back(fmt::format("{} : le premier bouton n'est pas le choix sûr", n));
        for (Langue l : {francais, anglais}) {
            const auto langue = suffixe(l);
            const auto libelles = c.boutons(g, l);
            // Labels and choices go together by position, so the label checks are skipped for this
            // language when the counts differ.
            if (libelles.size() != choix.size()) {
                out.push_back(fmt::format("{} {} : un libellé par choix", n, langue));
                continue;
            }
            // A lone button may be a bare word. With two or more, a label that is nothing but one
            // of these words is refused: " Keep " matches once trimmed and lowered, "Keep my
            // files" does not.
            if (libelles.size() > 1)
                for (const auto& b : libelles)
                    if (std::find(nus.begin(), nus.end(), minuscules(sans_blancs(b))) != nus.end())
                        out.push_back(fmt::format("{} : libellé nu « {} »", n, b));
            const auto conseil = c.texte(n, "conseil", l);
            const bool avec_type = std::any_of(libelles.begin(), libelles.end(), [](auto& b) {
                return b.find("{type}") != std::string::npos;
            });
            if (!avec_type) {
                verifier_variante(n, langue, libelles, conseil, out);
                continue;
            }
            // The label rules depend on the word put in: premier_mot of "{type}" would be "type",
            // which nobody sees on a button. Each word therefore gets its own copy of the labels.
            for (const auto& mot : mots_type) {
                auto variante = libelles;
                for (auto& b : variante) texte::remplacer(b, "{type}", mot);
                verifier_variante(n, langue, variante, conseil, out);
            }
        }
    }
    return out;
}

namespace {

// Words that may not be used as a word of their own: "sandboxes" is another word.
constexpr auto mots_interdits = std::to_array<std::string_view>({"VM",
                                                                 "machine virtuelle",
                                                                 "sandbox",
                                                                 "bac à sable",
                                                                 "conteneur",
                                                                 "instantané",
                                                                 "snapshot",
                                                                 "fourche",
                                                                 "branche",
                                                                 "diff",
                                                                 "commit",
                                                                 "montage",
                                                                 "noyau",
                                                                 "projection",
                                                                 "espace réservé",
                                                                 "mandataire",
                                                                 "proxy",
                                                                 "TLS",
                                                                 "certificat",
                                                                 "jeton",
                                                                 "SID",
                                                                 "journal signé",
                                                                 "virtual machine",
                                                                 "container",
                                                                 "fork",
                                                                 "branch",
                                                                 "mount",
                                                                 "kernel",
                                                                 "placeholder",
                                                                 "certificate",
                                                                 "token",
                                                                 "signed journal"});

// Phrases and stems that may not appear anywhere in a text: "sauvegard" catches every form.
constexpr auto phrases_interdites =
    std::to_array<std::string_view>({"tout annuler",
                                     "retour en arrière total",
                                     "rien ne peut sortir",
                                     "aucune fuite possible",
                                     "injection de prompt",
                                     "paiements sécurisés",
                                     "protège vos achats",
                                     "preuve",
                                     "journal opposable",
                                     "infalsifiable",
                                     "certifié",
                                     "effacement attesté",
                                     "plus sûr que",
                                     "antivirus",
                                     "anti-arnaque",
                                     "100 %",
                                     "garanti",
                                     "zéro risque",
                                     "inviolable",
                                     "surveillez vos enfants",
                                     "recommandé par",
                                     "rien ne peut partir sans vous",
                                     "rien ne part sans votre accord",
                                     "il ne peut rien envoyer sans vous",
                                     "ne touche jamais vos vrais fichiers",
                                     "il ne voit pas vos mots de passe",
                                     "défaire dans vos comptes en ligne",
                                     "site sûr",
                                     "a vérifié ce site",
                                     "jamais de code",
                                     "jamais de mot de passe",
                                     "chez vous",
                                     "sauvegard",
                                     "rien n'est parti",
                                     "rien n'est sorti",
                                     "nothing can leave",
                                     "guaranteed",
                                     "backed up",
                                     "backup",
                                     "proof",
                                     "certified",
                                     "zero risk",
                                     "antivirus"});

// Whether `terme` stands in `bas` with no letter or digit on either side.
bool mot_entier(const std::u32string& bas, const std::u32string& terme) {
    // bas and terme must already be in lower case, and terme must not be empty, or the search
    // would not advance. A hit inside a longer word does not end the search: in "jetons, jeton"
    // the first hit fails on the "s" and the second succeeds.
    for (std::size_t p = bas.find(terme); p != std::u32string::npos;
         p = bas.find(terme, p + terme.size())) {
        const bool avant = p == 0 || !alphanumerique(bas[p - 1]);
        // The size test comes first, so that a term at the very end of the text reads nothing
        // beyond it.
        const bool apres = p + terme.size() >= bas.size() || !alphanumerique(bas[p + terme.size()]);
        if (avant && apres) return true;
    }
    return false;
}

}  // namespace

// Text and terms are lowered in the same way, so "Proxy" matches "proxy". The views returned point
// at the constant lists and not at texte, so they outlive it.
std::vector<std::string_view> termes_interdits(std::string_view texte) {
    const auto bas = minuscules(decoder(texte));
    std::vector<std::string_view> r;
    for (const auto terme : mots_interdits)
        if (mot_entier(bas, minuscules(decoder(terme)))) r.push_back(terme);
    // A phrase that is also in the first list, or twice in this one, is named once.
    for (const auto terme : phrases_interdites)
        if (bas.find(minuscules(decoder(terme))) != std::u32string::npos &&
            std::find(r.begin(), r.end(), terme) == r.end())
            r.push_back(terme);
    return r;
}

// The order of the checks decides which error is reported. Unreadable text or an unknown choice
// gives Illisible, a missing piece gives Absente, and a breach of the wording rules gives P14.
socle::Resultat<Catalogue, ErreurDonnees> Catalogue::depuis_toml(std::string_view texte) {
    auto doc = toml_min::Document::analyser(texte);
    if (!doc) return socle::echec(ErreurDonnees{Illisible{doc.error().texte()}});
    Catalogue c;
    c.document = std::move(*doc);
    // The version stands before the first header, hence the empty section. It must be an integer:
    // a quoted "1" is reported as absent.
    const auto* version = c.document.trouver("", "version");
    if (!version || !std::holds_alternative<std::int64_t>(*version))
        return socle::echec(ErreurDonnees{Absente{"version"}});
    c.version = std::get<std::int64_t>(*version);
    c.uniques = en_minuscules(liste(c.document, "listes", "uniques"));
    c.inertes = en_minuscules(liste(c.document, "listes", "inertes"));
    for (std::size_t gi = 0; gi < nombre_gabarits; ++gi) {
        const auto g = static_cast<Gabarit>(gi);
        for (Langue l : {francais, anglais})
            if (!c.intention(g, l))
                return socle::echec(
                    ErreurDonnees{Absente{fmt::format("{} {}", nom(g), suffixe(l))}});
        // The key must be present and hold a list, but the list may be empty.
        const auto* choix = liste(c.document, nom(g), "choix");
        if (!choix) return socle::echec(ErreurDonnees{Absente{fmt::format("{} choix", nom(g))}});
        // The raw list is checked, because Catalogue::choix would drop an unknown name and so hide
        // it.
        for (const auto& e : *choix)
            if (std::find(noms_choix.begin(), noms_choix.end(), e) == noms_choix.end())
                return socle::echec(
                    ErreurDonnees{Illisible{fmt::format("{} : choix inconnu {}", nom(g), e)}});
    }
    if (auto violations = verifier_p14(c); !violations.empty())
        return socle::echec(ErreurDonnees{P14{std::move(violations.front())}});
    for (const auto& [cle, t] : c.toutes_les_chaines()) {
        const auto termes = termes_interdits(t);
        if (termes.empty()) continue;
        // Names all the terms found in this one text, in the form ["a", "b"]; the texts after it
        // are not searched.
        std::string liste_termes = "[";
        for (std::size_t i = 0; i < termes.size(); ++i)
            liste_termes += fmt::format("{}\"{}\"", i ? ", " : "", termes[i]);
        liste_termes += "]";
        return socle::echec(
            ErreurDonnees{P14{fmt::format("{} : termes interdits {}", cle, liste_termes)}});
    }
    return c;
}

}  // namespace tesku_revue::catalogue

namespace tesku_revue {

// A Donnees comes back only when both documents have been read. The two readers share
// ErreurDonnees, so either error fits the return type.
socle::Resultat<Donnees, ErreurDonnees> Donnees::embarquees() {
    Donnees d;
    // The list is read first, so that its error is the one reported when both are wrong.
    d.implicites = ESSAYER(implicites::ListeImplicites::depuis_toml(donnees::implicites_toml));
    d.catalogue = ESSAYER(catalogue::Catalogue::depuis_toml(donnees::catalogue_toml));
    return d;
}

}  // namespace tesku_revue
