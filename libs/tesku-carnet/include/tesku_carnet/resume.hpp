// The summaries of the 21 kinds of journal entry, every record inside them, and the stored
// version reference. Each record declares its fields once, in wire order; the journal's CBOR
// codec derives writer, readers and error texts from those tables. A summary is checked
// (valider) before it is journalled, so that the signed record holds only well-formed texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "socle/resultat.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_objets/cbor/champs.hpp"
#include "tesku_objets/condense.hpp"
#include "tesku_objets/listes.hpp"
#include "tesku_objets/resume_hote.hpp"

namespace tesku_carnet {

namespace cbor = tesku_objets::cbor;
using namespace std::string_view_literals;
using crypto::Adresse;
using tesku_objets::Auteur;
using tesku_objets::CasRetour;
using tesku_objets::Choix;
using tesku_objets::ChoixConnexion;
using tesku_objets::ClasseAction;
using tesku_objets::Decideur;
using tesku_objets::DureePret;
using tesku_objets::EtatTravail;
using tesku_objets::Genre;
using tesku_objets::ModeBureau;
using tesku_objets::NatureChangement;
using tesku_objets::NiveauPresence;
using tesku_objets::RaisonRetrait;
using tesku_objets::TypeEntree;
using tesku_objets::condense::Condense;

// A stored file version, as the store returns it and as entries and plans name it.
struct RefVersion {
    // The address finds the object in the store, since chemin_objet builds a path from it, while
    // the digest and the size travel beside it. Equality takes all three members, so two
    // references with one address but different sizes are not equal.
    Adresse adresse;
    Condense condense;
    std::uint64_t taille = 0;
    friend bool operator==(const RefVersion&, const RefVersion&) = default;
    // The codec sees only what this table lists: a member left out would still count in operator==
    // but never reach the wire. The quoted key, not the member's name, is what entries already
    // written carry, so a member can be renamed freely while a changed key no longer matches them.
    static constexpr auto champs = std::tuple{cbor::champ("adresse", &RefVersion::adresse),
                                              cbor::champ("condense", &RefVersion::condense),
                                              cbor::champ("taille", &RefVersion::taille)};
};

}  // namespace tesku_carnet

namespace tesku_carnet::resume {

// --- Card title

struct ParametreNombre {
    std::uint64_t valeur = 0;
    static constexpr std::string_view nom_variante = "nombre";
    static constexpr bool enveloppe = true;
    // The key repeats nom_variante exactly. The six records marked enveloppe (two card parameters,
    // four setting values) all keep the two texts equal, so change them together.
    static constexpr auto champs = std::tuple{cbor::champ("nombre", &ParametreNombre::valeur)};
    friend bool operator==(const ParametreNombre&, const ParametreNombre&) = default;
};
struct ParametreChemin {
    std::string valeur;
    static constexpr std::string_view nom_variante = "chemin";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("chemin", &ParametreChemin::valeur)};
    friend bool operator==(const ParametreChemin&, const ParametreChemin&) = default;
};
// Deriving from std::variant gives the tagging rule a type to sit on. Equality is the variant's
// own: first the alternative held, then its value, so the number 3 and the path "3" are different
// parameters. Made by default, it holds the first alternative, a ParametreNombre of zero.
struct Parametre : std::variant<ParametreNombre, ParametreChemin> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
};

// The title is kept as a template and its parameters, not as a finished sentence. A parameter
// carries a type tag but no name, so its position in the vector is all that tells two of the same
// type apart: keep the order when copying or rebuilding a title.
struct IntituleCarte {
    std::string gabarit;
    std::vector<Parametre> parametres;
    friend bool operator==(const IntituleCarte&, const IntituleCarte&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("gabarit", &IntituleCarte::gabarit),
                   cbor::champ("parametres", &IntituleCarte::parametres)};
};

// --- Job entries

enum class Surface : std::uint8_t { Fichiers, Navigateur, ComptesPretes, ApplicationsBureau };
// The argument is unnamed and serves only to choose the overload by its type. An enumerator and
// its name are therefore tied by position alone: ComptesPretes has the value 2 and
// "comptes_pretes" sits at index 2. Insert or reorder in both places at once.
constexpr auto noms_cbor(Surface) {
    // The sv suffix makes this an array of string_view instead of plain pointers. The views point
    // at literals, which live as long as the program, so returning the array by value leaves
    // nothing dangling.
    return std::array{"fichiers"sv, "navigateur"sv, "comptes_pretes"sv, "applications_bureau"sv};
}

