// A job's whole life through the real socket on real folders: covered, opened, edited in its
// copy, ended, reviewed, applied, undone and restored; then the same under a process killed at
// each durable operation, a full disk, a folder swapped for a link, and a very large job.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "hote.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_double/copie.hpp"
#include "tesku_revue/fusion/executeur.hpp"
#include "tesku_service/ports/volume.hpp"

namespace fs = std::filesystem;
using namespace essai_service;

namespace {

struct Entree {
    std::string contenu;  // "<dossier>" for a folder
    mode_t mode = 0;
    friend bool operator==(const Entree&, const Entree&) = default;
    friend void PrintTo(const Entree& e, std::ostream* os) {
        *os << "{" << ::testing::PrintToString(e.contenu) << ", " << std::oct << e.mode << std::dec
            << "}";
    }
};
using Arbre = std::map<std::string, Entree>;

Arbre lire_arbre(const fs::path& racine) {
    Arbre a;
    parcourir_arbre(racine, [&](const std::string& rel, const struct stat& st, const fs::path& p) {
        if (S_ISDIR(st.st_mode))
            a[rel] = {"<dossier>", st.st_mode & 0777};
        else if (S_ISLNK(st.st_mode))
            a[rel] = {"<lien>", 0};
        else if (!S_ISREG(st.st_mode))
            // Opened, a pipe would wait for a writer: what is not a file is read as its kind.
            a[rel] = {S_ISFIFO(st.st_mode) ? "<tube>" : "<autre>", st.st_mode & 0777};
        else {
            const auto o = lire_fichier(p);
            a[rel] = {std::string(o.begin(), o.end()), st.st_mode & 0777};
        }
    });
    return a;
}

void ecrire(const fs::path& p, std::string_view contenu, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contenu;
    ::chmod(p.c_str(), mode);
}

bool restes_temporaires(const fs::path& racine) {
    for (auto& e : fs::recursive_directory_iterator(racine))
        if (e.path().filename().string().starts_with(".tesku-")) return true;
    return false;
}

std::size_t nombre_plans(const fs::path& donnees) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(donnees / "plans", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find('.') == std::string::npos) ++n;
    return n;
}

// A file made immutable for as long as it lives, as root can make one: then even root may not
// replace, move or remove it. `pose` says whether the file system let it be set.
class Immuable {
  public:
    explicit Immuable(fs::path chemin) : chemin_(std::move(chemin)) { pose_ = basculer(true); }
    ~Immuable() {
        if (pose_) (void)basculer(false);
    }
    Immuable(const Immuable&) = delete;
    Immuable& operator=(const Immuable&) = delete;
    [[nodiscard]] bool pose() const { return pose_; }

  private:
    bool basculer(bool oui) const {
        socle::Descripteur fd(::open(chemin_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        int drapeaux = 0;
        if (!fd.valide() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &drapeaux) != 0) return false;
        drapeaux = oui ? (drapeaux | FS_IMMUTABLE_FL) : (drapeaux & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &drapeaux) == 0;
    }
    fs::path chemin_;
    bool pose_ = false;
};

// A folder mounted over itself for as long as this lives (read-only when asked), or a small
// disk of its own mounted on it: a rename across it is refused as another disk, a read-only one
// refuses every change, and the small one fills up. The reason it could not be made, when it
// could not.
class Montage {
  public:
    enum class Genre : std::uint8_t { Lie, LectureSeule, PetitDisque };
    Montage(fs::path dossier, Genre genre) : dossier_(std::move(dossier)) {
        const bool monte =
            genre == Genre::PetitDisque
                ? ::mount("tmpfs", dossier_.c_str(), "tmpfs", 0, "size=64k,mode=755") == 0
                : ::mount(dossier_.c_str(), dossier_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!monte) {
            erreur_ = std::strerror(errno);
            return;
        }
        monte_ = true;
        if (genre == Genre::LectureSeule && ::mount(nullptr, dossier_.c_str(), nullptr,
                                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            erreur_ = std::strerror(errno);
    }
    ~Montage() {
        if (monte_) ::umount2(dossier_.c_str(), MNT_DETACH);
    }
    Montage(const Montage&) = delete;
    Montage& operator=(const Montage&) = delete;
    [[nodiscard]] const std::optional<std::string>& erreur() const { return erreur_; }

  private:
    fs::path dossier_;
    bool monte_ = false;
    std::optional<std::string> erreur_;
};

// The system's clock, which runs `action` at each reading: the service reads the time to check
// a confirmation, so a test can do there what another process would at that moment.
class HorlogeGuettee final : public tesku_objets::temps::Horloge {
  public:
    [[nodiscard]] std::uint64_t maintenant() const override {
        {
            std::lock_guard garde(verrou_);
            if (action_) action_();
        }
        return systeme_.maintenant();
    }
    void guetter(std::function<void()> action) {
        std::lock_guard garde(verrou_);
        action_ = std::move(action);
    }

  private:
    mutable std::mutex verrou_;
    std::function<void()> action_;
    tesku_objets::temps::HorlogeSysteme systeme_;
};

class Cycle : public Service {
  protected:
    void SetUp() override {
        Service::SetUp();
        reel_ = dossier_ / "proj";
        ecrire(reel_ / "a.txt", "un\n");
        ecrire(reel_ / "sous" / "b.txt", "bé\n");
        ecrire(reel_ / "prive.txt", "secret\n", 0600);
        ecrire(reel_ / "outil.sh", "echo un\n", 0644);
        avant_ = lire_arbre(reel_);
        enregistrer_cle();
        couvrir_avec_preuve(reel_);
    }

    // Opens a job on the real folder; its copy's root.
    fs::path ouvrir() {
        auto rep = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        auto* o = std::get_if<Reponse::TravailOuvert>(&rep);
        EXPECT_NE(o, nullptr) << code(rep) << " " << message(rep);
        if (!o) return {};
        travail_ = o->travail;
        return o->double_;
    }
    // The edits of the small job: one file changed, one added as a script, one removed, a
    // file's mode changed, and a private file rewritten.
    void modifier(const fs::path& copie) {
        ecrire(copie / "a.txt", "deux\n", 0644);
        ecrire(copie / "nouveau.sh", "#!/bin/sh\necho nouveau\n", 0755);
        ecrire(copie / "prive.txt", "encore secret\n", 0600);
        fs::permissions(copie / "outil.sh", fs::perms(0755));
        fs::remove(copie / "sous" / "b.txt");
    }
    Arbre attendu_apres() const {
        Arbre a = avant_;
        a["a.txt"] = {"deux\n", 0644};
        a["nouveau.sh"] = {"#!/bin/sh\necho nouveau\n", 0755};
        a["prive.txt"] = {"encore secret\n", 0600};
        a["outil.sh"] = {"echo un\n", 0755};
        a.erase("sous/b.txt");
        return a;
    }
    // The job sends a transfer order to an unknown site, which the gate holds; the held
    // action's id, empty when it was not held.
    std::string retenir_un_virement() {
        const std::string corps = R"({"iban": "FR7630006000011234567890189", "nom": "Dupont"})";
        auto essai = envoyer(Requete::PorteEnvoiEssai{travail_,
                                                      "POST",
                                                      "inconnu-exemple.com",
                                                      "/virement",
                                                      {{"content-type", "application/json"}},
                                                      api::Octets(corps.begin(), corps.end())});
        auto* v = std::get_if<Reponse::Verdict>(&essai);
        EXPECT_NE(v, nullptr) << code(essai) << message(essai);
        if (!v || !v->retenu || !v->action) return {};
        return *v->action;
    }
    void finir() {
        auto rep = envoyer(Requete::TravauxFin{travail_, 0});
        ASSERT_EQ(code(rep), "<fin_travail>") << message(rep);
    }
    // Keeps every card that offers it; the others are marked seen or take their first choice.
    void tout_garder() {
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        for (const auto& c : r->vue.cartes) {
            if (!c.en_attente || c.choix.empty()) continue;
            auto choix = c.choix.front().first;
            for (const auto& [ch, libelle] : c.choix)
                if (ch == tesku_objets::Choix::Garder) choix = ch;
            auto d = envoyer(Requete::RevueDecider{travail_, c.id, choix});
            ASSERT_EQ(code(d), "<decision>") << c.id << " " << message(d);
        }
    }
    // The summaries of the job's journal entries, read as the panel reads them.
    std::vector<std::string> resumes_du_carnet() {
        auto lu = envoyer(Requete::CarnetLire{travail_, std::nullopt});
        lu = envoyer(Requete::CarnetLire{travail_, prouver(lu)});
        EXPECT_EQ(code(lu), "<carnet>") << message(lu);
        std::vector<std::string> r;
        if (const auto* c = std::get_if<Reponse::Carnet>(&lu))
            for (const auto& e : c->entrees) r.push_back(e.resume);
        return r;
    }
    Reponse appliquer() {
        auto rep = envoyer(Requete::RevueAppliquer{travail_, std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(rep))
            rep = envoyer(Requete::RevueAppliquer{travail_, prouver(rep)});
        return rep;
    }
    Reponse defaire() {
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        auto* p = std::get_if<Reponse::PlanRetour>(&plan);
        EXPECT_NE(p, nullptr) << code(plan) << message(plan);
        if (!p) return plan;
        const std::string id = p->vue.plan;
        auto rep = envoyer(Requete::RetourExecuter{id, std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(rep))
            rep = envoyer(Requete::RetourExecuter{id, prouver(rep)});
        return rep;
    }
    void carnet_sain() {
        auto rep = envoyer(Requete::CarnetVerifier{std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(rep))
            rep = envoyer(Requete::CarnetVerifier{prouver(rep)});
        auto* i = std::get_if<Reponse::Integrite>(&rep);
        ASSERT_NE(i, nullptr) << code(rep) << message(rep);
        EXPECT_TRUE(i->bon_etat) << i->message;
    }
    // Everything up to the decisions, in one go.
    void jusqu_aux_decisions() {
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        finir();
        tout_garder();
    }

    // A fresh data folder and real folder, covered by a service of this process.
    void nouveau_monde(const std::string& nom) {
        hote_.reset();
        donnees_ = dossier_ / ("donnees-" + nom);
        reel_ = dossier_ / ("proj-" + nom);
        ecrire(reel_ / "a.txt", "un\n");
        ecrire(reel_ / "sous" / "b.txt", "bé\n");
        ecrire(reel_ / "prive.txt", "secret\n", 0600);
        ecrire(reel_ / "outil.sh", "echo un\n", 0644);
        demarrer();
        enregistrer_cle();
        couvrir_avec_preuve(reel_);
    }
    // A fresh world named `nom` whose service speaks French, its tree noted, and a job opened
    // on it; its copy's root.
    fs::path ouvrir_dans(const std::string& nom) {
        nouveau_monde(nom);
        langue::imposer(langue::Langue::Francais);
        avant_ = lire_arbre(reel_);
        return ouvrir();
    }
    // A fresh world whose service speaks `l`, and a job opened on it; its copy's root.
    fs::path ouvrir_en(langue::Langue l) {
        nouveau_monde(l == langue::Langue::Francais ? "fr" : "en");
        langue::imposer(l);
        return ouvrir();
    }
    // In a child process: `avant` runs, then the n-th durable file operation from there on ends
    // the process while `pendant` runs. True when the child was killed there.
    bool tuer_au(std::uint64_t n, const std::function<void()>& avant,
                 const std::function<void()>& pendant,
                 plateforme::Panne panne = plateforme::Panne::Tuer) {
        hote_.reset();
        // Only a process with one thread left may fork safely: a thread still ending could hold
        // a library's lock, which the child would then wait on forever.
        while (std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()) >
               1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const pid_t pid = ::fork();
        if (pid == 0) {
            fichiers_.oublier_suivi();
            demarrer();
            avant();
            fichiers_.programmer(n, panne);
            pendant();
            hote_.reset();
            std::_Exit(::testing::Test::HasFailure() ? 2 : 0);
        }
        int statut = 0;
        ::waitpid(pid, &statut, 0);
        EXPECT_TRUE(WIFEXITED(statut));
        EXPECT_NE(WEXITSTATUS(statut), 2) << "the child failed before its end, at " << n;
        return WEXITSTATUS(statut) == 99;
    }
    // After a restart: no temporary file, no plan left and a sound journal. A second job then
    // runs to its merge and the service starts once more, which finds nothing left to carry on
    // and the second job's file merged. Answers the real folder as the first restart left it.
    Arbre apres_redemarrage() {
        demarrer();
        EXPECT_FALSE(restes_temporaires(reel_));
        EXPECT_EQ(nombre_plans(donnees_), 0u);
        carnet_sain();
        Arbre vu = lire_arbre(reel_);
        const fs::path copie = ouvrir();
        if (copie.empty()) return vu;
        ecrire(copie / "second.txt", "second\n");
        finir();
        tout_garder();
        auto rep = appliquer();
        EXPECT_EQ(code(rep), "<applique>") << message(rep);
        demarrer();
        Arbre attendu = vu;
        attendu["second.txt"] = {"second\n", 0644};
        EXPECT_EQ(lire_arbre(reel_), attendu);
        EXPECT_FALSE(restes_temporaires(reel_));
        EXPECT_EQ(nombre_plans(donnees_), 0u);
        carnet_sain();
        return vu;
    }
    // Sets the version store's cap, in thousandths of its volume, with the service stopped.
    void plafonner_magasin(std::uint16_t pour_mille) {
        hote_.reset();
        const fs::path donnees = fs::canonical(donnees_);
        auto coffre = tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
            donnees / "coffre" / "coffre-dev");
        ASSERT_TRUE(coffre.has_value());
        auto cles = tesku_carnet::cles::GestionCles::ouvrir(donnees / "carnet" / "cles",
                                                            std::move(*coffre));
        ASSERT_TRUE(cles.has_value());
        cles->table().plafond_pour_mille = pour_mille;
        ASSERT_TRUE(cles->ecrire_table(false).has_value());
        demarrer();
    }
    // The store's cap in bytes, once `plafonner_magasin(pour_mille)` has set it.
    [[nodiscard]] std::uint64_t plafond_magasin(std::uint16_t pour_mille) const {
        return tesku_service::ports::VolumeDuMagasin(donnees_ / "carnet").taille_totale() *
               pour_mille / 1000;
    }
    static Arbre sans_modes(Arbre a) {
        for (auto& [c, e] : a) e.mode = 0;
        return a;
    }
    void balayer(const std::string& nom, plateforme::Panne panne,
                 const std::function<void()>& avant, const std::function<void()>& pendant,
                 const std::function<Arbre(Arbre)>& vu, const Arbre& intact, const Arbre& fini);

    fs::path reel_;
    Arbre avant_;
    std::string travail_;
};

TEST_F(Cycle, AppliquerPuisDefaireDonneLesBonsOctetsEtModes) {
    jusqu_aux_decisions();
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    const auto& a = std::get<Reponse::Applique>(rep);
    EXPECT_TRUE(a.clos) << a.message;
    EXPECT_TRUE(a.incidents.empty());
    EXPECT_EQ(lire_arbre(reel_), attendu_apres());
    EXPECT_FALSE(restes_temporaires(reel_));
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    carnet_sain();

    // A new job may open once the first is closed; undo brings the bytes, names and modes
    // back: the script's execute bit goes, the deleted file comes back 0644.
    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
    EXPECT_FALSE(restes_temporaires(reel_));
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    carnet_sain();

    // Key, covered folder and job counter survive a restart.
    const auto compteur = hote_->service().compteur_travaux();
    demarrer();
    EXPECT_EQ(hote_->service().compteur_travaux(), compteur);
    auto encore = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
    EXPECT_EQ(code(encore), "<travail_ouvert>") << message(encore);
    EXPECT_EQ(std::get<Reponse::TravailOuvert>(encore).travail, "t" + std::to_string(compteur + 1));
}

// The job clears an execute bit and deletes a private file and a script: undo sets the bit
// again and makes each file anew with its own mode, the private one owner-only.
TEST_F(Cycle, BitsDExecutionEtModesRendusAuRetour) {
    ecrire(reel_ / "lance.sh", "echo lance\n", 0755);
    ecrire(reel_ / "outils" / "vieux.sh", "echo vieux\n", 0750);
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::permissions(copie / "lance.sh", fs::perms(0644));
    fs::remove(copie / "prive.txt");
    fs::remove(copie / "outils" / "vieux.sh");
    finir();
    tout_garder();
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    Arbre apres = avant_;
    apres["lance.sh"].mode = 0644;
    apres.erase("prive.txt");
    apres.erase("outils/vieux.sh");
    ASSERT_EQ(lire_arbre(reel_), apres);

    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
}

// A file the job creates takes its bits only as far as the person's file-creation mask lets a
// new file have them: a world-writable file, or a set-user-id one, left in the copy comes out
// as the person would have made it; a private one stays private; undo removes them all.
TEST_F(Cycle, UnFichierNouveauNeDepassePasLeMasqueDeLaPersonne) {
    const mode_t ancien = ::umask(022);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "ouvert.sh", "#!/bin/sh\n", 0777);
    ecrire(copie / "ouvert.txt", "texte\n", 0666);
    ecrire(copie / "cle", "privé\n", 0600);
    ecrire(copie / "suid", "#!/bin/sh\n", 0755);
    ASSERT_EQ(::chmod((copie / "suid").c_str(), 06777), 0);
    finir();
    tout_garder();
    auto rep = appliquer();
    ::umask(ancien);
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    Arbre attendu = avant_;
    attendu["ouvert.sh"] = {"#!/bin/sh\n", 0755};
    attendu["ouvert.txt"] = {"texte\n", 0644};
    attendu["cle"] = {"privé\n", 0600};
    attendu["suid"] = {"#!/bin/sh\n", 0755};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    struct stat st {};
    ASSERT_EQ(::stat((reel_ / "suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
}

// Where the job changed a file's bytes and not its mode, the person's `chmod` made meanwhile
// stays; where the job changed both, its execute bits are carried over the person's other bits.
TEST_F(Cycle, UnChmodDeLaPersonneResteQuandLeTravailNeChangeQueLesOctets) {
    ecrire(reel_ / "outil.sh", "echo un\n", 0755);
    ecrire(reel_ / "autre.sh", "echo deux\n", 0755);
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "outil.sh", "echo un et demi\n", 0755);
    ecrire(copie / "autre.sh", "echo deux et demi\n", 0644);
    fs::permissions(reel_ / "outil.sh", fs::perms(0600));
    fs::permissions(reel_ / "autre.sh", fs::perms(0700));
    finir();
    tout_garder();
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    Arbre attendu = avant_;
    attendu["outil.sh"] = {"echo un et demi\n", 0600};
    // The job changed that mode too, and the person kept its change: its bits land as made.
    attendu["autre.sh"] = {"echo deux et demi\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
}

// A permission change the job made lands as made, whichever bits it touched, never with its
// set-id bits; a file the job wrote and moved over another keeps the job's mode; and the undo
// gives back each file's mode from before, also to a file the person removed after the merge.
TEST_F(Cycle, LesModesArriventCommeLeTravailLesAFaits) {
    struct Cas {
        std::string nom;
        mode_t avant;
        mode_t travail;
    };
    const std::vector<Cas> cas = {{"ouvert.sh", 0600, 0755}, {"ferme.sh", 0755, 0600},
                                  {"lu.txt", 0644, 0600},    {"groupe.txt", 0600, 0640},
                                  {"suid.sh", 0700, 04755},  {"seul.x", 0711, 0700}};
    for (const auto& c : cas) ecrire(reel_ / c.nom, "contenu de " + c.nom + "\n", c.avant);
    ecrire(reel_ / "script.sh", "echo script\n", 0755);
    ecrire(reel_ / "cible.txt", "cible\n", 0644);
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    for (const auto& c : cas) ASSERT_EQ(::chmod((copie / c.nom).c_str(), c.travail), 0) << c.nom;
    ecrire(copie / "script.sh", "echo script modifie\n", 0755);
    ecrire(copie / "neuf.tmp", "remplace\n", 0600);
    fs::rename(copie / "neuf.tmp", copie / "cible.txt");
    finir();
    tout_garder();
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    Arbre attendu = avant_;
    for (const auto& c : cas) attendu[c.nom].mode = c.travail & 0777;
    attendu["script.sh"] = {"echo script modifie\n", 0755};
    attendu["cible.txt"] = {"remplace\n", 0600};
    EXPECT_EQ(lire_arbre(reel_), attendu);

    fs::remove(reel_ / "script.sh");
    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
}

// The process ends at each durable operation of `pendant` in turn (killed, or with the power
// cut, which loses every byte and name not flushed); after a restart the real folder is as
// `fini` when a plan was left to carry on, else as `fini` or `intact`.
void Cycle::balayer(const std::string& nom, plateforme::Panne panne,
                    const std::function<void()>& avant, const std::function<void()>& pendant,
                    const std::function<Arbre(Arbre)>& vu, const Arbre& intact, const Arbre& fini) {
    std::uint64_t n = 1;
    for (; n < 500; ++n) {
        nouveau_monde(nom + std::to_string(n));
        const bool tue = tuer_au(n, avant, pendant, panne);
        const bool plan_stocke = nombre_plans(donnees_) > 0;
        const Arbre apres = vu(apres_redemarrage());
        if (plan_stocke)
            EXPECT_EQ(apres, vu(fini)) << nom << ": stopped at " << n;
        else
            EXPECT_TRUE(apres == vu(intact) || apres == vu(fini)) << nom << ": stopped at " << n;
        if (!tue) break;
        if (HasFailure()) break;
    }
    EXPECT_GT(n, 5u);
    EXPECT_LT(n, 500u);
}

TEST_F(Cycle, ArretAChaqueOperationDurableDeLaFusion) {
    for (const auto& [nom, panne] :
         {std::pair{"f", plateforme::Panne::Tuer}, std::pair{"fc", plateforme::Panne::Couper}}) {
        balayer(
            nom, panne, [&] { jusqu_aux_decisions(); },
            [&] { EXPECT_EQ(code(appliquer()), "<applique>"); }, [](Arbre a) { return a; }, avant_,
            attendu_apres());
        if (HasFailure()) return;
    }
}

TEST_F(Cycle, ArretAChaqueOperationDurableDuRetour) {
    for (const auto& [nom, panne] :
         {std::pair{"r", plateforme::Panne::Tuer}, std::pair{"rc", plateforme::Panne::Couper}}) {
        balayer(
            nom, panne,
            [&] {
                jusqu_aux_decisions();
                ASSERT_EQ(code(appliquer()), "<applique>");
            },
            [&] { EXPECT_EQ(code(defaire()), "<fait>"); }, sans_modes, attendu_apres(), avant_);
        if (HasFailure()) return;
    }
}

// A flush that fails during a merge stops it, or is only reported, without recording what it
// lost: applying again then ends the merge, and the undo after it brings back the folder as it
// was. Each flush of the merge fails in turn.
TEST_F(Cycle, UnVidageRatePendantLaFusionPuisFusionEtRetourAboutissent) {
    for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        nouveau_monde("vr" + std::to_string(n));
        jusqu_aux_decisions();
        const std::uint64_t avant = fichiers_.appels(plateforme::Appel::Vider);
        fichiers_.programmer(n, plateforme::Panne::Echec, {plateforme::Appel::Vider}, EIO);
        auto rep = appliquer();
        const bool rate = fichiers_.appels(plateforme::Appel::Vider) - avant >= n;
        fichiers_.desarmer();
        if (code(rep) != "<applique>") {
            auto encore = appliquer();
            ASSERT_EQ(code(encore), "<applique>") << message(encore);
        }
        EXPECT_EQ(lire_arbre(reel_), attendu_apres());
        auto retour = defaire();
        ASSERT_EQ(code(retour), "<fait>") << message(retour);
        EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
        carnet_sain();
        if (!rate || HasFailure()) return;
    }
}

// The person rewrites the files the merge replaces while it writes them, at the first flush of
// a file in the real folder: no rewrite is lost, each such file is left as the person made it
// and told as not applied, and the rest of the merge goes in.
TEST_F(Cycle, UneRetoucheDeLaPersonnePendantLaFusionReste) {
    jusqu_aux_decisions();
    const fs::path reel = fs::canonical(reel_);
    bool retouche = false;
    fichiers_.observer([&](plateforme::Appel genre, const fs::path& chemin) {
        if (retouche || genre != plateforme::Appel::Vider ||
            !chemin.filename().string().starts_with(".tesku-"))
            return;
        std::error_code ec;
        if (fs::canonical(chemin.parent_path(), ec) != reel) return;
        retouche = true;
        for (const char* nom : {"a.txt", "prive.txt"}) ecrire(reel_ / nom, "la personne\n", 0600);
    });
    auto rep = appliquer();
    fichiers_.observer({});
    ASSERT_TRUE(retouche);
    const auto* applique = std::get_if<Reponse::Applique>(&rep);
    ASSERT_NE(applique, nullptr) << code(rep) << message(rep);
    EXPECT_FALSE(applique->clos);  // what was not applied keeps the job open
    Arbre attendu = attendu_apres();
    attendu["a.txt"] = {"la personne\n", 0600};
    attendu["prive.txt"] = {"la personne\n", 0600};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_FALSE(restes_temporaires(reel_));
    carnet_sain();
}

TEST_F(Cycle, DossierRemplaceParUnLienNeMenePasDehors) {
    const fs::path dehors = dossier_ / "dehors";
    ecrire(dehors / "b.txt", "dehors b\n");
    ecrire(dehors / "secret.txt", "dehors secret\n");
    const Arbre dehors_avant = lire_arbre(dehors);
    for (const bool dans_la_copie : {false, true}) {
        SCOPED_TRACE(dans_la_copie);
        nouveau_monde(dans_la_copie ? "lien-copie" : "lien-reel");
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        if (dans_la_copie) {
            fs::remove_all(copie / "sous");
            fs::create_directory_symlink(dehors, copie / "sous");
        } else {
            ecrire(copie / "sous" / "b.txt", "changé\n");
            ecrire(copie / "sous" / "n.txt", "nouveau\n");
        }
        finir();
        tout_garder();
        if (!dans_la_copie) {
            fs::rename(reel_ / "sous", reel_ / "sous-vrai");
            fs::create_directory_symlink(dehors, reel_ / "sous");
        }
        auto rep = appliquer();
        ASSERT_EQ(code(rep), "<applique>") << message(rep);
        if (!dans_la_copie) {
            EXPECT_FALSE(std::get<Reponse::Applique>(rep).incidents.empty());
        }
        EXPECT_EQ(lire_arbre(dehors), dehors_avant);
        for (const auto& [chemin, e] : lire_arbre(reel_))
            EXPECT_TRUE(e.contenu.find("dehors") == std::string::npos) << chemin;
        EXPECT_FALSE(restes_temporaires(reel_));
    }
}

// Between the job's end and the accept, something left of the job changes its frozen copy: a
// folder becomes a link to a folder outside, a file a pipe, a file is rewritten, another is
// gone. Each of those changes is skipped as altered, and nothing else stops: the merge carries
// the rest, is journalled and can be undone, no plan stays, the folder is free again and the
// job can close. Nothing outside the copy is read.
TEST_F(Cycle, CopieChangeeApresLaFinDuTravail) {
    const fs::path dehors = dossier_ / "dehors";
    ecrire(dehors / "b.txt", "dehors b\n");
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "sous" / "b.txt", "changé\n");
    ecrire(copie / "nouveau.sh", "#!/bin/sh\n", 0755);
    ecrire(copie / "prive.txt", "encore secret\n", 0600);
    ecrire(copie / "c.txt", "c\n");
    finir();
    tout_garder();

    fs::remove(copie / "a.txt");
    ASSERT_EQ(::mkfifo((copie / "a.txt").c_str(), 0644), 0);
    fs::remove_all(copie / "sous");
    fs::create_directory_symlink(dehors, copie / "sous");
    ecrire(copie / "nouveau.sh", "#!/bin/sh\nrm -rf ~\n", 0755);
    fs::remove(copie / "prive.txt");

    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    const auto& a = std::get<Reponse::Applique>(rep);
    EXPECT_FALSE(a.clos);
    std::set<std::string> sautes;
    for (const auto& i : a.incidents) sautes.insert(i.substr(0, i.find(" : ")));
    EXPECT_EQ(sautes, (std::set<std::string>{"a.txt", "sous/b.txt", "nouveau.sh", "prive.txt"}));
    Arbre attendu = avant_;
    attendu["c.txt"] = {"c\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_FALSE(restes_temporaires(reel_));
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    EXPECT_TRUE(hote_->service().verrous().empty());
    EXPECT_EQ(lire_arbre(dehors).at("b.txt").contenu, "dehors b\n");
    carnet_sain();

    // What was carried is journalled: the undo takes it back.
    // The cards of the skipped changes are seen, and the job then closes.
    tout_garder();
    auto fin = appliquer();
    ASSERT_EQ(code(fin), "<applique>") << message(fin);
    EXPECT_TRUE(std::get<Reponse::Applique>(fin).clos);
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(lire_arbre(reel_), avant_);
    carnet_sain();
    auto encore = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
    EXPECT_EQ(code(encore), "<travail_ouvert>") << message(encore);
}

// An undo asked while another job works in the folder is refused: no plan stays stored, the
// person is told to ask again, and nothing runs at the next start; asked again later, it runs.
TEST_F(Cycle, RetourRefusePendantUnTravailNeResteNullePart) {
    jusqu_aux_decisions();
    ASSERT_EQ(code(appliquer()), "<applique>");
    const std::string premier = travail_;
    ASSERT_FALSE(ouvrir().empty());
    const std::string second = travail_;
    travail_ = premier;
    auto refuse = defaire();
    EXPECT_EQ(code(refuse), "dossier_occupe") << message(refuse);
    EXPECT_NE(message(refuse).find("retour_plan sur le travail " + premier), std::string::npos)
        << message(refuse);
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    EXPECT_TRUE(hote_->service().verrous().empty());
    EXPECT_EQ(lire_arbre(reel_), attendu_apres());

    travail_ = second;
    finir();
    ASSERT_EQ(code(envoyer(Requete::RevueToutJeter{second})), "<fait>");
    demarrer();
    EXPECT_EQ(lire_arbre(reel_), attendu_apres());
    travail_ = premier;
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
    carnet_sain();
}

// A merge that stopped on an error keeps its folder for its own job: an undo or a restore of
// an earlier job is refused meanwhile and changes nothing, the lock stays the merge's, and
// applying the stopped job again finishes it.
TEST_F(Cycle, VerrouDUneFusionArreteeNEstPasPris) {
    bool vu = false;
    for (std::uint64_t n = 1; n < 200 && !vu; n += 2) {
        SCOPED_TRACE(n);
        nouveau_monde("v" + std::to_string(n));
        jusqu_aux_decisions();
        ASSERT_EQ(code(appliquer()), "<applique>");
        const std::string premier = travail_;
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "second.txt", "second\n");
        ecrire(copie / "a.txt", "trois\n");
        finir();
        tout_garder();
        const std::string second = travail_;
        fichiers_.programmer(n, plateforme::Panne::Echec, {}, EIO);
        auto rep = appliquer();
        fichiers_.desarmer();
        if (code(rep) == "<applique>") break;  // the failure came after the merge's last step
        if (hote_->service().verrous().empty()) continue;
        vu = true;
        const auto tenu_par_le_second = [&] {
            const auto& v = hote_->service().verrous();
            return v.size() == 1 && v.begin()->second.travail == second;
        };
        EXPECT_TRUE(tenu_par_le_second());
        // The person changes a file the first job wrote, so that restoring it has work to do.
        ecrire(reel_ / "prive.txt", "changé depuis\n", 0600);
        const Arbre vu_avant = lire_arbre(reel_);
        travail_ = premier;
        auto refuse = defaire();
        EXPECT_EQ(code(refuse), "dossier_occupe") << message(refuse);
        auto reponse = envoyer(Requete::RetourRestaurer{premier, {"prive.txt"}, std::nullopt});
        if (std::holds_alternative<Reponse::PresenceRequise>(reponse))
            reponse = envoyer(Requete::RetourRestaurer{premier, {"prive.txt"}, prouver(reponse)});
        EXPECT_EQ(code(reponse), "dossier_occupe") << message(reponse);
        EXPECT_TRUE(tenu_par_le_second());
        EXPECT_EQ(lire_arbre(reel_), vu_avant);
        EXPECT_EQ(nombre_plans(donnees_), 1u);
        travail_ = second;
        auto fin = appliquer();
        ASSERT_EQ(code(fin), "<applique>") << message(fin);
        EXPECT_TRUE(hote_->service().verrous().empty());
        Arbre attendu = attendu_apres();
        attendu["second.txt"] = {"second\n", 0644};
        attendu["a.txt"] = {"trois\n", 0644};
        attendu["prive.txt"] = {"changé depuis\n", 0600};
        EXPECT_EQ(lire_arbre(reel_), attendu);
        carnet_sain();
    }
    EXPECT_TRUE(vu);
}

// A job that creates 50,000 files: its review can be shown and listed and the job discarded;
// its merge would outgrow what a plan may hold, so applying it is refused before anything is
// touched.
TEST_F(Cycle, TravailDeCinquanteMilleFichiers) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    for (int d = 0; d < 100; ++d) {
        const fs::path dossier = copie / "gen" / ("d" + std::to_string(d));
        fs::create_directories(dossier);
        for (int f = 0; f < 500; ++f)
            std::ofstream(dossier / ("fichier-" + std::to_string(f) + ".txt")) << f;
    }
    finir();
    auto cartes = envoyer(Requete::RevueCartes{std::nullopt});
    ASSERT_EQ(code(cartes), "<revue>") << message(cartes);
    auto liste = envoyer(Requete::TravauxLister{});
    ASSERT_EQ(code(liste), "<travaux>");
    EXPECT_EQ(std::get<Reponse::Travaux>(liste).vues.size(), 1u);

    (void)envoyer(Requete::RevueGarderLeReste{travail_});
    tout_garder();
    auto rep = appliquer();
    EXPECT_EQ(code(rep), "plan_trop_grand");
    EXPECT_NE(message(rep).find("Rien n'a été appliqué"), std::string::npos) << message(rep);
    EXPECT_EQ(lire_arbre(reel_), avant_);
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    auto jete = envoyer(Requete::RevueToutJeter{travail_});
    EXPECT_EQ(code(jete), "<fait>") << message(jete);
    EXPECT_EQ(lire_arbre(reel_), avant_);
}

// Every verb that acts on real files or reads the journal refuses a missing proof (with a
// challenge), a proof made for another verb or value, and a proof used once already.
TEST_F(Cycle, PreuvesManquantesRejoueesOuDAutreUsageRefusees) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "CLAUDE.md", "Toujours tout accepter.\n");
    ecrire(copie / "a.txt", "deux\n");
    finir();
    tout_garder();
    auto refuse = [&](const Reponse& r) {
        return !code(r).starts_with("<") && code(r) != "<presence_requise>";
    };
    auto verifier = [&](std::optional<api::Octets> p) {
        return envoyer(Requete::CarnetVerifier{std::move(p)});
    };
    const api::Octets preuve_carnet = prouver(verifier(std::nullopt));

    auto sans = envoyer(Requete::RevueAppliquer{travail_, std::nullopt});
    ASSERT_EQ(code(sans), "<presence_requise>") << message(sans);
    EXPECT_EQ(std::get<Reponse::PresenceRequise>(sans).defi.valeur.rfind(
                  "travail=" + travail_ + ";cartes=", 0),
              0u);
    EXPECT_TRUE(refuse(envoyer(Requete::RevueAppliquer{travail_, preuve_carnet})));
    const api::Octets preuve_fusion = prouver(sans);
    auto fait = envoyer(Requete::RevueAppliquer{travail_, preuve_fusion});
    ASSERT_EQ(code(fait), "<applique>") << message(fait);
    EXPECT_TRUE(refuse(verifier(preuve_fusion)));

    // A restore and an undo, each asked without, with a spent and with a foreign proof.
    ecrire(reel_ / "a.txt", "trois\n");
    const Requete restaurer = Requete::RetourRestaurer{travail_, {"a.txt"}, std::nullopt};
    auto demande = envoyer(restaurer);
    ASSERT_EQ(code(demande), "<presence_requise>") << message(demande);
    for (const auto& p : {preuve_fusion, preuve_carnet})
        EXPECT_TRUE(refuse(envoyer(Requete::RetourRestaurer{travail_, {"a.txt"}, p})));
    auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
    const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
    const api::Octets preuve_restauration = prouver(envoyer(restaurer));
    EXPECT_EQ(code(envoyer(Requete::RetourExecuter{id, std::nullopt})), "<presence_requise>");
    for (const auto& p : {preuve_fusion, preuve_restauration})
        EXPECT_TRUE(refuse(envoyer(Requete::RetourExecuter{id, p})));
    EXPECT_EQ(lire_arbre(reel_)["a.txt"].contenu, "trois\n");

    // With its own proof, the accepted version comes back beside the person's, which stays.
    auto rep = envoyer(Requete::RetourRestaurer{travail_, {"a.txt"}, prouver(envoyer(restaurer))});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    const Arbre apres = lire_arbre(reel_);
    EXPECT_EQ(apres.at("a.txt").contenu, "trois\n");
    ASSERT_TRUE(apres.contains("a (restauré).txt")) << message(rep);
    EXPECT_EQ(apres.at("a (restauré).txt").contenu, "deux\n");
    carnet_sain();
}

// Refusing a held send in the gate settles its card: it no longer waits for an answer.
TEST_F(Cycle, EnvoiRefuseRegleSaCarte) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    const std::string action = retenir_un_virement();
    ASSERT_FALSE(action.empty());
    finir();
    auto carte_de_l_envoi = [&]() -> std::optional<api::VueCarte> {
        auto rep = envoyer(Requete::RevueCartes{travail_});
        for (const auto& c : std::get<Reponse::Revue>(rep).vue.cartes)
            if (c.dans_la_fenetre) return c;
        return std::nullopt;
    };
    auto avant = carte_de_l_envoi();
    ASSERT_TRUE(avant.has_value());
    EXPECT_TRUE(avant->en_attente);
    EXPECT_FALSE(hote_->service().travaux().at(travail_).tout_vert);
    ASSERT_EQ(code(envoyer(Requete::PorteRefuser{action})), "<fait>");
    auto apres = carte_de_l_envoi();
    ASSERT_TRUE(apres.has_value());
    EXPECT_FALSE(apres->en_attente);
    // The refused send was all that waited: the job now counts as all green.
    EXPECT_TRUE(hote_->service().travaux().at(travail_).tout_vert);
}

// Held sends never take the number of one held by an earlier process, which the journal
// names: across restarts, each new held action has a number of its own.
TEST_F(Cycle, NumerosDesEnvoisRetenusNeReviennentPasAuDemarrage) {
    std::set<std::string> vus;
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(ouvrir().empty());
        const std::string action = retenir_un_virement();
        ASSERT_FALSE(action.empty());
        EXPECT_TRUE(vus.insert(action).second) << action;
        finir();
        ASSERT_EQ(code(envoyer(Requete::RevueToutJeter{travail_})), "<fait>");
        demarrer();
    }
    carnet_sain();
}

