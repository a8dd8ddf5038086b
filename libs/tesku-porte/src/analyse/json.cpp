// A lenient JSON reader: it accepts what the examination must still look into (numbers as
// written, lone surrogates, raw control bytes) and refuses only broken structure.
#include "socle/hexa.hpp"
#include "socle/utf8.hpp"
#include "tesku_porte/analyse.hpp"

namespace tesku_porte::analyse {

namespace {

constexpr bool est_espace_json(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Recursive descent over `s_`, with `i_` as the only cursor. Values go to `sortie_` as they are
// read, so after an error it holds a partial result; the caller must keep both the text and the
// output alive.
class LecteurJson {
  public:
    LecteurJson(std::string_view s, Champs& sortie) : s_(s), sortie_(sortie) {}

    socle::Resultat<void, ErreurJson> document() {
        espaces();
        // The root gets the empty name, which a bare scalar such as 12, or the elements of a root
        // array, are then filed under.
        const std::uint32_t racine = sortie_.nouvelle_cle(std::string());
        ESSAYER(valeur(0, racine, true));
        espaces();
        // Anything but white space after the root value is refused, as in "1 2".
        if (i_ != s_.size()) return erreur(ErreurJson::Genre::Syntaxe);
        return {};
    }

  private:
    tl::unexpected<ErreurJson> erreur(ErreurJson::Genre g) const {
        // The error carries the cursor, so the failing paths leave `i_` where the fault should be
        // reported.
        return tl::unexpected(ErreurJson{g, i_});
    }
    void espaces() {
        while (i_ < s_.size() && est_espace_json(s_[i_])) ++i_;
    }
    bool voir(char c) const { return i_ < s_.size() && s_[i_] == c; }

    socle::Resultat<void, ErreurJson> ajouter(std::uint32_t cle, std::string valeur, bool vide) {
        // Checked before adding, so the output never exceeds the limit. Nested containers count
        // too, since each adds an entry of its own.
        if (sortie_.size() >= limite_valeurs_json) return erreur(ErreurJson::Genre::TropDeValeurs);
        sortie_.ajouter(cle, std::move(valeur), vide);
        return {};
    }

    // Dispatches on the first character and recurses through `conteneur`. The depth check comes
    // first and bounds the stack on deeply nested input; the root is at depth 0.
    socle::Resultat<void, ErreurJson> valeur(std::size_t profondeur, std::uint32_t cle,
                                             bool racine) {
        if (profondeur > profondeur_json) return erreur(ErreurJson::Genre::TropProfond);
        if (i_ >= s_.size()) return erreur(ErreurJson::Genre::Syntaxe);
        const char c = s_[i_];
        if (c == '{' || c == '[') return conteneur(profondeur, cle, racine);
        if (c == '"') {
            std::string t = ESSAYER(chaine());
            const bool vide = t.empty();
            return ajouter(cle, std::move(t), vide);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t debut = i_;
            // Takes the whole run of number characters without checking its grammar, so "1e5"
            // keeps its spelling and "1-2" is accepted as one value.
            while (i_ < s_.size()) {
                const char d = s_[i_];
                if (!((d >= '0' && d <= '9') || d == '+' || d == '-' || d == '.' || d == 'e' ||
                      d == 'E'))
                    break;
                ++i_;
            }
            return ajouter(cle, std::string(s_.substr(debut, i_ - debut)), false);
        }
        // The character after the literal is not looked at here: in "truex" the "x" is refused by
        // whoever reads on. A null is stored as an empty string marked empty, the others by their
        // spelling.
        for (const std::string_view litteral : {"true", "false", "null"}) {
            if (s_.substr(i_, litteral.size()) == litteral) {
                i_ += litteral.size();
                const bool nul = litteral == "null";
                return ajouter(cle, nul ? std::string() : std::string(litteral), nul);
            }
        }
        return erreur(ErreurJson::Genre::Syntaxe);
    }

    // A nested container first adds an entry with no text under its own key, then its elements.
    // {"a":[1,2]} thus gives three entries named "a": the array, "1" and "2". The root adds no
    // entry for itself, so {} gives none at all.
    socle::Resultat<void, ErreurJson> conteneur(std::size_t profondeur, std::uint32_t cle,
                                                bool racine) {
        const bool objet = s_[i_] == '{';
        const char fermeture = objet ? '}' : ']';
        std::size_t indice = 0;
        if (!racine) {
            ESSAYER(ajouter(cle, std::string(), false));
            indice = sortie_.size() - 1;
        }
        ++i_;
        espaces();
        // Only a container closed at once is marked empty; its entry was added as non-empty
        // because this was not yet known.
        if (voir(fermeture)) {
            ++i_;
            if (!racine) marquer_vide(indice);
            return {};
        }
        while (true) {
            // Array elements reuse the key of the array, whereas each object member registers a
            // new one, even when its name repeats.
            std::uint32_t cle_element = cle;
            if (objet) {
                if (!voir('"')) return erreur(ErreurJson::Genre::Syntaxe);
                cle_element = sortie_.nouvelle_cle(ESSAYER(chaine()));
                espaces();
                if (!voir(':')) return erreur(ErreurJson::Genre::Syntaxe);
                ++i_;
                espaces();
            }
            ESSAYER(valeur(profondeur + 1, cle_element, false));
            espaces();
            // Going round again demands another element, so a trailing comma as in [1,] is a
            // syntax error.
            if (voir(',')) {
                ++i_;
                espaces();
                continue;
            }
            if (voir(fermeture)) {
                ++i_;
                return {};
            }
            return erreur(ErreurJson::Genre::Syntaxe);
        }
    }

    void marquer_vide(std::size_t indice) { sortie_.modifier(indice).vide = true; }

    // Four hexadecimal digits after "\u", or -1.
    long lire_u4() {
        // The cursor moves only after all four digits are read, so a failure leaves it on the
        // first of them.
        if (i_ + 4 > s_.size()) return -1;
        long v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto h = socle::chiffre_hexa(s_[i_ + k]);
            if (!h) return -1;
            v = v * 16 + *h;
        }
        i_ += 4;
        return v;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. It serves both
    // member names and string values.
    socle::Resultat<std::string, ErreurJson> chaine() {
        ++i_;  // the opening quote
        std::string brut;
        unsigned char haut = 0;  // any raw byte above ASCII, which may be ill-formed
        while (true) {
            const std::size_t debut = i_;
            // Raw bytes are copied in runs. OR-ing them together leaves bit 0x80 set only if one
            // was above ASCII, so plain strings skip the UTF-8 check below.
            while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\')
                haut |= static_cast<unsigned char>(s_[i_++]);
            brut.append(s_.substr(debut, i_ - debut));
            if (i_ >= s_.size()) return erreur(ErreurJson::Genre::Syntaxe);
            if (s_[i_] == '"') {
                ++i_;
                break;
            }
            ++i_;  // the backslash
            if (i_ >= s_.size()) return erreur(ErreurJson::Genre::Syntaxe);
            const char e = s_[i_++];
            switch (e) {
                case '"':
                    brut.push_back('"');
                    break;
                case '/':
                    brut.push_back('/');
                    break;
                case '\\':
                    brut.push_back('\\');
                    break;
                case 'b':
                    brut.push_back('\b');
                    break;
                case 'f':
                    brut.push_back('\f');
                    break;
                case 'n':
                    brut.push_back('\n');
                    break;
                case 'r':
                    brut.push_back('\r');
                    break;
                case 't':
                    brut.push_back('\t');
                    break;
                case 'u':
                    ESSAYER(echappement_u(brut));
                    break;
                default:
                    // Steps back so that the error points at the unknown escape character.
                    --i_;
                    return erreur(ErreurJson::Genre::Syntaxe);
            }
        }
        // Escapes always give well-formed UTF-8; only raw bytes can be ill-formed.
        if ((haut & 0x80) == 0 || socle::est_utf8(brut)) return brut;
        return socle::utf8_avec_remplacement(brut);
    }

    socle::Resultat<void, ErreurJson> echappement_u(std::string& brut) {
        long v = lire_u4();
        while (true) {
            if (v < 0) return erreur(ErreurJson::Genre::Syntaxe);
            if (v >= 0xd800 && v <= 0xdbff) {
                // A high surrogate pairs only with a low one right after it; another escape
                // there is read again on its own.
                if (s_.substr(i_, 2) == "\\u") {
                    const std::size_t avant = i_;
                    i_ += 2;
                    const long bas = lire_u4();
                    if (bas < 0) {
                        i_ = avant + 2;
                        return erreur(ErreurJson::Genre::Syntaxe);
                    }
                    if (bas >= 0xdc00 && bas <= 0xdfff) {
                        const auto point =
                            static_cast<char32_t>(0x10000 + ((v - 0xd800) << 10) + (bas - 0xdc00));
                        socle::ajouter_utf8(brut, point);
                        return {};
                    }
                    socle::ajouter_utf8(brut, socle::remplacement);
                    v = bas;
                    continue;
                }
                socle::ajouter_utf8(brut, socle::remplacement);
                return {};
            }
            if (v >= 0xdc00 && v <= 0xdfff) {
                socle::ajouter_utf8(brut, socle::remplacement);
                return {};
            }
            socle::ajouter_utf8(brut, static_cast<char32_t>(v));
            return {};
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    Champs& sortie_;
};

}  // namespace

// A failure drops the fields read so far: the caller gets either the complete list or the error.
socle::Resultat<Champs, ErreurJson> analyser_json(std::string_view corps) {
    Champs champs;
    LecteurJson lecteur(corps, champs);
    ESSAYER(lecteur.document());
    return champs;
}

}  // namespace tesku_porte::analyse
