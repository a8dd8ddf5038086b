/*
 * Matches paths against three families of extensions, names and path fragments read from TOML, and
 * separately recognises certain executable or macro-bearing formats from their bytes. The loader
 * lower-cases the lists and the classifier lower-cases the path, so both sides must keep the same
 * folding for the plain comparisons to work. A path is tried under two readings of its last
 * component, and one result is kept. The byte check uses none of the lists.
 */
#include "tesku_revue/implicites.hpp"

#include <algorithm>
#include <array>

#include "tesku_revue/regles.hpp"
#include "texte.hpp"

namespace tesku_revue::implicites {

namespace {

using texte::minuscules;

// A missing key, or a value that is not a list, gives an empty list and no error.
std::vector<std::string> liste(const toml_min::Document& d, std::string_view section,
                               std::string_view cle) {
    std::vector<std::string> r;
    const auto* v = d.trouver(section, cle);
    if (const auto* l = v ? std::get_if<toml_min::Liste>(v) : nullptr)
        for (const auto& e : *l) r.push_back(minuscules(e));
    return r;
}

// Both separators count, empty components vanish and each kept one gets a leading slash: "a//B\c"
// becomes "/a/b/c", and an empty path gives an empty string.
std::string chemin_normalise(std::string_view chemin) {
    std::string r;
    std::size_t debut = 0;
    while (debut <= chemin.size()) {
        const auto fin = std::min(chemin.find_first_of("/\\", debut), chemin.size());
        const auto comp = chemin.substr(debut, fin - debut);
        if (!comp.empty()) r += "/" + minuscules(texte::sans_points_finaux(comp));
        debut = fin + 1;
    }
    return r;
}

// A name in lower case, with its extension (empty where it has none).
struct Nom {
    std::string nom;
    std::string extension;

    explicit Nom(std::string_view brut) : nom(minuscules(brut)) {
        // The last dot decides, and something must follow it: "a.tar.gz" gives "gz", ".env" gives
        // "env", and "x." gives none.
        const auto point = brut.rfind('.');
        if (point != std::string_view::npos && point + 1 < brut.size())
            extension = minuscules(brut.substr(point + 1));
    }
};

// Tries the extension, then the whole name, then the path fragments; the first entry that matches
// is returned as the reason.
std::optional<Implicite> essayer(const Famille& f, FamilleImplicite famille, const Nom& n,
                                 const std::string& normalise) {
    const auto& [nom, ext] = n;
    if (!ext.empty() &&
        std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end())
        return Implicite{"." + ext, famille};
    if (std::find(f.noms.begin(), f.noms.end(), nom) != f.noms.end())
        return Implicite{nom, famille};
    for (const auto& c : f.chemins) {
        // The added slash ties a fragment to the start of a component: "hooks/" is found in
        // "/repo/hooks/x" but not in "/repo/myhooks/x". Without a final slash the fragment must
        // end the path.
        const auto motif = "/" + c;
        const bool ok = c.ends_with('/') ? normalise.find(motif) != std::string::npos
                                         : normalise.ends_with(motif);
        if (ok) return Implicite{c, famille};
    }
    return std::nullopt;
}

// A name listed in several families is reported under the first one tried here.
std::optional<Implicite> classer_nom(const ListeImplicites& l, std::string_view brut,
                                     const std::string& normalise) {
    const Nom nom(brut);
    if (auto r = essayer(l.execute, FamilleImplicite::Execute, nom, normalise)) return r;
    if (auto r = essayer(l.conteneurs, FamilleImplicite::Conteneurs, nom, normalise)) return r;
    return essayer(l.configuration_executable, FamilleImplicite::ConfigurationExecutable, nom,
                   normalise);
}

}  // namespace

socle::Resultat<ListeImplicites, ErreurDonnees> ListeImplicites::depuis_toml(
    std::string_view texte) {
    auto doc = toml_min::Document::analyser(texte);
    if (!doc) return socle::echec(ErreurDonnees{Illisible{doc.error().texte()}});
    ListeImplicites l;
    const auto* v = doc->trouver("", "version");
    if (!v || !std::holds_alternative<std::int64_t>(*v))
        return socle::echec(ErreurDonnees{Absente{"version"}});
    l.version = std::get<std::int64_t>(*v);
    const auto sections = doc->sections();
    // An absent section is refused, because read as empty it would make a whole family match
    // nothing without any sign of it.
    for (std::string_view s : {"execute", "conteneurs", "configuration_executable"})
        if (std::find(sections.begin(), sections.end(), s) == sections.end())
            return socle::echec(ErreurDonnees{Absente{std::string(s)}});
    const auto famille = [&](std::string_view s) {
        return Famille{liste(*doc, s, "extensions"), liste(*doc, s, "noms"),
                       liste(*doc, s, "chemins")};
    };
    l.execute = famille("execute");
    l.conteneurs = famille("conteneurs");
    l.configuration_executable = famille("configuration_executable");
    return l;
}

// For "notes.txt:run.exe" the cut name is "notes.txt" and the full one keeps the part after the
// colon, with extension "exe". The full reading wins if the cut one found nothing or if its family
// compares lower; on a tie the cut one stays.
std::optional<Implicite> ListeImplicites::classer(std::string_view chemin) const {
    const auto normalise = chemin_normalise(chemin);
    auto coupe = classer_nom(*this, regles::nom_de_fichier(chemin), normalise);
    const auto entier = regles::nom_complet(chemin);
    if (entier == regles::nom_de_fichier(chemin)) return coupe;
    auto complet = classer_nom(*this, entier, normalise);
    if (!coupe) return complet;
    if (complet && complet->famille < coupe->famille) return complet;
    return coupe;
}

std::optional<std::string_view> contenu_executable(std::span<const std::uint8_t> d) {
    const auto n = d.size();
    const auto debut = [&](std::initializer_list<std::uint8_t> o) {
        // The length is tested first, so a short input is never read past its end.
        return n >= o.size() && std::equal(o.begin(), o.end(), d.begin());
    };
    if (n < 2) return std::nullopt;
    if (debut({0x4D, 0x5A})) return "contenu:MZ";
    if (debut({0x23, 0x21})) return "contenu:#!";
    if (n < 4) return std::nullopt;
    if (debut({0x7F, 0x45, 0x4C, 0x46})) return "contenu:ELF";
    if (debut({0xFE, 0xED, 0xFA, 0xCE}) || debut({0xFE, 0xED, 0xFA, 0xCF}) ||
        debut({0xCE, 0xFA, 0xED, 0xFE}) || debut({0xCF, 0xFA, 0xED, 0xFE}) ||
        debut({0xCA, 0xFE, 0xBA, 0xBE}))
        return "contenu:Mach-O";
    if (debut({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return "contenu:document à macros";
    if (debut({0x50, 0x4B, 0x03, 0x04})) {
        static constexpr std::string_view motif = "vbaproject.bin";
        // Only the first 4096 bytes are searched, and the 14-byte name must lie wholly inside
        // them, so the last start tried is 4082.
        const auto fin = std::min<std::size_t>(n, 4096);
        for (std::size_t i = 0; i + motif.size() <= fin; ++i) {
            bool egal = true;
            for (std::size_t j = 0; j < motif.size() && egal; ++j) {
                auto c = d[i + j];
                // The name sought is in lower case, so folding the ASCII capitals of the data is
                // enough.
                if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
                egal = c == static_cast<std::uint8_t>(motif[j]);
            }
            if (egal) return "contenu:document à macros";
        }
    }
    return std::nullopt;
}

}  // namespace tesku_revue::implicites
