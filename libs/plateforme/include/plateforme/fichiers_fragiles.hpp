// Test double of the file interface: passes every call to the real one, counts them, and on
// request fails the n-th call, ends the process at it, or cuts the power, losing every byte
// and every folder entry that was not flushed. A name replaced or removed since its folder's
// last flush comes back to the very file it held (same inode), as on a real disk; to that end
// the double keeps a hard link to that file in a hidden folder of its own on the same file
// system, outside the folders under test. Only test programs link it.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plateforme/fichiers.hpp"

namespace plateforme {

enum class Appel : std::uint8_t {
    Ouvrir,
    Ecrire,
    Vider,
    Tronquer,
    ViderDossier,
    Renommer,
    Supprimer,
    CreerDossier,
};
inline constexpr std::size_t nombre_appels = 8;

enum class Panne : std::uint8_t {
    Echec,   // the call fails with the given errno and does nothing
    Tuer,    // the process ends at once, before the call, with status 99
    Couper,  // the power is cut before the call (couper_courant), then it ends as with Tuer
};

class FichiersFragiles final : public Fichiers {
  public:
    explicit FichiersFragiles(Fichiers& dessous = fichiers_systeme()) : dessous_(dessous) {}
    ~FichiersFragiles() override;
    FichiersFragiles(const FichiersFragiles&) = delete;
    FichiersFragiles& operator=(const FichiersFragiles&) = delete;

    // Arms a fault on the n-th call from now (1 = the next one) among the given kinds (every
    // kind when empty), and on the `fois` - 1 calls of those kinds that follow it (a full
    // disk fails every write until it is disarmed). Then calls pass again.
    void programmer(std::uint64_t n, Panne panne = Panne::Echec, std::vector<Appel> genres = {},
                    int code = EIO, std::uint64_t fois = 1);
    // The same, counting only the calls on `dossier` and the paths below it: a fault of one folder
    // among others the program writes in.
    void programmer_sous(const std::filesystem::path& dossier, std::uint64_t n, Panne panne,
                         std::vector<Appel> genres, int code, std::uint64_t fois = 1);
    void desarmer() { panne_.reset(); }
    // Runs `action` before every call from now on, with the call's kind and path (an empty
    // action stops it), so that a test can do what another process would at that moment.
    void observer(std::function<void(Appel, const std::filesystem::path&)> action) {
        observateur_ = std::move(action);
    }

    [[nodiscard]] std::uint64_t appels(Appel genre) const {
        return compte_[static_cast<std::size_t>(genre)];
    }
    [[nodiscard]] std::uint64_t appels_total() const;

    // Brings every touched file back to its content at its last flush, and every touched name
    // back to what it was at its folder's last flush.
    void couper_courant();
    // Takes everything on the disk now as durable, as after a clean shut-down.
    void oublier_suivi();

    ResultatSys<FichierEcrit> ouvrir(const std::filesystem::path& chemin, Creation creation,
                                     mode_t mode) override;
    ResultatSys<void> ecrire(FichierEcrit& f, std::span<const std::uint8_t> octets) override;
    ResultatSys<void> vider(FichierEcrit& f) override;
    // What is durable here is only what `vider` recorded: the hint changes none of it, and is
    // not a call a fault can strike.
    void amorcer_ecriture(FichierEcrit& f) override { (void)f; }
    ResultatSys<void> tronquer(FichierEcrit& f, std::uint64_t taille) override;
    ResultatSys<void> vider_dossier(const std::filesystem::path& dossier) override;
    ResultatSys<void> renommer(const std::filesystem::path& source,
                               const std::filesystem::path& destination, bool remplacer) override;
    ResultatSys<void> supprimer(const std::filesystem::path& chemin) override;
    ResultatSys<void> creer_dossier(const std::filesystem::path& chemin, mode_t mode,
                                    bool exister_ok) override;
    ResultatSys<FichierEcrit> ouvrir_dans(int dossier, const std::string& nom, Creation creation,
                                          mode_t mode) override;
    ResultatSys<void> vider_dossier_ouvert(int dossier) override;
    ResultatSys<void> renommer_dans(int de, const std::string& nom_de, int vers,
                                    const std::string& nom_vers, bool remplacer) override;
    ResultatSys<void> supprimer_dans(int dossier, const std::string& nom,
                                     bool dossier_vide) override;
    ResultatSys<void> creer_dossier_dans(int dossier, const std::string& nom, mode_t mode) override;

  private:
    struct PanneArmee {
        std::uint64_t restant;
        Panne panne;
        std::vector<Appel> genres;
        int code;
        std::uint64_t fois;
        std::optional<std::filesystem::path> sous = std::nullopt;
    };
    // What a name held at its folder's last flush.
    struct EtatNom {
        enum class Genre : std::uint8_t { Absent, Fichier, Dossier } genre;
        std::string contenu;
        mode_t mode = 0600;
    };
    struct NomEnAttente {
        std::filesystem::path chemin;
        EtatNom avant;
        // A hard link to the file the name held, when it held one.
        std::optional<std::filesystem::path> garde;
    };

    [[nodiscard]] std::optional<ErreurSysteme> compter(Appel genre, const std::filesystem::path& c);
    void suivre_inode(const std::filesystem::path& chemin);
    void noter_nom(const std::filesystem::path& chemin);
    void oublier_noms_de(const std::filesystem::path& dossier);
    [[nodiscard]] EtatNom etat_durable(const std::filesystem::path& chemin) const;
    [[nodiscard]] std::optional<std::filesystem::path> garder(const std::filesystem::path& chemin,
                                                              dev_t disque);
    [[nodiscard]] std::optional<std::filesystem::path> dossier_garde(
        const std::filesystem::path& chemin, dev_t disque);
    void rendre_fichier(const NomEnAttente& nom);
    void lacher_gardes();

    Fichiers& dessous_;
    std::array<std::uint64_t, nombre_appels> compte_{};
    std::optional<PanneArmee> panne_;
    std::function<void(Appel, const std::filesystem::path&)> observateur_;
    std::map<ino_t, std::string> contenu_durable_;  // per inode, as of its last flush
    std::vector<NomEnAttente> noms_en_attente_;
    std::set<std::filesystem::path> chemins_suivis_;
    std::map<dev_t, std::filesystem::path> dossiers_garde_;  // per file system
    std::uint64_t gardes_ = 0;
};

}  // namespace plateforme