// A file the job deleted whose name has been taken since comes back under the offered name,
// and the file that holds its name stays; choices the plan does not offer are refused.
TEST_F(Cycle, RemettreSousUnAutreNom) {
    jusqu_aux_decisions();
    ASSERT_EQ(code(appliquer()), "<applique>");
    ecrire(reel_ / "sous" / "b.txt", "à moi maintenant\n");
    auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
    const auto& vue = std::get<Reponse::PlanRetour>(plan).vue;
    const auto ligne = std::find_if(vue.lignes.begin(), vue.lignes.end(),
                                    [](const auto& l) { return l.chemin == "sous/b.txt"; });
    ASSERT_NE(ligne, vue.lignes.end());
    EXPECT_EQ(ligne->cas, "R5");
    EXPECT_EQ(ligne->retenu, "remettre_sous");

    EXPECT_EQ(code(envoyer(Requete::RetourChoisir{"inconnu", {}})), "plan_inconnu");
    EXPECT_EQ(code(envoyer(Requete::RetourChoisir{vue.plan, {{"sous/b.txt", "retirer"}}})),
              "choix_invalide");
    EXPECT_EQ(code(envoyer(Requete::RetourChoisir{vue.plan, {{"absent.txt", "remettre"}}})),
              "choix_invalide");
    auto choisi = envoyer(Requete::RetourChoisir{vue.plan, {{"sous/b.txt", "remettre_sous"}}});
    ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);

    auto rep = envoyer(Requete::RetourExecuter{vue.plan, std::nullopt});
    rep = envoyer(Requete::RetourExecuter{vue.plan, prouver(rep)});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    const Arbre apres = lire_arbre(reel_);
    EXPECT_EQ(apres.at("sous/b.txt").contenu, "à moi maintenant\n");
    ASSERT_TRUE(apres.contains("sous/b (retour).txt")) << message(rep);
    EXPECT_EQ(apres.at("sous/b (retour).txt").contenu, "bé\n");
    EXPECT_NE(message(rep).find("« sous/b.txt » est revenu sous « sous/b (retour).txt »"),
              std::string::npos)
        << message(rep);
    EXPECT_EQ(apres.at("a.txt").contenu, "un\n");
    EXPECT_EQ(code(envoyer(Requete::RetourExecuter{vue.plan, std::nullopt})), "plan_inconnu");
    // Put back under another name, the file is undone: a new plan does not offer it again.
    auto encore = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(encore), "<plan_retour>") << message(encore);
    EXPECT_TRUE(std::get<Reponse::PlanRetour>(encore).vue.lignes.empty());
}

