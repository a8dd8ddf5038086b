// Carrying kept changes to a real folder, and undoing them, against the bare cost of writing
// the same files durably (write, flush, rename, flush the folder) in the same run; the flushes
// and the bytes of plans and key tables each file costs; how a merge of created files grows
// with their number; and the memory a merge of a 1 GiB file takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plateforme/fichiers_fragiles.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_travaux/presence.hpp"

namespace {

namespace fs = std::filesystem;
namespace api = tesku_service::api;
using api::Reponse;
using api::Requete;
using Horloge = std::chrono::steady_clock;

constexpr std::size_t nombre_fichiers = 500;
constexpr std::size_t taille_fichier = 8192;

std::string octets_aleatoires(std::size_t n, std::mt19937_64& g) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(g());
    return s;
}

void ecrire(const fs::path& p, const std::string& contenu) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contenu;
}

double secondes(Horloge::time_point debut) {
    return std::chrono::duration<double>(Horloge::now() - debut).count();
}

// The processor time of the whole process so far, all its threads, in the kernel included.
double secondes_processeur() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Passes every call to the counting interface beneath and adds up the bytes written, by the
// folder of the file written (a durable write goes through a sibling in the same folder).
class OctetsParDossier final : public plateforme::Fichiers {
  public:
    explicit OctetsParDossier(plateforme::FichiersFragiles& dessous) : d_(dessous) {}
    [[nodiscard]] std::uint64_t octets_sous(const fs::path& dossier) const {
        std::uint64_t n = 0;
        for (const auto& [chemin, octets] : octets_)
            if (chemin == dossier.lexically_normal()) n += octets;
        return n;
    }

    plateforme::ResultatSys<plateforme::FichierEcrit> ouvrir(const fs::path& c,
                                                             plateforme::Creation k,
                                                             mode_t m) override {
        return d_.ouvrir(c, k, m);
    }
    plateforme::ResultatSys<void> ecrire(plateforme::FichierEcrit& f,
                                         std::span<const std::uint8_t> o) override {
        octets_[f.chemin.parent_path().lexically_normal()] += o.size();
        return d_.ecrire(f, o);
    }
    plateforme::ResultatSys<void> vider(plateforme::FichierEcrit& f) override {
        return d_.vider(f);
    }
    plateforme::ResultatSys<void> tronquer(plateforme::FichierEcrit& f, std::uint64_t t) override {
        return d_.tronquer(f, t);
    }
    plateforme::ResultatSys<void> vider_dossier(const fs::path& d) override {
        return d_.vider_dossier(d);
    }
    plateforme::ResultatSys<void> renommer(const fs::path& s, const fs::path& d, bool r) override {
        return d_.renommer(s, d, r);
    }
    plateforme::ResultatSys<void> supprimer(const fs::path& c) override { return d_.supprimer(c); }
    plateforme::ResultatSys<void> creer_dossier(const fs::path& c, mode_t m, bool e) override {
        return d_.creer_dossier(c, m, e);
    }
    plateforme::ResultatSys<plateforme::FichierEcrit> ouvrir_dans(int dossier,
                                                                  const std::string& nom,
                                                                  plateforme::Creation k,
                                                                  mode_t m) override {
        return d_.ouvrir_dans(dossier, nom, k, m);
    }
    plateforme::ResultatSys<void> vider_dossier_ouvert(int dossier) override {
        return d_.vider_dossier_ouvert(dossier);
    }
    plateforme::ResultatSys<void> renommer_dans(int de, const std::string& a, int vers,
                                                const std::string& b, bool r) override {
        return d_.renommer_dans(de, a, vers, b, r);
    }
    plateforme::ResultatSys<void> supprimer_dans(int dossier, const std::string& nom,
                                                 bool vide) override {
        return d_.supprimer_dans(dossier, nom, vide);
    }
    plateforme::ResultatSys<void> creer_dossier_dans(int dossier, const std::string& nom,
                                                     mode_t m) override {
        return d_.creer_dossier_dans(dossier, nom, m);
    }

