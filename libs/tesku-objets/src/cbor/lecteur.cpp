/*
 * Decodes CBOR from a byte span one head at a time and walks whole items without recursion. voir
 * decodes a head without moving and lire_tete also steps over it; a string's payload or a
 * container's items are read by later calls, so the head must come first. parcourir drives both
 * skipping and holding over an explicit stack of open containers, and it shares the reader's
 * nesting count with callers that enter containers themselves. Syntax errors carry positions
 * offset by base_, so a reader made over part of the input still reports places in the whole.
 */
#include "tesku_objets/cbor/lecteur.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "socle/utf8.hpp"

namespace tesku_objets::cbor {

namespace {

using u128 = unsigned __int128;

std::string decimal(u128 v) {
    if (v == 0) return "0";
    // The largest 128-bit value has 39 digits, so 40 characters suffice; they are filled from the
    // end, lowest digit first.
    char tampon[40];
    int i = 40;
    while (v) {
        tampon[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return std::string(tampon + i, tampon + 40);
}

// "-(n + 1)" for a CBOR negative integer or negative big number of argument n.
std::string negatif(u128 n) {
    // Here n + 1 would wrap to 0, so the text of -2^128 is written out.
    if (n == ~u128{0}) return "-340282366920938463463374607431768211456";
    return "-" + decimal(n + 1);
}

}  // namespace

// The argument holds the raw bits of the float. A width that is neither two nor four bytes is
// taken as eight, so check est_flottant before calling.
double valeur_flottante(const Tete& t) {
    if (t.info == info::deux_octets) {
        const auto h = static_cast<std::uint16_t>(t.argument);
        const int exposant = (h >> 10) & 0x1F;
        const int mantisse = h & 0x3FF;
        double v;
        // Exponent 0 means zero or a subnormal, with no implied leading bit: 0x0001 gives 2^-24.
        // Otherwise 1024 restores that bit: 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10
        // = 1.0.
        if (exposant == 0)
            v = std::ldexp(mantisse, -24);
        else if (exposant != 31)
            v = std::ldexp(mantisse + 1024, exposant - 25);
        else
            v = mantisse == 0 ? INFINITY : NAN;
        return (h & 0x8000) ? -v : v;
    }
    if (t.info == info::quatre_octets) {
        const auto bits = static_cast<std::uint32_t>(t.argument);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, &t.argument, sizeof d);
    return d;
}

std::string texte_flottant(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", x);
    // A whole number may be formatted without a point; the suffix keeps it recognisable as a
    // float, as in `1.0`.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// On entry pos is just past the initial byte, which is why an error points at pos - 1. It advances
// only on success, and a small info is itself the argument.
ResultatLecture<std::uint64_t> Lecteur::argument(std::uint8_t info, std::size_t& pos) const {
    if (info < info::un_octet) return info;
    if (info >= info::premiere_reservee)
        return socle::echec(ErreurDecodage::syntaxe(base_ + pos - 1));
    // The info selects 1, 2, 4 or 8 big-endian bytes: 19 01 00 has info 25, so two bytes are read
    // and give 256.
    const std::size_t octets = std::size_t{1} << (info - info::un_octet);
    if (entree_.size() - pos < octets) return socle::echec(ErreurDecodage::entree());
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < octets; ++i) v = v << 8 | entree_[pos + i];
    pos += octets;
    return v;
}

namespace {

Majeur majeur_de(std::uint8_t initial) {
    return static_cast<Majeur>(initial >> 5);
}
std::uint8_t info_de(std::uint8_t initial) {
    return static_cast<std::uint8_t>(initial & 0x1F);
}

}  // namespace

// Works on a local position, so the reader stays before the head and the same head can be read
// again.
ResultatLecture<Tete> Lecteur::voir() const {
    // Most heads are one byte: an argument below 24.
    if (pos_ < entree_.size() && info_de(entree_[pos_]) < info::un_octet) {
        const std::uint8_t initial = entree_[pos_];
        return Tete{majeur_de(initial), info_de(initial), info_de(initial), base_ + pos_};
    }
    std::size_t pos = pos_;
    if (pos >= entree_.size()) return socle::echec(ErreurDecodage::entree());
    const std::uint8_t initial = entree_[pos++];
    Tete t;
    t.majeur = majeur_de(initial);
    t.info = info_de(initial);
    t.position = base_ + pos_;
    // Must come before argument(), which would refuse this info as reserved.
    if (t.indefini()) {
        // Only strings, containers and the break code have an indefinite form.
        if (t.majeur == Majeur::NonSigne || t.majeur == Majeur::Negatif ||
            t.majeur == Majeur::Etiquette)
            return socle::echec(ErreurDecodage::syntaxe(t.position));
        return t;
    }
    t.argument = ESSAYER(argument(t.info, pos));
    return t;
}

ResultatLecture<Tete> Lecteur::lire_tete() {
    if (pos_ < entree_.size() && info_de(entree_[pos_]) < info::un_octet) {
        const std::uint8_t initial = entree_[pos_];
        return Tete{majeur_de(initial), info_de(initial), info_de(initial), base_ + pos_++};
    }
    Tete t = ESSAYER(voir());
    // The head's length is worked out again from its info. voir has already checked that those
    // bytes exist, so pos_ cannot pass the end; an indefinite head is a single byte.
    pos_ = t.position - base_ + 1;
    if (t.info >= info::un_octet && t.info < info::premiere_reservee)
        pos_ += std::size_t{1} << (t.info - info::un_octet);
    return t;
}

// Does nothing in buffered mode or in a dialect that keeps tags. Reaching the end of input is no
// error here: the next head read reports it.
ResultatLecture<void> Lecteur::passer_etiquettes() {
    if (mode_ != Mode::Direct || !dialecte_->etiquettes_sautees) return {};
    // A loop, not recursion: a million nested tags cost nothing but time.
    while (pos_ < entree_.size() && majeur_de(entree_[pos_]) == Majeur::Etiquette)
        ESSAYER(lire_tete());
    return {};
}

ResultatLecture<void> Lecteur::entrer() {
    // Tested before the increment, so a refused level is not counted. Each level entered must be
    // given back with sortir once its content is read.
    if (profondeur_ >= imbrication_max) return socle::echec(ErreurDecodage::imbrication());
    ++profondeur_;
    return {};
}

// Consumes the break byte only when it is next. Call it only where an item could start, since the
// same byte inside a payload is plain data.
ResultatLecture<bool> Lecteur::arret() {
    if (pos_ >= entree_.size()) return socle::echec(ErreurDecodage::entree());
    if (entree_[pos_] != octet_arret) return false;
    ++pos_;
    return true;
}

// Needs a definite head that was just read. The view points into the input and is valid only as
// long as it; the length is compared in 64 bits before being narrowed.
ResultatLecture<std::string_view> Lecteur::charge_en_place(const Tete& t) {
    if (entree_.size() - pos_ < t.argument) return socle::echec(ErreurDecodage::entree());
    std::string_view v(reinterpret_cast<const char*>(entree_.data() + pos_),
                       static_cast<std::size_t>(t.argument));
    pos_ += static_cast<std::size_t>(t.argument);
    if (t.majeur == Majeur::Texte && !socle::est_utf8(v))
        return socle::echec(ErreurDecodage::syntaxe(t.position));
    return v;
}

// Appends to sortie without clearing it. Text chunks are checked one by one, so a character split
// across two chunks is refused: 7F 61 61 61 62 FF gives `ab`.
ResultatLecture<void> Lecteur::charge(const Tete& t, std::string& sortie) {
    if (!t.indefini()) {
        sortie.append(ESSAYER(charge_en_place(t)));
        return {};
    }
    while (!ESSAYER(arret())) {
        const Tete morceau = ESSAYER(lire_tete());
        // Each chunk is a definite string of the same major type.
        if (morceau.majeur != t.majeur || morceau.indefini())
            return socle::echec(ErreurDecodage::syntaxe(morceau.position));
        sortie.append(ESSAYER(charge_en_place(morceau)));
    }
    return {};
}

ResultatLecture<void> Lecteur::sauter() {
    return parcourir(Regles::Sauter);
}

// The result is a view of the item's own bytes, head included, which sous_lecteur can later read
// again.
ResultatLecture<std::span<const std::uint8_t>> Lecteur::tenir() {
    const std::size_t debut = pos_;
    ESSAYER(parcourir(Regles::Tenir));
    return entree_.subspan(debut, pos_ - debut);
}

Lecteur Lecteur::sous_lecteur(std::span<const std::uint8_t> tenu, Mode mode) const {
    // tenu must lie inside this reader's input, or the subtraction means nothing. With base_ 100
    // and a span starting 20 bytes in, the new reader reports positions from 120, and it keeps the
    // current depth.
    const auto decalage = static_cast<std::size_t>(tenu.data() - entree_.data());
    return Lecteur(tenu, *dialecte_, mode, profondeur_, base_ + decalage);
}

namespace {

// Items still owed by each open container: 2n for a map of n entries; indefinite ones end at
// their break. The depth limit bounds this stack.
class Ouverts {
  public:
    explicit Ouverts(Lecteur& l) : l_(l) {}

    [[nodiscard]] bool vide() const { return hauteur_ == 0; }
    [[nodiscard]] bool attend_arret() const { return hauteur_ > 0 && pile_[hauteur_ - 1].indefini; }

    // A container whose head was read and whose level was entered. One that owes nothing is
    // closed at once: false, it is a whole item.
    bool ouvrir(const Tete& t) {
        // Doubling a huge entry count would overflow, so it saturates; the walk then runs out of
        // input long before the count is met.
        const std::uint64_t n = t.majeur == Majeur::Map && !t.indefini()
                                    ? (t.argument > UINT64_MAX / 2 ? UINT64_MAX : 2 * t.argument)
                                    : t.argument;
        pile_[hauteur_++] = Ouvert{n, t.indefini()};
        if (t.indefini() || n != 0) return true;
        fermer();
        return false;
    }
    void fermer() {
        --hauteur_;
        l_.sortir();
    }
    // One item is complete: count it against its container, closing those now full (an
    // indefinite container owes nothing: it ends only at its break).
    void compter() {
        // Closing a container completes an item of its parent, hence the loop. In 82 01 81 02 the
        // last 02 brings the inner array to 0, then the outer one from 1 to 0. Empty containers
        // are closed in ouvrir, so the decrement never starts from 0.
        while (hauteur_ > 0 && !pile_[hauteur_ - 1].indefini) {
            if (--pile_[hauteur_ - 1].restant != 0) break;
            fermer();
        }
    }

  private:
    struct Ouvert {
        std::uint64_t restant;
        bool indefini;
    };
    Lecteur& l_;
    std::array<Ouvert, imbrication_max + 1> pile_{};
    std::size_t hauteur_ = 0;
};

enum class Suite : std::uint8_t {
    Complet,  // the item is whole
    Ouvert,   // a container stays open, or the tagged item follows
};

// Applies the same chunk and UTF-8 rules as Lecteur::charge, but copies nothing.
ResultatLecture<void> sauter_chaine(Lecteur& l, const Tete& t) {
    if (!t.indefini()) {
        ESSAYER(l.charge_en_place(t));
        return {};
    }
    while (!ESSAYER(l.arret())) {
        const Tete m = ESSAYER(l.lire_tete());
        if (m.majeur != t.majeur || m.indefini())
            return socle::echec(ErreurDecodage::syntaxe(m.position));
        ESSAYER(l.charge_en_place(m));
    }
    return {};
}

// Holding refuses tags; a big number is named by its value.
ResultatLecture<Suite> refuser_etiquette(Lecteur& l, const Tete& t) {
    const Tete suivant = ESSAYER(l.voir());
    const bool grand =
        t.argument == etiquette::grand_positif || t.argument == etiquette::grand_negatif;
    // Up to 16 bytes fit the 128-bit accumulator: bytes 01 00 give 256 under the positive tag and
    // -257 under the negative one. Other tagged items get the general refusal.
    if (grand && suivant.majeur == Majeur::Octets && !suivant.indefini() &&
        suivant.argument <= 16) {
        ESSAYER(l.lire_tete());
        const auto octets = ESSAYER(l.charge_en_place(suivant));
        u128 v = 0;
        for (char c : octets) v = v << 8 | static_cast<std::uint8_t>(c);
        const std::string nombre = t.argument == etiquette::grand_positif
                                       ? decimal(v) + "` as u128"
                                       : negatif(v) + "` as i128";
        // attendu_quelconque also serves as a marker: decrire_entier and tenir_cle recognise it to
        // reuse or reword this error.
        return socle::echec(
            ErreurDecodage::type_invalide("integer `" + nombre, attendu_quelconque));
    }
    return socle::echec(ErreurDecodage::semantique(
        "untagged and internally tagged enums do not support enum input"));
}

ResultatLecture<void> verifier_simple(const Tete& t) {
    if (t.indefini()) return socle::echec(ErreurDecodage::type_invalide("break", "non-break"));
    if (t.est_simple_inconnu())
        return socle::echec(ErreurDecodage::type_invalide("simple", "known simple value"));
    return {};
}

// Reads what follows a head: the rest of the item, or the level of the container it opens.
ResultatLecture<Suite> parcourir_tete(Lecteur& l, const Tete& t, bool tenir, Ouverts& ouverts) {
    // Argument n stands for -1 - n, so this bound is exactly the smallest signed 64-bit integer,
    // -2^63.
    constexpr auto negatif_max =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    switch (t.majeur) {
        case Majeur::NonSigne:
            break;
        case Majeur::Negatif:
            if (tenir && t.argument > negatif_max)
                return socle::echec(ErreurDecodage::type_invalide(
                    fmt::format("integer `{}` as i128", negatif(t.argument)), attendu_quelconque));
            break;
        case Majeur::Octets:
        case Majeur::Texte:
            ESSAYER(sauter_chaine(l, t));
            break;
        case Majeur::Tableau:
        case Majeur::Map:
            // Entering first enforces the depth limit, which keeps the push in ouvrir within its
            // fixed array.
            ESSAYER(l.entrer());
            return ouverts.ouvrir(t) ? Suite::Ouvert : Suite::Complet;
        case Majeur::Etiquette:
            // Left open so that the tag is not counted: together with the item after it, it makes
            // one item of its container.
            if (!tenir) return Suite::Ouvert;
            return refuser_etiquette(l, t);
        case Majeur::Simple:
            ESSAYER(verifier_simple(t));
            break;
    }
    return Suite::Complet;
}

}  // namespace

ResultatLecture<void> Lecteur::parcourir(Regles regles) {
    const unsigned profondeur_initiale = profondeur_;
    Ouverts ouverts(*this);
    for (;;) {
        // A break is looked for only when the innermost container is indefinite; anywhere else the
        // byte is read as a head and refused by verifier_simple.
        if (ouverts.attend_arret() && ESSAYER(arret())) {
            ouverts.fermer();
        } else {
            const Tete t = ESSAYER(lire_tete());
            if (ESSAYER(parcourir_tete(*this, t, regles == Regles::Tenir, ouverts)) ==
                Suite::Ouvert)
                continue;
        }
        ouverts.compter();
        if (ouverts.vide()) break;
    }
    profondeur_ = profondeur_initiale;
    return {};
}

// Expects the reader to stand just after head t, because quoting a buffered string reads its
// payload. The wording differs between the two modes.
std::string Lecteur::decrire(const Tete& t) const {
    const bool tampon = mode_ == Mode::Tampon;
    switch (t.majeur) {
        case Majeur::NonSigne:
            return fmt::format("integer `{}`", t.argument);
        case Majeur::Negatif:
            return fmt::format("integer `{}`", negatif(t.argument));
        case Majeur::Octets:
            return tampon ? "byte array" : "bytes";
        case Majeur::Texte: {
            if (!tampon) return "string";
            // The payload is read through a copy, so describing a value does not move the reader.
            Lecteur copie = *this;
            std::string texte;
            if (!copie.charge(t, texte)) return "string";
            return "string " + entre_guillemets(texte);
        }
        case Majeur::Tableau:
            return "sequence";
        case Majeur::Map:
            return "map";
        case Majeur::Etiquette:
            return "tag";
        case Majeur::Simple:
            break;
    }
    // The break shares its major type with floats and simple values, so it is ruled out first.
    if (t.indefini()) return "break";
    if (t.est_flottant())
        return fmt::format("floating point `{}`", texte_flottant(valeur_flottante(t)));
    switch (t.argument) {
        case simple::faux:
            return "boolean `false`";
        case simple::vrai:
            return "boolean `true`";
        case simple::nul:
            return tampon ? "Option value" : "null";
        case simple::indefini:
            return tampon ? "Option value" : "undefined";
        default:
            return "simple";
    }
}

std::string Lecteur::decrire_entier() const {
    auto t = voir();
    if (!t) return "end of input";
    if (t->majeur == Majeur::Etiquette) {
        // Holding names a big number by its value and refuses every other tag.
        Lecteur copie = *this;
        // Run for its error alone: a big number within 128 bits comes back named by value, other
        // tags end as `enum`.
        auto tenu = copie.tenir();
        if (!tenu) {
            const auto& a = tenu.error().attente();
            if (a && a->sorte == Attente::Sorte::Type && a->attendu == attendu_quelconque)
                return a->trouve;
        }
        return "enum";
    }
    Lecteur copie = *this;
    // The buffered wording is wanted whatever the reader's own mode, for example `Option value`
    // rather than `null`.
    copie.mode_ = Mode::Tampon;
    auto tete = copie.lire_tete();
    if (!tete) return "end of input";
    return copie.decrire(*tete);
}

// Unlike decrire_entier, this consumes the tags and the head, and leaves any payload unread.
std::string Lecteur::decrire_suivant() {
    if (!passer_etiquettes()) return "tag";
    auto t = lire_tete();
    if (!t) return "end of input";
    return decrire(*t);
}

}  // namespace tesku_objets::cbor
