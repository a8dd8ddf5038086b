// Throughput of the terminal model on typical shell output, fed 32 KiB at a time (and 2 KiB, the
// size of a typical read from a pseudo-terminal) with a full history of 10,000 lines.
//   orvel-vt-bench                          Google Benchmark figures for every stream and size
//   orvel-vt-bench --fichier=CHEMIN         also feeds the given file
//   orvel-vt-bench --memoire                peak resident memory after 10 and 100 MiB of output
//   orvel-vt-bench --mesure=FLUX --taille=200x50 [--octets=N] [--tranche=N]
//                                           feeds FLUX once inside mesurer(), for
//                                           valgrind --tool=callgrind --toggle-collect=*mesurer*
//   orvel-vt-bench --graine=N ...           draws the streams from seed N
// The streams are drawn afresh each run, from a seed that is printed, so that the figures hold
// for output the model was not tuned on; --graine repeats a run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;

// The seed of this run's streams; each stream draws from its own offset of it.
std::uint32_t g_graine = 0;

std::mt19937 tirage(std::uint32_t flux) {
    return std::mt19937(g_graine + flux);
}

std::string journal(std::size_t octets) {
    std::mt19937 g = tirage(1);
    std::string s;
    const char* niveaux[] = {"INFO ", "DEBUG", "WARN ", "INFO "};
    const char* messages[] = {"request handled", "cache miss for key", "connection accepted from",
                              "flushed segment", "retrying upstream call"};
    while (s.size() < octets) {
        s += "2026-12-28 21:45:" + std::to_string(10 + g() % 50) + "." +
             std::to_string(100 + g() % 900) + " " + niveaux[g() % 4] + " [worker-" +
             std::to_string(g() % 8) + "] " + messages[g() % 5] +
             " id=" + std::to_string(g() % 100000) + " in " + std::to_string(g() % 900) + " ms\r\n";
    }
    return s;
}

// Dense colour changes: most runs of text between two SGRs are a few characters long, as in
// syntax-highlighted code or coloured diffs.
std::string couleurs(std::size_t octets) {
    std::mt19937 g = tirage(2);
    const char* courts[] = {"(", ", ", ");", " = ", "x", "->", "if", " {", "}", "0", "::"};
    std::string s;
    while (s.size() < octets) {
        for (int mot = 0; mot < 12; ++mot) {
            if (g() % 2)
                s += "\x1b[38;5;" + std::to_string(g() % 256) + "m";
            else
                s += "\x1b[38;2;" + std::to_string(g() % 256) + ";" + std::to_string(g() % 256) +
                     ";" + std::to_string(g() % 256) + "m";
            if (g() % 3 == 0) s += "\x1b[48;5;" + std::to_string(g() % 256) + "m";
            if (g() % 3 == 0)
                s += "token" + std::to_string(g() % 1000) + " ";
            else
                s += courts[g() % std::size(courts)];
        }
        s += "\x1b[0m\r\n";
    }
    return s;
}

void utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// A code point drawn from [premier, dernier].
char32_t entre(std::mt19937& g, char32_t premier, char32_t dernier) {
    return premier + static_cast<char32_t>(g() % (dernier - premier + 1));
}

