// A terminal that ends before it shows its window fails the test that started it at once,
// saying how it ended and what it wrote, rather than leaving the test to wait for the window.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

TEST(Systeme, UnTerminalFiniAvantSaFenetreEstDitAussitot) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    p.env["SHELL"] = "/nonexistent/shell";
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(p.demarrer()),
                            "the terminal exited with status 1; it wrote:");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(p.demarrer()), "/nonexistent/shell");
}

}  // namespace
