// The readers of scalars, keys and names, whose acceptances and error texts depend on the
// reading mode and the dialect.
#include "tesku_objets/cbor/lectures.hpp"

#include <fmt/format.h>

#include "socle/utf8.hpp"

namespace tesku_objets::cbor::detail {

// Linear search; if a name occurs twice, the first index wins.
std::optional<std::size_t> chercher(std::span<const std::string_view> noms, std::string_view nom) {
    for (std::size_t i = 0; i < noms.size(); ++i)
        if (noms[i] == nom) return i;
    return std::nullopt;
}

std::string avec_elements(std::string_view description, std::size_t n) {
    // Only 1 takes the singular: 0 gives `0 elements`.
    return fmt::format("{} with {} element{}", description, n, n == 1 ? "" : "s");
}

std::string elements_en_sequence(std::size_t n) {
    return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

// Accepts a definite text or byte string of at most taille_cle_max bytes and returns a view into
// the input. Only text is checked as UTF-8, so a byte string key may hold arbitrary bytes. Longer
// or chunked strings are reported as a type error.
ResultatLecture<std::string_view> lire_cle_directe(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete k = ESSAYER(l.lire_tete());
    if (k.est_chaine() && !k.indefini() && k.argument <= taille_cle_max)
        return l.charge_en_place(k);
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(k), "str or bytes"));
}

ResultatLecture<std::span<const std::uint8_t>> tenir_cle(Lecteur& l, std::string_view attendu) {
    auto tenu = l.tenir();
    if (tenu) return *tenu;
    const auto& a = tenu.error().attente();
    // Errors raised by holding name a generic expectation; it is replaced by what this caller
    // wanted. Other errors, such as truncated input, pass through unchanged.
    if (a && a->attendu == attendu_quelconque) return socle::echec(tenu.error().attendant(attendu));
    return socle::echec(tenu.error());
}

// cle must be a span held from l's own input, as sous_lecteur requires. Text and byte strings both
// match, chunked or not, and a key that fails to read counts as a different name, not as an error.
bool est_nom(const Lecteur& l, std::span<const std::uint8_t> cle, std::string_view nom) {
    Lecteur k = l.sous_lecteur(cle, Mode::Tampon);
    auto t = k.lire_tete();
    if (!t || !t->est_chaine()) return false;
    std::string texte;
    return k.charge(*t, texte) && texte == nom;
}

ResultatLecture<void> exiger_map_brute(Lecteur& l, std::string_view description) {
    // Only a peek: on success the map's head is still there for the caller to read.
    const Tete t = ESSAYER(l.voir());
    if (t.majeur == Majeur::Map) return {};
    // A break and an unknown simple value get the same errors as when an item is held, so they are
    // sorted out before the general description.
    if (t.majeur == Majeur::Simple && t.indefini())
        return socle::echec(ErreurDecodage::type_invalide("break", "non-break"));
    if (t.est_simple_inconnu())
        return socle::echec(ErreurDecodage::type_invalide("simple", "known simple value"));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire_entier(), description));
}

namespace {

// A name read like a key, inside a nesting level of its own.
ResultatLecture<std::string> lire_nom_borne(Lecteur& l) {
    // A string opens no container, yet the level is counted: at the depth limit the name is
    // refused with a nesting error.
    ESSAYER(l.entrer());
    std::string nom(ESSAYER(lire_cle_directe(l)));
    l.sortir();
    return nom;
}

ResultatLecture<Nom> lire_nom_direct(Lecteur& l) {
    const Dialecte& d = l.dialecte();
    ESSAYER(l.passer_etiquettes());
    // The head is peeked, not read, because lire_nom_borne goes through lire_cle_directe, which
    // reads the head itself.
    const Tete t = ESSAYER(l.voir());
    Nom nom;
    if (t.majeur == Majeur::Texte || (t.majeur == Majeur::Octets && d.nom_en_chaine_octets)) {
        if (d.noms_bornes) {
            nom.texte = ESSAYER(lire_nom_borne(l));
            return nom;
        }
        ESSAYER(l.lire_tete());
        // charge joins the chunks of an indefinite string, which charge_en_place cannot do since
        // it needs a definite length.
        if (t.indefini() || t.argument > taille_cle_max) {
            ESSAYER(l.charge(t, nom.texte));
        } else {
            nom.texte = std::string(ESSAYER(l.charge_en_place(t)));
        }
        return nom;
    }
    ESSAYER(l.lire_tete());
    // The map form must be definite with exactly one entry: A1 61 41 F6 gives the name `A` and
    // drops the null. An indefinite map is refused even if it holds a single entry.
    if (t.majeur == Majeur::Map && d.nom_en_map && !t.indefini() && t.argument == 1) {
        ESSAYER(l.entrer());
        nom.texte = std::string(ESSAYER(lire_cle_directe(l)));
        ESSAYER(l.sauter());  // the writers never give the name a value
        l.sortir();
        return nom;
    }
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "enum"));
}