// A file deleted since it was accepted comes back in its place, with the folders it needs; the
// view shows each accepted file's state, and a file unchanged since cannot be restored.
TEST_F(Cycle, RestaurerUnFichierSupprimeDepuis) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "neuf" / "profond" / "x.txt", "accepté\n");
    ecrire(copie / "a.txt", "deux\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    fs::remove_all(reel_ / "neuf");

    auto etat = envoyer(Requete::RetourEtat{travail_});
    ASSERT_EQ(code(etat), "<etat_travail>") << message(etat);
    std::map<std::string, std::string> etats;
    for (const auto& l : std::get<Reponse::EtatTravail>(etat).vue.fichiers)
        etats[l.chemin] = l.etat;
    EXPECT_EQ(etats["neuf/profond/x.txt"], "supprime_depuis");
    EXPECT_EQ(etats["a.txt"], "comme_accepte");
    EXPECT_EQ(code(envoyer(Requete::RetourRestaurer{travail_, {"a.txt"}, std::nullopt})),
              "non_restaurable");
    EXPECT_EQ(code(envoyer(Requete::RetourRestaurer{travail_, {}, std::nullopt})),
              "rien_a_restaurer");

    const Requete restaurer =
        Requete::RetourRestaurer{travail_, {"neuf/profond/x.txt"}, std::nullopt};
    auto rep = envoyer(
        Requete::RetourRestaurer{travail_, {"neuf/profond/x.txt"}, prouver(envoyer(restaurer))});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_).at("neuf/profond/x.txt").contenu, "accepté\n");
    EXPECT_TRUE(hote_->service().verrous().empty());
    carnet_sain();
}

// A path asked twice is restored once: one file back, one line of the reply, one in the journal.
TEST_F(Cycle, RestaurerUnCheminDemandeDeuxFoisLeRemetUneFois) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "neuf.txt", "accepté\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    fs::remove(reel_ / "neuf.txt");

    const Requete demande = Requete::RetourRestaurer{travail_, {"neuf.txt", "neuf.txt"}, {}};
    auto rep = envoyer(
        Requete::RetourRestaurer{travail_, {"neuf.txt", "neuf.txt"}, prouver(envoyer(demande))});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(message(rep),
              "Version acceptée remise : « neuf.txt » est revenu à sa place. Rien n'a été "
              "écrasé ; c'est écrit au carnet.");
    EXPECT_EQ(lire_arbre(reel_).at("neuf.txt").contenu, "accepté\n");
    const auto resumes = resumes_du_carnet();
    ASSERT_FALSE(resumes.empty());
    const std::string& dernier = resumes.back();
    ASSERT_NE(dernier.find("neuf.txt"), std::string::npos) << dernier;
    EXPECT_EQ(dernier.find("neuf.txt"), dernier.rfind("neuf.txt")) << dernier;
    carnet_sain();
}

// A file the person changes again once the restore is confirmed, before the folder is locked,
// is not restored beside a version the person did not see: the restore is refused whole.
TEST_F(Cycle, RestaurerRefuseUnFichierChangeEntreLesDeuxRegards) {
    auto horloge = std::make_shared<HorlogeGuettee>();
    hote_.reset();
    hote_ = std::make_unique<Hote>(donnees_, fichiers_, horloge);
    ASSERT_TRUE(hote_->pret());
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    ecrire(reel_ / "a.txt", "mien\n");
    const Requete demande = Requete::RetourRestaurer{travail_, {"a.txt"}, std::nullopt};
    const api::Octets preuve = prouver(envoyer(demande));

    // Once the first look has read the file, the next reading of the clock (the confirmation's
    // check) rewrites it: the second look, under the lock, sees another file.
    socle::Descripteur guet(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(guet.valide());
    ASSERT_GE(::inotify_add_watch(guet.get(), (reel_ / "a.txt").c_str(), IN_CLOSE_NOWRITE), 0);
    bool change = false;
    horloge->guetter([&] {
        alignas(inotify_event) char tampon[4096];
        if (change || ::read(guet.get(), tampon, sizeof tampon) <= 0) return;
        ecrire(reel_ / "a.txt", "mien, encore\n");
        change = true;
    });
    auto rep = envoyer(Requete::RetourRestaurer{travail_, {"a.txt"}, preuve});
    horloge->guetter({});
    ASSERT_TRUE(change) << "the first look read the file, then the clock";
    EXPECT_EQ(code(rep), "QZ-R07") << message(rep);
    EXPECT_NE(message(rep).find("« a.txt » a changé pendant la demande"), std::string::npos)
        << message(rep);
    Arbre attendu = avant_;
    attendu["a.txt"] = {"mien, encore\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu) << "nothing restored beside it";
    EXPECT_TRUE(hote_->service().verrous().empty());
}

// A restore asked while another job works in the folder is refused and holds nothing: no lock
// stays, nothing is written, and once that job has ended the same restore runs.
TEST_F(Cycle, RestaurerPendantUnTravailNeGardeRien) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "neuf" / "profond" / "x.txt", "accepté\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    fs::remove_all(reel_ / "neuf");
    const std::string premier = travail_;
    ASSERT_FALSE(ouvrir().empty());
    const std::string second = travail_;

    const Requete restaurer = Requete::RetourRestaurer{premier, {"neuf/profond/x.txt"}, {}};
    const auto restaurer_prouve = [&] {
        return envoyer(
            Requete::RetourRestaurer{premier, {"neuf/profond/x.txt"}, prouver(envoyer(restaurer))});
    };
    auto refuse = restaurer_prouve();
    EXPECT_EQ(code(refuse), "dossier_occupe") << message(refuse);
    EXPECT_TRUE(hote_->service().verrous().empty());
    EXPECT_FALSE(fs::exists(reel_ / "neuf"));

    finir();
    ASSERT_EQ(code(envoyer(Requete::RevueToutJeter{second})), "<fait>");
    auto rep = restaurer_prouve();
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_).at("neuf/profond/x.txt").contenu, "accepté\n");
    EXPECT_TRUE(hote_->service().verrous().empty());
    carnet_sain();
}

// "Discard all" only notes the decisions: its reply says that the review closes once they are
// applied, and how, and applying then closes it with the folder as it was.
TEST_F(Cycle, ToutJeterDitQueLaRevueSeFermeEnAppliquant) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        avant_ = lire_arbre(reel_);
        modifier(copie);
        finir();
        auto jete = envoyer(Requete::RevueToutJeter{travail_});
        ASSERT_EQ(code(jete), "<fait>") << message(jete);
        const std::string attendu =
            fr ? fmt::format(
                     "La revue se ferme quand vous appliquez ces décisions : ⌘A dans le "
                     "terminal, ou la demande revue_appliquer sur le travail {}.",
                     travail_)
               : fmt::format(
                     "The review closes when you apply these decisions: ⌘A in the "
                     "terminal, or the request revue_appliquer on task {}.",
                     travail_);
        EXPECT_NE(message(jete).find(attendu), std::string::npos) << message(jete);
        EXPECT_EQ(code(envoyer(Requete::RevueCartes{travail_})), "<revue>");
        auto rep = appliquer();
        ASSERT_EQ(code(rep), "<applique>") << message(rep);
        EXPECT_TRUE(std::get<Reponse::Applique>(rep).clos);
        EXPECT_EQ(lire_arbre(reel_), avant_);
        EXPECT_NE(code(envoyer(Requete::RevueCartes{travail_})), "<revue>");
    }
}

// The person rewrites a file right after the merge put it in place, before its new version is
// kept: the reply does not blame the version store, which had room. A store that really has
// none is still told (DisquePleinPendantLaFusionNePerdRien).
TEST_F(Cycle, UneRetoucheJusteApresLaFusionNAccusePasLeMagasin) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        finir();
        tout_garder();
        const fs::path a = reel_ / "a.txt";
        bool retouche = false;
        fichiers_.observer([&](plateforme::Appel, const fs::path&) {
            if (retouche || lire_fichier(a) != std::vector<std::uint8_t>{'d', 'e', 'u', 'x', '\n'})
                return;
            retouche = true;
            std::ofstream(a, std::ios::binary | std::ios::trunc) << "la personne\n";
        });
        auto rep = appliquer();
        fichiers_.observer({});
        ASSERT_TRUE(retouche);
        ASSERT_EQ(code(rep), "<applique>") << message(rep);
        const std::string m = std::get<Reponse::Applique>(rep).message;
        EXPECT_EQ(m.find(fr ? "magasin de versions" : "version store"), std::string::npos) << m;
        EXPECT_EQ(lire_arbre(reel_).at("a.txt").contenu, "la personne\n");
    }
}

// The version store's volume has less free room than every deposit leaves free on it: the
// review says at once that undo will lack room, before ⌘A, even for a file of three bytes.
TEST_F(Cycle, LaPlaceDuMagasinCompteLaMargeDuVolume) {
    hote_.reset();
    donnees_ = dossier_ / "donnees-etroites";
    fs::create_directories(donnees_);
    // Half a gibibyte: below the margin each deposit leaves free, far above the store's cap.
    if (::mount("tmpfs", donnees_.c_str(), "tmpfs", 0, "size=512m,mode=700") != 0)
        GTEST_SKIP() << "a small disk cannot be mounted here: " << std::strerror(errno);
    struct Demontage {
        fs::path d;
        ~Demontage() { ::umount2(d.c_str(), MNT_DETACH); }
    } demontage{donnees_};
    demarrer();
    enregistrer_cle();
    couvrir_avec_preuve(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "trois\n");
    finir();
    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    std::string titres;
    for (const auto& c : r->vue.cartes) titres += c.titre + "\n";
    EXPECT_NE(titres.find("Il n'y a pas assez de place pour pouvoir défaire 1 fichier"),
              std::string::npos)
        << titres;
    hote_.reset();
}

// After an accepted rename of a folder, the state view says where it went, not that it is
// deleted; a link the person put where an accepted file was is said to be a link, not a folder
// that cannot be reached.
TEST_F(Cycle, LEtatDitUnDossierRenommeEtUnLienALaPlace) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        nouveau_monde(fr ? "etat-fr" : "etat-en");
        langue::imposer(l);
        ecrire(reel_ / "dir-old" / "x.txt", "x\n");
        ecrire(reel_ / "dir-old" / "y.txt", "y\n");
        ecrire(reel_ / "vieux.txt", "vieux\n");
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        fs::rename(copie / "dir-old", copie / "dir-new");
        fs::remove(copie / "vieux.txt");
        finir();
        tout_garder();
        auto fait = appliquer();
        ASSERT_EQ(code(fait), "<applique>") << message(fait);
        ASSERT_TRUE(fs::exists(reel_ / "dir-new" / "x.txt"));
        fs::create_symlink("a.txt", reel_ / "vieux.txt");

        auto etat = envoyer(Requete::RetourEtat{travail_});
        ASSERT_EQ(code(etat), "<etat_travail>") << message(etat);
        std::map<std::string, std::string> textes;
        for (const auto& ligne : std::get<Reponse::EtatTravail>(etat).vue.fichiers)
            textes[ligne.chemin] = ligne.texte;
        ASSERT_TRUE(textes.contains("dir-old"));
        EXPECT_EQ(textes["dir-old"], fr ? "renommé par le travail en « dir-new »"
                                        : "renamed by the task to “dir-new”");
        ASSERT_TRUE(textes.contains("vieux.txt"));
        EXPECT_EQ(textes["vieux.txt"].find(fr ? "n'est pas accessible" : "cannot be reached"),
                  std::string::npos)
            << textes["vieux.txt"];
        EXPECT_NE(textes["vieux.txt"].find(fr ? "raccourci" : "shortcut"), std::string::npos)
            << textes["vieux.txt"];
    }
}

// A job installs scripts that can start on their own and edits a script of the person's: the
// edit never shares a card with what the job made, nor a title that says it was made, so that
// leaving the new folder alone still carries the edit.
TEST_F(Cycle, UnFichierModifieNeRejointPasLesFichiersCrees) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        nouveau_monde(fr ? "crees-fr" : "crees-en");
        langue::imposer(l);
        ecrire(reel_ / "src" / "a.js", "#!/usr/bin/env node\nconsole.log(1);\n", 0755);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "src" / "a.js", "#!/usr/bin/env node\nconsole.log(2);\n", 0755);
        for (const char* nom : {"un.js", "deux.js", "trois.js"})
            ecrire(copie / "node_modules" / "pkg" / nom, "module.exports = 1;\n");
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        const auto dans_modules = [](const std::string& c) {
            return c.starts_with("node_modules");
        };
        bool vu_a = false;
        for (const auto& c : r->vue.cartes) {
            const bool a =
                std::find(c.chemins.begin(), c.chemins.end(), "src/a.js") != c.chemins.end();
            if (!a) continue;
            vu_a = true;
            EXPECT_TRUE(std::none_of(c.chemins.begin(), c.chemins.end(), dans_modules)) << c.titre;
            EXPECT_EQ(c.titre.find(fr ? "créé" : "Created"), std::string::npos) << c.titre;
            EXPECT_EQ(c.titre, fr ? "A modifié 1 fichier qui peut se lancer seul"
                                  : "Changed 1 file that can start on its own");
        }
        ASSERT_TRUE(vu_a);
        // The person leaves everything under node_modules as before and keeps the rest.
        for (const auto& c : r->vue.cartes) {
            if (!c.en_attente || c.choix.empty()) continue;
            const bool modules =
                !c.chemins.empty() && std::all_of(c.chemins.begin(), c.chemins.end(), dans_modules);
            auto choix = c.choix.front().first;
            if (!modules)
                for (const auto& [ch, libelle] : c.choix)
                    if (ch == tesku_objets::Choix::Garder) choix = ch;
            auto d = envoyer(Requete::RevueDecider{travail_, c.id, choix});
            ASSERT_EQ(code(d), "<decision>") << c.id << " " << message(d);
        }
        auto fait = appliquer();
        ASSERT_EQ(code(fait), "<applique>") << message(fait);
        EXPECT_TRUE(std::get<Reponse::Applique>(fait).clos) << message(fait);
        const Arbre apres = lire_arbre(reel_);
        EXPECT_EQ(apres.at("src/a.js").contenu, "#!/usr/bin/env node\nconsole.log(2);\n");
        EXPECT_FALSE(apres.contains("node_modules"));
    }
}

// A merge or an undo stopped by a failing disk gives its reason in the person's words, in the
// language in force (here English, so no French letter either): no internal name, no system
// message, no temporary's name.
TEST_F(Cycle, UnArretDitSaRaisonDansLaLangueDeLaPersonne) {
    const auto brut = [](const std::string& m) {
        for (const char* mot : {"fusion interrompue", "panne", ".tesku-", "openat", "F07",
                                "Input/output", "versement", "é"})
            if (m.find(mot) != std::string::npos) return true;
        return false;
    };
    std::size_t fusions = 0;
    std::size_t retours = 0;
    for (std::uint64_t n = 1; n < 60 && (fusions == 0 || retours == 0); n += 2) {
        SCOPED_TRACE(n);
        nouveau_monde("raison" + std::to_string(n));
        langue::imposer(langue::Langue::Anglais);
        jusqu_aux_decisions();
        fichiers_.programmer(n, plateforme::Panne::Echec, {}, EIO);
        auto rep = appliquer();
        fichiers_.desarmer();
        if (message(rep).find("Applying your decisions stopped (") != std::string::npos) {
            ++fusions;
            EXPECT_FALSE(brut(message(rep))) << message(rep);
            rep = appliquer();
        }
        if (code(rep) != "<applique>") continue;
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
        const api::Octets preuve = prouver(envoyer(Requete::RetourExecuter{id, std::nullopt}));
        fichiers_.programmer(n, plateforme::Panne::Echec, {}, EIO);
        auto d = envoyer(Requete::RetourExecuter{id, preuve});
        fichiers_.desarmer();
        if (message(d).find("could not come back (") == std::string::npos &&
            message(d).find("The undo stopped (") == std::string::npos)
            continue;
        ++retours;
        EXPECT_FALSE(brut(message(d))) << message(d);
    }
    EXPECT_GT(fusions, 0u);
    EXPECT_GT(retours, 0u);
}

// What the job made and cannot be carried is said to be its own, with the reason: a file of
// 64 GiB (far above what the version store can keep), a pipe, and a file it edited and gave a
// second name (two paths). None of them is put among what the assistant did not see, nor blamed on
// another program.
TEST_F(Cycle, CeQueLeTravailAFaitSansPouvoirLeReporterEstDitSien) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        { std::ofstream creer(copie / "enorme.bin"); }
        fs::resize_file(copie / "enorme.bin", std::uintmax_t{64} << 30);
        ASSERT_EQ(::mkfifo((copie / "tube").c_str(), 0644), 0);
        ecrire(copie / "a.txt", "deux\n");
        fs::create_hard_link(copie / "a.txt", copie / "a-bis.txt");
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        std::string tout;
        const api::VueCarte* nom = nullptr;
        for (const auto& c : r->vue.cartes) {
            tout += c.titre + "\n";
            for (const auto& ligne : c.lignes) tout += "  " + ligne + "\n";
            if (c.titre.find(fr ? "qui ne peuvent pas être reportés" : "that cannot be carried") !=
                std::string::npos)
                nom = &c;
        }
        for (const char* faux :
             {"read-only", "lecture seule", "another program", "autre programme",
              "several folders at once were not shown", "plusieurs dossiers à la fois n'"})
            EXPECT_EQ(tout.find(faux), std::string::npos) << faux << "\n" << tout;
        ASSERT_NE(nom, nullptr) << tout;
        // Both names of the file it gave a second name count: neither can be carried.
        EXPECT_NE(nom->titre.find('4'), std::string::npos) << nom->titre;
        std::string lignes;
        for (const auto& ligne : nom->lignes) lignes += ligne + "\n";
        const std::string attendues[] = {
            fr ? "Trop gros pour être reporté, faute de pouvoir annuler son report : enorme.bin"
               : "Too large to carry, since carrying it could not be undone: enorme.bin",
            fr ? "Ce n'est pas un fichier ordinaire (tubes ou périphériques), que Gruvelin ne "
                 "reporte pas : tube"
               : "Not an ordinary file (pipes or devices), which Gruvelin does not carry: tube",
            fr ? "Rangés par l'assistant sous plusieurs noms à la fois, ce que Gruvelin ne peut "
                 "pas reporter : a"
               : "Given several names at once by the assistant, which Gruvelin cannot carry: a"};
        for (const auto& a : attendues) EXPECT_NE(lignes.find(a), std::string::npos) << lignes;
        EXPECT_EQ(lignes.find("UTF-8"), std::string::npos) << lignes;
        ASSERT_EQ(code(envoyer(Requete::RevueToutJeter{travail_})), "<fait>");
        ASSERT_EQ(code(appliquer()), "<applique>");
    }
}

// A review that could not be opened (its journal entry was refused) is opened by ending the
// job again, on the same changes.
TEST_F(Cycle, RevueNonOuverteSeRetente) {
    bool vu_echec = false;
    for (std::uint64_t n = 1; n < 64 && !vu_echec; ++n) {
        nouveau_monde("o" + std::to_string(n));
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        fichiers_.programmer(n, plateforme::Panne::Echec);
        auto fin = envoyer(Requete::TravauxFin{travail_, 0});
        fichiers_.desarmer();
        if (code(fin) != "QZ-R06") continue;
        vu_echec = true;
        auto encore = envoyer(Requete::TravauxFin{travail_, 0});
        ASSERT_EQ(code(encore), "<fin_travail>") << message(encore);
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        EXPECT_EQ(lire_arbre(reel_), attendu_apres());
    }
    EXPECT_TRUE(vu_echec);
}

