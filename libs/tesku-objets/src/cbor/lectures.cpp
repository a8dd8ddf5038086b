// The non-template parts of the codec: the readers of scalars, keys and names, whose
// acceptances and error texts depend on the reading mode and the dialect.
#include "tesku_objets/cbor/codec.hpp"

#include <fmt/format.h>

namespace tesku_objets::cbor::detail {

std::optional<std::size_t> chercher(std::span<const std::string_view> noms, std::string_view nom) {
    for (std::size_t i = 0; i < noms.size(); ++i)
        if (noms[i] == nom) return i;
    return std::nullopt;
}

std::string avec_elements(std::string_view description, std::size_t n) {
    return fmt::format("{} with {} element{}", description, n, n == 1 ? "" : "s");
}

std::string elements_en_sequence(std::size_t n) {
    return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

ResultatLecture<std::string_view> lire_cle_directe(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete k = ESSAYER(l.lire_tete());
    if ((k.majeur == 2 || k.majeur == 3) && !k.indefini() && k.argument <= taille_cle_max)
        return l.charge_en_place(k);
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(k), "str or bytes"));
}

ResultatLecture<std::span<const std::uint8_t>> tenir_cle(Lecteur& l, std::string_view attendu) {
    auto tenu = l.tenir();
    if (tenu) return *tenu;
    constexpr std::string_view fin = ", expected any value";
    const std::string m = tenu.error().message();
    if (tenu.error().genre() == ErreurDecodage::Genre::Semantique && m.ends_with(fin))
        return socle::echec(ErreurDecodage::semantique(m.substr(0, m.size() - fin.size()) +
                                                       ", expected " + std::string(attendu)));
    return socle::echec(tenu.error());
}

bool est_nom(const Lecteur& l, std::span<const std::uint8_t> cle, std::string_view nom) {
    Lecteur k = l.sous_lecteur(cle, Mode::Tampon);
    auto t = k.lire_tete();
    if (!t || (t->majeur != 2 && t->majeur != 3)) return false;
    std::string texte;
    return k.charge(*t, texte) && texte == nom;
}

ResultatLecture<void> exiger_map_brute(Lecteur& l, std::string_view description) {
    const Tete t = ESSAYER(l.voir());
    if (t.majeur == 5) return {};
    if (t.majeur == 7 && t.indefini())
        return socle::echec(ErreurDecodage::type_invalide("break", "non-break"));
    if (t.majeur == 7 && t.info < 25 && (t.argument < 20 || t.argument > 23))
        return socle::echec(ErreurDecodage::type_invalide("simple", "known simple value"));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire_entier(), description));
}

ResultatLecture<Nom> lire_nom_liste(Lecteur& l, std::size_t nombre) {
    const Dialecte& d = l.dialecte();
    if (l.mode() == Mode::Direct) {
        ESSAYER(l.passer_etiquettes());
        const Tete t = ESSAYER(l.voir());
        Nom nom;
        if (t.majeur == 3 || (t.majeur == 2 && d.nom_en_chaine_octets)) {
            if (d.noms_bornes) {
                // The name is read like a key, inside a nesting level of its own.
                ESSAYER(l.entrer());
                nom.texte = std::string(ESSAYER(lire_cle_directe(l)));
                l.sortir();
                return nom;
            }
            ESSAYER(l.lire_tete());
            if (t.indefini() || t.argument > taille_cle_max) {
                ESSAYER(l.charge(t, nom.texte));
            } else {
                nom.texte = std::string(ESSAYER(l.charge_en_place(t)));
            }
            return nom;
        }
        ESSAYER(l.lire_tete());
        if (t.majeur == 5 && d.nom_en_map && !t.indefini() && t.argument == 1) {
            ESSAYER(l.entrer());
            nom.texte = std::string(ESSAYER(lire_cle_directe(l)));
            ESSAYER(l.sauter());  // the writers never give the name a value
            l.sortir();
            return nom;
        }
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "enum"));
    }
    const Tete t = ESSAYER(l.lire_tete());
    Nom nom;
    if (t.majeur == 3 || (t.majeur == 2 && d.nom_en_chaine_octets)) {
        ESSAYER(l.charge(t, nom.texte));
        return nom;
    }
    if (t.majeur != 5)
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "string or map"));
    // The held map was validated; its length is known unless it is indefinite.
    std::uint64_t entrees = t.argument;
    if (t.indefini()) {
        Lecteur compte = l;
        entrees = 0;
        while (!ESSAYER(compte.arret())) {
            ESSAYER(compte.sauter());
            ESSAYER(compte.sauter());
            ++entrees;
        }
    }
    if (entrees != 1)
        return socle::echec(ErreurDecodage::valeur_invalide("map", "map with a single key"));
    const Tete k = ESSAYER(l.lire_tete());
    if (k.majeur == 2 || k.majeur == 3) {
        ESSAYER(l.charge(k, nom.texte));
    } else if (k.majeur == 0) {
        if (k.argument >= nombre)
            return socle::echec(
                ErreurDecodage::valeur_invalide(fmt::format("integer `{}`", k.argument),
                                                fmt::format("variant index 0 <= i < {}", nombre)));
        nom.indice = k.argument;
    } else {
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(k), "variant identifier"));
    }
    // The name is judged before the value: resolve it now, then check that the value is an
    // empty map.
    Lecteur valeur = l;
    const Tete v = ESSAYER(valeur.lire_tete());
    const bool vide = v.majeur == 5 && ((!v.indefini() && v.argument == 0) ||
                                        (v.indefini() && ESSAYER(valeur.arret())));
    nom.valeur_vide = vide;
    nom.description_valeur = vide ? std::string() : valeur.decrire(v);
    ESSAYER(l.sauter());
    if (t.indefini()) ESSAYER(l.arret());
    return nom;
}