struct OuvertureCarnet {
    std::string assistant;
    // No version and an empty version are distinct values: an empty optional does not compare
    // equal to one that holds "". The same holds for the adapter's version below.
    std::optional<std::string> assistant_version;
    std::optional<std::string> adaptateur_version;
    std::vector<Surface> surfaces;
    std::uint32_t nombre_doubles = 0;
    ModeBureau bureau = ModeBureau::MemeBureau;
    // Under the external tagging of Resume this text is the outer key of the entry. It is
    // independent of the C++ type's name, and entries already on disk carry it.
    static constexpr std::string_view nom_variante = "TRAVAIL_OUVERT";
    friend bool operator==(const OuvertureCarnet&, const OuvertureCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("assistant", &OuvertureCarnet::assistant),
                   cbor::champ("assistant_version", &OuvertureCarnet::assistant_version),
                   cbor::champ("adaptateur_version", &OuvertureCarnet::adaptateur_version),
                   cbor::champ("surfaces", &OuvertureCarnet::surfaces),
                   cbor::champ("nombre_doubles", &OuvertureCarnet::nombre_doubles),
                   cbor::champ("bureau", &OuvertureCarnet::bureau)};
};

// Both states start as Prepare, so a record left at its defaults describes a change from a state
// to itself. Whoever fills it must set the two together.
struct TransitionCarnet {
    EtatTravail etat_avant = EtatTravail::Prepare;
    EtatTravail etat_apres = EtatTravail::Prepare;
    std::optional<std::string> motif;
    ModeBureau bureau = ModeBureau::MemeBureau;
    static constexpr std::string_view nom_variante = "TRAVAIL";
    friend bool operator==(const TransitionCarnet&, const TransitionCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("etat_avant", &TransitionCarnet::etat_avant),
                   cbor::champ("etat_apres", &TransitionCarnet::etat_apres),
                   cbor::champ("motif", &TransitionCarnet::motif),
                   cbor::champ("bureau", &TransitionCarnet::bureau)};
};

struct DecisionCarnet {
    std::string carte;
    std::string regle;
    IntituleCarte intitule;
    // Choix has no place here for "not decided yet": a record whose choice was never set reads as
    // Garder. PersistanceCarnet::decision, by contrast, wraps the same type in an optional and can
    // say that no choice was made.
    Choix choix = Choix::Garder;
    bool sans_retour = false;
    std::vector<std::string> chemins;
    static constexpr std::string_view nom_variante = "DECISION";
    friend bool operator==(const DecisionCarnet&, const DecisionCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("carte", &DecisionCarnet::carte),
                   cbor::champ("regle", &DecisionCarnet::regle),
                   cbor::champ("intitule", &DecisionCarnet::intitule),
                   cbor::champ("choix", &DecisionCarnet::choix),
                   cbor::champ("sans_retour", &DecisionCarnet::sans_retour),
                   cbor::champ("chemins", &DecisionCarnet::chemins)};
};

// RetenueCarnet uses one shape for both phases, so this value is what tells an entry about the
// decision from one about the outcome.
enum class PhaseRetenue : std::uint8_t { Decision, Resultat };
constexpr auto noms_cbor(PhaseRetenue) {
    return std::array{"decision"sv, "resultat"sv};
}

// The journal's copy of the gate's summary of a held request.
struct HoteCarnet {
    // Each part may be missing on its own, so a wholly empty summary is a valid value of this
    // type. A reader must test each optional before using it.
    std::optional<std::string> destinataire;
    // The amount is a whole number paired with its text, under a single optional: the two are
    // present or absent together, and no rounding from a floating-point value can enter the signed
    // record.
    std::optional<std::pair<std::uint64_t, std::string>> montant;
    std::optional<std::string> site;
    std::optional<std::uint64_t> taille;
    // Builds the journal's own type from the gate's, so that the wire keys below are set by this
    // table and not by the layout of ResumeHote. A field added over there reaches the journal only
    // once this function and the table both take it up.
    [[nodiscard]] static HoteCarnet from(const tesku_objets::ResumeHote& r);
    friend bool operator==(const HoteCarnet&, const HoteCarnet&) = default;
    static constexpr auto champs = std::tuple{
        cbor::champ("destinataire", &HoteCarnet::destinataire),
        cbor::champ("montant", &HoteCarnet::montant), cbor::champ("site", &HoteCarnet::site),
        cbor::champ("taille", &HoteCarnet::taille)};
};

