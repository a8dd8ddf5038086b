// An assistant creates 41 files in one new folder, which the review gathers on one card: every
// row of the list tells its own file's size or none at all, `v` on a file far down the card
// shows that very file, and the view says how many of the card's files it leaves out; in
// English and in French. What the window shows is read back as text from its pixels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <regex>

#include "poste.hpp"

namespace {

using systeme::attendre;

struct Langue {
    const char* lang;
    const char* fin;
    const char* unite;
    const char* laisses;
};

std::string joindre(const std::vector<std::string>& lignes) {
    std::string r;
    for (const auto& l : lignes) r += l + "\n";
    return r;
}

// The first row holding `morceau`, or nothing.
std::optional<std::string> rangee_de(const std::vector<std::string>& texte,
                                     const std::string& morceau) {
    for (const auto& l : texte)
        if (l.find(morceau) != std::string::npos) return l;
    return std::nullopt;
}

void revoir_une_grande_carte(const Langue& langue) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    p.env["LANG"] = langue.lang;
    // lot/fNN.txt holds NN bytes, so that each row's size can only be its own file's.
    p.scripter_assistant(
        "mkdir lot\n"
        "i=1\n"
        "while [ $i -le 40 ]; do\n"
        "  printf \"%${i}s\" '' | tr ' ' x > lot/f$(printf %02d $i).txt\n"
        "  i=$((i + 1))\n"
        "done\n"
        "printf 'premiere ligne du long fichier\\nseconde ligne\\n' > lot/long.txt\n",
        "");
    const auto avant = systeme::instantane(p.projet);
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant(langue.fin)) << p.messages();
    EXPECT_EQ(systeme::instantane(p.projet), avant);

    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+j");
        return attendre([&] { return p.panneau_ouvert(); }, 1);
    }));
    ASSERT_TRUE(attendre([&] { return rangee_de(p.texte(), "f01.txt").has_value(); }, 5))
        << joindre(p.texte());
    p.photo(std::string("grande-carte-liste-") + langue.lang);
    const auto liste = p.texte();

    // Every file row drawn: its own size, or no size.
    const std::regex rangee(R"(f(\d\d)\.txt(.*))");
    const std::regex taille(std::string(R"(\+(\d+) )") + langue.unite);
    int vues = 0;
    for (const auto& l : liste) {
        std::smatch m;
        if (!std::regex_search(l, m, rangee)) continue;
        ++vues;
        const std::string suite = m[2];
        std::smatch t;
        if (std::regex_search(suite, t, taille)) {
            EXPECT_EQ(std::stoi(t[1]), std::stoi(m[1])) << l;
        }
    }
    EXPECT_GE(vues, 5) << joindre(liste);

    // Up from the first row wraps to the last one, long.txt; `v` opens that file.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("Up");
        return attendre(
            [&] {
                const auto l = rangee_de(p.texte(), "long.txt");
                return l && l->find("\u25b6") != std::string::npos;
            },
            1);
    })) << joindre(p.texte());
    ASSERT_TRUE(p.touches("v"));
    ASSERT_TRUE(attendre([&] { return rangee_de(p.texte(), "premiere ligne").has_value(); }, 10))
        << joindre(p.texte());
    p.photo(std::string("grande-carte-vue-") + langue.lang);
    const auto vue = p.texte();
    // The view opens on that file: the first file it shows is long.txt.
    const std::regex fichier(R"(^lot/(\S+) )");
    const auto premier = std::find_if(vue.begin(), vue.end(), [&](const std::string& l) {
        return std::regex_search(l, fichier);
    });
    ASSERT_NE(premier, vue.end()) << joindre(vue);
    EXPECT_EQ(premier->rfind("lot/long.txt ", 0), 0u) << joindre(vue);

    // The detail holds at most five files: its last line tells that 36 of the card's 41 are
    // left out.
    const auto laisses = fmt::format(fmt::runtime(langue.laisses), 36);
    EXPECT_TRUE(attendre(
        [&] {
            (void)p.touches("Next");
            return attendre([&] { return rangee_de(p.texte(), laisses).has_value(); }, 1);
        },
        10))
        << joindre(p.texte());
    p.photo(std::string("grande-carte-fin-") + langue.lang);
}

TEST(Systeme, UneGrandeCarteMontreChaqueFichier) {
    revoir_une_grande_carte(
        {"C.UTF-8", "Claude Code finished: ", "bytes?", "{} more files of this card"});
}

TEST(Systeme, UneGrandeCarteMontreChaqueFichierEnFrancais) {
    revoir_une_grande_carte(
        {"fr_FR.UTF-8", "Claude Code a fini : ", "octets?", "{} autres fichiers de cette carte"});
}

}  // namespace
