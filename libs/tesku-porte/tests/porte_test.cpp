/*
 * Drives the whole gate: a test opens jobs on a bench, sends requests through them and reads
 * whether each one passed, was held under a rule or was refused with a reason. Beyond the verdict,
 * the tests read what the gate remembers: counters and freeze for each job, and the queue, events,
 * notices and publisher tracking it holds for them all. Sends add up within a job, so their order
 * and sizes are part of each test, and a fresh bench is made where an earlier send would change
 * the result. The last test reaches the same gate through the commands offered to one person.
 */
#include <gtest/gtest.h>

#include "commun.hpp"
#include "tesku_porte/interface.hpp"

namespace {

using namespace essai;
using porte::ModePorte;
using requete::EnTete;

constexpr std::uint64_t Mio = 1024 * 1024;

std::string regle_de(const Verdict& v) {
    const auto* r = retenue(v);
    // The reason for a refusal goes into the text, so a failed comparison shows what happened
    // instead of just an empty rule.
    return r ? r->regle : "(pas retenu: " + refus(v) + ")";
}

TEST(Porte, ConstructionRefuseUnJeuIncoherent) {
    auto j = regles::JeuRegles::demonstrateur();
    j.version = 0;
    // Construction checks the rules and returns the error, so no gate ever exists on an incoherent
    // set.
    const auto p =
        porte::Porte::nouvelle(j, std::make_shared<tesku_objets::temps::HorlogeManuelle>());
    ASSERT_FALSE(p);
    EXPECT_EQ(std::get<regles::erreur::Incoherentes>(p.error()).texte, "version nulle");
}

TEST(Porte, Admission) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    EXPECT_EQ(refus(b.envoyer(IdTravail("inconnu"), envoi("GET", "a.example", "/"))),
              "HorsTravail");
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "a.example", "/", {}, {{"Upgrade", "websocket"}}))),
              "NonServi");
    // CONNECT is served on the default port of the helper and refused on 8443.
    auto connect = envoi("CONNECT", "a.example", "/");
    EXPECT_TRUE(passe(b.envoyer(t, connect)));
    connect.port = 8443;
    EXPECT_EQ(refus(b.envoyer(t, connect)), "NonServi");
    // Method names are case-sensitive in HTTP, so this is some other method and the port rule for
    // CONNECT does not touch it.
    connect.methode = "connect";  // not a CONNECT
    EXPECT_TRUE(passe(b.envoyer(t, connect)));
    b.porte.travail_fini(t, b.carnet);
    // An ended job is refused with the same reason as one that was never opened.
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "a.example", "/"))), "HorsTravail");
    ASSERT_TRUE(b.porte.volumes("p1", t));  // the ended job's state stays
}

TEST(Porte, ModesConnexionEtPreparation) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    // In preparation mode a GET to a listed registry, or to a name below it, passes. A HEAD to the
    // same registry and a GET elsewhere are both refused.
    b.porte.etat(t)->contexte.mode = ModePorte::Preparation;
    b.porte.etat(t)->contexte.registres = {"registry.example"};
    EXPECT_TRUE(passe(b.envoyer(t, envoi("GET", "cdn.registry.example", "/pkg"))));
    EXPECT_EQ(refus(b.envoyer(t, envoi("HEAD", "registry.example", "/pkg"))),
              "PreparationSeulement");
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "other.example", "/"))), "PreparationSeulement");

    const IdTravail c = b.ouvrir("t2");
    b.porte.etat(c)->contexte.mode = ModePorte::Connexion;
    // Without a declaration there is no publisher site to allow, so connection mode refuses the
    // request.
    EXPECT_EQ(refus(b.envoyer(c, envoi("GET", "pub.example", "/"))), "ConnexionSeulement");
    editeur::DeclarationEditeur d;
    d.sites = {"pub.example"};
    b.porte.etat(c)->contexte.declaration = d;
    EXPECT_EQ(refus(b.envoyer(c, envoi("GET", "other.example", "/"))), "ConnexionSeulement");
    EXPECT_TRUE(passe(b.envoyer(c, envoi("GET", "www.pub.example", "/"))));  // a plain read
}

TEST(Porte, TraceursEtRelais) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    EXPECT_EQ(refus(b.envoyer(t, envoi("POST", "stats.g.doubleclick.net", "/c", "x"))),
              "TiersRefuse");
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "doubleclick.net", "/"))), "TiersRefuse");
    // Both hosts come down to the same registrable domain, so their refusals add up under one key.
    EXPECT_EQ(b.porte.etat(t)->tiers_refuses.at("doubleclick.net"), 2u);
    ASSERT_EQ(b.porte.evenements().size(), 2u);
    EXPECT_EQ(b.porte.evenements()[0].id, "ev-porte-1");
    EXPECT_EQ(b.porte.evenements()[1].id, "ev-porte-2");
    EXPECT_EQ(b.porte.evenements()[0].nom, "porte.tiers_refuse");
    EXPECT_EQ(b.porte.evenements()[0].site, "doubleclick.net");

    editeur::DeclarationEditeur d;
    d.sites = {"pub.example"};
    d.champs_relais = {"forward_to"};
    b.porte.etat(t)->contexte.declaration = d;
    // The relay field is found in the query string of a plain GET, and its name is compared
    // without regard to case.
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "pub.example", "/x?Forward_To=y"))), "RelaisEditeur");
    EXPECT_EQ(b.porte.evenements().back().nom, "porte.relais_editeur_refuse");
    // Event numbers run on from one kind of event to the next: the two tracker refusals took 1 and
    // 2.
    EXPECT_EQ(b.porte.evenements().back().id, "ev-porte-3");
}

