/*
 * Pins down how a request is normalised, read and fingerprinted, using requests built in memory
 * with no network. Most tests build one through `Requete::http`, then overwrite its public fields
 * and query it again, so results must follow the current fields rather than values kept from
 * construction. The host helpers are checked with tables of inputs, both directly and through the
 * request methods. The last tests fix which differences change a fingerprint and which do not.
 */
#include <gtest/gtest.h>

#include "tesku_porte/requete.hpp"

namespace {

using tesku_porte::requete::EnTete;
using tesku_porte::requete::EnveloppeCourriel;
using tesku_porte::requete::hote_d_url;
using tesku_porte::requete::Requete;

TEST(Requete, ConstructionEtUrl) {
    // Building upper-cases the method and turns an empty path into "/", but keeps the host as
    // written; only `url()` lower-cases it.
    const Requete r = Requete::http("post", "Api.Example.COM", 443, "");
    EXPECT_EQ(r.methode, "POST");
    EXPECT_EQ(r.hote, "Api.Example.COM");
    EXPECT_EQ(r.chemin, "/");
    EXPECT_EQ(r.taille_corps, 0u);
    EXPECT_EQ(r.url(), "https://api.example.com:443/");
    // The scheme follows the port: 80 gives http, while 8080 gives https like 443. A mail envelope
    // overrides this, so port 80 then gives smtp.
    EXPECT_EQ(Requete::http("GET", "h", 80, "/a?b").url(), "http://h:80/a?b");
    EXPECT_EQ(Requete::http("GET", "h", 8080, "/").url(), "https://h:8080/");
    Requete m = Requete::http("GET", "h", 80, "/");
    m.courriel = EnveloppeCourriel{};
    EXPECT_EQ(m.url(), "smtp://h:80/");
}

TEST(Requete, CheminEtRequete) {
    // The split is at the first "?" only, so a later one stays in the query: "/a?b=1?c" gives "/a"
    // and "b=1?c".
    Requete r = Requete::http("GET", "h", 443, "/a?b=1?c");
    EXPECT_EQ(r.chemin_seul(), "/a");
    EXPECT_EQ(r.chaine_requete(), "b=1?c");
    r.chemin = "/a?";
    EXPECT_EQ(r.chaine_requete(), "");
    r.chemin = "/a";
    EXPECT_EQ(r.chaine_requete(), "");
    EXPECT_EQ(r.chemin_seul(), "/a");
}

TEST(Requete, EnTetesEtWebsocket) {
    Requete r = Requete::http("GET", "h", 443, "/");
    r.en_tetes = {{"Upgrade", "h2c"}, {"upgrade", "websocket"}};
    EXPECT_FALSE(r.demande_websocket());  // only the first pair counts
    // The websocket check ignores case and surrounding white space, yet `en_tete` returns the raw
    // value untouched.
    r.en_tetes = {{"UPGRADE", " \r\nWebSocket\n "}};
    EXPECT_TRUE(r.demande_websocket());
    EXPECT_EQ(*r.en_tete("upgrade"), " \r\nWebSocket\n ");
    // Neither byte is valid UTF-8, so the text form replaces each with U+FFFD, three bytes apiece.
    r.en_tetes = {{"x", "\xff\xfe"}};
    EXPECT_EQ(*r.en_tete_texte("X"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(r.en_tete("y"));
}

TEST(Requete, PageDeclaree) {
    Requete r = Requete::http("GET", "h", 443, "/");
    const auto avec = [&](std::vector<EnTete> e) {
        r.en_tetes = std::move(e);
        return r.page_declaree();
    };
    // An origin of "null" is passed over in favour of the referer, whose host comes back in lower
    // case.
    EXPECT_EQ(avec({{"sec-fetch-site", "cross-site"},
                    {"origin", "null"},
                    {"referer", "https://R.example/x"}}),
              "r.example");
    EXPECT_EQ(avec({{"sec-fetch-site", "cross-site"}, {"origin", "null"}}), std::nullopt);
    EXPECT_EQ(avec({{"sec-fetch-site", "Same-Site"},
                    {"origin", "https://o.example"},
                    {"referer", "https://r.example"}}),
              "o.example");
    // An origin without a scheme gives nothing, and the referer is not read.
    EXPECT_EQ(avec({{"sec-fetch-site", "same-site"},
                    {"origin", "o.example"},
                    {"referer", "https://r.example"}}),
              std::nullopt);
    // A same-origin request declares no page, even with a usable origin.
    EXPECT_EQ(avec({{"sec-fetch-site", "same-origin"}, {"origin", "https://o.example"}}),
              std::nullopt);
    // An explicit page wins: the headers left by the previous call would still give nothing.
    r.page = "page.example";
    EXPECT_EQ(r.page_declaree(), "page.example");
}

TEST(Requete, HoteDUrl) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cas{
        {"https://user:pw@Host.Example:8443/p?q#f", "host.example"},
        {"http://a@b@c.example", "c.example"},
        {"https://[2001:db8::1]:443/", "2001:db8::1"},
        {"https://[2001:db8::1/", std::nullopt},
        {"host.example/path", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://:80", std::nullopt},
    };
    for (const auto& [url, attendu] : cas) EXPECT_EQ(hote_d_url(url), attendu) << url;
}

TEST(Requete, HoteSansPort) {
    // Unlike `hote_d_url`, this keeps case and brackets and returns an unclosed bracket unchanged.
    // Counting colons is not enough to spot a port: "2001:db8::1" stays whole, while
    // "tracker.example:443:443" loses both suffixes.
    const std::vector<std::pair<std::string, std::string>> cas{
        {"tracker.example:443", "tracker.example"}, {" Tracker.Example.:8080 ", "Tracker.Example."},
        {"tracker.example:", "tracker.example"},    {"tracker.example:443:443", "tracker.example"},
        {"[2001:db8::1]:443", "[2001:db8::1]"},     {"2001:db8::1", "2001:db8::1"},
        {"[2001:db8::1", "[2001:db8::1"},           {"tracker.example", "tracker.example"},
        {"x@tracker.example", "tracker.example"},   {"u:p@tracker.example:443", "tracker.example"},
        {"a@b@[2001:db8::1]:1", "[2001:db8::1]"},
    };
    for (const auto& [hote, attendu] : cas) {
        EXPECT_EQ(tesku_porte::requete::hote_sans_port(hote), attendu) << hote;
        EXPECT_EQ(Requete::http("GET", hote, 443, "/").hote_seul(), attendu) << hote;
    }
    // The page a request is made for is a host too.
    Requete r = Requete::http("GET", "h", 443, "/");
    r.page = "page.example:8443";
    EXPECT_EQ(r.page_declaree(), "page.example");
}

TEST(Requete, TailleTotale) {
    Requete r = Requete::http("POST", "ignored.example", 443, "/abc");
    r.en_tetes = {{"ab", "cde"}};
    r.corps = "xx";
    r.taille_corps = 100;
    // The declared body size of 100 counts, not the two bytes held in `corps`; the total is 129.
    EXPECT_EQ(r.taille_totale(), 12u + 4 + 4 + 100 + (2 + 3 + 4));
}

TEST(Requete, Empreinte) {
    Requete a = Requete::http("POST", "h.example", 443, "/p?q=1");
    a.en_tetes = {{"Content-Type", "text/plain"}, {"X-A", "1"}};
    a.corps = "body";
    a.taille_corps = 4;
    const auto e = a.empreinte();

    // These fields are set directly, bypassing the constructor's upper-casing, so the fingerprint
    // must normalise them itself. The page is left out of it.
    Requete b = a;
    b.methode = "post";
    b.hote = "H.EXAMPLE";
    b.en_tetes = {{" content-type\t", " text/plain\r\n"}, {"x-a", "1"}};
    b.page = "page.example";
    EXPECT_EQ(b.empreinte(), e);

    // Each call alters a fresh copy of `a`, so every difference is tested alone.
    const auto differe = [&](auto changer) {
        Requete c = a;
        changer(c);
        return c.empreinte() != e;
    };
    EXPECT_TRUE(differe([](Requete& c) { std::swap(c.en_tetes[0], c.en_tetes[1]); }));
    EXPECT_TRUE(differe([](Requete& c) { c.chemin = "/p?q=2"; }));
    EXPECT_TRUE(differe([](Requete& c) { c.port = 8443; }));
    EXPECT_TRUE(differe([](Requete& c) { c.corps = "bodz"; }));
    EXPECT_TRUE(differe([](Requete& c) { c.taille_corps = 5; }));
    EXPECT_TRUE(differe([](Requete& c) { c.courriel = EnveloppeCourriel{}; }));
    // A vertical tab is not ASCII white space for values.
    EXPECT_TRUE(differe([](Requete& c) { c.en_tetes[1].valeur = "1\v"; }));
}

TEST(Requete, EmpreinteDeSuite) {
    using tesku_porte::requete::empreinte_de_suite;
    const auto x = Requete::http("GET", "a", 443, "/").empreinte();
    const auto y = Requete::http("GET", "b", 443, "/").empreinte();
    // Order matters in a sequence, and a sequence of one does not collapse to its element's own
    // fingerprint.
    const std::vector<tesku_objets::condense::Condense> xy{x, y}, yx{y, x};
    EXPECT_NE(empreinte_de_suite(xy), empreinte_de_suite(yx));
    EXPECT_NE(empreinte_de_suite({}), empreinte_de_suite(std::vector{x}));
    EXPECT_NE(empreinte_de_suite(std::vector{x}), x);
}

}  // namespace
