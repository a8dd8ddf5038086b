// What the request and reply readers accept and refuse, with the exact texts their peers
// show; a table of cases per reader rather than one test per case.
#include <gtest/gtest.h>

#include "essai.hpp"
#include "tesku_objets/cbor/codec.hpp"

using namespace essai;

namespace {

// One row of a reader table: what goes in and the exact text that must come back. Rows are
// independent, so a new edge case needs only a new row.
struct Cas {
    // Written as hex bytes, with spaces between them for reading, and quoted text that stands for
    // a CBOR text string, header byte included. `a1 'verbe' 'x'` is thus a one-entry map holding
    // the bytes a1 65 76 65 72 62 65 61 78.
    std::string entree;
    // Either `<reussite>`, when the input is accepted, or the whole refusal text, compared
    // character for character.
    std::string attendu;
};

// Wraps a request in a valid envelope, so that a refusal comes from the request itself. The header
// a2 promises exactly two entries, so the argument has to be one complete item; bytes after it
// fall outside the map.
std::string env(const std::string& requete) {
    return "a2 'schema' 01 'requete' " + requete;
}

// The tail of the unknown-verb message, shared by two tests. The comparison covers names, order
// and punctuation, so adding, renaming or moving a verb in the reader means the same change here.
const std::string verbes_connus =
    "`moteur_version`, `presence_etat`, `presence_enregistrer_cle`, `presence_repondre`, "
    "`reglages_ajouter_dossier`, `travaux_ouvrir`, `travaux_fin`, `travaux_lister`, "
    "`revue_cartes`, `revue_decider`, `revue_garder_le_reste`, `revue_tout_jeter`, "
    "`revue_detail`, `revue_appliquer`, `carnet_lire`, `carnet_verifier`, `retour_plan`, "
    "`retour_choisir`, `retour_etat`, `retour_restaurer`, `retour_executer`, "
    "`porte_retenues`, `porte_refuser`, `porte_envoi_essai`";

// {"reponse": tag, "corps": body}
std::string rep(const std::string& tag, const std::string& corps) {
    // With the tag first, the reader already knows which variant it is reading when the body
    // arrives and can decode it straight from the bytes.
    return "a2 'reponse' '" + tag + "' 'corps' " + corps;
}
// The same, body first.
std::string rep_t(const std::string& tag, const std::string& corps) {
    // Here the body arrives before its type is known, so it has to be held until the tag is read.
    // Only the key order differs from `rep`, which lets a test put down a change of outcome to
    // that holding step.
    return "a2 'corps' " + corps + " 'reponse' '" + tag + "'";
}

}  // namespace

