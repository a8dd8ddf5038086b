// The key table: every secret of the journal and of the version store that the vault does not
// hold, one CBOR record sealed under the vault's root key. Every change is saved by writing the
// whole table as a new generation "table-<n>.bin", after which the other generations go.
//
// A change made in memory is "pending" until a write succeeds: while it is, every operation
// that relies on the table writes it first, so that nothing is acknowledged under a key that
// a restart would not find.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plateforme/fichiers.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_carnet/erreur.hpp"
#include "tesku_carnet/resume.hpp"

namespace tesku_carnet::cles {

using crypto::Cle;

// Largest table file that opening reads; a write that would pass it fails.
inline constexpr std::uint64_t taille_table_max = 268'435'456;

struct CleEpoque {
    std::uint64_t jour = 0;
    Cle cle;
    static constexpr auto champs =
        std::tuple{cbor::champ("jour", &CleEpoque::jour), cbor::champ("cle", &CleEpoque::cle)};
};
struct CleTravail {
    std::string travail;
    Cle cle;
    std::uint64_t premier_jour = 0;
    std::uint64_t dernier_jour = 0;
    bool incomplet = false;
    static constexpr auto champs = std::tuple{
        cbor::champ("travail", &CleTravail::travail), cbor::champ("cle", &CleTravail::cle),
        cbor::champ("premier_jour", &CleTravail::premier_jour),
        cbor::champ("dernier_jour", &CleTravail::dernier_jour),
        cbor::champ("incomplet", &CleTravail::incomplet)};
};
struct TravailOublie {
    std::string travail;
    std::uint64_t jour = 0;
    std::uint64_t quand = 0;
    static constexpr auto champs = std::tuple{cbor::champ("travail", &TravailOublie::travail),
                                              cbor::champ("jour", &TravailOublie::jour),
                                              cbor::champ("quand", &TravailOublie::quand)};
};
struct Retrait {
    Adresse adresse;
    std::string travail;
    std::uint64_t quand = 0;
    RaisonRetrait raison = RaisonRetrait::PurgeePlace;
    static constexpr auto champs = std::tuple{
        cbor::champ("adresse", &Retrait::adresse), cbor::champ("travail", &Retrait::travail),
        cbor::champ("quand", &Retrait::quand), cbor::champ("raison", &Retrait::raison)};
};
struct PersonneCles {
    std::string personne;
    Cle k_p;
    std::vector<CleEpoque> epoques;
    std::vector<CleTravail> travaux;
    std::vector<TravailOublie> oublies;
    std::vector<Retrait> retraits;
    std::uint16_t retention_jours = 30;

    [[nodiscard]] const CleEpoque* epoque(std::uint64_t jour) const;
    [[nodiscard]] const CleTravail* cle_travail(std::string_view travail) const;
    [[nodiscard]] CleTravail* cle_travail(std::string_view travail);
    [[nodiscard]] bool est_oublie(std::string_view travail) const;

    static constexpr auto champs =
        std::tuple{cbor::champ("personne", &PersonneCles::personne),
                   cbor::champ("k_p", &PersonneCles::k_p),
                   cbor::champ("epoques", &PersonneCles::epoques),
                   cbor::champ("travaux", &PersonneCles::travaux),
                   cbor::champ("oublies", &PersonneCles::oublies),
                   cbor::champ("retraits", &PersonneCles::retraits),
                   cbor::champ("retention_jours", &PersonneCles::retention_jours)};
};
struct RefObjet {
    std::string personne;
    std::string travail;
    std::uint64_t jour = 0;
    friend bool operator==(const RefObjet&, const RefObjet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("personne", &RefObjet::personne),
                                              cbor::champ("travail", &RefObjet::travail),
                                              cbor::champ("jour", &RefObjet::jour)};
};
struct ObjetMagasin {
    Adresse adresse;
    Cle cle;
    Condense condense;
    std::uint64_t taille = 0;
    std::uint64_t taille_disque = 0;
    std::uint64_t verse_a = 0;
    std::vector<RefObjet> refs;
    static constexpr auto champs =
        std::tuple{cbor::champ("adresse", &ObjetMagasin::adresse),
                   cbor::champ("cle", &ObjetMagasin::cle),
                   cbor::champ("condense", &ObjetMagasin::condense),
                   cbor::champ("taille", &ObjetMagasin::taille),
                   cbor::champ("taille_disque", &ObjetMagasin::taille_disque),
                   cbor::champ("verse_a", &ObjetMagasin::verse_a),
                   cbor::champ("refs", &ObjetMagasin::refs)};
};
struct CleDouble {
    std::string double_;
    Cle cle;
    static constexpr auto champs =
        std::tuple{cbor::champ("double", &CleDouble::double_), cbor::champ("cle", &CleDouble::cle)};
};
struct TableCles {
    std::uint32_t version = 1;
    std::uint64_t generation = 0;
    Cle k_adr;
    std::vector<PersonneCles> personnes;
    std::vector<ObjetMagasin> objets;
    std::vector<CleDouble> doubles;
    std::uint16_t plafond_pour_mille = 20;