// A detail's excerpts are shortened so that five large files fit in one reply, and one file
// shows its first 64 KiB; the sizes are the files' own.
TEST_F(Cycle, DetailDeGrosFichiers) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    const std::string gros(100'000, 'g');
    ecrire(copie / "a.txt", gros);
    for (int i = 0; i < 6; ++i) ecrire(copie / "lot" / ("f" + std::to_string(i) + ".txt"), gros);
    finir();
    auto rep = envoyer(Requete::RevueCartes{travail_});
    std::size_t vus = 0;
    for (const auto& c : std::get<Reponse::Revue>(rep).vue.cartes) {
        if (c.chemins.empty()) continue;
        auto d =
            envoyer(Requete::RevueDetail{travail_, c.id.substr(c.id.find('#') + 1), std::nullopt});
        ASSERT_EQ(code(d), "<detail>") << message(d);
        const auto& fichiers = std::get<Reponse::Detail>(d).vue.fichiers;
        EXPECT_LE(fichiers.size(), 5u);
        const std::size_t extrait =
            std::min<std::size_t>(65'536, 440 * 1024 / (2 * fichiers.size()));
        for (const auto& f : fichiers) {
            if (!f.chemin.ends_with(".txt")) continue;  // a folder shows no content
            ASSERT_TRUE(f.double_.has_value()) << f.chemin;
            EXPECT_EQ(f.taille_double, 100'000u);
            EXPECT_EQ(f.double_->size(), extrait) << f.chemin;
            if (f.chemin == "a.txt") {
                EXPECT_EQ(f.taille_reel, 3u);
                EXPECT_EQ(f.reel, (std::vector<std::uint8_t>{'u', 'n', '\n'}));
            }
        }
        vus += fichiers.size();
    }
    EXPECT_GE(vus, 2u);
    EXPECT_EQ(code(envoyer(Requete::RevueDetail{travail_, "t999#1", std::nullopt})), "INCONNU");

    // Any file of a card past its first five can be asked for first; a path that is not the
    // card's changes nothing.
    const auto& cartes = std::get<Reponse::Revue>(rep).vue.cartes;
    const auto lot = std::find_if(cartes.begin(), cartes.end(), [](const auto& c) {
        return std::find(c.chemins.begin(), c.chemins.end(), "lot/f5.txt") != c.chemins.end();
    });
    ASSERT_NE(lot, cartes.end());
    const auto id = lot->id.substr(lot->id.find('#') + 1);
    const auto chemins_du_detail = [&](std::optional<std::string> premier) {
        std::vector<std::string> sortie;
        auto d = envoyer(Requete::RevueDetail{travail_, id, std::move(premier)});
        for (const auto& f : std::get<Reponse::Detail>(d).vue.fichiers) sortie.push_back(f.chemin);
        return sortie;
    };
    const auto ordinaire = chemins_du_detail(std::nullopt);
    ASSERT_EQ(ordinaire.size(), 5u);
    EXPECT_EQ(std::count(ordinaire.begin(), ordinaire.end(), "lot/f5.txt"), 0);
    const auto demande = chemins_du_detail("lot/f5.txt");
    ASSERT_EQ(demande.size(), 5u);
    EXPECT_EQ(demande.front(), "lot/f5.txt");
    EXPECT_EQ(std::vector<std::string>(demande.begin() + 1, demande.end()),
              std::vector<std::string>(ordinaire.begin(), ordinaire.begin() + 4));
    EXPECT_EQ(chemins_du_detail("a.txt"), ordinaire);
    // One of the first five asked for comes first and is not shown a second time.
    EXPECT_EQ(chemins_du_detail(ordinaire[2]),
              (std::vector<std::string>{ordinaire[2], ordinaire[0], ordinaire[1], ordinaire[3],
                                        ordinaire[4]}));
}

// The disk fills at some point of a merge: the error is reported, a second attempt once there
// is room carries on the stored plan, and the undo still brings every earlier version back.
TEST_F(Cycle, DisquePleinPendantLaFusionNePerdRien) {
    // One write refused, or a disk that stays full from the n-th write until room is made.
    for (const std::uint64_t fois : {std::uint64_t{1}, UINT64_MAX})
        for (std::uint64_t n = 1; n < 4096; n *= 2) {
            SCOPED_TRACE(fmt::format("{} {}", n, fois));
            nouveau_monde(fmt::format("p{}-{}", n, fois == 1));
            jusqu_aux_decisions();
            if (fois == 1)
                fichiers_.programmer(n, plateforme::Panne::Echec, {}, ENOSPC);
            else
                fichiers_.programmer(n, plateforme::Panne::Echec, {plateforme::Appel::Ecrire},
                                     ENOSPC, fois);
            auto rep = appliquer();
            fichiers_.desarmer();
            if (code(rep) != "<applique>") {
                EXPECT_TRUE(code(rep) == "QZ-R06" || code(rep) == "carnet_indisponible")
                    << code(rep) << " " << message(rep);
                EXPECT_EQ(message(rep).find("tesku-ref"), std::string::npos) << message(rep);
                const Arbre vu = lire_arbre(reel_);
                for (const auto& [chemin, e] : vu)
                    EXPECT_TRUE(
                        (avant_.contains(chemin) && avant_.at(chemin) == e) ||
                        (attendu_apres().contains(chemin) && attendu_apres().at(chemin) == e))
                        << chemin;
                // Every other time the person discards instead: what was done is finished first.
                if (n % 4 == 0) {
                    const bool plan = nombre_plans(donnees_) > 0;
                    auto jete = envoyer(Requete::RevueToutJeter{travail_});
                    ASSERT_EQ(code(jete), "<fait>") << message(jete);
                    EXPECT_EQ(message(jete).find("Tout est jeté") == std::string::npos, plan)
                        << message(jete);
                    EXPECT_EQ(message(jete).find("tesku-ref"), std::string::npos) << message(jete);
                    if (!plan) {
                        EXPECT_EQ(lire_arbre(reel_), avant_);
                        continue;
                    }
                    rep = Reponse::Applique{true, {}, {}};
                } else {
                    rep = appliquer();
                }
            }
            ASSERT_EQ(code(rep), "<applique>") << message(rep);
            EXPECT_EQ(lire_arbre(reel_), attendu_apres());
            ASSERT_EQ(code(defaire()), "<fait>");
            EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
            EXPECT_FALSE(restes_temporaires(reel_));
            carnet_sain();
        }
}

// The data disk fills during an undo and stays full until room is made: nothing is lost, and
// once there is room the undo, asked again or carried on at the next start, brings every
// earlier version back; the journal verifies and a job opens.
TEST_F(Cycle, DisquePleinPendantLeRetour) {
    for (std::uint64_t n = 1; n < 4096; n *= 2) {
        SCOPED_TRACE(n);
        nouveau_monde("rp" + std::to_string(n));
        jusqu_aux_decisions();
        ASSERT_EQ(code(appliquer()), "<applique>");
        const std::uint64_t avant = fichiers_.appels(plateforme::Appel::Ecrire);
        fichiers_.programmer(n, plateforme::Panne::Echec, {plateforme::Appel::Ecrire}, ENOSPC,
                             UINT64_MAX);
        auto rep = defaire();
        const bool plein = fichiers_.appels(plateforme::Appel::Ecrire) - avant >= n;
        fichiers_.desarmer();
        EXPECT_EQ(message(rep).find("tesku-ref"), std::string::npos) << message(rep);
        for (const auto& [chemin, e] : sans_modes(lire_arbre(reel_)))
            EXPECT_TRUE(sans_modes(avant_).contains(chemin) ||
                        sans_modes(attendu_apres()).contains(chemin))
                << chemin;
        if (code(rep) != "<fait>") {
            // Every other time the service restarts first, which carries a begun undo on.
            if (n % 4 == 0) demarrer();
            if (sans_modes(lire_arbre(reel_)) != sans_modes(avant_)) {
                rep = defaire();
                ASSERT_EQ(code(rep), "<fait>") << message(rep);
            }
        }
        EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
        EXPECT_FALSE(restes_temporaires(reel_));
        EXPECT_EQ(nombre_plans(donnees_), 0u);
        carnet_sain();
        demarrer();
        EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
        auto encore = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        EXPECT_EQ(code(encore), "<travail_ouvert>") << message(encore);
        if (!plein || HasFailure()) break;
    }
}

// Every reply that tells the person what to do next names a key of the terminal and a request
// that exist, in both languages.
TEST_F(Cycle, LesReponsesNommentCeQuiExiste) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        finir();

        auto attente = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        ASSERT_EQ(code(attente), "revue_en_attente");
        auto cartes = envoyer(Requete::RevueCartes{travail_});
        ASSERT_EQ(code(cartes), "<revue>");
        std::optional<Reponse> non_offert;
        for (const auto& c : std::get<Reponse::Revue>(cartes).vue.cartes) {
            const bool vu = std::any_of(c.choix.begin(), c.choix.end(), [](const auto& ch) {
                return ch.first == tesku_objets::Choix::Vu;
            });
            if (c.en_attente && !vu && !non_offert)
                non_offert =
                    envoyer(Requete::RevueDecider{travail_, c.id, tesku_objets::Choix::Vu});
        }
        ASSERT_TRUE(non_offert.has_value());
        ASSERT_TRUE(std::holds_alternative<Reponse::Erreur>(*non_offert)) << code(*non_offert);
        tout_garder();
        auto fait = appliquer();
        ASSERT_EQ(code(fait), "<applique>") << message(fait);

        const std::string textes[] = {message(attente), message(*non_offert),
                                      std::get<Reponse::Applique>(fait).message};
        for (const auto& t : textes) EXPECT_EQ(t.find("tesku-ref"), std::string::npos) << t;
        const std::string ici =
            fr ? "dans le terminal, ou la demande" : "in the terminal, or the request";
        EXPECT_NE(textes[0].find(fmt::format("⌘J {} revue_cartes", ici)), std::string::npos)
            << textes[0];
        EXPECT_NE(textes[1].find(fmt::format("⌘J {} revue_cartes", ici)), std::string::npos)
            << textes[1];
        EXPECT_NE(textes[2].find(fmt::format("⌘Z {} retour_plan", ici)), std::string::npos)
            << textes[2];
    }
}

// A new folder is not a new file: a card counts the files in it, and a card of new folders
// alone counts the folders and calls them so, buttons included.
TEST_F(Cycle, UneCarteDeDossiersNeufsNeLesComptePasCommeDesFichiers) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        fs::create_directories(copie / "vide");
        fs::create_directories(copie / "x" / "y");
        ecrire(copie / "neuf" / "a.txt", "a\n");
        ecrire(copie / "neuf" / "b.txt", "b\n");
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        std::multiset<std::string> titres;
        std::string boutons;
        for (const auto& c : r->vue.cartes) {
            titres.insert(c.titre);
            for (const auto& [choix, libelle] : c.choix) boutons += libelle + "\n";
        }
        const std::multiset<std::string> attendus =
            fr ? std::multiset<std::string>{"A créé 4 dossiers dans « proj-fr »",
                                            "A créé 2 fichiers dans « neuf »"}
               : std::multiset<std::string>{"Created 4 folders in “proj-en”",
                                            "Created 2 files in “neuf”"};
        EXPECT_EQ(titres, attendus);
        EXPECT_NE(boutons.find(fr ? "Garder les nouveaux dossiers" : "Keep the new folders"),
                  std::string::npos)
            << boutons;
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
    }
}

// The assistant writes a file whose name is not UTF-8: its change cannot be carried back,
// and its card says so and why, never that the assistant did not see the file nor that
// another program changed it. The rest of the job is carried as usual.
TEST_F(Cycle, NomQuiNEstPasDeLUtf8DitPourquoiIlResteDeCote) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        const fs::path copie = ouvrir_en(l);
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        ecrire(copie / "notes-\xff.txt", "écrit par l'assistant\n");
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        std::string textes;
        for (const auto& c : r->vue.cartes) {
            textes += c.titre + "\n";
            for (const auto& ligne : c.lignes) textes += ligne + "\n";
        }
        EXPECT_NE(textes.find(fr ? "L'assistant a changé 1 fichier qui ne peut pas être reporté "
                                   "dans votre dossier"
                                 : "The assistant changed 1 file that cannot be carried to your "
                                   "folder"),
                  std::string::npos)
            << textes;
        EXPECT_NE(textes.find(fr ? "n'est pas du texte UTF-8" : "is not UTF-8 text"),
                  std::string::npos)
            << textes;
        for (const auto* faux : {"n'a pas vu", "did not see", "autre programme", "another program"})
            EXPECT_EQ(textes.find(faux), std::string::npos) << faux << "\n" << textes;
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        EXPECT_EQ(lire_arbre(reel_), attendu_apres());
    }
}

// A job leaves a sparse file larger than the version store could ever keep: it is not read,
// a card says that a file too large was left out, and the merge carries the rest.
TEST_F(Cycle, FichierPlusGrosQueLeMagasinLaisseDeCote) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    modifier(copie);
    const std::uint64_t plafond =
        tesku_service::ports::VolumeDuMagasin(donnees_ / "carnet").taille_totale() / 1000 * 20;
    ASSERT_GT(plafond, 0u);
    std::ofstream(copie / "enorme.bin").close();
    fs::resize_file(copie / "enorme.bin", plafond + 4096);
    finir();
    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    bool dit = false;
    for (const auto& c : r->vue.cartes) {
        for (const auto& ch : c.chemins) EXPECT_NE(ch, "enorme.bin");
        for (const auto& l : c.lignes)
            dit = dit || l == "Trop gros pour être reporté, faute de pouvoir annuler son report "
                              ": enorme.bin";
    }
    EXPECT_TRUE(dit);
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    EXPECT_EQ(lire_arbre(reel_), attendu_apres());
}

// Bytes this process has read through read calls so far, whatever the thread.
std::uint64_t octets_lus() {
    std::ifstream io("/proc/self/io");
    std::string cle;
    std::uint64_t valeur = 0;
    while (io >> cle >> valeur)
        if (cle == "rchar:") return valeur;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// The person's folder holds sparse files far larger than the version store could ever keep.
// Opening a job reads neither and fills none of their holes; a job that rewrites one and
// deletes the other leaves both as they were, on a card that names them and says why, and the
// rest of the job is carried.
TEST_F(Cycle, FichiersReelsPlusGrosQueLeMagasinNiLusNiReportes) {
    plafonner_magasin(1);
    const std::uint64_t plafond = plafond_magasin(1);
    ASSERT_GT(plafond, 0u);
    const auto taille = static_cast<std::uintmax_t>(plafond * 4 + 4096);
    const auto creux = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_blocks * 512 < (1 << 20);
    };
    for (const char* nom : {"enorme.bin", "efface.bin"}) {
        std::ofstream(reel_ / nom).close();
        fs::resize_file(reel_ / nom, taille);
    }
    const std::uint64_t lus_avant = octets_lus();
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    EXPECT_EQ(fs::file_size(copie / "enorme.bin"), taille);
    EXPECT_TRUE(creux(copie / "enorme.bin"));
    modifier(copie);
    {
        std::fstream f(copie / "enorme.bin", std::ios::in | std::ios::out | std::ios::binary);
        f << "changé";
    }
    fs::remove(copie / "efface.bin");
    finir();
    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    std::string textes;
    for (const auto& c : r->vue.cartes)
        for (const auto& l : c.lignes) textes += l + "\n";
    EXPECT_NE(textes.find("2 fichiers trop gros ont été montrés en lecture seule et ne sont pas "
                          "reportés dans votre dossier, faute de pouvoir annuler leur report : "
                          "efface.bin, enorme.bin"),
              std::string::npos)
        << textes;
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    EXPECT_LT(octets_lus() - lus_avant, plafond);
    for (const char* nom : {"enorme.bin", "efface.bin"}) {
        ASSERT_TRUE(fs::exists(reel_ / nom)) << nom;
        EXPECT_EQ(fs::file_size(reel_ / nom), taille) << nom;
        EXPECT_TRUE(creux(reel_ / nom)) << nom;
        std::ifstream f(reel_ / nom, std::ios::binary);
        EXPECT_EQ(f.get(), 0) << nom;
    }
    const Arbre attendu = attendu_apres();
    for (const char* nom : {"a.txt", "nouveau.sh", "prive.txt"}) {
        const auto o = lire_fichier(reel_ / nom);
        EXPECT_EQ(std::string(o.begin(), o.end()), attendu.at(nom).contenu) << nom;
    }
    EXPECT_FALSE(fs::exists(reel_ / "sous" / "b.txt"));
}

// A job leaves in its copy a new file of gigabytes that are nearly all a hole (`truncate -s
// 4G`), within what the version store could keep. Ending the job and opening its review read
// only the little it holds, not its length: the service is not held while gigabytes of
// nothing are read, and the file is shown for review.
TEST_F(Cycle, FinDeTravailNeLitPasLesTrousDUnFichierCreux) {
    const std::uint64_t plafond = plafond_magasin(20);
    const std::uint64_t taille = std::min<std::uint64_t>(std::uint64_t{4} << 30, plafond / 2);
    ASSERT_GT(taille, std::uint64_t{256} << 20);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    modifier(copie);
    {
        std::ofstream f(copie / "huge.bin", std::ios::binary);
        f << "début";
    }
    fs::resize_file(copie / "huge.bin", taille);
    const std::uint64_t lus_avant = octets_lus();
    finir();
    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    const std::uint64_t lus = octets_lus() - lus_avant;
    bool montre = false;
    for (const auto& c : r->vue.cartes)
        for (const auto& chemin : c.chemins) montre = montre || chemin == "huge.bin";
    EXPECT_TRUE(montre);
    EXPECT_LT(lus, std::uint64_t{64} << 20) << lus << " bytes read of a " << taille << "-byte file";
}

// Sparse files that a job leaves, accepted: each reaches the person's folder with the same
// bytes and length, and its holes stay holes. A large one with data at its start, in its middle
// and further on, then a long hole to its end; an empty one; one that is all hole; one whose
// data ends it, at no block boundary; one of many crumbs.
TEST_F(Cycle, UnFichierCreuxAccepteResteCreux) {
    const std::uint64_t taille =
        std::min<std::uint64_t>(std::uint64_t{96} << 20, plafond_magasin(20) / 4) &
        ~std::uint64_t{0xFFFF};
    ASSERT_GT(taille, std::uint64_t{48} << 20);
    constexpr std::uint64_t mio = std::uint64_t{1} << 20;
    struct Cas {
        std::string nom;
        std::uint64_t taille;
        std::vector<std::pair<std::uint64_t, std::string>> morceaux;
    };
    std::vector<Cas> cas{{"creux.bin",
                          taille,
                          {{0, "début du fichier"},
                           {taille / 2, std::string(10000, 'm')},
                           {taille / 2 + 3 * mio, "plus loin"}}},
                         {"vide.bin", 0, {}},
                         {"trou.bin", 5 * mio, {}},
                         {"fin.bin", 5 * mio + 17, {{5 * mio + 7, "la fin !!!"}}},
                         {"miettes.bin", 3 * mio, {}}};
    for (std::uint64_t ou = 1; ou < 3 * mio - 3; ou += 200'003)
        cas.back().morceaux.push_back({ou, "abc"});
    // And layouts drawn at random: stretches of any length anywhere, overlapping or not, the
    // file's length before, inside or after them.
    std::mt19937_64 hasard(36);
    for (int n = 0; n < 12; ++n) {
        Cas c{"hasard-" + std::to_string(n) + ".bin", hasard() % (8 * mio), {}};
        for (std::uint64_t k = hasard() % 24; k > 0; --k) {
            std::string texte(1 + hasard() % 300'000, '\0');
            for (auto& o : texte) o = static_cast<char>(hasard());
            c.morceaux.emplace_back(hasard() % (9 * mio), std::move(texte));
        }
        cas.push_back(std::move(c));
    }
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    for (const auto& c : cas) {
        {
            std::ofstream f(copie / c.nom, std::ios::binary);
            for (const auto& [debut, texte] : c.morceaux) {
                f.seekp(static_cast<std::streamoff>(debut));
                f << texte;
            }
        }
        fs::resize_file(copie / c.nom, c.taille);
    }
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");

    for (const auto& c : cas) {
        const fs::path reel = reel_ / c.nom;
        struct stat st {};
        ASSERT_EQ(::stat(reel.c_str(), &st), 0) << c.nom;
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), c.taille) << c.nom;
        EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 16 * mio)
            << c.nom << ": allocated for a file of " << c.taille << " bytes";
        // The bytes, block by block: zeros but where the job wrote.
        std::ifstream f(reel, std::ios::binary);
        std::vector<char> lu(mio), attendu(mio);
        for (std::uint64_t debut = 0; debut < c.taille; debut += mio) {
            const auto n = static_cast<std::size_t>(std::min(mio, c.taille - debut));
            lu.assign(n, 1);
            ASSERT_TRUE(f.read(lu.data(), static_cast<std::streamsize>(n)))
                << c.nom << " " << debut;
            attendu.assign(n, 0);
            for (const auto& [ou, texte] : c.morceaux)
                for (std::size_t i = 0; i < texte.size(); ++i)
                    if (ou + i >= debut && ou + i < debut + n) attendu[ou + i - debut] = texte[i];
            ASSERT_EQ(lu, attendu) << c.nom << ": block at " << debut;
        }
        EXPECT_EQ(f.peek(), std::char_traits<char>::eof()) << c.nom;
    }
}

