// What the copy tests share: writing and reading files, a picture of a tree, and
// carrying a frozen copy's changes back onto the folder it was made from.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "plateforme/fichiers.hpp"
#include "tesku_double/copie.hpp"
#include "tesku_objets/temps.hpp"

namespace essai {

namespace fs = std::filesystem;

inline void ecrire(const fs::path& p, const std::string& contenu) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << contenu;
}

inline std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string lire_fd(int fd) {
    std::string r;
    char t[4096];
    for (ssize_t n; (n = ::read(fd, t, sizeof t)) > 0;) r.append(t, static_cast<std::size_t>(n));
    return r;
}

// Every entry below `racine`: "d" for a folder, "l:<target>" for a link, "f<x>:<content>"
// for a file, x telling whether its owner may execute it.
inline std::map<std::string, std::string> image(const fs::path& racine) {
    std::map<std::string, std::string> r;
    for (auto it = fs::recursive_directory_iterator(racine); it != fs::end(it); ++it) {
        const auto rel = fs::relative(it->path(), racine).string();
        const auto s = it->symlink_status();
        if (fs::is_symlink(s)) {
            r[rel] = "l:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(s)) {
            r[rel] = "d";
        } else if (fs::is_regular_file(s)) {
            const bool x = (s.permissions() & fs::perms::owner_exec) != fs::perms::none;
            r[rel] = std::string("f") + (x ? "x" : "-") + ":" + lire(it->path());
        }
    }
    return r;
}

// The paths where two pictures differ, with what each side holds in short.
inline std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                            const std::map<std::string, std::string>& b) {
    std::vector<std::string> r;
    auto court = [](const std::map<std::string, std::string>& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? std::string("absent") : it->second.substr(0, 12);
    };
    for (auto& [k, v] : a)
        if (!b.contains(k) || b.at(k) != v)
            r.push_back(k + ": " + v.substr(0, 12) + " / " + court(b, k));
    for (auto& [k, v] : b)
        if (!a.contains(k)) r.push_back(k + ": absent / " + v.substr(0, 12));
    return r;
}

// Applies the changes in their order, taking contents from the frozen copy.
inline void appliquer(const std::vector<tesku_objets::Changement>& changements,
                      const fs::path& original, tesku_double::FournisseurDouble& f,
                      const tesku_objets::ids::IdDouble& id) {
    using tesku_objets::NatureChangement;
    for (const auto& c : changements) {
        const auto cible = original / c.chemin;
        const bool dossier = c.genre_entree == tesku_objets::genre_entree_dossier;
        // The content, and the mode read from the open file's status.
        auto contenu = [&] {
            auto fd = f.lire(id, c.chemin);
            if (!fd) throw std::runtime_error(fd.error().texte());
            struct stat s {};
            ::fstat(fd->get(), &s);
            return std::pair{lire_fd(fd->get()), s.st_mode & 0777};
        };
        switch (c.nature) {
            case NatureChangement::Creation:
                if (dossier) {
                    fs::create_directory(cible);
                    break;
                }
                [[fallthrough]];
            case NatureChangement::Modification: {
                auto [octets, mode] = contenu();
                ecrire(cible, octets);
                fs::permissions(cible, static_cast<fs::perms>(mode));
                break;
            }
            case NatureChangement::Suppression:
                fs::remove(cible);
                break;
            case NatureChangement::Renommage:
                fs::rename(original / *c.chemin_avant, cible);
                break;
            case NatureChangement::Attributs: {
                const auto mode = std::stoul(c.note->substr(5), nullptr, 8);
                fs::permissions(cible, static_cast<fs::perms>(mode));
                break;
            }
        }
    }
}

// A provider over a temporary root.
struct Banc {
    explicit Banc(const fs::path& racine, unsigned ouvriers = 0)
        : fournisseur({racine, &place, &horloge, &plateforme::fichiers_systeme(), ouvriers}) {}
    tesku_double::place::PlaceSysteme place;
    tesku_objets::temps::HorlogeManuelle horloge{1'700'000'000'000};
    tesku_double::copie::FournisseurCopie fournisseur;
};

inline tesku_double::DescriptionTravail travail() {
    return {tesku_objets::ids::IdTravail("t1"), "p1", "claude"};
}

}  // namespace essai
