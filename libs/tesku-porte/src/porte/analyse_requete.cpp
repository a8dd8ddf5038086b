// Reading a request once for the site checks: its sites, its fields, the texts searched for
// personal data, the bytes it carries out and whether it is a plain read.
#include "socle/sature.hpp"
#include "socle/utf8.hpp"
#include "tesku_porte/detecteurs.hpp"
#include "tesku_porte/domaine.hpp"
#include "tesku_porte/porte.hpp"

namespace tesku_porte::porte {

namespace {

using socle::ajouter_sature;

// Valid text passes unchanged; otherwise the invalid parts are replaced, so the length may differ
// from the input.
std::string en_utf8(std::string octets) {
    if (socle::est_utf8(octets)) return octets;
    return socle::utf8_avec_remplacement(octets);
}

bool dans_liste(std::string_view nom, const std::vector<std::string>& liste) {
    for (const std::string& e : liste)
        if (chaines::egal_ascii_sans_casse(nom, e)) return true;
    return false;
}

// The bytes of a "cookie" header whose names are not known for the site.
std::uint64_t cookies_inhabituels(std::string_view valeur, const EnsembleTexte* connus) {
    // Sizes are counted on the converted text, which for invalid input may not equal the raw byte
    // count.
    const std::string t = en_utf8(std::string(valeur));
    std::uint64_t somme = 0;
    std::string_view reste = t;
    while (true) {
        const auto fin = reste.find(';');
        const std::string_view morceau = chaines::rogner(reste.substr(0, fin));
        if (!morceau.empty()) {
            const std::string_view nom = chaines::rogner(morceau.substr(0, morceau.find('=')));
            // With "sid" known, "sid=abc; x=12" counts 4 bytes, those of "x=12". A null set means
            // that no cookie is known for the site, and every one counts.
            if (connus == nullptr || !connus->contains(nom))
                somme = ajouter_sature(somme, morceau.size());
        }
        if (fin == std::string_view::npos) break;
        reste = reste.substr(fin + 1);
    }
    return somme;
}

// Adds up the header bytes that could carry data out. A cookie header is judged cookie by cookie;
// any other header outside the ordinary list counts with its name and value.
std::uint64_t en_tetes_inhabituels(const JeuRegles& regles, const Requete& r,
                                   const EtatTravailPorte& etat, const std::string& domaine) {
    const auto connus = etat.cookies_connus.find(domaine);
    const EnsembleTexte* cookies = connus == etat.cookies_connus.end() ? nullptr : &connus->second;
    std::uint64_t somme = 0;
    for (const requete::EnTete& e : r.en_tetes) {
        const std::string nom = chaines::minuscules_ascii(chaines::rogner(e.nom));
        if (nom == "cookie")
            somme = ajouter_sature(somme, cookies_inhabituels(e.valeur, cookies));
        else if (!dans_liste(nom, regles.en_tetes_ordinaires))
            somme = ajouter_sature(somme, ajouter_sature(e.nom.size(), e.valeur.size()));
    }
    return somme;
}

}  // namespace

AnalyseRequete analyser_requete(const JeuRegles& regles, const Requete& r,
                                const EtatTravailPorte& etat) {
    AnalyseRequete a;
    a.domaine_hote = domaine::domaine_enregistrable(r.hote_seul(), regles.suffixes_enregistrables);

    a.corps = analyse::analyser_corps(r.en_tete_texte("content-type"), r.corps);
    // The fields are moved out so that body and query fields form one list; the emptied member is
    // then reset to a defined state.
    a.champs = std::move(a.corps.champs);
    a.corps.champs = analyse::Champs{};
    // Taken before the query's fields are added, so it counts those of the body alone.
    a.champs_du_corps = a.champs.size();
    auto [requete, tronque] = analyse::analyser_formulaire(r.chaine_requete());
    (void)tronque;  // a cut query still counts by the fields it gave
    a.champs.etendre(requete);

    a.texte_chemin = en_utf8(analyse::decoder_pourcent(r.chemin, true));
    a.corps_vide = r.corps.empty();
    if (!a.corps_vide)
        a.texte_corps = en_utf8(analyse::decoder_pourcent(
            std::string_view(r.corps).substr(0, texte_corps_maximal), true));

    // Depends on the registrable domain found above, since known cookies are stored by domain.
    const std::uint64_t inhabituels = en_tetes_inhabituels(regles, r, etat, a.domaine_hote);
    a.en_tetes_inhabituels = inhabituels != 0;

    const std::uint64_t chemin = ajouter_sature(r.chemin_seul().size(), r.chaine_requete().size());
    // A path of 20 bytes, a query of 10, a body of 100 and unusual headers of 5 give 135.
    a.taille_estimee = ajouter_sature(ajouter_sature(chemin, r.taille_corps), inhabituels);

    // A read must carry nothing out: a GET or HEAD with no body, no e-mail and no unusual header,
    // and a path and query short enough not to hide data. One unknown cookie is enough to make a
    // GET count as more than a read.
    a.lit = (r.methode == "GET" || r.methode == "HEAD") && r.taille_corps == 0 && !r.courriel &&
            inhabituels == 0 && chemin <= regles.longueur_lecture;
    a.lecture_simple =
        a.lit && r.chaine_requete().empty() && r.chemin_seul().size() <= regles.longueur_lecture;

    const auto page = r.page_declaree();
    // Without a declared page the request is treated as coming from its own host.
    a.domaine_page = page ? domaine::domaine_enregistrable(*page, regles.suffixes_enregistrables)
                          : a.domaine_hote;
    // A read is attached to the page that asked for it, so a page's images from another domain
    // count under the page. Anything that sends data is attached to the domain receiving it.
    a.domaine_rattachement = a.lit ? a.domaine_page : a.domaine_hote;
    return a;
}

bool regle_applicable(const Regle& regle, const JeuRegles& regles, const Requete& r,
                      const AnalyseRequete& a) {
    return std::visit(
        [&]<class C>(const C& c) {
            if constexpr (std::is_same_v<C, regles::condition::NumeroCarte>) {
                return a.un_texte(detecteurs::contient_numero_carte);
            } else if constexpr (std::is_same_v<C, regles::condition::ChampCarte>) {
                // Each name is judged once and the result is looked up by field key; an empty card
                // field does not trigger the rule.
                const auto nommes = a.champs.noms_tels_que(
                    [&](std::string_view nom) { return dans_liste(chaines::rogner(nom), c.noms); });
                for (const analyse::Champ& champ : a.champs)
                    if (!champ.vide && nommes[champ.cle]) return true;
                return false;
            } else if constexpr (std::is_same_v<C, regles::condition::Prestataire>) {
                // Loading a payment provider's page is not a payment, so only other methods can
                // match.
                if (r.methode == "HEAD" || r.methode == "GET") return false;
                for (const std::string& p : regles.prestataires_paiement)
                    if (domaine::sous_domaine_de(a.domaine_hote, p)) return true;
                return false;
            } else if constexpr (std::is_same_v<C, regles::condition::Courriel>) {
                return r.courriel.has_value();
            } else if constexpr (std::is_same_v<C, regles::condition::Volume>) {
                // The limit itself is still allowed; the rule applies from one byte more.
                return r.taille_corps > c.octets;
            } else {
                // Conditions without a test above never apply through this function.
                return false;
            }
        },
        regle.condition);
}

// Rules of a lower class than the current choice are skipped without running their tests. With
// matching rules of priorities 1, 3, 3 and 2, the third is returned.
std::optional<Regle> choisir_regle(const JeuRegles& regles, const Requete& r,
                                   const AnalyseRequete& a) {
    const Regle* choisie = nullptr;
    for (const Regle& regle : regles.regles) {
        if (choisie != nullptr &&
            regles::priorite(regle.classe) < regles::priorite(choisie->classe))
            continue;
        // Among rules of the highest class the last one wins.
        if (regle_applicable(regle, regles, r, a)) choisie = &regle;
    }
    if (choisie == nullptr) return std::nullopt;
    // Returned as a copy, so the result does not depend on the life of the rule set.
    return *choisie;
}

// Drops an optional "Bearer " prefix before the lookup. This is not a pure test: a success renews
// the identifier, and each call sweeps out expired ones.
bool valide_pour_suivi(SuiviEditeur& suivi, std::uint64_t maintenant, std::string_view valeur) {
    return suivi.valide(DeclarationEditeur::identifiant_presente(valeur), maintenant);
}

}  // namespace tesku_porte::porte