struct Envoyer {
    // An empty duration differs from any DureePret value, so sending without a stated duration can
    // be recorded as such. Connexion below has no such case: its duration is a plain value that
    // defaults to Travail.
    std::optional<DureePret> duree;
    static constexpr std::string_view nom_variante = "envoyer";
    friend bool operator==(const Envoyer&, const Envoyer&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("duree", &Envoyer::duree)};
};
struct NePasEnvoyer {
    static constexpr std::string_view nom_variante = "ne_pas_envoyer";
    // This alternative has no fields and so no champs table; its tag says everything. Any two
    // values of it compare equal.
    static constexpr bool unite = true;
    friend bool operator==(const NePasEnvoyer&, const NePasEnvoyer&) = default;
};
struct Connexion {
    // The default is the refusal, so a Connexion whose choice was never set does not read as a
    // granted one.
    ChoixConnexion choix = ChoixConnexion::Refus;
    DureePret duree = DureePret::Travail;
    static constexpr std::string_view nom_variante = "connexion";
    friend bool operator==(const Connexion&, const Connexion&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("choix", &Connexion::choix),
                                              cbor::champ("duree", &Connexion::duree)};
};
// Tagged inside its own map by "decision", the tag written first; other keys are skipped.
struct DecisionAction : std::variant<Envoyer, NePasEnvoyer, Connexion> {
    using variant::variant;
    // With the tag inside the map, a connection is written as {"decision": "connexion", "choix":
    // ..., "duree": ...}, whereas external tagging, used by the other variants here, puts the name
    // outside as the key.
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Interne;
    // No alternative may have a field with this key, since it would collide with the tag in the
    // same map. RetenueCarnet also has a key "decision", but one level up: there it holds this
    // whole map.
    static constexpr std::string_view cle_etiquette = "decision";
};

// The type does not tie the optional fields to the phase: an entry of phase Decision with a
// code_retour can be built as easily as one without. Code that reads these entries should test
// each optional, not infer it from phase.
struct RetenueCarnet {
    std::string action;
    PhaseRetenue phase = PhaseRetenue::Decision;
    ClasseAction classe = ClasseAction::Courriel;
    std::string regle;
    Condense empreinte;
    HoteCarnet resume_hote;
    std::optional<DecisionAction> decision;
    std::optional<Decideur> decideur;
    NiveauPresence preuve_presence = NiveauPresence::Aucune;
    // Zero is a value like any other here and in code_retour; only the empty optional means that
    // nothing was recorded.
    std::optional<std::uint64_t> relachee_a;
    std::optional<std::uint16_t> code_retour;
    static constexpr std::string_view nom_variante = "RETENUE";
    friend bool operator==(const RetenueCarnet&, const RetenueCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("action", &RetenueCarnet::action),
                   cbor::champ("phase", &RetenueCarnet::phase),
                   cbor::champ("classe", &RetenueCarnet::classe),
                   cbor::champ("regle", &RetenueCarnet::regle),
                   cbor::champ("empreinte", &RetenueCarnet::empreinte),
                   cbor::champ("resume_hote", &RetenueCarnet::resume_hote),
                   cbor::champ("decision", &RetenueCarnet::decision),
                   cbor::champ("decideur", &RetenueCarnet::decideur),
                   cbor::champ("preuve_presence", &RetenueCarnet::preuve_presence),
                   cbor::champ("relachee_a", &RetenueCarnet::relachee_a),
                   cbor::champ("code_retour", &RetenueCarnet::code_retour)};
};

// The two counts are plain numbers, so a job closed with nothing kept or thrown away and a record
// whose counts were never filled look the same: both give 0 and 0.
struct ClosCarnet {
    EtatTravail etat_final = EtatTravail::Clos;
    std::uint64_t gardes = 0;
    std::uint64_t jetes = 0;
    static constexpr std::string_view nom_variante = "TRAVAIL_CLOS";
    friend bool operator==(const ClosCarnet&, const ClosCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("etat_final", &ClosCarnet::etat_final),
                                              cbor::champ("gardes", &ClosCarnet::gardes),
                                              cbor::champ("jetes", &ClosCarnet::jetes)};
};

// --- Review and file entries

enum class CouleurCarnet : std::uint8_t { Vert, Orange, Rouge };
// Names follow the enumerators from Vert at 0 to Rouge at 2. The array's size is deduced from the
// list, so a colour added above without its name here would still compile in this function.
constexpr auto noms_cbor(CouleurCarnet) {
    return std::array{"vert"sv, "orange"sv, "rouge"sv};
}

