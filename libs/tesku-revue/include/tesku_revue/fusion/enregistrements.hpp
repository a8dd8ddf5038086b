// The small records that merge and rollback plans carry: where an entry lies in a real folder,
// the state it had when the plan was made, a deposited version and where written bytes come
// from. Plain data with their one CBOR form; equal records always give equal bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/ids.hpp"

namespace tesku_revue::fusion {

namespace cbor = tesku_objets::cbor;
using tesku_objets::AttributSecondaire;
using tesku_objets::Identite;
using tesku_objets::condense::Condense;

// An entry of a covered real folder: the folder (resolved by the ports) and the path in it.
struct Cible {
    std::string racine;
    std::string chemin;

    friend bool operator==(const Cible&, const Cible&) = default;
    friend auto operator<=>(const Cible&, const Cible&) = default;
    static constexpr std::string_view description = "struct Cible";
    static constexpr auto champs =
        std::tuple{cbor::champ("racine", &Cible::racine), cbor::champ("chemin", &Cible::chemin)};
};

// What the real-file reader reported for an entry when the plan was made.
struct EtatBase {
    bool existe = false;
    std::optional<Identite> identite;
    std::optional<Condense> condense;

    friend bool operator==(const EtatBase&, const EtatBase&) = default;
    static constexpr std::string_view description = "struct EtatBase";
    static constexpr auto champs = std::tuple{cbor::champ("existe", &EtatBase::existe),
                                              cbor::champ("identite", &EtatBase::identite),
                                              cbor::champ("condense", &EtatBase::condense)};
};

// The version store's own designation of a stored version; opaque here, written as bare text.
struct RefVersion {
    std::string texte;
    friend bool operator==(const RefVersion&, const RefVersion&) = default;
};

// One deposit made in the version store.
struct Versement {
    RefVersion reference;
    Condense condense;
    std::uint64_t taille = 0;
    std::optional<std::uint32_t> mode;  // the file's permission bits when it was deposited

    friend bool operator==(const Versement&, const Versement&) = default;
    static constexpr std::string_view description = "struct Versement";
    static constexpr auto champs = std::tuple{cbor::champ("reference", &Versement::reference),
                                              cbor::champ("condense", &Versement::condense),
                                              cbor::champ("taille", &Versement::taille),
                                              cbor::champ_omis_si_vide("mode", &Versement::mode)};
};

// A file of a frozen job copy.
struct SourceDouble {
    tesku_objets::ids::IdDouble double_;
    std::string chemin;
    // Over a real file, whether it keeps its own execute bits: the job changed the bytes or
    // the place and not the mode, so a `chmod` the person made meanwhile stays. Written only
    // when set, so that plans without it keep their bytes and read as before (the copy's bits
    // carried).
    bool garder_execution = false;

    friend bool operator==(const SourceDouble&, const SourceDouble&) = default;
    static constexpr std::string_view nom_variante = "Double";
    static constexpr std::string_view description = "struct variant SourceC19::Double";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs = std::tuple{
        cbor::champ("double", &SourceDouble::double_), cbor::champ("chemin", &SourceDouble::chemin),
        cbor::Champ<SourceDouble, bool>{"garder_execution",
                                        &SourceDouble::garder_execution,
                                        {.defaut = true, .omis_si_vide = true}}};
};
// A version held by the store.
struct SourceMagasin {
    RefVersion reference;
    // The permission bits to give the file, where they are known; without them a version keeps
    // those of the file it replaces, or is made owner-only.
    std::optional<std::uint32_t> mode;

    friend bool operator==(const SourceMagasin&, const SourceMagasin&) = default;
    static constexpr std::string_view nom_variante = "Magasin";
    static constexpr std::string_view description = "struct variant SourceC19::Magasin";
    static constexpr bool forme_tableau = true;
    static constexpr auto champs =
        std::tuple{cbor::champ("reference", &SourceMagasin::reference),
                   cbor::Champ<SourceMagasin, std::optional<std::uint32_t>>{
                       "mode", &SourceMagasin::mode, {.defaut = true, .omis_si_vide = true}}};
};
// Where the bytes of a write come from.
struct SourceEcriture : std::variant<SourceDouble, SourceMagasin> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
    static constexpr std::string_view nom_union = "SourceC19";
};

}  // namespace tesku_revue::fusion

namespace tesku_objets::cbor {
template <>
struct Codec<tesku_revue::fusion::RefVersion> {
    static void ecrire(Ecrivain& e, const Dialecte&, const tesku_revue::fusion::RefVersion& r) {
        e.texte(r.texte);
    }
    static ResultatLecture<void> lire(Lecteur& l, tesku_revue::fusion::RefVersion& r) {
        r.texte = ESSAYER(detail::lire_texte(l));
        return {};
    }
};
}  // namespace tesku_objets::cbor

TESKU_CBOR_DECLARER(tesku_revue::fusion::Cible);
TESKU_CBOR_DECLARER(tesku_revue::fusion::EtatBase);
TESKU_CBOR_DECLARER(tesku_revue::fusion::Versement);
TESKU_CBOR_DECLARER(tesku_revue::fusion::SourceEcriture);