    [[nodiscard]] const PersonneCles* personne(std::string_view id) const;
    [[nodiscard]] PersonneCles* personne(std::string_view id);
    [[nodiscard]] const ObjetMagasin* objet(const Adresse& a) const;
    [[nodiscard]] ObjetMagasin* objet(const Adresse& a);

    static constexpr auto champs =
        std::tuple{cbor::champ("version", &TableCles::version),
                   cbor::champ("generation", &TableCles::generation),
                   cbor::champ("k_adr", &TableCles::k_adr),
                   cbor::champ("personnes", &TableCles::personnes),
                   cbor::champ("objets", &TableCles::objets),
                   cbor::champ("doubles", &TableCles::doubles),
                   cbor::champ("plafond_pour_mille", &TableCles::plafond_pour_mille)};
};

// 64 lower-case hexadecimal digits naming the person's journal directory.
[[nodiscard]] std::string nom_personne(const TableCles& table, std::string_view personne);
// Adds a record for an unknown person; true when one was added.
bool assurer_personne(std::vector<PersonneCles>& personnes, std::string_view personne);
// Table files of the directory, newest first (stable among equal numbers).
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::filesystem::path>> lister_tables(
    const std::filesystem::path& dossier);
[[nodiscard]] cbor::ResultatLecture<TableCles> decoder_table(std::span<const std::uint8_t> clair);

class GestionCles {
  public:
    [[nodiscard]] static ResultatCarnet<GestionCles> ouvrir(
        const std::filesystem::path& dossier, std::unique_ptr<coffre::Coffre> coffre,
        plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());

    // Writes the whole table as the next generation; with renouveler, under a fresh root.
    [[nodiscard]] ResultatCarnet<void> ecrire_table(bool renouveler);
    // Writes the table when a change is pending; what every caller of the table does first.
    [[nodiscard]] ResultatCarnet<void> assurer_ecrite();
    // Records that the table in memory differs from the file.
    void marquer_modifiee() { en_attente_ = true; }
    [[nodiscard]] bool en_attente() const { return en_attente_; }
    // A folder that holds a name the table lists but whose entry is not yet durable: every
    // write of the table flushes it first, so that the table never lists a name a power cut
    // could take back.
    void noter_dossier_a_vider(const std::filesystem::path& dossier) {
        dossiers_a_vider_.insert(dossier);
    }

    [[nodiscard]] TableCles& table() { return table_; }
    [[nodiscard]] const TableCles& table() const { return table_; }
    [[nodiscard]] coffre::Coffre& coffre() { return *coffre_; }
    [[nodiscard]] const coffre::Coffre& coffre() const { return *coffre_; }
    [[nodiscard]] const std::filesystem::path& dossier() const { return dossier_; }

  private:
    GestionCles(std::filesystem::path dossier, TableCles table,
                std::unique_ptr<coffre::Coffre> coffre, const Cle& racine, plateforme::Fichiers& f)
        : dossier_(std::move(dossier)),
          table_(std::move(table)),
          coffre_(std::move(coffre)),
          racine_(racine),
          fichiers_(&f) {}
    [[nodiscard]] ResultatCarnet<void> retirer_autres(std::uint64_t garder);
    [[nodiscard]] ResultatCarnet<void> vider_dossiers_notes();

    std::filesystem::path dossier_;
    TableCles table_;
    std::unique_ptr<coffre::Coffre> coffre_;
    Cle racine_;
    plateforme::Fichiers* fichiers_;
    bool en_attente_ = false;
    std::set<std::filesystem::path> dossiers_a_vider_;
    // A renewal's vault write failed: the vault may hold a root that no table is sealed with,
    // or the file may. Store ours again before sealing anything under it.
    bool racine_a_restaurer_ = false;
};

}  // namespace tesku_carnet::cles