// A pair in a list, not a map entry: nothing in the type prevents two counts for one colour. The
// same goes for NombreParRegle and its rule.
struct NombreParCouleur {
    CouleurCarnet couleur = CouleurCarnet::Vert;
    std::uint64_t nombre = 0;
    friend bool operator==(const NombreParCouleur&, const NombreParCouleur&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("couleur", &NombreParCouleur::couleur),
                                              cbor::champ("nombre", &NombreParCouleur::nombre)};
};
struct NombreParRegle {
    std::string regle;
    std::uint64_t nombre = 0;
    friend bool operator==(const NombreParRegle&, const NombreParRegle&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("regle", &NombreParRegle::regle),
                                              cbor::champ("nombre", &NombreParRegle::nombre)};
};
// The one journal record that skips keys it does not know.
struct Compteurs {
    // These nine counters use the plain form of champ. A new counter belongs after the last one,
    // with the options of the final two, so that entries which do not need it keep their bytes.
    std::uint64_t ouverts_chez_la_personne = 0;
    std::uint64_t en_ligne_seulement = 0;
    std::uint64_t phototheque_exclue = 0;
    std::uint64_t liens_exclus = 0;
    std::uint64_t liens_durs_refuses = 0;
    std::uint64_t hors_travail = 0;
    std::uint64_t crees_puis_supprimes = 0;
    std::uint64_t lecture_seule_taille = 0;
    std::uint64_t attributs_retires = 0;
    // Added after the nine above: written only when not zero, so that an entry without them
    // keeps its earlier bytes; readers of either age take their absence as zero.
    std::uint64_t noms_refuses = 0;
    std::uint64_t secrets_exclus = 0;
    // A counter added by a later writer is passed over here instead of making the entry
    // unreadable. The struct has nowhere to keep it, so encoding a decoded record again need not
    // give back the bytes that were read.
    static constexpr cbor::Inconnues inconnues = cbor::Inconnues::Ignorees;
    friend bool operator==(const Compteurs&, const Compteurs&) = default;
    // The last two entries spell out cbor::Champ because they carry options, and they need both:
    // omis_si_vide drops the key on writing, defaut accepts its absence on reading. With
    // noms_refuses at 0 and secrets_exclus at 2, ten keys are written: the nine fixed ones and
    // "secrets_exclus".
    static constexpr auto champs = std::tuple{
        cbor::champ("ouverts_chez_la_personne", &Compteurs::ouverts_chez_la_personne),
        cbor::champ("en_ligne_seulement", &Compteurs::en_ligne_seulement),
        cbor::champ("phototheque_exclue", &Compteurs::phototheque_exclue),
        cbor::champ("liens_exclus", &Compteurs::liens_exclus),
        cbor::champ("liens_durs_refuses", &Compteurs::liens_durs_refuses),
        cbor::champ("hors_travail", &Compteurs::hors_travail),
        cbor::champ("crees_puis_supprimes", &Compteurs::crees_puis_supprimes),
        cbor::champ("lecture_seule_taille", &Compteurs::lecture_seule_taille),
        cbor::champ("attributs_retires", &Compteurs::attributs_retires),
        cbor::Champ<Compteurs, std::uint64_t>{
            "noms_refuses", &Compteurs::noms_refuses, {.defaut = true, .omis_si_vide = true}},
        cbor::Champ<Compteurs, std::uint64_t>{
            "secrets_exclus", &Compteurs::secrets_exclus, {.defaut = true, .omis_si_vide = true}}};
};
struct CompteursDouble {
    // The trailing underscore is there because double is a C++ keyword; the wire key in the table
    // below is plain "double".
    std::string double_;
    Compteurs compteurs;
    friend bool operator==(const CompteursDouble&, const CompteursDouble&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("double", &CompteursDouble::double_),
                   cbor::champ("compteurs", &CompteursDouble::compteurs)};
};
// The three lists keep the order in which they were filled, and equality compares them element by
// element. The same counts in another order make a different record, so a writer that wants
// repeatable bytes must fill them in a fixed order.
struct CartesCarnet {
    std::vector<NombreParCouleur> par_couleur;
    std::vector<NombreParRegle> par_regle;
    std::vector<CompteursDouble> bilans;
    std::optional<IntituleCarte> principale;
    static constexpr std::string_view nom_variante = "CARTES";
    friend bool operator==(const CartesCarnet&, const CartesCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("par_couleur", &CartesCarnet::par_couleur),
                   cbor::champ("par_regle", &CartesCarnet::par_regle),
                   cbor::champ("bilans", &CartesCarnet::bilans),
                   cbor::champ("principale", &CartesCarnet::principale)};
};

