// On a file system that shares blocks (XFS with reflink, mounted from an image file), the
// opening clones every file instead of copying it, and the copy still behaves as a copy.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "gruv_test/dossier.hpp"
#include "outils.hpp"

namespace {

using namespace essai;

// Runs a command found through PATH and waits for it. Returns its exit code, or -1 if a signal
// ended it; args needs at least the program name.
int lancer(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The pointers borrow the strings of args, which outlive the call, and execvp needs the
        // closing null.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only if execvp failed. _Exit ends the child without running the exit handlers
        // inherited from the test process.
        std::_Exit(127);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// An XFS image mounted through a loop device for the length of a test.
class Volume {
  public:
    // A command that fails leaves monte_ false instead of throwing, so the test can skip itself.
    explicit Volume(const fs::path& dossier)
        : image_(dossier / "xfs.img"), point_(dossier / "mnt") {
        fs::create_directory(point_);
        { std::ofstream f(image_); }
        // Sets the length to 320 MiB without writing data; the file has to exist first, hence the
        // stream above.
        fs::resize_file(image_, 320u << 20);
        if (lancer({"mkfs.xfs", "-q", "-m", "reflink=1", image_.string()}) != 0) return;
        monte_ = lancer({"mount", "-o", "loop", image_.string(), point_.string()}) == 0;
    }
    ~Volume() {
        // MNT_DETACH lets the unmount succeed even if something on the volume is still open.
        if (monte_) (void)::umount2(point_.c_str(), MNT_DETACH);
    }
    [[nodiscard]] bool monte() const { return monte_; }
    [[nodiscard]] const fs::path& point() const { return point_; }

  private:
    fs::path image_;
    fs::path point_;
    bool monte_ = false;
};

TEST(Clone, LOuvertureCloneSurUnVolumeQuiPartageLesBlocs) {
    gruv_test::DossierTemporaire tmp;
    // Declared after tmp, so it is destroyed first and the volume is unmounted before its folder
    // is deleted.
    Volume volume(tmp.chemin());
    if (!volume.monte())
        GTEST_SKIP() << "no XFS image could be mounted here (needs root, loop devices and "
                        "mkfs.xfs): the clone path is not exercised";
    const auto reel = volume.point() / "reel";
    fs::create_directories(reel / "sous");
    for (int i = 0; i < 50; ++i)
        ecrire(reel / "sous" / ("f" + std::to_string(i)),
               std::string(static_cast<std::size_t>(8192 + i), static_cast<char>('a' + i % 26)));
    ecrire(reel / "vide", "");
    // The copies must be on the same volume as the originals, since blocks cannot be shared across
    // file systems.
    Banc banc(volume.point() / "donnees");
    auto o = banc.fournisseur.ouvrir(travail(), reel, "reel");
    ASSERT_TRUE(o) << o.error().texte();
    const auto bilan = banc.fournisseur.dernier_bilan();
    // The fifty numbered files plus the empty one.
    EXPECT_EQ(bilan.clones, 51u);
    EXPECT_EQ(bilan.copies, 0u);
    EXPECT_TRUE(differences(image(reel), image(o->racine)).empty());

    // Writing the clone leaves the person's file alone, and the freeze sees the edit.
    ecrire(o->racine / "sous" / "f3", "changé");
    // For i = 3 the loop wrote 8192 + 3 bytes of 'a' + 3.
    EXPECT_EQ(lire(reel / "sous" / "f3"), std::string(8195, 'd'));
    auto gel = banc.fournisseur.geler(o->id);
    ASSERT_TRUE(gel);
    ASSERT_EQ(gel->changements.size(), 1u);
    EXPECT_EQ(gel->changements[0].chemin, "sous/f3");
    ASSERT_TRUE(banc.fournisseur.jeter(o->id));
}

TEST(Clone, AilleursLaCopieSeFaitOctetParOctet) {
    gruv_test::DossierTemporaire tmp;
    fs::create_directory(tmp / "reel");
    ecrire(tmp / "reel" / "f", "contenu");
    Banc banc(tmp / "donnees");
    auto o = banc.fournisseur.ouvrir(travail(), tmp / "reel", "reel");
    ASSERT_TRUE(o);
    const auto bilan = banc.fournisseur.dernier_bilan();
    // Only the sum is fixed, because the temporary folder may itself be on a file system that
    // clones.
    EXPECT_EQ(bilan.clones + bilan.copies, 1u);
    EXPECT_EQ(lire(o->racine / "f"), "contenu");
}

}  // namespace
