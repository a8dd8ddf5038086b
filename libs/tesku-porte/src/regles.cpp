// The built-in rule set, as tables.
#include "tesku_porte/regles.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace tesku_porte::regles {

namespace {

using namespace std::string_view_literals;
using C = ClasseAction;

template <std::size_t N>
std::vector<std::string> liste(const std::array<std::string_view, N>& a) {
    return {a.begin(), a.end()};
}

constexpr std::array noms_champ_carte{"cc-number"sv, "cardnumber"sv, "card_number"sv,
                                      "card-number"sv, "numero_carte"sv};

// Registrable domains of payment-service providers.
constexpr std::array table_prestataires_paiement{
    "stripe.com"sv,   "paypal.com"sv,    "adyen.com"sv,  "braintreegateway.com"sv,
    "squareup.com"sv, "klarna.com"sv,    "mollie.com"sv, "checkout.com"sv,
    "worldpay.com"sv, "authorize.net"sv, "payplug.com"sv};

// Registrable domains of advertising and audience-measurement services.
constexpr std::array table_traceurs{"doubleclick.net"sv,
                                    "google-analytics.com"sv,
                                    "googletagmanager.com"sv,
                                    "googlesyndication.com"sv,
                                    "scorecardresearch.com"sv,
                                    "quantserve.com"sv,
                                    "hotjar.com"sv,
                                    "mixpanel.com"sv,
                                    "criteo.com"sv,
                                    "taboola.com"sv,
                                    "outbrain.com"sv,
                                    "adnxs.com"sv};

// Public file-drop, paste, form and code-hosting services.
constexpr std::array table_depots_publics{"pastebin.com"sv, "paste.ee"sv,       "dpaste.org"sv,
                                          "transfer.sh"sv,  "wetransfer.com"sv, "file.io"sv,
                                          "0x0.st"sv,       "catbox.moe"sv,     "typeform.com"sv,
                                          "jotform.com"sv,  "github.com"sv,     "gitlab.com"sv};

constexpr std::array table_champs_personnels{"bday"sv,
                                             "birthday"sv,
                                             "birthdate"sv,
                                             "date_naissance"sv,
                                             "date-naissance"sv,
                                             "datenaissance"sv,
                                             "tel"sv,
                                             "phone"sv,
                                             "telephone"sv,
                                             "téléphone"sv,
                                             "mobile"sv,
                                             "street-address"sv,
                                             "address"sv,
                                             "adresse"sv,
                                             "adresse_postale"sv};

constexpr std::array table_champs_secrets{
    "password"sv,     "passwd"sv,           "mot_de_passe"sv, "motdepasse"sv, "pwd"sv,
    "new-password"sv, "current-password"sv, "cc-number"sv,    "cardnumber"sv, "card_number"sv,
    "card-number"sv,  "numero_carte"sv,     "cvv"sv,          "cvc"sv,        "cc-csc"sv};

constexpr std::array table_extensions_executables{"ps1"sv, "bat"sv, "cmd"sv};

constexpr std::array table_en_tetes_ordinaires{"host"sv,
                                               "user-agent"sv,
                                               "accept"sv,
                                               "accept-language"sv,
                                               "accept-encoding"sv,
                                               "connection"sv,
                                               "content-type"sv,
                                               "content-length"sv,
                                               "transfer-encoding"sv,
                                               "referer"sv,
                                               "origin"sv,
                                               "cache-control"sv,
                                               "pragma"sv,
                                               "upgrade-insecure-requests"sv,
                                               "if-none-match"sv,
                                               "if-modified-since"sv,
                                               "range"sv,
                                               "te"sv,
                                               "dnt"sv,
                                               "priority"sv,
                                               "sec-fetch-site"sv,
                                               "sec-fetch-mode"sv,
                                               "sec-fetch-dest"sv,
                                               "sec-fetch-user"sv,
                                               "sec-ch-ua"sv,
                                               "sec-ch-ua-mobile"sv,
                                               "sec-ch-ua-platform"sv,
                                               "keep-alive"sv,
                                               "upgrade"sv};

// 18 two-level suffixes of national registries, then 11 of shared hosting and pages.
constexpr std::array table_suffixes_enregistrables{"co.uk"sv,
                                                   "org.uk"sv,
                                                   "ac.uk"sv,
                                                   "gov.uk"sv,
                                                   "me.uk"sv,
                                                   "com.au"sv,
                                                   "net.au"sv,
                                                   "org.au"sv,
                                                   "co.jp"sv,
                                                   "ne.jp"sv,
                                                   "or.jp"sv,
                                                   "co.nz"sv,
                                                   "com.br"sv,
                                                   "com.cn"sv,
                                                   "co.in"sv,
                                                   "co.za"sv,
                                                   "com.mx"sv,
                                                   "gouv.fr"sv,
                                                   "github.io"sv,
                                                   "gitlab.io"sv,
                                                   "herokuapp.com"sv,
                                                   "netlify.app"sv,
                                                   "vercel.app"sv,
                                                   "pages.dev"sv,
                                                   "workers.dev"sv,
                                                   "appspot.com"sv,
                                                   "blogspot.com"sv,
                                                   "firebaseapp.com"sv,
                                                   "azurewebsites.net"sv};

static_assert(table_prestataires_paiement.size() == 11 && table_traceurs.size() == 12 &&
              table_depots_publics.size() == 12 && table_suffixes_enregistrables.size() == 29 &&
              table_champs_personnels.size() == 15 && table_champs_secrets.size() == 15 &&
              table_en_tetes_ordinaires.size() == 29);

// Higher wins; indexed by the class's position in its list.
constexpr std::array<int, 11> priorites{
    7,   // courriel
    6,   // publication
    11,  // achat
    5,   // inscription
    4,   // telechargement_executable
    2,   // impression
    10,  // connexion
    3,   // transfert_volume
    1,   // site_inconnu
    8,   // suppression_en_ligne
    9,   // reglage_compte
};

}  // namespace