// The journal's changed-file record.
struct FichierFusion {
    // Shared by merges, which list it directly, and undos, which wrap it in FichierDefaire. A
    // change to its fields or keys therefore alters both the FUSION and the DEFAIRE entries.
    std::string chemin;
    std::optional<std::string> chemin_avant;
    TypeEntree type_entree = TypeEntree::Fichier;
    NatureChangement nature = NatureChangement::Creation;
    // Names a copy in the store, where condense_apres is only a digest. The content after the
    // change can thus be recognised without being stored; it can be fetched from the store only
    // when version_apres is filled too.
    std::optional<RefVersion> version_avant;
    std::optional<Condense> condense_apres;
    bool sans_retour = false;
    std::optional<RefVersion> version_apres;  // its key is written only when it holds a version
    // The permission bits the file had before, written only where an undo needs them (a file it
    // makes anew, execute bits the job changed), so that other records keep their bytes.
    std::optional<std::uint32_t> mode_avant;
    friend bool operator==(const FichierFusion&, const FichierFusion&) = default;
    // Only the last two fields use champ_omis_si_vide. Turning either into a plain champ would
    // change the bytes of records that hold no value for it. For mode_avant the optional also
    // keeps "not recorded" apart from a mode of 0, which is a possible set of permission bits.
    static constexpr auto champs =
        std::tuple{cbor::champ("chemin", &FichierFusion::chemin),
                   cbor::champ("chemin_avant", &FichierFusion::chemin_avant),
                   cbor::champ("type_entree", &FichierFusion::type_entree),
                   cbor::champ("nature", &FichierFusion::nature),
                   cbor::champ("version_avant", &FichierFusion::version_avant),
                   cbor::champ("condense_apres", &FichierFusion::condense_apres),
                   cbor::champ("sans_retour", &FichierFusion::sans_retour),
                   cbor::champ_omis_si_vide("version_apres", &FichierFusion::version_apres),
                   cbor::champ_omis_si_vide("mode_avant", &FichierFusion::mode_avant)};
};
// Files and created folders are kept in separate lists, since a FichierFusion describes a file's
// versions and digest while a folder needs no more than its path.
struct FusionCarnet {
    std::vector<FichierFusion> fichiers;
    std::vector<std::string> dossiers_crees;
    bool repris = false;
    bool restauration = false;  // written only when true; absent reads as false
    static constexpr std::string_view nom_variante = "FUSION";
    friend bool operator==(const FusionCarnet&, const FusionCarnet&) = default;
    // An entry with restauration false has three keys, one with it true has four. The flag repris
    // has no such options, so it must not be taken as the model for a field added later.
    static constexpr auto champs = std::tuple{
        cbor::champ("fichiers", &FusionCarnet::fichiers),
        cbor::champ("dossiers_crees", &FusionCarnet::dossiers_crees),
        cbor::champ("repris", &FusionCarnet::repris),
        cbor::Champ<FusionCarnet, bool>{
            "restauration", &FusionCarnet::restauration, {.defaut = true, .omis_si_vide = true}}};
};
// The file record stays nested under its own key instead of being flattened, so its omitted fields
// behave here just as they do in a merge, and the key "cas" cannot clash with one of its keys.
struct FichierDefaire {
    FichierFusion fichier;
    CasRetour cas = CasRetour::R1;
    friend bool operator==(const FichierDefaire&, const FichierDefaire&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("fichier", &FichierDefaire::fichier),
                                              cbor::champ("cas", &FichierDefaire::cas)};
};
// The reason has the type that the store's Absente and Retiree carry, so what
// Magasin::etat_cles_travail answers about a version can be recorded here without translation.
struct NonRendableCarnet {
    std::string chemin;
    RaisonRetrait raison = RaisonRetrait::Absente;
    friend bool operator==(const NonRendableCarnet&, const NonRendableCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("chemin", &NonRendableCarnet::chemin),
                                              cbor::champ("raison", &NonRendableCarnet::raison)};
};
// What was handled and what could not be given back are separate lists. The type does not stop a
// path from standing in both, or an undo from having both lists empty.
struct DefaireCarnet {
    // Names the job being undone. It is a field of its own, distinct from whatever job the entry
    // itself may belong to.
    std::string travail_defait;
    std::vector<FichierDefaire> fichiers;
    std::vector<NonRendableCarnet> non_rendables;
    std::vector<std::string> dossiers_retires;
    bool en_attente_session = false;
    static constexpr std::string_view nom_variante = "DEFAIRE";
    friend bool operator==(const DefaireCarnet&, const DefaireCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("travail_defait", &DefaireCarnet::travail_defait),
                   cbor::champ("fichiers", &DefaireCarnet::fichiers),
                   cbor::champ("non_rendables", &DefaireCarnet::non_rendables),
                   cbor::champ("dossiers_retires", &DefaireCarnet::dossiers_retires),
                   cbor::champ("en_attente_session", &DefaireCarnet::en_attente_session)};
};

// --- Settings, aid, account and persistence entries