ResultatLecture<std::size_t> resoudre_nom(const Nom& nom, std::span<const std::string_view> noms) {
    std::size_t i;
    if (nom.indice) {
        if (*nom.indice >= noms.size())
            return socle::echec(ErreurDecodage::valeur_invalide(
                fmt::format("integer `{}`", *nom.indice),
                fmt::format("variant index 0 <= i < {}", noms.size())));
        i = static_cast<std::size_t>(*nom.indice);
    } else {
        auto trouve = chercher(noms, nom.texte);
        if (!trouve)
            return socle::echec(
                ErreurDecodage::variante_inconnue(socle::utf8_avec_remplacement(nom.texte), noms));
        i = *trouve;
    }
    if (!nom.valeur_vide)
        return socle::echec(ErreurDecodage::type_invalide(nom.description_valeur, "unit"));
    return i;
}

ResultatLecture<std::uint64_t> compter_reste(Lecteur& l, const Tete& t, std::uint64_t lus) {
    if (!t.indefini()) {
        for (std::uint64_t i = lus; i < t.argument; ++i) ESSAYER(l.sauter());
        return std::max(lus, t.argument);
    }
    std::uint64_t total = lus;
    while (!ESSAYER(l.arret())) {
        ESSAYER(l.sauter());
        ++total;
    }
    return total;
}

namespace {

// An unsigned value in direct reading: tags skipped, except that a big-number tag gives the
// value of its byte string.
ResultatLecture<Tete> tete_entiere(Lecteur& l, std::optional<std::uint64_t>& grand,
                                   bool& grand_negatif) {
    for (;;) {
        const Tete t = ESSAYER(l.lire_tete());
        if (t.majeur != 6 || !l.dialecte().etiquettes_sautees) return t;
        const Tete suivant = ESSAYER(l.voir());
        if ((t.argument == 2 || t.argument == 3) && suivant.majeur == 2) {
            ESSAYER(l.lire_tete());
            std::string octets;
            ESSAYER(l.charge(suivant, octets));
            std::size_t debut = 0;
            while (debut < octets.size() && octets[debut] == '\0') ++debut;
            if (octets.size() - debut > 16)
                return socle::echec(ErreurDecodage::semantique("bigint too large"));
            grand_negatif = t.argument == 3;
            if (octets.size() - debut > 8) {
                grand = std::nullopt;
                return socle::echec(grand_negatif
                                        ? ErreurDecodage::semantique("unexpected negative integer")
                                        : ErreurDecodage::semantique("integer too large"));
            }
            std::uint64_t v = 0;
            for (std::size_t i = debut; i < octets.size(); ++i)
                v = v << 8 | static_cast<std::uint8_t>(octets[i]);
            grand = v;
            return suivant;
        }
    }
}

}  // namespace

ResultatLecture<std::uint64_t> lire_non_signe(Lecteur& l, std::uint64_t max,
                                              std::string_view type) {
    if (l.mode() == Mode::Direct) {
        std::optional<std::uint64_t> grand;
        bool grand_negatif = false;
        const Tete t = ESSAYER(tete_entiere(l, grand, grand_negatif));
        if (grand) {
            if (grand_negatif)
                return socle::echec(ErreurDecodage::semantique("unexpected negative integer"));
        } else if (t.majeur == 1) {
            return socle::echec(ErreurDecodage::semantique("unexpected negative integer"));
        } else if (t.majeur != 0) {
            return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "integer"));
        }
        const std::uint64_t v = grand ? *grand : t.argument;
        if (v > max)
            return socle::echec(
                ErreurDecodage::valeur_invalide(fmt::format("integer `{}`", v), type));
        return v;
    }
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur == 0 && t.argument <= max) return t.argument;
    if (t.majeur == 0 || t.majeur == 1)
        return socle::echec(ErreurDecodage::valeur_invalide(l.decrire(t), type));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), type));
}