// Text of many scripts and emoji, each piece drawn afresh from its kind's range: words of CJK
// ideographs, kana or Hangul; a person with a skin tone; a letter with combining marks; a Latin
// word with accents; a flag; a symbol; ASCII; joiner sequences of people and objects, a flag
// with a joiner, a keycap and a symbol with its emoji selector.
std::string melange(std::size_t octets) {
    std::mt19937 g = tirage(3);
    constexpr char32_t zwj = 0x200d, vs16 = 0xfe0f;
    auto mot = [&](std::string& s, char32_t premier, char32_t dernier) {
        for (auto n = 2 + g() % 3; n > 0; --n) utf8(s, entre(g, premier, dernier));
    };
    auto personne = [&] { return entre(g, 0x1f466, 0x1f469); };
    auto teinte = [&] { return entre(g, 0x1f3fb, 0x1f3ff); };
    auto morceau = [&](std::string& s) {
        switch (g() % 16) {
            case 0:
                return mot(s, 0x4e00, 0x9fff);
            case 1:
                return mot(s, 0x30a1, 0x30fa);
            case 2:
                return mot(s, 0xac00, 0xd7a3);
            case 3:
                return utf8(s, personne()), utf8(s, teinte());
            case 4:
                utf8(s, entre(g, 'a', 'z'));
                for (auto n = 1 + g() % 2; n > 0; --n) utf8(s, entre(g, 0x300, 0x36f));
                return;
            case 5:
                for (auto n = 3 + g() % 4; n > 0; --n)
                    utf8(s, g() % 3 ? entre(g, 'a', 'z') : entre(g, 0xe0, 0xfc));
                return;
            case 6:
                return utf8(s, entre(g, 0x1f1e6, 0x1f1ff)), utf8(s, entre(g, 0x1f1e6, 0x1f1ff));
            case 7:
                return utf8(s, entre(g, 0x2600, 0x27bf));
            case 8:
                return utf8(s, ' ');
            case 9:
                for (auto n = 3 + g() % 4; n > 0; --n) utf8(s, entre(g, 'a', 'z'));
                return;
            case 10:
                return utf8(s, personne()), utf8(s, zwj), utf8(s, entre(g, 0x1f4bb, 0x1f4bf));
            case 11:
                utf8(s, personne());
                for (auto n = 1 + g() % 3; n > 0; --n) utf8(s, zwj), utf8(s, personne());
                return;
            case 12:
                utf8(s, 0x1f3f3), utf8(s, vs16), utf8(s, zwj);
                return utf8(s, entre(g, 0x1f308, 0x1f30f));
            case 13:
                return utf8(s, entre(g, '0', '9')), utf8(s, vs16), utf8(s, 0x20e3);
            case 14:
                return utf8(s, entre(g, 0x2600, 0x27bf)), utf8(s, vs16);
            default:
                utf8(s, 0x1f9d1), utf8(s, teinte()), utf8(s, zwj);
                return utf8(s, entre(g, 0x1f52c, 0x1f52f));
        }
    };
    std::string s;
    std::size_t largeur = 0;
    while (s.size() < octets) {
        morceau(s);
        if (++largeur % 14 == 0) s += "\r\n";
    }
    return s;
}

// Full-screen repaints as a text interface draws them: a box around the screen (its line
// style drawn afresh for each repaint), a title bar, coloured fields and a highlighted row,
// each row addressed by a cursor move.
std::string repeints(std::size_t octets, std::size_t lignes, std::size_t colonnes) {
    std::mt19937 g = tirage(4);
    // Light, heavy, double and rounded boxes: horizontal, vertical and the four corners.
    static constexpr char32_t cadres[][6] = {{0x2500, 0x2502, 0x250c, 0x2510, 0x2514, 0x2518},
                                             {0x2501, 0x2503, 0x250f, 0x2513, 0x2517, 0x251b},
                                             {0x2550, 0x2551, 0x2554, 0x2557, 0x255a, 0x255d},
                                             {0x2500, 0x2502, 0x256d, 0x256e, 0x2570, 0x256f},
                                             {0x2504, 0x2506, 0x250c, 0x2510, 0x2514, 0x2518}};
    auto couleur = [&] {
        return "\x1b[" + std::to_string(g() % 2 ? 30 + g() % 8 : 90 + g() % 8) + "m";
    };
    std::string s;
    while (s.size() < octets) {
        const auto& c = cadres[g() % std::size(cadres)];
        std::string horizontale, verticale, haut, bas, separateur;
        for (std::size_t i = 2; i < colonnes; ++i) utf8(horizontale, c[0]);
        utf8(verticale, c[1]);
        utf8(separateur, entre(g, 0x2502, 0x2503));
        const std::string cadre = "\x1b[1m" + couleur();
        s += "\x1b[H" + cadre;
        utf8(s, c[2]);
        s += horizontale;
        utf8(s, c[3]);
        s += "\x1b[m";
        for (std::size_t r = 2; r < lignes && s.size() < octets; ++r) {
            s += "\x1b[" + std::to_string(r) + ";1H" + couleur() + verticale + "\x1b[m";
            std::string texte;
            while (texte.size() + 12 < colonnes * 7 / 10)
                texte += "field" + std::to_string(g() % 10000) + "  ";
            if (g() % 4 == 0)
                s += "\x1b[7m" + texte.substr(0, 10) + "\x1b[m" + texte.substr(10);
            else if (g() % 3 == 0)
                s +=
                    couleur() + texte.substr(0, 8) + "\x1b[m " + separateur + " " + texte.substr(8);
            else
                s += texte;
            s += "\x1b[K\x1b[" + std::to_string(r) + ";" + std::to_string(colonnes) + "H" +
                 couleur() + verticale + "\x1b[m";
        }
        s += "\x1b[" + std::to_string(lignes) + ";1H" + cadre;
        utf8(s, c[4]);
        s += horizontale;
        utf8(s, c[5]);
        s += "\x1b[m";
    }
    return s;
}