// Covers the outer map alone: key order, byte-string keys, unknown keys, duplicates, missing
// fields and the width of `schema`. The range check is on size and not on a particular number:
// 19ffff (65535) passes, 1a00010000 (65536) does not fit a u16.
TEST(DecodageRequete, Enveloppe) {
    // Refusals come in reading order. An unknown verb in an envelope without `schema` reports the
    // verb, since missing fields are looked for only once the map is finished. A second `requete`
    // counts as a duplicate only inside the map: under a3 it is refused, while after a complete a2
    // map it is trailing data, which is accepted.
    const Cas cas[] = {
        {env("a1 'verbe' 'travaux_lister'"), "<reussite>"},
        {"a2 'requete' a1 'verbe' 'travaux_lister' 'schema' 01", "<reussite>"},
        {"a2 46736368656d61 01 47726571756574 65 a1 'verbe' 'travaux_lister'", "<reussite>"},
        {"a3 'x' a1 'y' 80 'schema' 01 'requete' a1 'verbe' 'travaux_lister'", "<reussite>"},
        {"a1 'requete' a1 'verbe' 'travaux_lister'", "missing field `schema`"},
        {"a1 'schema' 01", "missing field `requete`"},
        {"a0", "missing field `schema`"},
        {"a3 'schema' 01 'schema' 01 'requete' a0", "duplicate field `schema`"},
        {env("a1 'verbe' 'travaux_lister'") + " 'requete' 01", "<reussite>"},
        {"a3 'schema' 01 'requete' a1 'verbe' 'travaux_lister' 'requete' 01",
         "duplicate field `requete`"},
        {"a2 'schema' 19ffff 'requete' a1 'verbe' 'travaux_lister'", "<reussite>"},
        {"a2 'schema' 1a00010000 'requete' a1 'verbe' 'travaux_lister'",
         "invalid value: integer `65536`, expected u16"},
        {"a2 'schema' 20 'requete' a1 'verbe' 'travaux_lister'", "unexpected negative integer"},
        {"a2 'schema' 'x' 'requete' a1 'verbe' 'travaux_lister'",
         "invalid type: string, expected integer"},
        {"a1 'requete' a1 'verbe' 'inconnu'",
         "unknown variant `inconnu`, expected one of " + verbes_connus},
        {"a1 00 01", "invalid type: integer `0`, expected str or bytes"},
        {"83 01 02 03", "invalid type: sequence, expected map"},
        {"'x'", "invalid type: string, expected map"},
        {"d9d9f7 " + env("a1 'verbe' 'travaux_lister'"), "<reussite>"},
        {env("a1 'verbe' 'travaux_lister'") + " ff ff", "<reussite>"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed input tells which row
    // failed.
    for (const auto& c : cas) EXPECT_EQ(refus_requete(c.entree), c.attendu) << c.entree;
}

// Covers the request inside a valid envelope, in its two forms: a map with a `verbe` key at any
// position, or an array whose first element is the verb and whose other elements are the fields in
// order. Lengths in messages leave the verb out: `82 'travaux_ouvrir' '/d'` has two elements but
// reports length 1.
TEST(DecodageRequete, VerbeEtFormes) {
    // Field keys may be names or indexes. For `revue_detail`, 00 means `travail`, so giving both
    // is a duplicate; an index past the last field is ignored and a negative one refused. Optional
    // fields a map may omit can still be required in an array: `carnet_lire` passes as a map with
    // no fields, but its array needs both nulls. The i32 bounds show in `code_sortie`: 1a80000000
    // is 2147483648, one too many, while 3a7fffffff is -1 - 2147483647, the lowest value allowed.
    const Cas cas[] = {
        {"a2 'x' 01 'verbe' 'travaux_lister'", "<reussite>"},
        {"a2 'verbe' 'travaux_lister' 'verbe' 'travaux_lister'", "duplicate field `verbe`"},
        {"a1 'x' 01", "missing field `verbe`"},
        {"80", "missing field `verbe`"},
        {"a1 'verbe' 05", "invalid type: integer `5`, expected str or bytes"},
        {"a1 'verbe' 'Travaux_lister'",
         "unknown variant `Travaux_lister`, expected one of " + verbes_connus},
        {"a1 'verbe' c1 'travaux_lister'", "<reussite>"},
        {"c1 a1 'verbe' 'travaux_lister'",
         "invalid type: enum, expected internally tagged enum Requete"},
        {"'x'", "invalid type: string \"x\", expected internally tagged enum Requete"},
        {"a2 'verbe' 'travaux_lister' 'x' c1 00",
         "untagged and internally tagged enums do not support enum input"},
        {"a2 c24101 00 'verbe' 'travaux_lister'",
         "invalid type: integer `1` as u128, expected a type tag `verbe` or any other value"},
        {"a2 'verbe' 'inconnu' 'x' c1 00",
         "unknown variant `inconnu`, expected one of " + verbes_connus},
        {"83 'travaux_ouvrir' '/d' 'claude'", "<reussite>"},
        {"82 'travaux_ouvrir' '/d'",
         "invalid length 1, expected struct variant Requete::TravauxOuvrir with 2 elements"},
        {"84 'travaux_ouvrir' '/d' 'c' 'x'", "invalid length 3, expected 2 elements in sequence"},
        {"81 'revue_cartes'",
         "invalid length 0, expected struct variant Requete::RevueCartes with 1 element"},
        {"82 'revue_cartes' f6", "<reussite>"},
        {"81 'presence_etat'", "<reussite>"},
        {"82 'presence_etat' 00", "invalid length 1, expected 0 elements in sequence"},
        {"82 'presence_enregistrer_cle' 83 01 02 03", "<reussite>"},
        {"a1 'verbe' 'presence_enregistrer_cle'", "missing field `cle_publique`"},
        {"a3 'verbe' 'presence_enregistrer_cle' 'cle_publique' 80 'type_cle' f6",
         "invalid type: Option value, expected string or map"},
        {"a3 'verbe' 'presence_enregistrer_cle' 'cle_publique' 43010203 'type_cle' 'p256'",
         "invalid type: byte array, expected a sequence"},
        {"a2 'verbe' 'presence_enregistrer_cle' 'cle_publique' 81 190100",
         "invalid value: integer `256`, expected u8"},
        {"a3 'verbe' 'presence_enregistrer_cle' 'cle_publique' 80 'type_cle' 'rsa'",
         "unknown variant `rsa`, expected `ed25519` or `p256`"},
        {"a3 'verbe' 'reglages_ajouter_dossier' 'dossier' 41ff 'preuve' f6",
         "invalid value: byte array, expected a string"},
        {"a3 'verbe' 'revue_detail' 00 't' 01 'c'", "<reussite>"},
        {"a4 'verbe' 'revue_detail' 00 't' 01 'c' 02 'z'", "<reussite>"},
        {"a3 'verbe' 'revue_detail' 20 't' 01 'c'",
         "invalid type: integer `-1`, expected field identifier"},
        {"a4 'verbe' 'revue_detail' 'travail' 't' 00 't' 01 'c'", "duplicate field `travail`"},
        {"a1 'verbe' 'revue_decider'", "missing field `travail`"},
        {"a3 'verbe' 'revue_decider' 'travail' 't' 'carte' 'c'", "missing field `choix`"},
        {"a4 'verbe' 'revue_decider' 'travail' 't' 'carte' 'c' 'choix' a1 00 a0", "<reussite>"},
        {"a4 'verbe' 'revue_decider' 'travail' 't' 'carte' 'c' 'choix' a1 06 a0",
         "invalid value: integer `6`, expected variant index 0 <= i < 6"},
        {"a3 'verbe' 'travaux_fin' 'travail' 't' 'code_sortie' 1a80000000",
         "invalid value: integer `2147483648`, expected i32"},
        {"a3 'verbe' 'travaux_fin' 'travail' 't' 'code_sortie' 3a7fffffff", "<reussite>"},
        {"a3 'verbe' 'moteur_version' 'min' 81 01 'max' 82 01 00",
         "invalid length 1, expected a tuple of size 2"},
        {"a3 'verbe' 'moteur_version' 'min' 83 01 00 00 'max' 82 01 00",
         "invalid length 3, expected 2 elements in sequence"},
        {"a3 'verbe' 'moteur_version' 'min' 82 01 1a00011170 'max' 82 01 00",
         "invalid value: integer `70000`, expected u16"},
        // Journal, rollback and gate verbs.
        {"a1 'verbe' 'carnet_lire'", "<reussite>"},
        {"83 'carnet_lire' f6 f6", "<reussite>"},
        {"81 'carnet_lire'",
         "invalid length 0, expected struct variant Requete::CarnetLire with 2 elements"},
        {"a1 'verbe' 'retour_etat'", "missing field `travail`"},
        {"a2 'verbe' 'retour_etat' 'travail' f6", "invalid type: Option value, expected a string"},
        {"a2 'verbe' 'porte_refuser' 00 'a'", "<reussite>"},
        {"a2 'verbe' 'porte_refuser' 01 'a'", "missing field `action`"},
        {"a3 'verbe' 'porte_refuser' 'action' 'a' 00 'b'", "duplicate field `action`"},
        {"a5 'verbe' 'porte_envoi_essai' 'travail' 't' 'hote' 'h' 'chemin' '/' 'en_tetes' 80",
         "missing field `methode`"},
        {"a7 'verbe' 'porte_envoi_essai' 'travail' 't' 'methode' 'GET' 'hote' 'h' 'chemin' '/' "
         "'en_tetes' 80 'corps' 4161",
         "invalid type: byte array, expected a sequence"},
        {"a3 'verbe' 'retour_choisir' 'plan' 'p' 'choix' 81 82 'a' 'b'", "<reussite>"},
        {"a3 'verbe' 'retour_choisir' 'plan' 'p' 'choix' 81 81 'a'",
         "invalid length 1, expected a tuple of size 2"},
        {"a3 'verbe' 'retour_choisir' 'plan' 'p' 'choix' 81 83 'a' 'b' 'c'",
         "invalid length 3, expected 2 elements in sequence"},
        {"a3 'verbe' 'retour_choisir' 'plan' 'p' 'choix' 81 82 01 'b'",
         "invalid type: integer `1`, expected a string"},
        {"a3 'verbe' 'retour_choisir' 'plan' 'p' 'choix' 81 80",
         "invalid length 0, expected a tuple of size 2"},
        {"a3 'verbe' 'retour_restaurer' 'travail' 't' 'chemins' 'a'",
         "invalid type: string \"a\", expected a sequence"},
        {"a3 'verbe' 'retour_restaurer' 'travail' 't' 'chemins' 81 4161", "<reussite>"},
        {"83 'retour_etat' 't' 05", "invalid length 2, expected 1 element in sequence"},
        {"82 'retour_restaurer' 't'",
         "invalid length 1, expected struct variant Requete::RetourRestaurer with 3 elements"},
        {"a4 'verbe' 'retour_plan' 'travail' 't' 'preuve' f6 'preuve' 80",
         "duplicate field `preuve`"},
    };
    // Each row holds only the request, so the envelope is added here; the failure message shows
    // the row as written, without it.
    for (const auto& c : cas) EXPECT_EQ(refus_requete(env(c.entree)), c.attendu) << c.entree;
}

// The tables compare messages; this test pins the form that also names the kind of error. The same
// missing `travail` appears in the table as bare text and here inside `Semantic(None, ...)`.
TEST(DecodageRequete, RendusDesQuatreGenres) {
    // Reads `error()` only when decoding failed, and otherwise returns the same success marker as
    // the tables.
    auto rendu = [](const std::string& h) {
        auto r = api::lire_requete(cbor(h));
        return r ? std::string("<reussite>") : r.error().rendu();
    };
    EXPECT_EQ(rendu(env("a1 'verbe' 'retour_etat'")),
              "Semantic(None, \"missing field `travail`\")");
    // The bytes c3 28 are not valid UTF-8, since c3 needs a continuation byte after it. The number
    // is the offset of the string's header, not of the bad byte: 17 bytes of envelope, 1 for the
    // map header, 6 for `verbe`, 12 for `retour_etat` and 8 for `travail` put the 62 at offset 44.
    EXPECT_EQ(rendu(env("a2 'verbe' 'retour_etat' 'travail' 62c328")), "Syntax(44)");
    // The header 64 announces four bytes and one follows, so the input ends inside the string.
    // Only the kind is compared, which leaves the wording after it free.
    EXPECT_EQ(rendu(env("a2 'verbe' 'retour_etat' 'travail' 64 61")).substr(0, 3), "Io(");
    // 64 levels, the envelope map included, decode; 65 do not.
    auto imbrique = [&](int niveaux) {
        // The envelope and the request map are the first two levels. The nesting sits under a key
        // that no field uses, so the test also shows that ignored values count towards the depth.
        std::string h = env("a2 'verbe' 'travaux_lister' 'x' ");
        // The closing 80 is the last level, hence the 3 taken off: for 64, two maps, 61
        // one-element arrays and the empty array. Below 3 the loop adds nothing and the depth
        // stays at 3.
        for (int i = 0; i < niveaux - 3; ++i) h += "81 ";
        return h + "80";
    };
    EXPECT_EQ(rendu(imbrique(64)), "<reussite>");
    EXPECT_EQ(rendu(imbrique(65)), "RecursionLimitExceeded");
}

// Covers the outer map of a reply and its tag. Keys may come in either order and unknown ones are
// skipped. The tag must be a text string in the exact case: the bytes of `fait` sent as a byte
// string are refused.
TEST(DecodageReponse, EnveloppeEtEtiquette) {
    // The list of tags as the refusal prints it, in the same order. A new kind of reply has to be
    // added here at the position the reader gives it.
    const std::string dix_neuf =
        "`version`, `fait`, `presence_requise`, `preuve`, `presence_etat`, `travail_ouvert`, "
        "`fin_travail`, `travaux`, `revue`, `detail`, `decision`, `applique`, `carnet`, "
        "`integrite`, `plan_retour`, `etat_travail`, `retenues`, `verdict`, `erreur`";
    // A body without a tag reports the missing `reponse` whatever the body holds, because it
    // cannot be judged before its type is known. A repeated `reponse` is refused at the second
    // key, before the absence of `corps` is noticed.
    const Cas cas[] = {
        {rep("fait", "a1 'message' 'ok'"), "<reussite>"},
        {rep_t("fait", "a1 'message' 'ok'"), "<reussite>"},
        {"a4 'x' 01 'reponse' 'fait' 'y' a1 'z' 80 'corps' a1 'message' 'ok'", "<reussite>"},
        {"a1 'reponse' 'fait'", "missing field `corps`"},
        {"a1 'reponse' 'travaux'", "missing field `corps`"},
        {"a0", "missing field `reponse`"},
        {"a1 'corps' 80", "missing field `reponse`"},
        {rep("fait", "a1 'message' 'ok'") + "", "<reussite>"},
        {"a3 'reponse' 'fait' 'corps' a1 'message' 'ok' 'corps' 80", "duplicate field `corps`"},
        {"a2 'reponse' 'fait' 'reponse' 'fait'", "duplicate field `reponse`"},
        {rep("Fait", "a0"), "unknown variant `Fait`, expected one of " + dix_neuf},
        {"a2 'reponse' 4466616974 'corps' a0", "invalid type: bytes, expected enum"},
        {"a2 'reponse' 01 'corps' a0", "invalid type: integer `1`, expected enum"},
        {"d9d9f7 " + rep("fait", "a1 'message' 'ok'"), "<reussite>"},
        {"81 01", "invalid type: sequence, expected map"},
        {"'x'", "invalid type: string, expected map"},
    };
    for (const auto& c : cas) EXPECT_EQ(refus_reponse(c.entree), c.attendu) << c.entree;
}

// Runs each body through both key orders and pins both outcomes. They are not interchangeable:
// some bodies pass in one order and fail in the other, so a change to either path can alter a
// single column.
TEST(DecodageReponse, CorpsDansLesDeuxOrdres) {
    // Unlike `Cas`, the tag and body stay apart so that the loop can assemble them in both orders.
    struct CasCorps {
        // `direct` is the outcome with the tag first, `tampon` the outcome with the body first.
        std::string tag, corps, direct, tampon;
    };
    // Read directly, a byte string can serve as a list of integers, so 42 00ff is a valid
    // `reference`; once held, it stays a byte array and is refused. Conversely, a held body
    // accepts index keys and structs written as arrays, which the direct path refuses: `a1 00
    // 'ok'` fills `message` only when the body comes first. In the last row, 1f announces 31
    // bytes, matching the 62 hex digits, one byte short of the 32 that `nonce` needs.
    const CasCorps cas[] = {
        {"fait", "81 'ok'", "invalid type: sequence, expected struct variant Reponse::Fait",
         "invalid type: sequence, expected struct variant Reponse::Fait"},
        {"fait", "c1 a1 'message' 'ok'",
         "invalid type: enum, expected struct variant Reponse::Fait",
         "untagged and internally tagged enums do not support enum input"},
        {"fait", "f6", "invalid type: Option value, expected struct variant Reponse::Fait",
         "invalid type: Option value, expected struct variant Reponse::Fait"},
        {"preuve", "'ok'", "invalid type: string \"ok\", expected struct variant Reponse::Preuve",
         "invalid type: string \"ok\", expected struct variant Reponse::Preuve"},
        {"fait", "a2 'message' 'ok' 'message' 'ok'", "duplicate field `message`",
         "duplicate field `message`"},
        {"fait", "a1 00 'ok'", "invalid type: integer `0`, expected str or bytes", "<reussite>"},
        {"fait", "a1 'message' 4161", "invalid type: bytes, expected string", "<reussite>"},
        {"fait", "a1 'message' c1 'ok'", "<reussite>",
         "untagged and internally tagged enums do not support enum input"},
        {"version", "a1 'paquet' '0.1.0'", "missing field `interface`",
         "missing field `interface`"},
        {"version", "a3 'interface' 420103 'paquet' '0.1.0' 'developpement' f5", "<reussite>",
         "invalid type: byte array, expected a tuple of size 2"},
        {"version", "a3 'interface' 82 01 1a00011170 'paquet' '' 'developpement' f5",
         "invalid value: integer `70000`, expected u16",
         "invalid value: integer `70000`, expected u16"},
        {"version", "a3 'interface' 82 01 03 'paquet' '' 'developpement' 01", "expected bool",
         "invalid type: integer `1`, expected a boolean"},
        {"preuve", "a1 'reference' 81 190100", "invalid value: integer `256`, expected u8",
         "invalid value: integer `256`, expected u8"},
        {"preuve", "a1 'reference' 42 00ff", "<reussite>",
         "invalid type: byte array, expected a sequence"},
        {"fin_travail",
         "a5 'travail' 't' 'rouges' 1b0000000100000000 'oranges' 00 'vertes' 00 "
         "'tout_vert' f4",
         "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u32"},
        {"fin_travail", "a3 'travail' 't' 'rouges' 00 'oranges' 00", "missing field `vertes`",
         "missing field `vertes`"},
        {"travaux", "a0", "invalid type: map, expected array",
         "invalid type: map, expected a sequence"},
        {"travaux", "81 80", "invalid type: sequence, expected map",
         "invalid length 0, expected struct VueTravail with 5 elements"},
        {"travaux", "40", "<reussite>", "invalid type: byte array, expected a sequence"},
        {"retenues", "4107", "invalid type: integer `7`, expected struct VueAction",
         "invalid type: byte array, expected a sequence"},
        {"travaux", "f6", "invalid type: null, expected array",
         "invalid type: Option value, expected a sequence"},
        {"decision", "a3 00 f5 01 f4 02 03", "invalid type: integer `0`, expected str or bytes",
         "<reussite>"},
        {"erreur", "a3 'message' 'm' 'x' 81 a1 'y' 01 'code' ''", "<reussite>", "<reussite>"},
        {"verdict", "a0", "missing field `retenu`", "missing field `retenu`"},
        {"verdict", "a3 'retenu' f4 'action' f6 'action' 'a'", "duplicate field `action`",
         "duplicate field `action`"},
        {"retenues", "81 a4 'id' 'i' 'travail' 't' 'classe' 'Courriel' 'etat' 'retenue'",
         "unknown variant `Courriel`, expected one of `courriel`, `publication`, `achat`, "
         "`inscription`, `telechargement_executable`, `impression`, `connexion`, "
         "`transfert_volume`, `site_inconnu`, `suppression_en_ligne`, `reglage_compte`",
         "unknown variant `Courriel`, expected one of `courriel`, `publication`, `achat`, "
         "`inscription`, `telechargement_executable`, `impression`, `connexion`, "
         "`transfert_volume`, `site_inconnu`, `suppression_en_ligne`, `reglage_compte`"},
        {"retenues", "81 a4 'id' 'i' 'travail' 't' 'classe' 00 'etat' 'retenue'",
         "invalid type: integer `0`, expected enum",
         "invalid type: integer `0`, expected string or map"},
        {"retenues", "81 a3 'id' 'i' 'classe' 'achat' 'etat' 'retenue'", "missing field `travail`",
         "missing field `travail`"},
        {"plan_retour", "c1 a0", "missing field `plan`",
         "untagged and internally tagged enums do not support enum input"},
        {"plan_retour", "87 'p' 't' 80 00 00 00 80", "invalid type: sequence, expected map",
         "<reussite>"},
        {"plan_retour",
         "a7 'plan' 'p' 'travail' 't' 'lignes' 81 83 'a' 'R1' 'x' 'revient' 00 "
         "'modifie_depuis' 00 'ne_peut_pas_revenir' 00 'non_defaisables' 80",
         "invalid type: sequence, expected map", "<reussite>"},
        {"plan_retour",
         "a7 'plan' 'p' 'travail' 't' 'lignes' 81 a3 'chemin' 'a' 'cas' 'R1' "
         "'texte' 'x' 'revient' 00 'modifie_depuis' 00 'ne_peut_pas_revenir' 00 "
         "'non_defaisables' 80",
         "<reussite>", "<reussite>"},
        {"etat_travail",
         "a2 'fichiers' 81 a5 'chemin' 'a' 'nature' 'n' 'etat' 'e' 'restaurable' "
         "f5 'texte' 't' 'travail' 't'",
         "<reussite>", "<reussite>"},
        {"etat_travail", "a2 'travail' 't' 'fichiers' 99ffff",
         "Io(unexpected end of input: the data ends before the item)",
         "Io(unexpected end of input: the data ends before the item)"},
        {"presence_requise", "a2 'defi' 80 'pourquoi' 'p'", "invalid type: sequence, expected map",
         "invalid length 0, expected struct Defi with 6 elements"},
        {"presence_requise", "a2 'defi' a1 'emis' 00 'pourquoi' 'p'", "missing field `nonce`",
         "missing field `nonce`"},
        {"presence_requise",
         "a2 'defi' a1 'nonce' 58 1f" + std::string(62, '0') + " 'pourquoi' 'p'",
         "invalid length 31, expected an array of length 32",
         "invalid type: byte array, expected an array of length 32"},
    };
    // Both checks run for each row even if the first fails, so one run shows whether a change
    // touched one path or both.
    for (const auto& c : cas) {
        EXPECT_EQ(refus_reponse(rep(c.tag, c.corps)), c.direct) << c.tag << " " << c.corps;
        // In the 99ffff row the array announces 65535 elements. In this order it takes the
        // `reponse` key and its tag as its first two elements and then runs out of data, so the
        // error is the same as with the tag first.
        EXPECT_EQ(refus_reponse(rep_t(c.tag, c.corps)), c.tampon) << c.tag << " " << c.corps;
    }
}

// Holding the body must neither add a level nor restart the count, so the limit falls at the same
// depth in both orders.
TEST(DecodageReponse, SoixanteQuatreNiveauxDansLesDeuxOrdres) {
    // The envelope, the body map, then arrays under a key of no field.
    auto corps = [](int niveaux) {
        // `message` is supplied so that the body is otherwise valid and depth alone decides the
        // outcome.
        std::string h = "a2 'message' 'ok' 'x' ";
        // Same count as for requests: two maps, then niveaux - 3 arrays, then the closing empty
        // one.
        for (int i = 0; i < niveaux - 3; ++i) h += "81 ";
        return h + "80";
    };
    // The list holds pointers to the two helpers, so `rep` and `rep_t` must keep the same
    // signature for its type to be deduced.
    for (auto forme : {rep, rep_t}) {
        EXPECT_EQ(refus_reponse(forme("fait", corps(64))), "<reussite>");
        EXPECT_EQ(api::lire_enveloppe_reponse(cbor(forme("fait", corps(65)))).error().rendu(),
                  "RecursionLimitExceeded");
    }
}

TEST(Decodage, PaireDeChoixDonneeEnChaineDOctets) {
    // Tag-first path: a card's choice pair given as a byte string is refused at its first byte,
    // under the choice's own name.
    using Paires = std::vector<std::pair<tesku_objets::Choix, std::string>>;
    // An array of one element, 81, whose element is the two-byte string 01 02 where a pair is
    // expected. Taken as a sequence, the string offers the integer 1 as the pair's first half.
    const std::vector<std::uint8_t> octets{0x81, 0x42, 0x01, 0x02};
    // Decodes the list alone, with no reply envelope, under the API's own dialect.
    auto r = tesku_objets::cbor::decoder<Paires>(octets, tesku_service::api::dialecte_api);
    // ASSERT ends the test here if decoding succeeded, so `error()` below is read only when there
    // is one.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid type: integer `1`, expected enum Choix");
    // An empty byte string has no first byte to refuse, so the failure moves from the choice to
    // the pair: zero elements where two are needed.
    const std::vector<std::uint8_t> vide{0x81, 0x40};
    EXPECT_EQ(tesku_objets::cbor::decoder<Paires>(vide, tesku_service::api::dialecte_api)
                  .error()
                  .message(),
              "invalid length 0, expected a tuple of size 2");
}
