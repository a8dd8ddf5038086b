// Rollback plans computed from a job's entries and the current state of its files.
#include "tesku_carnet/retour.hpp"

#include <algorithm>

#include "socle/hexa.hpp"
#include "socle/sature.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/chemin.hpp"

TESKU_CBOR_INSTANCIER(tesku_carnet::retour::PlanRetourCarnet);

namespace tesku_carnet::retour {

namespace {

using Cas = ErreurCarnet::Cas;
using resume::FichierFusion;

// Only ASCII letters are folded: 'P' is 80, and 80 - 65 + 97 gives 112, 'p'. Any other byte passes
// through unchanged.
char minuscule(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Looks only at what follows the last dot of the last path component. With "psd" in the list,
// "img/Logo.PSD" matches, while "x.psd/logo" has no dot in its name and does not. The list's
// extensions are written without their dot.
bool est_unique(std::string_view chemin, const std::vector<std::string>& extensions) {
    const auto barre = chemin.rfind('/');
    const std::string_view nom =
        barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.rfind('.');
    if (point == std::string_view::npos) return false;
    const std::string_view ext = nom.substr(point + 1);
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) {
        return e.size() == ext.size() &&
               std::equal(e.begin(), e.end(), ext.begin(),
                          [](char a, char b) { return minuscule(a) == minuscule(b); });
    });
}

// The pointers lead into `r`, which must outlive the list. A summary that is neither a merge nor
// an undo gives an empty one.
const std::vector<const FichierFusion*> fichiers_de(const resume::Resume& r) {
    std::vector<const FichierFusion*> f;
    if (const auto* fu = std::get_if<resume::FusionCarnet>(&r))
        for (const auto& x : fu->fichiers) f.push_back(&x);
    if (const auto* d = std::get_if<resume::DefaireCarnet>(&r))
        for (const auto& x : d->fichiers) f.push_back(&x.fichier);
    return f;
}

}  // namespace

// The mark goes before the last extension: "notes/plan.txt" gives "notes/plan (retour).txt" and
// "a.tar.gz" gives "a.tar (retour).gz". A name with no dot, or whose only dot is the first
// character, takes it at the end: ".profile" gives ".profile (retour)".
std::string nom_retour(std::string_view chemin) {
    const auto barre = chemin.rfind('/');
    const std::string dossier(barre == std::string_view::npos ? "" : chemin.substr(0, barre + 1));
    const std::string_view nom =
        barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
    const auto point = nom.rfind('.');
    if (point == std::string_view::npos || point == 0)
        return dossier + std::string(nom) + " (retour)";
    return dossier + std::string(nom.substr(0, point)) + " (retour)." +
           std::string(nom.substr(point + 1));
}

// The digest is taken over the plan's CBOR encoding under the plan domain, so it cannot pass for
// the digest of another kind of data. Signing and verifying both come through here and must keep
// the same dialect and domain.
ResultatCarnet<Condense> condense_plan(const PlanRetourCarnet& plan) {
    const auto octets =
        ESSAYER_AVEC(ErreurCarnet::interne_de, cbor::encoder(plan, cbor::dialecte_journal));
    return crypto::condense_domaine(crypto::domaine::plan, octets);
}

ResultatCarnet<void> signer_plan(const coffre::Coffre& coffre, PlanRetourCarnet& plan) {
    // From here until the assignment below the plan holds no signature. If the digest or the
    // signing fails, the caller is left with an empty one, which verifier_plan refuses by its
    // length.
    plan.signature.octets.clear();
    const Condense c = ESSAYER(condense_plan(plan));
    const auto s = ESSAYER_AVEC(ErreurCarnet::du_coffre, coffre.signer(c.octets()));
    plan.signature.octets.assign(s.begin(), s.end());
    return {};
}

// Refuses in a fixed order: signature length, public key, signature, then time. The expiry is
// looked at last, so a plan that is both altered and out of date is reported as invalid, not as
// expired.
ResultatCarnet<void> verifier_plan(const carnet::Carnet& carnet, const PlanRetourCarnet& plan) {
    // An Ed25519 signature is 64 bytes long, so a plan that was never signed stops here.
    if (plan.signature.octets.size() != 64)
        return socle::echec(ErreurCarnet::de(Cas::PlanInvalide, "signature"));
    const auto publique =
        ESSAYER_AVEC(ErreurCarnet::du_coffre, carnet.cles().coffre().cle_publique());
    // A bad key is the journal's own trouble, hence an internal error and not an invalid plan.
    if (!crypto::cle_publique_valide(publique))
        return socle::echec(ErreurCarnet::interne("clé publique"));
    const Condense c = ESSAYER(condense_plan(plan));
    if (!crypto::verifier_ed25519(publique, c.octets(), plan.signature.octets))
        return socle::echec(ErreurCarnet::de(Cas::PlanInvalide, "signature"));
    // The limit itself is already too late: with expire_a at 1000, a plan passes at 999 and is
    // refused at 1000.
    if (carnet.horloge().maintenant() >= plan.expire_a)
        return socle::echec(ErreurCarnet::de(Cas::PlanExpire));
    return {};
}

