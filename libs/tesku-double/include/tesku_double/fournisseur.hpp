// The copy provider: opens a job's copy of a folder, freezes it into the list of changes the
// review reads, serves the frozen files and discards the copy. The real folder is only ever
// read; the copy is treated as hostile once the job has run in it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/etat_fichier.hpp"
#include "socle/descripteur.hpp"
#include "socle/resultat.hpp"
#include "tesku_double/erreurs.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/ids.hpp"

namespace tesku_double {

template <class T>
using ResultatDouble = socle::Resultat<T, ErreurDouble>;

// What the copy needs of the job it is made for.
struct DescriptionTravail {
    tesku_objets::ids::IdTravail id;
    std::string personne;
    std::string assistant;
};

// The notices a copy reports: what it saw and could not carry back. The tenth, changes under
// names the path rule refuses, and the eleventh, entries of the person's secret places left
// out of the copy, came later: the journal writes them only when they are not zero.
struct CompteursDouble {
    std::uint64_t ouverts_chez_la_personne = 0;
    std::uint64_t en_ligne_seulement = 0;
    std::uint64_t phototheque_exclue = 0;
    std::uint64_t liens_exclus = 0;        // links made, changed or removed
    std::uint64_t liens_durs_refuses = 0;  // files with more than one name
    std::uint64_t hors_travail = 0;        // special files and names that cannot be carried
    std::uint64_t crees_puis_supprimes = 0;
    std::uint64_t lecture_seule_taille = 0;
    std::uint64_t attributs_retires = 0;
    std::uint64_t noms_refuses = 0;    // changes at a name that is not UTF-8 or otherwise refused
    std::uint64_t secrets_exclus = 0;  // files and links of the secret places, never copied

    static constexpr std::array<std::string_view, 11> noms{"ouverts_chez_la_personne",
                                                           "en_ligne_seulement",
                                                           "phototheque_exclue",
                                                           "liens_exclus",
                                                           "liens_durs_refuses",
                                                           "hors_travail",
                                                           "crees_puis_supprimes",
                                                           "lecture_seule_taille",
                                                           "attributs_retires",
                                                           "noms_refuses",
                                                           "secrets_exclus"};
    [[nodiscard]] std::array<std::uint64_t, 11> en_liste() const;
    friend bool operator==(const CompteursDouble&, const CompteursDouble&) = default;
};

// A notice with a few of the names it concerns.
struct CategorieAvis {
    std::string nom;
    std::vector<std::string> exemples;
};

// The freeze report of one copy.
struct RapportDouble {
    tesku_objets::ids::IdDouble double_;
    tesku_objets::ids::IdTravail travail;
    std::uint64_t nombre = 0;   // numbered changes recorded
    std::uint64_t dernier = 0;  // number of the last one
    // The copy is frozen and was read through entirely: a subtree that could not be read
    // leaves this false, so the review knows its list may miss changes.
    bool gele = false;
    CompteursDouble compteurs;
    std::vector<CategorieAvis> avis;
    std::vector<std::string> illisibles;  // parts of the copy that could not be read
};

// Whether a file's status still vouches for the content it had: the same file, of the same
// size, written and changed at the same instants (the change time cannot be set back).
[[nodiscard]] inline bool meme_contenu(const plateforme::EtatFichier& a,
                                       const plateforme::EtatFichier& b) {
    return a.est_fichier() && a.appareil == b.appareil && a.inode == b.inode &&
           a.taille == b.taille && a.modifie == b.modifie && a.change == b.change;
}

// A person's file the freeze hashed, with the status it had throughout the reading: while the
// file still has that status, its digest is known without reading it again.
struct BaseLue {
    std::string chemin;
    plateforme::EtatFichier etat;
    tesku_objets::condense::Condense condense;
};

struct ResultatGel {
    RapportDouble rapport;
    std::vector<tesku_objets::Changement> changements;  // numbered 1..k, in order of applying
    std::vector<BaseLue> bases_lues;                    // by path
    // What the freeze read of the copy and of the person's files, with what the review will
    // read of the start of each file it carries (at most 4 KiB each): the rest of one budget
    // is left for the review's own readings of the person's files.
    std::uint64_t octets_engages = 0;
};

struct DoubleOuvert {
    tesku_objets::ids::IdDouble id;
    std::filesystem::path racine;  // where the job works
};

class FournisseurDouble {
  public:
    virtual ~FournisseurDouble() = default;

    // Copies the folder (canonical path) for the job. Nothing is written in the folder; on
    // any refusal nothing of the copy remains.
    [[nodiscard]] virtual ResultatDouble<DoubleOuvert> ouvrir(const DescriptionTravail& travail,
                                                              const std::filesystem::path& dossier,
                                                              std::string_view nom) = 0;
    // Freezes the copy and compares it with the folder as it was copied.
    [[nodiscard]] virtual ResultatDouble<ResultatGel> geler(
        const tesku_objets::ids::IdDouble& id) = 0;
    // A regular file of a frozen copy, opened read-only, as it was frozen.
    [[nodiscard]] virtual ResultatDouble<socle::Descripteur> lire(
        const tesku_objets::ids::IdDouble& id, std::string_view chemin) = 0;
    // Removes the copy and everything in it.
    [[nodiscard]] virtual ResultatDouble<void> jeter(const tesku_objets::ids::IdDouble& id) = 0;
};

}  // namespace tesku_double
