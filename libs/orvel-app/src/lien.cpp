#include "orvel_app/lien.hpp"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "orvel_pty/pty.hpp"
#include "orvel_tesku/integration.hpp"
#include "tesku_service/transport/serveur.hpp"

namespace orvel_app {

namespace fs = std::filesystem;

Environnement environnement_processus() {
    return [](std::string_view nom) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(nom).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
}

namespace {
bool rempli(const std::optional<std::string>& v) {
    return v && !v->empty();
}
}  // namespace

fs::path chemin_pont(const fs::path& temp, std::uint64_t pid) {
    const std::string nom = "orvel-" + std::to_string(pid) + ".sock";
    fs::path chemin = temp / nom;
    // A Unix socket address holds 104 bytes with its terminating zero.
    if (chemin.native().size() >= 104) chemin = fs::path("/tmp") / nom;
    return chemin;
}

bool shell_est_zsh(const std::optional<std::string>& shell) {
    if (!shell) return false;
    const auto barre = shell->rfind('/');
    return std::string_view(*shell).substr(barre == std::string::npos ? 0 : barre + 1) == "zsh";
}

fs::path dossier_temporaire() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

std::optional<Emplacements> emplacements_lien(const Environnement& env, bool test,
                                              std::uint64_t pid, const fs::path& temp) {
    if (env("ORVEL_SANS_TESKU")) return std::nullopt;
    const auto donnees = env("ORVEL_TESKU_DONNEES");
    if (test && !rempli(donnees)) return std::nullopt;
    Emplacements e;
    e.donnees =
        rempli(donnees) ? fs::path(*donnees) : tesku_service::transport::donnees_par_defaut();
    const auto socket = env("ORVEL_TESKU_SOCKET");
    e.socket = rempli(socket) ? fs::path(*socket)
                              : e.donnees / std::string(tesku_service::transport::nom_socket);
    e.pont = chemin_pont(temp, pid);
    return e;
}

Paires environnement_session(const Paires& lien, std::uint64_t numero) {
    Paires r = lien;
    r.emplace_back("ORVEL_SESSION", std::to_string(numero));
    return r;
}

namespace {

// The launcher beside the running program, when it is a regular file.
std::optional<fs::path> lanceur() {
    std::error_code ec;
    const fs::path moi = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    fs::path l = moi.parent_path() / "orvel-tesku";
    if (!fs::is_regular_file(l, ec)) return std::nullopt;
    return l;
}

// PATH with the launcher's folder in front, unless it is there already: the launcher's own
// texts tell the person to run it.
std::optional<std::string> path_avec(const fs::path& dossier,
                                     const std::optional<std::string>& path) {
    const std::string& d = dossier.native();
    if (!path) return d;
    std::string_view reste = *path;
    for (;;) {
        const auto deux_points = reste.find(':');
        if (reste.substr(0, deux_points) == d) return std::nullopt;
        if (deux_points == std::string_view::npos) break;
        reste.remove_prefix(deux_points + 1);
    }
    return d + ":" + *path;
}

// Prepares the shell integration for zsh in `dossier` and adds to `paires` what points zsh at
// it; nothing, with the reason on the error stream, when it could not be prepared.
std::optional<fs::path> integrer_zsh(const fs::path& dossier, const fs::path& lanceur,
                                     const Environnement& env, Paires& paires) {
    auto r = orvel_tesku::integration::preparer_zsh(dossier, lanceur);
    if (!r) {
        // The error stream is the only place to say it; the link goes on without it.
        (void)std::fprintf(stderr,
                           "orvel : intégration du shell impossible (%s) ; les assistants ne "
                           "passent pas par Gruvelin.\n",
                           std::strerror(r.error().code));
        return std::nullopt;
    }
    if (const auto origine = env("ZDOTDIR"); rempli(origine))
        paires.emplace_back("ORVEL_ZDOTDIR_ORIGINE", *origine);
    paires.emplace_back("ZDOTDIR", r->native());
    return *r;
}

}  // namespace

LienProtection preparer_lien(bool sans_commande, bool test, Proxy proxy, CorpsProtection corps) {
    const auto env = environnement_processus();
    const auto pid = static_cast<std::uint64_t>(::getpid());
    const fs::path temp = dossier_temporaire();
    auto lieux = emplacements_lien(env, test, pid, temp);
    if (!lieux) return std::nullopt;

    Paires paires{{"ORVEL_PONT", lieux->pont.native()},
                  {"ORVEL_JETON", orvel_tesku::pont::jeton_neuf()},
                  {"TESKU_DONNEES", lieux->donnees.native()},
                  {"TESKU_SOCKET", lieux->socket.native()}};
    const std::string jeton = paires[1].second;

    std::optional<fs::path> zsh;
    const auto l = lanceur();
    // Decided on the shell that is really started: with SHELL unset, that is zsh too.
    if (l && sans_commande && shell_est_zsh(orvel_pty::shell_de_connexion()))
        zsh = integrer_zsh(temp / ("orvel-" + std::to_string(pid) + "-zsh"), *l, env, paires);

    if (l) {
        if (auto path = path_avec(l->parent_path(), env("PATH")))
            paires.emplace_back("PATH", std::move(*path));
    }

    auto [emetteur, recepteur] = canal::creer<MessagePanneau>();
    auto image = std::make_shared<ImagePartagee>();
    auto fermeture = std::make_shared<FermetureLien>();
    EntreeProtection entree{std::move(recepteur),
                            std::move(proxy),
                            lieux->donnees,
                            lieux->socket,
                            lieux->pont,
                            jeton,
                            image,
                            fermeture,
                            zsh.has_value()};
    try {
        std::thread fil([corps = std::move(corps), entree = std::move(entree)]() mutable {
            ::pthread_setname_np(::pthread_self(), "orvel-tesku");
            corps(std::move(entree));
        });
        fil.detach();
    } catch (const std::system_error& e) {
        // The error stream is the only place to say it; the link is off in any case.
        (void)std::fprintf(stderr, "orvel : fil de Gruvelin impossible (%s).\n",
                           std::strerror(e.code().value()));
        return std::nullopt;
    }
    return LienActif{std::move(emetteur), std::move(paires), lieux->pont,
                     std::move(zsh),      std::move(image),  std::move(fermeture)};
}

void nettoyer_lien(const LienActif& lien) {
    std::lock_guard g(lien.fermeture->verrou);
    lien.fermeture->fermee = true;
    std::error_code ec;
    fs::remove(lien.pont, ec);
    if (lien.zsh) fs::remove_all(*lien.zsh, ec);
}

}  // namespace orvel_app
