#include "orvel_pty/pty.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "gruv_test/ecran_pty.hpp"

namespace {

using namespace orvel_pty;
using namespace std::chrono_literals;
using gruv_test::texte_ecran;

// The count a test's program writes in a file as it goes; 0 before the first.
long nombre_dans(const std::filesystem::path& fichier) {
    std::ifstream f(fichier);
    long n = 0;
    f >> n;
    return n;
}

// Stands for the event loop: keeps the events and wakes whoever waits for one.
struct Boucle {
    std::mutex m;
    std::condition_variable cv;
    std::vector<EvenementPty> evenements;

    static Reveil reveil(const std::shared_ptr<Boucle>& b) {
        return [b](EvenementPty e) {
            {
                std::lock_guard g(b->m);
                b->evenements.push_back(e);
            }
            b->cv.notify_all();
            return true;
        };
    }
    bool fini() {
        return std::any_of(evenements.begin(), evenements.end(),
                           [](auto& e) { return e.genre == EvenementPty::Genre::Fin; });
    }
    // The deadline only keeps a broken test from hanging; nothing here is timed.
    bool attendre_fin() {
        std::unique_lock g(m);
        return cv.wait_for(g, 60s, [&] { return fini(); });
    }
};

// Waits, as the front end does, for output events until the screen satisfies `condition`.
template <class F>
bool attendre_ecran(Pty& pty, Boucle& b, F condition) {
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < limite) {
        std::size_t vus;
        {
            std::lock_guard g(b.m);
            vus = b.evenements.size();
        }
        pty.sortie_en_attente()->store(false);
        if (condition(texte_ecran(*pty.terminal()))) return true;
        std::unique_lock g(b.m);
        b.cv.wait_for(g, 1s, [&] { return b.evenements.size() > vus; });
    }
    return false;
}

// Holds the model's lock until the program leaves `marque` (2 s at most), so that its output
// piles up in the reader's buffers and the feeder then takes it in its own slices.
void tenir_le_modele(Pty& pty, const std::filesystem::path& marque) {
    std::lock_guard g(pty.terminal()->verrou);
    for (int i = 0; i < 200 && !std::filesystem::exists(marque); ++i)
        std::this_thread::sleep_for(10ms);
}

std::unique_ptr<Pty> lancer(const std::shared_ptr<Boucle>& b, std::vector<std::string> mots,
                            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    auto r = Pty::lancer(7, 24, 80, std::move(mots), env, Boucle::reveil(b));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().texte);
    return r ? std::move(*r) : nullptr;
}

TEST(Pty, SortieEtFinUnique) {
    auto b = std::make_shared<Boucle>();
    auto pty =
        lancer(b, {"sh", "-c", "printf 'bonjour\\n'; printf \"$TERM $COLORTERM $TERM_PROGRAM\""},
               {{"COLORTERM", "autre"}});
    ASSERT_TRUE(b->attendre_fin());
    EXPECT_EQ(texte_ecran(*pty->terminal()).substr(0, 37),
              "bonjour\nxterm-256color autre orvel\n\n\n");
    std::lock_guard g(b->m);
    EXPECT_EQ(std::count_if(b->evenements.begin(), b->evenements.end(),
                            [](auto& e) { return e.genre == EvenementPty::Genre::Fin; }),
              1);
    EXPECT_EQ(b->evenements.back(), (EvenementPty{EvenementPty::Genre::Fin, 7}));
}

// Output written while the reader was held back is in the model once `rattraper` returns: a
// job's last bytes are judged as the job's, however late the reader is.
TEST(Pty, RattraperLitToutCeQueLeTerminalTient) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto marque = d / "ecrit";
    auto pty = lancer(b, {"sh", "-c",
                          "read x; printf 'premier '; printf 'dernier'; : > '" + marque.string() +
                              "'; sleep 30"});
    ASSERT_TRUE(pty);
    // Held back by the model's lock, the reader takes at most what comes first (the echo of
    // the line typed below) while the program's output stays in the terminal.
    auto& verrou = pty->terminal()->verrou;
    verrou.lock();
    pty->ecrire("\n");
    for (int i = 0; i < 6000 && !std::filesystem::exists(marque); ++i)
        std::this_thread::sleep_for(10ms);
    verrou.unlock();
    ASSERT_TRUE(std::filesystem::exists(marque));
    pty->rattraper(10s);
    EXPECT_NE(texte_ecran(*pty->terminal()).find("premier dernier"), std::string::npos)
        << texte_ecran(*pty->terminal());
}

