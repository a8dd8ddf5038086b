// `gruv true` in a small covered folder, from the launcher's start to its exit (the job opened
// and closed with the real service, the sandbox tried once, then run), against two bare
// bubblewrap runs of `true`. Compare the figures within one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "banc.hpp"

namespace {

int executer(std::vector<std::string> a, const std::vector<std::string>& env, const char* ou) {
    std::vector<char*> argv, envp;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nul = ::open("/dev/null", O_RDWR);
        if (nul < 0 || ::dup2(nul, 0) < 0 || ::dup2(nul, 1) < 0 || ::dup2(nul, 2) < 0 ||
            ::chdir(ou) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return statut;
}

void gruv_true(benchmark::State& etat) {
    for (auto _ : etat) {
        etat.PauseTiming();
        // A job leaves its folder waiting for review: each run gets a covered folder of its own.
        auto b = std::make_unique<banc::Banc>();
        for (int i = 0; i < 3; ++i) std::ofstream(b->reel / ("f" + std::to_string(i))) << "x";
        if (!b->presence->couvrir(b->reel.string())) etat.SkipWithError("couverture refusée");
        const auto env = b->environnement();
        etat.ResumeTiming();
        executer({GRUV_LANCEUR, "gruv", "true"}, env, b->reel.c_str());
        etat.PauseTiming();
        b.reset();
        etat.ResumeTiming();
    }
}
BENCHMARK(gruv_true)->Unit(benchmark::kMillisecond)->UseRealTime();

void bwrap_deux_fois(benchmark::State& etat) {
    const std::vector<std::string> bwrap{
        "/usr/bin/bwrap", "--ro-bind",     "/",      "/",
        "--dev",          "/dev",          "--proc", "/proc",
        "--unshare-user", "--unshare-pid", "--",     "/usr/bin/true"};
    for (auto _ : etat) {
        executer(bwrap, {"PATH=/usr/bin:/bin"}, "/");
        executer(bwrap, {"PATH=/usr/bin:/bin"}, "/");
    }
}
BENCHMARK(bwrap_deux_fois)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
