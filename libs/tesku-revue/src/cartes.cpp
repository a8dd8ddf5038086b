/*
 * Fills a card from the classified changes it refers to, then renders it as text in French or
 * English. remplir_sujets reads the entries behind carte.changements and stores counts, folders,
 * consequences and shared permission effects in the card. rendre later reads those fields, looks
 * up the matching texts in the catalogue and fills them in. Texts that carry a count go through
 * accorder first and get their placeholders afterwards, because the agreement tables match on
 * unfilled placeholders. The card is the only state the two halves share, so it must be filled
 * before it is rendered.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "tesku_revue/carte.hpp"
#include "tesku_revue/revue.hpp"
#include "texte.hpp"

namespace tesku_revue::cartes {

namespace {

using catalogue::anglais;
using catalogue::Catalogue;
using catalogue::Langue;

struct Accord {
    std::string_view pluriel, singulier;
};
// Order matters, since each pair works on the result of the pairs before it. Longer phrases
// precede the bare "{n} fichiers": were that one first, "{n} fichiers privés" would become "{n}
// fichier privés" and its own pair would no longer match. For the same reason "mes {type}" and
// "ces {type}" come before "{type}".
constexpr Accord accords_fr[] = {
    {"{n} fichiers exécutables", "{n} fichier exécutable"},
    {"{n} fichiers non exécutables", "{n} fichier non exécutable"},
    {"{n} fichiers privés", "{n} fichier privé"},
    {"Ces fichiers deviennent exécutables : ils pourront être lancés",
     "Ce fichier devient exécutable : il pourra être lancé"},
    {"Ces fichiers ne pourront plus être lancés", "Ce fichier ne pourra plus être lancé"},
    {"{n} fichiers ont été changés", "{n} fichier a été changé"},
    {"{n} fichiers étaient ouverts", "{n} fichier était ouvert"},
    {"{n} fichiers étaient sur", "{n} fichier était sur"},
    {"{n} fichiers de vos lieux secrets (clés, mots de passe, jetons) n'ont été ni montrés",
     "{n} fichier de vos lieux secrets (clés, mots de passe, jetons) n'a été ni montré"},
    {"à l'assistant ni reportés dans", "à l'assistant ni reporté dans"},
    {"{n} fichiers de votre photothèque n'ont pas été montrés",
     "{n} fichier de votre photothèque n'a pas été montré"},
    {"{n} raccourcis vers d'autres dossiers n'ont pas été suivis",
     "{n} raccourci vers d'autres dossiers n'a pas été suivi"},
    {"{n} fichiers rangés dans plusieurs dossiers à la fois n'ont pas été montrés",
     "{n} fichier rangé dans plusieurs dossiers à la fois n'a pas été montré"},
    {"{n} fichiers ont été créés puis effacés", "{n} fichier a été créé puis effacé"},
    {"Trop gros pour être reportés", "Trop gros pour être reporté"},
    {"Ce ne sont pas des fichiers ordinaires", "Ce n'est pas un fichier ordinaire"},
    {"Rangés par l'assistant", "Rangé par l'assistant"},
    {"{n} fichiers trop gros ont été montrés", "{n} fichier trop gros a été montré"},
    {"en lecture seule et ne sont pas reportés", "en lecture seule et n'est pas reporté"},
    {"annuler leur report", "annuler son report"},
    {"{n} fichiers ne sont pas reportés", "{n} fichier n'est pas reporté"},
    {"seuls ou avec les autres changements du travail, ils dépassent",
     "seul ou avec les autres changements du travail, il dépasse"},
    {"{n} fichiers ont perdu", "{n} fichier a perdu"},
    {"{n} fichiers qui ne peuvent pas être reportés", "{n} fichier qui ne peut pas être reporté"},
    {"{n} fichiers qui peuvent se lancer seuls", "{n} fichier qui peut se lancer seul"},
    {"ces fichiers qui se lancent seuls", "ce fichier qui se lance seul"},
    {"ne pas les garder", "ne pas le garder"},
    {"les nouveaux fichiers", "le nouveau fichier"},
    {"{n} changements acceptés", "{n} changement accepté"},
    {"{n} fichiers", "{n} fichier"},
    {"ces fichiers", "ce fichier"},
    {"mes {type}", "{type_mon}"},
    {"ces {type}", "{type_ce}"},
    {"{type}", "{type_un}"},
};
// The same rule of order as in the French table. With n = 1, "{n} files were" becomes "{n} file
// was" as a whole, while "{n} files" near the end serves the texts that no earlier pair has
// turned.
constexpr Accord accords_en[] = {
    {"These files become executable: they", "This file becomes executable: it"},
    {"These files can no longer", "This file can no longer"},
    {"Not ordinary files", "Not an ordinary file"},
    {"{n} files were", "{n} file was"},
    {"{n} files that were too large were", "{n} file that was too large was"},
    {"and are not carried", "and is not carried"},
    {"carrying them could", "carrying it could"},
    {"{n} files are not carried", "{n} file is not carried"},
    {"changes, they outgrow", "changes, it outgrows"},
    {"undo carrying them", "undo carrying it"},
    {"{n} files of your photo library were", "{n} file of your photo library was"},
    {"{n} files in your secret places (keys, passwords, tokens) were",
     "{n} file in your secret places (keys, passwords, tokens) was"},
    {"{n} files stored in several folders at once were",
     "{n} file stored in several folders at once was"},
    {"{n} shortcuts to other folders were", "{n} shortcut to other folders was"},
    {"{n} files that can start on their own", "{n} file that can start on its own"},
    {"these files that start on their own", "this file that starts on its own"},
    {"do not keep them", "do not keep it"},
    {"the new files", "the new file"},
    {"{n} accepted changes", "{n} accepted change"},
    {"{n} settings files", "{n} settings file"},
    {"{n} files", "{n} file"},
    {"these files", "this file"},
    {"my {type}", "{type_mon}"},
    {"these {type}", "{type_ce}"},
    {"{type}", "{type_un}"},
};

using texte::remplacer;
using texte::remplacer_mot;

// French takes the singular for 0 and 1, English for 1 alone: "0 fichier" but "0 files".
bool singulier(std::uint64_t n, Langue langue) {
    return langue == anglais ? n == 1 : n <= 1;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
std::string date_texte(std::uint64_t ms) {
    // 719'468 moves day zero from 1970-01-01 back to 0000-03-01, so that a leap day is the last
    // day of its counted year. ms is unsigned, so z is never negative and plain division is
    // enough.
    const auto z = static_cast<std::int64_t>(ms / 86'400'000) + 719'468;
    const std::int64_t ere = z / 146'097;
    const std::int64_t jour_ere = z - ere * 146'097;
    // Leap days are taken out before dividing by 365: one for every 1'460 days, given back every
    // 36'524, and taken out once more on the last day of the 400-year era. The result stays within
    // 0 to 399.
    const std::int64_t annee_ere =
        (jour_ere - jour_ere / 1'460 + jour_ere / 36'524 - jour_ere / 146'096) / 365;
    const std::int64_t jour_annee = jour_ere - (365 * annee_ere + annee_ere / 4 - annee_ere / 100);
    // Months count from March, so mp is 0 for March and 11 for February. For ms = 0: ere = 4,
    // jour_ere = 135'080, annee_ere = 369 and jour_annee = 306, hence mp = 10, jour = 1 and mois =
    // 1.
    const std::int64_t mp = (5 * jour_annee + 2) / 153;
    const std::int64_t jour = jour_annee - (153 * mp + 2) / 5 + 1;
    const std::int64_t mois = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the counted year that began the March before, so they need one
    // more: 369 + 1'600 + 1 = 1970.
    const std::int64_t annee = annee_ere + ere * 400 + (mois <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}", annee, mois, jour);
}

// Splits a key of the form "section.cle" at its first dot, the form remplir_sujets gives to
// consequences. A key without a dot has no text.
std::optional<std::string> texte_point(const Catalogue& c, std::string_view cle, Langue l) {
    const auto point = cle.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    return c.texte(cle.substr(0, point), cle.substr(point + 1), l);
}

// The names a notice counts, and an ellipsis for those it counts but does not name.
std::string noms_avis(const revue::Carte& carte, const std::string& cle, std::uint64_t nombre) {
    const auto it = carte.exemples_avis.find(cle);
    if (it == carte.exemples_avis.end() || it->second.empty()) return "…";
    std::string t;
    for (const auto& nom : it->second) t += (t.empty() ? "" : ", ") + nom;
    if (nombre > it->second.size()) t += ", …";
    return t;
}

// Words that rendre looks up once and shares among the card's texts. un, ce and mon fill the
// "{type_un}", "{type_ce}" and "{type_mon}" that accorder puts in place of "{type}" in the
// singular.
struct Mots {
    std::string type, un, ce, mon, genre, date, classe;
};

std::string remplir_texte(std::string t, const revue::Carte& carte, const Mots& mots, Langue l) {
    // Must come before any filling, as the tables look for the literal "{n}" and "{type}".
    t = accorder(std::move(t), carte.n, carte.m, l);
    // The catalogue's texts speak of files; a card of folders alone says folders. Whole words
    // only, so that no other word holding one changes, and before the placeholders are filled,
    // so that no name the card shows is changed.
    if (carte.que_des_dossiers) {
        if (l == anglais) {
            remplacer_mot(t, "files", "folders");
            remplacer_mot(t, "file", "folder");
        } else {
            remplacer_mot(t, "fichiers", "dossiers");
            remplacer_mot(t, "fichier", "dossier");
        }
    }
    remplacer(t, "{n}", std::to_string(carte.n));
    remplacer(t, "{m}", std::to_string(carte.m));
    remplacer(t, "{type_un}", mots.un);
    remplacer(t, "{type_ce}", mots.ce);
    remplacer(t, "{type_mon}", mots.mon);
    remplacer(t, "{type}", mots.type);
    // A value the card lacks becomes empty text, so the placeholder itself is not shown.
    remplacer(t, "{dossier}", carte.dossier.value_or(""));
    remplacer(t, "{nom}", carte.nom.value_or(""));
    const bool en = l == anglais;
    remplacer(t, "{avant}", carte.avant ? revue::taille_en_mots(*carte.avant, en) : "");
    remplacer(t, "{apres}", carte.apres ? revue::taille_en_mots(*carte.apres, en) : "");
    remplacer(t, "{date}", mots.date);
    remplacer(t, "{genre}", mots.genre);
    remplacer(t, "{classe}", mots.classe);
    remplacer(t, "{site}", carte.site.value_or(""));
    remplacer(t, "{resume}", carte.site.value_or(""));
    return t;
}

// The title a card of permission changes alone takes: what the change does first, by how much
// it matters to the person (running a file, another account reading it, then taking away).
std::string_view titre_permissions(std::uint8_t effets) {
    namespace effet = net::effet;
    // The first match wins: a change that makes files executable and also opens them takes
    // titre_executable, and lignes_permissions then adds the line about the opening.
    if (effets & effet::executable) return "titre_executable";
    if (effets & (effet::ouvert_lecture | effet::ouvert_ecriture)) return "titre_ouvert";
    if (effets & effet::non_executable) return "titre_non_executable";
    if (effets & effet::prive) return "titre_prive";
    return "titre_autre";
}

// A line for each effect of the card's permission changes that its title does not say.
void lignes_permissions(const revue::Carte& carte, const Catalogue& c, Langue l, const Mots& mots,
                        std::string_view titre, std::vector<std::string>& lignes) {
    namespace effet = net::effet;
    const std::uint8_t e = carte.permissions;
    std::vector<std::string_view> cles;
    if ((e & effet::executable) && titre != "titre_executable") cles.push_back("executable");
    // Reading and writing opened together give one line instead of two. This group has no title
    // test: titre_ouvert covers either access, so a line must still say which.
    if ((e & effet::ouvert_lecture) && (e & effet::ouvert_ecriture))
        cles.push_back("ouvert_lecture_ecriture");
    else if (e & effet::ouvert_ecriture)
        cles.push_back("ouvert_ecriture");
    else if (e & effet::ouvert_lecture)
        cles.push_back("ouvert_lecture");
    if ((e & effet::non_executable) && titre != "titre_non_executable")
        cles.push_back("non_executable");
    if ((e & effet::prive) && titre != "titre_prive") cles.push_back("prive");
    for (const auto cle : cles)
        if (auto t = c.texte("permissions", cle, l))
            lignes.push_back(remplir_texte(std::move(*t), carte, mots, l));
}

}  // namespace

// n and m are judged apart. In French with n = 1 and m = 3, "{n} fichiers" changes while "{m}
// sous-dossiers" stays. The placeholders are kept for the caller to fill.
std::string accorder(std::string texte, std::uint64_t n, std::uint64_t m, Langue langue) {
    if (singulier(n, langue)) {
        if (langue == anglais)
            for (const auto& a : accords_en) remplacer(texte, a.pluriel, a.singulier);
        else
            for (const auto& a : accords_fr) remplacer(texte, a.pluriel, a.singulier);
    }
    if (singulier(m, langue)) {
        remplacer(texte, "{m} sous-dossiers", "{m} sous-dossier");
        remplacer(texte, "{m} subfolders", "{m} subfolder");
    }
    return texte;
}

// The template's own texts come from the section that bears its name, and a line the catalogue
// lacks is left out. Lines keep a fixed order: the main line, the one for travaux_sans_retour, the
// notices, then the permission effects.
CarteRendue rendre(const revue::Carte& carte, const Catalogue& c, Langue l) {
    const std::string_view type =
        carte.que_des_dossiers
            ? catalogue::mot_dossiers
            : regles::nom(carte.type_fichier.value_or(regles::TypeFichier::Autre));
    Mots mots;
    mots.type = c.texte("types", type, l).value_or(l == anglais ? "files" : "fichiers");
    std::tie(mots.un, mots.ce, mots.mon) = c.type_singulier(type, l);
    if (carte.genre) mots.genre = c.texte("genres", *carte.genre, l).value_or("");
    if (carte.date) mots.date = date_texte(*carte.date);
    if (carte.classe)
        mots.classe = c.texte("classes", tesku_objets::nom(*carte.classe), l).value_or("");

    const auto section = catalogue::nom(carte.gabarit);
    CarteRendue r;
    if (auto ligne = c.texte(section, "ligne", l))
        r.lignes.push_back(remplir_texte(std::move(*ligne), carte, mots, l));
    // One identifier takes the "couteux_un" text, several take "couteux_plusieurs". This text does
    // not go through remplir_texte, so only {travaux} is filled in it.
    if (!carte.travaux_sans_retour.empty())
        if (auto t = c.texte(
                section, carte.travaux_sans_retour.size() == 1 ? "couteux_un" : "couteux_plusieurs",
                l)) {
            std::string travaux;
            for (const auto& id : carte.travaux_sans_retour)
                travaux += (travaux.empty() ? "" : ", ") + nettoyage::nettoyer(id, 40);
            remplacer(*t, "{travaux}", travaux);
            r.lignes.push_back(std::move(*t));
        }
    for (const auto& [cle, nombre] : carte.avis)
        if (auto t = c.texte("vue", cle, l)) {
            // A notice agrees with its own count and not with the card's n, which is what
            // remplir_texte would use. With carte.n = 5 and nombre = 1 the notice is still
            // singular.
            auto ligne = accorder(std::move(*t), nombre, 0, l);
            remplacer(ligne, "{n}", std::to_string(nombre));
            remplacer(ligne, "{noms}", noms_avis(carte, cle, nombre));
            r.lignes.push_back(std::move(ligne));
        }
    // A template whose title says the files were made has its own title for files that were
    // there before.
    auto titre = carte.que_des_existants ? c.texte(section, "existants", l) : std::nullopt;
    // A card of permission changes alone says what they do rather than that files changed.
    const bool permissions = carte.permissions != 0 && carte.gabarit != catalogue::Gabarit::Mag;
    // An empty key means that the title does not speak of permissions, and lignes_permissions then
    // leaves no effect out.
    const std::string_view cle_titre =
        permissions && carte.que_des_permissions ? titre_permissions(carte.permissions) : "";
    // A permission title replaces an "existants" title. If the catalogue lacks the chosen one, the
    // template's intention is the fallback.
    if (!cle_titre.empty()) titre = c.texte("permissions", cle_titre, l);
    if (!titre) titre = c.intention(carte.gabarit, l);
    if (titre) r.titre = remplir_texte(std::move(*titre), carte, mots, l);
    if (permissions) lignes_permissions(carte, c, l, mots, cle_titre, r.lignes);
    for (auto& b : c.boutons(carte.gabarit, l))
        r.boutons.push_back(remplir_texte(std::move(b), carte, mots, l));
    if (auto conseil = c.texte(section, "conseil", l))
        r.conseil = remplir_texte(std::move(*conseil), carte, mots, l);
    if (carte.citation)
        if (auto t = c.texte("divers", "citation", l)) {
            // Nothing else is filled in this text, so a "{n}" inside the quoted words stays as it
            // is.
            remplacer(*t, "{texte}", *carte.citation);
            r.citation = std::move(*t);
        }
    for (const auto& cle : carte.consequences)
        if (auto t = texte_point(c, cle, l)) r.consequences.push_back(std::move(*t));
    return r;
}

namespace {

// The folder part of a path; empty for a path at the root.
std::string_view dossier_de(std::string_view p) {
    const auto barre = p.rfind('/');
    return barre == std::string_view::npos ? std::string_view{} : p.substr(0, barre);
}

// The longest run of leading folder components that every path shares, joined with '/'.
std::string dossier_commun(const std::vector<std::string_view>& chemins) {
    std::vector<std::string_view> commun;
    bool premier = true;
    for (const auto p : chemins) {
        const std::string_view d = dossier_de(p);
        std::vector<std::string_view> parts;
        // Empty components, from a leading or doubled slash, are dropped. When no slash is left,
        // fin becomes d.size() and debut passes it, which ends the loop; an empty folder gives no
        // component.
        for (std::size_t debut = 0; debut <= d.size();) {
            const auto fin = std::min(d.find('/', debut), d.size());
            if (fin > debut) parts.push_back(d.substr(debut, fin - debut));
            debut = fin + 1;
        }
        // A flag marks the first path, because an empty commun can also mean that nothing is
        // shared. After a path at the root, the next path must not fill it again.
        if (premier) {
            commun = std::move(parts);
            premier = false;
            continue;
        }
        // Whole components are compared: "ab/x" and "abc/y" share nothing, "a/b/x" and "a/b/c/y"
        // share "a/b".
        std::size_t k = 0;
        while (k < commun.size() && k < parts.size() && commun[k] == parts[k]) ++k;
        commun.resize(k);
    }
    std::string joint;
    for (const auto c : commun) {
        if (!joint.empty()) joint.push_back('/');
        joint += c;
    }
    return joint;
}

// What the card shows of the entry itself: its file type, and for a card of one file its name,
// sizes and date, or for a `Cfg` card the kind of persistence. The last entry read wins.
void retenir_details(revue::Carte& carte, const classement::ChangementClasse& e) {
    carte.type_fichier = e.type_fichier;
    if (carte.gabarit == catalogue::Gabarit::Uni) {
        carte.nom = nettoyage::nettoyer(regles::nom_de_fichier(e.chemin), 40);
        carte.avant = e.taille_avant;
        carte.apres = e.taille_apres;
        carte.date = e.modifie;
    }
    if (carte.gabarit == catalogue::Gabarit::Cfg) carte.genre = e.genre_persistance;
}

}  // namespace

// Recomputes the fields the card derives from its changes. The old Chemin subjects go first, so
// that a second call does not list them twice; subjects of other kinds are kept. nombre bounds the
// entries that may be read and is itself cut to the size of entrees.
void remplir_sujets(revue::Carte& carte, const std::vector<classement::ChangementClasse>& entrees,
                    std::size_t nombre, const std::map<std::string, std::string>& racines) {
    using revue::GenreSujet;
    std::erase_if(carte.chemins,
                  [](const revue::Sujet& s) { return s.genre == GenreSujet::Chemin; });
    std::set<classement::Consequence> consequences;
    std::set<std::string_view> dossiers;
    std::vector<std::string_view> chemins;
    std::optional<std::string> repli;
    std::uint64_t fichiers = 0;
    std::uint64_t sous_dossiers = 0;
    bool existants = true;
    bool premier_effet = true;
    carte.permissions = 0;
    // Entries can only turn this to false. If none is read it stays true, but permissions is then
    // 0 and rendre does not use it.
    carte.que_des_permissions = !carte.changements.empty();
    nombre = std::min(nombre, entrees.size());
    for (const auto i : carte.changements) {
        if (i >= nombre) continue;
        const auto& e = entrees[i];
        ++(e.genre_entree == tesku_objets::genre_entree_dossier ? sous_dossiers : fichiers);
        existants = existants && e.genre != net::GenreNet::Cree;
        const auto effet = net::effet_permissions(e);
        // Keeps only the effects that the entries read have in common. The first entry sets the
        // value, since an intersection started from 0 would stay 0. Effects 0b01 and 0b11 give
        // 0b01, and one entry without effects brings the result to 0.
        carte.permissions =
            premier_effet ? effet : static_cast<std::uint8_t>(carte.permissions & effet);
        premier_effet = false;
        carte.que_des_permissions = carte.que_des_permissions &&
                                    e.genre == net::GenreNet::Attributs && effet != 0 &&
                                    !e.marque_retiree;
        for (const auto& t : e.chemins_affiches)
            carte.chemins.push_back(revue::Sujet{GenreSujet::Chemin, t});
        // The set drops repeated consequences and gives them an order that does not depend on the
        // order of the entries.
        consequences.insert(e.consequences.begin(), e.consequences.end());
        const std::string_view p = e.chemin;
        chemins.push_back(p);
        dossiers.insert(dossier_de(p));
        retenir_details(carte, e);
        // The first entry whose double_ is found in racines decides the fallback folder.
        if (!repli && e.double_)
            if (const auto it = racines.find(*e.double_); it != racines.end()) repli = it->second;
    }
    carte.consequences.clear();
    for (const auto c : consequences)
        carte.consequences.push_back("consequences." + std::string(classement::nom(c)));
    // A new or removed folder is not one more file: the files in it are counted, and a card
    // that holds folders alone counts those, and says so.
    const std::uint64_t hors_liste = carte.changements.size() - fichiers - sous_dossiers;
    carte.que_des_dossiers = fichiers == 0 && sous_dossiers > 0;
    // existants starts at true, so without the count test a card with no entry read would claim
    // that its files were there before.
    carte.que_des_existants = existants && fichiers + sous_dossiers > 0;
    // Changes beyond nombre were not read but still count. With 5 changes, of which 3 files, 1
    // folder and 1 unread, hors_liste is 5 - 3 - 1 = 1 and n is 4. With 2 folders alone, n is 2.
    carte.n = (carte.que_des_dossiers ? sous_dossiers : fichiers) + hors_liste;
    // Distinct direct parent folders: "a/x", "a/y" and "a/b/z" give 2.
    carte.m = dossiers.size();

    // The shared folder comes first, then the last component of the fallback root, then empty
    // text, so carte.dossier is set in each case.
    if (const auto commun = dossier_commun(chemins); !commun.empty()) {
        carte.dossier = nettoyage::nettoyer(commun, 40);
    } else if (repli) {
        carte.dossier = nettoyage::nettoyer(regles::nom_de_fichier(*repli), 40);
    } else {
        carte.dossier = std::string();
    }
}

}  // namespace tesku_revue::cartes