// A host written with its port or a user part is judged by the host: no list is escaped by
// adding ":443" or "x@".
TEST(Porte, UnPortDansLHoteNeChangePasLeJugement) {
    const std::vector<std::pair<std::string, std::string>> formes{
        {"", ""}, {"", ":443"}, {"", ":8080"}, {"", ".:443"}, {"x@", ""}, {"u:p@", ":443"}};
    for (const auto& forme : formes) {
        const std::string& avant = forme.first;
        const std::string& port = forme.second;
        SCOPED_TRACE(avant + port);
        const auto h = [&](const std::string& hote) {
            std::string s = avant;
            s += hote;
            s += port;
            return s;
        };
        Banc b;
        const IdTravail t = b.ouvrir("t1");
        EXPECT_EQ(refus(b.envoyer(t, envoi("POST", h("stats.g.doubleclick.net"), "/c", "x"))),
                  "TiersRefuse");
        // The counter is keyed by the bare domain, so one service does not get several counters
        // through different spellings.
        EXPECT_EQ(b.porte.etat(t)->tiers_refuses.count("doubleclick.net"), 1u);
        const Verdict paiement = b.envoyer(t, envoi("POST", h("api.stripe.com"), "/v1", "a=1"));
        EXPECT_EQ(regle_de(paiement), "gen-achat-prestataire@v1");
        if (const auto* r = retenue(paiement)) {
            // The held action shows the registrable domain, without port, user part or subdomain.
            EXPECT_EQ(b.porte.file().trouver(r->id)->site, "stripe.com");
        }

        b.porte.etat(t)->contexte.registres = {"registry.example"};
        // A DELETE is not a registry read, so the list of registries leads to a hold here and not
        // to a free passage.
        EXPECT_EQ(regle_de(b.envoyer(t, envoi("DELETE", h("registry.example"), "/p"))),
                  "gen-site-inconnu-registre@v1");

        // A second job, in connection mode, shows that publisher sites and relay fields are
        // recognised under each spelling too.
        const IdTravail c = b.ouvrir("t2");
        b.porte.etat(c)->contexte.mode = ModePorte::Connexion;
        editeur::DeclarationEditeur d;
        d.sites = {"pub.example"};
        d.champs_relais = {"forward_to"};
        d.parametre_identifiant = "jeton";
        d.point_renouvellement = editeur::PointRenouvellement{"auth.pub.example", "/renew"};
        b.porte.etat(c)->contexte.declaration = d;
        EXPECT_TRUE(passe(b.envoyer(c, envoi("GET", h("www.pub.example"), "/"))));
        EXPECT_EQ(refus(b.envoyer(c, envoi("GET", h("pub.example"), "/x?forward_to=y"))),
                  "RelaisEditeur");
        // The renewal point is matched as the publisher wrote it (a trailing dot differs).
        if (!port.starts_with('.')) {
            // The known identifiers are kept as digests with their time of last use, so the test
            // stores the digest of tok and not tok itself.
            b.porte.suivi("a1").identifiants()[editeur::Condense::de_octets("tok")] =
                b.horloge->maintenant();
            EXPECT_TRUE(
                passe(b.envoyer(c, envoi("POST", h("auth.pub.example"), "/renew?jeton=tok", "a"))));
            // The renewal was noted in the publisher tracking, which shows that the address was
            // recognised as the renewal point.
            EXPECT_EQ(b.porte.suivi("a1").renouvellements().size(), 1u);
        }

        const IdTravail p = b.ouvrir("t3");
        b.porte.etat(p)->contexte.mode = ModePorte::Preparation;
        b.porte.etat(p)->contexte.registres = {"registry.example"};
        // The subdomain, the user part and the port are all there at once, and the host must still
        // be seen as below the registry.
        EXPECT_TRUE(passe(b.envoyer(p, envoi("GET", h("cdn.registry.example"), "/pkg"))));
    }
}

TEST(Porte, ChoixDesRegles) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    const std::vector<EnTete> json{{"Content-Type", "application/json"}};
    // Rules 1 and 2 both apply, both achat: the later wins.
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("POST", "shop.example", "/pay",
                                          R"({"card_number":"4111 1111 1111 1111"})", json))),
              "gen-achat-champ-carte@v1");
    // Plain text has no field names to look at, so the number itself is what triggers the rule.
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("POST", "shop.example", "/n", "carte 4242424242424242"))),
              "gen-achat-carte@v1");
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("POST", "api.stripe.com", "/v1/charges", "a=1"))),
              "gen-achat-prestataire@v1");
    // Reading from a payment provider is not a purchase: the provider rule holds the POST above
    // and lets this GET pass.
    EXPECT_TRUE(passe(b.envoyer(t, envoi("GET", "api.stripe.com", "/v1"))));

    auto volume = envoi("PUT", "big.example", "/up");
    // Only the declared size is large; no body is attached. Exactly 26,214,400 bytes falls under
    // the cumulative rule, and one byte more moves the send to the volume rule and its class.
    volume.taille_corps = 26'214'400;
    EXPECT_EQ(regle_de(b.envoyer(t, volume)), "gen-site-inconnu-cumul@v1");
    volume.taille_corps += 1;
    const Verdict v = b.envoyer(t, volume);
    EXPECT_EQ(regle_de(v), "gen-transfert-volume@v1");
    EXPECT_EQ(retenue(v)->classe, ClasseAction::TransfertVolume);

    auto mail = envoi("POST", "smtp.mail.example", "/", "Bonjour");
    mail.courriel = requete::EnveloppeCourriel{"moi@x.example", {"B@y.example", "a@z.example"}};
    const Verdict m = b.envoyer(t, mail);
    ASSERT_EQ(regle_de(m), "gen-courriel-smtp@v1");
    const auto& action = *b.porte.file().trouver(retenue(m)->id);
    // The recipients are shown as written, while the grouping key is lowercased and sorted, so the
    // same people in another order or case give the same key.
    EXPECT_EQ(action.destinataire, "B@y.example, a@z.example");
    EXPECT_EQ(action.cle_regroupement, "a@z.example,b@y.example");
    // The site is the registrable domain of the server that takes the mail, not that of a
    // recipient.
    EXPECT_EQ(action.site, "mail.example");
    EXPECT_FALSE(action.detail);
}

