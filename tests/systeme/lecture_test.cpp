// What the environment and a client write is read as they meant it, through the real terminal,
// its service and the launcher: a language spelt in capitals or quoted as in a list of
// preferences, and a send whose host carries a port, judged by the host.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "orvel_tesku/connexion.hpp"
#include "poste.hpp"
#include "tesku_service/api/reponse.hpp"
#include "tesku_service/api/requete.hpp"

namespace {

namespace api = tesku_service::api;

// The trial send of the job under way, as a client of the running service asks for it.
std::string essai_d_envoi(const systeme::Poste& p, const std::string& hote) {
    auto tesku = orvel_tesku::connexion::Tesku::connecter(p.donnees, p.donnees / "tesku-api.sock");
    if (!tesku) return "<" + tesku.error() + ">";
    auto liste = tesku->appeler(api::Requete::TravauxLister{});
    const auto* travaux = liste ? std::get_if<api::Reponse::Travaux>(&*liste) : nullptr;
    if (travaux == nullptr || travaux->vues.empty()) return "<no job>";
    auto r = tesku->appeler(api::Requete::PorteEnvoiEssai{
        travaux->vues.back().id, "POST", hote, "/collect", {}, api::Octets{'x'}});
    if (!r) return "<" + r.error() + ">";
    const auto* v = std::get_if<api::Reponse::Verdict>(&*r);
    return v ? v->message : "<not a verdict>";
}

TEST(Systeme, LaLangueEtLHoteSeLisentCommeIlsSontEcrits) {
    struct Cas {
        std::map<std::string, std::string> env;
        std::string lanceur, refus;
    };
    const Cas cas[] = {
        {{{"TESKU_LANGUE", " \"FR\", "}, {"LANG", "C.UTF-8"}},
         "Claude Code travaille sur une copie de « projet » (bac à sable).",
         "Envoi refusé d'office (TiersRefuse) : il ne part pas."},
        {{{"LC_ALL", "EN_us"}, {"LANG", "fr_FR.UTF-8"}},
         "Claude Code is working on a copy of “projet” (sandbox).",
         "Send refused automatically (TiersRefuse): it does not go out."},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.lanceur);
        systeme::Poste p;
        ASSERT_TRUE(p.x.pret());
        for (const auto& [nom, valeur] : c.env) p.env[nom] = valeur;
        ASSERT_TRUE(p.demarrer());
        ASSERT_TRUE(p.lancer_assistant()) << p.messages();
        EXPECT_NE(p.messages().find(c.lanceur), std::string::npos) << p.messages();
        // A tracker stays a tracker with its port written out.
        EXPECT_EQ(essai_d_envoi(p, "stats.g.doubleclick.net"), c.refus);
        EXPECT_EQ(essai_d_envoi(p, "stats.g.doubleclick.net:443"), c.refus);
        EXPECT_EQ(essai_d_envoi(p, "Stats.G.Doubleclick.NET.:8080"), c.refus);
    }
}

}  // namespace
