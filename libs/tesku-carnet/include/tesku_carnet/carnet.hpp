// The protection journal: per person, an append-only chain of entries in one segment file per
// UTC day. Each entry is numbered, points to the digest of the previous one, is signed by the
// vault, carries a body sealed under its job's key, and is sealed under the day's key into one
// frame (format.hpp). It owns the key manager, and over it the encrypted, deduplicated store of
// file versions (magasin.hpp) and the rollback plans made from its entries (retour.hpp).
//
// The journal holds no lock and starts no thread: its caller serialises every call. A head
// moves only once its frame is durably on disk; the key table reaches the disk before any
// frame that needs one of its keys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plateforme/fichiers.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/durable.hpp"
#include "tesku_carnet/erreur.hpp"
#include "tesku_carnet/format.hpp"
#include "tesku_carnet/magasin.hpp"
#include "tesku_carnet/resume.hpp"
#include "tesku_carnet/retour.hpp"
#include "tesku_objets/temps.hpp"

namespace tesku_carnet::carnet {

namespace fs = std::filesystem;

// --- Records of one entry

struct Entree {
    std::uint64_t n = 0;
    Condense precedente;
    Genre genre = Genre::TravailOuvert;
    std::optional<std::string> travail;
    std::uint64_t instant = 0;
    Auteur auteur = Auteur::Service;
    std::vector<std::uint8_t> corps;
    std::vector<std::uint8_t> signature;
    // Later versions may add clear fields; this reader passes over them.
    static constexpr cbor::Inconnues inconnues = cbor::Inconnues::Ignorees;
    friend bool operator==(const Entree&, const Entree&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("n", &Entree::n),
                                              cbor::champ("precedente", &Entree::precedente),
                                              cbor::champ("genre", &Entree::genre),
                                              cbor::champ("travail", &Entree::travail),
                                              cbor::champ("instant", &Entree::instant),
                                              cbor::champ("auteur", &Entree::auteur),
                                              cbor::champ("corps", &Entree::corps),
                                              cbor::champ("signature", &Entree::signature)};
};

struct Corps {
    std::uint16_t schema = 2;
    resume::Resume resume;
    std::vector<RefVersion> refs_versions;
    friend bool operator==(const Corps&, const Corps&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("schema", &Corps::schema), cbor::champ("resume", &Corps::resume),
                   cbor::champ("refs_versions", &Corps::refs_versions)};
};

[[nodiscard]] socle::Resultat<std::vector<std::uint8_t>, cbor::ErreurCbor> encoder_entree(
    const Entree& e);
[[nodiscard]] std::optional<Entree> decoder_entree(std::span<const std::uint8_t> octets);
[[nodiscard]] std::optional<Corps> decoder_corps(const std::vector<cles::PersonneCles>& personnes,
                                                 std::string_view personne, const Entree& e);
[[nodiscard]] std::array<std::uint8_t, 26> donnees_associees_corps(std::uint64_t n);
[[nodiscard]] ResultatCarnet<Condense> condense_entree(const Entree& e);
[[nodiscard]] bool signature_valide(std::span<const std::uint8_t, 32> publique, const Entree& e);

// --- Components

// Which part of the service asks for an entry (named in the ERREUR entry of a refusal).
// Each is written as its code, "F01" to "F10" (`texte`); the parts this build has are named,
// the others keep their code as their name.
enum class Composant : std::uint8_t {
    F01,
    F02,
    Travaux,   // F03, the job engine
    Porte,     // F04, the outbound gate
    Presence,  // F04b, the person's presence
    F05,
    Revue,   // F06, the review
    Carnet,  // F07, the journal with its version and plan stores
    F08,
    F09,
    F10
};
// The component's code, as the journal's summaries store it.
[[nodiscard]] std::string_view texte(Composant c);

struct TeteCarnet {
    std::uint64_t prochain = 0;
    Condense precedente;
    // The newest day of the person's journal: no entry goes into an earlier one.
    std::uint64_t jour = 0;
};

struct CleDeDouble {
    std::string double_;
    crypto::Cle cle;
    [[nodiscard]] ResultatCarnet<std::vector<std::uint8_t>> chiffrer(
        std::span<const std::uint8_t> octets) const;
};

// --- Reading

struct EntreeSegment {
    std::uint64_t jour = 0;
    std::optional<std::pair<Entree, Condense>> contenu;
};
struct FiltreLecture {
    std::optional<std::uint64_t> jour;
    std::optional<std::string> travail;
    std::optional<Genre> genre;
};
struct EntreeLue {
    std::uint64_t n = 0;
    Genre genre = Genre::TravailOuvert;
    std::optional<std::string> travail;
    std::uint64_t instant = 0;
    Auteur auteur = Auteur::Service;
    std::optional<Corps> corps;
};
struct Echec {
    std::uint64_t n = 0;
    std::uint64_t jour = 0;
    friend bool operator==(const Echec&, const Echec&) = default;
};
// A repair recorded in the journal: the number and time of its incident entry.
struct Reparation {
    std::uint64_t n = 0;
    std::uint64_t instant = 0;
    friend bool operator==(const Reparation&, const Reparation&) = default;
};
struct Verification {
    std::optional<Echec> echec;           // the first entry that fails; none when all hold
    std::vector<Reparation> reparations;  // repairs that cut entries out of the chain
    friend bool operator==(const Verification&, const Verification&) = default;
};

// The incident entry (ERREUR, component F07) of a start-up repair that cut out bytes which
// held, or may have held, acknowledged entries; those bytes are kept beside their segment.
inline constexpr std::string_view code_reparation = "QZ-C11";

class Carnet {
  public:
    Carnet(fs::path racine, cles::GestionCles cles,
           std::shared_ptr<const tesku_objets::temps::Horloge> horloge,
           std::unique_ptr<magasin::Volume> volume,
           plateforme::Fichiers& fichiers = plateforme::fichiers_systeme());
    // The store and the plans keep references to the journal and its key manager.
    Carnet(const Carnet&) = delete;
    Carnet& operator=(const Carnet&) = delete;

