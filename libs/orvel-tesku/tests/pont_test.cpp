/*
 * Checks the messages exchanged over a Unix socket between the client, RappelPont, and the
 * listener started by ecouter, first as bytes and then end to end. The helpers compose CBOR by
 * hand as hex text, so the decoder also meets forms the encoder does not produce. In the live test
 * a request goes from the client to the listener, through a channel to a panel thread, and the
 * answer comes back to the client. Failures along that path reach the caller as a Refus value. The
 * last test puts a bare socket in the listener's place to produce bad answers.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>

#include <atomic>
#include <thread>

#include "gruv_test/dossier.hpp"
#include "orvel_tesku/pont.hpp"
#include "plateforme/processus.hpp"
#include "plateforme/socket_unix.hpp"
#include "socle/hexa.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/transport/trame.hpp"

using namespace orvel_tesku::pont;
namespace cbor = tesku_objets::cbor;

namespace {

std::vector<std::uint8_t> hexa(std::string_view h) {
    std::string propre;
    for (char c : h)
        if (c != ' ') propre.push_back(c);
    return socle::depuis_hexa(propre).value();
}

// Builds a CBOR text string: 0x60 plus the length below 24, otherwise 78 and one length byte, so t
// may have at most 255 bytes. For instance "genre" has five letters and gives 65 67 65 6e 72 65.
std::string hexa_texte(std::string_view t) {
    std::string h =
        t.size() < 24
            ? socle::vers_hexa(
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x60 + t.size())})
            : "78" +
                  socle::vers_hexa(std::vector<std::uint8_t>{static_cast<std::uint8_t>(t.size())});
    return h +
           socle::vers_hexa(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

// {"jeton": "j", "session": S, "demande": D}
std::string enveloppe(const std::string& session, const std::string& demande) {
    // session and demande must already be encoded as hex, for instance f6 for null; a3 opens a map
    // of three pairs.
    return "a3" + hexa_texte("jeton") + hexa_texte("j") + hexa_texte("session") + session +
           hexa_texte("demande") + demande;
}

bool lisible(const std::string& h) {
    return decoder_enveloppe(hexa(h)).has_value();
}

}  // namespace

TEST(Pont, EcritureExacte) {
    const auto accord = encoder_reponse(Accord{}).value();
    EXPECT_EQ(accord, hexa("A1 65 67 65 6E 72 65 66 61 63 63 6F 72 64"));
    const auto e = encoder_enveloppe(EnveloppePont{"j", std::nullopt, TravailFini{"t3"}}).value();
    // An absent session is written as null, f6, while an absent reason is left out: the request
    // map has two pairs, not three.
    EXPECT_EQ(e, hexa(enveloppe("f6", "a2" + hexa_texte("genre") + hexa_texte("travail_fini") +
                                          hexa_texte("travail") + hexa_texte("t3"))));
    EXPECT_EQ(decoder_reponse(encoder_reponse(Refus{"x"}).value()).value(),
              ReponsePont(Refus{"x"}));
    // An answer is read in the shapes of a request: its tag anywhere, fields by position, or
    // the array form.
    for (const auto& h : {"a2 00" + hexa_texte("x") + hexa_texte("genre") + hexa_texte("refus"),
                          "82" + hexa_texte("refus") + hexa_texte("x")})
        EXPECT_EQ(decoder_reponse(hexa(h)).value(), ReponsePont(Refus{"x"})) << h;
    // Accord has no fields, so its array form holds the tag alone.
    EXPECT_EQ(decoder_reponse(hexa("81" + hexa_texte("accord"))).value(), ReponsePont(Accord{}));
}

TEST(Pont, LectureDesDemandes) {
    const std::string g = hexa_texte("genre");
    const std::string couvrir_desordre = "a3" + hexa_texte("assistant") + hexa_texte("A") + g +
                                         hexa_texte("couvrir") + hexa_texte("dossier") +
                                         hexa_texte("/d");
    // The tag sits between the two fields, so the decoder has to cope with a field that comes
    // before the kind is known.
    auto lu = decoder_enveloppe(hexa(enveloppe("f6", couvrir_desordre)));
    ASSERT_TRUE(lu.has_value()) << lu.error().rendu();
    EXPECT_EQ(lu->demande, DemandePont(Couvrir{"/d", "A"}));
    const std::string sans_assistant =
        "a2" + g + hexa_texte("couvrir") + hexa_texte("dossier") + hexa_texte("/d");
    EXPECT_FALSE(lisible(enveloppe("f6", sans_assistant)));
    EXPECT_TRUE(lisible(enveloppe("f6", "a4" + g + hexa_texte("couvrir") + hexa_texte("dossier") +
                                            hexa_texte("/d") + hexa_texte("assistant") +
                                            hexa_texte("A") + hexa_texte("x") + "01")));
    // Array form: as many fields as the kind has, its optional last one (why the program could
    // not start) left out or not; never more.
    EXPECT_TRUE(lisible(enveloppe("f6", "82" + hexa_texte("travail_fini") + hexa_texte("t3"))));
    EXPECT_FALSE(lisible(enveloppe("f6", "81" + hexa_texte("travail_fini"))));
    auto non_lance = decoder_enveloppe(hexa(
        enveloppe("f6", "83" + hexa_texte("travail_fini") + hexa_texte("t3") + hexa_texte("x"))));
    ASSERT_TRUE(non_lance.has_value()) << non_lance.error().rendu();
    EXPECT_EQ(non_lance->demande, DemandePont(TravailFini{"t3", "x"}));
    EXPECT_FALSE(lisible(enveloppe("f6", "84" + hexa_texte("travail_fini") + hexa_texte("t3") +
                                             hexa_texte("x") + hexa_texte("y"))));
    const std::string fini = "82" + hexa_texte("travail_fini") + hexa_texte("t3");
    // Session 0 is a real number and must not be confused with null, which gives no session.
    auto zero = decoder_enveloppe(hexa(enveloppe("00", fini)));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->session, 0u);
    EXPECT_FALSE(lisible(enveloppe("20", fini)));  // session -1
    // The token as bytes, twice, a tag in front of "demande", an envelope as an array: refused.
    EXPECT_FALSE(lisible("a3" + hexa_texte("jeton") + "4161" + hexa_texte("session") + "f6" +
                         hexa_texte("demande") + fini));
    // The session is missing too, but that alone is accepted, as the next test shows; the repeated
    // key is what gets this refused.
    EXPECT_FALSE(lisible("a3" + hexa_texte("jeton") + hexa_texte("j") + hexa_texte("jeton") +
                         hexa_texte("j") + hexa_texte("demande") + fini));
    EXPECT_FALSE(lisible(enveloppe("f6", "c1" + fini)));
    // The same tag c1 is accepted in front of the token's text, though refused in front of the
    // request.
    EXPECT_TRUE(lisible("a3" + hexa_texte("jeton") + "c1" + hexa_texte("j") +
                        hexa_texte("session") + "f6" + hexa_texte("demande") + fini));
    EXPECT_FALSE(lisible("83" + hexa_texte("j") + "f6" + fini));
    EXPECT_FALSE(decoder_enveloppe({}).has_value());
    EXPECT_TRUE(lisible(enveloppe("f6", fini) + "ffff"));  // what follows the item is ignored
}

TEST(Pont, ProfondeurSessionsEtChamps) {
    const std::string g = hexa_texte("genre");
    const std::string fini = "82" + hexa_texte("travail_fini") + hexa_texte("t3");
    // An unknown key is skipped whole: 63 nested arrays under the top map make 64 levels.
    auto imbrique = [&](int n) {
        // Wraps an empty array in n - 1 arrays of one element, so imbrique(3) gives 81 81 80,
        // three levels.
        std::string v;
        for (int i = 1; i < n; ++i) v += "81";
        return v + "80";
    };
    auto avec_inconnue = [&](int n) {
        return "a4" + hexa_texte("x") + imbrique(n) + hexa_texte("jeton") + hexa_texte("j") +
               hexa_texte("session") + "f6" + hexa_texte("demande") + fini;
    };
    EXPECT_TRUE(lisible(avec_inconnue(63)));
    EXPECT_FALSE(lisible(avec_inconnue(64)));
    // "session": absent, undefined, a positive bignum that fits in 64 bits; not one above.
    EXPECT_FALSE(decoder_enveloppe(hexa("a2" + hexa_texte("jeton") + hexa_texte("j") +
                                        hexa_texte("demande") + fini))
                     ->session.has_value());
    EXPECT_FALSE(decoder_enveloppe(hexa(enveloppe("f7", fini)))->session.has_value());
    // c2 marks a positive bignum and 42 a string of two bytes, here 01 00, which is 256.
    auto grand = decoder_enveloppe(hexa(enveloppe("c2 42 01 00", fini)));
    ASSERT_TRUE(grand.has_value()) << grand.error().rendu();
    EXPECT_EQ(grand->session, 256u);
    // Nine bytes, 01 followed by eight zeros, make 2^64, one more than 64 bits can hold.
    EXPECT_FALSE(lisible(enveloppe("c2 49 01 00 00 00 00 00 00 00 00", fini)));
    // Fields by position (a position past the last ignored), before or after the tag, and a
    // value given as UTF-8 bytes.
    for (const auto& demande :
         {"a3" + g + hexa_texte("travail_fini") + "00" + hexa_texte("t3") + "07" + hexa_texte("x"),
          "a3 07" + hexa_texte("x") + "00" + hexa_texte("t3") + g + hexa_texte("travail_fini")}) {
        auto lu = decoder_enveloppe(hexa(enveloppe("f6", demande)));
        ASSERT_TRUE(lu.has_value()) << demande << " " << lu.error().rendu();
        // Key 0 is travail. Key 7 matches no field, so "x" must not end up as the reason for not
        // starting.
        EXPECT_EQ(lu->demande, DemandePont(TravailFini{"t3"}));
    }
    // 42 74 33 is the byte string "t3". A request field may take this form, though the token may
    // not.
    EXPECT_EQ(decoder_enveloppe(hexa(enveloppe("f6", "a2" + g + hexa_texte("travail_fini") +
                                                         hexa_texte("travail") + "42 74 33")))
                  ->demande,
              DemandePont(TravailFini{"t3"}));
    // A field given twice, a key of another type, an unknown kind: refused.
    EXPECT_FALSE(
        lisible(enveloppe("f6", "a3" + g + hexa_texte("travail_fini") + hexa_texte("travail") +
                                    hexa_texte("t3") + hexa_texte("travail") + hexa_texte("t3"))));
    // 20 encodes -1: an integer key can be a position, but a negative one is refused rather than
    // ignored like 7.
    EXPECT_FALSE(
        lisible(enveloppe("f6", "a3" + g + hexa_texte("travail_fini") + hexa_texte("travail") +
                                    hexa_texte("t3") + "20" + hexa_texte("x"))));
    EXPECT_FALSE(lisible(enveloppe("f6", "82" + hexa_texte("travail_perdu") + hexa_texte("t3"))));
}

TEST(Pont, JetonNeuf) {
    for (int i = 0; i < 50; ++i) {
        const std::string j = jeton_neuf();
        // Sixteen bytes in hex. Repeating the draw helps because a lost leading zero would show
        // only when a byte is below 16.
        ASSERT_EQ(j.size(), 32u);
        EXPECT_EQ(j.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(Pont, ServeurEtClient) {
    gruv_test::DossierTemporaire d;
    const auto chemin = d / "orvel-1.sock";
    auto [envoi, reception] = orvel_tesku::canal::creer<DemandeRecue>();
    ASSERT_TRUE(ecouter(chemin, "bon", std::move(envoi)).has_value());
    struct stat st {};
    ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
    // The mode shuts out other users before the token comes into play.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The panel's side: accords every request, drops the answer of an end announcement, and
    // notes whether each request names its sender, a process still running (this one).
    std::atomic<int> annonceurs{0};
    std::thread panneau([&, r = std::move(reception)]() mutable {
        while (auto demande = r.recevoir()) {
            if (demande->annonceur && !plateforme::processus::processus_fini(demande->annonceur))
                ++annonceurs;
            // Moving on destroys the request with its answer unsent; the client reports that as
            // the closed message checked below.
            if (std::holds_alternative<TravailFini>(demande->demande)) continue;  // dropped
            demande->reponse.envoyer(Accord{});
        }
    });
    panneau.detach();

    EXPECT_EQ(RappelPont(chemin, "bon", 7)(Couvrir{"/d", "A"}), ReponsePont(Accord{}));
    // The panel counts before it answers, so the count is settled once the client has its reply.
    EXPECT_EQ(annonceurs.load(), 1);
    EXPECT_EQ(RappelPont(chemin, "mauvais", 7)(Couvrir{"/d", "A"}),
              ReponsePont(Refus{"Jeton du pont invalide."}));
    // The language is shared by the whole process, so the end of the test puts the default back.
    tesku_service::langue::imposer(tesku_service::langue::Langue::Anglais);
    EXPECT_EQ(RappelPont(chemin, "bon", std::nullopt)(TravailFini{"t1"}),
              ReponsePont(Refus{"Gruvelin was closed."}));
    const auto absent = RappelPont(d / "absent.sock", "bon", 7)(Couvrir{"/d", "A"});
    ASSERT_TRUE(std::holds_alternative<Refus>(absent));
    EXPECT_EQ(std::get<Refus>(absent).message.rfind("Gruvelin is not responding (", 0), 0u);
    // On macOS a socket address holds 104 bytes with its terminator, so this path cannot fit; the
    // client must report it like an absent listener.
    const auto trop_long = RappelPont(std::string(104, 'x'), "bon", 7)(Couvrir{"/d", "A"});
    EXPECT_EQ(std::get<Refus>(trop_long).message.rfind("Gruvelin is not responding (", 0), 0u);
    tesku_service::langue::imposer(std::nullopt);
}

TEST(Pont, UnTerminalQuiSeTaitOuRepondMal) {
    gruv_test::DossierTemporaire d;
    const auto chemin = (d / "muet.sock").native();
    auto ecoute = plateforme::socket_flux().value();
    // Listening starts before the client is called, so its connection can wait in the queue until
    // the thread reaches accepter.
    ASSERT_TRUE(plateforme::lier(ecoute.get(), chemin));
    ASSERT_TRUE(plateforme::ecouter(ecoute.get()));
    auto repondre = [&](const std::vector<std::uint8_t>& reponse, bool fermer) {
        std::thread terminal([&, reponse, fermer] {
            // The request is read before the thread answers or closes, so the client fails on the
            // reply and not while sending.
            auto c = plateforme::accepter(ecoute.get()).value();
            (void)tesku_service::transport::lire_trame(c.get());
            if (!fermer) (void)tesku_service::transport::ecrire_trame(c.get(), reponse);
        });
        auto r = RappelPont(chemin, "j", std::nullopt)(TravailFini{"t"});
        terminal.join();  // done with the listening socket before it closes
        return r;
    };
    EXPECT_EQ(repondre({}, true), ReponsePont(Refus{"transport : failed to fill whole buffer"}));
    // This is valid CBOR with an unknown kind, so the transport succeeds and decoding fails. Only
    // the start of the message is compared.
    const auto oui = repondre(hexa("a1" + hexa_texte("genre") + hexa_texte("oui")), false);
    EXPECT_EQ(std::get<Refus>(oui).message.rfind("message illisible : décodage CBOR : ", 0), 0u);
}