  private:
    plateforme::FichiersFragiles& d_;
    std::map<fs::path, std::uint64_t> octets_;
};

// What one measured step cost in flushes and in bytes of plans and key tables.
struct Compte {
    std::uint64_t vidages = 0, plans = 0, cles = 0;
};
Compte compter(const OctetsParDossier& o, const plateforme::FichiersFragiles& f,
               const fs::path& donnees) {
    return {f.appels(plateforme::Appel::Vider) + f.appels(plateforme::Appel::ViderDossier),
            o.octets_sous(donnees / "plans"), o.octets_sous(donnees / "carnet" / "cles")};
}
Compte operator-(const Compte& a, const Compte& b) {
    return {a.vidages - b.vidages, a.plans - b.plans, a.cles - b.cles};
}

// A service of its own data folder, driven request by request as the socket server would.
class Banc {
  public:
    Banc(const fs::path& racine, plateforme::Fichiers& fichiers) : racine_(racine) {
        crypto_sign_keypair(publique_.data(), secrete_.data());
        service_ = std::move(
            *tesku_service::service::Service::ouvrir(racine / "donnees", nullptr, fichiers));
        (void)service_->traiter(Requete::PresenceEnregistrerCle{
            {publique_.begin(), publique_.end()}, tesku_objets::TypeCle::Ed25519});
    }
    Reponse avec_preuve(const std::function<Requete(std::optional<api::Octets>)>& r) {
        auto rep = service_->traiter(r(std::nullopt));
        auto* pr = std::get_if<Reponse::PresenceRequise>(&rep);
        if (!pr) return rep;
        const auto& d = pr->defi;
        tesku_travaux::presence::Defi defi{d.nonce, d.personne, d.tube, d.verbe, d.valeur, d.emis};
        const auto m = defi.message();
        std::vector<std::uint8_t> sig(crypto_sign_BYTES);
        crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), secrete_.data());
        auto p =
            service_->traiter(Requete::PresenceRepondre{{d.nonce.begin(), d.nonce.end()}, sig});
        return service_->traiter(r(std::get<Reponse::Preuve>(p).reference));
    }
    // Covers the folder, runs a job whose edits `modifier` makes in the copy, and keeps them all.
    std::string preparer(const fs::path& reel,
                         const std::function<void(const fs::path&)>& modifier) {
        (void)avec_preuve([&](auto p) {
            return Requete{Requete::ReglagesAjouterDossier{reel.string(), std::move(p)}};
        });
        auto o = std::get<Reponse::TravailOuvert>(
            service_->traiter(Requete::TravauxOuvrir{reel.string(), "claude"}));
        modifier(o.double_);
        (void)service_->traiter(Requete::TravauxFin{o.travail, 0});
        (void)service_->traiter(Requete::RevueGarderLeReste{o.travail});
        auto revue = std::get<Reponse::Revue>(service_->traiter(Requete::RevueCartes{o.travail}));
        for (const auto& c : revue.vue.cartes) {
            if (!c.en_attente || c.choix.empty()) continue;
            auto choix = c.choix.front().first;
            for (const auto& [ch, libelle] : c.choix)
                if (ch == tesku_objets::Choix::Garder) choix = ch;
            (void)service_->traiter(Requete::RevueDecider{o.travail, c.id, choix});
        }
        return o.travail;
    }
    Reponse appliquer(const std::string& t) {
        return avec_preuve([&](auto p) {
            return Requete{Requete::RevueAppliquer{t, std::move(p)}};
        });
    }
    Reponse defaire(const std::string& t) {
        auto plan =
            std::get<Reponse::PlanRetour>(service_->traiter(Requete::RetourPlan{t, std::nullopt}));
        return avec_preuve([&](auto p) {
            return Requete{Requete::RetourExecuter{plan.vue.plan, std::move(p)}};
        });
    }

  private:
    fs::path racine_;
    std::unique_ptr<tesku_service::service::Service> service_;
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publique_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secrete_{};
};

