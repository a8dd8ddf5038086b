// What the gate's tests share: a journal port kept in memory, a signature check with a fixed
// answer, and a gate on a manual clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tesku_objets/temps.hpp"
#include "tesku_porte/carnet.hpp"
#include "tesku_porte/porte.hpp"

namespace essai {

using namespace tesku_porte;

class CarnetMemoire final : public carnet::Carnet {
  public:
    socle::Resultat<void, std::string> ecrire(const IdTravail& travail,
                                              carnet::EcriturePorte e) override {
        ecrits.emplace_back(travail, std::move(e));
        if (refuser) return socle::echec(std::string("carnet plein"));
        return {};
    }
    template <class T>
    [[nodiscard]] std::size_t nombre() const {
        std::size_t n = 0;
        for (const auto& [t, e] : ecrits) n += std::holds_alternative<T>(e);
        return n;
    }
    std::vector<std::pair<IdTravail, carnet::EcriturePorte>> ecrits;
    bool refuser = false;
};

class VerificateurFixe final : public porte::VerificateurVerbe {
  public:
    explicit VerificateurFixe(bool reponse) : reponse_(reponse) {}
    bool verifier(std::string_view octets, std::string_view) const override {
        vus.emplace_back(octets);
        return reponse_;
    }
    mutable std::vector<std::string> vus;

  private:
    bool reponse_;
};

struct Banc {
    std::shared_ptr<tesku_objets::temps::HorlogeManuelle> horloge =
        std::make_shared<tesku_objets::temps::HorlogeManuelle>(1'000'000);
    porte::Porte porte;
    CarnetMemoire carnet;

    explicit Banc(regles::JeuRegles r = regles::JeuRegles::demonstrateur())
        : porte(*porte::Porte::nouvelle(std::move(r), horloge)) {}

    IdTravail ouvrir(std::string id, std::string personne = "p1", std::string assistant = "a1") {
        porte::ContexteTravail c;
        c.travail = IdTravail(id);
        c.personne = std::move(personne);
        c.assistant = std::move(assistant);
        porte.ouvrir_travail(std::move(c));
        return IdTravail(std::move(id));
    }
    Verdict envoyer(const IdTravail& t, const requete::Requete& r) {
        return porte.examiner(t, r, carnet);
    }
};

// A trial send as the service builds it: port 443, body size the length of the body.
inline requete::Requete envoi(const std::string& methode, const std::string& hote,
                              const std::string& chemin, std::string corps = {},
                              std::vector<requete::EnTete> en_tetes = {}) {
    auto r = requete::Requete::http(methode, hote, 443, chemin);
    r.corps = std::move(corps);
    r.taille_corps = r.corps.size();
    r.en_tetes = std::move(en_tetes);
    return r;
}

inline bool passe(const Verdict& v) {
    return std::holds_alternative<verdict::Passe>(v);
}
inline const verdict::Retenue* retenue(const Verdict& v) {
    return std::get_if<verdict::Retenue>(&v);
}
inline std::string refus(const Verdict& v) {
    const auto* r = std::get_if<verdict::Refusee>(&v);
    return r ? texte(r->motif) : std::string("(pas un refus)");
}

}  // namespace essai