// A catch-up waits for the model itself: output already taken from the terminal but not yet
// fed (the model's lock is held) keeps `rattraper` waiting until it is in the model.
TEST(Pty, RattraperAttendQueLaSortieLueSoitDansLeModele) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto marque = d / "ecrit";
    auto pty = lancer(b, {"sh", "-c",
                          "read x; printf 'premier '; printf 'dernier'; : > '" + marque.string() +
                              "'; sleep 30"});
    ASSERT_TRUE(pty);
    auto& verrou = pty->terminal()->verrou;
    verrou.lock();
    pty->ecrire("\n");
    for (int i = 0; i < 6000 && !std::filesystem::exists(marque); ++i)
        std::this_thread::sleep_for(10ms);
    std::atomic<bool> revenu = false;
    std::thread attente([&] {
        pty->rattraper(30s);
        revenu = true;
    });
    // However long the lock is held, nothing of the output is in the model yet.
    std::this_thread::sleep_for(300ms);
    const bool trop_tot = revenu.load();
    verrou.unlock();
    attente.join();
    EXPECT_FALSE(trop_tot);
    ASSERT_TRUE(std::filesystem::exists(marque));
    EXPECT_NE(texte_ecran(*pty->terminal()).find("premier dernier"), std::string::npos)
        << texte_ecran(*pty->terminal());
}

// Output that piles up while the model is busy reaches it whole and in order: history and
// screen hold every line the program wrote, one after the other.
TEST(Pty, SortieAccumuleeArriveEntiereEtDansLOrdre) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto marque = d / "ecrit";
    auto pty = lancer(b, {"sh", "-c", "seq 1 9000; : > '" + marque.string() + "'"});
    ASSERT_TRUE(pty);
    tenir_le_modele(*pty, marque);
    ASSERT_TRUE(b->attendre_fin());
    std::lock_guard g(pty->terminal()->verrou);
    const auto& e = pty->terminal()->terminal.etat;
    std::vector<std::string> lignes;
    for (std::size_t i = 0; i < e.historique.longueur(); ++i) {
        const auto l = e.historique.lire(i);
        std::string t;
        for (std::size_t c = 0; c < l.longueur(); ++c)
            t.push_back(static_cast<char>(l.cellule(c).caractere));
        lignes.push_back(t);
    }
    for (std::size_t r = 0; r < e.lignes; ++r) {
        std::string t;
        for (const auto& c : e.ligne(r).cellules) t.push_back(static_cast<char>(c.caractere));
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty()) lignes.push_back(t);
    }
    ASSERT_EQ(lignes.size(), 9000u);
    for (std::size_t i = 0; i < lignes.size(); ++i)
        ASSERT_EQ(lignes[i], std::to_string(i + 1)) << "line " << i;
}

// A file of long runs of combining marks, written while the model is held so that the feeder
// takes it in its own slices: the model shows every cluster, and the session ends as any does.
TEST(Pty, MarquesSansFinDansLesTranchesDuNourrisseur) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    std::string unite = "e";
    for (int i = 0; i < 20; ++i) unite += "\xcc\x81";
    std::string flux;
    while (flux.size() < 65536) flux += unite;
    flux.resize(65536);
    std::ofstream(d / "marques", std::ios::binary) << flux;
    const auto marque = d / "ecrit";
    auto pty = lancer(
        b, {"sh", "-c", "cat '" + (d / "marques").string() + "'; : > '" + marque.string() + "'"});
    ASSERT_TRUE(pty);
    tenir_le_modele(*pty, marque);
    ASSERT_TRUE(b->attendre_fin());
    std::lock_guard g(pty->terminal()->verrou);
    const auto& e = pty->terminal()->terminal.etat;
    ASSERT_EQ(e.curseur().ligne, 19u);  // 1598 clusters, 80 to a row
    for (std::size_t r = 0; r < 19; ++r)
        for (std::size_t c = 0; c < 80; ++c) {
            const auto* grappe = e.ligne(r).grappe(c);
            ASSERT_TRUE(grappe) << r << "," << c;
            ASSERT_EQ(grappe->vue(), unite) << r << "," << c;
        }
}