// One world of a measured run, of its own data and real folders: its service goes through the
// system's file interface when timed, or through the counting one when its flushes and bytes
// are counted.
struct MondeMesure {
    MondeMesure(const fs::path& dossier, bool compter_appels)
        : chemin(dossier),
          reel(chemin / "proj"),
          banc(chemin, compter_appels ? static_cast<plateforme::Fichiers&>(octets)
                                      : plateforme::fichiers_systeme()) {}
    [[nodiscard]] Compte compte() const { return compter(octets, fragiles, chemin / "donnees"); }
    [[nodiscard]] std::uint64_t vidages_dossiers() const {
        return fragiles.appels(plateforme::Appel::ViderDossier);
    }

    plateforme::FichiersFragiles fragiles;
    OctetsParDossier octets{fragiles};
    fs::path chemin, reel;
    Banc banc;
};

fs::path dossier_de_travail(const std::string& nom) {
    fs::path d =
        fs::temp_directory_path() / ("gruv-bench-" + nom + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The median of a few ratios, and their spread.
struct Repartition {
    double mediane = 0, min = 0, max = 0;
};
Repartition repartition(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double m = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {m, v.front(), v.back()};
}

// The files of the measure, and the bare durable writes of them that a merge is weighed against.
struct Fichiers500 {
    std::vector<std::string> avant, apres;
    static std::string nom(std::size_t i) {
        return "d" + std::to_string(i % 10) + "/f" + std::to_string(i);
    }
    Fichiers500() {
        std::mt19937_64 g(7);
        for (std::size_t i = 0; i < nombre_fichiers; ++i) {
            avant.push_back(octets_aleatoires(taille_fichier, g));
            apres.push_back(octets_aleatoires(taille_fichier, g));
        }
    }
};

// What a careful bare merge of the files must do, on the same file system as the service's
// data: each new content written to a sibling, flushed, renamed over the file it replaces, and
// the folder flushed. The files it replaces are there before, as the real files are before a
// merge. `contenus` alternates between rounds, so that each round replaces what the last wrote.
double ecritures_nues(const fs::path& nu, const std::vector<std::string>& contenus,
                      benchmark::State& state) {
    const auto debut = Horloge::now();
    for (std::size_t i = 0; i < nombre_fichiers; ++i) {
        const fs::path p = nu / Fichiers500::nom(i);
        const fs::path tmp = p.string() + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, contenus[i].data(), contenus[i].size()) < 0)
            state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
        if (::rename(tmp.c_str(), p.c_str()) != 0) state.SkipWithError("rename");
        const int d = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(d);
        ::close(d);
    }
    return secondes(debut);
}

// A prepared world whose merge of the files is ready to run: the real folder holds the old
// contents, the job's copy the new ones, every change kept.
std::unique_ptr<MondeMesure> monde_pret(const fs::path& dossier, bool compter_appels,
                                        const Fichiers500& f, std::string& travail) {
    auto m = std::make_unique<MondeMesure>(dossier, compter_appels);
    for (std::size_t i = 0; i < nombre_fichiers; ++i)
        ecrire(m->reel / Fichiers500::nom(i), f.avant[i]);
    travail = m->banc.preparer(m->reel, [&](const fs::path& copie) {
        for (std::size_t i = 0; i < nombre_fichiers; ++i)
            ecrire(copie / Fichiers500::nom(i), f.apres[i]);
    });
    return m;
}

void verifier_fusion(const Reponse& a, benchmark::State& state) {
    if (!std::holds_alternative<Reponse::Applique>(a) || !std::get<Reponse::Applique>(a).clos)
        state.SkipWithError(
            ("merge did not close the job: " +
             std::visit([](const auto& v) { return std::string(v.nom_variante); }, a))
                .c_str());
}