// Marks, index for index with plan.lignes, the lines whose entry would go where a file the person
// chose to keep now stands. Say the job replaced folder "a" by file "a", untouched since: the
// folder's line proposes Remettre, and choosing GarderCree on the file's line holds "a", so the
// folder's line is marked.
std::vector<bool> places_tenues(const PlanRetourCarnet& plan) {
    std::vector<bool> r(plan.lignes.size(), false);
    std::vector<const LignePlanCarnet*> gardes;
    // The explicit choice is enough here. GarderCree is proposed by default only for a created
    // file that has since gone, and such a file occupies nothing.
    for (const auto& l : plan.lignes)
        if (l.cas == CasRetour::R3 && l.type_entree != TypeEntree::Repertoire && l.choix &&
            std::holds_alternative<GarderCree>(*l.choix) &&
            std::holds_alternative<EtatPresent>(l.actuel))
            gardes.push_back(&l);
    if (gardes.empty()) return r;
    for (std::size_t i = 0; i < plan.lignes.size(); ++i) {
        const auto& l = plan.lignes[i];
        // These cases give nothing back, so they cannot want a place.
        if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7) continue;
        // The person's choice goes before the proposal. A line with neither, such as an R2U still
        // undecided, is passed over.
        const std::optional<ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        if (!choix || !(std::holds_alternative<RemettreSous>(*choix) ||
                        std::holds_alternative<Remettre>(*choix) ||
                        std::holds_alternative<RendreAvant>(*choix)))
            continue;
        // Where the line puts an entry back.
        std::string_view cible = l.chemin;
        // A new name carries its own path. Otherwise a moved file goes back to its former path,
        // and anything else to the line's path.
        if (const auto* sous = std::get_if<RemettreSous>(&*choix))
            cible = sous->chemin;
        else if (l.cas == CasRetour::R8 && l.chemin_avant)
            cible = *l.chemin_avant;
        // On the very path of a kept file only a folder's line is blocked. Below that path every
        // target is, since a file cannot contain entries.
        r[i] = std::any_of(gardes.begin(), gardes.end(), [&](const LignePlanCarnet* g) {
            const std::string_view p = g->chemin;
            if (cible == p) return l.type_entree == TypeEntree::Repertoire;
            return tesku_objets::chemin::sous_dossier(cible, p);
        });
    }
    return r;
}

// Marks the folder lines set to come back under another name although their own path will be free.
// Say the job replaced folder "a" by file "a" and the file was changed since: the folder's line
// proposes "a (retour)". If the person picks RendreAvant for the file, which has no earlier
// version, the file goes away and the folder's line is marked.
std::vector<bool> places_liberees(const PlanRetourCarnet& plan) {
    std::vector<bool> r(plan.lignes.size(), false);
    // True when the line takes a present file away and puts nothing in its place. Folders, and
    // lines that cannot come back, never free a path here.
    const auto retire = [](const LignePlanCarnet& f) {
        const std::optional<ChoixRetour> choix = f.choix ? f.choix : f.proposition;
        if (f.type_entree == TypeEntree::Repertoire || f.non_rendable || !choix ||
            !std::holds_alternative<EtatPresent>(f.actuel))
            return false;
        // A file the job created: giving back what was there before takes it away.
        return (std::holds_alternative<RendreAvant>(*choix) && !f.version_avant) ||
               std::holds_alternative<Retirer>(*choix);
    };
    for (std::size_t i = 0; i < plan.lignes.size(); ++i) {
        const auto& l = plan.lignes[i];
        // Only R5 means that a deleted entry found its name taken; a folder whose path was already
        // counted as free is in R4 instead.
        if (l.type_entree != TypeEntree::Repertoire || l.cas != CasRetour::R5) continue;
        const std::optional<ChoixRetour> choix = l.choix ? l.choix : l.proposition;
        if (!choix || !std::holds_alternative<RemettreSous>(*choix)) continue;
        r[i] = std::any_of(plan.lignes.begin(), plan.lignes.end(), [&](const LignePlanCarnet& f) {
            return f.chemin == l.chemin && retire(f);
        });
    }
    return r;
}

