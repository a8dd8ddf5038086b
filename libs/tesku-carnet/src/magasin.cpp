// The version store: objects encrypted block by block under a key of their own, named by a
// keyed digest of their content, listed in the key table, kept within a share of the volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "octets.hpp"
#include "socle/descripteur.hpp"
#include "socle/hexa.hpp"
#include "socle/sature.hpp"
#include "socle/utf8.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_carnet/magasin.hpp"

namespace tesku_carnet::magasin {

using carnet::lire_bloc;
using carnet::Puits;
using carnet::ResultatSys;
using carnet::Source;
using carnet::supprimer_fichier;
using carnet::taille_dossier;

namespace {

using Cas = ErreurCarnet::Cas;
// Two gibibytes, in bytes. faire_place wants the volume's free space to reach the object's disk
// size plus this margin, and place_pour_verser subtracts it before it reports any room.
constexpr std::uint64_t marge_volume = 2'147'483'648ULL;
constexpr std::string_view magie_objet = "FO1";
// Upper bound of one sealed record. sceller_objet reserves this much once, and lire_objet rejects
// a greater stored length before it allocates a buffer for it.
constexpr std::size_t bloc_scelle_max = taille_bloc + crypto::taille_etiquette;
// Deposits of a batch left waiting for their flush, each holding a descriptor.
constexpr std::size_t depots_en_attente_max = 128;

// Absent means that the table has no matching entry, that the person holds no reference or that
// the file is gone. Content that fails a check is reported by abimee instead.
ErreurCarnet absente() {
    return ErreurCarnet::de(Cas::VersionAbsente);
}
ErreurCarnet abimee() {
    return ErreurCarnet::de(Cas::VersionAbimee);
}

// Four zero bytes, then the block's index in big-endian order: block 1 gives eleven zero bytes and
// a final 1. The index restarts at 0 for each object, so a key must not seal two contents, which
// is why Versement draws a fresh one.
std::array<std::uint8_t, 12> nonce_bloc(std::uint64_t i) {
    std::array<std::uint8_t, 12> nonce{};
    octets::ecrire_gros_boutiste(i, nonce.data() + 4);
    return nonce;
}

// Reads exactly n bytes; false at a short read.
ResultatSys<bool> lire_exactement(int fd, std::uint8_t* sortie, std::size_t n) {
    std::size_t lus = 0;
    // A read may return fewer bytes than asked, so the loop goes on from where it stopped, and an
    // interrupted call is tried again. With n at 0 nothing is read and the answer is true.
    while (lus < n) {
        const ssize_t r = ::read(fd, sortie + lus, n - lus);
        if (r < 0) {
            if (errno == EINTR) continue;
            return socle::echec(plateforme::erreur_errno("read"));
        }
        if (r == 0) return false;
        lus += static_cast<std::size_t>(r);
    }
    return true;
}

// Removes a tree through the file interface, deepest entries first.
ResultatSys<void> supprimer_arbre(plateforme::Fichiers& f, const fs::path& racine) {
    std::error_code ec;
    for (fs::directory_iterator it(racine, ec), fin; !ec && it != fin; it.increment(ec)) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is removed as an entry and
        // what it points to stays untouched.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ESSAYER(supprimer_arbre(f, it->path()));
        else
            ESSAYER(supprimer_fichier(f, it->path()));
    }
    return supprimer_fichier(f, racine);
}

std::uint64_t taille_fichier(const fs::path& chemin) {
    struct stat st {};
    // A missing file counts as 0, so that installers can subtract the size of whatever stood at
    // the path without first asking whether anything did.
    if (::lstat(chemin.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// The object's file is there, a regular file of the recorded size.
bool objet_en_place(const fs::path& chemin, std::uint64_t taille_disque) {
    struct stat st {};
    // Only the kind and the size are compared. The content is not read here; damage that keeps the
    // size shows up in lire_objet, through the block tags and the digest.
    return ::lstat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == taille_disque;
}

}  // namespace

bool versee_pour(const cles::TableCles& table, const RefVersion& v, std::string_view personne,
                 std::string_view travail) {
    const auto* o = table.objet(v.adresse);
    // The address alone is not enough: the content digest must agree too, and one single reference
    // must carry both the person and the job.
    if (!o || o->condense != v.condense) return false;
    return std::any_of(o->refs.begin(), o->refs.end(), [&](const cles::RefObjet& r) {
        return r.personne == personne && r.travail == travail;
    });
}

Magasin::Magasin(fs::path racine, cles::GestionCles& cles,
                 std::shared_ptr<const tesku_objets::temps::Horloge> horloge,
                 std::unique_ptr<Volume> volume, plateforme::Fichiers& fichiers,
                 carnet::Carnet& journal)
    : racine_(std::move(racine)),
      cles_(cles),
      horloge_(std::move(horloge)),
      volume_(std::move(volume)),
      fichiers_(&fichiers),
      journal_(journal) {}

fs::path chemin_objet(const fs::path& magasin, const Adresse& a) {
    const std::string h = a.hexa();
    // Objects fan out over subfolders named by the first two hex digits: address 3fa9... lies at
    // magasin/3f/3fa9... The file keeps the full address as its name, which nettoyer_magasin
    // relies on to match files with the table.
    return magasin / h.substr(0, 2) / h;
}

std::uint64_t taille_magasin(const fs::path& racine) {
    // Copies still in tmp are left out of the total, since they are not yet objects. Deposits
    // waiting in a batch are added to the cached size by hand in deposer_nouveau.
    return socle::soustraire_sature(taille_dossier(racine / "magasin"),
                                    taille_dossier(racine / "magasin" / "tmp"));
}

std::array<std::uint8_t, 27> donnees_associees_bloc(std::uint64_t i, bool dernier) {
    // Layout: the domain label from byte 0, the index in big-endian order from byte 18, the
    // last-block flag at byte 26. As the tag covers these, a block moved to another rank, or a
    // file cut after a whole block, no longer passes in lire_objet.
    std::array<std::uint8_t, 27> aad{};
    std::copy(crypto::domaine::bloc.begin(), crypto::domaine::bloc.end(), aad.begin());
    octets::ecrire_gros_boutiste(i, aad.data() + 18);
    aad[26] = dernier ? 1 : 0;
    return aad;
}

std::uint64_t Magasin::taille_magasin_courante() const {
    // The folder is walked on the first call only; deposits, drops and purges then adjust the
    // cached figure, and nettoyer_magasin counts afresh. Code that adds or removes object files
    // must keep it in step.
    if (!taille_magasin_) taille_magasin_ = taille_magasin(racine_);
    return *taille_magasin_;
}

std::uint64_t Magasin::plafond() const {
    // The product is taken on 128 bits because a large volume times the per-mille share could
    // overflow 64. A volume of 2,000,000 bytes at 150 per mille gives a cap of 300,000. A quotient
    // too large for 64 bits is clamped.
    const unsigned __int128 produit =
        static_cast<unsigned __int128>(volume_->taille_totale()) * cles_.table().plafond_pour_mille;
    const unsigned __int128 q = produit / 1000;
    return q > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(q);
}

namespace {

// The temporary object being written: its file, left open and unflushed, the content's size
// and the object's size on disk (its header counted).
struct ObjetScelle {
    std::optional<plateforme::FichierEcrit> fichier;
    std::uint64_t taille = 0;
    // Starts at the three bytes of magie_objet; each block then adds 4 for its length field plus
    // its sealed size. objet_en_place later compares this figure exactly with the file's size, so
    // any change to the format must be counted here.
    std::uint64_t taille_disque = 3;
};

// Writes the source into `temporaire`, block by block, each sealed under `cle`; the address's
// and the content's hashes take every block on the way. The file is not flushed: a copy of a
// stored content is dropped as it is.
ResultatCarnet<void> sceller_objet(plateforme::Fichiers& f, const fs::path& temporaire,
                                   const Source& source, const crypto::Cle& cle, crypto::Hmac& hmac,
                                   tesku_objets::condense::Hacheur& sha, ObjetScelle& o) {
    auto ouvert = f.ouvrir(temporaire, plateforme::Creation::Remplacer, 0666);
    if (!ouvert) return socle::echec(ErreurCarnet::disque(ouvert.error()));
    o.fichier = std::move(*ouvert);
    auto& fichier = o.fichier;
    auto disque = [](const plateforme::ErreurSysteme& e) { return ErreurCarnet::disque(e); };
    if (auto r = f.ecrire(*fichier, octets::de(magie_objet)); !r)
        return socle::echec(disque(r.error()));
    // Reading stays one block ahead, because the last-block flag is part of what is authenticated
    // and must be known before the block is sealed. On any failure from here the partial file is
    // left for sceller to delete.
    auto bloc = lire_bloc(source);
    if (!bloc) return socle::echec(disque(bloc.error()));
    std::vector<std::uint8_t> scelle;
    scelle.reserve(bloc_scelle_max);
    for (std::uint64_t i = 0;; ++i) {
        std::vector<std::uint8_t> suivant;
        // A short block ends the content, so the source must fill every block but the final one. A
        // full block is last only if the next read is empty: content of exactly taille_bloc bytes
        // gives one block, flagged last. Empty content still gives one empty block, so an object
        // has at least one.
        bool dernier = bloc->size() < taille_bloc;
        if (!dernier) {
            auto s = lire_bloc(source);
            if (!s) return socle::echec(disque(s.error()));
            suivant = std::move(*s);
            dernier = suivant.empty();
        }
        // Both digests run over the clear content, so they must take the block before it is
        // encrypted and wiped below.
        sha.ajouter(*bloc);
        hmac.ajouter(*bloc);
        o.taille = socle::ajouter_sature(o.taille, bloc->size());
        const auto nonce = nonce_bloc(i);
        const bool ok = crypto::chiffrer_avec_nonce(cle, nonce, donnees_associees_bloc(i, dernier),
                                                    *bloc, scelle);
        // Wiped before the result is tested, so that the clear bytes do not linger on the failure
        // path either.
        crypto::effacer(bloc->data(), bloc->size());
        if (!ok) return socle::echec(ErreurCarnet::interne("chiffrement d'un bloc"));
        // Guards the narrowing to the 32-bit length field that precedes each sealed block, written
        // in little-endian order.
        if (scelle.size() > UINT32_MAX) return socle::echec(ErreurCarnet::interne("bloc"));
        std::array<std::uint8_t, 4> l{};
        octets::ecrire_petit_boutiste(static_cast<std::uint32_t>(scelle.size()), l.data());
        if (auto r = f.ecrire(*fichier, l); !r) return socle::echec(disque(r.error()));
        if (auto r = f.ecrire(*fichier, scelle); !r) return socle::echec(disque(r.error()));
        o.taille_disque = socle::ajouter_sature(o.taille_disque, 4 + scelle.size());
        if (dernier) break;
        *bloc = std::move(suivant);
    }
    return {};
}

// The objects a purge for room may take, oldest deposit first: those of no protected job.
std::vector<const cles::ObjetMagasin*> purgeables_par_age(
    const cles::TableCles& table, const std::set<std::string, std::less<>>& proteges) {
    std::vector<const cles::ObjetMagasin*> candidats;
    // One protected job among the references is enough to keep an object; an object with no
    // reference at all is a candidate. The pointers lead into table.objets and hold only until
    // that vector changes.
    for (const auto& o : table.objets)
        if (std::none_of(o.refs.begin(), o.refs.end(),
                         [&](const auto& r) { return proteges.contains(r.travail); }))
            candidats.push_back(&o);
    // The stable sort keeps table order among equal deposit times, so that travaux_a_purger
    // announces the same objects that a deposit would take.
    std::stable_sort(candidats.begin(), candidats.end(),
                     [](const auto* a, const auto* b) { return a->verse_a < b->verse_a; });
    return candidats;
}

// The oldest objects of no protected job whose removal frees at least `a_liberer`; none when
// all of them would not be enough.
std::optional<std::vector<Adresse>> objets_a_purger(
    const cles::TableCles& table, const std::set<std::string, std::less<>>& proteges,
    std::uint64_t a_liberer) {
    std::vector<Adresse> pris;
    std::uint64_t somme = 0;
    // With sizes 40, 50 and 60 from oldest to newest and 70 to free, it takes 40 and 50 and stops
    // at 90. Addresses are copied out rather than pointers, since purger_place rebuilds the object
    // list.
    for (const auto* o : purgeables_par_age(table, proteges)) {
        if (somme >= a_liberer) break;
        pris.push_back(o->adresse);
        somme = socle::ajouter_sature(somme, o->taille_disque);
    }
    if (somme < a_liberer) return std::nullopt;
    return pris;
}

}  // namespace

// A deposit on its way: the content sealed into a temporary file under a fresh key, the
// version that names it, the job's reference to it and the object's place in the store.
struct Magasin::Versement {
    fs::path temporaire;
    crypto::Cle cle = crypto::Cle::aleatoire();
    ObjetScelle scelle;
    RefVersion version;
    cles::RefObjet ref;
    fs::path chemin;
    bool groupe = false;
};

ResultatCarnet<RefVersion> Magasin::verser(std::string_view personne, std::string_view travail,
                                           const Source& source, Durabilite durabilite) {
    auto& table = cles_.table();
    if (const auto* p = table.personne(personne); p && p->est_oublie(travail))
        return socle::echec(ErreurCarnet::de(Cas::Oublie));
    // The whole source is sealed before anything else is decided: the address is a digest of the
    // content, so a duplicate can be recognised only once every block has been read.
    Versement v = ESSAYER(sceller(personne, travail, source));
    v.groupe = durabilite == Durabilite::Groupe;
    // Done after sealing, so that a source that fails to read leaves no new person in the table.
    if (cles::assurer_personne(table.personnes, personne)) cles_.marquer_modifiee();
    // The first grouped deposit opens the batch and clears the loss of an earlier one. Later
    // deposits leave perte_ alone, so a loss inside this batch survives until
    // rendre_versements_durables reports it.
    if (v.groupe && !lot_ouvert_) {
        lot_ouvert_ = true;
        perte_.reset();
    }
    // The same content already waits in this batch: this copy is dropped unflushed.
    if (auto* attente = v.groupe ? en_attente(v.version.adresse) : nullptr) {
        ESSAYER(retirer_copie(v));
        // The reference joins the waiting deposit and not the table, so nothing is marked modified
        // yet; installer does that. A deposit made at once does not look among the waiting ones:
        // installer settles the two copies when the batch goes in.
        auto& refs = attente->objet.refs;
        if (std::find(refs.begin(), refs.end(), v.ref) == refs.end()) refs.push_back(v.ref);
    } else if (auto* objet = table.objet(v.version.adresse)) {
        ESSAYER(dedoubler(v, *objet));
    } else {
        ESSAYER(deposer_nouveau(v));
    }
    return v.version;
}

// Seals the source into a fresh temporary file of the store; the address is the keyed digest
// of the content, so that equal contents meet at one object whoever deposits them.
ResultatCarnet<Magasin::Versement> Magasin::sceller(std::string_view personne,
                                                    std::string_view travail,
                                                    const Source& source) {
    auto& f = *fichiers_;
    const fs::path magasin = racine_ / "magasin";
    ESSAYER_AVEC(ErreurCarnet::disque, plateforme::creer_dossiers(f, magasin / "tmp", 0777));
    std::array<std::uint8_t, 16> hasard{};
    crypto::aleatoire(hasard);
    Versement v;
    // A random name keeps copies apart in tmp, since the final name is not known until the content
    // has been read.
    v.temporaire = magasin / "tmp" / (socle::vers_hexa(hasard) + ".part");
    // The domain label and a zero byte are hashed ahead of the content. Changing either, or the
    // key, would give the same content another address and end deduplication against the objects
    // already stored.
    crypto::Hmac hmac(cles_.table().k_adr);
    hmac.ajouter(crypto::domaine::adresse);
    const std::uint8_t zero = 0;
    hmac.ajouter(std::span(&zero, 1));
    tesku_objets::condense::Hacheur sha;
    if (auto r = sceller_objet(f, v.temporaire, source, v.cle, hmac, sha, v.scelle); !r) {
        (void)supprimer_fichier(f, v.temporaire);  // best effort: cleaned later
        return socle::echec(r.error());
    }
    // The digests can be closed only here, after sceller_objet has fed them the last block. The
    // address is keyed; condense is the plain content digest that readers check against.
    v.version = {Adresse{hmac.terminer()}, sha.terminer(), v.scelle.taille};
    v.ref = {std::string(personne), std::string(travail),
             tesku_objets::temps::jour_de(horloge_->maintenant())};
    v.chemin = chemin_objet(magasin, v.version.adresse);
    return v;
}

// Deduplication keeps the stored copy only when it is really there at its size; otherwise the
// fresh copy, sealed under its own key, takes its place. Either way the job holds the object.
ResultatCarnet<void> Magasin::dedoubler(Versement& v, cles::ObjetMagasin& objet) {
    if (objet_en_place(v.chemin, objet.taille_disque)) {
        ESSAYER(retirer_copie(v));
    } else {
        // The file goes in place before the entry takes the new key, so a failed installation
        // leaves the entry as it was. verse_a is not touched: the replaced object keeps its age in
        // the purge order.
        ESSAYER(installer_versement(v));
        objet.cle = v.cle;
        objet.condense = v.version.condense;
        objet.taille = v.version.taille;
        objet.taille_disque = v.scelle.taille_disque;
        cles_.marquer_modifiee();
    }
    if (std::find(objet.refs.begin(), objet.refs.end(), v.ref) == objet.refs.end()) {
        objet.refs.push_back(v.ref);
        cles_.marquer_modifiee();
    }
    // In a batch the table write waits for rendre_versements_durables; a deposit made at once
    // returns only after asking for it.
    if (!v.groupe) ESSAYER(cles_.assurer_ecrite());
    return {};
}

// A new object: room is made for it, then it goes in place and into the durable table, or,
// made `Groupe`, waits for the batch with its write-back started.
ResultatCarnet<void> Magasin::deposer_nouveau(Versement& v) {
    // Comes first because it may purge, which rewrites the table's object list, or drop the copy
    // and end the deposit.
    ESSAYER(faire_place(v));
    cles::ObjetMagasin objet{v.version.adresse,
                             v.cle,
                             v.version.condense,
                             v.version.taille,
                             v.scelle.taille_disque,
                             horloge_->maintenant(),
                             {v.ref}};
    if (v.groupe) {
        fichiers_->amorcer_ecriture(*v.scelle.fichier);
        // Counted while still waiting, so that the next deposit's faire_place sees the space
        // already promised. installer does not add it again, and abandonner takes it back.
        taille_magasin_ = socle::ajouter_sature(taille_magasin_courante(), v.scelle.taille_disque);
        en_attente_.push_back({std::move(*v.scelle.fichier), v.temporaire, std::move(objet)});
        // Each waiting deposit holds a descriptor: past a bound, the batch so far goes in.
        if (en_attente_.size() >= depots_en_attente_max) ESSAYER(installer_en_attente());
        return {};
    }
    // File first, table entry after: a stop between the two leaves a file no entry names, which
    // nettoyer_magasin deletes, rather than an entry with no file behind it.
    ESSAYER(installer_versement(v));
    cles_.table().objets.push_back(std::move(objet));
    cles_.marquer_modifiee();
    return cles_.ecrire_table(false);
}

// A new object leaves the volume's margin free and fits under the cap, the oldest objects of
// no protected job purged for it; when it cannot, its copy is dropped and the store is full.
ResultatCarnet<void> Magasin::faire_place(Versement& v) {
    // If deleting the copy fails, that disk error is returned in place of MagasinPlein.
    const auto plein = [&]() -> ResultatCarnet<void> {
        ESSAYER(retirer_copie(v));
        return socle::echec(ErreurCarnet::de(Cas::MagasinPlein));
    };
    const std::uint64_t taille_disque = v.scelle.taille_disque;
    // Too little free space on the volume refuses the deposit outright; only an excess over the
    // cap leads to a purge.
    if (volume_->libre() < socle::ajouter_sature(taille_disque, marge_volume)) return plein();
    const std::uint64_t cap = plafond();
    // With a cap of 1000, 950 in use and a new object of 80, the store would reach 1030, so at
    // least 30 must be freed. When unprotected objects cannot cover it, nothing is purged.
    const std::uint64_t apres = socle::ajouter_sature(taille_magasin_courante(), taille_disque);
    if (apres <= cap) return {};
    const auto pris = objets_a_purger(cles_.table(), travaux_proteges_, apres - cap);
    if (!pris) return plein();
    return purger_place(*pris);
}

ResultatCarnet<void> Magasin::installer_versement(Versement& v) {
    // Measured before the rename replaces the file, as afterwards the old size could no longer be
    // known. It is 0 for a new object.
    const std::uint64_t ancienne = taille_fichier(v.chemin);
    auto r = mettre_en_place(*v.scelle.fichier, v.temporaire, v.chemin, v.groupe);
    v.scelle.fichier.reset();
    ESSAYER(r);
    taille_magasin_ = socle::ajouter_sature(
        socle::soustraire_sature(taille_magasin_courante(), ancienne), v.scelle.taille_disque);
    return {};
}

ResultatCarnet<void> Magasin::retirer_copie(Versement& v) {
    // The file is released before its name is removed. A failed removal is returned to the caller
    // here, unlike the best-effort deletions elsewhere.
    v.scelle.fichier.reset();
    ESSAYER_AVEC(ErreurCarnet::disque, supprimer_fichier(*fichiers_, v.temporaire));
    return {};
}

Magasin::~Magasin() {
    // Deposits never made durable are dropped with their temporary files: a batch counts only once
    // rendre_versements_durables has succeeded.
    for (auto& d : en_attente_) abandonner(d);
}

ResultatCarnet<void> Magasin::rendre_versements_durables() {
    // Closed before anything can fail, so that the next grouped deposit starts a new batch
    // whatever the outcome here.
    lot_ouvert_ = false;
    ESSAYER(installer_en_attente());
    // A loss may date from an earlier installation, set off when the waiting list reached its
    // bound. The batch still has to fail as a whole, even if the deposits made since went in well.
    if (perte_) return socle::echec(*perte_);
    return cles_.assurer_ecrite();
}

ResultatCarnet<void> Magasin::mettre_en_place(plateforme::FichierEcrit& fichier,
                                              const fs::path& temporaire, const fs::path& chemin,
                                              bool groupe) {
    auto& f = *fichiers_;
    // The content is flushed before the rename, so that the final name does not come to stand for
    // bytes that have not reached the disk.
    if (auto r = f.vider(fichier); !r) {
        (void)supprimer_fichier(f, temporaire);  // best effort: cleaned later
        return socle::echec(ErreurCarnet::disque(r.error()));
    }
    // Closed before the rename. The empty descriptor also tells abandonner that this deposit got
    // past its flush.
    fichier.fd = socle::Descripteur();
    const fs::path dossier = chemin.parent_path();
    struct stat st {};
    if (!groupe || ::lstat(dossier.c_str(), &st) == 0) {
        if (auto r = plateforme::creer_dossiers(f, dossier, 0777); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
    } else {
        // A batch leaves the flush of the store's folder, for a new fan-out folder, to the
        // table write too.
        if (auto r = f.creer_dossier(dossier, 0777, true); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
        cles_.noter_dossier_a_vider(dossier.parent_path());
    }
    if (auto r = f.renommer(temporaire, chemin, true); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    // A single deposit flushes the folder now, making the new name durable before its table entry
    // is written. A batch notes the folder and leaves the flush to the table write.
    if (groupe) {
        cles_.noter_dossier_a_vider(dossier);
    } else if (auto r = f.vider_dossier(dossier); !r) {
        return socle::echec(ErreurCarnet::disque(r.error()));
    }
    return {};
}

// In the order deposited, so that the flushes are asked for in the order their write-back
// was started.
ResultatCarnet<void> Magasin::installer_en_attente() {
    // The list is taken out whole, so the member is empty whatever happens below.
    auto depots = std::move(en_attente_);
    en_attente_.clear();
    for (std::size_t i = 0; i < depots.size(); ++i) {
        // If the third of five fails, the first two stay installed in the table, installer has
        // dropped the third itself, and the fourth and fifth are dropped here. The error is also
        // kept in perte_ for the end of the batch.
        if (auto r = installer(depots[i]); !r) {
            for (std::size_t j = i + 1; j < depots.size(); ++j) abandonner(depots[j]);
            perte_ = r.error();
            return r;
        }
    }
    return {};
}

ResultatCarnet<void> Magasin::installer(DepotEnAttente& d) {
    auto& table = cles_.table();
    auto& o = d.objet;
    // A job forgotten meanwhile keeps nothing.
    std::erase_if(o.refs, [&](const cles::RefObjet& r) {
        // A reference whose person is not in the table is kept; only an explicit mark of
        // forgetting removes one.
        const auto* p = table.personne(r.personne);
        return p && p->est_oublie(r.travail);
    });
    const fs::path chemin = chemin_objet(racine_ / "magasin", o.adresse);
    auto* present = table.objet(o.adresse);
    if (o.refs.empty()) {
        abandonner(d);
        return {};
    }
    // Stored meanwhile by a deposit made at once: that copy stays, this one is dropped.
    if (present && objet_en_place(chemin, present->taille_disque)) {
        // The references are taken out first and handed to the stored object. Dropping the copy
        // also takes back the size counted at deposit, the stored file being counted already.
        const std::vector<cles::RefObjet> refs = std::move(o.refs);
        abandonner(d);
        for (const auto& ref : refs)
            if (std::find(present->refs.begin(), present->refs.end(), ref) == present->refs.end()) {
                present->refs.push_back(ref);
                cles_.marquer_modifiee();
            }
        return {};
    }
    const std::uint64_t ancienne = taille_fichier(chemin);
    if (auto r = mettre_en_place(d.fichier, d.temporaire, chemin, true); !r) {
        abandonner(d);
        return r;
    }
    // The new size was added when the deposit began to wait, so only the replaced file's comes
    // off: replacing 100 bytes with 120 adds 120 at deposit and removes 100 here.
    taille_magasin_ = socle::soustraire_sature(taille_magasin_courante(), ancienne);
    if (present) {
        // The entry existed but its file was missing or of the wrong size. It takes the new copy's
        // key and sizes, which must change together with the file, while its own references stay
        // and the new ones join them.
        present->cle = o.cle;
        present->condense = o.condense;
        present->taille = o.taille;
        present->taille_disque = o.taille_disque;
        for (auto& ref : o.refs)
            if (std::find(present->refs.begin(), present->refs.end(), ref) == present->refs.end())
                present->refs.push_back(std::move(ref));
    } else {
        table.objets.push_back(std::move(o));
    }
    cles_.marquer_modifiee();
    return {};
}

void Magasin::abandonner(DepotEnAttente& d) {
    // An open descriptor means the temporary file is still this deposit's to delete. The size
    // comes off the cached total in either case.
    if (d.fichier.fd) {
        d.fichier.fd = socle::Descripteur();
        (void)supprimer_fichier(*fichiers_, d.temporaire);  // best effort: cleaned later
    }
    if (taille_magasin_)
        taille_magasin_ = socle::soustraire_sature(*taille_magasin_, d.objet.taille_disque);
}

Magasin::DepotEnAttente* Magasin::en_attente(const Adresse& a) {
    // A linear search is enough, the list being bounded by depots_en_attente_max. The pointer
    // holds only until the list changes.
    const auto it = std::find_if(en_attente_.begin(), en_attente_.end(),
                                 [&](const DepotEnAttente& d) { return d.objet.adresse == a; });
    return it == en_attente_.end() ? nullptr : &*it;
}

ResultatCarnet<void> Magasin::lire_objet(std::string_view personne, const RefVersion& v,
                                         const Puits& puits) const {
    const auto* objet = cles_.table().objet(v.adresse);
    // Any reference of this person opens the object, whichever job it belongs to. Another person's
    // reference to the same content does not: the answer is then the same as for an unknown
    // address.
    if (!objet || objet->condense != v.condense ||
        std::none_of(objet->refs.begin(), objet->refs.end(),
                     [&](const auto& r) { return r.personne == personne; }))
        return socle::echec(absente());
    const fs::path chemin = chemin_objet(racine_ / "magasin", v.adresse);
    socle::Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return socle::echec(absente());
        return socle::echec(ErreurCarnet::disque(plateforme::erreur_errno("open", chemin)));
    }
    auto lire = [&](std::uint8_t* p, std::size_t n) -> ResultatCarnet<void> {
        auto r = lire_exactement(fd.get(), p, n);
        // A read error and a file that ends too early are both reported as damage.
        if (!r || !*r) return socle::echec(abimee());
        return {};
    };
    std::array<std::uint8_t, 3> magie{};
    ESSAYER(lire(magie.data(), 3));
    if (!std::equal(magie.begin(), magie.end(), magie_objet.begin())) return socle::echec(abimee());
    tesku_objets::condense::Hacheur sha;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> scelle, clair;
    for (std::uint64_t i = 0;; ++i) {
        std::array<std::uint8_t, 4> l{};
        ESSAYER(lire(l.data(), 4));
        const std::uint32_t longueur = octets::lire_petit_boutiste(l.data());
        // Checked before the buffer is resized, so a corrupt length cannot ask for a huge
        // allocation. The lower bound is a bare tag, which is what an empty block seals to.
        if (longueur < crypto::taille_etiquette || longueur > bloc_scelle_max)
            return socle::echec(abimee());
        scelle.resize(longueur);
        ESSAYER(lire(scelle.data(), longueur));
        const auto nonce = nonce_bloc(i);
        bool dernier = false;
        // The file does not say which block is last. Each is first opened as a middle block, then
        // as the last one; if neither fits, it is damaged. The second attempt therefore costs
        // something only at the end of an object.
        if (!crypto::dechiffrer_avec_nonce(objet->cle, nonce, donnees_associees_bloc(i, false),
                                           scelle, clair)) {
            if (!crypto::dechiffrer_avec_nonce(objet->cle, nonce, donnees_associees_bloc(i, true),
                                               scelle, clair))
                return socle::echec(abimee());
            dernier = true;
        }
        total = socle::ajouter_sature(total, clair.size());
        // Tested before the block is handed over, so the sink does not receive more than the
        // recorded size.
        if (total > objet->taille) return socle::echec(abimee());
        sha.ajouter(clair);
        // Blocks reach the sink as they are decrypted, before the total size and digest are
        // verified below. A caller must discard what it received when the result is an error.
        if (auto r = puits(clair); !r) return socle::echec(ErreurCarnet::disque(r.error()));
        if (dernier) break;
        if (i == UINT64_MAX) return socle::echec(abimee());
    }
    std::uint8_t reste = 0;
    // Nothing may follow the last block: one more readable byte makes the object damaged, as does
    // a total or a digest that differs from the table's.
    auto encore = lire_exactement(fd.get(), &reste, 1);
    if (!encore) return socle::echec(ErreurCarnet::disque(encore.error()));
    if (*encore || total != objet->taille || sha.terminer() != objet->condense)
        return socle::echec(abimee());
    return {};
}

ResultatCarnet<void> Magasin::nettoyer_magasin() {
    const fs::path magasin = racine_ / "magasin";
    struct stat st {};
    // The whole tmp folder goes, and the deposits of an open batch have their files there: this
    // must not run while any are waiting.
    if (::lstat((magasin / "tmp").c_str(), &st) == 0)
        if (auto r = supprimer_arbre(*fichiers_, magasin / "tmp"); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
    std::set<std::string> connues;
    for (const auto& o : cles_.table().objets) connues.insert(o.adresse.hexa());
    std::error_code ec;
    for (fs::directory_iterator it(magasin, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::error_code ec2;
        if (!fs::is_directory(it->path(), ec2)) continue;
        // Names are gathered first and deleted afterwards, so that the folder does not change
        // under its own iterator.
        std::vector<fs::path> a_supprimer;
        for (fs::directory_iterator s(it->path(), ec2), sfin; !ec2 && s != sfin; s.increment(ec2))
            if (!connues.contains(socle::utf8_avec_remplacement(s->path().filename().string())))
                a_supprimer.push_back(s->path());
        for (const auto& p : a_supprimer)
            if (auto r = supprimer_fichier(*fichiers_, p); !r)
                return socle::echec(ErreurCarnet::disque(r.error()));
    }
    taille_magasin_ = taille_magasin(racine_);
    return {};
}

ResultatCarnet<void> Magasin::purger_place(const std::vector<Adresse>& adresses) {
    const std::uint64_t quand = horloge_->maintenant();
    auto& table = cles_.table();
    struct Retire {
        Adresse adresse;
        std::vector<cles::RefObjet> refs;
        fs::path chemin;
        std::uint64_t taille_disque;
    };
    std::vector<Retire> retires;
    std::vector<cles::ObjetMagasin> gardes;
    // Kept objects are moved into a new list and the purged ones copied aside. Any pointer or
    // reference into table.objets held by a caller is invalid from here on.
    for (auto& o : table.objets) {
        if (std::find(adresses.begin(), adresses.end(), o.adresse) != adresses.end())
            retires.push_back(
                {o.adresse, o.refs, chemin_objet(racine_ / "magasin", o.adresse), o.taille_disque});
        else
            gardes.push_back(std::move(o));
    }
    table.objets = std::move(gardes);
    struct Groupe {
        std::string personne;
        std::vector<std::string> travaux;
        std::uint64_t nombre = 0;
    };
    std::vector<Groupe> groupes;
    for (const auto& r : retires) {
        for (const auto& ref : r.refs) {
            if (auto* p = table.personne(ref.personne)) {
                p->retraits.push_back({r.adresse, ref.travail, quand, RaisonRetrait::PurgeePlace});
                // The job has lost a version, so etat_disque no longer counts it when it works out
                // how far back the history goes.
                if (auto* ct = p->cle_travail(ref.travail)) ct->incomplet = true;
            }
            auto g = std::find_if(groupes.begin(), groupes.end(),
                                  [&](const Groupe& x) { return x.personne == ref.personne; });
            if (g == groupes.end()) g = groupes.insert(groupes.end(), Groupe{ref.personne, {}, 0});
            if (std::find(g->travaux.begin(), g->travaux.end(), ref.travail) == g->travaux.end())
                g->travaux.push_back(ref.travail);
            // Counts references, not objects: one object held by two jobs of the same person adds
            // 2 to that person's entry.
            g->nombre = socle::ajouter_sature(g->nombre, 1);
        }
    }
    cles_.marquer_modifiee();
    // The table is written before any file is deleted. A stop in between leaves files that no
    // entry names, for nettoyer_magasin to remove; the other order could leave entries whose
    // content is gone.
    ESSAYER(cles_.ecrire_table(true));
    for (const auto& r : retires) {
        // The size found on disk is subtracted, not the recorded one, so a file already missing
        // takes nothing off the total.
        const std::uint64_t taille = taille_fichier(r.chemin);
        if (auto e = supprimer_fichier(*fichiers_, r.chemin); !e)
            return socle::echec(ErreurCarnet::disque(e.error()));
        taille_magasin_ = socle::soustraire_sature(taille_magasin_courante(), taille);
    }
    for (const auto& g : groupes)
        ESSAYER(journal_.ajouter_entree(
            g.personne, std::nullopt, Auteur::Service,
            resume::PurgeCarnet{resume::MotifPurge::Place, g.nombre, g.travaux}));
    return {};
}

std::uint64_t Magasin::place_pour_verser() const {
    const std::uint64_t sous_plafond =
        socle::soustraire_sature(plafond(), taille_magasin_courante());
    // The tighter of the two limits wins: 100 bytes left under the cap but 50 above the volume's
    // margin gives 50. What a purge could free is not included.
    return std::min(sous_plafond, socle::soustraire_sature(volume_->libre(), marge_volume));
}

magasin::EtatDisque Magasin::etat_disque(std::string_view personne) const {
    magasin::EtatDisque e;
    e.taille = taille_magasin_courante();
    e.plafond = plafond();
    // Dividing first cannot overflow, at the price of rounding down: a cap of 1009 gives 800.
    // taux_au_dessus_80 compares exactly instead, so the two can differ by a few bytes.
    e.seuil_80 = e.plafond / 10 * 8;
    e.place_libre = socle::soustraire_sature(e.plafond, e.taille);
    const auto* p = cles_.table().personne(personne);
    std::uint16_t jours = p ? p->retention_jours : 30;
    if (p) {
        std::optional<std::uint64_t> premier;
        // The earliest first day among jobs that have lost nothing. With none, the retention
        // period stands as the answer.
        for (const auto& t : p->travaux)
            if (!t.incomplet && (!premier || t.premier_jour < *premier)) premier = t.premier_jour;
        if (premier) {
            const std::uint64_t aujourdhui = tesku_objets::temps::jour_de(horloge_->maintenant());
            // Held to 65535 so that the later narrowing loses nothing. With 30 days of retention
            // and a first complete job 12 days ago the answer is 12; with one 90 days ago it is
            // 30.
            const std::uint64_t d =
                std::min<std::uint64_t>(socle::soustraire_sature(aujourdhui, *premier), 65535);
            jours = static_cast<std::uint16_t>(std::min<std::uint64_t>(jours, d));
        }
    }
    e.jours_historique = jours;
    return e;
}

std::vector<std::string> Magasin::travaux_a_purger(std::string_view personne,
                                                   std::uint64_t besoin) const {
    std::vector<std::string> travaux;
    const std::uint64_t cap = plafond();
    const std::uint64_t occupe = taille_magasin_courante();
    if (socle::ajouter_sature(occupe, besoin) <= cap) return travaux;
    const std::uint64_t a_liberer = socle::ajouter_sature(occupe, besoin) - cap;
    // The same choice as a deposit's: the oldest objects of no protected job first.
    std::uint64_t somme = 0;
    // Objects of every person count towards the space to free, but only this person's jobs are
    // listed, so the list may be empty even when a purge is due. Nothing is removed here.
    for (const auto* o : purgeables_par_age(cles_.table(), travaux_proteges_)) {
        if (somme >= a_liberer) break;
        somme = socle::ajouter_sature(somme, o->taille_disque);
        for (const auto& r : o->refs)
            if (r.personne == personne &&
                std::find(travaux.begin(), travaux.end(), r.travail) == travaux.end())
                travaux.push_back(r.travail);
    }
    return travaux;
}

bool Magasin::taux_au_dessus_80() const {
    // Multiplied out on 128 bits to avoid both rounding and overflow: 800 used of 1000 compares
    // 8000 with 8000 and counts as reached. A cap of 0 also answers true.
    return static_cast<unsigned __int128>(taille_magasin_courante()) * 10 >=
           static_cast<unsigned __int128>(plafond()) * 8;
}

EtatVersionCarnet Magasin::etat_cles_travail(std::string_view personne, std::string_view travail,
                                             const RefVersion& v) const {
    const auto& table = cles_.table();
    const auto* p = table.personne(personne);
    // The order decides the answer: forgetting outranks a reference still in the table, and
    // presence outranks an old withdrawal, since content may be deposited again after a purge.
    // With no trace at all, retention is given as the reason.
    if (p && p->est_oublie(travail)) return Absente{RaisonRetrait::Oubliee};
    if (versee_pour(table, v, personne, travail)) return Presente{};
    if (p)
        for (const auto& r : p->retraits)
            if (r.adresse == v.adresse && r.travail == travail) return Retiree{r.raison, r.quand};
    return Absente{RaisonRetrait::Retention};
}

}  // namespace tesku_carnet::magasin
