#include "tesku_objets/cbor/lecteur.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>

#include "socle/utf8.hpp"

namespace tesku_objets::cbor {

namespace {

using u128 = unsigned __int128;

std::string decimal(u128 v) {
    if (v == 0) return "0";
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
    if (n == ~u128{0}) return "-340282366920938463463374607431768211456";
    return "-" + decimal(n + 1);
}

}  // namespace

double valeur_flottante(const Tete& t) {
    if (t.info == 25) {
        const auto h = static_cast<std::uint16_t>(t.argument);
        const int exposant = (h >> 10) & 0x1F;
        const int mantisse = h & 0x3FF;
        double v;
        if (exposant == 0)
            v = std::ldexp(mantisse, -24);
        else if (exposant != 31)
            v = std::ldexp(mantisse + 1024, exposant - 25);
        else
            v = mantisse == 0 ? INFINITY : NAN;
        return (h & 0x8000) ? -v : v;
    }
    if (t.info == 26) {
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
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

ResultatLecture<std::uint64_t> Lecteur::argument(std::uint8_t info, std::size_t& pos) const {
    if (info < 24) return info;
    std::size_t octets;
    switch (info) {
        case 24:
            octets = 1;
            break;
        case 25:
            octets = 2;
            break;
        case 26:
            octets = 4;
            break;
        case 27:
            octets = 8;
            break;
        default:
            return socle::echec(ErreurDecodage::syntaxe(base_ + pos - 1));
    }
    if (entree_.size() - pos < octets) return socle::echec(ErreurDecodage::entree());
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < octets; ++i) v = v << 8 | entree_[pos + i];
    pos += octets;
    return v;
}

ResultatLecture<Tete> Lecteur::voir() const {
    // Most heads are one byte: an argument below 24.
    if (pos_ < entree_.size() && (entree_[pos_] & 0x1F) < 24) {
        const std::uint8_t initial = entree_[pos_];
        const auto info = static_cast<std::uint8_t>(initial & 0x1F);
        return Tete{static_cast<std::uint8_t>(initial >> 5), info, info, base_ + pos_};
    }
    std::size_t pos = pos_;
    if (pos >= entree_.size()) return socle::echec(ErreurDecodage::entree());
    const std::uint8_t initial = entree_[pos++];
    Tete t;
    t.majeur = initial >> 5;
    t.info = initial & 0x1F;
    t.position = base_ + pos_;
    if (t.info == 31) {
        // Only strings, containers and the break code have an indefinite form.
        if (t.majeur == 0 || t.majeur == 1 || t.majeur == 6)
            return socle::echec(ErreurDecodage::syntaxe(t.position));
        return t;
    }
    if (t.info >= 28) return socle::echec(ErreurDecodage::syntaxe(t.position));
    t.argument = ESSAYER(argument(t.info, pos));
    return t;
}

ResultatLecture<Tete> Lecteur::lire_tete() {
    if (pos_ < entree_.size() && (entree_[pos_] & 0x1F) < 24) {
        const std::uint8_t initial = entree_[pos_];
        const auto info = static_cast<std::uint8_t>(initial & 0x1F);
        return Tete{static_cast<std::uint8_t>(initial >> 5), info, info, base_ + pos_++};
    }
    Tete t = ESSAYER(voir());
    pos_ = t.position - base_ + 1;
    if (t.info >= 24 && t.info < 28) pos_ += std::size_t{1} << (t.info - 24);
    return t;
}

ResultatLecture<void> Lecteur::passer_etiquettes() {
    if (mode_ != Mode::Direct || !dialecte_->etiquettes_sautees) return {};
    // A loop, not recursion: a million nested tags cost nothing but time.
    while (pos_ < entree_.size() && (entree_[pos_] >> 5) == 6) ESSAYER(lire_tete());
    return {};
}

ResultatLecture<void> Lecteur::entrer() {
    if (profondeur_ >= imbrication_max) return socle::echec(ErreurDecodage::imbrication());
    ++profondeur_;
    return {};
}

ResultatLecture<bool> Lecteur::arret() {
    if (pos_ >= entree_.size()) return socle::echec(ErreurDecodage::entree());
    if (entree_[pos_] != 0xFF) return false;
    ++pos_;
    return true;
}

ResultatLecture<std::string_view> Lecteur::charge_en_place(const Tete& t) {
    if (entree_.size() - pos_ < t.argument) return socle::echec(ErreurDecodage::entree());
    std::string_view v(reinterpret_cast<const char*>(entree_.data() + pos_),
                       static_cast<std::size_t>(t.argument));
    pos_ += static_cast<std::size_t>(t.argument);
    if (t.majeur == 3 && !socle::est_utf8(v))
        return socle::echec(ErreurDecodage::syntaxe(t.position));
    return v;
}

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

ResultatLecture<std::span<const std::uint8_t>> Lecteur::tenir() {
    const std::size_t debut = pos_;
    ESSAYER(parcourir(Regles::Tenir));
    return entree_.subspan(debut, pos_ - debut);
}

Lecteur Lecteur::sous_lecteur(std::span<const std::uint8_t> tenu, Mode mode) const {
    const auto decalage = static_cast<std::size_t>(tenu.data() - entree_.data());
    return Lecteur(tenu, *dialecte_, mode, profondeur_, base_ + decalage);
}

ResultatLecture<void> Lecteur::parcourir(Regles regles) {
    // Items still owed by each open container: 2n for a map of n entries; indefinite ones
    // end at their break. The depth limit bounds this stack.
    struct Ouvert {
        std::uint64_t restant;
        bool indefini;
    };
    std::array<Ouvert, imbrication_max + 1> pile{};
    std::size_t hauteur = 0;
    const unsigned profondeur_initiale = profondeur_;
    auto refermer = [&] {
        --hauteur;
        --profondeur_;
    };

    for (;;) {
        if (hauteur > 0 && pile[hauteur - 1].indefini && ESSAYER(arret())) {
            refermer();
        } else {
            const Tete t = ESSAYER(lire_tete());
            switch (t.majeur) {
                case 0:
                    break;
                case 1:
                    if (regles == Regles::Tenir && t.argument > 0x7FFF'FFFF'FFFF'FFFFULL)
                        return socle::echec(ErreurDecodage::type_invalide(
                            fmt::format("integer `{}` as i128", negatif(t.argument)), "any value"));
                    break;
                case 2:
                case 3: {
                    if (!t.indefini()) {
                        ESSAYER(charge_en_place(t));
                    } else {
                        while (!ESSAYER(arret())) {
                            const Tete m = ESSAYER(lire_tete());
                            if (m.majeur != t.majeur || m.indefini())
                                return socle::echec(ErreurDecodage::syntaxe(m.position));
                            ESSAYER(charge_en_place(m));
                        }
                    }
                    break;
                }
                case 4:
                case 5: {
                    ESSAYER(entrer());
                    const std::uint64_t n =
                        t.majeur == 5 && !t.indefini()
                            ? (t.argument > UINT64_MAX / 2 ? UINT64_MAX : 2 * t.argument)
                            : t.argument;
                    pile[hauteur++] = Ouvert{n, t.indefini()};
                    if (!t.indefini() && n == 0)
                        refermer();
                    else
                        continue;
                    break;
                }
                case 6: {
                    if (regles == Regles::Sauter) continue;  // the tagged item follows
                    // Holding refuses tags; a big number is named by its value.
                    const Tete suivant = ESSAYER(voir());
                    if ((t.argument == 2 || t.argument == 3) && suivant.majeur == 2 &&
                        !suivant.indefini() && suivant.argument <= 16) {
                        ESSAYER(lire_tete());
                        const auto octets = ESSAYER(charge_en_place(suivant));
                        u128 v = 0;
                        for (char c : octets) v = v << 8 | static_cast<std::uint8_t>(c);
                        const std::string nombre =
                            t.argument == 2 ? decimal(v) + "` as u128" : negatif(v) + "` as i128";
                        return socle::echec(
                            ErreurDecodage::type_invalide("integer `" + nombre, "any value"));
                    }
                    return socle::echec(ErreurDecodage::semantique(
                        "untagged and internally tagged enums do not support enum input"));
                }
                case 7:
                    if (t.indefini())
                        return socle::echec(ErreurDecodage::type_invalide("break", "non-break"));
                    if (t.info < 25 && (t.argument < 20 || t.argument > 23))
                        return socle::echec(
                            ErreurDecodage::type_invalide("simple", "known simple value"));
                    break;
            }
        }
        // One item is complete: count it against its container, closing those now full.
        // (an indefinite container owes nothing: it ends only at its break)
        while (hauteur > 0 && !pile[hauteur - 1].indefini) {
            if (--pile[hauteur - 1].restant != 0) break;
            refermer();
        }
        if (hauteur == 0) break;
    }
    profondeur_ = profondeur_initiale;
    return {};
}

std::string Lecteur::decrire(const Tete& t) const {
    const bool tampon = mode_ == Mode::Tampon;
    switch (t.majeur) {
        case 0:
            return fmt::format("integer `{}`", t.argument);
        case 1:
            return fmt::format("integer `{}`", negatif(t.argument));
        case 2:
            return tampon ? "byte array" : "bytes";
        case 3: {
            if (!tampon) return "string";
            Lecteur copie = *this;
            std::string texte;
            if (!copie.charge(t, texte)) return "string";
            return "string " + entre_guillemets(texte);
        }
        case 4:
            return "sequence";
        case 5:
            return "map";
        case 6:
            return "tag";
        default:
            break;
    }
    if (t.indefini()) return "break";
    if (t.info >= 25)
        return fmt::format("floating point `{}`", texte_flottant(valeur_flottante(t)));
    switch (t.argument) {
        case 20:
            return "boolean `false`";
        case 21:
            return "boolean `true`";
        case 22:
            return tampon ? "Option value" : "null";
        case 23:
            return tampon ? "Option value" : "undefined";
        default:
            return "simple";
    }
}

std::string Lecteur::decrire_entier() const {
    auto t = voir();
    if (!t) return "end of input";
    if (t->majeur == 6) {
        // Holding names a big number by its value and refuses every other tag.
        Lecteur copie = *this;
        auto tenu = copie.tenir();
        constexpr std::string_view debut = "invalid type: ", fin = ", expected any value";
        if (!tenu && tenu.error().genre() == ErreurDecodage::Genre::Semantique) {
            const std::string m = tenu.error().message();
            if (m.starts_with(debut) && m.ends_with(fin))
                return m.substr(debut.size(), m.size() - debut.size() - fin.size());
        }
        return "enum";
    }
    Lecteur copie = *this;
    copie.mode_ = Mode::Tampon;
    auto tete = copie.lire_tete();
    if (!tete) return "end of input";
    return copie.decrire(*tete);
}

std::string Lecteur::decrire_suivant() {
    if (!passer_etiquettes()) return "tag";
    auto t = lire_tete();
    if (!t) return "end of input";
    return decrire(*t);
}

}  // namespace tesku_objets::cbor
