// A key press in the panel's list of a review with 10,000 changed files: the rows are rebuilt
// from the tree, but only the rows inside the window are formatted. The counters report how
// many rows the list holds and how many one screen formats. And the one-second tick of the
// live tracking over a copy of 20,000 unchanged files, beside a bare walk that only lstats
// every entry: the tick should cost at most twice the walk.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "orvel_tesku/suivi.hpp"

#include "orvel_tesku/panneau/panneau.hpp"
#include "tesku_service/transport/serveur.hpp"

namespace {

namespace api = tesku_service::api;
namespace transport = tesku_service::transport;
namespace panneau = orvel_tesku::panneau;

// Only the version exchange: the key presses ask the service nothing.
class Version final : public transport::Gestionnaire {
  public:
    api::Reponse traiter(api::Requete) override { return api::Reponse::Version{{1, 3}, "0", true}; }
};

api::VueRevue revue(std::size_t n) {
    api::VueRevue r{"t1", api::EtatTravail::EnRevue, true, false, false, {}};
    for (std::size_t i = 0; i < n; ++i) {
        api::VueCarte c;
        c.id = "c" + std::to_string(i);
        c.titre = "change";
        c.choix = {{api::Choix::Jeter, "Discard"}, {api::Choix::Garder, "Keep"}};
        c.en_attente = true;
        c.chemins = {"d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt"};
        r.cartes.push_back(std::move(c));
    }
    return r;
}

void BM_ToucheDansUneLongueListe(benchmark::State& etat) {
    const auto dossier =
        std::filesystem::temp_directory_path() / ("bench-panneau-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier);
    const auto socket = dossier / "tesku-api.sock";
    auto poignee = std::make_shared<transport::ServicePartage>(std::make_unique<Version>());
    auto ecoute = transport::preparer_socket(socket);
    if (!ecoute) {
        etat.SkipWithError("socket");
        return;
    }
    std::thread boucle([&] { (void)transport::accepter_connexions(poignee, *ecoute); });
    {
        auto tesku = orvel_tesku::connexion::Tesku::connecter(dossier, socket);
        panneau::Panneau p(std::move(*tesku), "★");
        p.revue.emplace(revue(static_cast<std::size_t>(etat.range(0))));
        p.ouvrir();
        std::uint64_t formatees = 0;
        for (auto _ : etat) {
            benchmark::DoNotOptimize(p.touche(panneau::Touche::de(panneau::GenreTouche::Bas)));
            benchmark::DoNotOptimize(p.dessiner_ecran(120, 40));
            formatees = p.ecran_liste(120, 40).formatees;
        }
        etat.counters["rangees"] = static_cast<double>(p.rangees.size());
        etat.counters["rangees_formatees"] = static_cast<double>(formatees);
    }
    ::shutdown(ecoute->get(), SHUT_RDWR);
    boucle.join();
    std::filesystem::remove_all(dossier);
}
BENCHMARK(BM_ToucheDansUneLongueListe)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A copy of 20,000 small files in 200 folders, made once.
const std::filesystem::path& copie_20000() {
    static const std::filesystem::path d = [] {
        const auto racine =
            std::filesystem::temp_directory_path() / ("bench-suivi-" + std::to_string(::getpid()));
        for (int i = 0; i < 200; ++i) {
            const auto sous = racine / ("d" + std::to_string(i));
            std::filesystem::create_directories(sous);
            for (int j = 0; j < 100; ++j) std::ofstream(sous / ("f" + std::to_string(j))) << j;
        }
        return racine;
    }();
    return d;
}

std::uint64_t marcher(const std::string& dossier) {
    std::uint64_t n = 0;
    DIR* flux = ::opendir(dossier.c_str());
    if (!flux) return 0;
    while (const dirent* e = ::readdir(flux)) {
        const std::string_view nom = e->d_name;
        if (nom == "." || nom == "..") continue;
        const std::string chemin = dossier + "/" + e->d_name;
        struct stat st {};
        if (::lstat(chemin.c_str(), &st) != 0) continue;
        ++n;
        if (S_ISDIR(st.st_mode)) n += marcher(chemin);
    }
    ::closedir(flux);
    return n;
}

void BM_MarcheLstat(benchmark::State& etat) {
    const auto racine = copie_20000().string();
    for (auto _ : etat) benchmark::DoNotOptimize(marcher(racine));
}
BENCHMARK(BM_MarcheLstat)->Unit(benchmark::kMillisecond);

void BM_TickSansChangement(benchmark::State& etat) {
    auto suivi = orvel_tesku::suivi::Suivi::commencer("/nonexistent", copie_20000());
    for (auto _ : etat) benchmark::DoNotOptimize(suivi.mesurer());
}
BENCHMARK(BM_TickSansChangement)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code e;
    std::filesystem::remove_all(
        std::filesystem::temp_directory_path() / ("bench-suivi-" + std::to_string(::getpid())), e);
    return 0;
}
