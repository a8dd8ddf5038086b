#include "gruv_test/xvfb.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace gruv_test {

Xvfb::Xvfb() {
    int tube[2];
    if (::pipe(tube) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(tube[0]);
        const int nul = ::open("/dev/null", O_WRONLY);
        ::dup2(nul, 1);
        ::dup2(nul, 2);
        const std::string fd = std::to_string(tube[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", "1280x800x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(tube[1]);
    std::string numero;
    char c;
    // Xvfb writes the display number, then a line feed, once it accepts clients.
    while (::read(tube[0], &c, 1) == 1 && c != '\n') numero.push_back(c);
    ::close(tube[0]);
    if (!numero.empty()) {
        affichage_ = ":" + numero;
        ::setenv("DISPLAY", affichage_.c_str(), 1);
    }
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int statut = 0;
        ::waitpid(pid_, &statut, 0);
    }
    ::unsetenv("DISPLAY");
}

bool Xvfb::xdotool(const std::string& arguments) const {
    // The text typed is UTF-8, which xdotool reads through the locale: without one (a system
    // where no language is set) it refuses every character beyond ASCII.
    // A --sync that waits for a window that never comes fails after a while, not at the end
    // of the test run.
    const std::string commande = "DISPLAY=" + affichage_ + " LC_ALL=C.UTF-8 timeout 20 xdotool " +
                                 arguments + " >/dev/null 2>&1";
    return std::system(commande.c_str()) == 0;
}

}  // namespace gruv_test

namespace gruv_test {

bool Xvfb::presser(const std::string& nom, const std::string& touches,
                   const std::function<bool()>& repondu) const {
    if (!xdotool("search --sync --onlyvisible --name '" + nom + "'")) return false;
    for (int essai = 0; essai < 100; ++essai) {
        // The focus may not take while the window is still being mapped: ask each time.
        (void)xdotool("search --onlyvisible --name '" + nom + "' windowfocus");
        (void)xdotool("key --clearmodifiers " + touches);
        if (repondu()) return true;
    }
    return false;
}

}  // namespace gruv_test
