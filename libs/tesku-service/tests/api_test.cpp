// Every request and reply written in the plain form, read back to the same value, in both
// orders of a reply's tag and body; the exact bytes of the forms peers rely on.
#include <gtest/gtest.h>

#include "essai.hpp"
#include "tesku_objets/cbor/codec.hpp"

using namespace essai;
using api::Reponse;
using api::Requete;

namespace {

// The nonce runs 0, 8, 16, 24 up to 31 * 8 = 248, which still fits a byte. It crosses the limit of
// 23 above which CBOR needs a second byte for an integer, so both widths are exercised.
api::Defi un_defi() {
    api::Defi d;
    for (std::size_t i = 0; i < 32; ++i) d.nonce[i] = static_cast<std::uint8_t>(i * 8);
    d.personne = "p1";
    d.tube = "tube-7";
    d.verbe = api::VerbeDefi::CarnetLarge;
    d.valeur = "carnet.lire:t1";
    // Larger than 32 bits can hold, so a reader that narrowed the time would change it.
    d.emis = 1'700'000'000'000;
    return d;
}

// One value of each request, in the order of the variant's alternatives; the round-trip test
// checks that position i holds alternative i. A new request needs its entry at the matching place
// and a new count in that test.
std::vector<Requete> toutes_les_requetes() {
    // The values sit on edges: 65535 for a version, a negative exit code, bytes 0, 24 and 255, a
    // path outside ASCII, and optional fields both absent and present but empty, which must not be
    // confused on reading.
    return {
        Requete::MoteurVersion{{1, 0}, {1, 65535}},
        Requete::PresenceEtat{},
        Requete::PresenceEnregistrerCle{{1, 2, 200}, api::TypeCle::P256},
        Requete::PresenceRepondre{{9, 9}, api::Octets{0, 255}},
        Requete::ReglagesAjouterDossier{"/home/é", std::nullopt},
        Requete::TravauxOuvrir{"/d", "claude"},
        Requete::TravauxFin{"t1", -1},
        Requete::TravauxLister{},
        Requete::RevueCartes{std::nullopt},
        Requete::RevueDecider{"t1", "c2", api::Choix::GarderLesDeux},
        Requete::RevueGarderLeReste{"t1"},
        Requete::RevueToutJeter{"t1"},
        Requete::RevueDetail{"t1", "c1", "a.txt"},
        Requete::RevueAppliquer{"t1", api::Octets{}},
        Requete::CarnetLire{"t1", api::Octets{7}},
        Requete::CarnetVerifier{std::nullopt},
        Requete::RetourPlan{"t1", std::nullopt},
        Requete::RetourChoisir{"p1", {{"a", "garder"}, {"b", "retirer"}}},
        Requete::RetourEtat{"t1"},
        Requete::RetourRestaurer{"t1", {}, api::Octets{1}},
        Requete::RetourExecuter{"p1", std::nullopt},
        Requete::PorteRetenues{"t1"},
        Requete::PorteRefuser{"a1"},
        Requete::PorteEnvoiEssai{"t1", "POST", "h", "/x", {{"k", "v"}}, {0, 24, 255}},
    };
}

// One value of each reply, again in the order of the variant, under the same rule as the requests.
std::vector<Reponse> toutes_les_reponses() {
    // A card with its fourteen fields given, the last being the moves; one optional is left empty
    // among filled ones so that its null is read back in the middle of a card.
    api::VueCarte carte{
        "c1",         api::Couleur::Orange,
        "C-07",       "Titre",
        {"l1", "l2"}, {{api::Choix::Garder, "Garder"}, {api::Choix::Jeter, "Jeter"}},
        std::nullopt, "« citation »",
        {"cons"},     api::Choix::Jeter,
        false,        true,
        {"a/b"},      {{"a/vieux", "a/b"}}};
    // The opposite case, where everything but the id keeps its default. Both cards travel in the
    // same review.
    api::VueCarte nue;
    nue.id = "c2";
    // Here too the limits are sought: 4294967295 is the largest 32-bit count, 1 << 40 needs more
    // than 32 bits, and one detail has bytes that are present but empty beside others that are
    // absent.
    return {
        Reponse::Version{{1, 3}, "0.1.0", true},
        Reponse::Fait{"Fait."},
        Reponse::PresenceRequise{un_defi(), "Pourquoi"},
        Reponse::Preuve{{}},
        Reponse::PresenceEtat{true},
        Reponse::TravailOuvert{"t1", "/tmp/d\xEF\xBF\xBD"},
        Reponse::FinTravail{"t1", 1, 2, 4294967295u, false},
        Reponse::Travaux{{{"t1", api::EtatTravail::EnCours, "claude", "/d", 5},
                          {"t2", api::EtatTravail::Abandonne, "aider", std::nullopt, 5}}},
        Reponse::Revue{{"t1", api::EtatTravail::EnRevue, true, false, true, {carte, nue}}},
        Reponse::Detail{{"t1",
                         "c1",
                         {{"a", api::Octets{0, 255}, 100000, std::nullopt, std::nullopt, {}},
                          {"b", std::nullopt, std::nullopt, api::Octets{}, 0, {0644, 0755}}}}},
        Reponse::Decision{true, false, 3},
        Reponse::Applique{false, "attend", {"i1"}},
        Reponse::Carnet{{{1, "TRAVAIL", "t1", 2, "résumé"}, {2, "SCEAU", std::nullopt, 3, "x"}}},
        Reponse::Integrite{true, "ok"},
        Reponse::PlanRetour{
            {"p1",
             "t1",
             {{"a", "R2U", "texte", {"rendre_avant", "garder_actuelle"}, "rendre_avant", true},
              {"b", "R6", "t", {}, std::nullopt, false}},
             1,
             0,
             1,
             {"courriel envoyé"}}},
        Reponse::EtatTravail{{"t1",
                              {{"a", "modifie", "comme_accepte", true, std::nullopt, "t"},
                               {"b", "cree", "inaccessible", false, "b.orig", "u"}}}},
        Reponse::Retenues{{{"r1", "t1", api::ClasseAction::ReglageCompte, api::EtatAction::Perdue,
                            "site", "dest", 1ULL << 40, 7},
                           {"r2", "t1", api::ClasseAction::Courriel, api::EtatAction::Retenue,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
        Reponse::Verdict{false, std::nullopt, "passe"},
        Reponse::erreur("hors_dossiers", "Hors des dossiers."),
    };
}

// The same reply with "corps" written before "reponse".
std::vector<std::uint8_t> corps_en_premier(const std::vector<std::uint8_t>& octets) {
    // a2 67 'reponse' <name text> 65 'corps' <body>
    const std::size_t debut_nom = 1 + 8;
    // The name starts at offset 9, after the map's byte and the eight bytes of 'reponse'. A CBOR
    // text shorter than 24 bytes has 0x60 plus its length as header, so 0x64 for "fait" gives 4; a
    // longer tag would break this subtraction.
    const std::size_t longueur_nom = octets[debut_nom] - 0x60u;  // tags are short texts
    // Skips the name's header, the name, and the six bytes of the key 'corps'. For "fait" that is
    // 9 + 1 + 4 + 6 = 20, the first byte of the body.
    const std::size_t debut_corps = debut_nom + 1 + longueur_nom + 6;
    // The header is written anew and stays that of a map of two entries, as only their order
    // changes.
    std::vector<std::uint8_t> sortie{0xA2};
    // The key 'corps' begins six bytes before the body, and the body runs to the end of the
    // message. For "fait", bytes 14 to the end come first, then bytes 1 to 13.
    sortie.insert(sortie.end(), octets.begin() + debut_corps - 6, octets.end());
    sortie.insert(sortie.end(), octets.begin() + 1, octets.begin() + debut_corps - 6);
    return sortie;
}

}  // namespace

TEST(Api, ChaqueRequeteFaitLAllerRetour) {
    const auto requetes = toutes_les_requetes();
    // An assertion and not an expectation: with a list of the wrong length the indices below would
    // mean nothing.
    ASSERT_EQ(requetes.size(), 24u);
    for (std::size_t i = 0; i < requetes.size(); ++i) {
        // Together with the count, this shows that no alternative is missing from the list or
        // present twice.
        ASSERT_EQ(requetes[i].index(), i);
        const auto octets = api::encoder_requete(requetes[i]).value();
        auto relu = api::lire_requete(octets);
        ASSERT_TRUE(relu.has_value()) << i << ": " << relu.error().rendu();
        EXPECT_EQ(relu->schema, 1u);
        EXPECT_EQ(relu->requete, requetes[i]) << i;
        // Comparing the values would miss a field written in two possible ways; writing the value
        // read once more must give the same bytes.
        EXPECT_EQ(api::encoder_requete(relu->requete).value(), octets) << i;
    }
}

// Checks each reply in the order the encoder writes and again with its two entries swapped, since
// the order of a map's keys should not matter to the reader.
TEST(Api, ChaqueReponseFaitLAllerRetourDansLesDeuxOrdres) {
    const auto reponses = toutes_les_reponses();
    ASSERT_EQ(reponses.size(), 19u);
    for (std::size_t i = 0; i < reponses.size(); ++i) {
        ASSERT_EQ(reponses[i].index(), i);
        const auto octets = api::encoder_reponse(reponses[i]).value();
        // Every reply is a map of two entries whose first key is "reponse".
        ASSERT_GE(octets.size(), 9u);
        // Nine bytes: a2, the text header 67 and the seven letters. corps_en_premier counts its
        // offsets from this beginning and makes no check of its own.
        EXPECT_EQ(std::vector<std::uint8_t>(octets.begin(), octets.begin() + 9),
                  cbor("a2 'reponse'"));
        auto relu = api::lire_enveloppe_reponse(octets);
        ASSERT_TRUE(relu.has_value()) << i << ": " << relu.error().rendu();
        EXPECT_EQ(*relu, reponses[i]) << i;
        EXPECT_EQ(api::encoder_reponse(*relu).value(), octets) << i;
        // With the body first, the reader meets it before the tag that tells its type, which is
        // the harder of the two paths.
        auto tamponne = api::lire_enveloppe_reponse(corps_en_premier(octets));
        ASSERT_TRUE(tamponne.has_value()) << i << ": " << tamponne.error().rendu();
        EXPECT_EQ(*tamponne, reponses[i]) << i;
    }
}

TEST(Api, OctetsExactsDesFormesSimples) {
    // The whole frame of travaux_lister is 43 bytes, its length first.
    const auto lister = api::encoder_requete(Requete::TravauxLister{}).value();
    // In this notation bare digits are bytes in hexadecimal and quoted words are CBOR texts with
    // their header.
    EXPECT_EQ(lister, cbor("a2 'schema' 01 'requete' a1 'verbe' 'travaux_lister'"));
    // The content takes 39 bytes: 1 for the map, 7 for 'schema', 1 for its value, 8 for 'requete',
    // 1 for the inner map, 6 for 'verbe' and 15 for 'travaux_lister'. The frame's length adds 4.
    EXPECT_EQ(lister.size() + 4, 43u);
    // An absent optional is written as null, f6, and its key remains; the inner map therefore
    // counts two entries.
    EXPECT_EQ(api::encoder_requete(Requete::RevueCartes{}).value(),
              cbor("a2 'schema' 01 'requete' a2 'verbe' 'revue_cartes' 'travail' f6"));
    struct Cas {
        std::optional<std::int32_t> code;
        const char* octets;
    };
    // CBOR writes a negative n as -1 - n under another major type, so -1 becomes 20. 255 is above
    // 23 and takes a second byte, and an absent code is null, distinct from 0.
    for (const Cas& c : {Cas{-1, "20"}, Cas{255, "18ff"}, Cas{std::nullopt, "f6"}}) {
        EXPECT_EQ(api::encoder_requete(Requete::TravauxFin{"t", c.code}).value(),
                  cbor("a2 'schema' 01 'requete' a3 'verbe' 'travaux_fin' 'travail' 't' "
                       "'code_sortie' " +
                       std::string(c.octets)));
    }
    // The list is the body itself, with no map around it: 80 is an array of length 0.
    EXPECT_EQ(api::encoder_reponse(Reponse::Travaux{}).value(),
              cbor("a2 'reponse' 'travaux' 'corps' 80"));
    // Bytes travel as an array of integers, not as a CBOR byte string. The values stand on both
    // sides of the limit: 23 fits in its header as 17, while 24 becomes 18 18.
    EXPECT_EQ(api::encoder_reponse(Reponse::Preuve{{0, 23, 24, 255}}).value(),
              cbor("a2 'reponse' 'preuve' 'corps' a1 'reference' 84 00 17 1818 18ff"));
    EXPECT_EQ(api::encoder_reponse(Reponse::Verdict{true, std::nullopt, "m"}).value(),
              cbor("a2 'reponse' 'verdict' 'corps' a3 'retenu' f5 'action' f6 'message' 'm'"));
    EXPECT_EQ(api::encoder_reponse(Reponse::Version{{1, 3}, "0.1.0", true}).value(),
              cbor("a2 'reponse' 'version' 'corps' a3 'interface' 82 01 03 'paquet' '0.1.0' "
                   "'developpement' f5"));
    // A nonce is always an array of 32 integers; 200 takes two bytes.
    api::Defi d = un_defi();
    // A uniform value above 23 makes each element two bytes, 18 c8, so the expected text can be
    // built in a loop.
    d.nonce.fill(200);
    const auto defi = tesku_objets::cbor::encoder(d, api::dialecte_api).value();
    // a6 announces the six fields of the challenge. An array of more than 23 elements gives its
    // length in the next byte: 98, then 20 for 32.
    std::string attendu = "a6 'nonce' 9820";
    for (int i = 0; i < 32; ++i) attendu += " 18c8";
    // Only the start is compared: 1 byte for the map, 6 for 'nonce' and 2 for the array's header
    // make 9, then 32 elements of 2 bytes make 64.
    EXPECT_EQ(std::vector<std::uint8_t>(defi.begin(), defi.begin() + 9 + 64), cbor(attendu));
    // A card with nothing optional still writes its 13 entries, nulls included.
    const auto carte = tesku_objets::cbor::encoder(api::VueCarte{}, api::dialecte_api).value();
    // A map's header is a0 plus its number of entries, hence ad for 13. The fourteenth field, the
    // moves, is left out when empty.
    EXPECT_EQ(carte[0], 0xAD);
}

// A card as a peer reads it that knows only the first thirteen fields.
struct VueCarteTreize : api::VueCarte {
    // Hides the base's list of fields with a tuple of its elements 0 to 12, unpacked by an index
    // sequence. The data members remain those of VueCarte, so only what is written and read
    // differs. A field added at the end leaves this list alone; one inserted earlier would shift
    // it.
    static constexpr auto champs = [] {
        return []<std::size_t... I>(std::index_sequence<I...>) {
            return std::tuple{std::get<I>(api::VueCarte::champs)...};
        }
        (std::make_index_sequence<13>{});
    }();
};

// The moves of a card reach a peer that knows them, and one that does not still reads the
// card; without a move, the bytes are those of the thirteen fields.
TEST(Api, RenommagesDUneCarteLusDesDeuxAges) {
    namespace cbor = tesku_objets::cbor;
    api::VueCarte carte;
    carte.id = "t1#c3";
    carte.chemins = {"neuf.txt"};
    const auto sans = cbor::encoder(carte, api::dialecte_api).value();
    // The moves are still empty here, and the key must be missing altogether, not written as an
    // empty list.
    EXPECT_EQ(sans, cbor::encoder(VueCarteTreize{carte}, api::dialecte_api).value());
    carte.renommages = {{"vieux.txt", "neuf.txt"}};
    const auto avec = cbor::encoder(carte, api::dialecte_api).value();
    // Fourteen entries now: the key appears as soon as there is a move.
    EXPECT_EQ(avec[0], 0xAE);
    // Both ways of decoding are tried, since the tolerance for unknown and missing keys has to
    // hold in each.
    for (const auto mode : {cbor::Mode::Direct, cbor::Mode::Tampon}) {
        auto lu = cbor::decoder<api::VueCarte>(avec, api::dialecte_api, mode);
        ASSERT_TRUE(lu) << lu.error().message();
        EXPECT_EQ(*lu, carte);
        // The older peer must skip a key it does not know. Its moves stay empty because the
        // inherited member keeps its default.
        auto ancien = cbor::decoder<VueCarteTreize>(avec, api::dialecte_api, mode);
        ASSERT_TRUE(ancien) << ancien.error().message();
        EXPECT_EQ(ancien->chemins, carte.chemins);
        EXPECT_TRUE(ancien->renommages.empty());
        // The other direction: a card without the key is read by a peer that knows it, and a
        // missing list is an empty one, not an error.
        auto d_avant = cbor::decoder<api::VueCarte>(sans, api::dialecte_api, mode);
        ASSERT_TRUE(d_avant) << d_avant.error().message();
        EXPECT_TRUE(d_avant->renommages.empty());
    }
}

TEST(Api, AvecPreuve) {
    const api::Octets preuve{1, 2, 3};
    const Requete ouvrir = Requete::TravauxOuvrir{"/d", "claude"};
    // A request with no place for a proof comes back equal to itself.
    EXPECT_EQ(ouvrir.avec_preuve(preuve), ouvrir);
    const Requete lire = Requete::CarnetLire{"t1", api::Octets{9}};
    // A proof already present is replaced, not kept or extended.
    EXPECT_EQ(lire.avec_preuve(preuve), Requete(Requete::CarnetLire{"t1", preuve}));
    EXPECT_EQ(lire, Requete(Requete::CarnetLire{"t1", api::Octets{9}}));  // left unchanged
    int avec = 0;
    for (const Requete& r : toutes_les_requetes())
        if (r.avec_preuve(preuve) != r) ++avec;
    // Counts the requests that take a proof by seeing which ones change. None of the sample proofs
    // may therefore equal 1, 2, 3, or its request would go uncounted. A new request that carries a
    // proof raises this number.
    EXPECT_EQ(avec, 7);
}
