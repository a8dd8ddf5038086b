// The version store: each content kept once, encrypted block by block under a key of its own,
// named by a keyed digest of its content, listed in the key table and kept within a share of
// the volume. A deposit is on disk, and listed in the durable table, when `verser` answers
// (unless it is made `Groupe`); a purge for room records what it withdrew in the journal.
//
// It lives inside the journal (`Carnet::magasin()`) and shares its key manager; like the
// journal it holds no lock: its caller serialises every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plateforme/fichiers.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/durable.hpp"
#include "tesku_carnet/erreur.hpp"
#include "tesku_carnet/resume.hpp"
#include "tesku_objets/temps.hpp"

namespace tesku_carnet::carnet {
class Carnet;
}

namespace tesku_carnet::magasin {

namespace fs = std::filesystem;

// What the store needs from the outside: the measure of the volume that holds it.
class Volume {
  public:
    virtual ~Volume() = default;
    [[nodiscard]] virtual std::uint64_t taille_totale() const = 0;
    [[nodiscard]] virtual std::uint64_t libre() const = 0;
};

struct EtatDisque {
    std::uint64_t taille = 0;
    std::uint64_t plafond = 0;
    std::uint64_t seuil_80 = 0;
    std::uint64_t place_libre = 0;
    std::uint16_t jours_historique = 0;
    friend bool operator==(const EtatDisque&, const EtatDisque&) = default;
};

// Whether a job's version is still held: absent, withdrawn (and when), or present.
struct Absente {
    RaisonRetrait raison;
    friend bool operator==(const Absente&, const Absente&) = default;
};
struct Retiree {
    RaisonRetrait raison;
    std::uint64_t quand;
    friend bool operator==(const Retiree&, const Retiree&) = default;
};
struct Presente {
    friend bool operator==(const Presente&, const Presente&) = default;
};
using EtatVersionCarnet = std::variant<Absente, Retiree, Presente>;

[[nodiscard]] fs::path chemin_objet(const fs::path& magasin, const Adresse& a);
[[nodiscard]] std::uint64_t taille_magasin(const fs::path& racine);
[[nodiscard]] std::array<std::uint8_t, 27> donnees_associees_bloc(std::uint64_t i, bool dernier);
inline constexpr std::size_t taille_bloc = 1'048'576;
// A version named by an entry must be stored for that person and job.
[[nodiscard]] bool versee_pour(const cles::TableCles& table, const RefVersion& v,
                               std::string_view personne, std::string_view travail);

// A deposit made `Groupe` of a new object is sealed into a temporary file whose write-back is
// only started; its flush, its renaming into place, its listing in the table, its folder's
// flush and the table's rewrite all wait for `rendre_versements_durables`, so that the flushes
// of a batch overlap and the batch pays the folders and the table once. Until then it must not
// be relied upon: nothing whose only copy it is may be changed, and the table never lists it.
enum class Durabilite : std::uint8_t { Immediate, Groupe };

class Magasin {
  public:
    // `cles` and `journal` outlive the store: the journal that owns it.
    Magasin(fs::path racine, cles::GestionCles& cles,
            std::shared_ptr<const tesku_objets::temps::Horloge> horloge,
            std::unique_ptr<Volume> volume, plateforme::Fichiers& fichiers,
            carnet::Carnet& journal);
    Magasin(const Magasin&) = delete;
    Magasin& operator=(const Magasin&) = delete;
    // Deposits still waiting are dropped: nothing could rely on them yet.
    ~Magasin();