// The entries of a held map, whose head `t` was read; the map was validated when held.
ResultatLecture<std::uint64_t> entrees_tenues(const Lecteur& l, const Tete& t) {
    if (!t.indefini()) return t.argument;
    // Counting runs on a copy, so l stays before the first key. Each entry is two items, a key and
    // a value.
    Lecteur compte = l;
    std::uint64_t entrees = 0;
    while (!ESSAYER(compte.arret())) {
        ESSAYER(compte.sauter());
        ESSAYER(compte.sauter());
        ++entrees;
    }
    return entrees;
}

// The key of a one-entry map naming a variant: a name, or in buffered reading its index.
ResultatLecture<void> lire_cle_variante(Lecteur& l, std::size_t nombre, Nom& nom) {
    // A string key may have any length or be chunked here, unlike in lire_cle_directe. With three
    // variants, integer keys 0 to 2 are accepted.
    const Tete k = ESSAYER(l.lire_tete());
    if (k.est_chaine()) return l.charge(k, nom.texte);
    if (k.majeur != Majeur::NonSigne)
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(k), "variant identifier"));
    if (k.argument >= nombre)
        return socle::echec(
            ErreurDecodage::valeur_invalide(fmt::format("integer `{}`", k.argument),
                                            fmt::format("variant index 0 <= i < {}", nombre)));
    // A set index takes precedence over the text in resoudre_nom.
    nom.indice = k.argument;
    return {};
}

// Gives a name from a plain string or from a one-entry map. In the map form the value is examined
// but not judged: the finding is stored in nom for resoudre_nom.
ResultatLecture<Nom> lire_nom_tampon(Lecteur& l, std::size_t nombre) {
    const Tete t = ESSAYER(l.lire_tete());
    Nom nom;
    if (t.majeur == Majeur::Texte ||
        (t.majeur == Majeur::Octets && l.dialecte().nom_en_chaine_octets)) {
        ESSAYER(l.charge(t, nom.texte));
        return nom;
    }
    if (t.majeur != Majeur::Map)
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "string or map"));
    // Counted before the key is read, so a map of two entries gets this error whatever its keys
    // are.
    if (ESSAYER(entrees_tenues(l, t)) != 1)
        return socle::echec(ErreurDecodage::valeur_invalide("map", "map with a single key"));
    ESSAYER(lire_cle_variante(l, nombre, nom));
    // The name is judged before the value: resolve it now, then check that the value is an
    // empty map.
    Lecteur valeur = l;
    const Tete v = ESSAYER(valeur.lire_tete());
    // Both spellings of an empty map count: A0, and BF followed at once by the break.
    const bool vide = v.majeur == Majeur::Map && ((!v.indefini() && v.argument == 0) ||
                                                  (v.indefini() && ESSAYER(valeur.arret())));
    nom.valeur_vide = vide;
    nom.description_valeur = vide ? std::string() : valeur.decrire(v);
    // The value was examined through a copy, so l still stands before it and must step over it.
    ESSAYER(l.sauter());
    // The entry count already established that the break comes next; consuming it leaves l after
    // the whole map.
    if (t.indefini()) ESSAYER(l.arret());
    return nom;
}

}  // namespace

ResultatLecture<Nom> lire_nom_liste(Lecteur& l, std::size_t nombre) {
    // nombre bounds a numeric key, which only the buffered form accepts.
    return l.mode() == Mode::Direct ? lire_nom_direct(l) : lire_nom_tampon(l, nombre);
}