namespace {

bool choix_egaux(const ChoixRetour& a, const ChoixRetour& b) {
    return a == b;
}

// R2U is the one case offered without a default, so the person must decide it. The error carries
// the path of the first line still waiting.
ResultatCarnet<void> choix_requis(const PlanRetourCarnet& plan) {
    for (const auto& l : plan.lignes)
        if (l.cas == CasRetour::R2U && !l.choix)
            return socle::echec(ErreurCarnet::de(Cas::ChoixRequis, l.chemin));
    return {};
}

// The conditions capture nothing, which lets them convert to plain function pointers and the whole
// table be constexpr.
struct RangRegle {
    bool (*condition)(const FaitsChemin&);
    RegleRetour regle;
};

// Read from the top: the first row whose condition holds decides. A row may count on every row
// above it having failed.
constexpr std::array regles{
    // Nothing can be done where the path, or its former place, cannot be reached.
    RangRegle{[](const FaitsChemin& f) { return f.inaccessible; }, RegleRetour::Inaccessible},
    // A file the job changed, moved or deleted comes back only from its earlier version: none
    // when it was kept without undo, none when none was recorded, none when the store lost it.
    // A folder holds no version: a removed one is simply made again.
    RangRegle{[](const FaitsChemin& f) { return !f.creation && !f.dossier && f.sans_retour; },
              RegleRetour::SansRetour},
    RangRegle{[](const FaitsChemin& f) { return !f.creation && !f.dossier && !f.version_avant; },
              RegleRetour::SansVersion},
    RangRegle{[](const FaitsChemin& f) { return !f.creation && !f.dossier && !f.version_presente; },
              RegleRetour::VersionRetiree},
    // Created by the job and gone since: left so.
    RangRegle{[](const FaitsChemin& f) { return f.actuel_absent && f.creation; },
              RegleRetour::CreeDisparu},
    // Deleted by the job, its path free now or freed by the same undo: put back.
    RangRegle{[](const FaitsChemin& f) { return f.actuel_absent && f.suppression; },
              RegleRetour::SupprimeLibre},
    RangRegle{[](const FaitsChemin& f) { return f.libere && f.suppression; },
              RegleRetour::SupprimeLibre},
    // Created by the job and untouched since: removed, unless kept.
    RangRegle{[](const FaitsChemin& f) { return f.present && f.creation && f.intact; },
              RegleRetour::CreeIntact},
    // Deleted by the job, its name taken since: put back beside it, or not at all.
    RangRegle{[](const FaitsChemin& f) { return f.present && f.suppression; },
              RegleRetour::SupprimeOccupe},
    // Changed in place by the job and untouched since: its earlier version comes back.
    RangRegle{[](const FaitsChemin& f) {
                  // `intact` implies that the file is present with the digest the job left, so
                  // presence needs no test of its own.
                  return !f.creation && !f.suppression && !f.deplace && f.intact;
              },
              RegleRetour::ModifieIntact},
    // Moved by the job and untouched since: back beside its former name when that is taken,
    // else back to it.
    RangRegle{[](const FaitsChemin& f) {
                  // This row must stay above the next one, whose condition also holds when the
                  // former path is taken.
                  return !f.creation && !f.suppression && f.deplace && f.intact && f.avant_present;
              },
              RegleRetour::DeplaceOccupe},
    RangRegle{
        [](const FaitsChemin& f) { return !f.creation && !f.suppression && f.deplace && f.intact; },
        RegleRetour::DeplaceLibre},
    // Changed since the job: the earlier version by default when the file is gone, no default
    // when its inside cannot be compared, else the person's version.
    RangRegle{[](const FaitsChemin& f) { return f.actuel_absent; }, RegleRetour::ModifieDisparu},
    RangRegle{[](const FaitsChemin& f) { return f.unique; }, RegleRetour::ModifieUnique},
    RangRegle{[](const FaitsChemin&) { return true; }, RegleRetour::ModifieAutre},
};

using Enregistrements = std::vector<std::pair<resume::FichierFusion, std::uint64_t>>;

// The job's records, each path once per kind of entry with its latest record and the entry's
// number, and what the plan takes straight from the entries: the folders the merges made and
// the held actions that were let go.
Enregistrements enregistrements(const std::vector<carnet::EntreeLue>& entrees,
                                std::string_view travail, PlanRetourCarnet& plan) {
    Enregistrements fichiers;
    // A path whose kind the job changed holds two records, the old entry's removal and the new
    // entry: a later record replaces only the one of its own kind, so that both are undone.
    auto fusionner = [&](const resume::FichierFusion& f, std::uint64_t n) {
        // The old record is erased and the new one appended, so the list follows the order of
        // latest records. If entries 4 and 9 both touch file "a", one record remains, with number
        // 9, and modifie_depuis searches after that number.
        std::erase_if(fichiers, [&](const auto& x) {
            return x.first.chemin == f.chemin && x.first.type_entree == f.type_entree;
        });
        fichiers.emplace_back(f, n);
    };
    for (const auto& e : entrees) {
        // An entry without a body gives nothing here, though plan_retour still counts it as proof
        // that the job exists.
        if (!e.travail || *e.travail != travail || !e.corps) continue;
        const auto& r = e.corps->resume;
        if (const auto* fu = std::get_if<resume::FusionCarnet>(&r)) {
            for (const auto& f : fu->fichiers) fusionner(f, e.n);
            // Several merges may name the same folder; it is listed once.
            for (const auto& d : fu->dossiers_crees)
                if (std::find(plan.dossiers_a_retirer_si_vides.begin(),
                              plan.dossiers_a_retirer_si_vides.end(),
                              d) == plan.dossiers_a_retirer_si_vides.end())
                    plan.dossiers_a_retirer_si_vides.push_back(d);
        } else if (const auto* d = std::get_if<resume::DefaireCarnet>(&r)) {
            // An undo's records replace the merge's in the same way, so the line starts from what
            // the job last left on disk.
            for (const auto& f : d->fichiers) fusionner(f.fichier, e.n);
        } else if (const auto* rt = std::get_if<resume::RetenueCarnet>(&r)) {
            // Only an action with a recorded result and a release time has really gone out; one
            // still held, or never released, leaves nothing to report.
            if (rt->phase == resume::PhaseRetenue::Resultat && rt->relachee_a)
                plan.non_defaisables.push_back({rt->classe, rt->resume_hote.site, *rt->relachee_a});
        }
    }
    return fichiers;
}

// Whether what stands at the path now goes with the same undo.
// A file the job replaced by a folder: the folder is one the merge made, and the same undo
// empties and removes it before the file comes back, so the file's path counts as free.
// A folder reads as present with no digest of its own.
// A folder the job replaced by a file: the file is one the job created and is untouched
// since, so the same undo removes it before the folder is made again.
bool libere_par_le_retour(const PlanRetourCarnet& plan, const Enregistrements& fichiers,
                          const EtatChemin& actuel, const std::string& chemin) {
    const auto* p = std::get_if<EtatPresent>(&actuel);
    // Absent and inaccessible paths are not freed by the undo: rows of their own in the table deal
    // with them.
    if (!p) return false;
    // A default digest marks a folder. It counts as leaving only if a merge made it, so the plan's
    // folder list must be complete before this is called.
    if (p->condense == Condense{})
        return std::find(plan.dossiers_a_retirer_si_vides.begin(),
                         plan.dossiers_a_retirer_si_vides.end(),
                         chemin) != plan.dossiers_a_retirer_si_vides.end();
    // The digest must still be the one the job left. A created file changed since then may be
    // kept, so its path does not count as free.
    return std::any_of(fichiers.begin(), fichiers.end(), [&](const auto& x) {
        const auto& f = x.first;
        return f.chemin == chemin && f.type_entree != TypeEntree::Repertoire &&
               f.nature == NatureChangement::Creation && f.condense_apres == p->condense;
    });
}

// A line's record and current state, before its case is known.
LignePlanCarnet ligne_de(const resume::FichierFusion& f, const EtatActuel& etat) {
    LignePlanCarnet l;
    l.chemin = f.chemin;
    l.chemin_avant = f.chemin_avant;
    l.type_entree = f.type_entree;
    l.version_avant = f.version_avant;
    l.condense_apres = f.condense_apres;
    l.mode_avant = f.mode_avant;
    // This state is kept in the signed plan, and controler_plan compares it with the disk again
    // later.
    l.actuel = etat.etat(f.chemin);
    // The former path is looked at only for a moved entry; for the others actuel_avant stays
    // empty.
    if (f.chemin_avant) l.actuel_avant = etat.etat(*f.chemin_avant);
    return l;
}

FaitsChemin faits_de(const resume::FichierFusion& f, const LignePlanCarnet& l,
                     const std::optional<magasin::EtatVersionCarnet>& etat_version, bool libere,
                     bool unique) {
    // The facts may be false simply because nothing was looked up. version_presente is false for a
    // created file, for instance, so the rows of the table that read it first rule out creations
    // and folders. Likewise `intact` is false when the record holds no digest to compare.
    const auto* present = std::get_if<EtatPresent>(&l.actuel);
    return {
        .inaccessible =
            std::holds_alternative<EtatInaccessible>(l.actuel) ||
            (l.actuel_avant && std::holds_alternative<EtatInaccessible>(*l.actuel_avant)),
        .creation = f.nature == NatureChangement::Creation,
        .suppression = f.nature == NatureChangement::Suppression,
        .dossier = f.type_entree == TypeEntree::Repertoire,
        .sans_retour = f.sans_retour,
        .version_avant = f.version_avant.has_value(),
        .version_presente =
            etat_version && std::holds_alternative<magasin::Presente>(*etat_version),
        .actuel_absent = std::holds_alternative<EtatAbsent>(l.actuel),
        .libere = libere,
        .present = present != nullptr,
        .intact = present && f.condense_apres && present->condense == *f.condense_apres,
        .deplace = f.chemin_avant.has_value(),
        .avant_present = l.actuel_avant && std::holds_alternative<EtatPresent>(*l.actuel_avant),
        .unique = unique,
    };
}

// Why a line of a rule that gives nothing back cannot come back, and since when.
std::pair<RaisonRetrait, std::optional<std::uint64_t>> retrait_de(
    RegleRetour regle, const std::optional<magasin::EtatVersionCarnet>& etat_version) {
    switch (regle) {
        case RegleRetour::Inaccessible:
            return {RaisonRetrait::DossierInaccessible, std::nullopt};
        case RegleRetour::SansRetour:
            return {RaisonRetrait::SansRetour, std::nullopt};
        case RegleRetour::SansVersion:
            return {RaisonRetrait::Absente, std::nullopt};
        default:
            break;
    }
    // Only VersionRetiree gets this far. That rule needs a recorded version of an entry that is
    // neither created nor kept without undo, which is when plan_retour asks the store, so the
    // optional is filled. Presente was ruled out by the same rule, which leaves Absente and
    // Retiree.
    if (const auto* a = std::get_if<magasin::Absente>(&*etat_version))
        return {a->raison, std::nullopt};
    const auto& r = std::get<magasin::Retiree>(*etat_version);
    return {r.raison, r.quand};
}

// Sets the line's case with what it proposes and offers, or why it cannot come back.
void appliquer_regle(LignePlanCarnet& l, RegleRetour regle,
                     const std::optional<magasin::EtatVersionCarnet>& etat_version) {
    // The line keeps the case, but the offers below are chosen by the rule, because one case can
    // cover several: R3 stands for a created file both gone and untouched, with different offers.
    l.cas = cas_de(regle);
    // Such a line gets no proposal and no offered choice, so valider_plan refuses any choice made
    // for it.
    if (l.cas == CasRetour::R6 || l.cas == CasRetour::R7) {
        l.non_rendable = retrait_de(regle, etat_version);
        return;
    }
    // When there is a proposal it is also the first of the offers, so accepting the default by
    // name is a valid choice.
    auto offrir = [&](std::optional<ChoixRetour> proposition, std::vector<ChoixRetour> offerts) {
        l.proposition = std::move(proposition);
        l.choix_offerts = std::move(offerts);
    };
    switch (regle) {
        case RegleRetour::CreeDisparu:
            offrir(GarderCree{}, {GarderCree{}});
            return;
        case RegleRetour::SupprimeLibre:
            offrir(Remettre{}, {Remettre{}});
            return;
        case RegleRetour::CreeIntact:
            offrir(Retirer{}, {Retirer{}, GarderCree{}});
            return;
        case RegleRetour::SupprimeOccupe: {
            // A deleted "a.txt" whose name is taken is offered as "a (retour).txt".
            const RemettreSous sous{nom_retour(l.chemin)};
            offrir(sous, {sous, NePasRemettre{}});
            return;
        }
        case RegleRetour::ModifieIntact:
            offrir(RendreAvant{}, {RendreAvant{}});
            return;
        case RegleRetour::DeplaceOccupe: {
            // The new name is built from the former path, not the present one. It can be read
            // without a test because this rule holds only for a moved entry.
            const RemettreSous sous{nom_retour(*l.chemin_avant)};
            offrir(sous, {sous, NePasRemettre{}});
            return;
        }
        case RegleRetour::DeplaceLibre:
            offrir(Remettre{}, {Remettre{}, NePasRemettre{}});
            return;
        case RegleRetour::ModifieDisparu:
            offrir(RendreAvant{}, {RendreAvant{}, GarderActuelle{}});
            return;
        case RegleRetour::ModifieUnique:
            // With no proposal here, choix_requis stops the plan until the person picks one of the
            // two.
            offrir(std::nullopt, {RendreAvant{}, GarderActuelle{}});
            return;
        default:
            // The file was changed after the job, so the default keeps that later work and the
            // earlier version is only offered.
            offrir(GarderActuelle{}, {GarderActuelle{}, RendreAvant{}});
            return;
    }
}

// The other job that merged or undid the path after entry `n`, if any.
std::optional<std::string> modifie_depuis(const std::vector<carnet::EntreeLue>& entrees,
                                          std::string_view travail, std::uint64_t n,
                                          std::string_view chemin) {
    // Takes the first match in the order the entries were read. With n = 7 and other jobs touching
    // the path at entries 5, 9 and 11, the answer is the job of entry 9. A change that no job
    // recorded gives nothing.
    for (const auto& e : entrees) {
        if (!e.travail || *e.travail == travail || e.n <= n || !e.corps) continue;
        if (e.genre != Genre::Fusion && e.genre != Genre::Defaire) continue;
        const auto autres = fichiers_de(e.corps->resume);
        if (std::any_of(autres.begin(), autres.end(),
                        [&](const auto* x) { return x->chemin == chemin; }))
            return *e.travail;
    }
    return std::nullopt;
}

}  // namespace

