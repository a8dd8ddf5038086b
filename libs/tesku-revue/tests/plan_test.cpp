/*
 * Fixes the stored CBOR form of a plan and checks that it reads back. plan_conclu gives the
 * smallest plan, whose bytes are compared one by one, and plan_complet adds the other operations
 * for the round trip. Both pass through encoder_plan and decoder_plan, while EncodeurPlan, which
 * keeps entries between calls, must give the same bytes as encoder_plan. The reading tests patch
 * or build bytes by hand, to show which departures from the written form are accepted and which
 * are refused.
 */
#include "tesku_revue/fusion/plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesku_objets/cbor/codec.hpp"

namespace {

using namespace tesku_revue::fusion;
using tesku_objets::cbor::dialecte_plan;
using Octets = std::vector<std::uint8_t>;

// Spaces only help the eye. Digits are taken two by two and a lone last digit is dropped; a pair
// that does not start with a hex digit makes stoi throw.
Octets hexa(std::string_view h) {
    Octets o;
    std::string chiffres;
    for (char c : h)
        if (c != ' ') chiffres.push_back(c);
    for (std::size_t i = 0; i + 1 < chiffres.size(); i += 2)
        o.push_back(static_cast<std::uint8_t>(std::stoi(chiffres.substr(i, 2), nullptr, 16)));
    return o;
}
Octets texte(std::string_view t) {
    return {t.begin(), t.end()};
}

// Its encoding is fixed at 196 bytes below, plan_de_taille counts on that size, and Lecture
// patches its texts, so a changed value here breaks all three.
Plan plan_conclu() {
    Plan p;
    p.id = "p1";
    p.travail = "t1";
    p.personne = "uid-501";
    p.racines = {"/r"};
    p.operations.push_back(OpPlan{.op = Conclure{},
                                  .etat = AFaire{},
                                  .autorisation = "",
                                  .element = std::nullopt,
                                  .type_entree = TypeEntree::Repertoire,
                                  .versement_apres = std::nullopt});
    p.issue = Issue::Garde;
    return p;
}

Condense condense_de(std::string_view t) {
    return Condense::de_octets(t);
}

// Every variant with its optional fields both present and absent.
Plan plan_complet() {
    Plan p = plan_conclu();
    p.genre = GenrePlan::Retour;
    p.issue = std::nullopt;
    p.dossiers_crees = {Cible{"Documents", "a"}};
    p.repris = true;
    const Cible c{"Documents", "a/b.txt"};
    const EtatBase plein{true, Identite{5, 3, 7, 9}, condense_de("x")};
    const Versement v{RefVersion{"v1:r"}, condense_de("y"), 12, std::nullopt};
    std::vector<Op> ops = {
        CreerDossier{Cible{"Documents", "a"}},
        Verser{c, plein, true, v, false},
        Verser{c, EtatBase{}, false, std::nullopt, true},
        Ecrire{c,
               SourceDouble{tesku_objets::ids::IdDouble("d1"), "a/b.txt", false},
               3,
               condense_de("z"),
               true,
               plein,
               1,
               {AttributSecondaire{"com.apple.quarantine", condense_de("q")}},
               "a/avant.txt"},
        Ecrire{c,
               SourceMagasin{RefVersion{"r"}, std::nullopt},
               0,
               condense_de(""),
               false,
               EtatBase{},
               std::nullopt,
               {},
               std::nullopt},
        Renommer{c, Cible{"Documents", "c.txt"}, plein, 2},
        Renommer{c, Cible{"Documents", "c.txt"}, EtatBase{}, std::nullopt},
        Supprimer{c, 2},
        Nettoyer{},
    };
    const EtatOp etats[] = {AFaire{}, Faite{}, Ignoree{MotifConflit::MagasinPlein}};
    std::uint64_t i = 0;
    for (auto& op : ops) {
        // end() - 1 is worked out anew each turn, because insert may move the vector; it keeps
        // Conclure last and the operations in their order. Turn 0 is AFaire without element or
        // later deposit, turn 1 Faite with both, turn 2 Ignoree without.
        p.operations.insert(
            p.operations.end() - 1,
            OpPlan{op, etats[i % 3], "carnet:" + std::to_string(i),
                   i % 2 ? std::optional<std::uint64_t>(i) : std::nullopt, TypeEntree::Fichier,
                   i % 2 ? std::optional<Versement>(v) : std::nullopt});
        ++i;
    }
    return p;
}

TEST(Plan, ExempleDe196Octets) {
    const auto octets = encoder_plan(plan_conclu());
    ASSERT_TRUE(octets);
    // Pins key order, spelling and the form of empty values: 0xa9 opens the nine keys of the plan,
    // 0xa6 the six of its entry, and the absent element and versement_apres are written as null
    // (0xf6), not left out.
    EXPECT_EQ(*octets,
              hexa("a9 62 69 64 62 70 31 65 67 65 6e 72 65 66 46 75 73 69 6f 6e 67 74 72 61 76 61 "
                   "69 6c 62 74 31 68 70 65 72 73 6f 6e 6e 65 67 75 69 64 2d 35 30 31 67 72 61 63 "
                   "69 6e 65 73 81 62 2f 72 6a 6f 70 65 72 61 74 69 6f 6e 73 81 a6 62 6f 70 68 43 "
                   "6f 6e 63 6c 75 72 65 64 65 74 61 74 66 41 46 61 69 72 65 6c 61 75 74 6f 72 69 "
                   "73 61 74 69 6f 6e 60 67 65 6c 65 6d 65 6e 74 f6 6b 74 79 70 65 5f 65 6e 74 72 "
                   "65 65 6a 72 65 70 65 72 74 6f 69 72 65 6f 76 65 72 73 65 6d 65 6e 74 5f 61 70 "
                   "72 65 73 f6 6e 64 6f 73 73 69 65 72 73 5f 63 72 65 65 73 80 66 72 65 70 72 69 "
                   "73 f4 65 69 73 73 75 65 65 47 61 72 64 65"));
    EXPECT_EQ(octets->size(), 196u);

    // A skipped entry and an element change only their own bytes.
    Plan p = plan_conclu();
    // etat turns from the text AFaire into a one-key map, 0xa1 followed by Ignoree and Ouvert;
    // element turns from 0xf6 into 0x07.
    p.operations[0].etat = Ignoree{MotifConflit::Ouvert};
    p.operations[0].element = 7;
    const auto autre = encoder_plan(p);
    ASSERT_TRUE(autre);
    const Octets ignoree = hexa("64 65 74 61 74 a1 67 49 67 6e 6f 72 65 65 66 4f 75 76 65 72 74");
    const Octets element = hexa("67 65 6c 65 6d 65 6e 74 07");
    EXPECT_NE(std::search(autre->begin(), autre->end(), ignoree.begin(), ignoree.end()),
              autre->end());
    EXPECT_NE(std::search(autre->begin(), autre->end(), element.begin(), element.end()),
              autre->end());
}

TEST(Plan, FormesDesEnregistrements) {
    struct Cas {
        Octets obtenu;
        Octets attendu;
    };
    const auto enc = [](const auto& v) { return *tesku_objets::cbor::encoder(v, dialecte_plan); };
    // A variant without fields is its bare name; one with fields is a one-key map from name to
    // fields. The absent cree of Identite is written as null, but the absent second field of
    // SourceMagasin is left out, so its map has one key.
    const Cas cas[] = {
        {enc(Op{Nettoyer{}}), hexa("68 4e 65 74 74 6f 79 65 72")},
        {enc(Op{Conclure{}}), hexa("68 43 6f 6e 63 6c 75 72 65")},
        {enc(EtatBase{}), hexa("a3 66 65 78 69 73 74 65 f4 68 69 64 65 6e 74 69 74 65 f6 68 63 6f "
                               "6e 64 65 6e 73 65 f6")},
        {enc(Identite{5, 0, 0, std::nullopt}),
         hexa("a4 6b 69 64 65 6e 74 69 66 69 61 6e 74 05 66 74 61 69 6c 6c 65 00 67 6d 6f 64 69 "
              "66 69 65 00 64 63 72 65 65 f6")},
        {enc(SourceEcriture{SourceMagasin{RefVersion{"r"}, std::nullopt}}),
         hexa("a1 67 4d 61 67 61 73 69 6e a1 69 72 65 66 65 72 65 6e 63 65 61 72")},
    };
    for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu);

