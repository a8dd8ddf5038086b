/*
 * Forks a child that gives up root, checks the required files and executes the same binary again,
 * while the parent turns its exit status into a Relance.
 */
#include "gruv_test/utilisateur.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gruv_test {

Relance relancer_comme_utilisateur(const std::string& filtre,
                                   std::initializer_list<const char*> requis) {
    constexpr uid_t utilisateur = 4242;
    constexpr int hors_de_portee = 77;
    const std::string argument = "--gtest_filter=" + filtre;
    const pid_t pid = ::fork();
    if (pid < 0) return Relance::Echouee;
    if (pid == 0) {
        // The user id goes last: once it is dropped, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(utilisateur, utilisateur, utilisateur) != 0 ||
            ::setresuid(utilisateur, utilisateur, utilisateur) != 0)
            ::_exit(126);
        for (const char* chemin : requis)
            if (::access(chemin, R_OK) != 0) ::_exit(hors_de_portee);
        if (::access("/proc/self/exe", X_OK) != 0) ::_exit(hors_de_portee);
        ::execl("/proc/self/exe", "gruv-test", argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int statut = 0;
    if (::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut)) return Relance::Echouee;
    // Status 77 is singled out before the zero test; 126, 127 and failed tests all end as Echouee.
    if (WEXITSTATUS(statut) == hors_de_portee) return Relance::HorsDePortee;
    return WEXITSTATUS(statut) == 0 ? Relance::Reussie : Relance::Echouee;
}

}  // namespace gruv_test