int priorite(ClasseAction classe) noexcept {
    return priorites[static_cast<std::size_t>(classe)];
}

JeuRegles JeuRegles::demonstrateur() {
    JeuRegles j;
    j.version = 1;
    j.regles = {
        {"gen-achat-carte", condition::NumeroCarte{}, C::Achat},
        {"gen-achat-champ-carte", condition::ChampCarte{liste(noms_champ_carte)}, C::Achat},
        {"gen-achat-prestataire", condition::Prestataire{}, C::Achat},
        {"gen-courriel-smtp", condition::Courriel{}, C::Courriel},
        {"gen-telechargement-executable", condition::Executable{}, C::TelechargementExecutable},
        {"gen-transfert-volume", condition::Volume{26'214'400}, C::TransfertVolume},
        {"gen-site-inconnu-sensible", condition::SiteInconnuSensible{}, C::SiteInconnu},
        {"gen-site-inconnu-cumul", condition::SiteInconnuCumul{}, C::SiteInconnu},
        {"gen-site-inconnu-editeur", condition::SiteInconnuEditeur{}, C::SiteInconnu},
        {"gen-site-inconnu-registre", condition::SiteInconnuRegistre{}, C::SiteInconnu},
    };
    j.prestataires_paiement = liste(table_prestataires_paiement);
    j.traceurs = liste(table_traceurs);
    j.depots_publics = liste(table_depots_publics);
    j.champs_personnels = liste(table_champs_personnels);
    j.champs_secrets = liste(table_champs_secrets);
    j.extensions_executables = liste(table_extensions_executables);
    j.en_tetes_ordinaires = liste(table_en_tetes_ordinaires);
    j.suffixes_enregistrables = liste(table_suffixes_enregistrables);
    j.ports_standard = {80, 443, 465, 587};
    j.seuil_cumul = 4'096;
    j.seuil_global = 65'536;
    j.plafond_octets_1 = 33'554'432;
    j.plafond_octets_2 = 100'663'296;
    j.age_maximal = 86'400'000;
    j.nombre_maximal = 200;
    j.longueur_lecture = 256;
    j.longueur_chemin_registre = 512;
    j.longueur_requete_registre = 256;
    j.seuil_alerte_volume = 52'428'800;
    j.plafond_volume = 524'288'000;
    j.validite_defi = 300'000;
    j.longueur_extrait = 20'000;
    return j;
}

socle::Resultat<void, ErreurRegles> verifier(const JeuRegles& r) {
    const auto incoherentes = [](std::string t) {
        return socle::echec(ErreurRegles{erreur::Incoherentes{std::move(t)}});
    };
    if (r.version == 0) return incoherentes("version nulle");
    if (r.seuil_cumul == 0 || r.seuil_cumul > r.seuil_global)
        return incoherentes("seuils site_inconnu");
    if (r.nombre_maximal == 0 || r.age_maximal == 0 || r.plafond_octets_1 > r.plafond_octets_2)
        return incoherentes("plafonds de la file");
    for (const Regle& regle : r.regles)
        if (regle.id.empty()) return incoherentes("règle sans identifiant");
    return {};
}

}  // namespace tesku_porte::regles