struct ValeurEntier {
    // Signed, unlike ParametreNombre, so a setting may be negative.
    std::int64_t valeur = 0;
    static constexpr std::string_view nom_variante = "entier";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("entier", &ValeurEntier::valeur)};
    friend bool operator==(const ValeurEntier&, const ValeurEntier&) = default;
};
struct ValeurBooleen {
    bool valeur = false;
    static constexpr std::string_view nom_variante = "booleen";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("booleen", &ValeurBooleen::valeur)};
    friend bool operator==(const ValeurBooleen&, const ValeurBooleen&) = default;
};
struct ValeurChemin {
    std::string valeur;
    static constexpr std::string_view nom_variante = "chemin";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("chemin", &ValeurChemin::valeur)};
    friend bool operator==(const ValeurChemin&, const ValeurChemin&) = default;
};
// Same content type as ValeurChemin, but a distinct alternative: a path and a code with equal text
// do not compare equal, and the tag on the wire keeps them apart when read back.
struct ValeurCode {
    std::string valeur;
    static constexpr std::string_view nom_variante = "code";
    static constexpr bool enveloppe = true;
    static constexpr auto champs = std::tuple{cbor::champ("code", &ValeurCode::valeur)};
    friend bool operator==(const ValeurCode&, const ValeurCode&) = default;
};
// A bare string does not convert to this type, since both text alternatives are plain aggregates;
// the caller has to name ValeurChemin or ValeurCode. That choice is recorded in the entry, so it
// is part of the value and not a detail of construction.
struct ValeurReglage : std::variant<ValeurEntier, ValeurBooleen, ValeurChemin, ValeurCode> {
    using variant::variant;
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;
};

// An absent value is not the same as a false or zero one: an empty ancienne with a nouvelle of
// ValeurBooleen{false} says that there was no earlier value and that the new one is false. Nothing
// obliges the two sides to hold the same alternative.
struct ReglageCarnet {
    std::string nom;
    std::optional<ValeurReglage> ancienne;
    std::optional<ValeurReglage> nouvelle;
    static constexpr std::string_view nom_variante = "REGLAGE";
    friend bool operator==(const ReglageCarnet&, const ReglageCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("nom", &ReglageCarnet::nom),
                                              cbor::champ("ancienne", &ReglageCarnet::ancienne),
                                              cbor::champ("nouvelle", &ReglageCarnet::nouvelle)};
};

enum class EvenementAidant : std::uint8_t {
    Creee,
    Notifiee,
    Active,
    Droits,
    Detail,
    Retiree,
    DemandeDefaire,
    DemandeAcceptee,
    DemandeRefusee,
    DemandeEnAttenteSession,
};
// Two names stand on each line, read left to right and then down: DemandeAcceptee has the value 7
// and its name is the eighth, at index 7. Check the pairing after any insertion, because a shifted
// list still compiles.
constexpr auto noms_cbor(EvenementAidant) {
    return std::array{"creee"sv,           "notifiee"sv,
                      "active"sv,          "droits"sv,
                      "detail"sv,          "retiree"sv,
                      "demande_defaire"sv, "demande_acceptee"sv,
                      "demande_refusee"sv, "demande_en_attente_session"sv};
}
enum class DroitAidant : std::uint8_t { Resumes, Alertes, DemanderDefaire };
constexpr auto noms_cbor(DroitAidant) {
    return std::array{"resumes"sv, "alertes"sv, "demander_defaire"sv};
}
enum class DetailAidant : std::uint8_t { SansNoms, Dossiers };
constexpr auto noms_cbor(DetailAidant) {
    return std::array{"sans_noms"sv, "dossiers"sv};
}

// One record serves the ten events, so droits and detail exist for all of them, even an event that
// has nothing to say about rights. An empty droits list cannot tell "no rights" from "not stated";
// detail can, being optional.
struct AidantCarnet {
    std::string association;
    EvenementAidant evenement = EvenementAidant::Creee;
    std::vector<DroitAidant> droits;
    std::optional<DetailAidant> detail;
    static constexpr std::string_view nom_variante = "AIDANT";
    friend bool operator==(const AidantCarnet&, const AidantCarnet&) = default;
    static constexpr auto champs = std::tuple{
        cbor::champ("association", &AidantCarnet::association),
        cbor::champ("evenement", &AidantCarnet::evenement),
        cbor::champ("droits", &AidantCarnet::droits), cbor::champ("detail", &AidantCarnet::detail)};
};

enum class EvenementCompte : std::uint8_t { Cree, Repare, Manquant, Promu, Recree, Supprime };
constexpr auto noms_cbor(EvenementCompte) {
    return std::array{"cree"sv, "repare"sv, "manquant"sv, "promu"sv, "recree"sv, "supprime"sv};
}
// The slot is one byte, 0 to 255, and starts at 0, which cannot be told from a slot that was never
// set. The event likewise starts as Cree, so set both.
struct CompteCarnet {
    std::uint8_t creneau = 0;
    EvenementCompte evenement = EvenementCompte::Cree;
    static constexpr std::string_view nom_variante = "COMPTE";
    friend bool operator==(const CompteCarnet&, const CompteCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("creneau", &CompteCarnet::creneau),
                                              cbor::champ("evenement", &CompteCarnet::evenement)};
};

