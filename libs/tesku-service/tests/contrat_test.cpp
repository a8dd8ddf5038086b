// The real-folder reader and the in-memory one the review's tests use answer alike: what stands
// below a missing folder or a file is absent, a link anywhere on the way is refused, and an
// entry that is not a regular file has no content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "../../tesku-revue/tests/monde.hpp"
#include "gruv_test/dossier.hpp"
#include "tesku_service/ports/reel.hpp"
#include "tesku_service/service/partages.hpp"

namespace fs = std::filesystem;
namespace ports = tesku_revue::ports;
using tesku_objets::condense::Condense;

namespace {

// One folder made the same way behind either reader.
class Banc {
  public:
    // Needed because the fixture destroys a bench through a pointer to this base.
    virtual ~Banc() = default;
    virtual void fichier(const std::string& p, const std::string& octets) = 0;
    virtual void dossier(const std::string& p) = 0;
    // A link to a folder that holds `x`.
    virtual void lien(const std::string& p) = 0;
    // The reader belongs to the bench, so the reference is good only while the bench lives.
    virtual ports::LecteurReel& lecteur() = 0;
    virtual std::string racine() = 0;
};

// Builds the cases on disk. The link's target lies beside the root and not in it, and really holds
// x, so lien/x has to be refused for the link and not because nothing is there.
class BancReel final : public Banc {
  public:
    BancReel() {
        fs::create_directories(racine_);
        fs::create_directories(ailleurs_);
        std::ofstream(ailleurs_ / "x") << "ailleurs";
        std::lock_guard garde(couverts_->verrou);
        // The root joins the very set that the reader received by shared pointer.
        couverts_->dossiers.insert(racine_.string());
    }
    void fichier(const std::string& p, const std::string& octets) override {
        // Binary mode keeps the bytes as given, so the digest compared later is that of the exact
        // content.
        std::ofstream(racine_ / p, std::ios::binary) << octets;
    }
    void dossier(const std::string& p) override { fs::create_directory(racine_ / p); }
    void lien(const std::string& p) override {
        fs::create_directory_symlink(ailleurs_, racine_ / p);
    }
    ports::LecteurReel& lecteur() override { return lecteur_; }
    std::string racine() override { return racine_.string(); }

  private:
    // Declared first because the two paths below are built from it, and members are initialised in
    // order of declaration. For the same reason couverts_ must stand before lecteur_.
    gruv_test::DossierTemporaire tmp_;
    fs::path racine_ = tmp_ / "reel";
    fs::path ailleurs_ = tmp_ / "ailleurs";
    std::shared_ptr<tesku_service::service::DossiersCouverts> couverts_ =
        std::make_shared<tesku_service::service::DossiersCouverts>();
    tesku_service::reel::LecteurDossiersCouverts lecteur_{couverts_};
};

class BancMemoire final : public Banc {
  public:
    void fichier(const std::string& p, const std::string& octets) override {
        m_.fichiers[cle(p)] = octets;
    }
    void dossier(const std::string& p) override { m_.dossiers.insert(cle(p)); }
    // Nothing is recorded behind the link, so the refusal of lien/x must come from the link alone.
    void lien(const std::string& p) override { m_.liens.insert(cle(p)); }
    ports::LecteurReel& lecteur() override { return m_; }
    std::string racine() override { return "/reel"; }

  private:
    // Must use the same prefix as racine(), or the reader would look up other keys than those
    // stored.
    static std::string cle(const std::string& p) { return "/reel/" + p; }
    tesku_revue::essai::Monde m_;
};

// Absent and Refuse are different answers: for the first the call succeeds and says that nothing
// is there, for the second the call itself fails.
enum class Attendu : std::uint8_t { Absent, Fichier, Dossier, Refuse };

struct Cas {
    const char* chemin;
    Attendu attendu;
};

class ContratLecteurReel : public ::testing::TestWithParam<bool> {
  protected:
    // Runs before each case, so both readers start from the same three entries.
    void SetUp() override {
        if (GetParam())
            banc_ = std::make_unique<BancReel>();
        else
            banc_ = std::make_unique<BancMemoire>();
        banc_->fichier("f.txt", "contenu");
        banc_->dossier("d");
        banc_->lien("lien");
    }
    std::unique_ptr<Banc> banc_;
};

TEST_P(ContratLecteurReel, RepondCommeLeVraiDossier) {
    // d/../f.txt would lead to an existing file but is refused for its "..". What lies below a
    // plain file, at one level or two, is absent and not an error.
    const Cas cas[] = {
        {"f.txt", Attendu::Fichier}, {"d", Attendu::Dossier},      {"manque/x", Attendu::Absent},
        {"manque", Attendu::Absent}, {"f.txt/x", Attendu::Absent}, {"f.txt/x/y", Attendu::Absent},
        {"lien", Attendu::Refuse},   {"lien/x", Attendu::Refuse},  {"d/../f.txt", Attendu::Refuse},
    };
    auto& l = banc_->lecteur();
    for (const auto& [chemin, attendu] : cas) {
        SCOPED_TRACE(chemin);
        const ports::Cible c{banc_->racine(), chemin};
        const auto existe = l.existe(c);
        const auto identite = l.identite(c);
        const auto condense = l.condense(c);
        const auto debut = l.lire_debut(c, 4);
        // A refusal must show in all four questions; one that still answered would let a link be
        // followed.
        if (attendu == Attendu::Refuse) {
            EXPECT_FALSE(existe);
            EXPECT_FALSE(identite);
            EXPECT_FALSE(condense);
            EXPECT_FALSE(debut);
            continue;
        }
        // Stops here because the checks below dereference these results. debut is not included,
        // since its failure is the right answer for a folder.
        if (!existe || !identite || !condense) {
            ADD_FAILURE() << "refusé";
            continue;
        }
        EXPECT_EQ(*existe, attendu != Attendu::Absent);
        EXPECT_EQ(identite->has_value(), attendu != Attendu::Absent);
        if (attendu == Attendu::Fichier) {
            // The digest covers the whole content, while the reading was limited to 4 bytes and
            // gives "cont" out of "contenu".
            EXPECT_EQ(*condense, Condense::de_octets(std::string_view("contenu")));
            EXPECT_TRUE(debut && *debut);
            if (debut && *debut) {
                EXPECT_EQ(std::string((*debut)->begin(), (*debut)->end()), "cont");
            }
        } else {
            // For a folder as for a missing entry the call succeeds but holds no digest.
            EXPECT_FALSE(condense->has_value());
        }
        if (attendu == Attendu::Absent) {
            // Two levels again: the call succeeds, and its content is empty.
            EXPECT_TRUE(debut && !*debut);
        }
        // A folder has no content to read.
        if (attendu == Attendu::Dossier) {
            EXPECT_FALSE(debut);
        }
    }
}

// Bool() yields false and true, so each reader runs the whole table; the lambda gives the two runs
// readable names.
INSTANTIATE_TEST_SUITE_P(LesDeux, ContratLecteurReel, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Reel" : "EnMemoire";
                         });

}  // namespace
