// One in-memory world behind every port, for the tests of the review, the planner and the
// executor: real folders, the frozen copy, the version store, the journal and the plans.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tesku_revue/ports.hpp"
#include "tesku_revue/revue.hpp"

namespace tesku_revue::essai {

using namespace tesku_revue::fusion;
namespace operations_reelles = ports::operations_reelles;

struct Coupure {};  // thrown by a port to stop the run as a crash would

// A journal that takes no entry.
struct SansCarnet : ports::Carnet {
    socle::Resultat<std::string, std::string> ecrire(const ports::EvenementCarnet&) override {
        return socle::echec(std::string("no journal"));
    }
    socle::Resultat<void, std::string> retour_tient(const ports::evenement::FinDePlan&) override {
        return {};
    }
};

// One in-memory world behind every port: real folders, the frozen copy, the store, the plans.
struct Monde : ports::LecteurReel,
               ports::LecteurDouble,
               ports::Applicateur,
               ports::Versions,
               ports::Carnet,
               ports::ServicesTravail,
               ports::DepotPlans {
    std::map<std::string, std::string> fichiers;  // "racine/chemin" -> content
    // Keys have the same form as in fichiers. A parent is not implied by what lies below it:
    // creating "/home/a/x/y" through appliquer_fichier needs "/home/a/x" listed here.
    std::set<std::string> dossiers;
    std::set<std::string> liens;  // paths the reader refuses to resolve
    // Keyed by path alone, without root or copy identifier, so all copies in one world share these
    // contents.
    std::map<std::string, std::string> copie;
    std::map<std::string, std::string> magasin;
    std::map<std::string, std::vector<std::uint8_t>> plans;
    std::vector<ports::EvenementCarnet> carnet;
    std::set<std::string> verrous;
    std::set<std::string> refuses;
    std::vector<std::string> issues;
    std::vector<Issue> valeurs_issues;
    std::uint64_t place = 1u << 30;
    std::uint64_t inode = 1;
    long appels = 0;
    // Compared with the count before it is raised: 0 stops the first counted call, 2 the third,
    // and -1 none.
    long arret_a = -1;  // stop at this port call
    int ouvert = 0;     // answers "file open" this many times
    std::uint64_t pauses = 0;

    // Called first by appliquer_fichier, verser and both forms of ecrire, so a stop leaves the
    // world as the last finished call left it. The count moves on even when this throws, so a
    // second run over the same world is not stopped again at the same number. Reads, locks and
    // effacer are not counted.
    void appel() {
        if (appels++ == arret_a) throw Coupure{};
    }
    static std::string cle(const Cible& c) { return c.racine + "/" + c.chemin; }
    // As the real reader: a link at the path or at any folder above it, or a component that
    // is empty, "." or "..", is refused.
    bool refuse(const Cible& c) const {
        if (c.chemin.empty()) return false;
        std::size_t debut = 0;
        for (;;) {
            const auto fin = c.chemin.find('/', debut);
            // On the last component fin is npos and substr stops at the end of the text. A
            // trailing slash leaves an empty last piece, which is refused.
            const std::string piece = c.chemin.substr(debut, fin - debut);
            if (piece.empty() || piece == "." || piece == "..") return true;
            // For "a/b/c" this looks up "a", then "a/b", then "a/b/c", each under the root.
            if (liens.count(c.racine + "/" + c.chemin.substr(0, fin))) return true;
            if (fin == std::string::npos) return false;
            debut = fin + 1;
        }
    }

    // Three outcomes to keep apart: an error for a refused path, an empty optional when nothing is
    // there, and an identity.
    socle::Resultat<std::optional<Identite>, std::string> identite(const Cible& c) override {
        if (refuse(c)) return socle::echec(std::string("lien"));
        const auto k = cle(c);
        // The identifier is drawn from key and content, so editing or moving a file normally gives
        // it another one, even at equal size.
        if (auto f = fichiers.find(k); f != fichiers.end())
            return std::optional(Identite{std::hash<std::string>{}(k + f->second) % 100000,
                                          f->second.size(), 1, std::nullopt});
        // All folders share one identity, so a folder swapped for another cannot be told apart by
        // it.
        if (dossiers.count(k)) return std::optional(Identite{7, 0, 0, std::nullopt});
        return std::optional<Identite>{};
    }
    socle::Resultat<std::optional<Condense>, std::string> condense(const Cible& c) override {
        if (refuse(c)) return socle::echec(std::string("lien"));
        if (auto f = fichiers.find(cle(c)); f != fichiers.end())
            return std::optional(Condense::de_octets(f->second));
        return std::optional<Condense>{};
    }
    socle::Resultat<bool, std::string> existe(const Cible& c) override {
        if (refuse(c)) return socle::echec(std::string("lien"));
        return fichiers.count(cle(c)) || dossiers.count(cle(c));
    }
    socle::Resultat<std::optional<std::vector<std::uint8_t>>, std::string> lire_debut(
        const Cible& c, std::uint64_t n) override {
        if (refuse(c)) return socle::echec(std::string("lien"));
        // A folder is an error here, whereas an absent file is an empty optional and an empty file
        // a present, empty vector.
        if (dossiers.count(cle(c))) return socle::echec(std::string("pas un fichier ordinaire"));
        const auto f = fichiers.find(cle(c));
        if (f == fichiers.end()) return std::optional<std::vector<std::uint8_t>>{};
        const std::string debut = f->second.substr(0, static_cast<std::size_t>(n));
        return std::optional(std::vector<std::uint8_t>(debut.begin(), debut.end()));
    }
    std::optional<std::vector<std::string>> chercher_copies(const std::string&, std::uint64_t,
                                                            const Condense&,
                                                            std::uint64_t) override {
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> lire_debut(const std::string&,
                                                        const std::string& chemin,
                                                        std::uint64_t n) override {
        const auto f = copie.find(chemin);
        if (f == copie.end()) return std::nullopt;
        const auto k = std::min<std::size_t>(f->second.size(), n);
        return std::vector<std::uint8_t>(f->second.begin(),
                                         f->second.begin() + static_cast<long>(k));
    }

    // Applies one operation to the tables. Each refusal is returned before any table is touched,
    // so a failed operation leaves files and folders as they were. The first check that fails
    // gives the code: a write into an absent folder whose source digest also differs reports
    // CondenseDifferent, not Introuvable.
    socle::Resultat<void, ports::ErreurApplication> appliquer_fichier(
        const ports::DemandeApplication& d) override {
        appel();
        using ports::CodeApplication;
        const auto err = [](CodeApplication c) {
            return socle::echec(ports::ErreurApplication{c, ""});
        };
        if (d.autorisation.empty()) return err(CodeApplication::Panne);
        // With ouvert at 2, two requests fail and the third goes on. A request without
        // autorisation was already turned away and uses up none of them.
        if (ouvert > 0) {
            --ouvert;
            return err(CodeApplication::FichierOuvert);
        }
        // Nothing is made in a folder that is not there.
        const auto sans_parent = [&](const Cible& c) {
            // A path without a slash lies directly in the root, which is taken to exist; "a/b/c"
            // needs "a/b" in dossiers.
            const auto p = c.chemin.rfind('/');
            return p != std::string::npos &&
                   !dossiers.count(c.racine + "/" + c.chemin.substr(0, p));
        };
        if (const auto* o = std::get_if<operations_reelles::CreerDossier>(&d.operation)) {
            if (sans_parent(o->cible)) return err(CodeApplication::Introuvable);
            if (dossiers.count(cle(o->cible)) || fichiers.count(cle(o->cible)))
                return err(CodeApplication::CibleExiste);
            dossiers.insert(cle(o->cible));
        } else if (const auto* w = std::get_if<operations_reelles::Ecrire>(&d.operation)) {
            std::string octets;
            if (const auto* s = std::get_if<SourceDouble>(&w->source)) {
                const auto f = copie.find(s->chemin);
                if (f == copie.end()) return err(CodeApplication::Introuvable);
                octets = f->second;
            } else {
                octets = magasin.at(std::get<SourceMagasin>(w->source).reference.texte);
            }
            // The source bytes are compared with the digest the operation carries, so a source
            // changed since then is refused before it replaces anything.
            if (Condense::de_octets(octets) != w->condense)
                return err(CodeApplication::CondenseDifferent);
            if (sans_parent(w->cible)) return err(CodeApplication::Introuvable);
            if (!w->remplacer && (fichiers.count(cle(w->cible)) || dossiers.count(cle(w->cible))))
                return err(CodeApplication::CibleExiste);
            // A folder can still be in the way here only when remplacer is set: replacing covers
            // files, not folders.
            if (dossiers.count(cle(w->cible))) return err(CodeApplication::PointRefuse);
            fichiers[cle(w->cible)] = octets;
        } else if (const auto* rn = std::get_if<operations_reelles::Renommer>(&d.operation)) {
            const auto de = cle(rn->de), vers = cle(rn->vers);
            if (sans_parent(rn->vers)) return err(CodeApplication::Introuvable);
            if (!rn->remplacer && (fichiers.count(vers) || dossiers.count(vers)))
                return err(CodeApplication::CibleExiste);
            if (auto f = fichiers.find(de); f != fichiers.end()) {
                fichiers[vers] = f->second;
                fichiers.erase(de);
            } else if (dossiers.count(de)) {
                // A folder moves with everything below it.
                const auto deplacer = [&](auto& table) {
                    // Keys of a map or set cannot be changed in place, so the table is emptied and
                    // refilled from a copy. The same lambda serves both: entries with a first
                    // member come from the map, the others from the set.
                    auto copie_ = table;
                    table.clear();
                    for (const auto& x : copie_) {
                        std::string k;
                        if constexpr (requires { x.first; })
                            k = x.first;
                        else
                            k = x;
                        // Moving "/r/a" to "/r/c" turns "/r/a/b" into "/r/c/b" and leaves "/r/ab"
                        // alone: the slash test rules out a mere common prefix. A key that has the
                        // prefix but differs from de is longer, so the index is in range.
                        if (k == de || (k.rfind(de, 0) == 0 && k[de.size()] == '/'))
                            k = std::string(vers).append(k, de.size());
                        if constexpr (requires { x.first; })
                            table[k] = x.second;
                        else
                            table.insert(k);
                    }
                };
                deplacer(fichiers);
                deplacer(dossiers);
            } else {
                return err(CodeApplication::Introuvable);
            }
        } else if (const auto* sp = std::get_if<operations_reelles::Supprimer>(&d.operation)) {
            if (!fichiers.erase(cle(sp->cible)) && !dossiers.erase(cle(sp->cible)))
                return err(CodeApplication::Introuvable);
        } else if (const auto* rd = std::get_if<operations_reelles::RetirerDossier>(&d.operation)) {
            // The added slash limits the search to what lies below: for "/r/a" a file "/r/a/x"
            // blocks the removal, "/r/ab" does not.
            const auto k = cle(rd->cible) + "/";
            for (const auto& [f, _] : fichiers)
                if (f.rfind(k, 0) == 0) return err(CodeApplication::DossierNonVide);
            for (const auto& f : dossiers)
                if (f.rfind(k, 0) == 0) return err(CodeApplication::DossierNonVide);
            // Removing a folder that is not there counts as success: the result of erase is not
            // read.
            dossiers.erase(cle(rd->cible));
        }
        return {};
    }

    socle::Resultat<Versement, ports::ErreurVersement> verser(const std::string&,
                                                              const Cible& c) override {
        appel();
        const auto f = fichiers.find(cle(c));
        // A folder's deposit records only that it was there.
        if (f == fichiers.end() && !dossiers.count(cle(c)))
            return socle::echec(ports::ErreurVersement::Inaccessible);
        const std::string contenu = f == fichiers.end() ? "" : f->second;
        // The number is the store's size, giving "v1:0", then "v1:1". References stay unique only
        // while nothing is taken out of magasin; after an erase the next deposit could overwrite a
        // live one.
        const auto ref = "v1:" + std::to_string(magasin.size());
        magasin[ref] = contenu;
        return Versement{RefVersion{ref}, Condense::de_octets(contenu), contenu.size(),
                         std::nullopt};
    }
    bool connait(const Versement& v) override { return magasin.count(v.reference.texte) > 0; }
    std::uint64_t place_libre() override { return place; }

    // The result is never empty, as appliquer_fichier requires of an autorisation; the first entry
    // gives "carnet:1".
    socle::Resultat<std::string, std::string> ecrire(const ports::EvenementCarnet& e) override {
        appel();
        carnet.push_back(e);
        return "carnet:" + std::to_string(carnet.size());
    }
    // The in-memory journal holds records of any size.
    socle::Resultat<void, std::string> retour_tient(const ports::evenement::FinDePlan&) override {
        return {};
    }

    // Records the lock in either case; the result is true just for the roots listed in refuses.
    bool verrouiller(const std::string& r, GenrePlan) override {
        verrous.insert(r);
        return refuses.count(r) > 0;
    }
    void deverrouiller(const std::string& r) override { verrous.erase(r); }
    void signaler_issue(const std::string& t, Issue i) override {
        issues.push_back(t);
        valeurs_issues.push_back(i);
    }
    void signaler_clos(const std::string&) override {}
    void attendre_ms(std::uint64_t) override { ++pauses; }

    // Overwrites the plan stored under the same identifier. A stop in appel leaves the earlier
    // bytes in place, so a resumed run reads the previous state.
    bool ecrire(const std::string& id, const std::vector<std::uint8_t>& o) override {
        appel();
        plans[id] = o;
        return true;
    }
    std::vector<std::vector<std::uint8_t>> lire_tous() override {
        std::vector<std::vector<std::uint8_t>> r;
        for (const auto& [_, o] : plans) r.push_back(o);
        return r;
    }
    void effacer(const std::string& id) override { plans.erase(id); }

    // One object fills each slot, so what is written through one port is seen at once through the
    // others.
    ports::Ports ports() { return {*this, *this, *this, *this, *this, *this}; }

    std::size_t fusions() const {
        return static_cast<std::size_t>(std::count_if(carnet.begin(), carnet.end(), [](auto& e) {
            return std::holds_alternative<ports::evenement::Fusion>(e);
        }));
    }
};

const std::string R = "/home/a";
// A path under the real root.
inline std::string dans_r(std::string_view chemin) {
    return std::string(R).append("/").append(chemin);
}

using tesku_objets::Changement;
using tesku_objets::NatureChangement;

inline const Donnees& donnees() {
    static const Donnees d = *Donnees::embarquees();
    return d;
}

// A finished job over the world's real folder R: its changes are added in the order the copy
// recorded them, each filled from the real file and the copy as the copy would have seen them.
struct Travail {
    Monde& m;
    revue::EntreeRevue entree;
    classement::ContexteRevue contexte;
    std::uint64_t numero = 0;

    explicit Travail(Monde& monde) : m(monde) {
        entree.travail = {"t1", "p", {"d1"}};
        contexte.racines = {{"d1", R}};
    }

    // Set up the real files and the copy before the call: identity, sizes and digests are read
    // from them at that moment, and later edits to the world make the recorded base differ from
    // the real file. The returned reference points into a vector and may dangle after the next
    // call.
    Changement& ajouter(NatureChangement n, const std::string& chemin, bool dossier = false,
                        const std::optional<std::string>& avant = std::nullopt) {
        Changement c;
        c.travail = tesku_objets::ids::IdTravail("t1");
        c.chemin = chemin;
        c.chemin_affiche = chemin;
        c.double_ = tesku_objets::ids::IdDouble("d1");
        c.numero = ++numero;
        c.nature = n;
        c.chemin_avant = avant;
        c.genre_entree = dossier ? 1 : 0;
        // After a rename in the copy the real file still has its old name, so the before side is
        // read at avant.
        const Cible reel{R, avant.value_or(chemin)};
        if (auto id = *m.identite(reel)) c.identite = *id;
        if (auto h = *m.condense(reel)) c.condense_avant = *h;
        if (auto f = m.fichiers.find(dans_r(reel.chemin)); f != m.fichiers.end())
            c.taille_avant = f->second.size();
        if (auto f = m.copie.find(chemin); f != m.copie.end()) {
            c.taille_apres = f->second.size();
            c.condense_apres = Condense::de_octets(f->second);
        }
        entree.changements.push_back(c);
        return entree.changements.back();
    }

    revue::Revue ouvrir() {
        // numero serves as both the count of changes and the last number, which holds because
        // ajouter numbers from 1 without gaps. The report is rebuilt at each call, so more changes
        // may be added and the review opened again.
        entree.rapports = {net::RapportDouble{"d1", "t1", numero, numero, true, {}, {}}};
        auto r = revue::Revue::ouvrir(entree, contexte, {m, m}, donnees(), m, m);
        EXPECT_TRUE(r);
        return std::move(*r);
    }
};

}  // namespace tesku_revue::essai
