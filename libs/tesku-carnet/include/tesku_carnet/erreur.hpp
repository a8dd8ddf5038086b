// The one error of the journal, the key table and the version store: fifteen cases, each with
// its fixed text.
#pragma once

#include <cstdint>
#include <string>

#include "plateforme/erreur.hpp"
#include "socle/resultat.hpp"

namespace tesku_carnet::erreur {

struct ErreurCarnet {
    enum class Cas : std::uint8_t {
        EntreeRefusee,
        MagasinPlein,
        Oublie,
        Inconnu,
        VersionAbsente,
        VersionAbimee,
        PlanExpire,
        PlanInvalide,
        ChoixRequis,
        FichierChange,
        HorsBornes,
        TableIllisible,
        Coffre,
        Disque,
        Interne,
    };
    Cas cas;
    // The carried text: a reason, a path, the vault's error text or the system's.
    std::string detail;

    [[nodiscard]] std::string texte() const;
    friend bool operator==(const ErreurCarnet&, const ErreurCarnet&) = default;

    static ErreurCarnet de(Cas c, std::string d = {}) { return {c, std::move(d)}; }
    static ErreurCarnet disque(const plateforme::ErreurSysteme& e) {
        return {Cas::Disque, e.texte()};
    }
    static ErreurCarnet interne(std::string d) { return {Cas::Interne, std::move(d)}; }
    // For `ESSAYER_AVEC`: a codec's error is the journal's own fault, a vault's is the vault's.
    template <class E>
    static ErreurCarnet interne_de(const E& e) {
        return interne(e.texte());
    }
    template <class E>
    static ErreurCarnet du_coffre(const E& e) {
        return de(Cas::Coffre, e.texte());
    }
};

}  // namespace tesku_carnet::erreur

namespace tesku_carnet {
using erreur::ErreurCarnet;
template <class T>
using ResultatCarnet = socle::Resultat<T, ErreurCarnet>;
}  // namespace tesku_carnet
