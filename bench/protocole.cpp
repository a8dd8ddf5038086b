// The service socket: a small request's round trip beside a bare echo over the same kind of
// socket, and what decoding a 1 MiB frame costs in time and in memory allocated.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "tesku_service/api/lecture.hpp"
#include "tesku_service/transport/client.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_service/transport/trame.hpp"

namespace api = tesku_service::api;
namespace transport = tesku_service::transport;

// Bytes requested from the allocator, to show what a decoding holds. The replacement pair
// is malloc and free underneath, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<std::size_t> alloue{0};
void* operator new(std::size_t n) {
    alloue.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

class Fait : public transport::Gestionnaire {
  public:
    api::Reponse traiter(api::Requete) override { return api::Reponse::Fait{"ok"}; }
};

// A server on a fresh socket, for the life of the program.
const std::filesystem::path& socket_de_service() {
    static const std::filesystem::path chemin = [] {
        char modele[] = "/tmp/gruv-bench-XXXXXX";
        const std::filesystem::path dossier = ::mkdtemp(modele);
        const auto p = dossier / "tesku-api.sock";
        auto ecoute = transport::preparer_socket(p).value();
        auto service = std::make_shared<transport::ServicePartage>(std::make_unique<Fait>());
        std::thread([service, e = std::move(ecoute)] {
            (void)transport::accepter_connexions(service, e);
        }).detach();
        return p;
    }();
    return chemin;
}

void AllerRetourPetiteRequete(benchmark::State& etat) {
    transport::Client client(transport::connecter(socket_de_service()).value());
    for (auto _ : etat) {
        auto r = client.envoyer(api::Requete::TravauxLister{});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(AllerRetourPetiteRequete);

// The same exchange with no protocol: a frame of the same size echoed by a bare thread.
void EchoNu(benchmark::State& etat) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    std::thread echo([fd = fds[1]] {
        std::uint8_t tampon[64];
        for (;;) {
            const ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
            if (n <= 0 || ::send(fd, tampon, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
    });
    const auto requete = api::encoder_requete(api::Requete::TravauxLister{}).value();
    for (auto _ : etat) {
        (void)transport::ecrire_trame(fds[0], requete);
        auto r = transport::lire_trame(fds[0]);
        benchmark::DoNotOptimize(r);
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(EchoNu);

std::vector<std::uint8_t> trame_de_1_mio(int forme) {
    api::Requete r;
    if (forme == 0) {  // one large byte field
        r = api::Requete::PorteEnvoiEssai{"t", "POST", "h", "/", {}, api::Octets(700'000, 1)};
    } else {  // many short texts
        r = api::Requete::RetourRestaurer{"t", std::vector<std::string>(500'000, "a"), {}};
    }
    return api::encoder_requete(r).value();
}

void Decodage1Mio(benchmark::State& etat) {
    const auto trame = trame_de_1_mio(static_cast<int>(etat.range(0)));
    std::size_t avant = 0, apres = 0;
    for (auto _ : etat) {
        avant = alloue.load();
        auto r = api::decoder_requete(trame);
        apres = alloue.load();
        benchmark::DoNotOptimize(r);
    }
    etat.counters["octets_trame"] = static_cast<double>(trame.size());
    etat.counters["alloue_par_octet"] =
        static_cast<double>(apres - avant) / static_cast<double>(trame.size());
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * trame.size()));
}
BENCHMARK(Decodage1Mio)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
