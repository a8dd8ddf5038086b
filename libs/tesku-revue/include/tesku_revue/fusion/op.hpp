// One file operation of a merge or rollback plan. The executor carries them out in list order
// and changes nothing in them but the outcome of a deposit (`Verser`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "tesku_revue/fusion/enregistrements.hpp"

namespace tesku_revue::fusion {

struct CreerDossier {
    Cible cible;
    friend bool operator==(const CreerDossier&, const CreerDossier&) = default;
    static constexpr std::string_view nom_variante = "CreerDossier";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("cible", &CreerDossier::cible)};
};

// Deposits the entry's current content before a later entry changes it; `versement` and
// `sans_versement` record what the deposit did, so that a resumed plan never deposits twice.
struct Verser {
    Cible cible;
    EtatBase base;
    bool sans_retour_permis = false;
    std::optional<Versement> versement;
    bool sans_versement = false;
    friend bool operator==(const Verser&, const Verser&) = default;
    static constexpr std::string_view nom_variante = "Verser";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("cible", &Verser::cible), cbor::champ("base", &Verser::base),
                   cbor::champ("sans_retour_permis", &Verser::sans_retour_permis),
                   cbor::champ("versement", &Verser::versement),
                   cbor::champ("sans_versement", &Verser::sans_versement)};
};

struct Ecrire {
    Cible cible;
    SourceEcriture source;
    std::uint64_t taille = 0;
    Condense condense;
    bool remplacer = false;
    EtatBase base;
    std::optional<std::uint64_t> verse;  // position of the `Verser` entry it relies on
    std::vector<AttributSecondaire> marques;
    std::optional<std::string> chemin_avant;
    friend bool operator==(const Ecrire&, const Ecrire&) = default;
    static constexpr std::string_view nom_variante = "Ecrire";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("cible", &Ecrire::cible),
                                              cbor::champ("source", &Ecrire::source),
                                              cbor::champ("taille", &Ecrire::taille),
                                              cbor::champ("condense", &Ecrire::condense),
                                              cbor::champ("remplacer", &Ecrire::remplacer),
                                              cbor::champ("base", &Ecrire::base),
                                              cbor::champ("verse", &Ecrire::verse),
                                              cbor::champ("marques", &Ecrire::marques),
                                              cbor::champ("chemin_avant", &Ecrire::chemin_avant)};
};

struct Renommer {
    Cible de;
    Cible vers;
    EtatBase base;
    std::optional<std::uint64_t> verse;
    friend bool operator==(const Renommer&, const Renommer&) = default;
    static constexpr std::string_view nom_variante = "Renommer";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("de", &Renommer::de), cbor::champ("vers", &Renommer::vers),
                   cbor::champ("base", &Renommer::base), cbor::champ("verse", &Renommer::verse)};
};

// A deletion always relies on an earlier deposit of the entry.
struct Supprimer {
    Cible cible;
    std::uint64_t verse = 0;
    friend bool operator==(const Supprimer&, const Supprimer&) = default;
    static constexpr std::string_view nom_variante = "Supprimer";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{cbor::champ("cible", &Supprimer::cible),
                                              cbor::champ("verse", &Supprimer::verse)};
};

// Removes leftover temporary files in each root, then the empty folders the plan created.
struct Nettoyer {
    friend bool operator==(const Nettoyer&, const Nettoyer&) = default;
    static constexpr std::string_view nom_variante = "Nettoyer";
    static constexpr bool unite = true;
};
// Writes the journal record of the run and closes the plan.
struct Conclure {
    friend bool operator==(const Conclure&, const Conclure&) = default;
    static constexpr std::string_view nom_variante = "Conclure";
    static constexpr bool unite = true;
};

struct Op : std::variant<CreerDossier, Verser, Ecrire, Renommer, Supprimer, Nettoyer, Conclure> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
    static constexpr std::string_view nom_union = "Op";
};

}  // namespace tesku_revue::fusion

TESKU_CBOR_DECLARER(tesku_revue::fusion::Op);
