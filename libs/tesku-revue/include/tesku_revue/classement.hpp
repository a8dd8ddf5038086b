// Classification of a job's net changes: each gets its card template and rule code, the file
// kind, the consequences of keeping it and the state of the person's real file when the review
// opened. The real folder and the frozen copy are read only through the two reader ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tesku_revue/catalogue.hpp"
#include "tesku_revue/implicites.hpp"
#include "tesku_revue/net.hpp"
#include "tesku_revue/ports.hpp"
#include "tesku_revue/regles.hpp"

namespace tesku_revue::classement {

using catalogue::Gabarit;
using regles::CodeRegle;
using regles::TypeFichier;

// What keeping a change can bring about; each names the catalogue key "consequences.<name>".
enum class Consequence : std::uint8_t {
    Unique,
    Copie,
    Lancement,
    NonDefaisable,
    AutreProgramme,
    NonDefaisableTesku,
    Signale,
    Outil,
};
[[nodiscard]] std::string_view nom(Consequence c);

// A person's earlier decision that now applies by itself (to C-08, C-09 and C-10 only).
struct RegleApprise {
    std::string racine;
    std::string dossier;
    bool sous_dossiers = false;
    TypeFichier type_fichier = TypeFichier::Autre;
    CodeRegle code = CodeRegle::C08;

    [[nodiscard]] bool s_applique(CodeRegle c, const std::string& racine_,
                                  const std::string& dossier_, TypeFichier type) const;
};

// The job's folder context, built by the service for each review.
struct ContexteRevue {
    std::vector<std::string> doubles_courants;  // copies of a command line's current folder
    std::vector<RegleApprise> regles_apprises;
    std::optional<std::chrono::milliseconds> delai_recherche;  // 300 ms when absent
    std::map<std::string, std::string> racines;                // copy -> real folder
    std::map<std::string, std::vector<std::string>> dossiers_libres;
    std::map<std::string, std::uint64_t> en_ligne_connus;  // real folder -> online-only files
};

struct ChangementClasse : net::ChangementNet {
    std::optional<tesku_objets::Identite> identite_reelle;
    bool present_reel = false;
    std::optional<tesku_objets::condense::Condense> condense_reel;
    std::vector<Consequence> consequences;
    std::optional<std::string> raison;
    std::optional<std::string> genre_persistance;
    bool marque_retiree = false;
    TypeFichier type_fichier = TypeFichier::Autre;
    Gabarit gabarit = Gabarit::Mod;
    CodeRegle code = CodeRegle::C08;
    friend bool operator==(const ChangementClasse&, const ChangementClasse&) = default;
};

struct Lecteurs {
    ports::LecteurReel& reel;
    ports::LecteurDouble& double_;
};

// The instants handed to `LecteurReel::chercher_copies`: milliseconds of the monotonic clock
// (std::chrono::steady_clock) since its epoch.
[[nodiscard]] std::uint64_t instant_monotone();

// One entry per net change, in the same order. Cannot fail: a reader error is an answer.
[[nodiscard]] std::vector<ChangementClasse> classer(std::vector<net::ChangementNet> nets,
                                                    const ContexteRevue& contexte,
                                                    Lecteurs lecteurs,
                                                    const implicites::ListeImplicites& implicites,
                                                    const catalogue::Catalogue& catalogue);

// A download mark: "com.apple.quarantine" exactly, or "zone.identifier" in any letter case.
[[nodiscard]] bool est_marque(std::string_view nom);

}  // namespace tesku_revue::classement
