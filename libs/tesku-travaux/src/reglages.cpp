/*
 * Compares two versions of a person's settings field by field and guards writes to the stored
 * copy. A write passes the owner, version and bounds checks, then needs a presence proof if it
 * lowers protection, then must be recorded, and only then replaces what is stored. The proof is
 * tied to a text built from the list of changes, so the comparison feeds straight into that check.
 */
#include "tesku_travaux/reglages.hpp"

#include <limits>
#include <tuple>

namespace tesku_travaux::reglages {

namespace {

std::string texte_de(const std::string& s) {
    return s;
}
std::string texte_de(bool b) {
    return b ? "true" : "false";
}
std::string texte_de(std::uint16_t n) {
    return std::to_string(n);
}
std::string texte_de(std::uint64_t n) {
    return std::to_string(n);
}
std::string texte_de(const std::optional<std::string>& s) {
    return s ? *s : std::string("null");
}
std::string texte_de(const std::vector<std::string>& v) {
    std::string t = "[";
    // The separator goes before every item but the first: {"/a", "/b"} gives "[/a, /b]" and an
    // empty list gives "[]". These texts end up in the value a proof is matched against, so a new
    // format changes that value too.
    for (std::size_t i = 0; i < v.size(); ++i) t += (i ? ", " : "") + v[i];
    return t + "]";
}
template <class E>
requires std::is_enum_v<E> std::string texte_de(E e) {
    return std::string(tesku_objets::nom(e));
}

constexpr std::uint16_t retention_min = 7;
constexpr std::uint16_t retention_max = 90;

}  // namespace

std::vector<ChangementReglage> changements(const Reglages& anciens, const Reglages& nouveaux) {
    std::vector<ChangementReglage> r;
    std::apply(
        [&](const auto&... champ) {
            auto un = [&](const auto& c) {
                if (c.nom == "personne" || c.nom == "version") return;
                if (anciens.*(c.membre) == nouveaux.*(c.membre)) return;
                // Applies this one change to a copy of the old settings, so the reduction flag
                // tells about this field alone and not about the others changed with it.
                Reglages seul = anciens;
                seul.*(c.membre) = nouveaux.*(c.membre);
                r.push_back({std::string(c.nom), texte_de(anciens.*(c.membre)),
                             texte_de(nouveaux.*(c.membre)),
                             anciens.est_reduction_de_protection(seul)});
            };
            (un(champ), ...);
        },
        Reglages::champs);
    return r;
}

// Joins the reducing changes as key=value in field order, for example "dossiers_couverts=[/a]",
// with ";" between several. It is empty when no change is a reduction.
std::string valeur_defi_reduction(const std::vector<ChangementReglage>& changements) {
    std::string v;
    for (const auto& c : changements) {
        if (!c.reduction) continue;
        if (!v.empty()) v += ";";
        v += c.cle + "=" + c.nouvelle;
    }
    return v;
}

std::string ErreurReglages::texte() const {
    // The case numbers follow the order of the variant's alternatives. Reordering them would give
    // wrong texts, and std::get would throw in cases 1 and 3.
    switch (index()) {
        case 0:
            return "version_perimee";
        case 1:
            return std::string(presence::texte(std::get<Presence>(*this).erreur));
        case 2:
            return "réglages inconnus pour cette personne";
        case 3:
            return "valeur hors bornes : " + std::get<HorsBornes>(*this).champ;
        case 4:
            return "les Réglages d'une autre personne ne se modifient pas depuis ce tube";
        default:
            return "écriture REGLAGE refusée par le carnet";
    }
}

MagasinReglages MagasinReglages::creer(Reglages reglages) {
    MagasinReglages m;
    // The key is copied out first because the next line moves the whole object into the map.
    auto personne = reglages.personne;
    m.par_personne_.emplace(std::move(personne), std::move(reglages));
    return m;
}

std::optional<Reglages> MagasinReglages::lire(const std::string& personne) const {
    auto it = par_personne_.find(personne);
    if (it == par_personne_.end()) return std::nullopt;
    return it->second;
}

socle::Resultat<void, ErreurReglages> MagasinReglages::ecrire(
    const std::string& personne_du_tube, const Reglages& nouveaux, Autorisation autorisation,
    const std::function<bool()>& journaliser) {
    if (nouveaux.personne != personne_du_tube) return socle::echec(ErreurReglages(AutrePersonne{}));
    auto it = par_personne_.find(personne_du_tube);
    if (it == par_personne_.end()) return socle::echec(ErreurReglages(ReglagesInconnus{}));
    const Reglages& stockes = it->second;
    // A writer must send back the version it read; if another write came in between, the numbers
    // differ and nothing changes.
    if (nouveaux.version != stockes.version) return socle::echec(ErreurReglages(VersionPerimee{}));
    if (nouveaux.retention_jours < retention_min || nouveaux.retention_jours > retention_max)
        return socle::echec(ErreurReglages(HorsBornes{"retention_jours"}));
    // This comes after the plain checks so that a stale or out-of-range request does not use up a
    // proof.
    if (stockes.est_reduction_de_protection(nouveaux)) {
        auto consomme = autorisation.presence.consommer(
            personne_du_tube, autorisation.tube, autorisation.preuve,
            presence::VerbeDefi::ReductionProtection,
            valeur_defi_reduction(changements(stockes, nouveaux)), 2,
            presence::Memorisation::Jamais, autorisation.maintenant);
        if (!consomme) return socle::echec(ErreurReglages(Presence{consomme.error()}));
    }
    // Recording comes before the store changes, so a refusal here leaves the old settings in
    // place.
    if (!journaliser()) return socle::echec(ErreurReglages(CarnetRefuse{}));
    Reglages garde = nouveaux;
    // The stored version goes up by one, whatever the caller sent, and stays at the maximum
    // instead of wrapping to 0.
    garde.version = stockes.version == std::numeric_limits<std::uint32_t>::max()
                        ? stockes.version
                        : stockes.version + 1;
    it->second = std::move(garde);
    return {};
}

}  // namespace tesku_travaux::reglages