    // Fixed heads of the operations' field maps; a write without extras ends in null, [] and null.
    const Ecrire e{Cible{"D", "a"},
                   SourceMagasin{RefVersion{"r"}, std::nullopt},
                   1,
                   condense_de("a"),
                   false,
                   EtatBase{},
                   std::nullopt,
                   {},
                   std::nullopt};
    const auto ecrire = enc(Op{e});
    // Index 8 is the head of the field map: one byte for the outer map, one for the text head and
    // six for "Ecrire". Longer names shift it, to 10 for Renommer and 11 for Supprimer. The low
    // half of the byte is the number of fields, nine here.
    EXPECT_EQ(ecrire[8], 0xA9);
    const Octets fin = hexa(
        "65 76 65 72 73 65 f6 67 6d 61 72 71 75 65 73 80 6c 63 68 65 6d 69 "
        "6e 5f 61 76 61 6e 74 f6");
    EXPECT_EQ(Octets(ecrire.end() - static_cast<long>(fin.size()), ecrire.end()), fin);
    EXPECT_EQ(enc(Op{Verser{}})[8], 0xA5);
    EXPECT_EQ(enc(Op{Renommer{}})[10], 0xA4);
    EXPECT_EQ(enc(Op{Supprimer{}})[11], 0xA2);
}