// While the model cannot take output the program is made to wait: what is held on its way is
// bounded, and the program writes no more until the model takes it.
TEST(Pty, UnModeleOccupeFaitAttendreLeProgramme) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto compte = d / "compte";
    auto pty = lancer(b, {"sh", "-c",
                          "i=0; b=$(printf %01023d 0); while [ $i -lt 6000 ]; do echo \"$b\"; "
                          "i=$((i+1)); echo $i > '" +
                              compte.string() + "'; done"});
    ASSERT_TRUE(pty);
    auto lire_compte = [&] { return nombre_dans(compte); };
    long avant = 0, apres = 0;
    {
        std::lock_guard g(pty->terminal()->verrou);
        // Waits until the program has stopped writing.
        for (int i = 0; i < 300; ++i) {
            avant = lire_compte();
            std::this_thread::sleep_for(100ms);
            apres = lire_compte();
            if (apres == avant && avant > 0) break;
        }
    }
    EXPECT_EQ(apres, avant);
    EXPECT_GT(avant, 0);
    // Kilobyte lines: the model's lock was held throughout, so no more than 2 MiB were taken.
    EXPECT_LT(avant, 2048);
    ASSERT_TRUE(b->attendre_fin());
    EXPECT_EQ(lire_compte(), 6000);
}

TEST(Pty, PremierOctetSignaleUneFois) {
    auto b = std::make_shared<Boucle>();
    auto appels = std::make_shared<std::atomic<int>>(0);
    auto r = Pty::lancer(3, 24, 80, std::vector<std::string>{"sh", "-c", "echo a; sleep 0; echo b"},
                         {}, Boucle::reveil(b), [appels] { ++*appels; });
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(b->attendre_fin());
    EXPECT_EQ(appels->load(), 1);
}

TEST(Pty, FinSansAttendreLesDescendants) {
    // A background job keeps the terminal open; the end comes from the shell's own exit.
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(b, {"sh", "-c", "trap '' HUP; sleep 30 & echo x"});
    ASSERT_TRUE(b->attendre_fin());
    EXPECT_EQ(texte_ecran(*pty->terminal()).substr(0, 2), "x\n");
}

TEST(Pty, FinMalgreUnDescendantQuiEcritSansCesse) {
    // `yes` ends with the write error that follows the hangup, once the session is dropped.
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(b, {"sh", "-c", "trap '' HUP; yes > /dev/tty & echo x"});
    ASSERT_TRUE(b->attendre_fin());
}

TEST(Pty, ProgrammeImpossibleEstUneErreur) {
    auto b = std::make_shared<Boucle>();
    for (const char* programme : {"/nonexistent/programme", "/tmp", "programme-introuvable-xyz"}) {
        auto r = Pty::lancer(1, 24, 80, std::vector<std::string>{programme}, {}, Boucle::reveil(b));
        ASSERT_FALSE(r.has_value()) << programme;
        EXPECT_NE(r.error().texte.find(programme), std::string::npos) << r.error().texte;
    }
}

TEST(Pty, SignauxParDefautEtAucunDescripteurHerite) {
    struct sigaction ignore {
    }, ancien{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &ancien);
    sigset_t bloque, ancien_masque;
    sigemptyset(&bloque);
    sigaddset(&bloque, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &bloque, &ancien_masque);
    const int fuite = ::dup(1);  // not close-on-exec
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(
        b,
        {"sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status; ls /proc/self/fd | tr '\\n' ' '"});
    const bool fini = b->attendre_fin();
    ::close(fuite);
    pthread_sigmask(SIG_SETMASK, &ancien_masque, nullptr);
    sigaction(SIGINT, &ancien, nullptr);
    ASSERT_TRUE(fini);
    const std::string e = texte_ecran(*pty->terminal());
    EXPECT_NE(e.find("SigBlk: 0000000000000000"), std::string::npos) << e;
    EXPECT_NE(e.find("SigIgn: 0000000000000000"), std::string::npos) << e;
    EXPECT_NE(e.find("\n0 1 2 3\n"), std::string::npos) << e;
}

TEST(Pty, EntreeEtReponsesAtteignentLeShell) {
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(b, {"sh"}, {{"PS1", "$ "}});
    pty->ecrire("echo $((6*7))\n");
    EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
        return e.find("42\n") != std::string::npos;
    })) << texte_ecran(*pty->terminal());
    // The model's reply to a device-attributes request is read back by the shell.
    pty->ecrire(
        "stty raw -echo; printf '\\033[c'; dd bs=1 count=12 2>/dev/null | od -An -c; stty sane\n");
    EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
        return e.find("[   ?   6   2   ;   2   2   ;   5   2   c") != std::string::npos;
    })) << texte_ecran(*pty->terminal());
    pty->ecrire("exit\n");
    EXPECT_TRUE(b->attendre_fin());
}

