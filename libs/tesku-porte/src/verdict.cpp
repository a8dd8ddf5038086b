#include "tesku_porte/verdict.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "tesku_objets/cbor/erreur.hpp"

namespace tesku_porte {

namespace {

using namespace std::string_view_literals;
using tesku_objets::cbor::entre_guillemets;

constexpr std::array noms_motifs{"HorsTravail"sv, "ConnexionSeulement"sv, "PreparationSeulement"sv,
                                 "NonServi"sv,    "TiersRefuse"sv,        "TropGros"sv,
                                 "LotPlein"sv,    "DejaEnvoyee"sv,        "Gele"sv,
                                 "Plafond"sv,     "RelaisEditeur"sv};

std::string code(const std::optional<std::uint16_t>& c) {
    return c ? fmt::format("Some({})", *c) : std::string("None");
}

}  // namespace

std::string texte(const IdActionRetenue& id) {
    return "IdActionRetenue(" + entre_guillemets(id.texte()) + ")";
}

std::string texte(const MotifRefus& m) {
    std::string nom(noms_motifs[m.index()]);
    if (const auto* t = std::get_if<motif::TropGros>(&m)) return nom + "(" + texte(t->id) + ")";
    if (const auto* l = std::get_if<motif::LotPlein>(&m)) return nom + "(" + texte(l->id) + ")";
    if (const auto* d = std::get_if<motif::DejaEnvoyee>(&m))
        return nom + " { code_retour: " + code(d->code_retour) + " }";
    return nom;
}

std::string texte_multiligne(const MotifRefus& m) {
    std::string nom(noms_motifs[m.index()]);
    const auto id = [&](const IdActionRetenue& i) {
        return nom + "(\n    IdActionRetenue(\n        " + entre_guillemets(i.texte()) +
               ",\n    ),\n)";
    };
    if (const auto* t = std::get_if<motif::TropGros>(&m)) return id(t->id);
    if (const auto* l = std::get_if<motif::LotPlein>(&m)) return id(l->id);
    if (const auto* d = std::get_if<motif::DejaEnvoyee>(&m)) {
        if (!d->code_retour) return nom + " {\n    code_retour: None,\n}";
        return nom +
               fmt::format(" {{\n    code_retour: Some(\n        {},\n    ),\n}}", *d->code_retour);
    }
    return nom;
}

}  // namespace tesku_porte