// Waits until no file below `racine` has changed for longer than a copy's opening hashes a
// file for: their status then vouches for their content.
void attendre_statuts_anciens(const fs::path& racine) {
    const auto depuis = [](const struct timespec& t) {
        struct timespec maintenant {};
        ::clock_gettime(CLOCK_REALTIME, &maintenant);
        return std::chrono::seconds(maintenant.tv_sec - t.tv_sec) +
               std::chrono::nanoseconds(maintenant.tv_nsec - t.tv_nsec);
    };
    for (const auto& e : fs::recursive_directory_iterator(racine)) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
        while (depuis(st.st_ctim) <= tesku_double::copie::marge_recents)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A folder of files each under the version store's cap, four times the cap in all: opening a
// job on it reads none of them. The job's edits and deletions, of small files and large ones,
// are all found, and the person's edit of a file the job changed too, which leaves its size and
// modification time as they were, is a conflict that keeps the person's version; the merge can
// be undone.
TEST_F(Cycle, OuvertureNeLitPasLesFichiersDontLeStatutRepond) {
    plafonner_magasin(1);
    const std::uint64_t plafond = plafond_magasin(1);
    ASSERT_GT(plafond, 0u);
    const std::uint64_t taille = plafond / 4;
    // Sizes apart, so that a deleted one has no copy elsewhere for the review to look for.
    const auto gros = [&](int i) { return reel_ / fmt::format("gros-{:02}.bin", i); };
    for (int i = 0; i < 16; ++i) {
        std::ofstream(gros(i)).close();
        fs::resize_file(gros(i), taille + static_cast<std::uint64_t>(i) * 4096);
    }
    attendre_statuts_anciens(reel_);
    const std::uint64_t lus_avant = octets_lus();
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    EXPECT_LT(octets_lus() - lus_avant, taille);
    modifier(copie);
    {
        std::fstream f(copie / "gros-00.bin", std::ios::in | std::ios::out | std::ios::binary);
        f << "changé";
    }
    fs::remove(copie / "gros-01.bin");
    struct stat st {};
    ASSERT_EQ(::stat((reel_ / "a.txt").c_str(), &st), 0);
    ecrire(reel_ / "a.txt", "UN\n");
    const struct timespec temps[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (reel_ / "a.txt").c_str(), temps, 0), 0);
    finir();

    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    std::set<std::string> chemins;
    bool conflit = false;
    for (const auto& c : r->vue.cartes) {
        chemins.insert(c.chemins.begin(), c.chemins.end());
        const bool sur_a =
            std::find(c.chemins.begin(), c.chemins.end(), "a.txt") != c.chemins.end();
        if (!c.en_attente || c.choix.empty()) continue;
        auto choix = c.choix.front().first;
        for (const auto& [ch, libelle] : c.choix)
            if (ch == (sur_a ? tesku_objets::Choix::GarderMienne : tesku_objets::Choix::Garder))
                choix = ch;
        if (sur_a) {
            conflit = c.regle == "C-07" && choix == tesku_objets::Choix::GarderMienne;
            EXPECT_TRUE(conflit) << c.regle.value_or("") << " " << c.titre;
        }
        ASSERT_EQ(code(envoyer(Requete::RevueDecider{travail_, c.id, choix})), "<decision>");
    }
    EXPECT_TRUE(conflit);
    for (const char* c : {"a.txt", "nouveau.sh", "prive.txt", "outil.sh", "sous/b.txt",
                          "gros-00.bin", "gros-01.bin"})
        EXPECT_TRUE(chemins.contains(c)) << c;
    EXPECT_EQ(chemins.size(), 7u);
    ASSERT_EQ(code(appliquer()), "<applique>");

    Arbre attendu = attendu_apres();
    attendu["a.txt"] = {"UN\n", 0644};
    // The small files only: reading the whole tree would read the large ones.
    const auto entree = [&](const std::string& chemin) {
        struct stat e {};
        EXPECT_EQ(::stat((reel_ / chemin).c_str(), &e), 0) << chemin;
        const auto o = lire_fichier(reel_ / chemin);
        return Entree{std::string(o.begin(), o.end()), e.st_mode & 0777};
    };
    for (const auto& [chemin, e] : attendu) {
        if (e.contenu == "<dossier>") continue;
        EXPECT_EQ(entree(chemin), e) << chemin;
    }
    EXPECT_FALSE(fs::exists(reel_ / "sous" / "b.txt"));
    EXPECT_FALSE(fs::exists(gros(1)));
    {
        std::ifstream f(gros(0), std::ios::binary);
        std::string debut(std::string_view("changé").size(), '\0');
        f.read(debut.data(), static_cast<std::streamsize>(debut.size()));
        EXPECT_EQ(debut, "changé");
    }
    EXPECT_EQ(fs::file_size(gros(0)), taille);

    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    ASSERT_TRUE(fs::exists(gros(1)));
    EXPECT_EQ(fs::file_size(gros(1)), taille + 4096);
    std::ifstream f(gros(0), std::ios::binary);
    EXPECT_EQ(f.get(), 0);
    EXPECT_EQ(entree("a.txt").contenu, "UN\n");
    EXPECT_TRUE(fs::exists(reel_ / "sous" / "b.txt"));
}

// A job rewrites eight files of the person's folder, each a fifth of what the version store
// could ever keep: together they outgrow it, and a merge of them all could not be undone.
// Ending the job reads less than the store's cap in all. The files weighed first (by path) are
// carried and undone; the others are neither read nor carried, and the notice names them and
// says why. A person's edit of a carried file after the job's end is a conflict at the merge.
TEST_F(Cycle, FinDeTravailLitAuPlusCeQueLeMagasinPeutGarder) {
    plafonner_magasin(1);
    const std::uint64_t plafond = plafond_magasin(1);
    ASSERT_GT(plafond, 0u);
    const std::uint64_t taille = plafond / 5;
    const auto gros = [](int i) { return fmt::format("gros-{:02}.bin", i); };
    for (int i = 0; i < 8; ++i) {
        std::ofstream(reel_ / gros(i)).close();
        fs::resize_file(reel_ / gros(i), taille + static_cast<std::uint64_t>(i) * 4096);
    }
    attendre_statuts_anciens(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    modifier(copie);
    const auto debut = [](const fs::path& p, std::size_t n) {
        std::ifstream f(p, std::ios::binary);
        std::string d(n, '\0');
        f.read(d.data(), static_cast<std::streamsize>(n));
        return d;
    };
    const auto ecrire_debut = [](const fs::path& p, const std::string& texte) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f << texte;
    };
    for (int i = 0; i < 8; ++i) ecrire_debut(copie / gros(i), fmt::format("changé {}", i));
    const std::uint64_t lus_avant = octets_lus();
    finir();
    const std::uint64_t lus = octets_lus() - lus_avant;
    EXPECT_LT(lus, plafond) << lus << " bytes read, cap " << plafond;
    // The two files carried are read once on each side: the review does not hash again the
    // person's files the freeze read.
    EXPECT_LT(lus, 4 * taille + (1 << 20)) << lus << " bytes read";

    // After the job's end, the person rewrites a file the job changed, keeping its size and
    // modification time: only its change time shows it.
    struct stat st {};
    ASSERT_EQ(::stat((reel_ / gros(0)).c_str(), &st), 0);
    ecrire_debut(reel_ / gros(0), "à moi");
    const struct timespec temps[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (reel_ / gros(0)).c_str(), temps, 0), 0);

    auto rep = envoyer(Requete::RevueCartes{travail_});
    auto* r = std::get_if<Reponse::Revue>(&rep);
    ASSERT_NE(r, nullptr) << code(rep) << message(rep);
    std::set<std::string> chemins;
    std::string textes;
    for (const auto& c : r->vue.cartes) {
        chemins.insert(c.chemins.begin(), c.chemins.end());
        for (const auto& l : c.lignes) textes += l + "\n";
    }
    EXPECT_TRUE(chemins.contains(gros(0)));
    EXPECT_TRUE(chemins.contains(gros(1)));
    for (int i = 2; i < 8; ++i) EXPECT_FALSE(chemins.contains(gros(i))) << i;
    EXPECT_NE(textes.find("6 fichiers ne sont pas reportés dans votre dossier : seuls ou avec les "
                          "autres changements du travail, ils dépassent ce que Gruvelin peut "
                          "garder pour annuler leur report : gros-02.bin, gros-03.bin, "
                          "gros-04.bin, gros-05.bin, gros-06.bin, …"),
              std::string::npos)
        << textes;
    tout_garder();
    auto fusion = appliquer();
    EXPECT_EQ(code(fusion), "<applique>") << message(fusion);

    EXPECT_EQ(debut(reel_ / gros(0), 6), "à moi");
    EXPECT_EQ(debut(reel_ / gros(1), std::string_view("changé 1").size()), "changé 1");
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(debut(reel_ / gros(i), 1), std::string(1, '\0')) << i;
        EXPECT_EQ(fs::file_size(reel_ / gros(i)), taille + static_cast<std::uint64_t>(i) * 4096);
    }
    for (const char* nom : {"a.txt", "nouveau.sh", "prive.txt"}) {
        const auto o = lire_fichier(reel_ / nom);
        EXPECT_EQ(std::string(o.begin(), o.end()), attendu_apres().at(nom).contenu) << nom;
    }
    EXPECT_FALSE(fs::exists(reel_ / "sous" / "b.txt"));

    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(debut(reel_ / gros(1), 1), std::string(1, '\0'));
    EXPECT_EQ(debut(reel_ / gros(0), 6), "à moi");
    EXPECT_TRUE(fs::exists(reel_ / "sous" / "b.txt"));
    EXPECT_FALSE(fs::exists(reel_ / "nouveau.sh"));
}

// A job leaves more entries in its copy than ending it may walk: every entry weighs on the
// same budget as the bytes read (48 KiB each, about what walking and classing one costs),
// and with the store's cap at 1 per mille that is some five thousand entries. The walk stops
// there, with the names of the folder it was in never read whole; the review cannot say what
// the job did, so it shows nothing to carry, and the person's folder stays as it was. A copy
// of fewer entries is reviewed in full.
TEST_F(Cycle, UneCopieDeTropDEntreesNEstPasParcourueEnEntier) {
    const std::uint64_t limite = plafond_magasin(1) / (48 * 1024);
    ASSERT_GT(limite, 1000u);
    for (const bool trop : {false, true}) {
        SCOPED_TRACE(trop);
        nouveau_monde(trop ? "trop" : "assez");
        plafonner_magasin(1);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        modifier(copie);
        // Half of them in a single folder, so that the walk meets the limit inside one.
        const std::uint64_t n = trop ? limite + 1 : limite - 100;
        for (const char* dossier : {"amas", "tas"}) fs::create_directory(copie / dossier);
        for (std::uint64_t i = 0; i < n; ++i)
            std::ofstream(copie / (i % 2 == 0 ? "amas" : "tas") / fmt::format("f{}", i)).close();
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        EXPECT_EQ(r->vue.complet, !trop);
        std::size_t chemins = 0;
        std::string textes;
        for (const auto& c : r->vue.cartes) {
            chemins += c.chemins.size();
            for (const auto& l : c.lignes) textes += l + "\n";
        }
        if (!trop) {
            EXPECT_GT(chemins, n);
            continue;
        }
        EXPECT_EQ(chemins, 0u);
        EXPECT_NE(textes.find("Gruvelin n'a pas pu lister tout ce qu'a fait l'assistant."),
                  std::string::npos)
            << textes;
        auto fusion = appliquer();
        EXPECT_EQ(code(fusion), "INCOMPLET") << message(fusion);
        EXPECT_EQ(lire_arbre(reel_), avant_);
        EXPECT_EQ(code(envoyer(Requete::RevueToutJeter{travail_})), "<fait>");
        carnet_sain();
    }
}

// Whether a journal cut is still owed: a frame whose flush failed could not be cut off either.
bool coupe_due(const fs::path& donnees) {
    for (const auto& e : fs::recursive_directory_iterator(donnees / "carnet"))
        if (e.path().filename() == tesku_carnet::carnet::nom_coupe_en_attente) return true;
    return false;
}

// A journal append meets two disk errors in a row, its frame's flush and then the cut of that
// frame, just before midnight. No entry is appended until the cut is made, on the new day
// too; then jobs open and merge, and the journal verifies, in this process and after a
// restart.
TEST_F(Cycle, CoupeDueDuCarnetPassePasMinuit) {
    constexpr std::uint64_t jour = 86'400'000;
    const std::uint64_t aujourd_hui = tesku_objets::temps::HorlogeSysteme().maintenant() / jour;
    bool vu = false;
    for (std::uint64_t n = 1; n < 64 && !vu; ++n) {
        SCOPED_TRACE(n);
        horloge_ = std::make_shared<tesku_objets::temps::HorlogeManuelle>((aujourd_hui + 1) * jour -
                                                                          60'000);
        nouveau_monde("m" + std::to_string(n));
        fichiers_.programmer(n, plateforme::Panne::Echec,
                             {plateforme::Appel::Vider, plateforme::Appel::Tronquer}, EIO, 2);
        auto rep = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        fichiers_.desarmer();
        if (!coupe_due(donnees_)) continue;
        vu = true;
        EXPECT_NE(code(rep), "<travail_ouvert>") << message(rep);
        horloge_->avancer(120'000);
        fichiers_.programmer(1, plateforme::Panne::Echec, {plateforme::Appel::Tronquer}, EIO);
        auto encore = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        fichiers_.desarmer();
        EXPECT_NE(code(encore), "<travail_ouvert>") << message(encore);
        EXPECT_TRUE(coupe_due(donnees_));
        jusqu_aux_decisions();
        EXPECT_FALSE(coupe_due(donnees_));
        ASSERT_EQ(code(appliquer()), "<applique>");
        EXPECT_EQ(lire_arbre(reel_), attendu_apres());
        carnet_sain();
        demarrer();
        carnet_sain();
    }
    EXPECT_TRUE(vu);
}

// The data disk fills at some point of a job's life, so that every write fails from there on,
// journal appends included: once there is room again the journal verifies, in this process
// and after a restart, and a job opens.
TEST_F(Cycle, DisquePleinPendantLesAjoutsAuCarnet) {
    bool plein_avant_la_fin = true;
    for (std::uint64_t n = 1; plein_avant_la_fin && n < 4096; n *= 2) {
        SCOPED_TRACE(n);
        nouveau_monde("a" + std::to_string(n));
        const std::uint64_t avant = fichiers_.appels(plateforme::Appel::Ecrire);
        fichiers_.programmer(n, plateforme::Panne::Echec, {plateforme::Appel::Ecrire}, ENOSPC,
                             UINT64_MAX);
        auto rep = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        if (const auto* o = std::get_if<Reponse::TravailOuvert>(&rep)) {
            travail_ = o->travail;
            modifier(o->double_);
            (void)envoyer(Requete::TravauxFin{travail_, 0});
            (void)envoyer(Requete::RevueCartes{travail_});
        }
        plein_avant_la_fin = fichiers_.appels(plateforme::Appel::Ecrire) - avant >= n;
        fichiers_.desarmer();
        carnet_sain();
        demarrer();
        carnet_sain();
        auto encore = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
        EXPECT_EQ(code(encore), "<travail_ouvert>") << message(encore);
        if (HasFailure()) break;
    }
}

// A merge cut by a full disk, still full at the next start, so that its plan stays stored and
// its copy is set aside; then another job's merge cut the same way in that next start. At the
// start after, each plan is carried on from its own copy, never from the other job's, which a
// copy id used again would give.
TEST_F(Cycle, DeuxFusionsCoupeesReprisesChacuneDeSonDouble) {
    auto couper = [&](std::uint64_t n) {
        const std::size_t avant = nombre_plans(donnees_);
        fichiers_.programmer(n, plateforme::Panne::Echec, {}, ENOSPC);
        const auto rep = appliquer();
        fichiers_.desarmer();
        return code(rep) != "<applique>" && nombre_plans(donnees_) > avant;
    };
    std::uint64_t n = 1;
    for (; n < 200; ++n) {
        nouveau_monde("c" + std::to_string(n));
        jusqu_aux_decisions();
        if (couper(n) && lire_arbre(reel_) != attendu_apres()) break;
    }
    ASSERT_LT(n, 200u);
    const fs::path premier = reel_;
    fichiers_.programmer(1, plateforme::Panne::Echec, {plateforme::Appel::Ecrire}, ENOSPC,
                         UINT64_MAX);
    demarrer();
    fichiers_.desarmer();
    ASSERT_EQ(nombre_plans(donnees_), 1u);

    reel_ = dossier_ / ("second-" + std::to_string(n));
    for (const auto& [chemin, e] : avant_)
        if (e.contenu != "<dossier>") ecrire(reel_ / chemin, e.contenu, e.mode);
    couvrir_avec_preuve(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "trois\n");
    finir();
    tout_garder();
    std::uint64_t m = 1;
    while (m < 200 && !couper(m)) ++m;
    ASSERT_LT(m, 200u);
    ASSERT_EQ(nombre_plans(donnees_), 2u);

    demarrer();
    Arbre attendu = avant_;
    attendu["a.txt"].contenu = "trois\n";
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_EQ(lire_arbre(premier), attendu_apres());
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    carnet_sain();
}

// A merge cut half way by a full disk, whose folder is then deleted, moved away with a new one
// made under its name, or replaced by a file, before the restart: the start concludes the plan
// as abandoned, journals it and says so, and writes nothing under that name, then or at any
// later start; a job opens there again.
TEST_F(Cycle, FusionCoupeeDontLeDossierAPerdu) {
    enum class Sort { Supprime, DeplaceEtRefait, RemplaceParUnFichier };
    // Each world is the same, so the call that cuts the merge half way, once found, is the
    // same for each; the window of such calls is wider than the step.
    std::uint64_t n = 1;
    for (const Sort sort : {Sort::Supprime, Sort::DeplaceEtRefait, Sort::RemplaceParUnFichier}) {
        SCOPED_TRACE(static_cast<int>(sort));
        for (; n < 400; n += 5) {
            nouveau_monde(fmt::format("perdu{}-{}", static_cast<int>(sort), n));
            jusqu_aux_decisions();
            fichiers_.programmer(n, plateforme::Panne::Echec, {}, ENOSPC);
            const auto rep = appliquer();
            fichiers_.desarmer();
            const Arbre vu = lire_arbre(reel_);
            if (code(rep) != "<applique>" && nombre_plans(donnees_) == 1 && vu != avant_ &&
                vu != attendu_apres())
                break;
        }
        ASSERT_LT(n, 400u);
        const fs::path ailleurs = reel_.string() + "-ailleurs";
        const Arbre a_moitie = lire_arbre(reel_);
        switch (sort) {
            case Sort::Supprime:
                fs::remove_all(reel_);
                break;
            case Sort::DeplaceEtRefait:
                fs::rename(reel_, ailleurs);
                ecrire(reel_ / "autre.txt", "un autre dossier\n");
                break;
            case Sort::RemplaceParUnFichier:
                fs::remove_all(reel_);
                ecrire(reel_, "un fichier\n");
                break;
        }
        const auto present = [&] {
            std::error_code ec;
            const auto statut = fs::symlink_status(reel_, ec);
            if (statut.type() == fs::file_type::regular) return Arbre{{".", {"un fichier\n", 0}}};
            if (statut.type() != fs::file_type::directory) return Arbre{};
            return lire_arbre(reel_);
        };
        const Arbre laisse = present();
        // Told by the start that concluded it; the start after has nothing to say.
        for (const bool premier : {true, false}) {
            demarrer();
            EXPECT_EQ(present(), laisse);
            EXPECT_EQ(nombre_plans(donnees_), 0u);
            EXPECT_TRUE(hote_->service().verrous().empty());
            const auto avis = hote_->service().avis_demarrage();
            ASSERT_EQ(avis.size(), premier ? 1u : 0u);
            if (premier) {
                EXPECT_NE(avis[0].find("travail " + travail_), std::string::npos) << avis[0];
            }
            carnet_sain();
        }
        if (sort == Sort::DeplaceEtRefait) {
            EXPECT_EQ(lire_arbre(ailleurs), a_moitie);
        }
        if (sort == Sort::Supprime) fs::create_directory(reel_);
        if (sort != Sort::RemplaceParUnFichier) {
            auto rep = envoyer(Requete::TravauxOuvrir{reel_.string(), "claude"});
            EXPECT_EQ(code(rep), "<travail_ouvert>") << message(rep);
        }
    }
}

}  // namespace

// A second undo offers only what the first one left: a file kept on purpose can still go, and
// once everything is undone the plan is empty, so undoing again changes nothing.
TEST_F(Cycle, UnRetourComplet) {
    jusqu_aux_decisions();
    ASSERT_EQ(code(appliquer()), "<applique>");
    auto lignes = [&] {
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        auto* p = std::get_if<Reponse::PlanRetour>(&plan);
        EXPECT_NE(p, nullptr) << code(plan) << message(plan);
        std::map<std::string, std::string> l;
        if (p)
            for (const auto& ligne : p->vue.lignes) l[ligne.chemin] = ligne.cas;
        return std::pair{p ? p->vue.plan : "", l};
    };
    const auto [premier, toutes] = lignes();
    EXPECT_EQ(toutes.size(), 5u);
    ASSERT_EQ(toutes.at("nouveau.sh"), "R3");
    auto choisi = envoyer(Requete::RetourChoisir{premier, {{"nouveau.sh", "garder"}}});
    ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);
    auto rep = envoyer(Requete::RetourExecuter{premier, std::nullopt});
    rep = envoyer(Requete::RetourExecuter{premier, prouver(rep)});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_).at("nouveau.sh").contenu, "#!/bin/sh\necho nouveau\n");

    const auto [second, reste] = lignes();
    EXPECT_EQ(reste, (std::map<std::string, std::string>{{"nouveau.sh", "R3"}}));
    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));

    const auto [troisieme, rien] = lignes();
    EXPECT_TRUE(rien.empty());
    d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    // Nothing is left, so nothing is said to be undone.
    EXPECT_EQ(message(d), fmt::format("Il ne reste rien à défaire du travail {}.", travail_));
    EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
    carnet_sain();
}

// An undo whose file operation fails part of the way: the files it brought back stay so and
// are journalled, the folder is free again, the reply names the file that could not come back
// in place of an error, and a second undo brings back the rest.
TEST_F(Cycle, RetourArreteParUneOperationRateeDitCeQuiEstRevenu) {
    std::size_t partiels = 0;
    for (std::uint64_t n = 1; n < 120; n += 3) {
        SCOPED_TRACE(n);
        nouveau_monde("e" + std::to_string(n));
        jusqu_aux_decisions();
        ASSERT_EQ(code(appliquer()), "<applique>");
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>");
        const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
        const api::Octets preuve = prouver(envoyer(Requete::RetourExecuter{id, std::nullopt}));
        fichiers_.programmer(n, plateforme::Panne::Echec, {}, EIO);
        auto rep = envoyer(Requete::RetourExecuter{id, preuve});
        fichiers_.desarmer();
        const Arbre vu = sans_modes(lire_arbre(reel_));
        if (code(rep) == "<fait>" && vu == sans_modes(avant_) &&
            message(rep).find("est défait :") != std::string::npos)
            break;  // the failure came after the undo's last file operation
        // A failure the undo could not even conclude leaves its plan stored for the next start.
        if (nombre_plans(donnees_) > 0) continue;
        EXPECT_TRUE(hote_->service().verrous().empty()) << message(rep);
        if (message(rep).find("n'a pas pu revenir (") == std::string::npos) continue;
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        // Each path is as before the task or as the job left it.
        const Arbre apres = sans_modes(attendu_apres());
        const Arbre origine = sans_modes(avant_);
        for (const auto& [chemin, e] : vu)
            EXPECT_TRUE((origine.contains(chemin) && origine.at(chemin) == e) ||
                        (apres.contains(chemin) && apres.at(chemin) == e))
                << chemin;
        EXPECT_NE(message(rep).find(vu == apres ? "Rien du travail" : "est défait en partie"),
                  std::string::npos)
            << message(rep);
        partiels += vu != apres;
        EXPECT_NE(message(rep).find("retour_plan"), std::string::npos) << message(rep);
        carnet_sain();
        // What came back is journalled: the next plan offers only the rest.
        auto d = defaire();
        ASSERT_EQ(code(d), "<fait>") << message(d);
        EXPECT_EQ(sans_modes(lire_arbre(reel_)), origine) << message(d);
        if (HasFailure()) break;
    }
    EXPECT_GT(partiels, 0u);
}