// Backspace in canonical input (a `read`, `cat > file`, a password prompt) erases a whole
// character where the locale is UTF-8, and a byte where it is not: the program then reads what
// a person who typed "é", Backspace, "x" meant.
TEST(Pty, EffacementDUnCaractereSelonLaLocale) {
    struct Cas {
        std::vector<std::pair<std::string, std::string>> env;
        const char* lu;
    };
    const Cas cas[] = {
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, "lu=[ 78]"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "fr_FR.utf8@euro"}, {"LANG", "C"}}, "lu=[ 78]"},
        {{{"LC_ALL", "C"}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, "lu=[ c3 78]"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "fr_FR.ISO-8859-1"}}, "lu=[ c3 78]"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.lu);
        auto b = std::make_shared<Boucle>();
        auto pty = lancer(
            b, {"sh", "-c", "read -r x; printf 'lu=[%s]\\n' \"$(printf %s \"$x\" | od -An -tx1)\""},
            c.env);
        ASSERT_TRUE(pty);
        pty->ecrire("\xc3\xa9\x7fx\n");
        ASSERT_TRUE(b->attendre_fin());
        const std::string e = texte_ecran(*pty->terminal());
        EXPECT_NE(e.find(c.lu), std::string::npos) << e;
    }
}

// How often this process's threads named `nom` have gone to sleep (their voluntary context
// switches).
long sommeils(const std::string& nom) {
    long total = 0;
    for (const auto& fil : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(fil.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != nom) continue;
        std::ifstream statut(fil.path() / "status");
        for (std::string ligne; std::getline(statut, ligne);)
            if (ligne.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(ligne.substr(ligne.find(':') + 1));
    }
    return total;
}

// A key's echo, coming after a quiet spell, goes to the model as soon as it is read: the
// reader sleeps once for each echo (waiting for it) and not again to wait for more output to
// gather it with.
TEST(Pty, UnEchoApresUnCalmeNAttendRienDePlus) {
    auto b = std::make_shared<Boucle>();
    // The terminal driver echoes what is typed into a cat in canonical input.
    auto pty = lancer(b, {"cat"});
    ASSERT_TRUE(pty);
    constexpr int touches = 20;
    auto lettres = [](const std::string& e) { return std::count(e.begin(), e.end(), 'a'); };
    pty->ecrire("a");
    ASSERT_TRUE(attendre_ecran(*pty, *b, [&](const std::string& e) { return lettres(e) == 1; }));
    const long avant = sommeils("orvel-pty-lectu");
    for (int i = 2; i <= touches + 1; ++i) {
        // Keys come as a person types them, with a quiet spell before each; a pause is all
        // this sets up, the figure checked is a count.
        std::this_thread::sleep_for(5ms);
        pty->ecrire("a");
        ASSERT_TRUE(
            attendre_ecran(*pty, *b, [&](const std::string& e) { return lettres(e) == i; }));
    }
    EXPECT_LE(sommeils("orvel-pty-lectu") - avant, touches + touches / 2);
}

TEST(Pty, EcrireBeaucoupAUnShellQuiNeLitPasRevientAussitot) {
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(b, {"sleep", "60"});
    const std::string dix_mio(10 << 20, 'x');
    pty->ecrire(dix_mio);
    pty->ecrire("");
    pty.reset();  // SIGHUP ends the shell; the blocked writer stops with the session
    EXPECT_TRUE(b->attendre_fin());
}

// The process's resident memory, current or highest since the last reset, in KiB.
long memoire_kio(const char* champ) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.rfind(champ, 0) == 0) return std::stol(ligne.substr(std::strlen(champ)));
    return -1;
}

// A file of `n` device-attributes requests, each answered by the model with 12 bytes.
std::filesystem::path requetes(const gruv_test::DossierTemporaire& d, std::size_t n) {
    auto p = d / "requetes";
    std::ofstream f(p, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i) f << "\033[c";
    return p;
}

