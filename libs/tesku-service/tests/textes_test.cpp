// The summaries of journal entries, in both languages.
#include <gtest/gtest.h>

#include "tesku_service/langue.hpp"
#include "tesku_service/textes.hpp"

namespace langue = tesku_service::langue;
namespace textes = tesku_service::textes;
namespace r = tesku_carnet::resume;

namespace {

// Imposes the language only while the summary is built, then lifts it, so no language set here
// leaks into the next call or test. The text is held in `s` before the reset, since the language
// has to be in force while `textes::resume` runs.
std::string en(langue::Langue l, const r::Resume& resume) {
    langue::imposer(l);
    auto s = textes::resume(resume);
    langue::imposer(std::nullopt);
    return s;
}
constexpr auto FR = langue::Langue::Francais;
constexpr auto EN = langue::Langue::Anglais;

TEST(Textes, NombresEtTables) {
    EXPECT_EQ(textes::nombre_en(1, "item", "items"), "1 item");
    EXPECT_EQ(textes::nombre_en(0, "item", "items"), "0 items");
    // `genre`, `etat` and `motif_fusion` take no language argument: they follow the imposed one,
    // hence the switch halfway and the reset at the end.
    langue::imposer(EN);
    EXPECT_EQ(textes::genre(tesku_objets::Genre::TravailOuvert), "task opened");
    EXPECT_EQ(textes::etat(tesku_objets::EtatTravail::Clos), "done");
    langue::imposer(FR);
    EXPECT_EQ(textes::genre(tesku_objets::Genre::TravailOuvert), "travail ouvert");
    EXPECT_EQ(textes::motif_fusion(5), "une étape précédente n'a pas pu être faite");
    langue::imposer(std::nullopt);
}

TEST(Textes, ListesCoupees) {
    r::FusionCarnet f;
    // Twelve files against a list that stops at ten: f0 to f9 are named and f10 is not, yet the
    // count in front still says 12.
    for (int i = 0; i < 12; ++i) {
        r::FichierFusion fichier;
        fichier.chemin = "f" + std::to_string(i) + ".txt";
        fichier.nature = tesku_objets::NatureChangement::Modification;
        f.fichiers.push_back(fichier);
    }
    const auto fr = en(FR, r::Resume{f});
    // `rfind` with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(fr.rfind("12 élément(s) gardé(s) dans vos dossiers : f0.txt (modifié), ", 0), 0u);
    EXPECT_NE(fr.find("f9.txt (modifié)"), std::string::npos);
    EXPECT_EQ(fr.find("f10.txt"), std::string::npos);
    EXPECT_EQ(en(EN, r::Resume{f}).rfind("12 items kept in your folders: f0.txt (changed)", 0), 0u);

    r::DecisionCarnet d;
    d.choix = tesku_objets::Choix::GarderMienne;
    d.regle = "C-05";
    EXPECT_EQ(en(FR, r::Resume{d}), "décision « garder ma version » (règle C-05)");
    // Seven paths, of which the first five are printed with no mark for the other two. Without
    // paths, as just above, the colon goes too.
    d.chemins = {"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(en(EN, r::Resume{d}), "decision “keep my version” (rule C-05): a, b, c, d, e");
}

TEST(Textes, LignesParGenre) {
    r::CartesCarnet c;
    // Only red gets a count; the colours left out must still print, as 0.
    c.par_couleur = {{r::CouleurCarnet::Rouge, 2}};
    EXPECT_EQ(en(FR, r::Resume{c}), "revue préparée : 2 rouge(s), 0 orange(s), 0 verte(s)");
    r::RetenueCarnet h;
    h.classe = tesku_objets::ClasseAction::Achat;
    EXPECT_EQ(en(EN, r::Resume{h}), "send held back (purchase) to unknown site");
    // Once a decision is set, the wording goes from held back to refused and the outcome is
    // appended.
    h.decision = r::DecisionAction{r::NePasEnvoyer{}};
    h.resume_hote.site = "exemple.fr";
    EXPECT_EQ(en(FR, r::Resume{h}), "envoi refusé (achat) vers exemple.fr : il ne part pas");
    // A signal reads the same in both languages, and its last value, 1, does not show.
    r::SignalCarnet s{"F04", "arret", 1};
    EXPECT_EQ(en(FR, r::Resume{s}), en(EN, r::Resume{s}));
    EXPECT_EQ(en(EN, r::Resume{s}), "signal arret (F04)");
    r::TransitionCarnet t;
    t.etat_avant = tesku_objets::EtatTravail::Prepare;
    t.etat_apres = tesku_objets::EtatTravail::EnCours;
    EXPECT_EQ(en(FR, r::Resume{t}), "le travail passe de « en préparation » à « en cours »");
}

}  // namespace
