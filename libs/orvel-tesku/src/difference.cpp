/*
 * Compares two texts line by line and gives records for kept, removed and added lines, with a
 * marker for each stretch left out. The texts are cut into views, a table of common-subsequence
 * lengths guides a walk that emits the records, and a last pass drops unchanged lines too far from
 * a change. The byte totals reuse that path with zero context, or fall back to whole sizes where a
 * line comparison does not apply. The views point into the caller's text, which must outlive the
 * walk; the records own their strings.
 */
#include "orvel_tesku/difference.hpp"

#include <algorithm>

#include "socle/utf8.hpp"

namespace orvel_tesku::difference {

namespace {

using Lignes = std::vector<std::string_view>;

// The table of common-subsequence lengths, (n + 1) x (m + 1), row-major.
class Table {
  public:
    Table(const Lignes& a, const Lignes& b)
        : colonnes_(b.size() + 1), cellules_((a.size() + 1) * colonnes_, 0) {
        // Cell (i, j) covers the suffixes starting at a[i] and b[j], so the fill runs backwards:
        // each cell reads the row below and the column to its right. The extra last row and column
        // stay 0, for a side that is used up.
        for (std::size_t i = a.size(); i-- > 0;)
            for (std::size_t j = b.size(); j-- > 0;)
                at(i, j) =
                    a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    [[nodiscard]] std::uint32_t operator()(std::size_t i, std::size_t j) const {
        return cellules_[i * colonnes_ + j];
    }

  private:
    std::uint32_t& at(std::size_t i, std::size_t j) { return cellules_[i * colonnes_ + j]; }
    // Must stay declared before cellules_, whose initializer reads it.
    std::size_t colonnes_;
    std::vector<std::uint32_t> cellules_;
};

std::vector<LigneDiff> parcourir(const Lignes& a, const Lignes& b) {
    const Table t(a, b);
    std::vector<LigneDiff> sortie;
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            sortie.emplace_back(Meme{std::string(a[i]), i + 1, j + 1});
            ++i;
            ++j;
        } else if (i < a.size() && (j == b.size() || t(i + 1, j) >= t(i, j + 1))) {
            // On a tie the removal comes first: a replaced block reads removed, then added.
            sortie.emplace_back(Retrait{std::string(a[i]), i + 1});
            ++i;
        } else {
            sortie.emplace_back(Ajout{std::string(b[j]), j + 1});
            ++j;
        }
    }
    return sortie;
}

std::vector<LigneDiff> garder_contexte(std::vector<LigneDiff> tout, std::uint64_t contexte) {
    const auto n = tout.size();
    // Distance from each record to the nearest change, by two sweeps.
    std::vector<std::uint64_t> distance(n, UINT64_MAX);
    std::uint64_t d = UINT64_MAX;
    for (std::size_t k = 0; k < n; ++k) {
        // UINT64_MAX means no change met yet; adding 1 would wrap it to 0, the value of a change.
        d = std::holds_alternative<Meme>(tout[k]) ? (d == UINT64_MAX ? d : d + 1) : 0;
        distance[k] = d;
    }
    d = UINT64_MAX;
    for (std::size_t k = n; k-- > 0;) {
        d = std::holds_alternative<Meme>(tout[k]) ? (d == UINT64_MAX ? d : d + 1) : 0;
        distance[k] = std::min(distance[k], d);
    }
    std::vector<LigneDiff> sortie;
    std::uint64_t omis = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Two identical texts have no change, so with any context below UINT64_MAX they shrink to
        // a single Saut.
        if (distance[k] > contexte) {
            ++omis;
            continue;
        }
        if (omis) sortie.emplace_back(Saut{std::exchange(omis, 0)});
        sortie.push_back(std::move(tout[k]));
    }
    if (omis) sortie.emplace_back(Saut{omis});
    return sortie;
}

// Lines of a text, counted without the 1,500 cut.
std::size_t compter_lignes(std::string_view t) {
    // "a\nb" and "a\nb\n" both count as 2 lines.
    if (t.empty()) return 0;
    const auto fins = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    return t.back() == '\n' ? fins : fins + 1;
}

std::string sans_crlf(std::string_view t) {
    std::string s;
    s.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) s.push_back(t[i]);
    return s;
}

}  // namespace

std::vector<std::string_view> lignes(std::string_view texte) {
    Lignes sortie;
    std::size_t debut = 0;
    while (debut < texte.size() && sortie.size() < lignes_max) {
        const std::size_t fin = texte.find('\n', debut);
        if (fin == std::string_view::npos) {
            sortie.push_back(texte.substr(debut));
            break;
        }
        sortie.push_back(texte.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return sortie;
}

std::vector<LigneDiff> comparer(std::string_view avant, std::string_view apres,
                                std::uint64_t contexte) {
    return garder_contexte(parcourir(lignes(avant), lignes(apres)), contexte);
}

Ecart ecart(std::optional<std::string_view> avant, std::optional<std::string_view> apres) {
    const Ecart entiers{apres ? apres->size() : 0, avant ? avant->size() : 0};
    if (!avant || !apres) return entiers;
    if (*avant == *apres) return {};
    auto comparable = [](std::string_view t) {
        return t.find('\0') == std::string_view::npos && socle::est_utf8(t);
    };
    if (!comparable(*avant) || !comparable(*apres)) return entiers;
    const std::string a = sans_crlf(*avant), b = sans_crlf(*apres);
    // lignes would cut the tail of a longer text and hide its changes, hence the whole sizes.
    if (compter_lignes(a) > lignes_max || compter_lignes(b) > lignes_max) return entiers;
    Ecart e;
    for (const auto& l : comparer(a, b, 0)) {
        // Each line weighs its bytes plus one for the line feed: replacing "ab" by "abc" gives 3
        // removed and 4 added.
        if (const auto* x = std::get_if<Ajout>(&l)) e.ajoutes += x->texte.size() + 1;
        if (const auto* x = std::get_if<Retrait>(&l)) e.retires += x->texte.size() + 1;
    }
    return e;
}

}  // namespace orvel_tesku::difference