enum class GenrePersistance : std::uint8_t {
    Run,
    Runonce,
    Load,
    Environnement,
    Demarrage,
    Tache,
    Powershell,
    ExtensionNavigateur,
    Com,
    ConfigurationAssistant,
    EtatAssistant,
    Profil,
    ContexteAssistant,
};
// Thirteen names for thirteen enumerators, in the same order: Tache is 5 and "tache" is at index
// 5. New kinds go at the end of both lists, which leaves the existing pairs alone.
constexpr auto noms_cbor(GenrePersistance) {
    return std::array{"run"sv,
                      "runonce"sv,
                      "load"sv,
                      "environnement"sv,
                      "demarrage"sv,
                      "tache"sv,
                      "powershell"sv,
                      "extension_navigateur"sv,
                      "com"sv,
                      "configuration_assistant"sv,
                      "etat_assistant"sv,
                      "profil"sv,
                      "contexte_assistant"sv};
}
// The count and the list of kinds are independent: several deviations may share one kind, so
// ecarts need not equal the length of genres.
struct PersistanceCarnet {
    std::uint64_t ecarts = 0;
    std::vector<GenrePersistance> genres;
    std::optional<Choix> decision;
    // Three states: empty when no result is recorded, true for a removal that succeeded, false for
    // one that failed. Writing if (retrait_reussi) tests only that a result is present; the result
    // itself is *retrait_reussi.
    std::optional<bool> retrait_reussi;
    static constexpr std::string_view nom_variante = "PERSISTANCE";
    friend bool operator==(const PersistanceCarnet&, const PersistanceCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("ecarts", &PersistanceCarnet::ecarts),
                   cbor::champ("genres", &PersistanceCarnet::genres),
                   cbor::champ("decision", &PersistanceCarnet::decision),
                   cbor::champ("retrait_reussi", &PersistanceCarnet::retrait_reussi)};
};

// --- Housekeeping and loan entries

struct OubliCarnet {
    // A plain number with no "unknown" state: a value left at 0 is written as day 0, so it must be
    // set before the entry is journalled.
    std::uint64_t jour_travail = 0;
    static constexpr std::string_view nom_variante = "OUBLI";
    friend bool operator==(const OubliCarnet&, const OubliCarnet&) = default;
    static constexpr auto champs =
        std::tuple{cbor::champ("jour_travail", &OubliCarnet::jour_travail)};
};

enum class MotifPurge : std::uint8_t { Retention, Place };
constexpr auto noms_cbor(MotifPurge) {
    return std::array{"retention"sv, "place"sv};
}
// The count is of stored objects and the list is of jobs, so the two need not match: one job may
// have several versions, and the store keeps a content once even if several jobs deposited it.
struct PurgeCarnet {
    MotifPurge motif = MotifPurge::Place;
    std::uint64_t objets = 0;
    std::vector<std::string> travaux;
    static constexpr std::string_view nom_variante = "PURGE";
    friend bool operator==(const PurgeCarnet&, const PurgeCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("motif", &PurgeCarnet::motif),
                                              cbor::champ("objets", &PurgeCarnet::objets),
                                              cbor::champ("travaux", &PurgeCarnet::travaux)};
};

enum class PorteePret : std::uint8_t { Lecture, Brouillon, Complete };
constexpr auto noms_cbor(PorteePret) {
    return std::array{"lecture"sv, "brouillon"sv, "complete"sv};
}
enum class ModePret : std::uint8_t { Substitution, Connecteur, PretDirect };
constexpr auto noms_cbor(ModePret) {
    return std::array{"substitution"sv, "connecteur"sv, "pret_direct"sv};
}
// The body shared by the three loan kinds.
struct PretCarnet {
    // This body has no nom_variante, so it is not an alternative by itself; the three types below
    // inherit the fields and the table, and each adds its name. A field added here appears in all
    // three kinds of entry.
    std::string domaine;
    PorteePret portee = PorteePret::Lecture;
    ModePret mode = ModePret::Substitution;
    DureePret duree = DureePret::Travail;
    std::optional<std::string> motif;
    friend bool operator==(const PretCarnet&, const PretCarnet&) = default;
    static constexpr auto champs = std::tuple{
        cbor::champ("domaine", &PretCarnet::domaine), cbor::champ("portee", &PretCarnet::portee),
        cbor::champ("mode", &PretCarnet::mode), cbor::champ("duree", &PretCarnet::duree),
        cbor::champ("motif", &PretCarnet::motif)};
};
// The three loan kinds differ only by type and name. Their equality is inherited from PretCarnet
// and looks at the body alone, but inside Resume the variant compares the alternative first, so an
// opened loan and a revoked one with the same body stay different.
struct PretOuvertCarnet : PretCarnet {
    static constexpr std::string_view nom_variante = "PRET_OUVERT";
};
struct PretRevoqueCarnet : PretCarnet {
    static constexpr std::string_view nom_variante = "PRET_REVOQUE";
};
struct PretRefuseCarnet : PretCarnet {
    static constexpr std::string_view nom_variante = "PRET_REFUSE";
};

