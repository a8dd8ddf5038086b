#include "orvel_pty/rassemblement.hpp"

#include <gtest/gtest.h>

namespace {

using orvel_pty::Rassemblement;
using namespace std::chrono_literals;

const Rassemblement::Instant t0{std::chrono::seconds(100)};

TEST(Rassemblement, UnEchoApresUnCalmePartAussitot) {
    Rassemblement r;
    r.au_repos(t0);
    r.lu(t0 + 40ms);  // a key's echo, long after the last output
    EXPECT_EQ(r.attendre_encore(t0 + 40ms), std::nullopt);
}

TEST(Rassemblement, UnFluxAttendUnMomentPuisPart) {
    Rassemblement r;
    r.au_repos(t0);
    r.lu(t0 + 40ms);
    r.transmis();
    // The next output comes right after the hand-over: a flood, gathered for a moment.
    r.au_repos(t0 + 40ms);
    r.lu(t0 + 40ms + 10us);
    r.lu(t0 + 40ms + 300us);
    EXPECT_EQ(r.attendre_encore(t0 + 40ms + 400us), Rassemblement::Duree(610us));
    EXPECT_EQ(r.attendre_encore(t0 + 41ms + 10us), std::nullopt);
}

TEST(Rassemblement, LeCalmeSeMesureDepuisLaDerniereLecture) {
    Rassemblement r;
    r.au_repos(t0);
    r.lu(t0 + 5ms);
    // More output into the same buffer ends the quiet spell; once handed over, a read 0.5 ms
    // later is part of the same stream.
    r.au_repos(t0 + 6ms);
    r.lu(t0 + 6ms);
    r.transmis();
    r.au_repos(t0 + 6ms);
    r.lu(t0 + 6500us);
    EXPECT_TRUE(r.attendre_encore(t0 + 6500us).has_value());
    // A reader that never rested (it held output all along) gathers too.
    Rassemblement plein;
    plein.lu(t0);
    EXPECT_TRUE(plein.attendre_encore(t0).has_value());
}

}  // namespace
