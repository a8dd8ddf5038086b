// The journal's records: the worked encodings, the reading rules and the summary checks.
#include <gtest/gtest.h>

#include "commun.hpp"
#include "tesku_objets/cbor/codec.hpp"

namespace essai {
namespace {

using namespace resume;

// The parameter type does the work here: any record passed in converts to Resume first, so the
// bytes start with a one-entry map whose key names the kind. Calling cbor::encoder on the bare
// record, as other tests below do, gives the inner map alone.
std::vector<std::uint8_t> encoder_resume(const Resume& r) {
    return cbor::encoder(r, cbor::dialecte_journal).value();
}
// Returns the message of a failed read. A read that succeeds gives a marker no error message
// equals, so a test expecting a refusal fails with readable text instead of asking a success for
// its error.
template <class T>
std::string erreur_lecture(const std::vector<std::uint8_t>& o) {
    auto r = cbor::decoder<T>(o, cbor::dialecte_journal);
    return r ? "<reussite>" : r.error().message();
}

// Two references built here differ only in their address, which repeats `octet` over its 32 bytes.
// Digest and size are constants and don't describe the same content: the size says 5 while the
// digest is that of one character. Encoding and reading don't compare the two.
RefVersion ref(std::uint8_t octet) {
    RefVersion v;
    v.adresse.octets.fill(octet);
    v.condense = Condense::de_octets(std::string_view("x"));
    v.taille = 5;
    return v;
}

TEST(Enregistrements, EncodagesDonnesEnExemple) {
    // a1 opens the one-entry map, 6c announces the 12 characters of TRAVAIL_CLOS, and a3 opens the
    // record's three entries: etat_final, gardes and jetes. Small counts such as 2 and 0 fit in
    // their own head byte.
    EXPECT_EQ(encoder_resume(ClosCarnet{EtatTravail::Clos, 2, 0}),
              hexa("a1 6c 5452415641494c5f434c4f53 a3 6a 657461745f66696e616c 64 636c6f73 66 "
                   "676172646573 02 65 6a65746573 00"));
    // 14 bytes for the outer map and kind, 1 for the inner map, then 16 for etat_final with its
    // value, 8 for gardes and 7 for jetes: 46.
    EXPECT_EQ(encoder_resume(ClosCarnet{EtatTravail::Clos, 2, 0}).size(), 46u);
    // A setting's value is itself a one-entry map naming its type, here a1 66 "entier" 02, so a
    // reader can tell an integer from a code or a path. The name takes head 71, a text of 17
    // characters.
    EXPECT_EQ(encoder_resume(ReglageCarnet{"dossiers_couverts", ValeurEntier{2}, ValeurEntier{3}}),
              hexa("a1 67 52 45 47 4c 41 47 45 a3 63 6e 6f 6d 71 64 6f 73 73 69 65 72 73 5f 63 6f "
                   "75 76 65 72 74 73 68 61 6e 63 69 65 6e 6e 65 a1 66 65 6e 74 69 65 72 02 68 6e "
                   "6f 75 76 65 6c 6c 65 a1 66 65 6e 74 69 65 72 03"));
    EXPECT_EQ(encoder_resume(CompteCarnet{1, EvenementCompte::Promu}),
              hexa("a1 66 43 4f 4d 50 54 45 a2 67 63 72 65 6e 65 61 75 01 69 65 76 65 6e 65 6d 65 "
                   "6e 74 65 70 72 6f 6d 75"));
    // CBOR stores a negative number n as -1 - n under major type 1: -5 becomes 4, and 0x20 + 4 is
    // 0x24.
    EXPECT_EQ(cbor::encoder(ValeurReglage{ValeurEntier{-5}}, cbor::dialecte_journal).value(),
              hexa("a1 66 65 6e 74 69 65 72 24"));
    // Shortest heads: 23, 24, 256, and a 32-byte address as a byte string.
    const auto v = cbor::encoder(ref(0xAB), cbor::dialecte_journal).value();
    EXPECT_EQ(v[0], 0xA3);
    // Offset 9 follows the map head (1 byte) and the key `adresse` (1 head byte and 7 letters). 58
    // announces a byte string whose length is in the next byte, and 20 is 32. An array of integers
    // would begin with 98 instead.
    EXPECT_EQ(std::vector<std::uint8_t>(v.begin() + 9, v.begin() + 11), hexa("5820"));
}

// Every kind reads back equal to what was written.
TEST(Enregistrements, LesVingtEtUnGenresFontLAllerRetour) {
    FichierFusion modifie{"a/b.txt",
                          std::nullopt,
                          TypeEntree::Fichier,
                          NatureChangement::Modification,
                          ref(1),
                          Condense{},
                          false,
                          ref(2),
                          std::nullopt};
    // The samples stand in the order of the alternatives of Resume, because the loop below
    // compares each one's index with its position. A new kind needs its sample at the matching
    // place and a new count. Between them they also exercise empty and filled optionals, nested
    // lists and a pair.
    const std::vector<Resume> resumes{
        OuvertureCarnet{
            "claude", "1.2.3+b", std::nullopt, {Surface::Fichiers}, 1, ModeBureau::SansEcran},
        TransitionCarnet{EtatTravail::Prepare, EtatTravail::EnCours, std::nullopt,
                         ModeBureau::MemeBureau},
        CartesCarnet{{{CouleurCarnet::Rouge, 1}},
                     {{"C-07", 2}},
                     {{"d1", {}}},
                     IntituleCarte{"g", {ParametreNombre{12}, ParametreChemin{"a/b"}}}},
        DecisionCarnet{"c1", "C-01", {"g", {}}, Choix::Vu, true, {}},
        RetenueCarnet{"a1",
                      PhaseRetenue::Resultat,
                      ClasseAction::Achat,
                      "r",
                      Condense::de_octets(std::string_view("")),
                      {"x@y", std::pair<std::uint64_t, std::string>{3, "EUR"}, "site.fr", 9},
                      DecisionAction{Connexion{ChoixConnexion::Lecture, DureePret::SeptJours}},
                      Decideur::Aidant,
                      NiveauPresence::Hello,
                      17,
                      200},
        FusionCarnet{{modifie}, {"a"}, true, true},
        DefaireCarnet{
            "t1", {{modifie, CasRetour::R2U}}, {{"x", RaisonRetrait::Retention}}, {}, true},
        ClosCarnet{EtatTravail::Abandonne, 0, 0},
        OubliCarnet{3},
        PurgeCarnet{MotifPurge::Place, 2, {"t1"}},
        ReglageCarnet{"n", std::nullopt, ValeurCode{"c"}},
        AidantCarnet{"as", EvenementAidant::Droits, {DroitAidant::Alertes}, DetailAidant::Dossiers},
        CompteCarnet{255, EvenementCompte::Supprime},
        PersistanceCarnet{2, {GenrePersistance::EtatAssistant}, Choix::Vu, false},
        PretOuvertCarnet{
            {"a.fr", PorteePret::Complete, ModePret::PretDirect, DureePret::TrenteJours, "m"}},
        PretRevoqueCarnet{
            {"a.fr", PorteePret::Lecture, ModePret::Connecteur, DureePret::Travail, std::nullopt}},
        PretRefuseCarnet{{"a.fr", PorteePret::Brouillon, ModePret::Substitution,
                          DureePret::SeptJours, std::nullopt}},
        SecretArreteCarnet{"a.fr", 4},
        SignalCarnet{"F04b", "echeance_repoussee", 1},
        SceauCarnet{1, 6, Condense::de_octets(std::string_view("e"))},
        IncidentCarnet{"F06", "QZ-C10"},
    };
    // With 21 samples and each index equal to its position, no kind can be listed twice or left
    // out of positions 0 to 20.
    ASSERT_EQ(resumes.size(), 21u);
    for (std::size_t i = 0; i < resumes.size(); ++i) {
        EXPECT_EQ(resumes[i].index(), i);
        const auto o = encoder_resume(resumes[i]);
        auto lu = cbor::decoder<Resume>(o, cbor::dialecte_journal);
        // Has to stop the test, since the next line dereferences the result. The index is printed
        // because all kinds share this loop.
        ASSERT_TRUE(lu) << i << " " << lu.error().message();
        EXPECT_EQ(*lu, resumes[i]) << i;
        // The samples must also satisfy the content rules, so each one doubles as an accepted case
        // for the Validation test, which mostly lists refusals.
        EXPECT_TRUE(resumes[i].valider()) << i;
    }
}

TEST(Enregistrements, FormesParticulieres) {
    FichierFusion f{"a",
                    std::nullopt,
                    TypeEntree::Fichier,
                    NatureChangement::Creation,
                    std::nullopt,
                    std::nullopt,
                    false,
                    std::nullopt,
                    std::nullopt};
    // Nine members but seven entries: version_apres and mode_avant are left out when empty,
    // whereas chemin_avant, version_avant and condense_apres are written even with no value.
    // Filling version_apres below brings the count to eight.
    EXPECT_EQ(cbor::encoder(f, cbor::dialecte_journal).value()[0], 0xA7);
    f.version_apres = ref(3);
    EXPECT_EQ(cbor::encoder(f, cbor::dialecte_journal).value()[0], 0xA8);
    // FusionCarnet has four members, yet its map announces three: a false `restauration` is left
    // out. Index 8 is the inner map's head, after one byte for the outer map, one for the text
    // head and six letters.
    const auto fusion = encoder_resume(FusionCarnet{{}, {}, false, false});
    EXPECT_EQ(fusion[8], 0xA3);  // after a1 66 "FUSION"
    // "restauration": false, written by someone else, reads as false.
    auto lu = cbor::decoder<FusionCarnet>(
        hexa("a4 68 6669636869657273 80 6e 646f7373696572735f63726565 73 80 66 7265707269 73 f4 "
             "6c 7265737461757261 74696f6e f4"),
        cbor::dialecte_journal);
    ASSERT_TRUE(lu) << lu.error().message();
    EXPECT_FALSE(lu->restauration);
    // The tag of a decision may come last; other keys inside it are skipped.
    auto d = cbor::decoder<DecisionAction>(
        hexa("a2 65 6475726565 62 376a 68 6465636973696f6e 67 656e766f796572"),
        cbor::dialecte_journal);
    ASSERT_TRUE(d) << d.error().message();
    // `duree` arrives before `decision`, so the reader has to hold the 7j until the tag tells it
    // which alternative the duration belongs to.
    EXPECT_EQ(*d, DecisionAction{Envoyer{DureePret::SeptJours}});
    // The tag says connexion and `choix` is present, so what is missing is judged against the
    // members of that alternative, after the tag is known.
    EXPECT_EQ(erreur_lecture<DecisionAction>(hexa(
                  "a2 68 6465636973696f6e 69 636f6e6e6578696f6e 65 63686f6978 67 6c656374757265")),
              "missing field `duree`");
    // ne_pas_envoyer comes with an extra key, `motif`, holding the integer 1. The read still
    // succeeds, unlike that of a plain record such as RefVersion, which refuses an unknown key.
    EXPECT_TRUE(cbor::decoder<DecisionAction>(
        hexa("a2 68 6465636973696f6e 6e 6e655f7061735f656e766f796572 65 6d6f746966 01"),
        cbor::dialecte_journal));
    // Names inside it may come as byte strings too, like every name of the journal.
    auto octets = cbor::decoder<DecisionAction>(
        hexa("a3 68 6465636973696f6e 49 636f6e6e6578696f6e 65 63686f6978 47 6c656374757265 "
             "65 6475726565 42 376a"),
        cbor::dialecte_journal);
    ASSERT_TRUE(octets) << octets.error().message();
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // comma inside Connexion{...} would otherwise split the macro's arguments. The values come as
    // 49, 47 and 42, byte strings of 9, 7 and 2 bytes, and give the same result as text.
    EXPECT_EQ(*octets, (DecisionAction{Connexion{ChoixConnexion::Lecture, DureePret::SeptJours}}));
    // Counters skip what they do not know; every other record refuses it.
    Compteurs c;
    auto o = cbor::encoder(c, cbor::dialecte_journal).value();
    // The encoder writes nine entries for zeroed counters. The head must be raised to ten along
    // with the bytes appended below, 61 'z' as key and 01 as value, or the map's count would no
    // longer match its content.
    o[0] = 0xAA;
    o.push_back(0x61);
    o.push_back('z');
    o.push_back(0x01);
    EXPECT_TRUE(cbor::decoder<Compteurs>(o, cbor::dialecte_journal));
}

// The counters as a journal written before the tenth counter knew them.
struct CompteursNeuf {
    // These are the members of Compteurs without noms_refuses, in the same order, so one list of
    // numbers can initialise either type.
    std::uint64_t ouverts_chez_la_personne = 0, en_ligne_seulement = 0, phototheque_exclue = 0,
                  liens_exclus = 0, liens_durs_refuses = 0, hors_travail = 0,
                  crees_puis_supprimes = 0, lecture_seule_taille = 0, attributs_retires = 0;
    // Without this the older reader would refuse the tenth key, since records reject unknown
    // fields unless they ask for this. The test below relies on it to read ten-entry bytes as nine
    // counters.
    static constexpr cbor::Inconnues inconnues = cbor::Inconnues::Ignorees;
    friend bool operator==(const CompteursNeuf&, const CompteursNeuf&) = default;
    // Names and order have to stay the ones Compteurs writes, because the test compares the two
    // encodings byte for byte.
    static constexpr auto champs = std::tuple{
        cbor::champ("ouverts_chez_la_personne", &CompteursNeuf::ouverts_chez_la_personne),
        cbor::champ("en_ligne_seulement", &CompteursNeuf::en_ligne_seulement),
        cbor::champ("phototheque_exclue", &CompteursNeuf::phototheque_exclue),
        cbor::champ("liens_exclus", &CompteursNeuf::liens_exclus),
        cbor::champ("liens_durs_refuses", &CompteursNeuf::liens_durs_refuses),
        cbor::champ("hors_travail", &CompteursNeuf::hors_travail),
        cbor::champ("crees_puis_supprimes", &CompteursNeuf::crees_puis_supprimes),
        cbor::champ("lecture_seule_taille", &CompteursNeuf::lecture_seule_taille),
        cbor::champ("attributs_retires", &CompteursNeuf::attributs_retires)};
};

// The counter of refused names is stored without breaking either age of reader: at zero the
// bytes are those of the nine counters; otherwise an older reader skips it, and a newer one
// reads an older entry as zero.
TEST(Enregistrements, CompteurDesNomsRefusesLuDesDeuxAges) {
    // Nine different values, so that two counters swapped by name or position would show in the
    // comparison.
    const CompteursNeuf ancien{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto octets_anciens = cbor::encoder(ancien, cbor::dialecte_journal).value();
    Compteurs c{1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    EXPECT_EQ(cbor::encoder(c, cbor::dialecte_journal).value(), octets_anciens);
    // Both decoding modes must give the same answer, each for a new reader on old bytes, a new
    // reader on new bytes and an old reader on new bytes.
    for (const auto mode : {cbor::Mode::Direct, cbor::Mode::Tampon}) {
        auto lu = cbor::decoder<Compteurs>(octets_anciens, cbor::dialecte_journal, mode);
        ASSERT_TRUE(lu) << lu.error().message();
        EXPECT_EQ(*lu, c);
        c.noms_refuses = 4;
        const auto octets = cbor::encoder(c, cbor::dialecte_journal).value();
        // 0xAA is a map of ten entries: a non-zero noms_refuses is written, while at zero the same
        // record was a map of nine.
        EXPECT_EQ(octets[0], 0xAA);
        auto neuf = cbor::decoder<Compteurs>(octets, cbor::dialecte_journal, mode);
        ASSERT_TRUE(neuf) << neuf.error().message();
        EXPECT_EQ(neuf->noms_refuses, 4u);
        auto vieux = cbor::decoder<CompteursNeuf>(octets, cbor::dialecte_journal, mode);
        ASSERT_TRUE(vieux) << vieux.error().message();
        EXPECT_EQ(*vieux, ancien);
        // The next pass compares what it reads from the nine-counter bytes with `c`, so the tenth
        // counter must be back at zero before the loop turns.
        c.noms_refuses = 0;
    }
}

// A changed-file record as a journal written before earlier modes were kept.
struct FichierFusionSansMode {
    // The members of FichierFusion less mode_avant. There is no equality operator because this
    // type is only written: the test compares its bytes and reads them back as FichierFusion.
    std::string chemin;
    std::optional<std::string> chemin_avant;
    TypeEntree type_entree = TypeEntree::Fichier;
    NatureChangement nature = NatureChangement::Creation;
    std::optional<RefVersion> version_avant;
    std::optional<Condense> condense_apres;
    bool sans_retour = false;
    std::optional<RefVersion> version_apres;
    // Only version_apres is left out when empty; the other optionals keep their entry. Changing
    // that for one of them would change the bytes the test takes as reference.
    static constexpr auto champs = std::tuple{
        cbor::champ("chemin", &FichierFusionSansMode::chemin),
        cbor::champ("chemin_avant", &FichierFusionSansMode::chemin_avant),
        cbor::champ("type_entree", &FichierFusionSansMode::type_entree),
        cbor::champ("nature", &FichierFusionSansMode::nature),
        cbor::champ("version_avant", &FichierFusionSansMode::version_avant),
        cbor::champ("condense_apres", &FichierFusionSansMode::condense_apres),
        cbor::champ("sans_retour", &FichierFusionSansMode::sans_retour),
        cbor::champ_omis_si_vide("version_apres", &FichierFusionSansMode::version_apres)};
};

// A record without an earlier mode keeps the bytes it always had, and reads back as such; one
// with it keeps the mode.
TEST(Enregistrements, ModeDAvantEcritSeulementQuandIlSert) {
    const FichierFusionSansMode ancien{"a.sh",
                                       std::nullopt,
                                       TypeEntree::Fichier,
                                       NatureChangement::Suppression,
                                       std::nullopt,
                                       std::nullopt,
                                       false,
                                       std::nullopt};
    const auto octets_anciens = cbor::encoder(ancien, cbor::dialecte_journal).value();
    // Only the path and the nature are set. The byte comparison therefore also fixes the defaults
    // of FichierFusion: type_entree must start as Fichier, sans_retour as false and the optionals
    // empty.
    FichierFusion f;
    f.chemin = "a.sh";
    f.nature = NatureChangement::Suppression;
    EXPECT_EQ(cbor::encoder(f, cbor::dialecte_journal).value(), octets_anciens);
    auto lu = cbor::decoder<FichierFusion>(octets_anciens, cbor::dialecte_journal);
    ASSERT_TRUE(lu) << lu.error().message();
    // The absent key gives an empty mode_avant and not a mode of 0, as `f` has never had one set
    // at this point.
    EXPECT_EQ(*lu, f);
    // An octal literal, 493 in decimal. Once set, the mode adds its own entry and has to come back
    // unchanged.
    f.mode_avant = 0755;
    auto neuf = cbor::decoder<FichierFusion>(cbor::encoder(f, cbor::dialecte_journal).value(),
                                             cbor::dialecte_journal);
    ASSERT_TRUE(neuf) << neuf.error().message();
    EXPECT_EQ(neuf->mode_avant, 0755u);
}

TEST(Enregistrements, ReglesDeLecture) {
    auto r = cbor::encoder(ref(7), cbor::dialecte_journal).value();
    // Raises the count from three to four to cover the key `x` added below with an empty map as
    // its value. The bytes remain well-formed CBOR, so the refusal can only come from the unknown
    // name.
    r[0] = 0xA4;
    r.insert(r.end(), {0x61, 'x', 0xA0});
    EXPECT_EQ(erreur_lecture<RefVersion>(r),
              "unknown field `x`, expected one of `adresse`, `condense`, `taille`");
    // An address as 32 integers is the same address; 31 bytes is not one.
    std::vector<std::uint8_t> tableau{0xA3, 0x67, 'a', 'd', 'r', 'e', 's', 's', 'e', 0x98, 0x20};
    // 98 20 opened an array of 32 elements, and each 07 is one small integer, giving the address
    // that ref(7) fills in.
    for (int i = 0; i < 32; ++i) tableau.push_back(0x07);
    const auto bonne = cbor::encoder(ref(7), cbor::dialecte_journal).value();
    // 43 is where `condense` begins: 1 byte of map head, 8 for the key `adresse`, 2 for the byte
    // string's head and 32 of address. The rest is taken over unchanged.
    tableau.insert(tableau.end(), bonne.begin() + 43, bonne.end());
    EXPECT_EQ(cbor::decoder<RefVersion>(tableau, cbor::dialecte_journal).value(), ref(7));
    auto courte = bonne;
    // Index 10 is the length byte of the address. Lowering it to 31 and dropping one address byte
    // keeps the rest aligned, so the reader meets a sound byte string of the wrong size instead of
    // broken CBOR.
    courte[10] = 0x1F;
    courte.erase(courte.begin() + 11);
    EXPECT_EQ(erreur_lecture<RefVersion>(courte), "32 octets attendus");
    // 1a carries a four-byte integer, 0x00011170, which is 70000 and above the 65535 that a u16
    // holds. The value is refused, not truncated.
    EXPECT_EQ(erreur_lecture<carnet::Corps>(hexa("a1 66 736368656d61 1a 00011170")),
              "invalid value: integer `70000`, expected u16");
    // Kind names are case-sensitive. Only the start of the list is checked, so adding kinds later
    // doesn't disturb this line.
    EXPECT_NE(erreur_lecture<Genre>(hexa("6e 7472617661696c5f6f7576657274"))
                  .find("unknown variant `travail_ouvert`, expected one of `TRAVAIL_OUVERT`"),
              std::string::npos);
    // A RETENUE body with a twelfth key.
    RetenueCarnet rt;
    auto o = cbor::encoder(rt, cbor::dialecte_journal).value();
    o[0] = 0xAC;
    o.insert(o.end(), {0x61, 'q', 0x00});
    // Forty characters end inside the first field name, which avoids repeating all eleven names
    // here. Reaching 0xAC with one added key also shows that a default RETENUE writes all eleven
    // entries.
    EXPECT_EQ(erreur_lecture<RetenueCarnet>(o).substr(0, 40),
              "unknown field `q`, expected one of `acti");
    // With nothing present, the message names one field only, the first of the record's list.
    EXPECT_EQ(erreur_lecture<RetenueCarnet>(hexa("a0")), "missing field `action`");
    // 19 0100 is 256, one more than a u8 can hold; the round trip above covers 255, the largest
    // accepted.
    EXPECT_EQ(
        erreur_lecture<CompteCarnet>(hexa("a2 67 6372656e656175 19 0100 69 6576656e656d656e74 "
                                          "65 70726f6d75")),
        "invalid value: integer `256`, expected u8");
}

TEST(Enregistrements, EnveloppeEtCorps) {
    carnet::Entree e{3, Condense{}, Genre::Signal, std::nullopt, 9, Auteur::Personne, {1, 2}, {}};
    auto o = carnet::encoder_entree(e).value();
    // Eight entries become nine. The added key `x` holds a map that itself holds an empty array,
    // so the envelope's reader must skip a nested value whole, not just one byte or one head.
    o[0] = 0xA9;
    o.insert(o.end(), {0x61, 'x', 0xA1, 0x61, 'y', 0x80});
    EXPECT_EQ(carnet::decoder_entree(o), e);
    // The cap is checked before anything is decoded.
    std::vector<std::uint8_t> grand = carnet::encoder_entree(e).value();
    // One byte over the limit, filled up with zeros after a valid entry.
    grand.resize(cbor::plafond + 1);
    EXPECT_FALSE(carnet::decoder_entree(grand));
    // The body alone now fills the cap, so the envelope around it goes over. Writing refuses this
    // too, which keeps the journal from holding an entry its own reader would reject.
    e.corps.resize(cbor::plafond);
    auto trop = carnet::encoder_entree(e);
    ASSERT_FALSE(trop);
    EXPECT_NE(trop.error().texte().find("au-delà du plafond de 1 Mo"), std::string::npos);
}

TEST(Enregistrements, Validation) {
    const std::string long96(96, 'a');
    // `refus` is empty for a record that must be accepted; otherwise it is the exact message
    // expected from valider().
    struct Cas {
        Resume r;
        std::optional<std::string> refus;
    };
    // Many cases sit at a limit: an identifier of 96 characters passes and one of 97 doesn't. A
    // recipient may hold é but not a no-break space. Former paths are checked like current ones,
    // 0xff being invalid UTF-8, and a setting has both its old and its new value checked.
    const std::vector<Cas> cas{
        {OuvertureCarnet{long96, {}, {}, {}, 0, {}}, std::nullopt},
        {OuvertureCarnet{long96 + "a", {}, {}, {}, 0, {}}, "assistant : identifiant mal formé"},
        {OuvertureCarnet{"", {}, {}, {}, 0, {}}, "assistant : identifiant mal formé"},
        {OuvertureCarnet{"a", "1 2", {}, {}, 0, {}}, "assistant_version : version mal formée"},
        {FusionCarnet{{{"a//b", {}, {}, {}, {}, {}, true, {}, {}}}, {}, false, false},
         "chemin relatif mal formé"},
        {FusionCarnet{
             {{"a/b", std::string("\xff"), {}, {}, {}, {}, true, {}, {}}}, {}, false, false},
         "chemin relatif mal formé"},
        {SecretArreteCarnet{"A.fr", 1}, "domaine mal formé"},
        {SecretArreteCarnet{std::string(254, 'a'), 1}, "domaine mal formé"},
        {RetenueCarnet{"a", {}, {}, "r", {}, {"x\u00a0y", {}, {}, {}}, {}, {}, {}, {}, {}},
         "destinataire mal formé"},
        {RetenueCarnet{"a", {}, {}, "r", {}, {"élodie", {}, {}, {}}, {}, {}, {}, {}, {}},
         std::nullopt},
        {RetenueCarnet{"a",
                       {},
                       {},
                       "r",
                       {},
                       {{}, std::pair<std::uint64_t, std::string>{1, "eur"}, {}, {}},
                       {},
                       {},
                       {},
                       {},
                       {}},
         "devise hors ISO 4217"},
        {SignalCarnet{"F4", "s", 1}, "composant mal formé"},
        {SignalCarnet{"F04c", "s", 1}, "composant mal formé"},
        {IncidentCarnet{"F10", "QZ-c10"}, "code QZ- mal formé"},
        {IncidentCarnet{"F10", "QZ-C1"}, "code QZ- mal formé"},
        {ReglageCarnet{"n", ValeurCode{""}, {}}, "code : identifiant mal formé"},
        {ReglageCarnet{"n", {}, ValeurChemin{"/a"}}, "chemin relatif mal formé"},
        {DecisionCarnet{"c", "r", {std::string(97, 'g'), {}}, {}, false, {}},
         "gabarit : identifiant mal formé"},
        {PurgeCarnet{{}, 1, {"a b"}}, "travail : identifiant mal formé"},
        {SceauCarnet{}, std::nullopt},
    };
    for (const auto& c : cas) {
        const auto v = c.r.valider();
        // Turns the result into the same optional as `refus`, so one comparison covers acceptance,
        // refusal and wording. The kind's index is printed to find the failing case.
        EXPECT_EQ(v ? std::nullopt : std::optional(v.error()), c.refus) << c.r.index();
    }
}

TEST(Enregistrements, VersionsNommees) {
    FichierFusion cree{"c", {}, TypeEntree::Fichier, NatureChangement::Creation, {}, {}, false,
                       {},  {}};
    FichierFusion modifie{
        "m",    {}, TypeEntree::Fichier, NatureChangement::Modification, ref(1), {}, false,
        ref(2), {}};
    const Resume r = FusionCarnet{{cree, modifie}, {}, false, false};
    // The created file names no version and adds nothing. The modified one gives its earlier
    // version, then its later one, and the comparison holds that order.
    EXPECT_EQ(r.refs_versions(), (std::vector<RefVersion>{ref(1), ref(2)}));
    // A kind that carries no file versions answers with an empty list, so callers can ask any
    // Resume.
    EXPECT_TRUE(Resume(ClosCarnet{}).refs_versions().empty());
}

}  // namespace
}  // namespace essai
