#include <cstdio>
#include <cstdlib>

#include "orvel_app/demarrage.hpp"

// The shells' reader threads are detached: the process ends without running static
// destructors under them.
int main(int argc, char** argv) {
    const int statut = orvel_app::main(argc, argv);
    // An output that cannot be flushed now has nowhere left to report to.
    (void)std::fflush(nullptr);
    std::_Exit(statut);
}