TEST(Plan, AllerRetourStable) {
    const Plan p = plan_complet();
    const auto octets = encoder_plan(p);
    ASSERT_TRUE(octets);
    const auto relu = decoder_plan(*octets);
    ASSERT_TRUE(relu) << relu.error();
    EXPECT_EQ(*relu, p);
    // Encoding again must give the same bytes, so a plan read and saved unchanged stays identical
    // in storage.
    EXPECT_EQ(*encoder_plan(*relu), *octets);
}

TEST(Plan, EncodeurNeRefaitQueLesEntreesChangees) {
    Plan p = plan_complet();
    // The encoder keeps the entries it has encoded, and entrees_encodees is a running total. With
    // 10 entries it reads 10, then 11 after one entry is edited and announced by changee, then 12
    // after an append, made here without any announcement.
    EncodeurPlan enc;
    ASSERT_EQ(*enc.encoder(p), *encoder_plan(p));
    const auto n = p.operations.size();
    EXPECT_EQ(enc.entrees_encodees(), n);
    p.operations[2].etat = Faite{};
    enc.changee(2);
    ASSERT_EQ(*enc.encoder(p), *encoder_plan(p));
    EXPECT_EQ(enc.entrees_encodees(), n + 1);
    p.operations.push_back(p.operations[0]);
    ASSERT_EQ(*enc.encoder(p), *encoder_plan(p));
    EXPECT_EQ(enc.entrees_encodees(), n + 2);
}

// A plan built to encode to exactly `taille` bytes, by the length of its identifier.
Plan plan_de_taille(std::size_t taille) {
    Plan p = plan_conclu();
    // 196 - 3 + 5 + (taille - 198) = taille. The 5-byte head applies only from 65536 characters
    // on, so taille must be at least 65734.
    p.id = std::string(taille - 198, 'x');  // the 3 bytes of "p1" become a 5-byte head
    return p;
}

TEST(Plan, PlafondDUnMio) {
    // The limit itself is allowed: 1048576 bytes encode and decode. One more is refused by the
    // encoder, with the size it would have had, and the longest valid text with one byte added is
    // refused on reading.
    const auto juste = encoder_plan(plan_de_taille(1'048'576));
    ASSERT_TRUE(juste);
    EXPECT_EQ(juste->size(), 1'048'576u);
    EXPECT_TRUE(decoder_plan(*juste));
    const auto trop = encoder_plan(plan_de_taille(1'048'577));
    ASSERT_FALSE(trop);
    EXPECT_EQ(trop.error().texte(), "message de 1048577 octets, au-delà du plafond de 1 Mo");
    Octets long_ = *juste;
    long_.push_back(0);
    EXPECT_FALSE(decoder_plan(long_));
}