ResultatLecture<std::size_t> resoudre_nom(const Nom& nom, std::span<const std::string_view> noms) {
    std::size_t i;
    if (nom.indice) {
        // The index was bounded by the count given to lire_nom_liste; it is checked again against
        // the list actually used here.
        if (*nom.indice >= noms.size())
            return socle::echec(ErreurDecodage::valeur_invalide(
                fmt::format("integer `{}`", *nom.indice),
                fmt::format("variant index 0 <= i < {}", noms.size())));
        i = static_cast<std::size_t>(*nom.indice);
    } else {
        auto trouve = chercher(noms, nom.texte);
        // A name taken from a byte string may not be UTF-8, so it is made printable for the
        // message.
        if (!trouve)
            return socle::echec(
                ErreurDecodage::variante_inconnue(socle::utf8_avec_remplacement(nom.texte), noms));
        i = *trouve;
    }
    // Checked last, so an unknown name is reported ahead of a bad value.
    if (!nom.valeur_vide)
        return socle::echec(ErreurDecodage::type_invalide(nom.description_valeur, "unit"));
    return i;
}

// lus items must already have been read from the container of head t. The rest is skipped and the
// full length returned: 40 declared with 32 read skips 8 and returns 40. For an indefinite
// container the break is consumed too.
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
        // In a dialect that keeps tags, the tag's head itself is returned, and the caller then
        // refuses it as a type error.
        if (t.majeur != Majeur::Etiquette || !l.dialecte().etiquettes_sautees) return t;
        const Tete suivant = ESSAYER(l.voir());
        const bool nombre =
            t.argument == etiquette::grand_positif || t.argument == etiquette::grand_negatif;
        // Any other tag is dropped, and the next turn reads the item it covers, which may itself
        // be tagged.
        if (nombre && suivant.majeur == Majeur::Octets) {
            ESSAYER(l.lire_tete());
            std::string octets;
            ESSAYER(l.charge(suivant, octets));
            std::size_t debut = 0;
            while (debut < octets.size() && octets[debut] == '\0') ++debut;
            // Leading zero bytes do not count towards the size. Beyond 16 significant bytes the
            // number is too large whatever its sign; from 9 to 16 the error depends on the tag.
            if (octets.size() - debut > 16)
                return socle::echec(ErreurDecodage::semantique("bigint too large"));
            grand_negatif = t.argument == etiquette::grand_negatif;
            if (octets.size() - debut > 8) {
                grand = std::nullopt;
                return socle::echec(grand_negatif
                                        ? ErreurDecodage::semantique("unexpected negative integer")
                                        : ErreurDecodage::semantique("integer too large"));
            }
            // At most 8 bytes remain, so nothing is shifted out: 00 00 01 00 starts at index 2 and
            // gives 256.
            std::uint64_t v = 0;
            for (std::size_t i = debut; i < octets.size(); ++i)
                v = v << 8 | static_cast<std::uint8_t>(octets[i]);
            grand = v;
            // This is the byte string's head, so the caller must look at grand before the major
            // type.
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
        // Tested before the major type, because a big number comes back with a byte string's head.
        if (grand) {
            if (grand_negatif)
                return socle::echec(ErreurDecodage::semantique("unexpected negative integer"));
        } else if (t.majeur == Majeur::Negatif) {
            return socle::echec(ErreurDecodage::semantique("unexpected negative integer"));
        } else if (t.majeur != Majeur::NonSigne) {
            return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "integer"));
        }
        const std::uint64_t v = grand ? *grand : t.argument;
        if (v > max)
            return socle::echec(
                ErreurDecodage::valeur_invalide(fmt::format("integer `{}`", v), type));
        return v;
    }
    // Buffered reading skips no tags, and a negative integer is a value error here where direct
    // reading gives a semantic one.
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur == Majeur::NonSigne && t.argument <= max) return t.argument;
    if (t.majeur == Majeur::NonSigne || t.majeur == Majeur::Negatif)
        return socle::echec(ErreurDecodage::valeur_invalide(l.decrire(t), type));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), type));
}

// Tags are skipped without being interpreted, so a big number ends as a type error on its byte
// string. min must be negative for the bound on negative arguments to hold.
ResultatLecture<std::int64_t> lire_signe(Lecteur& l, std::int64_t min, std::int64_t max,
                                         std::string_view type) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    if (t.majeur != Majeur::NonSigne && t.majeur != Majeur::Negatif)
        return socle::echec(ErreurDecodage::type_invalide(
            l.decrire(t), l.mode() == Mode::Direct ? std::string_view("integer") : type));
    // Argument n stands for -1 - n. With min -128 the limit is 127: -128 passes and -129, argument
    // 128, does not. Adding 1 before negating avoids overflow when min is the smallest 64-bit
    // value.
    const bool dans_bornes = t.majeur == Majeur::NonSigne
                                 ? t.argument <= static_cast<std::uint64_t>(max)
                                 : t.argument <= static_cast<std::uint64_t>(-(min + 1));
    if (!dans_bornes) return socle::echec(ErreurDecodage::valeur_invalide(l.decrire(t), type));
    return t.majeur == Majeur::NonSigne ? static_cast<std::int64_t>(t.argument)
                                        : -1 - static_cast<std::int64_t>(t.argument);
}