// What a merge and an undo of 500 modified 8 KB files cost against the bare durable writes of
// the same 500 files. The timed worlds are all prepared first and everything written is on
// the disk before the first round; then each round times the bare writes, a merge, the bare
// writes, its undo and the bare writes again, so that a step is weighed against the bare
// writes just around it, and the machine's changes of load fall on both sides alike. The
// median ratio over the rounds is the measure; the lowest and highest show the spread. The
// flushes and bytes are counted in one more world through the counting interface.
void BM_FusionEtRetour(benchmark::State& state) {
    constexpr int tours = 5;
    const Fichiers500 f;
    for (auto _ : state) {
        const fs::path base = dossier_de_travail("fusion");
        const fs::path nu = base / "nu";
        for (std::size_t i = 0; i < nombre_fichiers; ++i)
            ecrire(nu / Fichiers500::nom(i), f.avant[i]);
        std::vector<std::unique_ptr<MondeMesure>> mondes;
        mondes.reserve(tours);
        std::vector<std::string> travaux(tours);
        for (int k = 0; k < tours; ++k)
            mondes.push_back(
                monde_pret(base / ("mesure" + std::to_string(k)), false, f, travaux[k]));
        ::sync();

        std::vector<double> fusions, retours, nues, r_fusion, r_retour, cpu_fusion, cpu_nue;
        bool nouveau = true;
        const auto nue = [&] {
            const double c0 = secondes_processeur();
            const double d = ecritures_nues(nu, nouveau ? f.apres : f.avant, state);
            cpu_nue.push_back(secondes_processeur() - c0);
            nouveau = !nouveau;
            nues.push_back(d);
            return d;
        };
        for (int k = 0; k < tours; ++k) {
            auto& m = *mondes[static_cast<std::size_t>(k)];
            const double avant = nue();
            const double c0 = secondes_processeur();
            auto t0 = Horloge::now();
            verifier_fusion(m.banc.appliquer(travaux[k]), state);
            const double d_fusion = secondes(t0);
            cpu_fusion.push_back(secondes_processeur() - c0);
            const double entre = nue();
            t0 = Horloge::now();
            if (!std::holds_alternative<Reponse::Fait>(m.banc.defaire(travaux[k])))
                state.SkipWithError("undo failed");
            const double d_retour = secondes(t0);
            const double apres = nue();
            fusions.push_back(d_fusion);
            retours.push_back(d_retour);
            r_fusion.push_back(d_fusion / ((avant + entre) / 2));
            r_retour.push_back(d_retour / ((entre + apres) / 2));
        }
        mondes.clear();

        std::string t;
        auto m = monde_pret(base / "compte", true, f, t);
        const auto c0 = m->compte();
        const auto d0 = m->vidages_dossiers();
        verifier_fusion(m->banc.appliquer(t), state);
        const auto c1 = m->compte();
        const auto d1 = m->vidages_dossiers();
        if (!std::holds_alternative<Reponse::Fait>(m->banc.defaire(t)))
            state.SkipWithError("undo failed");
        const Compte c_fusion = c1 - c0, c_retour = m->compte() - c1;
        const std::uint64_t dossiers_fusion = d1 - d0;
        m.reset();

        const auto par_fichier = [](std::uint64_t n) {
            return static_cast<double>(n) / nombre_fichiers;
        };
        const auto rf = repartition(r_fusion), rr = repartition(r_retour);
        state.counters["nue_ms"] = repartition(nues).mediane * 1000;
        state.counters["fusion_ms"] = repartition(fusions).mediane * 1000;
        state.counters["nue_processeur_ms"] = repartition(cpu_nue).mediane * 1000;
        state.counters["fusion_processeur_ms"] = repartition(cpu_fusion).mediane * 1000;
        state.counters["retour_ms"] = repartition(retours).mediane * 1000;
        state.counters["fusion_sur_nue"] = rf.mediane;
        state.counters["fusion_sur_nue_min"] = rf.min;
        state.counters["fusion_sur_nue_max"] = rf.max;
        state.counters["retour_sur_nue"] = rr.mediane;
        state.counters["retour_sur_nue_min"] = rr.min;
        state.counters["retour_sur_nue_max"] = rr.max;
        state.counters["vidages_fusion_par_fichier"] = par_fichier(c_fusion.vidages);
        state.counters["dont_dossiers_fusion_par_fichier"] = par_fichier(dossiers_fusion);
        state.counters["vidages_retour_par_fichier"] = par_fichier(c_retour.vidages);
        state.counters["octets_plans_fusion_par_fichier"] = par_fichier(c_fusion.plans);
        state.counters["octets_cles_fusion_par_fichier"] = par_fichier(c_fusion.cles);
        state.counters["octets_plans_retour_par_fichier"] = par_fichier(c_retour.plans);
        state.counters["octets_cles_retour_par_fichier"] = par_fichier(c_retour.cles);
        fs::remove_all(base);
    }
}
BENCHMARK(BM_FusionEtRetour)->Iterations(1)->Unit(benchmark::kMillisecond);

