/*
 * Carries a launcher call from its argument words to an exit status: it answers help, parses the
 * call, checks the environment, connects to the service, then runs the command and passes on its
 * result. Help gives 0, a malformed call or a missing environment gives 2, and a failed connection
 * or launch gives 1. The environment check comes before the variables are read, and the interrupt
 * handler is installed before the program starts.
 */
#include "orvel_tesku/principal.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/connexion.hpp"
#include "orvel_tesku/cycle.hpp"
#include "orvel_tesku/lanceur.hpp"
#include "orvel_tesku/pont.hpp"
#include "tesku_service/langue.hpp"

namespace orvel_tesku {

namespace {

using tesku_service::langue::t;

volatile sig_atomic_t interrompu = 0;
void noter_interruption(int) {
    interrompu = 1;
}

// Continues after a partial write: if 3 of 10 bytes go out, the other 7 are sent next. principal()
// ignores SIGPIPE, so a vanished reader shows up here as a failed write instead of killing the
// launcher.
void ecrire(int fd, const std::string& texte) {
    std::string_view reste = texte;
    while (!reste.empty()) {
        const ssize_t n = ::write(fd, reste.data(), reste.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed stream: nothing more can be said
        reste.remove_prefix(static_cast<std::size_t>(n));
    }
}

void dire(const std::string& message) {
    ecrire(2, "Gruvelin · " + assainir(message) + "\n");
}

// 1250 ms becomes 1 s and 250,000,000 ns. nanosleep stores the time left in `reste`, so a signal
// resumes the wait rather than restarting it.
void attendre_ms(long ms) {
    struct timespec reste {
        ms / 1000, (ms % 1000) * 1'000'000
    };
    while (::nanosleep(&reste, &reste) != 0 && errno == EINTR) {
    }
}

std::optional<std::string> variable(const char* nom) {
    const char* v = std::getenv(nom);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

int principal(const std::vector<std::string>& mots) {
    (void)::signal(SIGPIPE, SIG_IGN);  // cannot fail for this signal
    if (lanceur::demande_aide(mots)) {
        ecrire(1, std::string(lanceur::aide()));
        return 0;
    }
    const auto appel = lanceur::lire_appel(mots);
    if (!appel) {
        ecrire(2, std::string(lanceur::ligne_usage()) + "\n");
        return 2;
    }
    if (!lanceur::environnement_present()) {
        dire(lanceur::pas_lance(appel->assistant,
                                t("ce lanceur s'utilise depuis Gruvelin",
                                  "this launcher is meant to be used from Gruvelin")));
        return 2;
    }
    const std::filesystem::path donnees = *variable("TESKU_DONNEES");
    const std::filesystem::path socket = *variable("TESKU_SOCKET");
    // The terminal's service may be starting: about three seconds of retries.
    auto tesku = connexion::Tesku::connecter(donnees, socket);
    // One attempt was made above; up to 60 more follow, each after 50 ms, which makes 3000 ms of
    // waiting at most. Only the last error is reported.
    for (int essai = 0; !tesku && essai < 60; ++essai) {
        attendre_ms(50);
        tesku = connexion::Tesku::connecter(donnees, socket);
    }
    if (!tesku) {
        dire(lanceur::pas_lance(appel->assistant, tesku.error()));
        return 1;
    }
    // An interrupt typed at the terminal reaches the program, not the launcher, which always
    // closes its job.
    struct sigaction a {};
    // A handler rather than SIG_IGN: exec resets a caught signal to its default, whereas an
    // ignored one would stay ignored in the program started.
    a.sa_handler = noter_interruption;
    sigemptyset(&a.sa_mask);
    (void)::sigaction(SIGINT, &a, nullptr);  // without it the launcher only dies sooner

    std::error_code e;
    // The error_code form does not throw when the current folder has been removed; "." is used
    // instead.
    std::filesystem::path dossier = std::filesystem::current_path(e);
    if (e) dossier = ".";
    auto options = lanceur::Options::par_defaut();
    options.hors_ligne = appel->hors_ligne;
    const pont::RappelPont rappel(*variable("ORVEL_PONT"), *variable("ORVEL_JETON"),
                                  lanceur::lire_session(variable("ORVEL_SESSION")));
    auto issue =
        lanceur::lancer_avec(*tesku, dossier, appel->assistant, appel->commande, rappel, options);
    if (!issue) {
        dire(issue.error());
        return 1;
    }
    // Without an exit code to translate, the launcher reports plain failure.
    return issue->code_sortie ? lanceur::statut_de_sortie(*issue->code_sortie) : 1;
}

}  // namespace orvel_tesku