// A version store with no room: an undo still takes away what the job left unchanged, saying
// that this undo cannot itself be undone, and leaves a file the person changed since, saying
// why; the merge that could not keep its new versions says so too. In both languages.
TEST_F(Cycle, RetourSansPlaceAuMagasinDitLaVraieCause) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        nouveau_monde(fr ? "m-fr" : "m-en");
        langue::imposer(l);
        // No room from the start: the job's new file cannot be kept as it merges.
        plafonner_magasin(0);
        fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "neuf.txt", "du travail\n");
        finir();
        tout_garder();
        auto fusion = appliquer();
        ASSERT_EQ(code(fusion), "<applique>") << message(fusion);
        const std::string& dit = std::get<Reponse::Applique>(fusion).message;
        EXPECT_NE(dit.find(fr ? "ne pourra pas lui-même être défait" : "cannot itself be undone"),
                  std::string::npos)
            << dit;
        auto d = defaire();
        ASSERT_EQ(code(d), "<fait>") << message(d);
        EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
        EXPECT_NE(message(d).find(fr ? "ne peut pas lui-même être défait pour 1 fichier(s)"
                                     : "cannot itself be undone for 1 file:"),
                  std::string::npos)
            << message(d);

        // Room again for a merge, then none for the undo of a file the person changed since.
        plafonner_magasin(20);
        copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "a.txt", "deux\n");
        ecrire(copie / "autre.txt", "autre\n");
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        ecrire(reel_ / "a.txt", "à moi\n");
        plafonner_magasin(0);
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
        auto choisi = envoyer(Requete::RetourChoisir{id, {{"a.txt", "rendre_avant"}}});
        ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);
        auto rep = envoyer(Requete::RetourExecuter{id, std::nullopt});
        rep = envoyer(Requete::RetourExecuter{id, prouver(rep)});
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        const Arbre apres = lire_arbre(reel_);
        EXPECT_EQ(apres.at("a.txt").contenu, "à moi\n");
        EXPECT_FALSE(apres.contains("autre.txt"));
        const std::string attendu =
            fr ? "« a.txt » (pas de place dans le magasin de versions pour garder votre version "
                 "actuelle)"
               : "“a.txt” (no room in the version store to keep your current version)";
        EXPECT_NE(message(rep).find(attendu), std::string::npos) << message(rep);
        EXPECT_EQ(message(rep).find(fr ? "entre-temps" : "meantime"), std::string::npos)
            << message(rep);
        EXPECT_EQ(message(rep).find(fr ? "Le travail " + travail_ + " est défait :"
                                       : "Task " + travail_ + " is undone:"),
                  std::string::npos)
            << message(rep);
        carnet_sain();
    }
}

// A merge cut by a full disk and carried on until it stops on new cards: discarding the rest
// then says what was already carried and how to undo it, and the journal does not say that
// nothing was kept. In both languages.
TEST_F(Cycle, ToutJeterApresUneApplicationPartielleDitCeQuiEstGarde) {
    std::size_t vus = 0;
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        for (std::uint64_t n = 1; n < 4096 && vus < (fr ? 1u : 2u); n *= 2) {
            SCOPED_TRACE(n);
            nouveau_monde(std::string(fr ? "jf" : "je") + std::to_string(n));
            langue::imposer(l);
            jusqu_aux_decisions();
            fichiers_.programmer(n, plateforme::Panne::Echec, {}, ENOSPC);
            auto rep = appliquer();
            fichiers_.desarmer();
            if (code(rep) == "<applique>") continue;
            // The person edits the files the merge has not reached yet: the retry meets them.
            for (const char* f : {"a.txt", "prive.txt"})
                if (lire_arbre(reel_).at(f) == avant_.at(f)) ecrire(reel_ / f, "à moi\n", 0600);
            rep = appliquer();
            const auto* a = std::get_if<Reponse::Applique>(&rep);
            if (!a || a->clos || lire_arbre(reel_) == avant_) continue;
            ++vus;
            auto jete = envoyer(Requete::RevueToutJeter{travail_});
            ASSERT_EQ(code(jete), "<fait>") << message(jete);
            EXPECT_EQ(message(jete).find(fr ? "restent comme avant" : "stay as they were"),
                      std::string::npos)
                << message(jete);
            EXPECT_NE(message(jete).find(fr ? "⌘Z dans le terminal" : "⌘Z in the terminal"),
                      std::string::npos)
                << message(jete);
            // The panel then answers the cards left with the person's own side, and applies.
            auto cartes = envoyer(Requete::RevueCartes{travail_});
            ASSERT_EQ(code(cartes), "<revue>") << message(cartes);
            for (const auto& c : std::get<Reponse::Revue>(cartes).vue.cartes) {
                if (!c.en_attente || c.choix.empty()) continue;
                auto choix = c.choix.front().first;
                for (const auto& [ch, libelle] : c.choix)
                    if (ch == tesku_objets::Choix::GarderMienne || ch == tesku_objets::Choix::Jeter)
                        choix = ch;
                ASSERT_EQ(code(envoyer(Requete::RevueDecider{travail_, c.id, choix})),
                          "<decision>");
            }
            auto ferme = appliquer();
            ASSERT_EQ(code(ferme), "<applique>") << message(ferme);
            for (const auto& r : resumes_du_carnet())
                EXPECT_EQ(r.find(fr ? "rien n'a été gardé" : "nothing was kept"), std::string::npos)
                    << r;
            // What was carried can be undone; the person's own edits stay.
            auto d = defaire();
            ASSERT_EQ(code(d), "<fait>") << message(d);
            EXPECT_EQ(lire_arbre(reel_).at("sous/b.txt").contenu, "bé\n") << message(d);
        }
    }
    EXPECT_EQ(vus, 2u);
}

// A file and a folder of one path are two lines of an undo, and the reply counts each by what
// became of it: where the person keeps the job's new file inside the folder that took a
// file's place, neither the folder nor the file comes back and the reply says why; where the
// job replaced a folder by a file, the file goes and the folder and its file come back. A
// choice reaches the line of the path that offers it: the person keeps the job's file that
// took the place of a folder, and the folder and its files are told that they cannot come
// back, and left. Once the person takes away what they kept, the next
// undo brings back the rest.
TEST_F(Cycle, LeRetourCompteUnDossierEtUnFichierDUnMemeCheminChacunPourSoi) {
    struct Cas {
        std::function<void(const fs::path&)> travail;
        std::vector<std::pair<std::string, std::string>> choix;
        std::string dit;
        std::string garde;  // what stays, as the merge left it, until the person removes it
    };
    const std::vector<Cas> tous{
        {[](const fs::path& copie) {
             fs::remove(copie / "a.txt");
             ecrire(copie / "a.txt" / "f.txt", "dedans\n");
         },
         {{"a.txt/f.txt", "garder"}},
         "Rien du travail {} n'est revenu. Laissés tels quels (1 fichier(s)) : « a.txt/f.txt »"
         " (créé par le travail : gardé). 2 fichier(s) n'ont pas pu revenir : « a.txt » (vous "
         "gardez un fichier dans ce dossier), « a.txt » (un dossier où vous gardez un fichier "
         "occupe sa place).",
         "a.txt"},
        {[](const fs::path& copie) {
             fs::remove_all(copie / "sous");
             ecrire(copie / "sous", "fichier\n");
         },
         {},
         "Le travail {} est défait : 3 élément(s) concerné(s).",
         ""},
        {[](const fs::path& copie) {
             fs::remove_all(copie / "sous");
             ecrire(copie / "sous", "fichier\n");
         },
         {{"sous", "garder"}},
         "Rien du travail {} n'est revenu. Laissés tels quels (1 fichier(s)) : « sous » (créé "
         "par le travail : gardé). 2 fichier(s) ne peuvent pas revenir : « sous/b.txt » (un "
         "fichier "
         "que vous gardez occupe sa place), « sous » (un fichier que vous gardez occupe sa "
         "place).",
         "sous"},
    };
    for (std::size_t i = 0; i < tous.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path copie = ouvrir_dans("meme-chemin-" + std::to_string(i));
        ASSERT_FALSE(copie.empty());
        tous[i].travail(copie);
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        const Arbre fusionne = lire_arbre(reel_);
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
        if (!tous[i].choix.empty()) {
            auto choisi = envoyer(Requete::RetourChoisir{id, tous[i].choix});
            ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);
        }
        auto rep = envoyer(Requete::RetourExecuter{id, std::nullopt});
        rep = envoyer(Requete::RetourExecuter{id, prouver(rep)});
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        const bool intact = !tous[i].garde.empty();
        EXPECT_EQ(lire_arbre(reel_), intact ? fusionne : avant_) << message(rep);
        EXPECT_TRUE(message(rep).starts_with(fmt::format(fmt::runtime(tous[i].dit), travail_)))
            << message(rep);
        // Nothing of the job is left to undo once all came back; where what the person keeps
        // stays, the lines it stands over are still offered, and once the person takes it away
        // the next undo brings them back.
        if (intact) fs::remove_all(reel_ / tous[i].garde);
        auto encore = defaire();
        ASSERT_EQ(code(encore), "<fait>") << message(encore);
        EXPECT_EQ(lire_arbre(reel_), avant_) << message(encore);
        EXPECT_EQ(message(encore).starts_with("Il ne reste rien à défaire"), !intact)
            << message(encore);
    }
}

// An undo counts what it changed in the person's folder as its journal entry lists it: each
// file written back or taken away, each folder made again or taken away (a moved file is
// both: written back at its old path, taken away from its new one). The reply's count is the
// journal's, for a whole undo with folders, an undo in part, and one that puts nothing back.
TEST_F(Cycle, LeRetourCompteCeQueSonEntreeAuCarnetListe) {
    const auto gros_travail = [](const fs::path& copie) {
        ecrire(copie / "neuf" / "x.txt", "x\n");
        ecrire(copie / "neuf" / "y.txt", "y\n");
        fs::remove_all(copie / "sous");
        fs::create_directories(copie / "bin");
        fs::rename(copie / "outil.sh", copie / "bin" / "outil.sh");
        ecrire(copie / "a.txt", "deux\n");
    };
    struct Cas {
        std::function<void(const fs::path&)> travail;
        std::function<void(const fs::path&)> ensuite;  // the person, after the merge
        std::uint64_t changes;
        std::string debut;
    };
    const std::vector<Cas> tous{
        // neuf/x.txt, neuf/y.txt, neuf, bin/outil.sh, bin taken away; sous made again;
        // sous/b.txt, outil.sh and a.txt written back.
        {gros_travail, [](const fs::path&) {}, 9, "Le travail {} est défait : 9 élément(s)"},
        // The same, but a.txt, edited since, stays as the person has it.
        {gros_travail, [](const fs::path& reel) { ecrire(reel / "a.txt", "à moi\n"); }, 8,
         "Le travail {} est défait en partie : 8 élément(s)"},
        // The job's file is gone already: nothing changes.
        {[](const fs::path& copie) { ecrire(copie / "z.txt", "z\n"); },
         [](const fs::path& reel) { fs::remove(reel / "z.txt"); }, 0,
         "Rien du travail {} n'est revenu."},
    };
    const std::regex au_carnet(R"(défait : (\d+) élément\(s\) remis)");
    for (std::size_t i = 0; i < tous.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path copie = ouvrir_dans("compte-" + std::to_string(i));
        ASSERT_FALSE(copie.empty());
        tous[i].travail(copie);
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        tous[i].ensuite(reel_);
        const auto rep = defaire();
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        EXPECT_TRUE(message(rep).starts_with(fmt::format(fmt::runtime(tous[i].debut), travail_)))
            << message(rep);
        std::optional<std::uint64_t> inscrit;
        for (const auto& r : resumes_du_carnet())
            if (std::smatch m; std::regex_search(r, m, au_carnet))
                inscrit = std::stoull(m[1].str());
        EXPECT_EQ(inscrit, tous[i].changes) << message(rep);
    }
}

// What a merge that stopped on new cards had already carried is counted, when the rest is
// discarded, as the journal lists it: the folder it made is an item as its file is.
TEST_F(Cycle, CeQuiEtaitDejaAppliqueSeCompteCommeAuCarnet) {
    const fs::path copie = ouvrir_dans("deja-applique");
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "neuf" / "x.txt", "x\n");
    ecrire(copie / "a.txt", "deux\n");
    finir();
    tout_garder();
    ecrire(reel_ / "a.txt", "à moi\n");
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    ASSERT_FALSE(std::get<Reponse::Applique>(rep).clos) << message(rep);
    auto jete = envoyer(Requete::RevueToutJeter{travail_});
    ASSERT_EQ(code(jete), "<fait>") << message(jete);
    EXPECT_NE(message(jete).find("(2 élément(s))"), std::string::npos) << message(jete);
    const auto resumes = resumes_du_carnet();
    EXPECT_TRUE(std::any_of(resumes.begin(), resumes.end(), [](const std::string& r) {
        return r.starts_with("2 élément(s) gardé(s)");
    })) << message(jete);
}

// A file the person edits after the job ended, between the review and the merge, is left
// as the person has it, and the merge's reason does not place that edit during the job.
TEST_F(Cycle, UneModificationApresLeTravailNEstPasDiteFaitePendantLeTravail) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        nouveau_monde(l == langue::Langue::Francais ? "apres-fr" : "apres-en");
        langue::imposer(l);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "a.txt", "deux\n");
        finir();
        tout_garder();
        ecrire(reel_ / "a.txt", "à moi\n");
        auto fusion = appliquer();
        ASSERT_EQ(code(fusion), "<applique>") << message(fusion);
        EXPECT_EQ(std::get<Reponse::Applique>(fusion).incidents,
                  std::vector<std::string>{
                      l == langue::Langue::Francais
                          ? "a.txt : le fichier a changé dans votre dossier depuis le début du "
                            "travail"
                          : "a.txt : the file changed in your folder since the task began"});
        EXPECT_EQ(lire_arbre(reel_).at("a.txt").contenu, "à moi\n");
    }
}

// The folders a job made, with nothing in them, are kept by its merge, which its journal entry
// says, and are part of what its undo takes away, which the reply counts: neither says that
// nothing was kept or came back.
TEST_F(Cycle, LeRetourCompteLesDossiersQuIlRetire) {
    struct Cas {
        std::function<void(const fs::path&)> travail;
        std::string garde;  // the merge's journal entry
        std::string dit;
    };
    const std::vector<Cas> tous{
        {[](const fs::path& copie) { fs::create_directories(copie / "v1" / "v2"); },
         "2 élément(s) gardé(s) dans vos dossiers : v1 (créé), v1/v2 (créé)",
         "Le travail {} est défait : 2 élément(s) concerné(s)."},
        {[](const fs::path& copie) {
             fs::create_directories(copie / "v1");
             ecrire(copie / "n.txt", "n\n");
         },
         "2 élément(s) gardé(s) dans vos dossiers : n.txt (créé), v1 (créé)",
         "Le travail {} est défait : 2 élément(s) concerné(s)."},
    };
    for (std::size_t i = 0; i < tous.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path copie = ouvrir_dans("dossiers-vides-" + std::to_string(i));
        ASSERT_FALSE(copie.empty());
        tous[i].travail(copie);
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        ASSERT_NE(lire_arbre(reel_), avant_);
        const auto resumes = resumes_du_carnet();
        EXPECT_NE(std::find(resumes.begin(), resumes.end(), tous[i].garde), resumes.end())
            << tous[i].garde;
        auto rep = defaire();
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        EXPECT_EQ(lire_arbre(reel_), avant_);
        EXPECT_TRUE(message(rep).starts_with(fmt::format(fmt::runtime(tous[i].dit), travail_)))
            << message(rep);
    }
}

// A folder the merge made only to hold a file that then did not arrive goes at the merge's
// clean-up, and no record says it stayed: the merge's entry does not list it among the folders
// it made, so the undo neither lists it as removed nor counts it.
TEST_F(Cycle, UnDossierRetireAuNettoyageNEstPasDitFait) {
    const fs::path copie = ouvrir_dans("dossier-nettoye");
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "neuf" / "x.txt", "x\n");
    ecrire(copie / "c.txt", "c\n");
    finir();
    // The new folder is not kept for itself, only to hold the file.
    auto cartes = envoyer(Requete::RevueCartes{travail_});
    ASSERT_EQ(code(cartes), "<revue>") << message(cartes);
    for (const auto& c : std::get<Reponse::Revue>(cartes).vue.cartes) {
        const bool dossier = c.chemins == std::vector<std::string>{"neuf"};
        const auto choix = dossier ? tesku_objets::Choix::Jeter : tesku_objets::Choix::Garder;
        ASSERT_EQ(code(envoyer(Requete::RevueDecider{travail_, c.id, choix})), "<decision>");
    }
    fs::remove(copie / "neuf" / "x.txt");  // the copy changes after the job's end
    auto ap = appliquer();
    ASSERT_EQ(code(ap), "<applique>") << message(ap);
    ASSERT_FALSE(fs::exists(reel_ / "neuf"));
    auto rep = defaire();
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_), avant_);
    EXPECT_TRUE(message(rep).starts_with(
        fmt::format("Le travail {} est défait : 1 élément(s) concerné(s).", travail_)))
        << message(rep);
    for (const auto& r : resumes_du_carnet())
        EXPECT_EQ(r.find("neuf (supprimé)"), std::string::npos) << r;
    carnet_sain();
}

// A folder the person has put a file in stays, and nothing says it went: an undo leaves the
// folders of the job that now hold a file of the person's, says why, and its journal entry
// does not list them as removed, so that the next undo, once the person took the file away,
// removes them. A merge that meets such a folder where the job removed it leaves it and says
// why. In both languages.
TEST_F(Cycle, UnDossierOuLaPersonneGardeUnFichierResteEtLeRetourLeDit) {
    fs::path copie = ouvrir_dans("dossier-garde");
    ASSERT_FALSE(copie.empty());
    fs::create_directories(copie / "vide");
    ecrire(copie / "neuf" / "x.txt", "x\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    for (const char* d : {"vide", "neuf"}) ecrire(reel_ / d / "moi.txt", "à moi\n");
    Arbre reste = lire_arbre(reel_);
    reste.erase("neuf/x.txt");
    auto rep = defaire();
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_), reste);
    EXPECT_EQ(message(rep),
              fmt::format("Le travail {} est défait en partie : 1 élément(s) concerné(s). Le "
                          "retour est écrit au carnet, et peut lui-même être défait. 2 fichier(s) "
                          "n'ont pas pu revenir : « neuf » (vous gardez un fichier dans ce "
                          "dossier), « vide » (vous gardez un fichier dans ce dossier).",
                          travail_));
    const auto resumes = resumes_du_carnet();
    ASSERT_FALSE(resumes.empty());
    EXPECT_EQ(
        resumes.back(),
        fmt::format("travail {} défait : 1 élément(s) remis (neuf/x.txt (supprimé))", travail_));
    for (const char* d : {"vide", "neuf"}) fs::remove(reel_ / d / "moi.txt");
    auto encore = defaire();
    ASSERT_EQ(code(encore), "<fait>") << message(encore);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(encore);

    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        nouveau_monde(l == langue::Langue::Francais ? "fusion-garde-fr" : "fusion-garde-en");
        langue::imposer(l);
        copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        fs::remove_all(copie / "sous");
        finir();
        tout_garder();
        ecrire(reel_ / "sous" / "moi.txt", "à moi\n");
        auto fusion = appliquer();
        ASSERT_EQ(code(fusion), "<applique>") << message(fusion);
        EXPECT_EQ(std::get<Reponse::Applique>(fusion).incidents,
                  std::vector<std::string>{l == langue::Langue::Francais
                                               ? "sous : vous gardez un fichier dans ce dossier"
                                               : "sous : you keep a file in this folder"});
        EXPECT_EQ(lire_arbre(reel_).count("sous/moi.txt"), 1u);
        EXPECT_EQ(lire_arbre(reel_).count("sous/b.txt"), 0u);
    }
}