// A program that floods requests and never reads its input is made to wait on its own output
// once the replies it leaves unread reach a bound: they do not pile up in memory. Meanwhile
// the model stays free, and dropping the session still ends it. (In canonical mode the line
// discipline drops input it has no room for, so only a raw terminal makes the replies wait.)
TEST(Pty, DemandesSansLectureFontAttendreLeProgramme) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto compte = d / "compte";
    // 400 times 13,333 requests: 64 MB of replies if all were answered.
    const auto fichier = requetes(d, 13333);
    {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak below
    }
    const long avant = memoire_kio("VmRSS:");
    auto pty = lancer(b, {"sh", "-c",
                          "stty raw -echo; i=0; while [ $i -lt 400 ]; do cat '" + fichier.string() +
                              "'; i=$((i+1)); echo $i > '" + compte.string() + "'; done"});
    ASSERT_TRUE(pty);
    auto lire_compte = [&] { return nombre_dans(compte); };
    // Until the program ends or has written nothing more for a second.
    long vu = -1;
    for (int calmes = 0; calmes < 10 && !b->fini();) {
        std::this_thread::sleep_for(100ms);
        const long n = lire_compte();
        calmes = n == vu ? calmes + 1 : 0;
        vu = n;
    }
    EXPECT_LT(vu, 400) << "the program never waited";
    const long pic = memoire_kio("VmHWM:");
    EXPECT_LT(pic - avant, 16384) << "KiB held for replies";
    EXPECT_FALSE(texte_ecran(*pty->terminal()).empty());  // takes the model's lock
    pty.reset();
    EXPECT_TRUE(b->attendre_fin());
}

// A job the shell leaves behind that asks without reading cannot hold the session's end.
TEST(Pty, FinMalgreUnDescendantQuiDemandeSansLire) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto fichier = requetes(d, 13333);
    auto pty = lancer(b, {"sh", "-c",
                          "stty raw -echo; trap '' HUP; (while cat '" + fichier.string() +
                              "'; do :; done) & echo x"});
    ASSERT_TRUE(b->attendre_fin());
}

// Replies past that bound are held back, never lost: a program that asks faster than it
// reads gets every answer, in full.
TEST(Pty, ReponsesNombreusesArriventToutes) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto fichier = requetes(d, 20000);
    const auto lus = d / "lus";
    auto pty = lancer(b, {"sh", "-c",
                          "stty raw -echo; cat '" + fichier.string() +
                              "' & head -c 240000 | wc -c > '" + lus.string() + "'; wait"});
    ASSERT_TRUE(pty);
    ASSERT_TRUE(b->attendre_fin());
    std::ifstream f(lus);
    long n = 0;
    f >> n;
    EXPECT_EQ(n, 240000);
}

// Once the terminal is told to forget its replies, not one more reply byte reaches the
// shell's side: neither the rest of a reply the writer is blocked on, nor a reply to what the
// program left in the terminal unread. The launcher empties the terminal's input right after;
// a byte written later would wait there for the shell, which reads it as typed keys. The
// program floods requests without reading, so that the replies fill the terminal, the queue
// and the writer, and more requests wait unread; it is stopped there, then empties its input
// as the launcher does and counts what still arrives.
TEST(Pty, RienNArriveApresLOubliDesReponses) {
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto fichier = requetes(d, 40000);  // 480,000 bytes of replies
    const auto pret = d / "pret", suite = d / "suite", recus = d / "recus";
    auto pty = lancer(
        b, {"sh", "-c",
            "stty raw -echo min 0 time 5; cat '" + fichier.string() +
                "' & p=$!; sleep 1; kill $p; : > '" + pret.string() + "'; while [ ! -e '" +
                suite.string() +
                "' ]; do sleep 0.05; done; perl -MPOSIX -e 'POSIX::tcflush(0, POSIX::TCIFLUSH)'; "
                "cat | wc -c > '" +
                recus.string() + "'"});
    ASSERT_TRUE(pty);
    for (int i = 0; i < 600 && !std::filesystem::exists(pret); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(pret));
    pty->oublier_reponses(10s);
    { std::ofstream(suite.string()); }
    ASSERT_TRUE(b->attendre_fin());
    EXPECT_EQ(nombre_dans(recus), 0) << "reply bytes written after they were forgotten";
}

// A program leaves more in the terminal than the model takes in within the catch-up's bound
// (screenfuls of repeats, each cell under a link), a title last. Its end is then told as
// having dropped the rest, and the rest never reaches the model: what the program writes
// afterwards shows, while the title it set before stays unset.
TEST(Pty, CeQuiNEstPasLuAvantLOubliEstJete) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the unoptimised sanitizer build takes the repeats in far too slowly for the "
                    "program to finish its prefix within this test's bounded wait";
