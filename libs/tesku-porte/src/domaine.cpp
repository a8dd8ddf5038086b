/*
 * Host name rules shared by the checks on sites: normalising, subdomain tests, strict recognition
 * of IP literals and reduction of a host to its registrable domain. Names are put through
 * normaliser_hote before they are compared, so case, surrounding space, trailing dots and IPv6
 * brackets do not matter. The IP tests take the bare text as it stands. domaine_enregistrable
 * relies on them to hand an address back whole instead of cutting it at its dots.
 */
#include "tesku_porte/domaine.hpp"

#include "socle/hexa.hpp"
#include "tesku_porte/chaines.hpp"

namespace tesku_porte::domaine {

namespace {

// Empty labels are skipped, so "a..b" gives two labels. The views point into h, which must outlive
// the result.
std::vector<std::string_view> labels(std::string_view h) {
    std::vector<std::string_view> l;
    std::size_t debut = 0;
    while (debut <= h.size()) {
        auto fin = h.find('.', debut);
        if (fin == std::string_view::npos) fin = h.size();
        if (fin > debut) l.push_back(h.substr(debut, fin - debut));
        debut = fin + 1;
    }
    return l;
}

std::string joindre(const std::vector<std::string_view>& l, std::size_t depuis) {
    std::string r;
    for (std::size_t i = depuis; i < l.size(); ++i) {
        if (i > depuis) r += '.';
        r += l[i];
    }
    return r;
}

}  // namespace

// Trailing dots go first, so that "[::1]." still loses its brackets and becomes "::1".
std::string normaliser_hote(std::string_view hote) {
    std::string_view h = chaines::rogner(hote);
    while (!h.empty() && h.back() == '.') h.remove_suffix(1);
    if (h.size() > 1 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return chaines::minuscules_ascii(h);
}

bool sous_domaine_de(std::string_view hote, std::string_view domaine) {
    const std::string d = normaliser_hote(domaine);
    // An empty domain matches nothing; without this test every host would end with it.
    if (d.empty()) return false;
    const std::string h = normaliser_hote(hote);
    if (h == d) return true;
    // The dot before the suffix is what keeps "badsite.org" out of "site.org". For "a.site.org"
    // the sizes are 10 and 8, so index 1 is tested and holds the dot.
    return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

bool est_ipv4(std::string_view t) noexcept {
    int nombres = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t debut = i;
        unsigned v = 0;
        // Reading stops after a fourth digit: enough to reject the number as too long, and v
        // cannot overflow.
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - debut < 4) {
            v = v * 10 + static_cast<unsigned>(t[i] - '0');
            ++i;
        }
        const std::size_t n = i - debut;
        // A leading zero is refused, so "0" passes but "01" does not.
        if (n == 0 || n > 3 || v > 255 || (n > 1 && t[debut] == '0')) return false;
        ++nombres;
        if (i == t.size()) return nombres == 4;
        if (t[i] != '.' || nombres == 4) return false;
        ++i;
    }
}

bool est_ipv6(std::string_view t) noexcept {
    if (t.empty()) return false;
    int groupes = 0;
    bool compression = false;
    std::size_t i = 0;
    if (t.substr(0, 2) == "::") {
        compression = true;
        i = 2;
        if (i == t.size()) return true;
    } else if (t[0] == ':') {
        return false;
    }
    while (i < t.size()) {
        const std::size_t debut = i;
        while (i < t.size() && socle::chiffre_hexa(t[i]) && i - debut < 5) ++i;
        const std::size_t n = i - debut;
        if (i < t.size() && t[i] == '.') {
            // An IPv4 tail ends the address and takes two groups.
            if (!est_ipv4(t.substr(debut))) return false;
            groupes += 2;
            i = t.size();
            break;
        }
        if (n == 0 || n > 4) return false;
        ++groupes;
        if (i == t.size()) break;
        if (t[i] != ':') return false;
        ++i;
        if (i < t.size() && t[i] == ':') {
            if (compression) return false;
            compression = true;
            ++i;
            if (i == t.size()) break;
        } else if (i == t.size()) {
            return false;  // a single trailing colon
        }
    }
    // With "::" at most seven groups may be written, since it stands for at least one; "1::8"
    // counts two. Without it exactly eight are needed, which also rejects a plain IPv4 address,
    // counted as two.
    return compression ? groupes <= 7 : groupes == 8;
}

// Keeps the longest listed suffix plus one label: with "co.uk" listed, "a.b.co.uk" gives
// "b.co.uk". Addresses and names without a dot come back normalised but uncut.
std::string domaine_enregistrable(std::string_view hote, const std::vector<std::string>& suffixes) {
    std::string h = normaliser_hote(hote);
    if (est_ipv4(h) || est_ipv6(h) || h.find('.') == std::string::npos) return h;
    const auto l = labels(h);
    if (l.size() < 2) return h;
    // With no listed suffix matching, the last label alone counts as the suffix, so two labels are
    // kept.
    std::size_t meilleur = 1;
    for (const std::string& brut : suffixes) {
        std::string_view s = chaines::rogner(brut);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        while (!s.empty() && s.back() == '.') s.remove_suffix(1);
        if (s.empty()) continue;
        const std::string suffixe = chaines::minuscules_ascii(s);
        std::size_t t = 1;
        for (char c : suffixe) t += c == '.';
        if (t > l.size() || t <= meilleur) continue;
        if (joindre(l, l.size() - t) == suffixe) meilleur = t;
    }
    // The host is itself a listed suffix: there is no label to add, so all of it is returned.
    if (meilleur + 1 > l.size()) return joindre(l, 0);
    return joindre(l, l.size() - meilleur - 1);
}

}  // namespace tesku_porte::domaine