// Take a deleted file with a stored version whose path is taken by something this undo does not
// remove: the rows on missing versions, absence and freeing all fail, and SupprimeOccupe decides.
// The table's last row holds for any facts, so the loop always returns.
RegleRetour regle_retour(const FaitsChemin& faits) {
    for (const auto& rang : regles)
        if (rang.condition(faits)) return rang.regle;
    return RegleRetour::ModifieAutre;
}

// Several rules share a case: three kinds of missing version all give R6. Without a default label,
// the compiler can warn when a new rule has no case.
CasRetour cas_de(RegleRetour regle) {
    switch (regle) {
        case RegleRetour::Inaccessible:
            return CasRetour::R7;
        case RegleRetour::SansRetour:
        case RegleRetour::SansVersion:
        case RegleRetour::VersionRetiree:
            return CasRetour::R6;
        case RegleRetour::CreeDisparu:
        case RegleRetour::CreeIntact:
            return CasRetour::R3;
        case RegleRetour::SupprimeLibre:
            return CasRetour::R4;
        case RegleRetour::SupprimeOccupe:
            return CasRetour::R5;
        case RegleRetour::ModifieIntact:
            return CasRetour::R1;
        case RegleRetour::DeplaceOccupe:
        case RegleRetour::DeplaceLibre:
            return CasRetour::R8;
        case RegleRetour::ModifieDisparu:
        case RegleRetour::ModifieAutre:
            return CasRetour::R2;
        case RegleRetour::ModifieUnique:
            return CasRetour::R2U;
    }
    return CasRetour::R2;
}

