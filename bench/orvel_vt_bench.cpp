// Throughput of the terminal model on typical shell output, fed 32 KiB at a time (and 2 KiB, the
// size of a typical read from a pseudo-terminal) with a full history of 10,000 lines.
//   orvel-vt-bench                          Google Benchmark figures for every stream and size
//   orvel-vt-bench --fichier=CHEMIN         also feeds the given file
//   orvel-vt-bench --memoire                peak resident memory after 10 and 100 MiB of output
//   orvel-vt-bench --mesure=FLUX --taille=200x50 [--octets=N] [--tranche=N]
//                                           feeds FLUX once inside mesurer(), for
//                                           valgrind --tool=callgrind --toggle-collect=*mesurer*
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "orvel_vt/etat.hpp"

namespace {

using orvel_vt::etat::Terminal;

std::string journal(std::size_t octets) {
    std::mt19937 g(1);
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
    std::mt19937 g(2);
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

std::string melange(std::size_t octets) {
    std::mt19937 g(3);
    static const std::string famille = std::string("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9") +
                                       "\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f\x91\xa6";
    const char* morceaux[] = {
        "中文字符", "テスト", "한국어", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "e\xcc\x81",
        "caf\xc3\xa9", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "\xe2\x9c\x85", " ", "word",
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x92\xbb",
        // Joiner sequences: a family, a rainbow flag, a keycap, a heart
        // with its emoji selector and a person with a skin tone and a job.
        famille.c_str(), "\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88",
        "1\xef\xb8\x8f\xe2\x83\xa3", "\xe2\x9d\xa4\xef\xb8\x8f",
        "\xf0\x9f\xa7\x91\xf0\x9f\x8f\xbf\xe2\x80\x8d\xf0\x9f\x94\xac"};
    std::string s;
    std::size_t largeur = 0;
    while (s.size() < octets) {
        s += morceaux[g() % std::size(morceaux)];
        if (++largeur % 14 == 0) s += "\r\n";
    }
    return s;
}

// Full-screen repaints as a text interface draws them: a box around the screen, a title bar,
// coloured fields and a highlighted row, each row addressed by a cursor move.
std::string repeints(std::size_t octets, std::size_t lignes, std::size_t colonnes) {
    std::mt19937 g(4);
    std::string horizontale;
    for (std::size_t i = 2; i < colonnes; ++i) horizontale += "\xe2\x94\x80";
    std::string s;
    while (s.size() < octets) {
        s += "\x1b[H\x1b[1;34m\xe2\x94\x8c" + horizontale + "\xe2\x94\x90\x1b[m";
        for (std::size_t r = 2; r < lignes && s.size() < octets; ++r) {
            s += "\x1b[" + std::to_string(r) + ";1H\x1b[34m\xe2\x94\x82\x1b[m";
            std::string texte;
            while (texte.size() + 12 < colonnes * 7 / 10)
                texte += "field" + std::to_string(g() % 10000) + "  ";
            if (g() % 4 == 0)
                s += "\x1b[7m" + texte.substr(0, 10) + "\x1b[m" + texte.substr(10);
            else if (g() % 3 == 0)
                s += "\x1b[32m" + texte.substr(0, 8) + "\x1b[m \xe2\x94\x82 " + texte.substr(8);
            else
                s += texte;
            s += "\x1b[K\x1b[" + std::to_string(r) + ";" + std::to_string(colonnes) +
                 "H\x1b[34m\xe2\x94\x82\x1b[m";
        }
        s += "\x1b[" + std::to_string(lignes) + ";1H\x1b[1;34m\xe2\x94\x94" + horizontale +
             "\xe2\x94\x98\x1b[m";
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
    std::mt19937 g(5);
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
        else if (a.rfind("--tranche=", 0) == 0)
            tranche = std::stoul(a.substr(10));
        else if (a.rfind("--taille=", 0) == 0) {
            const auto x = a.find('x', 9);
            colonnes = static_cast<std::uint16_t>(std::stoul(a.substr(9, x - 9)));
            lignes = static_cast<std::uint16_t>(std::stoul(a.substr(x + 1)));
        } else
            restants.push_back(argv[i]);
    }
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
