// The entry envelope and the body container.
#include <algorithm>
#include <array>
#include <string_view>

#include "octets.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_objets/cbor/codec.hpp"

TESKU_CBOR_INSTANCIER(tesku_carnet::carnet::Entree);
TESKU_CBOR_INSTANCIER(tesku_carnet::carnet::Corps);

namespace tesku_carnet::carnet {

namespace {

struct CodeComposant {
    Composant composant;
    std::string_view code;
};
// The code can't be computed from the enum's value, because "F04b" takes a row of its own: Porte
// is 3 and has "F04", while F05 is 5.
constexpr std::array<CodeComposant, 11> codes_composants{{
    {Composant::F01, "F01"},
    {Composant::F02, "F02"},
    {Composant::Travaux, "F03"},
    {Composant::Porte, "F04"},
    {Composant::Presence, "F04b"},
    {Composant::F05, "F05"},
    {Composant::Revue, "F06"},
    {Composant::Carnet, "F07"},
    {Composant::F08, "F08"},
    {Composant::F09, "F09"},
    {Composant::F10, "F10"},
}};
// One row per component, in the enum's order, up to its last value.
constexpr bool codes_en_ordre() {
    for (std::size_t i = 0; i < codes_composants.size(); ++i)
        if (static_cast<std::size_t>(codes_composants[i].composant) != i) return false;
    return codes_composants.size() == static_cast<std::size_t>(Composant::F10) + 1;
}
static_assert(codes_en_ordre(), "one code per component, in the enum's order");

}  // namespace

// The index is not checked at run time: the assertion above ties each row to its enumerator, and c
// must be one of them.
std::string_view texte(Composant c) {
    return codes_composants[static_cast<std::size_t>(c)].code;
}

socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_entree(const Entree& e) {
    return cbor::encoder(e, cbor::dialecte_journal);
}

// Oversized and undecodable bytes give the same empty result, which the journal reader keeps as an
// entry without contents instead of stopping.
std::optional<Entree> decoder_entree(std::span<const std::uint8_t> octets) {
    if (octets.size() > cbor::plafond) return std::nullopt;
    auto e = cbor::decoder<Entree>(octets, cbor::dialecte_journal);
    if (!e) return std::nullopt;
    return std::move(*e);
}

// The domain label starts at byte 0 and the entry's number fills bytes 18 to 25, highest byte
// first. A body sealed for entry 7 therefore does not open as that of entry 8.
std::array<std::uint8_t, 26> donnees_associees_corps(std::uint64_t n) {
    std::array<std::uint8_t, 26> aad{};
    std::copy(crypto::domaine::corps.begin(), crypto::domaine::corps.end(), aad.begin());
    octets::ecrire_gros_boutiste(n, aad.data() + 18);
    return aad;
}

// The body is under the person's own key, or under the key of the work item when the entry names
// one. If that key is gone there is no fallback: the body is lost to the reader, while the
// envelope can still be read and checked in the chain.
std::optional<Corps> decoder_corps(const std::vector<cles::PersonneCles>& personnes,
                                   std::string_view personne, const Entree& e) {
    const cles::PersonneCles* p = nullptr;
    for (const auto& x : personnes)
        if (x.personne == personne) p = &x;
    if (!p) return std::nullopt;
    const crypto::Cle* cle = &p->k_p;
    if (e.travail) {
        const auto* t = p->cle_travail(*e.travail);
        if (!t) return std::nullopt;
        cle = &t->cle;
    }
    // Anything shorter than the sealing overhead cannot be a sealed body.
    if (e.corps.size() < crypto::surcout_scelle) return std::nullopt;
    auto clair = crypto::ouvrir(*cle, donnees_associees_corps(e.n), e.corps);
    if (!clair || clair->size() > cbor::plafond) return std::nullopt;
    auto corps = cbor::decoder<Corps>(*clair, cbor::dialecte_journal);
    if (!corps) return std::nullopt;
    return std::move(*corps);
}

// This is the digest that gets signed, so the signature is emptied first: it cannot cover itself.
// The chain uses another digest, taken over the entry's encoded bytes with the signature included.
ResultatCarnet<Condense> condense_entree(const Entree& e) {
    Entree sans = e;
    sans.signature.clear();
    const auto octets = ESSAYER_AVEC(ErreurCarnet::interne_de, encoder_entree(sans));
    return crypto::condense_domaine(crypto::domaine::entree, octets);
}

// An Ed25519 signature is 64 bytes long; any other length, or an entry that cannot be encoded
// again, counts as not valid.
bool signature_valide(std::span<const std::uint8_t, 32> publique, const Entree& e) {
    if (e.signature.size() != 64) return false;
    auto c = condense_entree(e);
    if (!c) return false;
    return crypto::verifier_ed25519(publique, c->octets(), e.signature);
}

// double_ goes in as associated data, so the result opens only when the same bytes are given
// again.
ResultatCarnet<std::vector<std::uint8_t>> CleDeDouble::chiffrer(
    std::span<const std::uint8_t> octets) const {
    auto s = crypto::sceller(cle, octets::de(double_), octets);
    if (!s) return socle::echec(ErreurCarnet::interne("chiffrement"));
    return std::move(*s);
}

}  // namespace tesku_carnet::carnet
