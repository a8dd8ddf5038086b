#include "tesku_revue/revue.hpp"

namespace tesku_revue::revue {

socle::Resultat<Revue, ErreurRevue> Revue::ouvrir(EntreeRevue, const classement::ContexteRevue&,
                                                  classement::Lecteurs, const Donnees&,
                                                  ports::Versions&, ports::Carnet&) {
    return socle::echec(ErreurRevue::SansAccuse);
}

socle::Resultat<Decidee, ErreurRevue> Revue::decider(const IdCarte&, Choix, std::uint64_t,
                                                     std::uint64_t, ports::Carnet&,
                                                     ports::ServicesTravail&) {
    return socle::echec(ErreurRevue::Inconnue);
}

socle::Resultat<std::vector<IdCarte>, ErreurRevue> Revue::garder_le_reste(ports::Carnet&) {
    return socle::echec(ErreurRevue::Incomplete);
}

socle::Resultat<void, ErreurRevue> Revue::tout_jeter(ports::Carnet&, ports::ServicesTravail&) {
    return socle::echec(ErreurRevue::SansAccuse);
}

bool Revue::tout_vert() const {
    return false;
}
std::vector<IdCarte> Revue::confirmation_requise() const {
    return {};
}
fusion::Issue Revue::etat_final() const {
    return fusion::Issue::Garde;
}

IdCarte Revue::id_suivant() {
    ++compteur_cartes;
    return IdCarte{travail + "#c" + std::to_string(compteur_cartes)};
}

}  // namespace tesku_revue::revue

namespace tesku_revue::cartes {
void remplir_sujets(revue::Carte&, const std::vector<classement::ChangementClasse>&, std::size_t,
                    const std::map<std::string, std::string>&) {}
}  // namespace tesku_revue::cartes