// Readings the writer never produces but the stored form accepts, and those it refuses.
TEST(Plan, Lecture) {
    const auto base = *encoder_plan(plan_conclu());
    // Indefinite maps, an unknown key and byte-string keys: same plan.
    Octets souple = hexa("bf 63 7a 7a 7a a1 61 61 9f 01 ff");  // {"zzz": {"a": [1]}} opens
    // The 0xbf in souple takes the place of the first byte of base, the head that announces nine
    // keys, so that byte is skipped and 0xff must close the map.
    souple.insert(souple.end(), base.begin() + 1, base.end());
    souple.push_back(0xFF);
    auto lu = decoder_plan(souple);
    ASSERT_TRUE(lu) << lu.error();
    EXPECT_EQ(*lu, plan_conclu());

    // Without `issue`, `element` and `versement_apres`: absent.
    Plan sans = plan_conclu();
    sans.issue = std::nullopt;
    auto o = *encoder_plan(sans);
    EXPECT_EQ(*decoder_plan(o), sans);

    // Swaps the first match of de. The head byte belongs to both texts, so that the announced
    // length stays right: 0x66 means six characters. Maps count entries, not bytes, so nothing
    // else needs adjusting when the lengths differ.
    const auto remplacer = [&](std::string_view de, std::string_view vers) {
        Octets r = base;
        const Octets a = texte(de), b = texte(vers);
        auto it = std::search(r.begin(), r.end(), a.begin(), a.end());
        EXPECT_NE(it, r.end());
        it = r.erase(it, it + static_cast<long>(a.size()));
        r.insert(it, b.begin(), b.end());
        return r;
    };
    // The reason must be one name; an entry state is never the bare reason.
    EXPECT_FALSE(
        decoder_plan(remplacer("\x66"
                               "AFaire",
                               "\x67"
                               "Conflit")));
    // The literals are split after an escape because \x66 followed by AFa would be read as one
    // longer hex escape.
    EXPECT_TRUE(
        decoder_plan(remplacer("\x66"
                               "AFaire",
                               "\xa1\x67"
                               "Ignoree\x67"
                               "Conflit")));
    // Part of a name is not enough: MagasinPlein is a reason, Magasin is not.
    EXPECT_FALSE(
        decoder_plan(remplacer("\x66"
                               "AFaire",
                               "\xa1\x67"
                               "Ignoree\x67"
                               "Magasin")));
    EXPECT_FALSE(
        decoder_plan(remplacer("\x68"
                               "Conclure",
                               "\x68"
                               "conclure")));
    const auto jete =
        decoder_plan(remplacer("\x65"
                               "Garde",
                               "\x64"
                               "Jete"));
    ASSERT_TRUE(jete);
    EXPECT_EQ(jete->issue, Issue::Jete);
    // A repeated key.
    EXPECT_FALSE(
        decoder_plan(remplacer("\x67"
                               "travail",
                               "\x62"
                               "id")));
    // Truncated.
    EXPECT_FALSE(decoder_plan(Octets(base.begin(), base.end() - 1)));
}

TEST(Plan, LectureDesOperations) {
    const auto lire = [](const Octets& o) {
        return tesku_objets::cbor::decoder<Op>(o, dialecte_plan);
    };
    const auto enc = [](const auto& v) { return *tesku_objets::cbor::encoder(v, dialecte_plan); };
    const Cible c{"D", "x"};
    // Array form for the fields of a deletion.
    Octets tableau = hexa("a1 69");
    for (char ch : std::string_view("Supprimer")) tableau.push_back(static_cast<std::uint8_t>(ch));
    // 0x82 opens an array of two: the fields in order, cible then verse, without their names.
    tableau.push_back(0x82);
    const auto ci = enc(c);
    tableau.insert(tableau.end(), ci.begin(), ci.end());
    tableau.push_back(0x02);
    auto lu = lire(tableau);
    ASSERT_TRUE(lu) << lu.error().message();
    EXPECT_EQ(*lu, (Op{Supprimer{c, 2}}));

    // A deletion needs its deposit; a rename does not.
    Octets sans_verse = hexa("a1 69");
    for (char ch : std::string_view("Supprimer"))
        sans_verse.push_back(static_cast<std::uint8_t>(ch));
    sans_verse.push_back(0xA1);
    // These bytes are the key cible with its head; the map of one key leaves verse out, and the
    // error must name it.
    for (auto b : hexa("65 63 69 62 6c 65")) sans_verse.push_back(b);
    sans_verse.insert(sans_verse.end(), ci.begin(), ci.end());
    const auto err = lire(sans_verse);
    ASSERT_FALSE(err);
    EXPECT_NE(err.error().message().find("verse"), std::string::npos);

    // Digests: upper case reads and is written back in lower case; a bad prefix fails.
    const Condense d = condense_de("a");
    std::string haut = d.texte();
    for (auto& ch : haut) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // toupper also changed the prefix, which must be lower case; after this only the digits are in
    // upper case.
    haut.replace(0, 7, "sha256:");
    const auto relu = Condense::analyser(haut);
    ASSERT_TRUE(relu);
    EXPECT_EQ(*relu, d);
    const Versement v{RefVersion{"r"}, d, 1, std::nullopt};
    Octets ov = enc(v);
    const Octets bas = texte(d.texte());
    auto it = std::search(ov.begin(), ov.end(), bas.begin(), bas.end());
    // Both spellings have the same length, so the bytes can be overwritten in place: the text head
    // in ov stays right, and the iterator stays valid for the second patch below.
    std::copy(haut.begin(), haut.end(), it);
    auto vl = tesku_objets::cbor::decoder<Versement>(ov, dialecte_plan);
    ASSERT_TRUE(vl);
    EXPECT_EQ(enc(*vl), enc(v));
    std::copy_n("SHA256:", 7, it);
    vl = tesku_objets::cbor::decoder<Versement>(ov, dialecte_plan);
    ASSERT_FALSE(vl);
    EXPECT_NE(vl.error().message().find("sha256:"), std::string::npos);
}

}  // namespace