    [[nodiscard]] ResultatCarnet<RefVersion> verser(std::string_view personne,
                                                    std::string_view travail,
                                                    const carnet::Source& source,
                                                    Durabilite durabilite = Durabilite::Immediate);
    // Makes every deposit made `Groupe` durable: their folders flushed, then the table written.
    // Once one of them could not be put in place, the batch's deposits not yet in place are
    // dropped, and this fails again at every call until the next batch begins (at its first
    // deposit `Groupe`): nothing may record a batch that lost a deposit.
    [[nodiscard]] ResultatCarnet<void> rendre_versements_durables();
    [[nodiscard]] ResultatCarnet<void> lire_objet(std::string_view personne, const RefVersion& v,
                                                  const carnet::Puits& puits) const;
    [[nodiscard]] EtatVersionCarnet etat_cles_travail(std::string_view personne,
                                                      std::string_view travail,
                                                      const RefVersion& v) const;
    [[nodiscard]] EtatDisque etat_disque(std::string_view personne) const;
    // What deposits can still take in all: the room under the cap, and never more than the
    // volume's free space beyond the margin every deposit leaves free on it.
    [[nodiscard]] std::uint64_t place_pour_verser() const;
    [[nodiscard]] bool taux_au_dessus_80() const;
    // The person's jobs whose versions deposits of `besoin` more bytes would withdraw to make
    // room under the cap, in the order they would go: what `verser` would purge.
    [[nodiscard]] std::vector<std::string> travaux_a_purger(std::string_view personne,
                                                            std::uint64_t besoin) const;
    [[nodiscard]] ResultatCarnet<void> nettoyer_magasin();
    [[nodiscard]] ResultatCarnet<void> purger_place(const std::vector<Adresse>& adresses);

    // A protected job's versions are never purged to make room.
    void proteger_travail(std::string_view t) { travaux_proteges_.emplace(t); }
    void liberer_travail(std::string_view t) { travaux_proteges_.erase(std::string(t)); }

  private:
    // A sealed object written `Groupe`, not yet flushed: listed in the table once in place.
    struct DepotEnAttente {
        plateforme::FichierEcrit fichier;
        fs::path temporaire;
        cles::ObjetMagasin objet;
    };

    // The stages of a deposit, over the sealed copy it carries.
    struct Versement;
    [[nodiscard]] ResultatCarnet<Versement> sceller(std::string_view personne,
                                                    std::string_view travail,
                                                    const carnet::Source& source);
    [[nodiscard]] ResultatCarnet<void> dedoubler(Versement& v, cles::ObjetMagasin& objet);
    [[nodiscard]] ResultatCarnet<void> deposer_nouveau(Versement& v);
    [[nodiscard]] ResultatCarnet<void> faire_place(Versement& v);
    // Puts the sealed copy in place of whatever the object's file held, keeping the size.
    [[nodiscard]] ResultatCarnet<void> installer_versement(Versement& v);
    // Drops the sealed copy: the object is already held, or there is no room for it.
    [[nodiscard]] ResultatCarnet<void> retirer_copie(Versement& v);

    [[nodiscard]] std::uint64_t taille_magasin_courante() const;
    [[nodiscard]] std::uint64_t plafond() const;
    // Flushes a sealed object and renames it into place; with `groupe`, the flushes of its
    // folders wait for the next table write.
    [[nodiscard]] ResultatCarnet<void> mettre_en_place(plateforme::FichierEcrit& fichier,
                                                       const fs::path& temporaire,
                                                       const fs::path& chemin, bool groupe);
    [[nodiscard]] ResultatCarnet<void> installer_en_attente();
    [[nodiscard]] ResultatCarnet<void> installer(DepotEnAttente& d);
    void abandonner(DepotEnAttente& d);
    [[nodiscard]] DepotEnAttente* en_attente(const Adresse& a);

    fs::path racine_;
    cles::GestionCles& cles_;
    std::shared_ptr<const tesku_objets::temps::Horloge> horloge_;
    std::unique_ptr<Volume> volume_;
    plateforme::Fichiers* fichiers_;
    carnet::Carnet& journal_;
    std::set<std::string, std::less<>> travaux_proteges_;
    // The store's size, measured once and then kept by every deposit and withdrawal.
    mutable std::optional<std::uint64_t> taille_magasin_;
    std::vector<DepotEnAttente> en_attente_;
    // Deposits `Groupe` were made since the batch was last made durable, or failed to be.
    bool lot_ouvert_ = false;
    // The current or last batch lost a deposit.
    std::optional<ErreurCarnet> perte_;
};

}  // namespace tesku_carnet::magasin
