/*
 * Splits a multipart body into text fields and attached files. The main loop walks from one
 * delimiter to the next, separates each part's headers from its content, and reads the name and
 * file name from the headers. Fields keep their text; files keep only names, size and whether they
 * look binary. Any structural fault or exceeded limit discards the whole result.
 */
#include <cstring>

#include "socle/utf8.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/chaines.hpp"

namespace tesku_porte::analyse {

namespace {

// The first occurrence of `motif` at or after `debut`; a linear-time search.
std::size_t chercher(std::string_view texte, std::string_view motif, std::size_t debut) {
    // Keeps the size subtraction below from wrapping round.
    if (debut > texte.size()) return std::string_view::npos;
    const void* p =
        ::memmem(texte.data() + debut, texte.size() - debut, motif.data(), motif.size());
    return p == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(p) - texte.data());
}

std::string texte_de(std::string_view octets) {
    if (socle::est_utf8(octets)) return std::string(octets);
    return socle::utf8_avec_remplacement(octets);
}

struct Disposition {
    std::string nom;
    std::optional<std::string> nom_fichier;
};

Disposition lire_en_tetes(std::string_view bloc) {
    Disposition d;
    const std::string texte = texte_de(bloc);
    // The views below point into `texte`, which must therefore outlive the loop.
    std::string_view reste = texte;
    while (!reste.empty()) {
        const auto fin = reste.find('\n');
        std::string_view ligne = reste.substr(0, fin);
        reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
        if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
        const auto deux_points = ligne.find(':');
        if (deux_points == std::string_view::npos) continue;
        if (!chaines::egal_ascii_sans_casse(chaines::rogner(ligne.substr(0, deux_points)),
                                            "content-disposition"))
            continue;
        // `parametre` starts reading after the first ";". The added prefix makes it see the entire
        // value, so a name is found even when no disposition type comes before it.
        const std::string valeur = "x;" + std::string(ligne.substr(deux_points + 1));
        d.nom = parametre(valeur, "name").value_or(std::string());
        // Overwritten together with the name, so the last such header of a part wins.
        d.nom_fichier = parametre(valeur, "filename");
    }
    return d;
}

}  // namespace

socle::Resultat<Multipart, ErreurMultipart> analyser_multipart(std::string_view frontiere,
                                                               std::string_view corps) {
    const std::string delimiteur = "--" + std::string(frontiere);
    std::size_t p = chercher(corps, delimiteur, 0);
    // Text before the first delimiter is ignored, but a body without a delimiter is an error.
    if (p == std::string_view::npos) return socle::echec(ErreurMultipart::Structure);
    Multipart m;
    std::size_t parties = 0;
    while (true) {
        std::size_t debut = p + delimiteur.size();
        // The closing delimiter is the only successful way out; whatever follows it is not read.
        if (corps.substr(debut, 2) == "--") return m;
        if (corps.substr(debut, 2) == "\r\n")
            debut += 2;
        else if (corps.substr(debut, 1) == "\n")
            debut += 1;
        // The count is judged before a 2,001st part is looked at, even an unfinished one.
        if (parties >= limite_parties) return socle::echec(ErreurMultipart::Limite);
        const std::size_t suivant = chercher(corps, delimiteur, debut);
        // A part must be ended by another delimiter, so a body cut short is refused rather than
        // returned in part.
        if (suivant == std::string_view::npos) return socle::echec(ErreurMultipart::Structure);
        ++parties;
        // The line break before the next delimiter belongs to that delimiter. Just one is removed,
        // so content that ends in a line break of its own keeps it.
        std::string_view partie = corps.substr(debut, suivant - debut);
        if (partie.ends_with("\r\n"))
            partie.remove_suffix(2);
        else if (partie.ends_with("\n"))
            partie.remove_suffix(1);
        std::string_view bloc = partie;
        std::string_view contenu;
        if (const auto blanc = partie.find("\r\n\r\n"); blanc != std::string_view::npos) {
            bloc = partie.substr(0, blanc);
            contenu = partie.substr(blanc + 4);
        } else if (const auto lf = partie.find("\n\n"); lf != std::string_view::npos) {
            bloc = partie.substr(0, lf);
            contenu = partie.substr(lf + 2);
        }
        Disposition d = lire_en_tetes(bloc);
        // An empty or overlong file name comes back absent from `parametre`, and such a part is
        // kept as a field with its full text.
        if (d.nom_fichier) {
            m.fichiers.push_back(FichierJoint{std::move(d.nom), std::move(*d.nom_fichier),
                                              contenu.size(), semble_binaire(contenu)});
        } else {
            // Separate from the limit on parts, since files do not count here.
            if (m.champs.size() >= limite_champs_multipart)
                return socle::echec(ErreurMultipart::Limite);
            std::string valeur = texte_de(contenu);
            const bool vide = chaines::rogner(valeur).empty();
            m.champs.ajouter(std::move(d.nom), std::move(valeur), vide);
        }
        // The delimiter that ended this part opens the next one.
        p = suivant;
    }
}

}  // namespace tesku_porte::analyse
