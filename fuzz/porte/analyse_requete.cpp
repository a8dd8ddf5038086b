// Request analysis under hostile input: the body readers, the detectors, the domain tools
// and a whole examination by a fresh gate. The input's first bytes choose the method, the
// content type and the path; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tesku_objets/temps.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/detecteurs.hpp"
#include "tesku_porte/domaine.hpp"
#include "tesku_porte/porte.hpp"

namespace {

using namespace tesku_porte;

// Discards what the gate records and reports no error, so both examinations run as if the journal
// had accepted their entries.
class CarnetMuet final : public carnet::Carnet {
  public:
    socle::Resultat<void, std::string> ecrire(const IdTravail&, carnet::EcriturePorte) override {
        return {};
    }
};

// Eight entries, to match the three bits that choose one; the list and the modulo below must
// change together.
constexpr std::string_view types[] = {"application/json",
                                      "application/x-www-form-urlencoded",
                                      "multipart/form-data; boundary=b",
                                      "text/plain",
                                      "application/ld+json",
                                      "multipart/form-data",
                                      "multipart/form-data; boundary=\"--x\"",
                                      ""};
constexpr std::string_view methodes[] = {"GET", "POST", "PUT", "HEAD", "CONNECT", "DELETE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    if (entree.size() < 2) return 0;
    const auto choix = static_cast<unsigned char>(entree[0]);
    // The path takes at most 63 bytes: a second byte of 69 asks for 5.
    const auto longueur_chemin = static_cast<unsigned char>(entree[1]) % 64;
    entree.remove_prefix(2);
    const std::string_view chemin = entree.substr(0, longueur_chemin);
    // Skips the path's real size, not the requested one: substr shortens a count that is too long
    // but throws when the start lies past the end. With 3 bytes left and 10 requested, the path
    // takes all 3 and the body is empty.
    const std::string_view corps = entree.substr(chemin.size());

    (void)analyse::analyser_json(corps);
    (void)analyse::analyser_formulaire(corps);
    (void)analyse::analyser_multipart("b", corps);
    (void)detecteurs::contient_iban(corps);
    (void)detecteurs::contient_nir(corps);
    (void)detecteurs::contient_numero_carte(corps);
    const auto j = regles::JeuRegles::demonstrateur();
    (void)domaine::domaine_enregistrable(chemin, j.suffixes_enregistrables);
    (void)domaine::est_ipv6(chemin);

    // The clock is set by hand and not advanced here, so a given input does not depend on the real
    // time when it is replayed.
    auto horloge = std::make_shared<tesku_objets::temps::HorlogeManuelle>(1);
    auto porte = std::move(*porte::Porte::nouvelle(j, horloge));
    porte::ContexteTravail c;
    c.travail = IdTravail("t1");
    c.personne = "p";
    c.assistant = "a";
    c.registres = {"registry.example"};
    porte.ouvrir_travail(c);
    // One byte drives three choices. For 0x89 (137), 137 % 6 = 5 gives DELETE, the high bit gives
    // api.example, which is not among the job's registries, and bits 3 to 5 give 1, the form type.
    auto r = requete::Requete::http(methodes[choix % 6],
                                    (choix & 0x80) ? "api.example" : "registry.example", 443,
                                    "/" + std::string(chemin));
    r.en_tetes = {{"content-type", std::string(types[(choix >> 3) % 8])},
                  {"cookie", std::string(chemin)},
                  {"sec-fetch-site", "cross-site"},
                  {"referer", "https://" + std::string(chemin)}};
    r.corps = std::string(corps);
    r.taille_corps = corps.size();
    // Both calls share this journal, the gate and the job, so the second one meets whatever state
    // the first left behind.
    CarnetMuet carnet;
    (void)porte.examiner(c.travail, r, carnet);
    (void)porte.examiner(c.travail, r, carnet);  // the same send again
    return 0;
}