ResultatLecture<bool> lire_booleen(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    // The info is compared, not the argument, so only the one-byte forms of true and false are
    // accepted.
    if (t.majeur == Majeur::Simple && (t.info == simple::faux || t.info == simple::vrai))
        return t.info == simple::vrai;
    if (l.mode() == Mode::Direct)
        return socle::echec(ErreurDecodage::semantique_a(t.position, "expected bool"));
    return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), "a boolean"));
}

ResultatLecture<std::string> lire_texte(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    std::string s;
    if (t.majeur == Majeur::Texte) {
        ESSAYER(l.charge(t, s));
        return s;
    }
    if (l.mode() == Mode::Tampon) {
        // Buffered reading also takes a byte string as text. charge checks only text strings, so
        // the UTF-8 test is made here.
        if (t.majeur == Majeur::Octets) {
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

// Direct reading takes a byte string or an array of integers from 0 to 255; buffered reading takes
// only the array.
ResultatLecture<std::vector<std::uint8_t>> lire_octets(Lecteur& l) {
    ESSAYER(l.passer_etiquettes());
    const Tete t = ESSAYER(l.lire_tete());
    std::vector<std::uint8_t> octets;
    if (t.majeur == Majeur::Octets && l.mode() == Mode::Direct) {
        std::string s;
        ESSAYER(l.charge(t, s));
        octets.assign(s.begin(), s.end());
        return octets;
    }
    if (t.majeur != Majeur::Tableau) {
        const std::string_view attendu =
            l.mode() == Mode::Direct ? l.dialecte().attendu_octets : std::string_view("a sequence");
        return socle::echec(ErreurDecodage::type_invalide(l.decrire(t), attendu));
    }
    // A declared length over the cap is refused before any element is read.
    if (l.dialecte().octets_bornes && !t.indefini() && t.argument > plafond)
        return socle::echec(ErreurDecodage::semantique("trop d'octets"));
    ESSAYER(l.entrer());
    if (!t.indefini()) octets.reserve(reserve_pour<std::uint8_t>(t.argument));
    for (std::uint64_t i = 0; t.indefini() || i < t.argument; ++i) {
        if (t.indefini() && ESSAYER(l.arret())) break;
        // An indefinite array declares no length, so the cap is tested again on each element.
        // Coming after the break test, it still lets through an array of exactly plafond elements.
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
    // Peeked because the byte string path hands over to lire_octets, which reads the head again.
    const Tete t = ESSAYER(l.voir());
    if (t.majeur == Majeur::Octets && l.mode() == Mode::Direct) {
        const auto octets = ESSAYER(lire_octets(l));
        if (octets.size() < 32)
            return socle::echec(ErreurDecodage::longueur_invalide(octets.size(), attendu));
        // With chaines_en_elements a longer string is accepted and its first 32 bytes are kept;
        // otherwise the length must be exact.
        if (octets.size() > 32 && !l.dialecte().chaines_en_elements)
            return socle::echec(
                ErreurDecodage::longueur_invalide(octets.size(), elements_en_sequence(32)));
        std::copy_n(octets.begin(), 32, sortie.begin());
        return {};
    }
    ESSAYER(l.lire_tete());
    if (t.majeur != Majeur::Tableau)
        return socle::echec(ErreurDecodage::type_invalide(
            l.decrire(t), l.mode() == Mode::Direct ? std::string_view("array") : attendu));
    ESSAYER(l.entrer());
    std::uint64_t lus = 0;
    for (; lus < 32; ++lus) {
        const bool fini = t.indefini() ? ESSAYER(l.arret()) : lus >= t.argument;
        // A short array is reported with the number of elements found; those already read have
        // been written to sortie.
        if (fini) return socle::echec(ErreurDecodage::longueur_invalide(lus, attendu));
        sortie[lus] = ESSAYER(lire_element_octet(l));
    }
    // Reads to the end so the error can give the real length, and consumes the break of an
    // indefinite array of exactly 32.
    const std::uint64_t total = ESSAYER(compter_reste(l, t, 32));
    if (total != 32)
        return socle::echec(ErreurDecodage::longueur_invalide(total, elements_en_sequence(32)));
    l.sortir();
    return {};
}

}  // namespace tesku_objets::cbor::detail