#endif
    auto b = std::make_shared<Boucle>();
    gruv_test::DossierTemporaire d;
    const auto pret = d / "pret", suite = d / "suite";
    auto pty = lancer(b, {"sh", "-c",
                          "printf '\\033]8;;http://a\\007'; yes \"$(printf 'x\\033[65535b')\" | "
                          "head -n 60000; printf '\\033]2;titre-du-programme\\007'; : > '" +
                              pret.string() + "'; while [ ! -e '" + suite.string() +
                              "' ]; do sleep 0.05; done; printf '\\033]8;;\\007\\napres\\n'"});
    ASSERT_TRUE(pty);
    for (int i = 0; i < 1200 && !std::filesystem::exists(pret); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(pret));
    EXPECT_FALSE(pty->oublier_reponses(1s));
    { std::ofstream(suite.string()); }
    EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
        return e.find("\napres\n") != std::string::npos;
    })) << texte_ecran(*pty->terminal());
    std::lock_guard g(pty->terminal()->verrou);
    EXPECT_NE(pty->terminal()->terminal.etat.titre, "titre-du-programme");
}

TEST(Pty, LessEtVimLaissentLEcranAttendu) {
    gruv_test::DossierTemporaire d;
    {
        std::ofstream f(d / "texte");
        for (int i = 1; i <= 100; ++i) f << "ligne " << i << "\n";
    }
    const std::string fichier = (d / "texte").string();
    {
        auto b = std::make_shared<Boucle>();
        auto pty =
            lancer(b, {"sh", "-c", "echo avant; less " + fichier + "; echo apres"}, {{"LESS", ""}});
        EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
            return e.rfind("ligne 1\nligne 2\n", 0) == 0 &&
                   e.find("ligne 23\n") != std::string::npos;
        })) << texte_ecran(*pty->terminal());
        pty->ecrire(" ");
        EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
            return e.find("ligne 46\n") != std::string::npos &&
                   e.find("ligne 2\n") == std::string::npos;
        })) << texte_ecran(*pty->terminal());
        pty->ecrire("q");
        ASSERT_TRUE(b->attendre_fin());
        const std::string e = texte_ecran(*pty->terminal());
        EXPECT_EQ(e.substr(0, 6), "avant\n") << e;
        EXPECT_NE(e.find("apres\n"), std::string::npos) << e;
        EXPECT_FALSE(pty->terminal()->terminal.etat.alterne);
    }
    {
        auto b = std::make_shared<Boucle>();
        auto pty = lancer(b, {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", fichier});
        EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
            return e.rfind("ligne 1\n", 0) == 0 && e.find("ligne 23\n") != std::string::npos &&
                   e.find("texte") != std::string::npos;
        })) << texte_ecran(*pty->terminal());
        pty->ecrire(
            "ddGo"
            "fin\x1b:w\r");
        EXPECT_TRUE(attendre_ecran(*pty, *b, [](const std::string& e) {
            return e.find("ligne 100\nfin\n") != std::string::npos &&
                   e.find("written") != std::string::npos;
        })) << texte_ecran(*pty->terminal());
        pty->ecrire(":q\r");
        ASSERT_TRUE(b->attendre_fin());
        EXPECT_FALSE(pty->terminal()->terminal.etat.alterne);
        std::ifstream f(fichier);
        std::string premiere;
        std::getline(f, premiere);
        EXPECT_EQ(premiere, "ligne 2");
    }
}

TEST(Pty, RedimensionnementVuParLeShell) {
    auto b = std::make_shared<Boucle>();
    auto pty = lancer(b, {"sh"}, {{"PS1", "$ "}});
    {
        std::lock_guard g(pty->terminal()->verrou);
        pty->terminal()->terminal.redimensionner(30, 100);
    }
    ASSERT_TRUE(pty->redimensionner(30, 100, 800, 600).has_value());
    pty->ecrire("stty size\n");
    EXPECT_TRUE(attendre_ecran(
        *pty, *b, [](const std::string& e) { return e.find("30 100\n") != std::string::npos; }));
    // No size is 0: the model counts 0 as 1, and so does the terminal the shell sees.
    ASSERT_TRUE(pty->redimensionner(0, 0, 0, 0).has_value());
    pty->ecrire("stty size\n");
    EXPECT_TRUE(attendre_ecran(
        *pty, *b, [](const std::string& e) { return e.find("1 1\n") != std::string::npos; }));
}

}  // namespace