ResultatCarnet<PlanRetourCarnet> Plans::plan_retour(
    std::string_view personne, std::string_view travail, const EtatActuel& etat,
    const std::vector<std::string>& extensions_uniques) const {
    // A forgotten job is refused before its entries are read. A person missing from the table is
    // not an error at this point; the job is then looked for among the entries.
    if (const auto* p = journal_.cles().table().personne(personne); p && p->est_oublie(travail))
        return socle::echec(ErreurCarnet::de(Cas::Oublie));
    // The person's whole journal is read, not just this job's entries, because modifie_depuis
    // needs those of the other jobs.
    const auto entrees = ESSAYER(journal_.lire(personne, {}));
    if (std::none_of(entrees.begin(), entrees.end(), [&](const carnet::EntreeLue& e) {
            return e.travail && *e.travail == travail;
        }))
        return socle::echec(ErreurCarnet::de(Cas::Inconnu));

    PlanRetourCarnet plan;
    plan.personne = std::string(personne);
    plan.travail = std::string(travail);
    // Must finish before the loop: whether one path is freed depends on all the job's records and
    // on the full list of folders it made.
    const Enregistrements fichiers = enregistrements(entrees, travail, plan);
    for (const auto& [f, n] : fichiers) {
        LignePlanCarnet l = ligne_de(f, etat);
        std::optional<magasin::EtatVersionCarnet> etat_version;
        // The store is asked only when a version is needed and recorded; the other cases are
        // settled without it.
        if (f.nature != NatureChangement::Creation && !f.sans_retour && f.version_avant)
            etat_version =
                journal_.magasin().etat_cles_travail(personne, travail, *f.version_avant);
        const FaitsChemin faits =
            faits_de(f, l, etat_version, libere_par_le_retour(plan, fichiers, l.actuel, f.chemin),
                     est_unique(f.chemin, extensions_uniques));
        appliquer_regle(l, regle_retour(faits), etat_version);
        // Only these cases mean that the file no longer is what the job left, so only they may
        // name another job.
        if (l.cas == CasRetour::R2 || l.cas == CasRetour::R2U)
            l.modifie_par = modifie_depuis(entrees, travail, n, f.chemin);
        plan.lignes.push_back(std::move(l));
    }
    // Sorted by path, a parent stands before what it contains: "a" comes before "a/b".
    std::stable_sort(plan.dossiers_a_retirer_si_vides.begin(),
                     plan.dossiers_a_retirer_si_vides.end());
    plan.cree_a = journal_.horloge().maintenant();
    // The sum saturates: near the top of the range it stays at the maximum, where a wrapped value
    // would make the plan expired from birth.
    plan.expire_a = socle::ajouter_sature(plan.cree_a, duree_plan_ms);
    // Sixteen random bytes become an identifier of 32 hexadecimal digits.
    std::array<std::uint8_t, 16> id{};
    crypto::aleatoire(id);
    plan.id = tesku_objets::ids::IdPlanRetour(socle::vers_hexa(id));
    // Signing comes last, once every field is set, since the digest covers the encoded plan.
    ESSAYER(signer_plan(journal_.cles().coffre(), plan));
    return plan;
}

