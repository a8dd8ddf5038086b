// The day segments and their frames: the names, the associated data and the frame's bytes.
#include "tesku_carnet/format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "octets.hpp"
#include "socle/utf8.hpp"

namespace tesku_carnet::carnet {

namespace {

// Days from the civil date and back (proleptic Gregorian, eras of 146,097 days).
std::int64_t jours_depuis_civil(std::int64_t a, unsigned m, unsigned j) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    a -= m <= 2;
    const std::int64_t ere = (a >= 0 ? a : a - 399) / 400;
    const auto ae = static_cast<unsigned>(a - ere * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 31 for
    // April, 61 for May.
    const unsigned ja = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + j - 1;
    const unsigned je = ae * 365 + ae / 4 - ae / 100 + ja;
    // 1970-01-01 falls in era 4 on day 135,080: 584,388 + 135,080 - 719,468 = 0.
    return ere * 146097 + static_cast<std::int64_t>(je) - 719468;
}

struct Date {
    std::int64_t annee;
    unsigned mois;
    unsigned jour;
};

Date civil_depuis_jours(std::int64_t z) {
    z += 719468;
    const std::int64_t ere = (z >= 0 ? z : z - 146096) / 146097;
    const auto je = static_cast<unsigned>(z - ere * 146097);
    // The leap days are taken out before dividing by 365. On the era's last day, 146,096, this
    // gives 145,999 / 365 = 399; without the last term it would be 400, a year too far.
    const unsigned ae = (je - je / 1460 + je / 36524 - je / 146096) / 365;
    const std::int64_t a = static_cast<std::int64_t>(ae) + ere * 400;
    const unsigned ja = je - (365 * ae + ae / 4 - ae / 100);
    const unsigned mp = (5 * ja + 2) / 153;
    const unsigned j = ja - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {a + (m <= 2), m, j};
}

// Digits only: signs, blanks and an empty text are refused, and so is a number too large for 64
// bits.
std::optional<std::uint64_t> nombre(std::string_view t) {
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc{} || p != t.data() + t.size()) return std::nullopt;
    return n;
}

std::optional<std::uint64_t> jour_du_nom(std::string_view nom) {
    if (!nom.ends_with(".seg")) return std::nullopt;
    const std::string_view date = nom.substr(0, nom.size() - 4);
    const auto t1 = date.find('-');
    const auto t2 = date.rfind('-');
    // Refuses a name with no dash or a single one. With more than two, the middle part holds a
    // dash and fails as a number.
    if (t1 == std::string_view::npos || t1 == t2) return std::nullopt;
    const auto a = nombre(date.substr(0, t1));
    const auto m = nombre(date.substr(t1 + 1, t2 - t1 - 1));
    const auto j = nombre(date.substr(t2 + 1));
    if (!a || !m || !j || *a < 1970 || *a > 100'000'000 || *m < 1 || *m > 12 || *j < 1 || *j > 31)
        return std::nullopt;
    const std::int64_t jours = jours_depuis_civil(
        static_cast<std::int64_t>(*a), static_cast<unsigned>(*m), static_cast<unsigned>(*j));
    if (jours < 0) return std::nullopt;
    const auto jour = static_cast<std::uint64_t>(jours);
    // Writing the day back and comparing leaves one accepted name per day. "2024-02-30.seg" comes
    // back as 2024-03-01 and "2024-2-3.seg" as 2024-02-03, so both are refused.
    if (nom_segment(jour) != nom) return std::nullopt;
    return jour;
}

// The frame at `pos`, when the bytes there are one: its payload's length.
std::optional<std::uint32_t> cadre_en(std::span<const std::uint8_t> contenu, std::size_t pos) {
    // A frame is the byte 0x01, the payload's length on four bytes, lowest first, then the
    // payload: 01 2A 00 00 00 announces 42 bytes. pos must not be past the end, or the subtraction
    // would wrap round; the length is compared with what remains, so no sum can overflow.
    if (contenu.size() - pos < 5 || contenu[pos] != 0x01) return std::nullopt;
    const std::uint32_t l = octets::lire_petit_boutiste(contenu.data() + pos + 1);
    if (l > longueur_cadre_max || l > contenu.size() - pos - 5) return std::nullopt;
    return l;
}

}  // namespace

// Day 0 gives "1970-01-01.seg". The bound keeps huge days within the signed arithmetic of the
// conversion.
std::string nom_segment(std::uint64_t jour) {
    const Date d = civil_depuis_jours(static_cast<std::int64_t>(
        std::min<std::uint64_t>(jour, static_cast<std::uint64_t>(INT64_MAX / 2))));
    return fmt::format("{:04}-{:02}-{:02}.seg", d.annee, d.mois, d.jour);
}