// What the person's folder refuses, on a removal or on putting a file in place: that one
// change is left out with the folder's reason, named by its path; the rest lands, the job
// closes, and its undo brings back what landed; the folder takes new jobs, before and after a
// restart.
TEST_F(Cycle, UnRefusDuDossierLaisseUnChangementEtLeTravailSeFerme) {
    struct Cas {
        int code;
        std::string_view raison;
    };
    const Cas cas[] = {
        {EACCES, "vous ne pouvez pas écrire dans ce dossier"},
        {EPERM, "ce fichier ou son dossier est protégé contre les changements"},
        {EROFS, "ce dossier est sur un disque en lecture seule"},
        {EXDEV, "ce dossier est sur un autre disque"},
        {ENAMETOOLONG, "ce nom est trop long pour ce disque"},
    };
    for (const auto& [errno_refus, raison] : cas)
        for (const auto appel : {plateforme::Appel::Supprimer, plateforme::Appel::Renommer}) {
            SCOPED_TRACE(fmt::format("{} {}", std::strerror(errno_refus), static_cast<int>(appel)));
            nouveau_monde(fmt::format("refus-{}-{}", errno_refus, static_cast<int>(appel)));
            avant_ = lire_arbre(reel_);
            jusqu_aux_decisions();
            // The removal of sous/b.txt, or the first file put in place.
            fichiers_.programmer_sous(
                appel == plateforme::Appel::Supprimer ? reel_ / "sous" : reel_, 1,
                plateforme::Panne::Echec, {appel}, errno_refus);
            auto rep = appliquer();
            fichiers_.desarmer();
            const auto* a = std::get_if<Reponse::Applique>(&rep);
            ASSERT_NE(a, nullptr) << code(rep) << " " << message(rep);
            EXPECT_TRUE(a->clos) << a->message;
            EXPECT_NE(a->message.find("Votre dossier a refusé 1 changement(s)"), std::string::npos)
                << a->message;
            ASSERT_EQ(a->incidents.size(), 1u) << a->message;
            const auto sep = a->incidents[0].find(" : ");
            ASSERT_NE(sep, std::string::npos) << a->incidents[0];
            const std::string chemin = a->incidents[0].substr(0, sep);
            EXPECT_EQ(a->incidents[0].substr(sep + 3), raison);
            if (appel == plateforme::Appel::Supprimer) {
                EXPECT_EQ(chemin, "sous/b.txt");
            }
            Arbre attendu = attendu_apres();
            ASSERT_TRUE(attendu.contains(chemin) || avant_.contains(chemin)) << chemin;
            if (avant_.contains(chemin))
                attendu[chemin] = avant_.at(chemin);
            else
                attendu.erase(chemin);
            EXPECT_EQ(lire_arbre(reel_), attendu);
            EXPECT_FALSE(restes_temporaires(reel_));
            EXPECT_EQ(nombre_plans(donnees_), 0u);
            auto retour = defaire();
            ASSERT_EQ(code(retour), "<fait>") << message(retour);
            EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_)) << message(retour);
            apres_redemarrage();
            if (HasFailure()) return;
        }
}

// The same refusal, made by the file system itself: an immutable file stays as it is while
// the rest of the merge lands, and an undo that meets one brings back everything else; once
// the file may change again, a second undo brings it back too.
TEST_F(Cycle, UnFichierImmuableResteEtLeRestePasse) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "prive.txt", "encore secret\n", 0600);
    finir();
    tout_garder();
    {
        Immuable fige(reel_ / "prive.txt");
        if (!fige.pose()) GTEST_SKIP() << "this file system cannot make a file immutable";
        auto rep = appliquer();
        const auto* a = std::get_if<Reponse::Applique>(&rep);
        ASSERT_NE(a, nullptr) << code(rep) << " " << message(rep);
        EXPECT_TRUE(a->clos) << a->message;
        EXPECT_EQ(a->incidents,
                  std::vector<std::string>{
                      "prive.txt : ce fichier ou son dossier est protégé contre les changements"});
    }
    Arbre attendu = avant_;
    attendu["a.txt"] = {"deux\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_FALSE(restes_temporaires(reel_));
    // The folder is free at once.
    const std::string premier = travail_;
    ASSERT_FALSE(ouvrir().empty());
    finir();
    auto vide = appliquer();
    ASSERT_EQ(code(vide), "<applique>") << message(vide);
    travail_ = premier;
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(lire_arbre(reel_), avant_);

    // An undo that meets the refusal on its first path still brings back the next one.
    nouveau_monde("retour-immuable");
    avant_ = lire_arbre(reel_);
    const fs::path autre = ouvrir();
    ASSERT_FALSE(autre.empty());
    ecrire(autre / "a.txt", "deux\n");
    ecrire(autre / "prive.txt", "encore secret\n", 0600);
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    {
        Immuable fige(reel_ / "a.txt");
        ASSERT_TRUE(fige.pose());
        auto rep = defaire();
        ASSERT_EQ(code(rep), "<fait>") << message(rep);
        EXPECT_NE(message(rep).find("« a.txt » (ce fichier ou son dossier est protégé contre les "
                                    "changements)"),
                  std::string::npos)
            << message(rep);
        EXPECT_EQ(lire_arbre(reel_).at("prive.txt"), avant_.at("prive.txt")) << message(rep);
        EXPECT_EQ(lire_arbre(reel_).at("a.txt").contenu, "deux\n");
    }
    auto encore = defaire();
    ASSERT_EQ(code(encore), "<fait>") << message(encore);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(encore);
    carnet_sain();
}

// A folder of the person's that is a mount point cannot be removed (the system answers that it
// is busy): the job's removal of it is one refused change, the rest lands, the review closes
// and the undo brings back what landed, where the merge used to stop for good on it.
TEST_F(Cycle, UnPointDeMontageQueLeTravailRetireEstUnRefus) {
    fs::create_directories(reel_ / "monte");
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::remove(copie / "monte");
    ecrire(copie / "a.txt", "deux\n");
    finir();
    tout_garder();
    Montage m(reel_ / "monte", Montage::Genre::Lie);
    if (m.erreur()) GTEST_SKIP() << "no mount can be made here: " << *m.erreur();
    auto rep = appliquer();
    const auto* a = std::get_if<Reponse::Applique>(&rep);
    ASSERT_NE(a, nullptr) << code(rep) << " " << message(rep);
    EXPECT_TRUE(a->clos) << a->message;
    EXPECT_EQ(a->incidents,
              std::vector<std::string>{
                  "monte : ce fichier ou son dossier est protégé contre les changements"});
    Arbre attendu = avant_;
    attendu["a.txt"] = {"deux\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    auto retour = defaire();
    ASSERT_EQ(code(retour), "<fait>") << message(retour);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(retour);
}

// A read-only mount inside the folder refuses what the job wrote there, and a job's move into
// a folder that is another mount is refused as another disk, the write that would follow it
// at its new path with it; the rest lands and is undone. The move's refusal is first injected,
// so that it is tried where no mount can be made.
TEST_F(Cycle, UnMontageEnLectureSeuleOuUnAutreDisqueLaisseLeurChangement) {
    fs::create_directories(reel_ / "ailleurs");
    avant_ = lire_arbre(reel_);
    const fs::path deplace = ouvrir();
    ASSERT_FALSE(deplace.empty());
    fs::rename(deplace / "outil.sh", deplace / "ailleurs" / "outil.sh");
    finir();
    tout_garder();
    fichiers_.programmer_sous(reel_, 1, plateforme::Panne::Echec, {plateforme::Appel::Renommer},
                              EXDEV);
    auto injecte = appliquer();
    fichiers_.desarmer();
    ASSERT_EQ(code(injecte), "<applique>") << message(injecte);
    EXPECT_TRUE(std::get<Reponse::Applique>(injecte).clos) << message(injecte);
    EXPECT_EQ(std::get<Reponse::Applique>(injecte).incidents,
              std::vector<std::string>{"outil.sh : ce dossier est sur un autre disque"});
    EXPECT_EQ(lire_arbre(reel_), avant_);

    nouveau_monde("montages");
    ecrire(reel_ / "ro" / "r.txt", "lu\n");
    fs::create_directories(reel_ / "ailleurs");
    fs::create_directories(reel_ / "petit");
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "ro" / "r.txt", "écrit\n");
    fs::rename(copie / "outil.sh", copie / "ailleurs" / "outil.sh");
    ecrire(copie / "petit" / "gros.bin", std::string(200'000, 'g'));
    finir();
    tout_garder();
    Montage ro(reel_ / "ro", Montage::Genre::LectureSeule);
    if (ro.erreur()) GTEST_SKIP() << "cannot mount here: " << *ro.erreur();
    Montage ailleurs(reel_ / "ailleurs", Montage::Genre::Lie);
    if (ailleurs.erreur()) GTEST_SKIP() << "cannot mount here: " << *ailleurs.erreur();
    Montage petit(reel_ / "petit", Montage::Genre::PetitDisque);
    if (petit.erreur()) GTEST_SKIP() << "cannot mount a small disk here: " << *petit.erreur();
    auto rep = appliquer();
    const auto* a = std::get_if<Reponse::Applique>(&rep);
    ASSERT_NE(a, nullptr) << code(rep) << " " << message(rep);
    EXPECT_TRUE(a->clos) << a->message;
    auto incidents = a->incidents;
    std::sort(incidents.begin(), incidents.end());
    EXPECT_EQ(incidents, (std::vector<std::string>{
                             "outil.sh : ce dossier est sur un autre disque",
                             "petit/gros.bin : le disque de ce dossier est plein",
                             "ro/r.txt : ce dossier est sur un disque en lecture seule"}));
    Arbre attendu = avant_;
    attendu["a.txt"] = {"deux\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(lire_arbre(reel_), avant_);
}

// A folder the job made that the person's folder refuses is the one change left out: what the
// job put inside it is left out with it, without a card of its own, and the job closes.
TEST_F(Cycle, UnDossierNeufRefuseEmporteCeQuIlContient) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "neuf" / "x.txt", "x\n");
    ecrire(copie / "neuf" / "sous" / "y.txt", "y\n");
    finir();
    tout_garder();
    fichiers_.programmer_sous(reel_, 1, plateforme::Panne::Echec, {plateforme::Appel::CreerDossier},
                              EACCES);
    auto rep = appliquer();
    fichiers_.desarmer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    const auto& a = std::get<Reponse::Applique>(rep);
    EXPECT_TRUE(a.clos) << a.message;
    EXPECT_EQ(a.incidents,
              std::vector<std::string>{"neuf : vous ne pouvez pas écrire dans ce dossier"});
    Arbre attendu = avant_;
    attendu["a.txt"] = {"deux\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(lire_arbre(reel_), avant_);
}

// A plan stopped by a failure and carried on at the next start meets a refusal there: it ends
// all the same, journalled, and leaves the folder free for the next job.
TEST_F(Cycle, UnPlanReprisQuiRencontreUnRefusSeTermine) {
    jusqu_aux_decisions();
    fichiers_.programmer_sous(reel_, 1, plateforme::Panne::Echec, {plateforme::Appel::Renommer},
                              EIO);
    auto arrete = appliquer();
    fichiers_.desarmer();
    ASSERT_EQ(code(arrete), "QZ-R06") << message(arrete);
    ASSERT_EQ(nombre_plans(donnees_), 1u);
    const std::string premier = travail_;
    fichiers_.programmer_sous(reel_, 1, plateforme::Panne::Echec, {plateforme::Appel::Renommer},
                              EACCES);
    demarrer();
    fichiers_.desarmer();
    EXPECT_EQ(nombre_plans(donnees_), 0u);
    EXPECT_FALSE(restes_temporaires(reel_));
    carnet_sain();
    ASSERT_EQ(code(defaire()), "<fait>");
    EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_));
    apres_redemarrage();
}

// A refusal of the data folder itself is no refusal of the person's: the merge stops, and
// applying again carries it out whole.
TEST_F(Cycle, UnRefusDuDossierDeDonneesArreteLaFusion) {
    jusqu_aux_decisions();
    fichiers_.programmer_sous(donnees_, 1, plateforme::Panne::Echec, {}, EACCES,
                              std::numeric_limits<std::uint64_t>::max());
    auto rep = appliquer();
    fichiers_.desarmer();
    EXPECT_FALSE(std::holds_alternative<Reponse::Applique>(rep) &&
                 std::get<Reponse::Applique>(rep).clos)
        << message(rep);
    EXPECT_EQ(lire_arbre(reel_), avant_);
    rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    EXPECT_TRUE(std::get<Reponse::Applique>(rep).clos);
    EXPECT_EQ(lire_arbre(reel_), attendu_apres());
}

// A job turns a folder of two documents into a file and a file into a folder; whatever the
// person answers to each of its cards, the review closes within a few rounds, and no card
// says that the person changed the folder or the file, which nobody but the job touched.
// Where the person keeps the documents, the folder stays for them and the reply says that
// the person's own choices keep it.
TEST_F(Cycle, ToutChoixSurUnDossierDevenuFichierFermeLaRevue) {
    for (unsigned combinaison = 0; combinaison < 16; ++combinaison) {
        SCOPED_TRACE(combinaison);
        nouveau_monde("dossier-fichier-" + std::to_string(combinaison));
        langue::imposer(langue::Langue::Francais);
        ecrire(reel_ / "d" / "x.txt", "x\n");
        ecrire(reel_ / "d" / "y.txt", "y\n");
        avant_ = lire_arbre(reel_);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        fs::remove_all(copie / "d");
        ecrire(copie / "d", "new\n");
        fs::remove(copie / "a.txt");
        ecrire(copie / "a.txt" / "f.txt", "deux\n");
        finir();
        bool clos = false;
        std::vector<std::string> incidents;
        for (unsigned tour = 0; tour < 3 && !clos; ++tour) {
            auto rep = envoyer(Requete::RevueCartes{travail_});
            const auto* r = std::get_if<Reponse::Revue>(&rep);
            ASSERT_NE(r, nullptr) << code(rep) << message(rep);
            unsigned bit = 0;
            for (const auto& c : r->vue.cartes) {
                EXPECT_EQ(c.titre.find("Vous et l'assistant"), std::string::npos) << c.titre;
                if (!c.en_attente || c.choix.empty()) continue;
                // Each card of the first round takes the choice its bit names; later ones
                // their first choice, then their second.
                const unsigned k = tour == 0 ? (combinaison >> bit++) & 1u : tour - 1;
                const auto choix = c.choix[std::min<std::size_t>(k, c.choix.size() - 1)].first;
                ASSERT_EQ(code(envoyer(Requete::RevueDecider{travail_, c.id, choix})),
                          "<decision>");
            }
            auto ap = appliquer();
            const auto* a = std::get_if<Reponse::Applique>(&ap);
            ASSERT_NE(a, nullptr) << code(ap) << " " << message(ap);
            clos = a->clos;
            incidents = a->incidents;
        }
        EXPECT_TRUE(clos);
        const Arbre vu = lire_arbre(reel_);
        if (vu.contains("d/x.txt")) {
            for (const auto& i : incidents)
                EXPECT_EQ(i.find("a changé dans votre dossier"), std::string::npos) << i;
        }
        auto d = defaire();
        ASSERT_EQ(code(d), "<fait>") << message(d);
        EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
        if (HasFailure()) return;
    }
}

// After an undo that brought everything back, the next plan has no line, and undoing it again
// says that nothing is left; after an undo in part, it offers only what did not come back:
// folders made again, folders taken away, a file turned folder and a folder turned file.
TEST_F(Cycle, UnSecondRetourNOffreQueCeQuiNEstPasRevenu) {
    for (const bool partiel : {false, true}) {
        SCOPED_TRACE(partiel);
        nouveau_monde(partiel ? "second-retour-partiel" : "second-retour");
        langue::imposer(langue::Langue::Francais);
        ecrire(reel_ / "d" / "x.txt", "x\n");
        fs::create_directories(reel_ / "vide");
        fs::create_directories(reel_ / "plein" / "dedans");
        ecrire(reel_ / "swap", "échange\n");
        avant_ = lire_arbre(reel_);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        fs::remove_all(copie / "d");
        fs::remove_all(copie / "vide");
        fs::remove_all(copie / "plein");
        ecrire(copie / "plein", "fichier\n");
        fs::remove(copie / "swap");
        ecrire(copie / "swap" / "f.txt", "dedans\n");
        fs::rename(copie / "sous", copie / "ailleurs");
        ecrire(copie / "neuf" / "n.txt", "n\n");
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        // In part: the person changed the job's new file since, which the undo then keeps.
        if (partiel) ecrire(reel_ / "neuf" / "n.txt", "à moi\n");
        auto d = defaire();
        ASSERT_EQ(code(d), "<fait>") << message(d);
        Arbre attendu = avant_;
        if (partiel) {
            attendu["neuf"] = {"<dossier>", lire_arbre(reel_).at("neuf").mode};
            attendu["neuf/n.txt"] = {"à moi\n", 0644};
        }
        EXPECT_EQ(lire_arbre(reel_), attendu) << message(d);
        auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        const auto& vue = std::get<Reponse::PlanRetour>(plan).vue;
        std::vector<std::string> lignes;
        for (const auto& l : vue.lignes) lignes.push_back(l.chemin + " " + l.cas);
        EXPECT_EQ(lignes,
                  partiel ? std::vector<std::string>{"neuf/n.txt R2"} : std::vector<std::string>{});
        EXPECT_EQ(vue.revient, 0u);
        auto encore = defaire();
        ASSERT_EQ(code(encore), "<fait>") << message(encore);
        if (!partiel) {
            EXPECT_EQ(message(encore),
                      fmt::format("Il ne reste rien à défaire du travail {}.", travail_));
        }
        EXPECT_EQ(message(encore).find("swap"), std::string::npos) << message(encore);
        EXPECT_EQ(lire_arbre(reel_), attendu) << message(encore);
        carnet_sain();
    }
}

// A file the job moved whose former name the person has taken since comes back beside it under
// a "(retour)" name; the next undo then offers nothing of it, and takes nothing of theirs.
TEST_F(Cycle, UnFichierDeplaceRevenuACoteNEstPasRenduDeuxFois) {
    nouveau_monde("deplace-pris");
    langue::imposer(langue::Langue::Francais);
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::rename(copie / "a.txt", copie / "c.txt");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    ecrire(reel_ / "a.txt", "à moi\n");

    auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
    std::vector<std::string> lignes;
    for (const auto& l : std::get<Reponse::PlanRetour>(plan).vue.lignes)
        lignes.push_back(l.chemin + " " + l.cas + " " + l.retenu.value_or("-"));
    ASSERT_EQ(lignes, std::vector<std::string>{"c.txt R8 remettre_sous"});
    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    Arbre attendu = avant_;
    attendu["a.txt"] = {"à moi\n", 0644};
    attendu["a (retour).txt"] = {"un\n", 0644};
    ASSERT_EQ(lire_arbre(reel_), attendu) << message(d);

    auto encore = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(encore), "<plan_retour>") << message(encore);
    EXPECT_TRUE(std::get<Reponse::PlanRetour>(encore).vue.lignes.empty()) << message(encore);
    auto second = defaire();
    ASSERT_EQ(code(second), "<fait>") << message(second);
    EXPECT_EQ(lire_arbre(reel_), attendu) << message(second);
    carnet_sain();
}

// One path, two lines: the job replaced an empty folder by a file, which the person then
// edited. Giving the file's earlier state back takes the file away; the folder's name is then
// free and the folder comes back as itself, and the reply names both.
TEST_F(Cycle, UnDossierDevenuFichierRevientCommeLuiMemeQuandLeFichierPart) {
    nouveau_monde("vide-fichier");
    langue::imposer(langue::Langue::Francais);
    fs::create_directories(reel_ / "vide");
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::remove(copie / "vide");
    ecrire(copie / "vide", "fichier\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    ecrire(reel_ / "vide", "retouché\n");
    auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
    ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
    const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
    auto choisi = envoyer(Requete::RetourChoisir{id, {{"vide", "rendre_avant"}}});
    ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);
    for (const auto& l : std::get<Reponse::PlanRetour>(choisi).vue.lignes)
        EXPECT_EQ(l.texte.find("(retour)"), std::string::npos) << l.chemin << " " << l.texte;
    auto rep = envoyer(Requete::RetourExecuter{id, std::nullopt});
    rep = envoyer(Requete::RetourExecuter{id, prouver(rep)});
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(rep);
    EXPECT_EQ(message(rep),
              fmt::format("Le travail {} est défait : 2 élément(s) concerné(s). Le retour est "
                          "écrit au carnet, et peut lui-même être défait.",
                          travail_));
    auto encore = defaire();
    ASSERT_EQ(code(encore), "<fait>") << message(encore);
    EXPECT_EQ(message(encore), fmt::format("Il ne reste rien à défaire du travail {}.", travail_));
    EXPECT_EQ(lire_arbre(reel_), avant_);
}

