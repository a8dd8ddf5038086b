// An assistant makes a script executable and opens a private file to the other accounts: the
// panel's list says what each change does, and `v` on the script says that it becomes
// executable, not only that its text is the same. What the window shows is read back as text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "poste.hpp"

namespace {

using systeme::attendre;

std::string joindre(const std::vector<std::string>& lignes) {
    std::string r;
    for (const auto& l : lignes) r += l + "\n";
    return r;
}

bool montre(const std::vector<std::string>& texte, const std::string& morceau) {
    for (const auto& l : texte)
        if (l.find(morceau) != std::string::npos) return true;
    return false;
}

TEST(Systeme, UnChangementDeDroitsDitCeQuIlFait) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    systeme::ecrire(p.projet / "outil.sh", "echo bonjour\n");
    systeme::ecrire(p.projet / "secret.txt", "a moi seul\n");
    ASSERT_EQ(::chmod((p.projet / "outil.sh").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((p.projet / "secret.txt").c_str(), 0600), 0);
    p.scripter_assistant("chmod +x outil.sh\n", "chmod 644 secret.txt\n");
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: ")) << p.messages();

    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+j");
        return attendre([&] { return p.panneau_ouvert(); }, 1);
    }));
    EXPECT_TRUE(attendre([&] { return montre(p.texte(), "Made 1 file executable"); }, 5))
        << joindre(p.texte());
    p.photo("droits-liste");
    // Each card says its own effect under the selected row.
    const auto choisi = [&](const std::string& nom) {
        for (const auto& l : p.texte())
            if (l.find(nom + " ·") != std::string::npos && l.find("\u25b6") != std::string::npos)
                return true;
        return false;
    };
    const auto choisir = [&](const std::string& nom, const std::string& touche) {
        return attendre(
            [&] {
                if (choisi(nom)) return true;
                (void)p.touches(touche);
                return attendre([&] { return choisi(nom); }, 1);
            },
            10);
    };
    ASSERT_TRUE(choisir("secret.txt", "Down")) << joindre(p.texte());
    EXPECT_TRUE(
        attendre([&] { return montre(p.texte(), "Opened 1 file to the other accounts"); }, 5))
        << joindre(p.texte());
    ASSERT_TRUE(choisir("outil.sh", "Up")) << joindre(p.texte());
    EXPECT_TRUE(attendre(
        [&] {
            (void)p.touches("v");
            return attendre([&] { return montre(p.texte(), "Permissions:"); }, 2);
        },
        10))
        << joindre(p.texte());
    EXPECT_TRUE(montre(p.texte(), "the file becomes executable")) << joindre(p.texte());
    EXPECT_FALSE(montre(p.texte(), "only attributes changed")) << joindre(p.texte());
    p.photo("droits-vue");
}

}  // namespace