// Carries the domain and a count, with no field for the secret itself; keep it that way, since
// entries are meant to last.
struct SecretArreteCarnet {
    std::string domaine;
    std::uint64_t nombre = 0;
    static constexpr std::string_view nom_variante = "SECRET_ARRETE";
    friend bool operator==(const SecretArreteCarnet&, const SecretArreteCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("domaine", &SecretArreteCarnet::domaine),
                                              cbor::champ("nombre", &SecretArreteCarnet::nombre)};
};

// The count lets one entry stand for several occurrences of the same signal from the same
// component.
struct SignalCarnet {
    std::string composant;
    std::string signal;
    std::uint64_t nombre = 0;
    static constexpr std::string_view nom_variante = "SIGNAL";
    friend bool operator==(const SignalCarnet&, const SignalCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("composant", &SignalCarnet::composant),
                                              cbor::champ("signal", &SignalCarnet::signal),
                                              cbor::champ("nombre", &SignalCarnet::nombre)};
};

struct SceauCarnet {
    std::uint64_t jour_efface = 0;
    std::uint64_t n = 0;
    Condense condense;
    static constexpr std::string_view nom_variante = "SCEAU";
    friend bool operator==(const SceauCarnet&, const SceauCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("jour_efface", &SceauCarnet::jour_efface),
                                              cbor::champ("n", &SceauCarnet::n),
                                              cbor::champ("condense", &SceauCarnet::condense)};
};

// The code calls this kind an incident, but its wire name is ERREUR. Search for both when
// following such an entry from the source to the disk.
struct IncidentCarnet {
    std::string composant;
    std::string code;
    static constexpr std::string_view nom_variante = "ERREUR";
    friend bool operator==(const IncidentCarnet&, const IncidentCarnet&) = default;
    static constexpr auto champs = std::tuple{cbor::champ("composant", &IncidentCarnet::composant),
                                              cbor::champ("code", &IncidentCarnet::code)};
};

// --- The summary: one alternative per kind, in the order of Genre, written {"KIND": {...}}.

using VarianteResume =
    std::variant<OuvertureCarnet, TransitionCarnet, CartesCarnet, DecisionCarnet, RetenueCarnet,
                 FusionCarnet, DefaireCarnet, ClosCarnet, OubliCarnet, PurgeCarnet, ReglageCarnet,
                 AidantCarnet, CompteCarnet, PersistanceCarnet, PretOuvertCarnet, PretRevoqueCarnet,
                 PretRefuseCarnet, SecretArreteCarnet, SignalCarnet, SceauCarnet, IncidentCarnet>;
// Checks the number of alternatives, not their order. Two swapped lines would pass here and yet
// make genre() answer the wrong kind, so compare the list with Genre by eye whenever either
// changes.
static_assert(std::variant_size_v<VarianteResume> == 21);

// Can be built straight from a record: a FusionCarnet given to the constructor selects that
// alternative. Made with no argument, it holds an OuvertureCarnet with empty fields, the first in
// the list, and not an empty summary.
struct Resume : VarianteResume {
    using variant::variant;
    // The alternative's nom_variante becomes the single outer key, as in {"OUBLI":
    // {"jour_travail": 12}}.
    static constexpr cbor::Etiquetage etiquetage = cbor::Etiquetage::Externe;

    // Works by position: a held FusionCarnet is alternative 5 and so gives the Genre of value 5. A
    // variant left without a value by an exception has the index variant_npos, which names no
    // kind, so call this only on one that holds a record.
    [[nodiscard]] Genre genre() const { return static_cast<Genre>(index()); }
    // Passes when every field is well formed; otherwise the refusal text of the first that
    // is not.
    [[nodiscard]] socle::Resultat<void, std::string> valider() const;
    // The stored versions the summary names: each file's version before, then after.
    [[nodiscard]] std::vector<RefVersion> refs_versions() const;
};

// The text rules a journalled summary obeys.
[[nodiscard]] bool est_identifiant(std::string_view t);
// Like its neighbours, it answers only yes or no. The text that explains a refusal comes from
// Resume::valider, so a caller that needs a reason should go through that.
[[nodiscard]] bool est_version(std::string_view t);
[[nodiscard]] bool est_domaine(std::string_view t);
[[nodiscard]] bool est_destinataire(std::string_view t);
[[nodiscard]] bool est_devise(std::string_view t);
[[nodiscard]] bool est_composant(std::string_view t);
[[nodiscard]] bool est_code_erreur(std::string_view t);
// Despite sharing a verb with Resume::valider, this returns a plain bool: true means the path is
// accepted, and there is no error text to read.
[[nodiscard]] bool valider_chemin(std::string_view t);

}  // namespace tesku_carnet::resume
