/*
 * Runs an external confirmation dialog as a child process and turns its line-based replies into a
 * confirmed, cancelled or failed result. The exchange is strictly one command, then one reply:
 * demander launches the program over two pipes, reads its greeting, sets the texts and finally
 * asks for the answer. A Dialogue object owns the child and this side's pipe ends, so once the
 * launch has succeeded every return path closes the pipes and reaps the child.
 */
#include "plateforme/confirmation.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "plateforme/processus.hpp"
#include "socle/descripteur.hpp"

extern char** environ;

namespace plateforme::confirmation {

namespace {

// The dialog's refusal code for a cancelled operation (source pinentry, "canceled").
constexpr std::string_view code_annule = "83886179";

struct Dialogue {
    pid_t pid = -1;
    socle::Descripteur entree;  // what we write to it
    socle::Descripteur sortie;  // what we read from it
    // Bytes read but not yet used. One read may bring half a line or several lines, so the rest
    // must survive from one call of reponse to the next.
    std::string tampon;

    // Closing the pipes comes first, since the child sees end of input only then. The wait is 50
    // tries of 20 ms, about one second, before SIGKILL; the last waitpid then blocks so that no
    // zombie remains. With pid still -1, as after a failed launch, there is nothing to wait for.
    ~Dialogue() {
        if (pid > 0) {
            entree.fermer();
            sortie.fermer();
            int statut = 0;
            // The dialog ends on end of input; a stuck one is ended rather than waited on.
            for (int essai = 0; essai < 50; ++essai) {
                // WNOHANG gives 0 while the child still runs, so only a result equal to pid means
                // that it has been reaped.
                if (::waitpid(pid, &statut, WNOHANG) == pid) return;
                ::usleep(20'000);
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &statut, 0);
        }
    }

    // A pipe may take fewer bytes than offered, so the loop goes on with the remainder; false
    // means that the line may have gone out only in part.
    bool ecrire(const std::string& ligne) {
        std::string_view reste = ligne;
        while (!reste.empty()) {
            const ssize_t n = ::write(entree.get(), reste.data(), reste.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            reste.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next line that is a reply ("OK ..." or "ERR ..."); status and comment lines skipped.
    std::optional<std::string> reponse() {
        for (;;) {
            // The buffer is searched before any read: if "# note\nOK\n" arrives at once, the first
            // line is dropped and the second returned without a read that could block for ever.
            const auto fin = tampon.find('\n');
            if (fin != std::string::npos) {
                std::string ligne = tampon.substr(0, fin);
                tampon.erase(0, fin + 1);
                if (ligne.rfind("OK", 0) == 0 || ligne.rfind("ERR", 0) == 0) return ligne;
                continue;
            }
            char bloc[512];
            const ssize_t n = ::read(sortie.get(), bloc, sizeof bloc);
            if (n < 0 && errno == EINTR) continue;
            // End of stream and read errors both end up here, and an unfinished line left in
            // tampon is not returned.
            if (n <= 0) return std::nullopt;
            tampon.append(bloc, static_cast<std::size_t>(n));
        }
    }
};

std::vector<std::string> environnement_graphique() {
    // Only what a dialog needs to reach the display; nothing that would let it fall back to a
    // terminal.
    std::vector<std::string> env;
    for (const char* nom : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "HOME",
                            "LANG", "LC_ALL", "LC_MESSAGES", "PATH"})
        if (const char* v = std::getenv(nom)) env.push_back(std::string(nom) + "=" + v);
    return env;
}

// The argument and environment strings are built before the fork, so that the child need not
// allocate them. A failed execve is not seen here: the child exits with 127 and the parent finds
// the stream closed at its first reponse.
socle::Resultat<pid_t, std::string> lancer(const std::filesystem::path& programme, int entree,
                                           int sortie) {
    std::vector<std::string> env = environnement_graphique();
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    // These pointers lead into the strings of env, which must not change or go away before execve.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string nom = programme.string();
    char* argv[] = {nom.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) return socle::echec(std::string("fork : ") + std::strerror(errno));
    if (pid == 0) {
        // No controlling terminal: the dialog cannot fall back to prompting on one.
        ::setsid();
        plateforme::processus::signaux_par_defaut();
        int nul = ::open("/dev/null", O_WRONLY);
        // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 stay open across
        // execve while the original pipe ends do not.
        if (::dup2(entree, 0) < 0 || ::dup2(sortie, 1) < 0 || nul < 0 || ::dup2(nul, 2) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

// Keeps a value on one protocol line by percent-encoding the percent sign and control characters:
// "50%" followed by a newline becomes "50%25%0A". Bytes from 0x80 up pass unchanged, so UTF-8
// survives; this relies on c being unsigned.
std::string echapper(std::string_view texte) {
    std::string s;
    for (unsigned char c : texte) {
        if (c == '%' || c < 0x20 || c == 0x7F) {
            char code[4];
            (void)std::snprintf(code, sizeof code, "%%%02X", c);  // three characters always fit
            s += code;
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
    return s;
}

socle::Resultat<Reponse, std::string> demander(const Demande& d) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return socle::echec(std::string("aucun affichage pour la fenêtre de confirmation"));
    if (::access(d.programme.c_str(), X_OK) != 0)
        return socle::echec("fenêtre de confirmation introuvable (" + d.programme.string() + ")");

    int vers[2], depuis[2];
    if (::pipe2(vers, O_CLOEXEC) != 0)
        return socle::echec(std::string("pipe : ") + std::strerror(errno));
    socle::Descripteur vers_lecture(vers[0]), vers_ecriture(vers[1]);
    if (::pipe2(depuis, O_CLOEXEC) != 0)
        return socle::echec(std::string("pipe : ") + std::strerror(errno));
    socle::Descripteur depuis_lecture(depuis[0]), depuis_ecriture(depuis[1]);

    Dialogue dialogue;
    dialogue.pid = ESSAYER(lancer(d.programme, vers_lecture.get(), depuis_ecriture.get()));
    // The child's ends must be closed here: while this process held the writing end of depuis, a
    // dead child would never show as end of stream.
    vers_lecture.fermer();
    depuis_ecriture.fermer();
    dialogue.entree = std::move(vers_ecriture);
    dialogue.sortie = std::move(depuis_lecture);

    auto echange = [&](const std::string& commande) -> socle::Resultat<std::string, std::string> {
        if (!commande.empty() && !dialogue.ecrire(commande + "\n"))
            return socle::echec(std::string("la fenêtre de confirmation s'est fermée"));
        auto r = dialogue.reponse();
        if (!r) return socle::echec(std::string("la fenêtre de confirmation s'est fermée"));
        return *r;
    };
    // An empty command writes nothing and only waits, because the dialog speaks first.
    const std::string accueil = ESSAYER(echange(""));
    if (accueil.rfind("OK", 0) != 0) return socle::echec("fenêtre de confirmation : " + accueil);
    for (const auto& [commande, valeur] :
         {std::pair{"SETDESC ", &d.description}, std::pair{"SETOK ", &d.bouton_ok},
          std::pair{"SETCANCEL ", &d.bouton_annuler}}) {
        // An empty text sends no command, which leaves the dialog's own default in place.
        if (valeur->empty()) continue;
        const std::string r = ESSAYER(echange(commande + echapper(*valeur)));
        if (r.rfind("OK", 0) != 0) return socle::echec("fenêtre de confirmation : " + r);
    }
    const std::string r = ESSAYER(echange("CONFIRM"));
    (void)dialogue.ecrire("BYE\n");  // the answer is known; a failed goodbye changes nothing
    if (r.rfind("OK", 0) == 0) return Reponse::Confirmee;
    // Only the start of the line is compared, so any wording after the code is accepted; other
    // errors are failures, not a refusal by the user.
    if (r.rfind(std::string("ERR ") + std::string(code_annule), 0) == 0) return Reponse::Annulee;
    return socle::echec("fenêtre de confirmation : " + r);
}

}  // namespace plateforme::confirmation