// The order is by day number, since as text the year 10000 would come before 9999; the repair
// takes the last one as the newest. Other names are passed over, and a folder that cannot be
// opened gives an empty list.
std::vector<std::pair<std::uint64_t, fs::path>> segments_personne(const fs::path& dossier) {
    std::vector<std::pair<std::uint64_t, fs::path>> segments;
    std::error_code ec;
    fs::directory_iterator it(dossier, ec), fin;
    if (ec) return segments;
    for (; it != fin; it.increment(ec)) {
        if (ec) break;
        const std::string nom = it->path().filename().string();
        if (!socle::est_utf8(nom)) continue;
        if (auto j = jour_du_nom(nom)) segments.emplace_back(*j, it->path());
    }
    std::sort(segments.begin(), segments.end());
    return segments;
}

// The domain label starts at byte 0, the name at 20, padded with zeros up to 84, and the day fills
// the last eight bytes. A frame moved to another day's segment no longer opens. Only the first 64
// bytes of the name count.
std::array<std::uint8_t, 92> aad_segment(std::string_view nom_personne, std::uint64_t jour) {
    std::array<std::uint8_t, 92> aad{};
    std::copy(crypto::domaine::segment.begin(), crypto::domaine::segment.end(), aad.begin());
    const auto nom = octets::de(nom_personne.substr(0, 64));
    std::copy(nom.begin(), nom.end(), aad.begin() + 20);
    octets::ecrire_gros_boutiste(jour, aad.data() + 84);
    return aad;
}

std::optional<std::vector<std::uint8_t>> cadre_segment(const crypto::Cle& cle_jour,
                                                       std::string_view nom_personne,
                                                       std::uint64_t jour,
                                                       std::span<const std::uint8_t> entree) {
    auto scelle = crypto::sceller(cle_jour, aad_segment(nom_personne, jour), entree);
    // The length has to fit the four bytes kept for it in the header.
    if (!scelle || scelle->size() > UINT32_MAX) return std::nullopt;
    std::vector<std::uint8_t> cadre;
    cadre.reserve(5 + scelle->size());
    cadre.push_back(0x01);
    cadre.resize(5);
    octets::ecrire_petit_boutiste(static_cast<std::uint32_t>(scelle->size()), cadre.data() + 1);
    cadre.insert(cadre.end(), scelle->begin(), scelle->end());
    return cadre;
}

// A frame that does not open, or any frame when there is no key, is still listed without its clear
// bytes, because its length is enough to reach the next one. Only a malformed or incomplete frame
// stops the walk: if one good frame with a 45-byte payload comes before it, fin_valide is 50.
SegmentLu lire_trames(std::span<const std::uint8_t> contenu, const crypto::Cle* cle,
                      std::span<const std::uint8_t> aad) {
    SegmentLu lu;
    std::size_t pos = 0;
    while (pos < contenu.size()) {
        const auto l = cadre_en(contenu, pos);
        if (!l) {
            lu.fin_abimee = true;
            lu.fin_valide = pos;
            return lu;
        }
        TrameLue trame;
        trame.debut = pos;
        if (cle && *l >= crypto::surcout_scelle)
            trame.clair = crypto::ouvrir(*cle, aad, contenu.subspan(pos + 5, *l));
        lu.trames.push_back(std::move(trame));
        pos += 5 + *l;
    }
    lu.fin_valide = contenu.size();
    return lu;
}

// A damaged length no longer tells where the next frame starts, so every position is tried; the
// authenticated opening rejects bytes that merely look like a header. debut must not be past the
// end.
bool tient_une_trame(std::span<const std::uint8_t> contenu, std::size_t debut,
                     const crypto::Cle& cle, std::span<const std::uint8_t> aad) {
    auto ouvre = [&](std::size_t pos, std::size_t l) {
        return l >= crypto::surcout_scelle &&
               crypto::ouvrir(cle, aad, contenu.subspan(pos, l)).has_value();
    };
    for (std::size_t pos = debut; pos < contenu.size(); ++pos)
        if (const auto l = cadre_en(contenu, pos); l && ouvre(pos + 5, *l)) return true;
    // Last try, for a frame whose header alone is damaged: whatever follows its five bytes, up to
    // the end, is taken as the payload.
    return contenu.size() - debut > 5 && ouvre(debut + 5, contenu.size() - debut - 5);
}

}  // namespace tesku_carnet::carnet
