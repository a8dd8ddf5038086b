// main() of every test program: each program runs with a HOME of its own, so that no test
// reads or writes the real home folder.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "gruv_test/dossier.hpp"

namespace gruv_test {

DossierTemporaire::DossierTemporaire() {
    std::string modele = (std::filesystem::temp_directory_path() / "gruv-test-XXXXXX").string();
    if (::mkdtemp(modele.data()) == nullptr) std::abort();
    chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
    std::error_code ignoree;  // a test that left a read-only folder must not fail the next one
    std::filesystem::permissions(chemin_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignoree);
    std::filesystem::remove_all(chemin_, ignoree);
}

}  // namespace gruv_test

int main(int argc, char** argv) {
    int statut = 0;
    {
        gruv_test::DossierTemporaire maison;
        ::setenv("HOME", maison.chemin().c_str(), 1);
        ::testing::InitGoogleTest(&argc, argv);
        statut = RUN_ALL_TESTS();
    }
#if defined(__SANITIZE_THREAD__)
    return statut;  // the race detector gives its verdict at exit
#else
    // The services and shells the tests start run on detached threads, as in the programs,
    // and like the programs a test ends without running static destructors under them.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    (void)std::fflush(nullptr);
    std::_Exit(statut);
#endif
}