// The costliest output for its size that one short sequence or character can make: each is
// measured beside plain text of the same length.
std::string repete(std::string_view unite, std::size_t octets) {
    std::string s;
    while (s.size() < octets) s += unite;
    return s;
}

std::string pire(const std::string& nom, std::size_t octets) {
    std::string marques = "e";
    for (int i = 0; i < 20; ++i) marques += "\xcc\x81";
    const std::pair<const char*, std::string> pires[] = {
        {"repetition", "x\x1b[65535b"},                          // REP
        {"repetition_large", "\xe4\xb8\xad\x1b[65535b"},         // REP of a wide character
        {"repetition_lien", "\x1b]8;;http://a\ax\x1b[65535b"},   // each cell with a link
        {"tabulations", "\x1b[65535I\x1b[65535Z"},               // CHT and CBT
        {"insertions", "\x1b[65535@\x1b[65535P"},                // ICH and DCH
        {"lignes", "\x1b[65535L\x1b[65535M"},                    // IL and DL
        {"defilement_fond", "\x1b[41m\x1b[65535S\x1b[65535T"},   // SU, SD on a background
        {"effacement_fond", "\x1b[42m\x1b[2J"},                  // ED with a background
        {"alignement", "\x1b#8"},                                // DECALN
        {"marges_laterales", "\x1b[?69h\x1b[2;79s\x1b[65535S"},  // SU between side margins
        {"marques", marques},                                    // a mark bomb
        {"zwj", "\xf0\x9f\x91\xa9\xe2\x80\x8d"},                 // an endless joiner chain
    };
    for (const auto& [n, unite] : pires)
        if (nom == n) return repete(unite, octets);
    return {};
}

std::string flux(const std::string& nom, std::size_t octets, std::size_t lignes,
                 std::size_t colonnes) {
    if (std::string s = pire(nom, octets); !s.empty()) return s;
    if (nom == "journal") return journal(octets);
    if (nom == "couleurs") return couleurs(octets);
    if (nom == "melange") return melange(octets);
    if (nom == "repeints") return repeints(octets, lignes, colonnes);
    if (nom == "region")  // log lines scrolling above a status line, as under a multiplexer
        return "\x1b[1;" + std::to_string(lignes - 1) + "r\x1b[" + std::to_string(lignes - 1) +
               ";1H" + journal(octets);
    std::ifstream f(nom, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A terminal whose history already holds 10,000 lines of the same kind of output, as after a
// long session, so that the history recycles its blocks as it does in the steady state.
Terminal terminal_plein(const std::string& nom, std::uint16_t lignes, std::uint16_t colonnes) {
    Terminal t(lignes, colonnes, 10000);
    t.avancer(journal(1 << 20));
    const std::string meme = flux(nom, 2 << 20, lignes, colonnes);
    for (std::size_t i = 0; i < meme.size(); i += 32768)
        t.avancer(std::string_view(meme).substr(i, 32768));
    t.etat.reponses.clear();
    t.etat.evenements.clear();
    return t;
}

void nourrir(Terminal& t, const std::string& s, std::size_t tranche) {
    for (std::size_t i = 0; i < s.size(); i += tranche) {
        t.avancer(std::string_view(s).substr(i, tranche));
        t.etat.reponses.clear();
        t.etat.evenements.clear();
    }
}

__attribute__((noinline)) void mesurer(Terminal& t, const std::string& s, std::size_t tranche) {
    nourrir(t, s, tranche);
}

void banc(benchmark::State& etat, const std::string& nom, std::uint16_t lignes,
          std::uint16_t colonnes, std::size_t tranche) {
    const std::string s = flux(nom, 4 << 20, lignes, colonnes);
    Terminal t = terminal_plein(nom, lignes, colonnes);
    for (auto _ : etat) {
        nourrir(t, s, tranche);
        benchmark::ClobberMemory();
    }
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * s.size()));
}

// Heap bytes in use, mapped blocks included.
std::size_t tas() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Memory that 10,000 lines of 200 columns of ASCII text take in the history when the terminal
// wraps them itself, against the same text ended by line feeds.
std::size_t memoire_historique(bool enroulee) {
    std::mt19937 g = tirage(5);
    std::string s;
    for (int i = 0; i < 10050; ++i) {
        std::string ligne;
        while (ligne.size() < 200) ligne += "word" + std::to_string(g() % 1000) + " ";
        ligne.resize(200);
        s += ligne;
        if (!enroulee) s += "\r\n";
    }
    const std::size_t avant = tas();
    Terminal t(50, 200, 10000);
    for (std::size_t i = 0; i < s.size(); i += 32768)
        t.avancer(std::string_view(s).substr(i, 32768));
    return tas() - avant;
}