// A world whose merge of n new 8 KB files, 50 to a folder, is ready to run.
std::unique_ptr<MondeMesure> creations_pretes(const fs::path& dossier, std::size_t n,
                                              bool compter_appels, std::string& travail) {
    std::mt19937_64 g(11);
    const std::size_t dossiers = std::max<std::size_t>(1, n / 50);
    auto m = std::make_unique<MondeMesure>(dossier, compter_appels);
    ecrire(m->reel / "LISEZMOI", "projet\n");
    travail = m->banc.preparer(m->reel, [&](const fs::path& copie) {
        for (std::size_t i = 0; i < n; ++i)
            ecrire(copie / ("n" + std::to_string(i % dossiers) + "/c" + std::to_string(i)),
                   octets_aleatoires(taille_fichier, g));
    });
    return m;
}

double fusionner(MondeMesure& m, const std::string& travail, benchmark::State& state) {
    const auto t0 = Horloge::now();
    auto a = m.banc.appliquer(travail);
    const double d = secondes(t0);
    if (const auto* ap = std::get_if<Reponse::Applique>(&a); !ap || !ap->clos) {
        const auto* e = std::get_if<Reponse::Erreur>(&a);
        state.SkipWithError(("merge did not close the job: " + (ap  ? ap->message
                                                                : e ? e->code + " " + e->message
                                                                    : "?"))
                                .c_str());
    }
    return d;
}

// The flushes and bytes of plans and key tables of a merge of n created files.
Compte compter_creations(const fs::path& base, std::size_t n, benchmark::State& state) {
    std::string t;
    auto m = creations_pretes(base / ("compte-" + std::to_string(n)), n, true, t);
    const auto c0 = m->compte();
    (void)fusionner(*m, t, state);
    return m->compte() - c0;
}

