/*
 * Checks the basic value types that the rest of the library builds on: digests, settings, relative
 * paths, changes, clocks and the texts of CBOR errors. Most tests walk a table of inputs and
 * expected results, and print the row's input or name on failure. The digest tests compare
 * different routes to the same hash: parsed text, bytes given in pieces, and files read through a
 * descriptor. The file test is the one that touches the disk, and it relies on Linux's /proc to
 * measure how much was read. No test leaves state for another.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <tuple>

#include "socle/descripteur.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/changement.hpp"
#include "tesku_objets/chemin.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/reglages.hpp"
#include "tesku_objets/temps.hpp"

using tesku_objets::condense::Condense;
using tesku_objets::condense::ErreurCondense;

TEST(Condense, TexteEtAnalyse) {
    const Condense vide = Condense::de_octets(std::string_view());
    EXPECT_EQ(vide.texte(),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string majuscules =
        "sha256:E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    // Hexadecimal digits may be in either case and give the same digest, but the prefix may not:
    // "SHA256:" is refused below.
    EXPECT_EQ(Condense::analyser(majuscules).value(), vide);
    const std::string hexa(64, 'a');
    // Both 63 and 62 digits are refused, so an even count is not enough: there must be exactly 64.
    // The prefix is judged first and includes its colon, which is why "sha256" lacks a prefix
    // while "sha256:" has bad digits.
    const std::pair<std::string, ErreurCondense> refus[] = {
        {"sha256:" + hexa.substr(0, 63), ErreurCondense::HexInvalide},
        {"sha256:" + hexa + "a", ErreurCondense::HexInvalide},
        {"sha256:" + hexa.substr(0, 62), ErreurCondense::HexInvalide},
        {"sha256:" + hexa.substr(0, 63) + "g", ErreurCondense::HexInvalide},
        {"sha256:", ErreurCondense::HexInvalide},
        {"SHA256:" + hexa, ErreurCondense::PrefixeAbsent},
        {"sha256", ErreurCondense::PrefixeAbsent},
    };
    for (const auto& [t, e] : refus) EXPECT_EQ(Condense::analyser(t).error(), e) << t;
    // Its CBOR form is a 71-byte text string, never bytes.
    auto cbor = tesku_objets::cbor::encoder(vide, tesku_objets::cbor::dialecte_journal).value();
    // The text has 7 characters of prefix and 64 digits, 71 in all. CBOR puts two bytes in front,
    // 0x78 for a text with a one-byte length and 0x47 for 71, which makes 73.
    ASSERT_EQ(cbor.size(), 73u);
    EXPECT_EQ(cbor[0], 0x78);
    EXPECT_EQ(cbor[1], 0x47);
    auto relu = tesku_objets::cbor::decoder<Condense>(cbor, tesku_objets::cbor::dialecte_journal);
    EXPECT_EQ(relu.value(), vide);
    // A well-formed CBOR text of one character, "x". The decoding gets past the CBOR layer and
    // fails in the digest's own parsing, whose message must come through unchanged.
    std::vector<std::uint8_t> sans_prefixe{0x61, 'x'};
    EXPECT_EQ(
        tesku_objets::cbor::decoder<Condense>(sans_prefixe, tesku_objets::cbor::dialecte_journal)
            .error()
            .message(),
        "préfixe `sha256:` absent");
}

// The way the input is cut must not affect the digest. The second call to `terminer` shows that
// the first one resets the hasher, which can then be used again from empty.
TEST(Condense, HacheurParMorceaux) {
    tesku_objets::condense::Hacheur h;
    h.ajouter(std::string_view("ab"));
    h.ajouter(std::string_view("c"));
    EXPECT_EQ(h.terminer(), Condense::de_octets(std::string_view("abc")));
    EXPECT_EQ(h.terminer(), Condense::de_octets(std::string_view()));
}

namespace {

// Bytes the process has read through read(2) and the like, as the kernel counts them.
std::uint64_t octets_lus() {
    std::ifstream io("/proc/self/io");
    std::string cle;
    std::uint64_t valeur = 0;
    // The file is a series of "name: number" pairs, so each turn reads one pair and the name keeps
    // its colon.
    while (io >> cle >> valeur)
        if (cle == "rchar:") return valeur;
    // Recorded as a failure because two zeros would give a difference of zero, and the caller's
    // upper bound would pass without measuring anything.
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A run of data to write at a given offset; what lies between runs is left as a hole.
struct Etendue {
    std::uint64_t debut;
    std::string octets;
};

}  // namespace

// A file with holes hashes as the bytes it holds, its holes read as zeros, from any offset;
// a gigabyte of holes costs no reading. Each layout is written (data at given offsets, then
// the length set), and its digest compared with that of the bytes it stands for.
TEST(Condense, FichierCreuxHacheCommeSesOctets) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char modele[] = "/tmp/condense-XXXXXX";
    ASSERT_NE(::mkdtemp(modele), nullptr);
    const std::string dossier = modele;
    constexpr std::uint64_t mio = 1 << 20;
    // One layout: the runs to write, the final length and the offset at which hashing starts. Runs
    // must end within `taille`, or the expected string would grow while the file is cut.
    struct Cas {
        std::vector<Etendue> etendues;
        std::uint64_t taille;
        std::uint64_t depart;
    };
    // Not a multiple of 4,096, so that a run starting at 4096 ends at 304096, in the middle of a
    // page.
    const std::string bloc(300'000, 'x');
    // The rows cover an empty file, holes only, data at the start, at the end and between holes.
    // The last three start elsewhere: at 4100, inside the first block; at 2 MiB + 3, two bytes
    // into "milieu"; and at 9000, past the end of a 4,096-byte file.
    const std::vector<Cas> cas = {
        {{}, 0, 0},
        {{}, 3 * mio + 7, 0},
        {{{0, "tête"}}, 5 * mio, 0},
        {{{5 * mio - 3, "fin"}}, 5 * mio, 0},
        {{{4096, bloc}, {2 * mio + 1, "milieu"}, {4 * mio, bloc}}, 4 * mio + bloc.size(), 0},
        {{{4096, bloc}, {2 * mio + 1, "milieu"}}, 3 * mio, 4100},
        {{{4096, bloc}, {2 * mio + 1, "milieu"}}, 3 * mio, 2 * mio + 3},
        {{{10, "a"}}, 4096, 9000},
    };
    for (std::size_t i = 0; i < cas.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cas[i];
        const std::string chemin = dossier + "/f" + std::to_string(i);
        socle::Descripteur fd(::open(chemin.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valide());
        // Starts as all zeros, which is how holes must read; the runs are then laid over it.
        std::string attendu(c.taille, '\0');
        for (const auto& e : c.etendues) {
            ASSERT_EQ(
                ::pwrite(fd.get(), e.octets.data(), e.octets.size(), static_cast<off_t>(e.debut)),
                static_cast<ssize_t>(e.octets.size()));
            attendu.replace(e.debut, e.octets.size(), e.octets);
        }
        // Sets the final length, adding a hole after the last run where the file is shorter.
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(c.taille)), 0);
        // pwrite does not move the file position, so it is set here: `de_lecteur` hashes from the
        // current position.
        ASSERT_EQ(::lseek(fd.get(), static_cast<off_t>(c.depart), SEEK_SET),
                  static_cast<off_t>(c.depart));
        // Clamped because substr throws past the end: a start of 9000 in 4,096 bytes becomes 4096
        // and leaves an empty view.
        const std::string_view vu = std::string_view(attendu).substr(std::min(c.depart, c.taille));
        EXPECT_EQ(Condense::de_lecteur(fd.get()).value(), Condense::de_octets(vu));
    }

    const std::string creux = dossier + "/creux";
    socle::Descripteur fd(::open(creux.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valide());
    // One byte written at 1 GiB gives a file of 1,073,741,825 bytes in which everything before the
    // "z" is a hole.
    ASSERT_EQ(::pwrite(fd.get(), "z", 1, 1024 * mio), 1);
    // The two readings enclose only the hashing, so the expected digest computed afterwards is not
    // counted.
    const std::uint64_t avant = octets_lus();
    auto d = Condense::de_lecteur(fd.get());
    const std::uint64_t lus = octets_lus() - avant;
    tesku_objets::condense::Hacheur h;
    const std::string mio_de_zeros(mio, '\0');
    // Feeds the same gigabyte of zeros as 1,024 pieces of 1 MiB, without ever holding it in
    // memory.
    for (int i = 0; i < 1024; ++i) h.ajouter(mio_de_zeros);
    h.ajouter(std::string_view("z"));
    EXPECT_EQ(d.value(), h.terminer());
    // The bound is loose enough to absorb the reading of /proc/self/io itself, yet over a thousand
    // times smaller than the file.
    EXPECT_LT(lus, mio) << lus << " bytes read";
    std::filesystem::remove_all(dossier);
}

TEST(Reglages, ReductionDeProtection) {
    // Every field that a row weakens starts at a protective value, so that the change has
    // something to take away.
    tesku_objets::Reglages base;
    base.dossiers_couverts = {"/a", "/b"};
    base.retention_jours = 30;
    base.crochet_entrees = true;
    base.mineur = true;
    base.responsable = "parent";
    using R = tesku_objets::Reglages;
    // Each of these changes alone must count as a reduction. Note the direction for folders:
    // adding one to `dossiers_couverts` is a reduction, while removing one is neutral in the
    // second table.
    const std::pair<const char*, void (*)(R&)> changements[] = {
        {"dossier ajoute", [](R& r) { r.dossiers_couverts.push_back("/c"); }},
        {"retention 30 -> 29", [](R& r) { r.retention_jours = 29; }},
        {"crochet retire", [](R& r) { r.crochet_entrees = false; }},
        {"mode a la demande", [](R& r) { r.mode = tesku_objets::ModeProtection::ALaDemande; }},
        {"plus mineur", [](R& r) { r.mineur = false; }},
        {"sans responsable", [](R& r) { r.responsable.reset(); }},
        {"aide a distance", [](R& r) { r.aide_distance = true; }},
        {"aides techniques", [](R& r) { r.aides_techniques = true; }},
        {"telemetrie", [](R& r) { r.telemetrie = true; }},
        {"comptage", [](R& r) { r.comptage_activation = true; }},
    };
    for (const auto& [nom, changer] : changements) {
        // A fresh copy for each row, so that changes do not add up and each is judged by itself.
        R nouveau = base;
        changer(nouveau);
        // The current settings are the receiver and the proposed ones the argument. The order
        // matters: going from 30 days to 29 is a reduction, from 30 to 31 is not.
        EXPECT_TRUE(base.est_reduction_de_protection(nouveau)) << nom;
    }
    // Changes that must not count. Folders are compared without regard to order, and replacing the
    // responsible person is neutral where removing them is not.
    const std::pair<const char*, void (*)(R&)> neutres[] = {
        {"rien", [](R&) {}},
        {"langue", [](R& r) { r.langue = tesku_objets::Langue::En; }},
        {"retention 30 -> 31", [](R& r) { r.retention_jours = 31; }},
        {"dossier retire", [](R& r) { r.dossiers_couverts.pop_back(); }},
        {"autre ordre", [](R& r) { std::swap(r.dossiers_couverts[0], r.dossiers_couverts[1]); }},
        {"autre responsable", [](R& r) { r.responsable = "autre"; }},
    };
    for (const auto& [nom, changer] : neutres) {
        R nouveau = base;
        changer(nouveau);
        EXPECT_FALSE(base.est_reduction_de_protection(nouveau)) << nom;
    }
}

TEST(Chemin, RegleDesCheminsRelatifs) {
    // The length limit falls between 1024 and 1025. A lone ":" is a valid name but "C:x" is not.
    // The row with a zero byte gives its length explicitly, since otherwise the string would stop
    // at "a" and be valid.
    const std::pair<std::string, bool> cas[] = {
        {"a/b", true},
        {":", true},
        {"\xC3\xA9t\xC3\xA9 1.txt", true},
        {std::string(1024, 'a'), true},
        {std::string(1025, 'a'), false},
        {"", false},
        {"/a", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"..", false},
        {"C:x", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"a\xFF", false},
    };
    for (const auto& [c, ok] : cas) EXPECT_EQ(tesku_objets::chemin::valider_chemin(c), ok) << c;
}

TEST(Chemin, SousDossierParComposantsEntiers) {
    // A path is not inside itself, and "ab/c" is not inside "a": a shared prefix counts only when
    // it ends at a separator.
    const std::tuple<std::string_view, std::string_view, bool> cas[] = {
        {"a/b", "a", true},   {"a/b/c", "a/b", true}, {"a/b/c", "a", true}, {"a", "a", false},
        {"ab/c", "a", false}, {"a", "a/b", false},    {"b/a", "a", false},
    };
    for (const auto& [chemin, dossier, dedans] : cas)
        EXPECT_EQ(tesku_objets::chemin::sous_dossier(chemin, dossier), dedans)
            << chemin << " " << dossier;
}

TEST(Changement, GenrePersistance) {
    tesku_objets::Changement c;
    // The kind runs from the colon to the next slash or the end. "persistance:" therefore has an
    // empty kind, which differs from having none, and the prefix is case-sensitive.
    const std::pair<const char*, std::optional<std::string_view>> cas[] = {
        {"persistance:etat_assistant/x", "etat_assistant"},
        {"persistance:", ""},
        {"persistance:launchd", "launchd"},
        {"persistance", std::nullopt},
        {"Persistance:x", std::nullopt},
        {"src/a.c", std::nullopt},
    };
    for (const auto& [chemin, genre] : cas) {
        c.chemin = chemin;
        EXPECT_EQ(c.genre_persistance(), genre) << chemin;
    }
}

TEST(Temps, HorlogeEtJours) {
    // The bound also checks the unit: a clock counting seconds instead of milliseconds would be
    // far below it.
    EXPECT_GT(tesku_objets::temps::HorlogeSysteme().maintenant(), 1'700'000'000'000u);
    // The last millisecond of day 0: 86,399,999 still divides to 0, and advancing by 1 reaches
    // 86,400,000, the start of day 1.
    tesku_objets::temps::HorlogeManuelle h(86'400'000 - 1);
    EXPECT_EQ(tesku_objets::temps::jour_de(h.maintenant()), 0u);
    h.avancer(1);
    EXPECT_EQ(tesku_objets::temps::jour_de(h.maintenant()), 1u);
}

TEST(ErreurCbor, Textes) {
    namespace c = tesku_objets::cbor;
    // The size is one byte over 1,048,576, and the text must give it exactly while the ceiling is
    // worded as 1 Mo.
    EXPECT_EQ(c::ErreurCbor{c::Plafond{1048577}}.texte(),
              "message de 1048577 octets, au-delà du plafond de 1 Mo");
    EXPECT_EQ(c::ErreurCbor{c::Decodage{"x"}}.texte(), "décodage CBOR : x");
}