ResultatCarnet<PlanRetourCarnet> Plans::valider_plan(
    const PlanRetourCarnet& plan,
    const std::vector<std::pair<std::string, ChoixRetour>>& choix) const {
    // The plan received must be genuine and in date before any choice is applied. The work is then
    // done on a copy that keeps the same id and expiry, so choosing does not prolong the plan.
    ESSAYER(verifier_plan(journal_, plan));
    PlanRetourCarnet copie = plan;
    for (const auto& paire : choix) {
        const std::string& chemin = paire.first;
        const ChoixRetour& c = paire.second;
        // A path can hold two lines, a folder's and a file's: the choice is for the one that
        // offers it.
        const auto offre = [&](const LignePlanCarnet& l) {
            return std::any_of(l.choix_offerts.begin(), l.choix_offerts.end(),
                               [&](const ChoixRetour& o) { return choix_egaux(o, c); });
        };
        // Two searches tell two errors apart: a path the plan does not have, and a choice that
        // none of its lines offers. The second can start at the first match, since no earlier line
        // has that path.
        auto ligne = std::find_if(copie.lignes.begin(), copie.lignes.end(),
                                  [&](const LignePlanCarnet& l) { return l.chemin == chemin; });
        if (ligne == copie.lignes.end())
            return socle::echec(ErreurCarnet::de(Cas::PlanInvalide, "fichier hors du plan"));
        ligne = std::find_if(ligne, copie.lignes.end(), [&](const LignePlanCarnet& l) {
            return l.chemin == chemin && offre(l);
        });
        if (ligne == copie.lignes.end())
            return socle::echec(ErreurCarnet::de(Cas::PlanInvalide, "choix non offert"));
        // If "a" has a folder's line offering Remettre and a file's line offering Retirer and
        // GarderCree, then GarderCree lands on the file's line. When two choices reach the same
        // line, the later one stands.
        ligne->choix = c;
    }
    // Checked once all the choices are in, and before signing, so a plan still waiting for a
    // decision is not signed again.
    ESSAYER(choix_requis(copie));
    ESSAYER(signer_plan(journal_.cles().coffre(), copie));
    return copie;
}