    // Appending
    // Appends an entry written for another component, after the checks that keep the journal
    // true: the summary's own rules, no kind reserved to the journal (OUBLI, PURGE, SCEAU), and
    // for FUSION and DEFAIRE a job, and every earlier and accepted version in the store for
    // that job (G5). A refused entry is not written; an INCIDENT (QZ-C10) records the refusal.
    // The way in for every caller outside this library.
    [[nodiscard]] ResultatCarnet<std::uint64_t> ecrire_entree(std::string_view personne,
                                                              Composant composant,
                                                              std::optional<std::string> travail,
                                                              Auteur auteur, resume::Resume r);
    // Appends the entry as given, checking only what holds for every entry (its size, a
    // forgotten job): none of `ecrire_entree`'s checks. Only for the entries the journal writes
    // itself, whose summaries it builds: `ecrire_entree`'s QZ-C10 incident, the version store's
    // PURGE (a kind `ecrire_entree` refuses) and the incident of a start-up repair (QZ-C11).
    // Public for the journal's own tests, which append a reserved kind directly.
    [[nodiscard]] ResultatCarnet<std::uint64_t> ajouter_entree(std::string_view personne,
                                                               std::optional<std::string> travail,
                                                               Auteur auteur, resume::Resume r);
    [[nodiscard]] ResultatCarnet<CleDeDouble> cle_de_double(std::string_view id);
    [[nodiscard]] fs::path dossier_personne(std::string_view personne) const;

    // Reading, verifying, repairing
    [[nodiscard]] ResultatCarnet<SegmentLu> lire_segment(std::string_view personne,
                                                         std::uint64_t jour,
                                                         const fs::path& chemin) const;
    [[nodiscard]] ResultatCarnet<std::vector<EntreeSegment>> lire_personne(
        std::string_view personne) const;
    [[nodiscard]] ResultatCarnet<std::vector<EntreeLue>> lire(std::string_view personne,
                                                              const FiltreLecture& filtre) const;
    // Sets the person's head from the disk after cutting what an interrupted or refused
    // append, or a damaged byte, left at the end of the newest segment; the number of
    // repairs whose incident entries are due (recorded now, or still to be at a next start).
    [[nodiscard]] ResultatCarnet<std::size_t> reparer(std::string_view personne);
    [[nodiscard]] ResultatCarnet<Verification> verifier(std::string_view personne) const;

