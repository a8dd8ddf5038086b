// The person edits a file in the real folder while the assistant works on its copy of the same
// file: the review says so, and whatever is then accepted, the person's own bytes are never lost.
#include <gtest/gtest.h>

#include "poste.hpp"

namespace {

using systeme::attendre;
using systeme::lire;

bool contient_quelque_part(const systeme::fs::path& dossier, const std::string& octets) {
    for (const auto& [chemin, contenu] : systeme::instantane(dossier))
        if (contenu == octets) return true;
    return false;
}

TEST(Systeme, UnConflitAvecLaPersonneNePerdRien) {
    systeme::Poste p;
    ASSERT_TRUE(p.x.pret());
    ASSERT_TRUE(p.demarrer());
    ASSERT_TRUE(p.lancer_assistant()) << p.messages();

    // The assistant changed a.txt in its copy; the person changes it too, in the real folder.
    const std::string personne = "un\nla personne a écrit ceci\ntrois\n";
    systeme::ecrire(p.projet / "a.txt", personne);
    ASSERT_TRUE(p.finir_assistant("Claude Code finished: ")) << p.messages();
    EXPECT_EQ(lire(p.projet / "a.txt"), personne);

    // ⌘A, the dialog confirmed: the rest is carried (b.txt goes), the person's text stays.
    ASSERT_TRUE(attendre([&] {
        (void)p.touches("ctrl+shift+j");
        return attendre([&] { return p.panneau_ouvert(); }, 1);
    }));
    p.photo("conflit-revue");
    ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+a"));
    EXPECT_TRUE(p.attendre_en_repondant([&] { return !systeme::fs::exists(p.projet / "b.txt"); }));
    p.photo("conflit");
    // The card offered the assistant's version by default; what the person wrote is then kept
    // in the journal, and ⌘Z gives it back byte for byte.
    if (!contient_quelque_part(p.projet, personne)) {
        ASSERT_TRUE(attendre([&] { return !p.dialogue(); }));
        ASSERT_TRUE(p.presser_jusquau_dialogue("ctrl+shift+z"));
        EXPECT_TRUE(p.attendre_en_repondant([&] { return lire(p.projet / "a.txt") == personne; }))
            << lire(p.projet / "a.txt");
    }
    const auto [bon, message] = p.verifier_carnet();
    EXPECT_TRUE(bon) << message;
}

}  // namespace
