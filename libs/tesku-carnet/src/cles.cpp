/*
 * Keeps the table of keys in memory and on disk as a sealed file, table-N.bin, where N is the
 * generation and the sealing key is the root held by the vault. Opening tries the listed files
 * from the highest generation down and keeps the first that unseals and decodes. Callers change
 * the table in memory, then call assurer_ecrite, which writes a new generation before the older
 * files are removed. The vault and the files cannot change in one step, so the order of writes is
 * what lets a stopped process find a table that matches the vault's root.
 */
#include "tesku_carnet/cles.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "octets.hpp"
#include "socle/hexa.hpp"
#include "tesku_carnet/durable.hpp"
#include "tesku_objets/cbor/codec.hpp"

TESKU_CBOR_INSTANCIER(tesku_carnet::cles::TableCles);

namespace tesku_carnet::cles {

namespace fs = std::filesystem;

namespace {

ErreurCarnet illisible() {
    return ErreurCarnet::de(ErreurCarnet::Cas::TableIllisible);
}

// The generation in a file name, or nothing when the name does not fit. "table-12.bin" gives 12,
// and "table-+7.bin" gives 7 because one leading plus is dropped. "table-.bin" fails the length
// test, and a number above UINT64_MAX fails in from_chars, so neither is listed.
std::optional<std::uint64_t> generation_du_nom(std::string_view nom) {
    constexpr std::string_view debut = "table-", fin = ".bin";
    if (nom.size() <= debut.size() + fin.size() || !nom.starts_with(debut) || !nom.ends_with(fin))
        return std::nullopt;
    std::string_view nombre = nom.substr(debut.size(), nom.size() - debut.size() - fin.size());
    if (nombre.starts_with('+')) nombre.remove_prefix(1);
    if (nombre.empty()) return std::nullopt;
    for (char c : nombre)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(nombre.data(), nombre.data() + nombre.size(), n);
    if (ec != std::errc{} || p != nombre.data() + nombre.size()) return std::nullopt;
    return n;
}

fs::path chemin_table(const fs::path& dossier, std::uint64_t generation) {
    return dossier / ("table-" + std::to_string(generation) + ".bin");
}

// The table of a listed file, or nothing: every failure passes the file over.
std::optional<TableCles> lire_table(const fs::path& chemin, const Cle& racine) {
    struct stat st {};
    if (::stat(chemin.c_str(), &st) != 0) return std::nullopt;
    // The size is tested before the file is read, so an oversized file is passed over without
    // being loaded. ecrire_table refuses to write above the same limit.
    if (static_cast<std::uint64_t>(st.st_size) > taille_table_max) return std::nullopt;
    auto scelle = carnet::lire_fichier(chemin);
    if (!scelle || scelle->size() < crypto::surcout_scelle) return std::nullopt;
    auto clair = crypto::ouvrir(racine, octets::de(crypto::domaine::table), *scelle);
    if (!clair) return std::nullopt;
    auto table = decoder_table(*clair);
    // The decoded table has its own keys by now; the plain bytes are wiped whether or not decoding
    // succeeded.
    crypto::effacer(*clair);
    if (!table || table->version != 1) return std::nullopt;
    return std::move(*table);
}

}  // namespace

// A linear search, as in the other lookups below, with nullptr when nothing matches. The pointer
// goes into the vector itself, so adding to or removing from that vector can leave it dangling:
// look it up again after such a change.
const CleEpoque* PersonneCles::epoque(std::uint64_t jour) const {
    for (const auto& e : epoques)
        if (e.jour == jour) return &e;
    return nullptr;
}
const CleTravail* PersonneCles::cle_travail(std::string_view travail) const {
    for (const auto& t : travaux)
        if (t.travail == travail) return &t;
    return nullptr;
}
CleTravail* PersonneCles::cle_travail(std::string_view travail) {
    for (auto& t : travaux)
        if (t.travail == travail) return &t;
    return nullptr;
}
// Forgotten jobs are looked up in their own list, apart from travaux, so this can answer true for
// a job that has no key any more. Carnet::cles_entree asks it before making a key.
bool PersonneCles::est_oublie(std::string_view travail) const {
    return std::any_of(oublies.begin(), oublies.end(),
                       [&](const TravailOublie& o) { return o.travail == travail; });
}

const PersonneCles* TableCles::personne(std::string_view id) const {
    for (const auto& p : personnes)
        if (p.personne == id) return &p;
    return nullptr;
}
PersonneCles* TableCles::personne(std::string_view id) {
    for (auto& p : personnes)
        if (p.personne == id) return &p;
    return nullptr;
}
const ObjetMagasin* TableCles::objet(const Adresse& a) const {
    for (const auto& o : objets)
        if (o.adresse == a) return &o;
    return nullptr;
}
ObjetMagasin* TableCles::objet(const Adresse& a) {
    for (auto& o : objets)
        if (o.adresse == a) return &o;
    return nullptr;
}

// The name is an HMAC under k_adr, written as 64 hexadecimal digits. It stays the same from one
// call to the next only while k_adr does: another k_adr would send the same person to another
// folder.
std::string nom_personne(const TableCles& table, std::string_view personne) {
    crypto::Hmac h(table.k_adr);
    h.ajouter(crypto::domaine::personne);
    h.ajouter(personne);
    return socle::vers_hexa(h.terminer());
}

// True means that a person was added with a fresh k_p, and the caller then has to mark the table
// as modified. A known id changes nothing, so its key is not replaced.
bool assurer_personne(std::vector<PersonneCles>& personnes, std::string_view personne) {
    for (const auto& p : personnes)
        if (p.personne == personne) return false;
    PersonneCles p;
    p.personne = std::string(personne);
    p.k_p = Cle::aleatoire();
    personnes.push_back(std::move(p));
    return true;
}

// Newest generation first, the order in which ouvrir tries them. A folder that cannot be read
// gives an empty list rather than an error, and names that are not UTF-8 are skipped.
std::vector<std::pair<std::uint64_t, fs::path>> lister_tables(const fs::path& dossier) {
    std::vector<std::pair<std::uint64_t, fs::path>> tables;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec), fin;
    if (ec) return tables;
    for (; it != fin; it.increment(ec)) {
        if (ec) break;
        const std::string nom = it->path().filename().string();
        if (!socle::est_utf8(nom)) continue;
        if (auto n = generation_du_nom(nom)) tables.emplace_back(*n, it->path());
    }
    std::stable_sort(tables.begin(), tables.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return tables;
}

cbor::ResultatLecture<TableCles> decoder_table(std::span<const std::uint8_t> clair) {
    return cbor::decoder<TableCles>(clair, cbor::dialecte_journal);
}

ResultatCarnet<GestionCles> GestionCles::ouvrir(const fs::path& dossier,
                                                std::unique_ptr<coffre::Coffre> coffre,
                                                plateforme::Fichiers& fichiers) {
    ESSAYER_AVEC(ErreurCarnet::disque, plateforme::creer_dossiers(fichiers, dossier, 0777));
    const auto tables = lister_tables(dossier);
    auto racine = ESSAYER_AVEC(ErreurCarnet::du_coffre, coffre->racine());

    if (!racine) {
        // A first start writes its table before the vault holds the root; one stopped in
        // between leaves only table-1.bin, sealed with a root nobody kept and holding nothing
        // yet, which a new first start replaces.
        const bool premier_interrompu =
            std::all_of(tables.begin(), tables.end(), [](const auto& t) { return t.first == 1; });
        // all_of is true of an empty list, so a new folder also counts as a first start. With
        // table-1.bin and table-2.bin present it is false: a new root could open neither, so the
        // files are left alone and the call fails.
        if (!premier_interrompu) return socle::echec(illisible());
        for (const auto& [n, chemin] : tables)
            if (auto r = carnet::supprimer_fichier(fichiers, chemin); !r)
                return socle::echec(ErreurCarnet::disque(r.error()));
        TableCles table;
        table.k_adr = Cle::aleatoire();
        GestionCles g(dossier, std::move(table), std::move(coffre), Cle::aleatoire(), fichiers);
        ESSAYER(g.ecrire_table(false));
        ESSAYER_AVEC(ErreurCarnet::du_coffre, g.coffre_->ecrire_racine(g.racine_));
        return g;
    }

    if (tables.empty()) return socle::echec(illisible());
    // With generations 9, 8 and 7 listed and 9 unreadable, 8 is taken, then 9 and 7 are deleted.
    // The deletions wait until one table has opened; if none does, the files stay as they are. The
    // vault is moved at most once, since that branch ends in a return.
    for (const auto& [n, chemin] : tables) {
        auto table = lire_table(chemin, *racine);
        if (!table) continue;
        GestionCles g(dossier, std::move(*table), std::move(coffre), *racine, fichiers);
        for (const auto& [autre, chemin_autre] : tables) {
            if (autre == n) continue;
            if (auto r = carnet::supprimer_fichier(fichiers, chemin_autre); !r)
                return socle::echec(ErreurCarnet::disque(r.error()));
        }
        return g;
    }
    return socle::echec(illisible());
}

// Returning success means that pending changes are on disk. Without a pending change it still
// flushes the noted folders, which may remain from a call that failed.
ResultatCarnet<void> GestionCles::assurer_ecrite() {
    if (!en_attente_) return vider_dossiers_notes();
    return ecrire_table(false);
}

// A folder leaves the list only after its flush succeeded, so a failure keeps it and those after
// it for the next call.
ResultatCarnet<void> GestionCles::vider_dossiers_notes() {
    while (!dossiers_a_vider_.empty()) {
        if (auto r = fichiers_->vider_dossier(*dossiers_a_vider_.begin()); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
        dossiers_a_vider_.erase(dossiers_a_vider_.begin());
    }
    return {};
}

ResultatCarnet<void> GestionCles::ecrire_table(bool renouveler) {
    // After a failed renewal the vault may hold either root. The one in racine_ goes back first,
    // because the table about to be written may be sealed with it.
    if (racine_a_restaurer_) {
        ESSAYER_AVEC(ErreurCarnet::du_coffre, coffre_->ecrire_racine(racine_));
        racine_a_restaurer_ = false;
    }
    ESSAYER(vider_dossiers_notes());
    const Cle scellage = renouveler ? Cle::aleatoire() : racine_;
    const std::uint64_t precedente = table_.generation;
    table_.generation = precedente == UINT64_MAX ? precedente : precedente + 1;
    // Failures before the new file is in place put the old generation back, so the next attempt
    // uses the same number again. The increment itself stops at UINT64_MAX instead of wrapping to
    // 0, which would sort as the oldest.
    auto rendre = [&](ErreurCarnet e) -> ResultatCarnet<void> {
        table_.generation = precedente;
        return socle::echec(std::move(e));
    };

    auto clair = cbor::encoder(table_, cbor::dialecte_journal, std::nullopt);
    if (!clair) return rendre(ErreurCarnet::interne(clair.error().texte()));
    auto scelle = crypto::sceller(scellage, octets::de(crypto::domaine::table), *clair);
    crypto::effacer(*clair);
    if (!scelle) return rendre(ErreurCarnet::interne("chiffrement de la table"));
    // A file that opening would pass over must never replace the one that opens.
    if (scelle->size() > taille_table_max)
        return rendre(ErreurCarnet::interne("table des clés trop grande"));

    const fs::path chemin = chemin_table(dossier_, table_.generation);
    if (auto r = carnet::ecrire_atomique(*fichiers_, chemin, *scelle, 0600); !r)
        return rendre(ErreurCarnet::disque(r.error()));

    // Say table-7.bin is sealed with the old root and table-8.bin with the new one. A stop before
    // the vault takes the new root leaves 7 as the file that opens; a stop after it leaves 8.
    // Removing 7 earlier would lose the table in the first case.
    if (renouveler) {
        if (auto r = coffre_->ecrire_racine(scellage); !r) {
            // The generation is not put back here, since table-8.bin now exists under the other
            // key: the next write goes to 9 and then removes it.
            racine_a_restaurer_ = true;
            return socle::echec(ErreurCarnet::du_coffre(r.error()));
        }
        racine_ = scellage;
    }
    // The new table is in place, so a failure below concerns the removal of other files and not
    // the changes themselves.
    en_attente_ = false;
    ESSAYER(retirer_autres(table_.generation));
    if (auto r = carnet::synchroniser_dossier(*fichiers_, dossier_); !r)
        return socle::echec(ErreurCarnet::disque(r.error()));
    return {};
}

ResultatCarnet<void> GestionCles::retirer_autres(std::uint64_t garder) {
    for (const auto& [n, chemin] : lister_tables(dossier_)) {
        if (n == garder) continue;
        if (auto r = carnet::supprimer_fichier(*fichiers_, chemin); !r)
            return socle::echec(ErreurCarnet::disque(r.error()));
    }
    return {};
}

}  // namespace tesku_carnet::cles
