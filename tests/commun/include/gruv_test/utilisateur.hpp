// Runs some tests of this test program again under an ordinary user, for a test program run as
// root: what root may do (write anywhere, ignore modes) must not be what makes a test pass.
#pragma once

#include <initializer_list>
#include <string>

namespace gruv_test {

enum class Relance {
    Reussie,
    Echouee,
    HorsDePortee,  // a file the tests need is out of the user's reach (a build in a 0700 home)
};

// Forks, becomes a user id that exists nowhere else on this machine, checks that every path
// of `requis` is still readable (and executable for programs), then runs this program with
// `--gtest_filter=filtre` and waits for it. Must be called as root.
Relance relancer_comme_utilisateur(const std::string& filtre,
                                   std::initializer_list<const char*> requis);

}  // namespace gruv_test