    [[nodiscard]] magasin::Magasin& magasin() { return magasin_; }
    [[nodiscard]] const magasin::Magasin& magasin() const { return magasin_; }
    [[nodiscard]] const retour::Plans& plans() const { return plans_; }

    [[nodiscard]] const cles::GestionCles& cles() const { return cles_; }
    [[nodiscard]] cles::GestionCles& cles() { return cles_; }
    [[nodiscard]] const fs::path& racine() const { return racine_; }
    [[nodiscard]] const tesku_objets::temps::Horloge& horloge() const { return *horloge_; }
    [[nodiscard]] const std::map<std::string, TeteCarnet, std::less<>>& tetes() const {
        return tetes_;
    }

  private:
    // The checks of `ecrire_entree`: passes, or gives the refusal's text.
    [[nodiscard]] socle::Resultat<void, std::string> admissible(
        std::string_view personne, const std::optional<std::string>& travail,
        const resume::Resume& r) const;
    // Every earlier and accepted version that a FUSION or DEFAIRE names is in the store for
    // the job; an earlier one is there unless the file is new, moved, a folder or past undo.
    [[nodiscard]] socle::Resultat<void, std::string> versions_versees(
        std::string_view personne, std::string_view travail, const resume::Resume& r) const;

    // The stages of an append: the entry's date and the head it follows, its keys, then the
    // sealed, signed and encoded entry.
    struct Datation {
        std::uint64_t t = 0;
        std::uint64_t jour = 0;
        TeteCarnet tete;
    };
    struct ClesEntree {
        crypto::Cle corps;
        crypto::Cle jour;
    };
    [[nodiscard]] Datation dater(std::string_view personne) const;
    [[nodiscard]] ResultatCarnet<ClesEntree> cles_entree(std::string_view personne,
                                                         const std::optional<std::string>& travail,
                                                         std::uint64_t jour);
    [[nodiscard]] ResultatCarnet<std::vector<std::uint8_t>> sceller_entree(
        const Datation& date, std::optional<std::string> travail, Auteur auteur, resume::Resume r,
        const crypto::Cle& cle_corps);
    [[nodiscard]] ResultatCarnet<void> ajouter_cadre(std::string_view personne,
                                                     const fs::path& chemin,
                                                     std::span<const std::uint8_t> cadre);
    [[nodiscard]] ResultatCarnet<void> couper_en_attente(std::string_view personne);
    [[nodiscard]] ResultatCarnet<void> reprendre_coupe_notee(std::string_view personne);
    [[nodiscard]] ResultatCarnet<void> couper_segment(const fs::path& chemin,
                                                      std::span<const std::uint8_t> contenu,
                                                      std::uint64_t coupe, bool a_signaler);
    [[nodiscard]] std::size_t signaler_reparations(std::string_view personne);
    void noter_acquis(const fs::path& dossier, std::uint64_t n, const Condense& condense);
    // Cuts aside, as an incident, the frames of the newest segment from the first whose entry
    // does not follow the one before it (a copy of an earlier frame, replayed).
    [[nodiscard]] ResultatCarnet<void> couper_hors_chaine(std::string_view personne,
                                                          std::uint64_t jour,
                                                          const fs::path& chemin);
    // Compares the head found on disk with the last acknowledged entry: numbering goes on
    // after the acknowledged one, and entries missing are noted as a loss to report, unless a
    // cut still to report took them.
    [[nodiscard]] ResultatCarnet<void> constater_pertes(std::string_view personne,
                                                        TeteCarnet& tete);

    fs::path racine_;
    cles::GestionCles cles_;
    std::shared_ptr<const tesku_objets::temps::Horloge> horloge_;
    plateforme::Fichiers* fichiers_;
    std::map<std::string, TeteCarnet, std::less<>> tetes_;
    // Per person, the segment whose failed append left bytes that could not be cut yet, and
    // the length to cut it back to: nothing is appended for that person, on any day, until
    // that has worked. A note in the person's folder keeps it for the next start.
    std::map<std::string, std::pair<fs::path, std::uint64_t>, std::less<>> coupes_en_attente_;
    magasin::Magasin magasin_;
    retour::Plans plans_;
};

}  // namespace tesku_carnet::carnet
