// The words and one-line summaries shown to the person for the values the engine keeps (job
// states, journal entry kinds, classes of held sends, kinds of change, undo cases, merge
// refusals, journal summaries), in the language in force. Table texts are static.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tesku_carnet/resume.hpp"
#include "tesku_objets/listes.hpp"

namespace tesku_service::textes {

// The journal code of a plan concluded at start-up because its folder had gone.
inline constexpr std::string_view code_plan_abandonne = "QZ-R15";

[[nodiscard]] std::string_view etat(tesku_objets::EtatTravail e);
[[nodiscard]] std::string_view genre(tesku_objets::Genre g);
[[nodiscard]] std::string_view classe(tesku_objets::ClasseAction c);
[[nodiscard]] std::string_view nature_changement(tesku_objets::NatureChangement n);
[[nodiscard]] std::string_view cas_retour(tesku_objets::CasRetour c);
[[nodiscard]] std::string_view choix(tesku_objets::Choix c);
// Why a merge operation was not done, by the motif's position (Conflit, Ouvert, Altere,
// MagasinPlein, Refuse, Dependance, DossierOccupe); the empty text past the last.
[[nodiscard]] std::string_view motif_fusion(std::size_t position);

// "1 item", "0 items", "12 items".
[[nodiscard]] std::string nombre_en(std::uint64_t n, std::string_view singulier,
                                    std::string_view pluriel);
// The first ten files, each as "path (kind of change)", joined by ", ".
[[nodiscard]] std::string joindre_parentheses(
    std::span<const tesku_carnet::resume::FichierFusion> fichiers);
// The one-line summary of a journal entry.
[[nodiscard]] std::string resume(const tesku_carnet::resume::Resume& r);

}  // namespace tesku_service::textes