ResultatLecture<std::int64_t> lire_signe(Lecteur& l, std::int64_t min, std::int64_t max,
                                         std::string_view type) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur != 0 && t.majeur != 1)
        return socle::echec(ErreurDecodage::type_invalide(
            l.decrire(t), l.mode() == Mode::Direct ? std::string_view("integer") : type));
    const bool dans_bornes = t.majeur == 0 ? t.argument <= static_cast<std::uint64_t>(max)
                                           : t.argument <= static_cast<std::uint64_t>(-(min + 1));
    if (!dans_bornes) return socle::echec(ErreurDecodage::valeur_invalide(l.decrire(t), type));
    return t.majeur == 0 ? static_cast<std::int64_t>(t.argument)
                         : -1 - static_cast<std::int64_t>(t.argument);
}

ResultatLecture<bool> lire_booleen(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur == 7 && (t.info == 20 || t.info == 21)) return t.info == 21;
    if (l.mode() == Mode::Direct)
        return socle::echec(ErreurDecodage::semantique_a(t.position, "expected bool"));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "a boolean"));
}

ResultatLecture<std::string> lire_texte(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    std::string s;
    if (t.majeur == 3) {
        ESSAYER(l.charge(t, s));
        return s;
    }
    if (l.mode() == Mode::Tampon) {
        if (t.majeur == 2) {
            ESSAYER(l.charge(t, s));
            if (!socle::est_utf8(s))
                return socle::echec(ErreurDecodage::valeur_invalide("byte array", "a string"));
            return s;
        }
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "a string"));
    }
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "string"));
}

namespace {

ResultatLecture<std::uint8_t> lire_element_octet(Lecteur& l) {
    return static_cast<std::uint8_t>(ESSAYER(lire_non_signe(l, 0xFF, "u8")));
}

}  // namespace

ResultatLecture<std::vector<std::uint8_t>> lire_octets(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    std::vector<std::uint8_t> octets;
    if (t.majeur == 2 && l.mode() == Mode::Direct) {
        std::string s;
        ESSAYER(l.charge(t, s));
        octets.assign(s.begin(), s.end());
        return octets;
    }
    if (t.majeur != 4) {
        const std::string_view attendu =
            l.mode() == Mode::Direct ? l.dialecte().attendu_octets : std::string_view("a sequence");
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), attendu));
    }
    if (l.dialecte().octets_bornes && !t.indefini() && t.argument > plafond)
        return socle::echec(ErreurDecodage::semantique("trop d'octets"));
    ESSAYER(l.entrer());
    if (!t.indefini()) octets.reserve(reserve_pour<std::uint8_t>(t.argument));
    for (std::uint64_t i = 0; t.indefini() || i < t.argument; ++i) {
        if (t.indefini() && ESSAYER(l.arret())) break;
        if (l.dialecte().octets_bornes && octets.size() == plafond)
            return socle::echec(ErreurDecodage::semantique("trop d'octets"));
        octets.push_back(ESSAYER(lire_element_octet(l)));
    }
    l.sortir();
    return octets;
}

ResultatLecture<void> lire_fixe32(Lecteur& l, std::array<std::uint8_t, 32>& sortie) {
    constexpr std::string_view attendu = "an array of length 32";
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.voir());
    if (t.majeur == 2 && l.mode() == Mode::Direct) {
        const auto octets = ESSAYER(lire_octets(l));
        if (octets.size() < 32)
            return socle::echec(ErreurDecodage::longueur_invalide(octets.size(), attendu));
        if (octets.size() > 32 && !l.dialecte().chaines_en_elements)
            return socle::echec(
                ErreurDecodage::longueur_invalide(octets.size(), elements_en_sequence(32)));
        std::copy_n(octets.begin(), 32, sortie.begin());
        return {};
    }
    ESSAYER(l.lire_tete());
    if (t.majeur != 4)
        return socle::echec(ErreurDecodage::type_invalide(
            l.decrire(t), l.mode() == Mode::Direct ? std::string_view("array") : attendu));
    ESSAYER(l.entrer());
    std::uint64_t lus = 0;
    for (; lus < 32; ++lus) {
        const bool fini = t.indefini() ? ESSAYER(l.arret()) : lus >= t.argument;
        if (fini) return socle::echec(ErreurDecodage::longueur_invalide(lus, attendu));
        sortie[lus] = ESSAYER(lire_element_octet(l));
    }
    const std::uint64_t total = ESSAYER(compter_reste(l, t, 32));
    if (total != 32)
        return socle::echec(ErreurDecodage::longueur_invalide(total, elements_en_sequence(32)));
    l.sortir();
    return {};
}

}  // namespace tesku_objets::cbor::detail