void banc_memoire_historique(benchmark::State& etat) {
    std::size_t enroulee = 0, sauts = 0;
    for (auto _ : etat) {
        enroulee = memoire_historique(true);
        sauts = memoire_historique(false);
    }
    etat.counters["octets_par_ligne_enroulee"] = static_cast<double>(enroulee) / 10000;
    etat.counters["octets_par_ligne_sauts"] = static_cast<double>(sauts) / 10000;
    etat.counters["rapport"] = static_cast<double>(enroulee) / static_cast<double>(sauts);
}

}  // namespace

int main(int argc, char** argv) {
    std::string fichier, mesure;
    bool memoire = false;
    std::uint16_t lignes = 24, colonnes = 80;
    std::size_t octets = 8 << 20, tranche = 32768;
    std::optional<std::uint32_t> graine;
    std::vector<char*> restants{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--memoire")
            memoire = true;
        else if (a.rfind("--fichier=", 0) == 0)
            fichier = a.substr(10);
        else if (a.rfind("--mesure=", 0) == 0)
            mesure = a.substr(9);
        else if (a.rfind("--octets=", 0) == 0)
            octets = std::stoul(a.substr(9));
        else if (a.rfind("--graine=", 0) == 0)
            graine = static_cast<std::uint32_t>(std::stoul(a.substr(9)));
        else if (a.rfind("--tranche=", 0) == 0)
            tranche = std::stoul(a.substr(10));
        else if (a.rfind("--taille=", 0) == 0) {
            const auto x = a.find('x', 9);
            colonnes = static_cast<std::uint16_t>(std::stoul(a.substr(9, x - 9)));
            lignes = static_cast<std::uint16_t>(std::stoul(a.substr(x + 1)));
        } else
            restants.push_back(argv[i]);
    }
    g_graine = graine ? *graine : std::random_device{}();
    std::printf("seed %u\n", g_graine);
    if (memoire) {
        // One MiB of each kind of output, fed over and over: the history recycles its blocks, so
        // the peak must not move between the tenth and the hundredth MiB.
        const std::string s = journal(1 << 20) + couleurs(1 << 20) + melange(1 << 20);
        Terminal t(lignes, colonnes, 10000);
        auto pic = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return u.ru_maxrss;
        };
        long a_10 = 0;
        for (std::size_t mio = 3; mio <= 102; mio += 3) {
            nourrir(t, s, 32768);
            if (mio == 12) a_10 = pic();
        }
        std::printf("peak RSS after 12 MiB: %ld KiB, after 102 MiB: %ld KiB\n", a_10, pic());
        return 0;
    }
    if (!mesure.empty()) {
        const std::string s = flux(mesure, octets, lignes, colonnes);
        Terminal t = terminal_plein(mesure, lignes, colonnes);
        mesurer(t, s, tranche);
        std::printf("%zu bytes fed\n", s.size());
        return 0;
    }
    for (const char* nom : {"journal", "couleurs", "melange", "repeints", "region"})
        for (auto [l, c] : {std::pair<std::uint16_t, std::uint16_t>{24, 80}, {50, 200}})
            for (std::size_t tr : {std::size_t{32768}, std::size_t{2048}})
                benchmark::RegisterBenchmark((std::string(nom) + "/" + std::to_string(c) + "x" +
                                              std::to_string(l) + "/" + std::to_string(tr))
                                                 .c_str(),
                                             banc, nom, l, c, tr);
    for (const char* nom : {"repetition", "repetition_large", "repetition_lien", "tabulations",
                            "insertions", "lignes", "defilement_fond", "effacement_fond",
                            "alignement", "marges_laterales", "marques", "zwj"})
        benchmark::RegisterBenchmark((std::string("pire/") + nom + "/80x24/32768").c_str(), banc,
                                     nom, 24, 80, std::size_t{32768})
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("historique_200_colonnes", banc_memoire_historique)->Iterations(1);
    if (!fichier.empty())
        for (auto [l, c] : {std::pair<std::uint16_t, std::uint16_t>{24, 80}, {50, 200}})
            benchmark::RegisterBenchmark(
                ("fichier/" + std::to_string(c) + "x" + std::to_string(l)).c_str(), banc, fichier,
                l, c, std::size_t{32768});
    int n = static_cast<int>(restants.size());
    benchmark::Initialize(&n, restants.data());
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