ResultatCarnet<void> Plans::controler_plan(const PlanRetourCarnet& plan,
                                           const EtatActuel& etat) const {
    ESSAYER(verifier_plan(journal_, plan));
    ESSAYER(choix_requis(plan));
    for (const auto& l : plan.lignes) {
        // Any difference from the state the plan was built on stops it, since its proposals rest
        // on that state. The error names the first path that differs.
        if (!(etat.etat(l.chemin) == l.actuel))
            return socle::echec(ErreurCarnet::de(Cas::FichierChange, l.chemin));
        if (l.chemin_avant && l.actuel_avant && !(etat.etat(*l.chemin_avant) == *l.actuel_avant))
            return socle::echec(ErreurCarnet::de(Cas::FichierChange, *l.chemin_avant));
    }
    return {};
}

ResultatCarnet<void> Plans::lire_version(const PlanRetourCarnet& plan, const RefVersion& v,
                                         const carnet::Puits& puits) const {
    // Reading several versions of one plan verifies its signature once: a plan equal to the last
    // one verified skips that step. Time goes on between calls, so the expiry is still tested on
    // each.
    if (plan_verifie_ && *plan_verifie_ == plan) {
        if (journal_.horloge().maintenant() >= plan.expire_a)
            return socle::echec(ErreurCarnet::de(Cas::PlanExpire));
    } else {
        ESSAYER(verifier_plan(journal_, plan));
        // Stored only after the check has passed, so a refused plan never takes the shortcut
        // above.
        plan_verifie_ = plan;
    }
    // Only versions that the plan names can be read through it. The address is what must match,
    // and the store receives the plan's own reference, not the caller's.
    for (const auto& l : plan.lignes)
        if (l.version_avant && l.version_avant->adresse == v.adresse)
            return journal_.magasin().lire_objet(plan.personne, *l.version_avant, puits);
    return socle::echec(ErreurCarnet::de(Cas::PlanInvalide, "version hors du plan"));
}

