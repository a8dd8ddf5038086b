/*
 * Serves the commands of one person by turning each into calls on the gate and wrapping the
 * outcome as a reply. Ownership rests on personne_, which goes with every call that reads or
 * changes a person's data, so a command cannot name another person. Errors from the gate come back
 * as replies, and texte turns them into messages.
 */
#include "tesku_porte/interface.hpp"

namespace tesku_porte::interface {

namespace {

using C = ClasseAction;

// Taking ErreurInterface by reference lets callers pass a specific error and have it converted to
// the variant.
ReponsePorte erreur_de(const ErreurInterface& e) {
    return reponse::Erreur{e};
}

}  // namespace

std::string texte(const ErreurInterface& e) {
    // Decision and cap errors keep the wording of the layer that raised them; an alternative not
    // tested here falls through to the last message.
    if (const auto* d = std::get_if<erreur::Decision>(&e)) return file::texte(d->erreur);
    if (const auto* p = std::get_if<erreur::PlafondNonReleve>(&e))
        return std::string(porte::texte(p->erreur));
    if (std::holds_alternative<erreur::TravailInconnuPourPersonne>(e))
        return "travail inconnu pour cette personne";
    return "verbe inconnu";
}

// Only a refusal uses the journal and only raising a cap uses the verifier. The branches are
// chosen at compile time, so each one may use fields that just its own command has.
ReponsePorte InterfacePorte::servir(CommandePorte commande, carnet::Carnet& carnet,
                                    const porte::VerificateurVerbe& verificateur) const {
    porte::Porte& p = porte_;
    return std::visit(
        [&]<class K>(K& k) -> ReponsePorte {
            if constexpr (std::is_same_v<K, commande::Retenues>) {
                return reponse::Retenues{
                    p.file().liste(personne_, k.travail ? &*k.travail : nullptr)};
            } else if constexpr (std::is_same_v<K, commande::OuvrirDecision>) {
                if (auto r = p.ouvrir_decision(personne_, k.action); !r)
                    return erreur_de(erreur::Decision{r.error()});
                return reponse::Fait{};
            } else if constexpr (std::is_same_v<K, commande::Refuser>) {
                if (auto r = p.refuser(personne_, k.action, carnet); !r)
                    return erreur_de(erreur::Decision{r.error()});
                return reponse::Fait{};
            } else if constexpr (std::is_same_v<K, commande::Resume>) {
                // Counts the person's open actions over all jobs.
                return reponse::Resume{p.file().liste(personne_, nullptr).size(),
                                       p.regles().version};
            } else if constexpr (std::is_same_v<K, commande::Volumes>) {
                const auto v = p.volumes(personne_, k.travail);
                // The reply only says that the job is unknown for this person.
                if (!v) return erreur_de(erreur::TravailInconnuPourPersonne{});
                return reponse::Volumes{v->first, v->second};
            } else if constexpr (std::is_same_v<K, commande::ReleverPlafond>) {
                if (auto r = p.relever_plafond(personne_, k.travail, k.valeur, k.nonce, k.signature,
                                               verificateur);
                    !r)
                    return erreur_de(erreur::PlafondNonReleve{r.error()});
                return reponse::Fait{};
            } else if constexpr (std::is_same_v<K, commande::Capacites>) {
                // The lists are fixed here and do not follow the rules in force; only the version
                // is read from them. A change in what the gate covers has to be repeated here.
                return reponse::Capacites{
                    {C::Courriel, C::Achat, C::TelechargementExecutable, C::TransfertVolume,
                     C::SiteInconnu},
                    {C::Courriel, C::Publication, C::Inscription, C::Connexion, C::TransfertVolume,
                     C::SuppressionEnLigne, C::ReglageCompte},
                    {"resolution_dns", "spouleur_local"},
                    p.regles().version};
            } else if constexpr (std::is_same_v<K, commande::SitesAutorises>) {
                return reponse::SitesAutorises{p.sites_autorises(personne_, k.assistant)};
            } else {
                // Takes whichever command the tests above did not match. A command added to the
                // variant needs its own branch, or it will be compiled as a site removal.
                return reponse::SiteRetire{p.retirer_site(personne_, k.assistant, k.site)};
            }
        },
        commande);
}

}  // namespace tesku_porte::interface