TEST(Porte, CumulParSiteInconnu) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    // 4,000 bytes estimated (a one-byte path and 3,999 of body).
    EXPECT_TRUE(
        passe(b.envoyer(t, envoi("POST", "api.unknown.example", "/", std::string(3'999, 'a')))));
    EXPECT_TRUE(passe(b.envoyer(t, envoi("POST", "unknown.example", "/", std::string(95, 'b')))));
    // 4,000 and then 1 + 95 bytes, counted together because both hosts share a registrable domain.
    // 4,096 is the last total that passes; the single byte of the next path goes beyond it.
    EXPECT_EQ(b.porte.etat(t)->octets_par_site.at("unknown.example"), 4'096u);
    const Verdict v = b.envoyer(t, envoi("POST", "unknown.example", "/"));
    EXPECT_EQ(regle_de(v), "gen-site-inconnu-cumul@v1");
    // Here 0 stands for a newly created action and 3, further down, for a send added to a waiting
    // series.
    EXPECT_EQ(retenue(v)->maniere, 0);
    EXPECT_EQ(b.porte.file().trouver(retenue(v)->id)->detail, "unknown.example");
    // While that action waits, every other non-read send to the site joins it.
    const Verdict w = b.envoyer(t, envoi("POST", "unknown.example", "/2"));
    EXPECT_EQ(retenue(w)->maniere, 3);
    // A plain read is never held here, whatever the site received.
    EXPECT_TRUE(passe(b.envoyer(t, envoi("GET", "unknown.example", "/page"))));
    // The five bytes are the path /page. The two held sends are not counted, since they did not
    // leave.
    EXPECT_EQ(b.porte.etat(t)->octets_budget, 4'096u + 5);
    // Another job is not affected.
    const IdTravail u = b.ouvrir("t2");
    // At 4,001 bytes it would be held in the first job, whose total is already full; counters
    // belong to a job and not to the site.
    EXPECT_TRUE(
        passe(b.envoyer(u, envoi("POST", "unknown.example", "/", std::string(4'000, 'c')))));
}

TEST(Porte, LaSerieSArreteA200Envois) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    // 5,000 bytes exceed the limit for one site at once, so the first send opens the series that
    // the 199 small ones join.
    const std::string gros(5'000, 'x');
    ASSERT_EQ(retenue(b.envoyer(t, envoi("POST", "u.example", "/0", gros)))->maniere, 0);
    for (int i = 1; i < 200; ++i)
        ASSERT_EQ(retenue(b.envoyer(t, envoi("POST", "u.example", "/" + std::to_string(i), "y")))
                      ->maniere,
                  3)
            << i;
    // The first send and 199 others fill the series. The refusal names the action that is full,
    // and no second action is opened.
    EXPECT_EQ(refus(b.envoyer(t, envoi("POST", "u.example", "/200", "y"))),
              "LotPlein(IdActionRetenue(\"ar-1\"))");
    EXPECT_EQ(b.porte.file().trouver(IdActionRetenue("ar-1"))->nombre, 200u);
    EXPECT_EQ(b.porte.evenements().size(), 1u);  // only the new action made an event
}

TEST(Porte, BudgetGlobalEtGel) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    const IdTravail autre = b.ouvrir("t2");
    // Each send is 1 + 4,095 = 4,096 bytes, the most one site may receive, so it takes sixteen
    // different sites to reach 65,536 without any of them being held.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(passe(b.envoyer(
            t, envoi("POST", "s" + std::to_string(i) + ".example", "/", std::string(4'095, 'x')))))
            << i;
    // Reaching the budget exactly is still allowed; the next byte is not.
    EXPECT_EQ(b.porte.etat(t)->octets_budget, 65'536u);
    EXPECT_EQ(b.porte.etat(t)->origine, "s0.example");
    EXPECT_EQ(refus(b.envoyer(t, envoi("POST", "z.example", "/"))), "Gele");
    EXPECT_TRUE(b.porte.etat(t)->gele);
    // Once frozen, the job is refused even a plain read of a site it has already used.
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "s0.example", "/"))), "Gele");

    const auto& avis = std::get<tesku_porte::avis::BudgetGlobal>(b.porte.avis().back());
    // The notice is keyed by the first site the job sent to, which is also the site of the event.
    EXPECT_EQ(avis.cle, "s0.example");
    EXPECT_EQ(avis.nombre, 16u);  // s1..s15 and z
    EXPECT_TRUE(avis.second_budget_possible);
    // The freeze is journalled once, although a second send was refused after it.
    EXPECT_EQ(b.carnet.nombre<carnet::ecriture::Budget>(), 1u);
    EXPECT_EQ(b.porte.evenements().back().nom, "porte.budget_global");
    EXPECT_EQ(b.porte.evenements().back().niveau, 4);
    EXPECT_EQ(b.porte.evenements().back().site, "s0.example");
    // One job's freeze leaves the other alone.
    EXPECT_TRUE(passe(b.envoyer(autre, envoi("POST", "s0.example", "/", std::string(4'095, 'x')))));
}

TEST(Porte, BudgetEpuiseAvantToutPassage) {
    Banc b;
    b.carnet.refuser = true;  // a failing journal does not change the verdict
    const IdTravail t = b.ouvrir("t1");
    // An authorisation for the site does not lift the job's overall budget: 1 + 65,536 = 65,537
    // bytes exceed 65,536, and the job is frozen on its first send.
    b.porte.autorisations().push_back({"p1", "a1", "big.example", 2'000'000});
    EXPECT_EQ(refus(b.envoyer(t, envoi("POST", "big.example", "/", std::string(65'536, 'x')))),
              "Gele");
    // Nothing has passed yet, so the job has no first site, and the notice is keyed by the job
    // itself.
    EXPECT_EQ(std::get<tesku_porte::avis::BudgetGlobal>(b.porte.avis().back()).cle, "t1");
}

TEST(Porte, DonneesPersonnelles) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    auto iban = envoi("POST", "api.unknown.example", "/", "iban=FR76 3000 6000 0112 3456 7890 189",
                      {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "https://www.page.example"}});
    const Verdict v = b.envoyer(t, iban);
    ASSERT_EQ(regle_de(v), "gen-site-inconnu-sensible@v1");
    // On a cross-site request the action is attached to the page named by Origin, cut down to its
    // registrable domain, and not to the host that receives the data.
    EXPECT_EQ(b.porte.file().trouver(retenue(v)->id)->detail, "page.example");

    Banc ok;
    const IdTravail u = ok.ouvrir("t1");
    ok.porte.autorisations().push_back({"p1", "a1", "unknown.example", 1'000'001});
    EXPECT_TRUE(passe(ok.envoyer(u, iban)));
    // The path counts for one byte and the body for its length; the two headers add nothing.
    // Authorised bytes have a counter of their own, by site.
    EXPECT_EQ(ok.porte.etat(u)->octets_autorises.at("unknown.example"), 1u + iban.corps.size());
    // An authorisation ends at its expiry instant: valid until 1,000,001 means refused at
    // 1,000,001.
    ok.horloge->regler(1'000'001);  // expired: held again
    iban.chemin = "/2";
    EXPECT_EQ(regle_de(ok.envoyer(u, iban)), "gen-site-inconnu-sensible@v1");

    const std::vector<EnTete> form{{"content-type", "application/x-www-form-urlencoded"}};
    // A field name counts as sensitive after decoding, trimming and ASCII lowercasing, and when it
    // has a value. The encoded capital É is not lowered, so TÉLÉPHONE is not recognised while
    // téléphone is. The last case has a neutral name and is caught by the NIR in its value.
    for (const auto& [corps, sensible] :
         std::vector<std::pair<std::string, bool>>{{"PHONE=1", true},
                                                   {"phone+=1", true},
                                                   {"phone=", false},
                                                   {"T%C3%89L%C3%89PHONE=1", false},
                                                   {"t%C3%A9l%C3%A9phone=1", true},
                                                   {"q=269054958815780", true}}) {
        // A new bench for each body: a send held earlier would wait on x.example and draw the
        // following ones into its series, even those with nothing sensitive.
        Banc c;
        const IdTravail w = c.ouvrir("t1");
        EXPECT_EQ(retenue(c.envoyer(w, envoi("POST", "x.example", "/", corps, form))) != nullptr,
                  sensible)
            << corps;
    }
}

// The body is searched as the path is: percent-decoded, "+" as a space.
TEST(Porte, CorpsLuCommeLeChemin) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    // The body is declared as plain text and not as a form, and it is decoded all the same: it
    // then reads "IBAN FR76 3000 6000 0112 3456 7890 189".
    const Verdict v =
        b.envoyer(t, envoi("POST", "x.example", "/", "IBAN%20FR76+3000+6000+0112+3456+7890+189",
                           {{"content-type", "text/plain"}}));
    EXPECT_EQ(regle_de(v), "gen-site-inconnu-sensible@v1");
}

TEST(Porte, Extraits) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    // The helper sends the request, expects it to be held and returns the stored action. The
    // bodies below have about 5,000 bytes or more, which is enough to be held at an unknown site.
    const auto extrait = [&](const requete::Requete& r) -> const file::ActionRetenue& {
        const Verdict v = b.envoyer(t, r);
        EXPECT_TRUE(retenue(v)) << refus(v);
        return *b.porte.file().trouver(retenue(v)->id);
    };
    const std::vector<EnTete> json{{"Content-Type", "application/json"}};
    const auto& a = extrait(
        envoi("POST", "a.example", "/",
              R"({"password":"s3cret","Password ":"x","title":")" + std::string(5'000, 't') + "\"}",
              json));
    // Both password fields are left out, the one with a capital and a trailing space included. The
    // excerpt still counts as complete.
    EXPECT_EQ(*a.extrait, "title : " + std::string(5'000, 't') + "\n");
    EXPECT_TRUE(a.complet);

    std::string long_texte;
    for (int i = 0; i < 20'001; ++i) long_texte += "é";
    const auto& cut = extrait(envoi("POST", "b.example", "/", long_texte));
    // The limit is counted in characters and not in bytes: 20,000 é make 40,000 bytes, so the cut
    // falls between two characters and never inside one.
    EXPECT_EQ(*cut.extrait, long_texte.substr(0, 40'000));
    EXPECT_FALSE(cut.complet);
    const auto& whole = extrait(envoi("POST", "c.example", "/", long_texte.substr(0, 40'000)));
    // Exactly at the limit nothing is cut, and the excerpt stays complete.
    EXPECT_EQ(whole.extrait->size(), 40'000u);
    EXPECT_TRUE(whole.complet);

    const auto& bin = extrait(envoi("POST", "d.example", "/", std::string(5'000, '\0')));
    // A body of zero bytes gives no readable text. The action is still held, with an empty excerpt
    // marked incomplete.
    EXPECT_EQ(*bin.extrait, "");
    EXPECT_FALSE(bin.complet);
    // The excerpt shows the body, so whatever else the request carries has to make it incomplete:
    // a query string here, an unusual header next, and then a declared size larger than the body
    // received.
    EXPECT_FALSE(extrait(envoi("POST", "e.example", "/?q=1", std::string(5'000, 'e'))).complet);
    EXPECT_FALSE(
        extrait(envoi("POST", "f.example", "/", std::string(5'000, 'e'), {{"X-Trace", "1"}}))
            .complet);
    auto declare = envoi("POST", "g.example", "/", std::string(5'000, 'e'));
    declare.taille_corps = 5'001;
    EXPECT_FALSE(extrait(declare).complet);
}

// A long key over many array elements fits one frame; the examination neither copies it per
// element nor builds more excerpt than it keeps.
TEST(Porte, CorpsHostileAUneCleLongue) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    std::string corps = "{\"" + std::string(480'000, 'k') + "\":[";
    for (int i = 0; i < 19'999; ++i) corps += i ? ",0" : "0";
    // Written out in full, the key repeated for each of the 19,999 elements would come to about
    // 9.6 billion characters, so the excerpt must stop while it is being built and not be cut
    // afterwards.
    corps += "]}";
    const Verdict v = b.envoyer(
        t, envoi("POST", "a.example", "/", corps, {{"content-type", "application/json"}}));
    ASSERT_TRUE(retenue(v));
    const auto& a = *b.porte.file().trouver(retenue(v)->id);
    EXPECT_EQ(a.extrait->size(), 20'000u);  // ASCII: one byte per character
    EXPECT_FALSE(a.complet);
}

TEST(Porte, VolumeEtAvis) {
    auto j = regles::JeuRegles::demonstrateur();
    // Low limits make a few small sends enough: at 76 bytes each, the first stays under the alert
    // at 100, the second brings the total to 152, and the third would make 228, above the cap of
    // 200.
    j.plafond_volume = 200;
    j.seuil_alerte_volume = 100;
    Banc b(j);
    const IdTravail t = b.ouvrir("t1");
    const auto r = envoi("GET", "a.example", "/" + std::string(60, 'p'));  // 12 + 3 + 61 = 76
    EXPECT_TRUE(passe(b.envoyer(t, r)));
    EXPECT_TRUE(b.porte.avis().empty());
    EXPECT_TRUE(passe(b.envoyer(t, r)));
    ASSERT_EQ(b.porte.avis().size(), 1u);
    EXPECT_EQ(std::get<tesku_porte::avis::VolumeAtteint>(b.porte.avis()[0]).octets, 152u);
    EXPECT_EQ(refus(b.envoyer(t, r)), "Plafond");
    EXPECT_EQ(refus(b.envoyer(t, r)), "Plafond");
    // Refused sends are not added, so the volume stays at 152 however often the job tries again.
    EXPECT_EQ(b.porte.volumes("p1", t)->first, 152u);
    EXPECT_EQ(refus(b.envoyer(t, envoi("GET", "b.example", "/" + std::string(60, 'p')))),
              "Plafond");
    // One alert, one cap notice for a.example despite its two refusals, and one for b.example.
    EXPECT_EQ(b.porte.avis().size(), 3u);  // one per job and site

    VerificateurFixe oui(true);
    std::array<std::uint8_t, 16> nonce{};
    nonce[0] = 7;
    // No challenge has been issued for this nonce, so the proof is refused even though the
    // verifier would say yes.
    EXPECT_EQ(b.porte.relever_plafond("p1", t, 1'000, nonce, "sig", oui).error(),
              porte::ErreurPlafond::PreuveRefusee);
    b.porte.defis_verbe().push_back({"t1:1000", "relever_plafond", nonce, b.horloge->maintenant()});
    // The target of a challenge includes the requested cap, so one issued for 100 cannot serve for
    // 1,000.
    b.porte.defis_verbe().push_back({"t1:100", "relever_plafond", nonce, b.horloge->maintenant()});
    b.horloge->avancer(300'001);
    EXPECT_EQ(b.porte.relever_plafond("p1", t, 1'000, nonce, "sig", oui).error(),
              porte::ErreurPlafond::PreuveRefusee);
    EXPECT_EQ(b.porte.defis_verbe().size(), 1u);  // used up all the same
    // An age of exactly 300,000 ms is still accepted. The proof then holds, but the job is not
    // p2's, and the answer is the same as for an unknown job.
    b.porte.defis_verbe()[0].emis = b.horloge->maintenant() - 300'000;
    EXPECT_EQ(b.porte.relever_plafond("p2", t, 100, nonce, "sig", oui).error(),
              porte::ErreurPlafond::TravailInconnu);
    // The verifier was called once in three attempts: without a live challenge there is nothing to
    // verify.
    ASSERT_EQ(oui.vus.size(), 1u);
    // The signed message is a context, the verb and the target, each closed by a zero byte, and
    // then the 16 bytes of the nonce. The length is given because the zeros would end a C string:
    // 14 + 1 + 15 + 1 + 6 + 1 = 38.
    EXPECT_EQ(oui.vus[0], std::string("gruvelin/verbe\0relever_plafond\0t1:100\0", 38) +
                              std::string(reinterpret_cast<const char*>(nonce.data()), 16));
    // The attempt by p2 used up the previous challenge, so another one is needed.
    b.porte.defis_verbe().push_back({"t1:100", "relever_plafond", nonce, b.horloge->maintenant()});
    ASSERT_TRUE(b.porte.relever_plafond("p1", t, 100, nonce, "sig", oui));
    EXPECT_EQ(b.porte.volumes("p1", t)->second, 200u);  // never lowered
    EXPECT_EQ(b.porte.avis().size(), 1u);               // the job's cap notices are gone
    VerificateurFixe non(false);
    b.porte.defis_verbe().push_back({"t1:300", "relever_plafond", nonce, b.horloge->maintenant()});
    // The challenge is fresh and matches, so this time the refusal comes from the verifier.
    EXPECT_EQ(b.porte.relever_plafond("p1", t, 300, nonce, "sig", non).error(),
              porte::ErreurPlafond::PreuveRefusee);
}

TEST(Porte, FinDeTravailEtEvenements) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    EXPECT_TRUE(b.porte.travail_fini(IdTravail("t9"), b.carnet).empty());
    // Different recipients keep the two mails apart; otherwise the second would replace the first.
    for (const char* a : {"a@x.example", "b@x.example"}) {
        auto mail = envoi("POST", "smtp.example", "/", "m");
        mail.courriel = requete::EnveloppeCourriel{"moi@x.example", {a}};
        ASSERT_TRUE(retenue(b.envoyer(t, mail)));
    }
    ASSERT_EQ(b.porte.evenements().size(), 2u);
    EXPECT_EQ(b.porte.evenements()[0].nom, "porte.retenue");
    EXPECT_EQ(b.porte.evenements()[0].detail, "ar-1");
    EXPECT_EQ(b.porte.evenements()[0].site, "smtp.example");
    const auto perdues = b.porte.travail_fini(t, b.carnet);
    ASSERT_EQ(perdues.size(), 2u);
    ASSERT_EQ(b.porte.evenements().size(), 4u);
    // One event for each lost action, in the order they were held and without a site, but a single
    // notice that lists them all.
    EXPECT_EQ(b.porte.evenements()[2].nom, "porte.perdue");
    EXPECT_EQ(b.porte.evenements()[2].detail, "ar-1");
    EXPECT_EQ(b.porte.evenements()[3].detail, "ar-2");
    EXPECT_FALSE(b.porte.evenements()[3].site);
    ASSERT_EQ(b.porte.avis().size(), 1u);
    EXPECT_EQ(std::get<tesku_porte::avis::ActionsPerdues>(b.porte.avis()[0]).ids, perdues);
    EXPECT_EQ(b.carnet.nombre<carnet::ecriture::Perte>(), 2u);
}

TEST(Porte, Editeur) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    editeur::DeclarationEditeur d;
    d.sites = {"pub.example"};
    d.en_tete_identifiant = "Authorization";
    d.parametre_identifiant = "jeton";
    d.point_renouvellement = editeur::PointRenouvellement{"auth.pub.example", "/renew"};
    b.porte.etat(t)->contexte.declaration = d;
    // Being a declared site is not enough: without a known identifier, a POST to the publisher is
    // held under the rule made for it.
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("POST", "api.pub.example", "/x", "a"))),
              "gen-site-inconnu-editeur@v1");
    b.porte.suivi("a1").identifiants()[editeur::Condense::de_octets("tok")] =
        b.horloge->maintenant();
    // The header name is matched without regard to case, and the Bearer prefix is removed before
    // the digest is looked up.
    EXPECT_TRUE(passe(b.envoyer(
        t, envoi("POST", "api.pub.example", "/y", "a", {{"authorization", "Bearer tok"}}))));
    // At the renewal point the identifier comes from the query parameter, and the renewal is noted
    // in the tracking.
    EXPECT_TRUE(passe(b.envoyer(t, envoi("POST", "auth.pub.example", "/renew?jeton=tok", "a"))));
    EXPECT_EQ(b.porte.suivi("a1").renouvellements().size(), 1u);
    EXPECT_GT(b.porte.etat(t)->octets_editeur, 0u);
}

TEST(Porte, Registres) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    b.porte.etat(t)->contexte.registres = {"registry.example"};
    EXPECT_TRUE(
        passe(b.envoyer(t, envoi("GET", "registry.example", "/p?" + std::string(256, 'q')))));
    // Two bytes for the path /p and 256 for the query; the question mark is not counted. Registry
    // reads have their own counter.
    EXPECT_EQ(b.porte.etat(t)->octets_registres, 2u + 256);
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("DELETE", "registry.example", "/p"))),
              "gen-site-inconnu-registre@v1");
}

// The stages decide in order: the job's mode before tracking services, the publisher before
// the registries, and only a bodiless short read is a registry's read.
TEST(Porte, OrdreDesEtapes) {
    Banc b;
    editeur::DeclarationEditeur d;
    d.sites = {"pub.example"};

    const IdTravail c = b.ouvrir("t1");
    b.porte.etat(c)->contexte.mode = ModePorte::Connexion;
    b.porte.etat(c)->contexte.declaration = d;
    EXPECT_EQ(refus(b.envoyer(c, envoi("GET", "doubleclick.net", "/"))), "ConnexionSeulement");
    // The mode decided first, so the tracker was not even counted.
    EXPECT_TRUE(b.porte.etat(c)->tiers_refuses.empty());

    const IdTravail t = b.ouvrir("t2");
    b.porte.etat(t)->contexte.declaration = d;
    // pub.example is both a publisher site and a registry here, which is what reveals the stage
    // that decides.
    b.porte.etat(t)->contexte.registres = {"pub.example", "registry.example"};
    EXPECT_EQ(regle_de(b.envoyer(t, envoi("DELETE", "pub.example", "/p"))),
              "gen-site-inconnu-editeur@v1");
    (void)b.envoyer(t, envoi("GET", "registry.example", "/p", "x"));
    // The request had a body, so none of its bytes went to the registry counter.
    EXPECT_EQ(b.porte.etat(t)->octets_registres, 0u);
}

// A held send too large for the queue stays refused: it is never let through.
TEST(Porte, UnEnvoiTropGrosPourLaFileResteRefuse) {
    Banc b;
    const IdTravail t = b.ouvrir("t1");
    auto gros = envoi("POST", "api.stripe.com", "/v1/charges", "a=1");
    // The declared size alone is one byte over the cap for a single action; the body itself has
    // three bytes.
    gros.taille_corps = b.porte.regles().plafond_octets_1 + 1;
    // The rest of the text names the recorded action, so only its beginning is compared.
    EXPECT_TRUE(refus(b.envoyer(t, gros)).starts_with("TropGros"));
    EXPECT_EQ(b.porte.evenements().back().nom, "porte.refusee_trop_gros");
}

TEST(Porte, EnTetesInhabituels) {
    const auto j = regles::JeuRegles::demonstrateur();
    porte::EtatTravailPorte e;
    auto r = envoi("GET", "www.site.example", "/");
    r.en_tetes = {{"Cookie", " a=1; ;b=2 "}, {"x-trace", "abc"}, {"Accept", "*/*"}};
    auto a = porte::analyser_requete(j, r, e);
    // One byte for the path, 3 + 3 for the cookies a=1 and b=2 without their spaces or the empty
    // piece, and 7 + 3 for x-trace. Accept is an ordinary header and adds nothing.
    EXPECT_EQ(a.taille_estimee, 1u + 6 + 10);
    // Once the name of a cookie is known for the site, that cookie is no longer counted: 6 becomes
    // 3.
    e.cookies_connus["site.example"].insert("a");
    a = porte::analyser_requete(j, r, e);
    EXPECT_EQ(a.taille_estimee, 1u + 3 + 10);
    EXPECT_TRUE(a.en_tetes_inhabituels);

    auto q = envoi("GET", "api.example", "/p?x=1", {},
                   {{"sec-fetch-site", "cross-site"}, {"referer", "https://page.example/"}});
    a = porte::analyser_requete(j, q, e);
    EXPECT_FALSE(a.lecture_simple);
    // Without an Origin header, the Referer gives the page to which the call is attached.
    EXPECT_EQ(a.domaine_rattachement, "page.example");
    q.chemin = "/p?" + std::string(300, 'x');
    // With a query of 300 characters the same call is attached to its own target again and no
    // longer to the page.
    EXPECT_EQ(porte::analyser_requete(j, q, e).domaine_rattachement, "api.example");
}

TEST(Porte, TextesDesMotifs) {
    // These texts have the form of Rust's debug output, with None and Some, so the exact spacing
    // and punctuation matter.
    EXPECT_EQ(texte(MotifRefus{motif::DejaEnvoyee{}}), "DejaEnvoyee { code_retour: None }");
    EXPECT_EQ(texte(MotifRefus{motif::DejaEnvoyee{200}}), "DejaEnvoyee { code_retour: Some(200) }");
    EXPECT_EQ(texte(MotifRefus{motif::LotPlein{IdActionRetenue("ar-3")}}),
              "LotPlein(IdActionRetenue(\"ar-3\"))");
    // Quotes, backslashes and line breaks in an identifier are escaped, so the text stays on one
    // line.
    EXPECT_EQ(texte(MotifRefus{motif::TropGros{IdActionRetenue("a\"\\\n")}}),
              "TropGros(IdActionRetenue(\"a\\\"\\\\\\n\"))");
    // The multi-line form puts one field per line, indented by four spaces and followed by a
    // comma, the last one included.
    EXPECT_EQ(texte_multiligne(MotifRefus{motif::DejaEnvoyee{}}),
              "DejaEnvoyee {\n    code_retour: None,\n}");
}

TEST(Interface, Commandes) {
    using namespace tesku_porte::interface;
    Banc b;
    const IdTravail t = b.ouvrir("t1", "p1");
    const IdTravail u = b.ouvrir("t2", "p2");
    VerificateurFixe non(false);
    // Two interfaces over the same gate, each bound to one person: what a command may see or
    // change depends on that person.
    const InterfacePorte p1("p1", b.porte);
    const InterfacePorte p2("p2", b.porte);
    const auto servir = [&](const InterfacePorte& i, CommandePorte c) {
        return i.servir(std::move(c), b.carnet, non);
    };
    const auto erreur = [](const ReponsePorte& r) {
        const auto* e = std::get_if<reponse::Erreur>(&r);
        return e ? texte(e->erreur) : std::string();
    };

    EXPECT_TRUE(std::get<reponse::Retenues>(servir(p1, commande::Retenues{})).vues.empty());
    const Verdict v1 = b.envoyer(t, envoi("POST", "a.example", "/", std::string(5'000, 'a')));
    ASSERT_TRUE(retenue(v1)) << refus(v1);
    ASSERT_TRUE(retenue(b.envoyer(t, envoi("POST", "b.example", "/", std::string(5'000, 'b')))));
    EXPECT_EQ(std::get<reponse::Resume>(servir(p1, commande::Resume{})).nombre, 2u);
    // The job exists but belongs to p2, so for p1 the list is empty rather than an error.
    EXPECT_EQ(std::get<reponse::Retenues>(servir(p1, commande::Retenues{u})).vues.size(), 0u);

    const IdActionRetenue id = retenue(v1)->id;
    // Another person's action gets the same answer as one that does not exist, so nothing shows
    // that it is there.
    EXPECT_EQ(erreur(servir(p2, commande::Refuser{id})), "Action retenue inconnue");
    EXPECT_EQ(erreur(servir(p2, commande::OuvrirDecision{id})), "Action retenue inconnue");
    EXPECT_TRUE(std::holds_alternative<reponse::Fait>(servir(p1, commande::OuvrirDecision{id})));
    // One decision challenge, from p1: the attempt by p2 left none behind.
    EXPECT_EQ(b.porte.defis_decision().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<reponse::Fait>(servir(p1, commande::Refuser{id})));
    EXPECT_EQ(b.porte.evenements().back().nom, "porte.refusee");
    EXPECT_EQ(b.porte.evenements().back().site, "a.example");
    const std::size_t evenements = b.porte.evenements().size();
    EXPECT_EQ(erreur(servir(p1, commande::Refuser{id})), "Action déjà close (Refusee)");
    // A refusal repeated on a closed action is an error and adds no event.
    EXPECT_EQ(b.porte.evenements().size(), evenements);
    EXPECT_EQ(std::get<reponse::Resume>(servir(p1, commande::Resume{})).nombre, 1u);

    EXPECT_EQ(erreur(servir(p1, commande::Volumes{u})), "travail inconnu pour cette personne");
    // A job of someone else and a job never opened give the same text.
    EXPECT_EQ(erreur(servir(p1, commande::Volumes{IdTravail("t9")})),
              "travail inconnu pour cette personne");
    EXPECT_EQ(std::get<reponse::Volumes>(servir(p1, commande::Volumes{t})).plafond, 524'288'000u);
    // No challenge was opened for this command, so the proof is refused whatever the signature.
    EXPECT_EQ(erreur(servir(p1, commande::ReleverPlafond{t, 1, {}, "s"})),
              "preuve de présence refusée (QZ-P11)");

    const auto cap = std::get<reponse::Capacites>(servir(p1, commande::Capacites{}));
    EXPECT_EQ(cap.classes_regles.size(), 5u);
    EXPECT_EQ(cap.autres_classes.size(), 7u);
    EXPECT_EQ(cap.canaux, (std::vector<std::string>{"resolution_dns", "spouleur_local"}));
    EXPECT_EQ(cap.version, 1u);

    const std::uint64_t m = b.horloge->maintenant();
    // An expiry equal to the current time is already past, so old.example is not listed, and
    // neither is the entry of p2.
    b.porte.autorisations() = {{"p1", "a1", "x.example", m + 1},
                               {"p1", "a2", "y.example", m + 1},
                               {"p1", "a1", "old.example", m},
                               {"p2", "a1", "x.example", m + 1}};
    EXPECT_EQ(
        std::get<reponse::SitesAutorises>(servir(p1, commande::SitesAutorises{})).sites.size(), 2u);
    EXPECT_EQ(
        std::get<reponse::SitesAutorises>(servir(p1, commande::SitesAutorises{"a2"})).sites.size(),
        1u);
    // The site is compared exactly as stored: a capital letter is enough for nothing to be
    // removed.
    EXPECT_FALSE(
        std::get<reponse::SiteRetire>(servir(p1, commande::RetirerSite{"a1", "X.example"})).retire);
    EXPECT_TRUE(
        std::get<reponse::SiteRetire>(servir(p1, commande::RetirerSite{"a1", "x.example"})).retire);
    // One entry of four is gone. The expired one is still stored, as reading the list filters it
    // without erasing it.
    EXPECT_EQ(b.porte.autorisations().size(), 3u);
}

}  // namespace