// How a merge of created files grows: ten times as many files, measured in the same run. A plan
// is stored whole within 1 MiB, which a merge of 5,000 new files would outgrow (it is refused
// before anything is touched), so the two sizes are 1,000 and 100. The worlds are prepared and
// on the disk first; each round then merges the small and the large one, and the median of the
// rounds' ratios is the measure.
void BM_FusionCreations(benchmark::State& state) {
    constexpr std::size_t petit_n = 100, grand_n = 1000;
    constexpr int tours = 3;
    for (auto _ : state) {
        const fs::path base = dossier_de_travail("creations");
        std::vector<std::pair<std::unique_ptr<MondeMesure>, std::string>> petits, grands;
        for (int k = 0; k < tours; ++k) {
            const std::string s = std::to_string(k);
            std::string t;
            auto m = creations_pretes(base / ("petit" + s), petit_n, false, t);
            petits.emplace_back(std::move(m), t);
            m = creations_pretes(base / ("grand" + s), grand_n, false, t);
            grands.emplace_back(std::move(m), t);
        }
        ::sync();
        std::vector<double> d_petit, d_grand, ratios;
        for (std::size_t k = 0; k < tours; ++k) {
            d_petit.push_back(fusionner(*petits[k].first, petits[k].second, state));
            d_grand.push_back(fusionner(*grands[k].first, grands[k].second, state));
            ratios.push_back(d_grand.back() / d_petit.back());
        }
        petits.clear();
        grands.clear();
        const Compte petit = compter_creations(base, petit_n, state);
        const Compte grand = compter_creations(base, grand_n, state);
        const auto par_fichier = [](std::uint64_t x, std::size_t n) {
            return static_cast<double>(x) / static_cast<double>(n);
        };
        const auto r = repartition(ratios);
        state.counters["fusion_100_ms"] = repartition(d_petit).mediane * 1000;
        state.counters["fusion_1000_ms"] = repartition(d_grand).mediane * 1000;
        state.counters["mille_sur_cent"] = r.mediane;
        state.counters["mille_sur_cent_min"] = r.min;
        state.counters["mille_sur_cent_max"] = r.max;
        state.counters["vidages_par_fichier_100"] = par_fichier(petit.vidages, petit_n);
        state.counters["vidages_par_fichier_1000"] = par_fichier(grand.vidages, grand_n);
        state.counters["octets_plans_par_fichier_100"] = par_fichier(petit.plans, petit_n);
        state.counters["octets_plans_par_fichier_1000"] = par_fichier(grand.plans, grand_n);
        state.counters["octets_cles_par_fichier_100"] = par_fichier(petit.cles, petit_n);
        state.counters["octets_cles_par_fichier_1000"] = par_fichier(grand.cles, grand_n);
        fs::remove_all(base);
    }
}
BENCHMARK(BM_FusionCreations)->Iterations(1)->Unit(benchmark::kMillisecond);

std::uint64_t pic_memoire_ko() {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind("VmHWM:", 0) == 0) return std::stoull(ligne.substr(6));
    return 0;
}

// The peak resident memory while one changed file of 1 GiB is merged (the peak is reset first).
void BM_FusionGrosFichier(benchmark::State& state) {
    constexpr std::size_t gio = std::size_t{1} << 30;
    for (auto _ : state) {
        const fs::path base = dossier_de_travail("gros");
        const fs::path reel = base / "proj";
        {
            fs::create_directories(reel);
            std::ofstream f(reel / "gros.bin", std::ios::binary);
            std::string bloc(1 << 20, 'a');
            for (std::size_t i = 0; i < gio / bloc.size(); ++i) f.write(bloc.data(), bloc.size());
        }
        Banc banc(base, plateforme::fichiers_systeme());
        const std::string t = banc.preparer(reel, [&](const fs::path& copie) {
            const int fd = ::open((copie / "gros.bin").c_str(), O_WRONLY | O_CLOEXEC);
            if (::pwrite(fd, "b", 1, gio / 2) != 1) state.SkipWithError("pwrite");
            ::close(fd);
        });
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t avant = pic_memoire_ko();
        const auto t0 = Horloge::now();
        auto a = banc.appliquer(t);
        const double d = secondes(t0);
        if (!std::holds_alternative<Reponse::Applique>(a) || !std::get<Reponse::Applique>(a).clos)
            state.SkipWithError("merge did not close the job");
        state.counters["pic_Mio"] = static_cast<double>(pic_memoire_ko()) / 1024;
        state.counters["pic_avant_Mio"] = static_cast<double>(avant) / 1024;
        state.counters["fusion_s"] = d;
        fs::remove_all(base);
    }
}
BENCHMARK(BM_FusionGrosFichier)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return 1;
    tesku_service::langue::imposer(tesku_service::langue::Langue::Francais);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