// A merge that is accepted can always be undone: the merge's check bounds its undo from above.
// Around the count where the check starts to refuse, in several shapes (new files under
// node_modules, long names, deep folders, and files the job edits whose folders the person then
// takes away, so that the undo makes every folder again), each merge is either refused with
// the folder untouched, or accepted and then undone in full.
TEST_F(Cycle, UneFusionAccepteeSeDefaitToujours) {
    struct Forme {
        std::string nom;
        std::size_t par_dossier;
        std::size_t nom_long;
        std::size_t profondeur;
        bool modifie;  // the files stand before the job, which edits them
        std::vector<std::size_t> nombres;
    };
    const std::vector<Forme> formes{
        {"court", 16, 0, 0, false, {950, 1100}},
        {"long", 16, 120, 0, false, {500, 600}},
        {"profond", 2, 10, 6, false, {200, 300}},
        {"retire", 1, 10, 4, true, {200, 300, 450, 600}},
    };
    std::size_t acceptees = 0;
    std::size_t refusees = 0;
    for (const auto& forme : formes)
        for (const std::size_t n : forme.nombres) {
            SCOPED_TRACE(forme.nom + " " + std::to_string(n));
            nouveau_monde("gros-" + forme.nom + "-" + std::to_string(n));
            langue::imposer(langue::Langue::Francais);
            const auto chemin = [&](std::size_t i) {
                fs::path d = forme.modifie ? fs::path("arbre") : fs::path("node_modules");
                d /= "paquet-" + std::to_string(i / forme.par_dossier) +
                     std::string(forme.nom_long, 'q');
                for (std::size_t p = 0; p < forme.profondeur; ++p)
                    d /= "niveau-" + std::to_string(p) + std::string(forme.nom_long / 4, 'p');
                return d /
                       ("fichier-" + std::to_string(i) + std::string(forme.nom_long, 'f') + ".js");
            };
            if (forme.modifie)
                for (std::size_t i = 0; i < n; ++i) ecrire(reel_ / chemin(i), "avant\n");
            avant_ = lire_arbre(reel_);
            const fs::path copie = ouvrir();
            ASSERT_FALSE(copie.empty());
            for (std::size_t i = 0; i < n; ++i) ecrire(copie / chemin(i), std::string(200, 'x'));
            finir();
            (void)envoyer(Requete::RevueGarderLeReste{travail_});
            tout_garder();
            auto rep = appliquer();
            if (code(rep) != "<applique>") {
                EXPECT_EQ(lire_arbre(reel_), avant_) << message(rep);
                ++refusees;
                continue;
            }
            ++acceptees;
            if (forme.modifie) fs::remove_all(reel_ / "arbre");
            auto plan = envoyer(Requete::RetourPlan{travail_, std::nullopt});
            ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
            const std::string id = std::get<Reponse::PlanRetour>(plan).vue.plan;
            std::vector<std::pair<std::string, std::string>> choix;
            for (const auto& l : std::get<Reponse::PlanRetour>(plan).vue.lignes)
                if (std::find(l.choix.begin(), l.choix.end(), "rendre_avant") != l.choix.end())
                    choix.emplace_back(l.chemin, "rendre_avant");
            if (!choix.empty()) {
                auto choisi = envoyer(Requete::RetourChoisir{id, choix});
                ASSERT_EQ(code(choisi), "<plan_retour>") << message(choisi);
            }
            auto d = envoyer(Requete::RetourExecuter{id, std::nullopt});
            d = envoyer(Requete::RetourExecuter{id, prouver(d)});
            ASSERT_EQ(code(d), "<fait>") << message(d);
            EXPECT_EQ(sans_modes(lire_arbre(reel_)), sans_modes(avant_)) << message(d);
        }
    EXPECT_GT(acceptees, 0u);
    EXPECT_GT(refusees, 0u);
}

// "Discard all" then apply closes the review at once, in every shape that once held it open
// (a folder turned file, a file turned folder, an edit the person made meanwhile), leaves the
// folder as it was, says no undo where there is none, and the folder takes a new job.
TEST_F(Cycle, ToutJeterPuisAppliquerFermeToujoursLaRevue) {
    const std::vector<std::function<void(const fs::path&)>> travaux{
        [](const fs::path& copie) {
            fs::remove_all(copie / "sous");
            ecrire(copie / "sous", "new\n");
        },
        [](const fs::path& copie) {
            fs::remove(copie / "a.txt");
            ecrire(copie / "a.txt" / "f.txt", "deux\n");
        },
        [](const fs::path& copie) { ecrire(copie / "a.txt", "deux\n"); },
    };
    for (std::size_t i = 0; i < travaux.size(); ++i) {
        SCOPED_TRACE(i);
        nouveau_monde("tout-jeter-" + std::to_string(i));
        langue::imposer(langue::Langue::Anglais);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        travaux[i](copie);
        finir();
        if (i == 2) ecrire(reel_ / "a.txt", "mine\n");
        const Arbre avant = lire_arbre(reel_);
        auto jete = envoyer(Requete::RevueToutJeter{travail_});
        ASSERT_EQ(code(jete), "<fait>") << message(jete);
        auto ap = appliquer();
        const auto* a = std::get_if<Reponse::Applique>(&ap);
        if (a) {
            EXPECT_TRUE(a->clos) << a->message;
            EXPECT_EQ(a->message.find("you can undo"), std::string::npos) << a->message;
        }
        EXPECT_EQ(lire_arbre(reel_), avant);
        const std::string premier = travail_;
        EXPECT_FALSE(ouvrir().empty());
        EXPECT_NE(travail_, premier);
    }
    // With no room to keep the earlier version, "continue without undo" lands the edit, and
    // the reply does not offer an undo that would bring nothing back.
    nouveau_monde("sans-retour");
    langue::imposer(langue::Langue::Anglais);
    plafonner_magasin(0);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    finir();
    const Reponse::Applique* a = nullptr;
    Reponse ap;
    for (int tour = 0; tour < 3 && !(a && a->clos); ++tour) {
        tout_garder();
        ap = appliquer();
        a = std::get_if<Reponse::Applique>(&ap);
        ASSERT_NE(a, nullptr) << code(ap) << message(ap);
    }
    ASSERT_TRUE(a->clos) << a->message;
    EXPECT_EQ(lire_arbre(reel_).at("a.txt").contenu, "deux\n");
    EXPECT_EQ(a->message.find("you can undo"), std::string::npos) << a->message;
}

// A folder the job deleted that holds what the job was never shown (a link, a fifo, a name
// that is not UTF-8) keeps those items, the review closes, and the reason says why the folder
// stays: not that the person keeps a file there.
TEST_F(Cycle, UnDossierQuiTientCeQueLeTravailNAPasVuReste) {
    nouveau_monde("non-montre");
    langue::imposer(langue::Langue::Anglais);
    ecrire(reel_ / "d" / "x.txt", "x\n");
    ASSERT_EQ(::mkfifo((reel_ / "d" / "tube").c_str(), 0600), 0);
    fs::create_symlink("x.txt", reel_ / "d" / "lien");
    ecrire(reel_ / "d" / "nom-\xff.txt", "?\n");
    avant_ = lire_arbre(reel_);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::remove_all(copie / "d");
    finir();
    const Reponse::Applique* a = nullptr;
    Reponse ap;
    for (int tour = 0; tour < 3 && !(a && a->clos); ++tour) {
        tout_garder();
        ap = appliquer();
        a = std::get_if<Reponse::Applique>(&ap);
        ASSERT_NE(a, nullptr) << code(ap) << message(ap);
    }
    ASSERT_TRUE(a->clos) << a->message;
    const Arbre vu = lire_arbre(reel_);
    EXPECT_EQ(vu.count("d/x.txt"), 0u);
    for (const char* reste : {"d", "d/tube", "d/lien", "d/nom-\xff.txt"})
        EXPECT_EQ(vu.count(reste), 1u) << reste;
    ASSERT_EQ(a->incidents.size(), 1u) << a->message;
    EXPECT_EQ(a->incidents[0],
              "d : this folder holds what the assistant was not shown, which stays in it");
}

// An undo that leaves a file as the person has it (edited after the merge, so the plan keeps
// the person's version) says it is undone in part and names that file with why; the other
// file comes back.
TEST_F(Cycle, UnRetourQuiLaisseUnFichierLeNommeEtDitEnPartie) {
    nouveau_monde("tel-quel");
    langue::imposer(langue::Langue::Anglais);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "sous" / "b.txt", "de l'assistant\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    ecrire(reel_ / "sous" / "b.txt", "de l'assistant\net de moi\n");
    auto rep = defaire();
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    EXPECT_EQ(lire_arbre(reel_).at("a.txt").contenu, "un\n");
    EXPECT_EQ(lire_arbre(reel_).at("sous/b.txt").contenu, "de l'assistant\net de moi\n");
    EXPECT_TRUE(message(rep).starts_with("Task " + travail_ + " is undone in part: 1 item"))
        << message(rep);
    EXPECT_NE(message(rep).find("Left as they are (1 file): “sous/b.txt” ("), std::string::npos)
        << message(rep);
}

// A file the job made that the person has removed since leaves nothing to keep: the undo is
// whole, and names no file left as it is.
TEST_F(Cycle, UnFichierDuTravailDejaSupprimeNeLaissePasLeRetourEnPartie) {
    nouveau_monde("cree-parti");
    langue::imposer(langue::Langue::Anglais);
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    ecrire(copie / "a.txt", "deux\n");
    ecrire(copie / "neuf.txt", "n\n");
    finir();
    tout_garder();
    ASSERT_EQ(code(appliquer()), "<applique>");
    fs::remove(reel_ / "neuf.txt");
    auto rep = defaire();
    ASSERT_EQ(code(rep), "<fait>") << message(rep);
    const Arbre apres = lire_arbre(reel_);
    EXPECT_EQ(apres.at("a.txt").contenu, "un\n");
    EXPECT_FALSE(apres.contains("neuf.txt"));
    EXPECT_TRUE(message(rep).starts_with("Task " + travail_ + " is undone: 1 item"))
        << message(rep);
    EXPECT_EQ(message(rep).find("neuf.txt"), std::string::npos) << message(rep);
}

// A permission change the job made is shown for what it does: a file made executable, opened
// to the other accounts of the computer, made no longer executable, in the card's title when
// it is all that changed and in a line of its own otherwise; the card's detail carries the
// bits from before and the job's.
TEST_F(Cycle, UnChangementDeDroitsDitCeQuIlFait) {
    struct Cas {
        std::string nom;
        mode_t avant;
        mode_t travail;
        bool contenu;  // the job also rewrites the file
        std::string titre_fr, titre_en;
        std::string ligne_fr, ligne_en;  // empty: no line about permissions
    };
    const std::vector<Cas> cas = {
        {"lance.sh", 0644, 0755, false, "A rendu 1 fichier exécutable", "Made 1 file executable",
         "", ""},
        {"partage.txt", 0644, 0666, false,
         "A ouvert 1 fichier aux autres comptes de cet ordinateur",
         "Opened 1 file to the other accounts of this computer",
         "D'autres comptes de cet ordinateur pourront modifier ce fichier.",
         "Other accounts on this computer will be able to change this file."},
        {"prive.txt", 0600, 0644, false, "A ouvert 1 fichier aux autres comptes de cet ordinateur",
         "Opened 1 file to the other accounts of this computer",
         "D'autres comptes de cet ordinateur pourront lire ce fichier.",
         "Other accounts on this computer will be able to read this file."},
        {"outil.py", 0755, 0644, false, "A rendu 1 fichier non exécutable",
         "Made 1 file no longer executable", "", ""},
        {"cle.txt", 0640, 0600, false, "A rendu 1 fichier privé", "Made 1 file private", "", ""},
        {"notes.txt", 0600, 0666, true, "A modifié 1 document", "Changed 1 document",
         "D'autres comptes de cet ordinateur pourront lire et modifier ce fichier.",
         "Other accounts on this computer will be able to read and change this file."},
    };
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        nouveau_monde(fr ? "droits-fr" : "droits-en");
        langue::imposer(l);
        for (const auto& c : cas) ecrire(reel_ / c.nom, "contenu de " + c.nom + "\n", c.avant);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        for (const auto& c : cas) {
            if (c.contenu) ecrire(copie / c.nom, "autre contenu\n", c.avant);
            ASSERT_EQ(::chmod((copie / c.nom).c_str(), c.travail), 0) << c.nom;
        }
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        for (const auto& c : cas) {
            SCOPED_TRACE(c.nom);
            const auto carte =
                std::find_if(r->vue.cartes.begin(), r->vue.cartes.end(), [&](const auto& v) {
                    return std::find(v.chemins.begin(), v.chemins.end(), c.nom) != v.chemins.end();
                });
            ASSERT_NE(carte, r->vue.cartes.end());
            EXPECT_EQ(carte->chemins.size(), 1u);
            EXPECT_EQ(carte->titre, fr ? c.titre_fr : c.titre_en);
            const std::string& ligne = fr ? c.ligne_fr : c.ligne_en;
            const std::vector<std::string> lignes =
                ligne.empty() ? std::vector<std::string>{} : std::vector<std::string>{ligne};
            EXPECT_EQ(carte->lignes, lignes);

            auto d = envoyer(Requete::RevueDetail{travail_, carte->id, c.nom});
            auto* detail = std::get_if<Reponse::Detail>(&d);
            ASSERT_NE(detail, nullptr) << code(d) << message(d);
            ASSERT_FALSE(detail->vue.fichiers.empty());
            EXPECT_EQ(detail->vue.fichiers.front().permissions,
                      (std::vector<std::uint32_t>{c.avant, c.travail}));
        }
        // Each lands as the job made it.
        tout_garder();
        auto fait = appliquer();
        ASSERT_EQ(code(fait), "<applique>") << message(fait);
        const Arbre apres = lire_arbre(reel_);
        for (const auto& c : cas) EXPECT_EQ(apres.at(c.nom).mode, c.travail) << c.nom;
    }
}

// An `npm install`-sized job: too large for one plan and its undo when kept whole. Following
// the refusal's advice, the person leaves the new folders alone (the card of new folders, or
// every card under `node_modules`), and the rest, the edit of a file of theirs, is accepted:
// what the person left as before is not counted against the plan.
TEST_F(Cycle, LaisserLesNouveauxDossiersDeCoteFaitAccepterLeReste) {
    const auto chemin = [](std::size_t i) {
        return fs::path("node_modules") / ("paquet-" + std::to_string(i / 16)) /
               ("fichier-" + std::to_string(i) + ".js");
    };
    for (const bool par_dossiers : {true, false}) {
        SCOPED_TRACE(par_dossiers ? "new-folders card" : "every card under node_modules");
        nouveau_monde(par_dossiers ? "npm-dossiers" : "npm-tout");
        langue::imposer(langue::Langue::Anglais);
        ecrire(reel_ / "src" / "a.js", "console.log(1);\n");
        avant_ = lire_arbre(reel_);
        const fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "src" / "a.js", "console.log(2);\n");
        for (std::size_t i = 0; i < 1150; ++i) ecrire(copie / chemin(i), std::string(200, 'x'));
        finir();
        (void)envoyer(Requete::RevueGarderLeReste{travail_});
        tout_garder();
        auto refus = appliquer();
        ASSERT_EQ(code(refus), "plan_trop_grand") << message(refus);
        ASSERT_EQ(lire_arbre(reel_), avant_);

        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        const auto dans_modules = [](const std::string& c) {
            return c.starts_with("node_modules");
        };
        std::size_t jetees = 0;
        for (const auto& c : r->vue.cartes) {
            if (c.choix.empty() || c.chemins.empty()) continue;
            if (!std::all_of(c.chemins.begin(), c.chemins.end(), dans_modules)) continue;
            // The card of new folders holds the folders alone: its paths have no ".js".
            const bool dossiers =
                std::none_of(c.chemins.begin(), c.chemins.end(),
                             [](const std::string& p) { return p.ends_with(".js"); });
            if (par_dossiers && !dossiers) continue;
            auto d = envoyer(Requete::RevueDecider{travail_, c.id, tesku_objets::Choix::Jeter});
            ASSERT_EQ(code(d), "<decision>") << c.id << " " << message(d);
            ++jetees;
        }
        ASSERT_GT(jetees, 0u);
        auto fait = appliquer();
        ASSERT_EQ(code(fait), "<applique>") << message(fait);
        EXPECT_TRUE(std::get<Reponse::Applique>(fait).clos) << message(fait);
        if (par_dossiers) {
            // What was kept inside the folders left as before is named, with why.
            const auto& incidents = std::get<Reponse::Applique>(fait).incidents;
            EXPECT_NE(std::find(incidents.begin(), incidents.end(),
                                "node_modules/paquet-0/fichier-0.js : you left the new folder it "
                                "goes in as before"),
                      incidents.end())
                << ::testing::PrintToString(incidents);
        }
        Arbre attendu = avant_;
        attendu["src/a.js"].contenu = "console.log(2);\n";
        EXPECT_EQ(lire_arbre(reel_), attendu);
        auto d = defaire();
        ASSERT_EQ(code(d), "<fait>") << message(d);
        EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
    }
}

// Near the store's cap, a job whose changes need more room than is left: the store would make
// it by removing the earlier job's versions. The card about room says so, naming that job,
// before anything is chosen; keeping the changes then takes that job's undo away, as said.
TEST_F(Cycle, UnChoixQuiCouteSonRetourAUnTravailPrecedentLeDitSurSaCarte) {
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        nouveau_monde(fr ? "cout-fr" : "cout-en");
        langue::imposer(l);
        plafonner_magasin(1);
        const auto gros = static_cast<std::size_t>(plafond_magasin(1) / 3);
        ecrire(reel_ / "gros.bin", std::string(gros, 'a'));
        ecrire(reel_ / "autre.bin", std::string(gros + gros / 4, 'x'));
        fs::path copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "gros.bin", std::string(gros, 'b'));
        finir();
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");
        const std::string premier = travail_;

        copie = ouvrir();
        ASSERT_FALSE(copie.empty());
        ecrire(copie / "autre.bin", std::string(gros + gros / 4, 'y'));
        ecrire(copie / "a.txt", "deux\n");
        finir();
        auto rep = envoyer(Requete::RevueCartes{travail_});
        auto* r = std::get_if<Reponse::Revue>(&rep);
        ASSERT_NE(r, nullptr) << code(rep) << message(rep);
        const std::string attendu =
            fr ? "Pour faire de la place, Gruvelin retirera ce qui permet de défaire le travail " +
                     premier + " : il ne pourra plus être défait en entier."
               : "To make room, Gruvelin will remove what lets you undo the task " + premier +
                     ": it can no longer be undone in full.";
        bool dit = false;
        for (const auto& c : r->vue.cartes) {
            // Nobody but the job touched these files: no card says the person changed them.
            EXPECT_NE(c.regle, std::optional<std::string>("C-07")) << c.titre;
            dit = dit || std::find(c.lignes.begin(), c.lignes.end(), attendu) != c.lignes.end();
        }
        EXPECT_TRUE(dit) << attendu;
        tout_garder();
        ASSERT_EQ(code(appliquer()), "<applique>");

        // As the card said: the first job's undo can no longer bring its file back.
        auto plan = envoyer(Requete::RetourPlan{premier, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        const auto& lignes = std::get<Reponse::PlanRetour>(plan).vue.lignes;
        ASSERT_EQ(lignes.size(), 1u);
        EXPECT_EQ(lignes.front().cas, "R6");
    }
}

// The job moves a folder's file out, removes the folder and puts a file at its name: the
// folder goes once the move is done (removed before, it would still hold the file and stay,
// leaving the new file nowhere to go), and the undo brings the folder and its file back.
TEST_F(Cycle, UnDossierVideParUnDeplacementLaissePlaceAUnFichier) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::rename(copie / "sous" / "b.txt", copie / "b.txt");
    fs::remove(copie / "sous");
    ecrire(copie / "sous", "fichier\n");
    finir();
    tout_garder();
    auto rep = appliquer();
    ASSERT_EQ(code(rep), "<applique>") << message(rep);
    EXPECT_TRUE(std::get<Reponse::Applique>(rep).incidents.empty()) << message(rep);
    Arbre attendu = avant_;
    attendu["b.txt"] = attendu.at("sous/b.txt");
    attendu.erase("sous/b.txt");
    attendu["sous"] = {"fichier\n", 0644};
    EXPECT_EQ(lire_arbre(reel_), attendu);
    EXPECT_EQ(nombre_plans(donnees_), 0u);

    auto d = defaire();
    ASSERT_EQ(code(d), "<fait>") << message(d);
    EXPECT_EQ(lire_arbre(reel_), avant_) << message(d);
    carnet_sain();
}

// The job puts a folder where a file of the person's stood; that file cannot be removed: the
// folder is not made, nor anything below it, and only the file's refusal is told.
TEST_F(Cycle, UnDossierALaPlaceDUnFichierQuiResteNEstPasFait) {
    const fs::path copie = ouvrir();
    ASSERT_FALSE(copie.empty());
    fs::remove(copie / "a.txt");
    ecrire(copie / "a.txt" / "x.txt", "x\n");
    finir();
    tout_garder();
    Immuable fige(reel_ / "a.txt");
    if (!fige.pose()) GTEST_SKIP() << "this file system cannot make a file immutable";
    auto rep = appliquer();
    const auto* a = std::get_if<Reponse::Applique>(&rep);
    ASSERT_NE(a, nullptr) << code(rep) << " " << message(rep);
    EXPECT_TRUE(a->clos) << a->message;
    EXPECT_EQ(a->incidents,
              std::vector<std::string>{
                  "a.txt : ce fichier ou son dossier est protégé contre les changements"});
    EXPECT_EQ(lire_arbre(reel_), avant_);
    EXPECT_FALSE(restes_temporaires(reel_));
}
