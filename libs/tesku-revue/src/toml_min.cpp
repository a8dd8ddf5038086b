#include "tesku_revue/toml_min.hpp"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>

#include "socle/utf8.hpp"

namespace tesku_revue::toml_min {

std::string ErreurToml::texte() const {
    if (std::holds_alternative<TropGros>(*this)) return "fichier de données trop gros";
    if (const auto* s = std::get_if<Syntaxe>(this))
        return fmt::format("ligne {} : {}", s->ligne, s->message);
    return fmt::format("ligne {} : clé en double", std::get<CleEnDouble>(*this).ligne);
}

namespace {

bool est_nu(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
bool est_hexa(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One pass over the decoded characters; `ligne` follows the line feeds consumed.
class Analyseur {
  public:
    explicit Analyseur(std::string_view texte) {
        for (std::size_t i = 0; i < texte.size();) {
            const auto pas = socle::decoder_utf8(texte, i);
            car_.push_back(pas.point);
            i += pas.longueur;
        }
    }

    socle::Resultat<Document, ErreurToml> lire() {
        Document doc;
        std::string section;
        std::unordered_set<std::string> vues;
        for (;;) {
            passer_blancs_et_commentaires();
            if (fin()) return doc;
            if (car_[pos_] == '[') {
                ++pos_;
                passer_espaces();
                if (fin() || !est_nu(car_[pos_])) return erreur("clé vide");
                section = lire_nu();
                passer_espaces();
                if (fin() || car_[pos_] != ']') return erreur("caractère attendu absent");
                ++pos_;
                ESSAYER(fin_de_ligne());
                continue;
            }
            std::string cle;
            if (car_[pos_] == '"')
                cle = ESSAYER(lire_chaine());
            else if (est_nu(car_[pos_]))
                cle = lire_nu();
            else
                return erreur("clé vide");
            passer_espaces();
            if (fin() || car_[pos_] != '=') return erreur("caractère attendu absent");
            ++pos_;
            passer_espaces();
            Valeur v = ESSAYER(lire_valeur());
            ESSAYER(fin_de_ligne());
            // Section and key joined by a character neither can hold unescaped at that place.
            std::string paire = section;
            paire.push_back('\0');
            paire += cle;
            if (!vues.insert(std::move(paire)).second)
                return socle::echec(ErreurToml{CleEnDouble{ligne_}});
            doc.elements.push_back(Element{section, std::move(cle), std::move(v)});
        }
    }

  private:
    [[nodiscard]] bool fin() const { return pos_ >= car_.size(); }
    [[nodiscard]] tl::unexpected<ErreurToml> erreur(std::string_view m) const {
        return tl::unexpected<ErreurToml>(ErreurToml{Syntaxe{ligne_, m}});
    }

    void passer_espaces() {
        while (!fin() && (car_[pos_] == ' ' || car_[pos_] == '\t')) ++pos_;
    }
    void passer_blancs_et_commentaires() {
        while (!fin()) {
            const char32_t c = car_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++ligne_;
            } else if (c == '#') {
                while (!fin() && car_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }
    socle::Resultat<void, ErreurToml> fin_de_ligne() {
        passer_espaces();
        if (fin()) return {};
        const char32_t c = car_[pos_];
        if (c == '\n' || c == '\r' || c == '#') return {};
        return erreur("texte en trop après la valeur");
    }
    std::string lire_nu() {
        std::string s;
        while (!fin() && est_nu(car_[pos_])) s.push_back(static_cast<char>(car_[pos_++]));
        return s;
    }

    socle::Resultat<std::string, ErreurToml> lire_chaine() {
        if (fin() || car_[pos_] != '"') return erreur("caractère attendu absent");
        ++pos_;
        std::string s;
        for (;;) {
            if (fin()) return erreur("chaîne non fermée");
            const char32_t c = car_[pos_++];
            if (c == '"') return s;
            if (c == '\n') return erreur("fin de ligne dans une chaîne");
            if (c != '\\') {
                socle::ajouter_utf8(s, c);
                continue;
            }
            if (fin()) return erreur("échappement incomplet");
            const char32_t e = car_[pos_++];
            if (e == '"' || e == '\\') {
                s.push_back(static_cast<char>(e));
            } else if (e == 'n') {
                s.push_back('\n');
            } else if (e == 't') {
                s.push_back('\t');
            } else if (e == 'u') {
                char32_t point = 0;
                for (int i = 0; i < 4; ++i) {
                    if (fin() || !est_hexa(car_[pos_])) return erreur("échappement \\u invalide");
                    const char32_t h = car_[pos_++];
                    point = point * 16 + (h <= '9'   ? h - '0'
                                          : h >= 'a' ? h - 'a' + 10
                                                     : h - 'A' + 10);
                }
                if (point >= 0xD800 && point <= 0xDFFF) return erreur("point de code invalide");
                socle::ajouter_utf8(s, point);
            } else {
                return erreur("échappement inconnu");
            }
        }
    }

    socle::Resultat<Valeur, ErreurToml> lire_valeur() {
        if (fin()) return erreur("valeur attendue");
        const char32_t c = car_[pos_];
        if (c == '"') return Valeur{ESSAYER(lire_chaine())};
        if (c == '-' || (c >= '0' && c <= '9')) return lire_entier();
        if (c == '[') return lire_liste();
        if (c == 't' || c == 'f') {
            const auto mot = lire_nu();
            if (mot == "true") return Valeur{true};
            if (mot == "false") return Valeur{false};
            return erreur("valeur inconnue");
        }
        return erreur("valeur attendue");
    }

    socle::Resultat<Valeur, ErreurToml> lire_entier() {
        const bool negatif = car_[pos_] == '-';
        if (negatif) ++pos_;
        // Accumulated as a negative number so that the smallest value fits.
        std::int64_t n = 0;
        bool chiffres = false;
        bool deborde = false;
        constexpr auto min = std::numeric_limits<std::int64_t>::min();
        while (!fin() && car_[pos_] >= '0' && car_[pos_] <= '9') {
            const auto d = static_cast<std::int64_t>(car_[pos_++] - '0');
            chiffres = true;
            if (n < (min + d) / 10) deborde = true;
            if (!deborde) n = n * 10 - d;
        }
        if (!chiffres || deborde) return erreur("entier invalide");
        if (!negatif) {
            if (n == min) return erreur("entier invalide");
            n = -n;
        }
        return Valeur{n};
    }

    socle::Resultat<Valeur, ErreurToml> lire_liste() {
        ++pos_;
        Liste l;
        for (;;) {
            passer_blancs_et_commentaires();
            if (fin()) return erreur("liste : chaîne attendue");
            if (car_[pos_] == ']') break;
            if (car_[pos_] != '"') return erreur("liste : chaîne attendue");
            l.push_back(ESSAYER(lire_chaine()));
            passer_blancs_et_commentaires();
            if (fin()) return erreur("virgule ou crochet attendu");
            if (car_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (car_[pos_] == ']') break;
            return erreur("virgule ou crochet attendu");
        }
        ++pos_;
        return Valeur{std::move(l)};
    }

    std::vector<char32_t> car_;
    std::size_t pos_ = 0;
    std::uint64_t ligne_ = 1;
};

}  // namespace

socle::Resultat<Document, ErreurToml> Document::analyser(std::string_view texte) {
    if (texte.size() > 1'048'576) return socle::echec(ErreurToml{TropGros{}});
    return Analyseur(texte).lire();
}

std::vector<std::string> Document::sections() const {
    std::vector<std::string> s;
    for (const auto& e : elements)
        if (std::find(s.begin(), s.end(), e.section) == s.end()) s.push_back(e.section);
    return s;
}

const Valeur* Document::trouver(std::string_view section, std::string_view cle) const {
    for (const auto& e : elements)
        if (e.section == section && e.cle == cle) return &e.valeur;
    return nullptr;
}

}  // namespace tesku_revue::toml_min