ResultatCarnet<void> Plans::lire_version_acceptee(std::string_view personne,
                                                  std::string_view travail, const RefVersion& v,
                                                  const carnet::Puits& puits) const {
    // The zero byte keeps pairs apart that would otherwise join into the same text, such as "ab"
    // with "c" and "a" with "bc".
    const std::string cle = std::string(personne) + '\0' + std::string(travail);
    // One job's records are remembered at a time; asking for another job reads the journal again
    // and replaces them.
    if (!acceptes_ || acceptes_->first != cle) {
        const auto entrees =
            ESSAYER(journal_.lire(personne, {std::nullopt, std::string(travail), Genre::Fusion}));
        // The records are copied, because fichiers_de gives pointers into `entrees`, which is gone
        // at the end of this block.
        std::vector<resume::FichierFusion> fichiers;
        for (const auto& e : entrees)
            if (e.corps)
                for (const auto* f : fichiers_de(e.corps->resume)) fichiers.push_back(*f);
        acceptes_.emplace(cle, std::move(fichiers));
    }
    const bool trouvee = std::any_of(
        acceptes_->second.begin(), acceptes_->second.end(),
        [&](const resume::FichierFusion& f) { return f.version_apres && *f.version_apres == v; });
    // A remembered record proves that the job produced the version, not that it is still there, so
    // the store is asked on every call. Both failures give the same error.
    if (!trouvee || !std::holds_alternative<magasin::Presente>(
                        journal_.magasin().etat_cles_travail(personne, travail, v)))
        return socle::echec(ErreurCarnet::de(Cas::VersionAbsente));
    return journal_.magasin().lire_objet(personne, v, puits);
}

ResultatCarnet<std::vector<FichierAccepte>> Plans::etat_accepte(std::string_view personne,
                                                                std::string_view travail,
                                                                const EtatActuel& etat) const {
    if (const auto* p = journal_.cles().table().personne(personne); p && p->est_oublie(travail))
        return socle::echec(ErreurCarnet::de(Cas::Oublie));
    const auto entrees =
        ESSAYER(journal_.lire(personne, {std::nullopt, std::string(travail), std::nullopt}));
    // The merges are replayed in the order read, leaving the latest record of each path. Undo
    // entries are passed over, so the list tells what was accepted and not what was later undone.
    std::vector<resume::FichierFusion> acceptes;
    for (const auto& e : entrees) {
        if (!e.corps) continue;
        const auto* fu = std::get_if<resume::FusionCarnet>(&e.corps->resume);
        if (!fu) continue;
        // Former paths are gathered over the whole merge first, because the record for an old
        // place may come before that of the move.
        std::vector<std::string> anciens;
        for (const auto& f : fu->fichiers)
            if (f.chemin_avant) anciens.push_back(*f.chemin_avant);
        for (const auto& f : fu->fichiers) {
            // If a merge moves "a.txt" to "b.txt" and also holds a plain record for "a.txt", that
            // record is skipped: the move already accounts for it.
            if (!f.chemin_avant &&
                std::find(anciens.begin(), anciens.end(), f.chemin) != anciens.end())
                continue;
            // A move also drops what was known under the old name. If one merge creates "a.txt"
            // and the next moves it to "b.txt", only the record of "b.txt" remains.
            std::erase_if(acceptes, [&](const resume::FichierFusion& x) {
                return x.chemin == f.chemin || (f.chemin_avant && x.chemin == *f.chemin_avant);
            });
            acceptes.push_back(f);
        }
    }
    std::vector<FichierAccepte> resultat;
    for (auto& f : acceptes) {
        // The tests run in this order so that the reference is read only when there is one. A
        // record without a later version is still listed, as not available.
        const bool dispo =
            !f.sans_retour && f.version_apres &&
            std::holds_alternative<magasin::Presente>(
                journal_.magasin().etat_cles_travail(personne, travail, *f.version_apres));
        // Asked before the record is moved into the result.
        const EtatChemin actuel = etat.etat(f.chemin);
        // A braced list is evaluated from left to right, so a state asked for inside it would use
        // the path of a record already moved from.
        resultat.push_back({std::move(f), dispo, actuel});
    }
    return resultat;
}

}  // namespace tesku_carnet::retour
