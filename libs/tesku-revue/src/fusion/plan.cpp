/*
 * Turns a plan into CBOR bytes and back, with one dialect shared by both directions. Encoding goes
 * either in one pass or through an encoder that keeps each operation's bytes between calls and
 * redoes only those marked as changed. That encoder relies on its caller to report every operation
 * altered since the last call.
 */
#include "tesku_revue/fusion/plan.hpp"

#include <type_traits>

#include "tesku_objets/cbor/codec.hpp"

TESKU_CBOR_INSTANCIER(tesku_revue::fusion::Cible);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::EtatBase);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::Versement);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::SourceEcriture);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::Op);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::OpPlan);
TESKU_CBOR_INSTANCIER(tesku_revue::fusion::Plan);

namespace tesku_revue::fusion {

socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_plan(const Plan& plan) {
    return cbor::encoder(plan, cbor::dialecte_plan);
}

socle::Resultat<Plan, std::string> decoder_plan(std::span<const std::uint8_t> octets) {
    // The size is checked before any decoding, so oversized input costs no parsing; exactly
    // `cbor::plafond` bytes still pass.
    if (octets.size() > cbor::plafond) return socle::echec(std::string("plan de plus de 1 Mo"));
    auto plan = cbor::decoder<Plan>(octets, cbor::dialecte_plan, cbor::Mode::Direct);
    if (!plan) return socle::echec(plan.error().message());
    return std::move(*plan);
}

void EncodeurPlan::changee(std::size_t i) {
    // An index past the flags needs no mark: `encoder` gives new entries a false flag when it
    // grows the list.
    if (i < a_jour_.size()) a_jour_[i] = false;
}

socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> EncodeurPlan::encoder(
    const Plan& plan) {
    const auto n = plan.operations.size();
    entrees_.resize(n);
    // Flags already there survive the resize, so an operation replaced in place without `changee`
    // would be written with its old bytes. With 5 operations, the first call encodes 5; after
    // `changee(2)`, the next encodes 1.
    a_jour_.resize(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (a_jour_[i]) continue;
        entrees_[i].clear();
        cbor::Ecrivain e(entrees_[i]);
        cbor::Codec<OpPlan>::ecrire(e, cbor::dialecte_plan, plan.operations[i]);
        a_jour_[i] = true;
        ++entrees_encodees_;
    }
    // The plan's own map, field by field in its declared order, with the entries' kept bytes
    // in place of their encoding: the bytes are those of `encoder_plan`.
    std::vector<std::uint8_t> sortie;
    cbor::Ecrivain e(sortie);
    e.tete_map(std::tuple_size_v<std::remove_cvref_t<decltype(Plan::champs)>>);
    std::apply(
        [&](const auto&... c) {
            (
                [&](const auto& ch) {
                    e.texte(ch.nom);
                    using T = typename std::remove_cvref_t<decltype(ch)>::Type;
                    // The kept entries are chosen by field type, not name: a second
                    // `std::vector<OpPlan>` field in `Plan` would wrongly receive the bytes of
                    // `operations` too.
                    if constexpr (std::is_same_v<T, std::vector<OpPlan>>) {
                        e.tete_tableau(n);
                        for (const auto& octets : entrees_) e.brut(octets);
                    } else {
                        cbor::Codec<T>::ecrire(e, cbor::dialecte_plan, plan.*(ch.membre));
                    }
                }(c),
                ...);
        },
        Plan::champs);
    return cbor::terminer(std::move(sortie), e, cbor::plafond);
}

}  // namespace tesku_revue::fusion
