#include "tesku_service/textes.hpp"

#include <array>
#include <utility>

#include "fmt/format.h"
#include "tesku_carnet/carnet.hpp"
#include "tesku_service/langue.hpp"

namespace tesku_service::textes {

namespace {

using Paire = std::pair<std::string_view, std::string_view>;

template <std::size_t N, class E>
std::string_view dans(const std::array<Paire, N>& table, E valeur) {
    const auto i = static_cast<std::size_t>(valeur);
    if (i >= N) return {};
    return langue::t(table[i].first, table[i].second);
}

constexpr std::array<Paire, 10> etats{{
    {"en préparation", "being prepared"},
    {"en cours", "in progress"},
    {"suspendu", "paused"},
    {"fini", "finished"},
    {"en revue", "in review"},
    {"gardé", "kept"},
    {"jeté", "discarded"},
    {"gardé en partie", "partly kept"},
    {"terminé", "done"},
    {"abandonné", "abandoned"},
}};
constexpr std::array<Paire, 21> genres{{
    {"travail ouvert", "task opened"},
    {"travail", "task"},
    {"revue", "review"},
    {"décision", "decision"},
    {"envoi retenu", "send held back"},
    {"gardé", "kept"},
    {"défait", "undone"},
    {"travail terminé", "task finished"},
    {"oubli", "forgotten"},
    {"nettoyage", "cleanup"},
    {"réglage", "setting"},
    {"aidant", "helper"},
    {"compte", "account"},
    {"démarrage", "startup"},
    {"prêt ouvert", "access lent"},
    {"prêt retiré", "access withdrawn"},
    {"prêt refusé", "access refused"},
    {"secret arrêté", "secret stopped"},
    {"signal", "signal"},
    {"raccord", "seal"},
    {"incident", "incident"},
}};
constexpr std::array<Paire, 11> classes{{
    {"envoi d'un courriel", "sending an email"},
    {"publication", "publishing a post"},
    {"achat", "purchase"},
    {"inscription sur un site", "signing up on a site"},
    {"téléchargement d'un programme", "downloading a program"},
    {"impression", "printing"},
    {"connexion à un compte", "signing in to an account"},
    {"envoi de gros volume", "sending a large amount of data"},
    {"données vers un site nouveau", "data to a new site"},
    {"suppression en ligne", "deleting something online"},
    {"réglage d'un compte en ligne", "changing an online account setting"},
}};
constexpr std::array<Paire, 5> natures{{
    {"créé", "created"},
    {"modifié", "changed"},
    {"supprimé", "deleted"},
    {"renommé", "renamed"},
    {"attributs", "attributes"},
}};
constexpr std::array<Paire, 9> cas{{
    {"revient à la version d'avant le travail", "goes back to the version from before the task"},
    {"modifié depuis : votre version actuelle est gardée, sauf choix contraire",
     "changed since: your current version is kept, unless you choose otherwise"},
    {"modifié depuis : un choix est nécessaire", "changed since: a choice is needed"},
    {"créé par le travail : retiré", "created by the task: removed"},
    {"supprimé par le travail : remis", "deleted by the task: put back"},
    {"supprimé par le travail, et le nom est repris : remis sous « (retour) »",
     "deleted by the task, and the name is now taken: put back with “(retour)” added to its "
     "name"},
    {"ne peut pas revenir", "cannot go back"},
    {"dossier inaccessible", "folder cannot be reached"},
    {"renommé par le travail : remis à son ancien nom",
     "renamed by the task: given back its old name"},
}};
constexpr std::array<Paire, 7> motifs{{
    {"le fichier a changé dans votre dossier pendant le travail",
     "the file changed in your folder during the task"},
    {"le fichier est ouvert dans un programme", "the file is open in a program"},
    {"la copie de l'assistant a changé après la fin du travail",
     "the assistant's copy changed after the task ended"},
    {"pas assez de place pour garder la version d'avant",
     "not enough room to keep the earlier version"},
    {"ce chemin n'est pas dans un dossier couvert", "this path is not in a covered folder"},
    {"une étape précédente n'a pas pu être faite", "an earlier step could not be done"},
    {"un fichier que vous gardez occupe la place de son dossier",
     "a file you keep stands where its folder would be"},
}};
constexpr std::array<Paire, 6> choix_{{
    {"garder", "keep"},
    {"jeter", "discard"},
    {"garder ma version", "keep my version"},
    {"prendre celle de l'assistant", "use the assistant's version"},
    {"garder les deux", "keep both"},
    {"vu", "seen"},
}};

namespace r = tesku_carnet::resume;

// Picks the French or the English line; both are built only for the one in force.
template <class Fr, class En>
std::string selon(bool fr, Fr&& francais, En&& anglais) {
    return fr ? std::string(francais()) : std::string(anglais());
}

std::string ligne(const r::OuvertureCarnet& o, bool fr) {
    return selon(
        fr, [&] { return fmt::format("travail ouvert pour l'assistant « {} »", o.assistant); },
        [&] { return fmt::format("task opened for the assistant “{}”", o.assistant); });
}
std::string ligne(const r::TransitionCarnet& t, bool fr) {
    return selon(
        fr,
        [&] {
            return fmt::format("le travail passe de « {} » à « {} »", etat(t.etat_avant),
                               etat(t.etat_apres));
        },
        [&] {
            return fmt::format("the task went from “{}” to “{}”", etat(t.etat_avant),
                               etat(t.etat_apres));
        });
}
std::string ligne(const r::CartesCarnet& c, bool fr) {
    auto compte = [&](r::CouleurCarnet couleur) -> std::uint64_t {
        for (const auto& p : c.par_couleur)
            if (p.couleur == couleur) return p.nombre;
        return 0;
    };
    const auto ro = compte(r::CouleurCarnet::Rouge), o = compte(r::CouleurCarnet::Orange),
               v = compte(r::CouleurCarnet::Vert);
    return selon(
        fr,
        [&] {
            return fmt::format("revue préparée : {} rouge(s), {} orange(s), {} verte(s)", ro, o, v);
        },
        [&] { return fmt::format("review ready: {} red, {} orange, {} green", ro, o, v); });
}
std::string ligne(const r::DecisionCarnet& d, bool fr) {
    std::string s = selon(
        fr, [&] { return fmt::format("décision « {} » (règle {})", choix(d.choix), d.regle); },
        [&] { return fmt::format("decision “{}” (rule {})", choix(d.choix), d.regle); });
    if (d.chemins.empty()) return s;
    s += fr ? " : " : ": ";
    for (std::size_t i = 0; i < d.chemins.size() && i < 5; ++i) {
        if (i > 0) s += ", ";
        s += d.chemins[i];
    }
    return s;
}
std::string ligne(const r::RetenueCarnet& e, bool fr) {
    const std::string_view c = classe(e.classe);
    const std::string site = e.resume_hote.site ? *e.resume_hote.site
                                                : std::string(fr ? "site inconnu" : "unknown site");
    const char* modele_fr;
    const char* modele_en;
    if (e.phase == r::PhaseRetenue::Resultat) {
        modele_fr = e.relachee_a ? "envoi parti ({}) vers {}" : "envoi non parti ({}) vers {}";
        modele_en = e.relachee_a ? "sent ({}) to {}" : "not sent ({}) to {}";
    } else if (!e.decision) {
        modele_fr = "envoi retenu ({}) vers {}";
        modele_en = "send held back ({}) to {}";
    } else if (std::holds_alternative<r::NePasEnvoyer>(*e.decision)) {
        modele_fr = "envoi refusé ({}) vers {} : il ne part pas";
        modele_en = "send refused ({}) to {}: it does not go out";
    } else {
        modele_fr = "envoi accepté ({}) vers {}";
        modele_en = "send accepted ({}) to {}";
    }
    return fmt::format(fmt::runtime(fr ? modele_fr : modele_en), c, site);
}
std::string ligne(const r::FusionCarnet& f, bool fr) {
    const std::string liste = joindre_parentheses(f.fichiers);
    if (f.restauration)
        return selon(
            fr, [&] { return fmt::format("version acceptée remise : {}", liste); },
            [&] { return fmt::format("accepted version brought back: {}", liste); });
    if (f.fichiers.empty())
        return std::string(
            langue::t("rien n'a été gardé dans vos dossiers", "nothing was kept in your folders"));
    const auto n = f.fichiers.size();
    return selon(
        fr, [&] { return fmt::format("{} élément(s) gardé(s) dans vos dossiers : {}", n, liste); },
        [&] {
            return fmt::format("{} kept in your folders: {}", nombre_en(n, "item", "items"), liste);
        });
}
std::string ligne(const r::DefaireCarnet& d, bool fr) {
    std::vector<r::FichierFusion> fichiers;
    for (std::size_t i = 0; i < d.fichiers.size() && i < 10; ++i)
        fichiers.push_back(d.fichiers[i].fichier);
    const std::string liste = joindre_parentheses(fichiers);
    const auto n = d.fichiers.size();
    return selon(
        fr,
        [&] {
            return fmt::format("travail {} défait : {} élément(s) remis ({})", d.travail_defait, n,
                               liste);
        },
        [&] {
            return fmt::format("task {} undone: {} put back ({})", d.travail_defait,
                               nombre_en(n, "item", "items"), liste);
        });
}
std::string ligne(const r::ClosCarnet& c, bool fr) {
    return selon(
        fr, [&] { return fmt::format("travail terminé (« {} »)", etat(c.etat_final)); },
        [&] { return fmt::format("task finished (“{}”)", etat(c.etat_final)); });
}
std::string ligne(const r::OubliCarnet&, bool) {
    return std::string(langue::t("un travail a été oublié", "a task was forgotten"));
}
std::string ligne(const r::PurgeCarnet& p, bool fr) {
    return selon(
        fr, [&] { return fmt::format("nettoyage : {} version(s) retirée(s)", p.objets); },
        [&] {
            return fmt::format("cleanup: {} removed", nombre_en(p.objets, "version", "versions"));
        });
}
std::string ligne(const r::ReglageCarnet& g, bool fr) {
    return selon(
        fr, [&] { return fmt::format("réglage « {} » modifié", g.nom); },
        [&] { return fmt::format("setting “{}” changed", g.nom); });
}
std::string ligne(const r::AidantCarnet&, bool) {
    return std::string(langue::t("aidant", "helper"));
}
std::string ligne(const r::CompteCarnet&, bool) {
    return std::string(langue::t("compte de l'assistant", "assistant account"));
}
std::string ligne(const r::PersistanceCarnet& p, bool fr) {
    return selon(
        fr, [&] { return fmt::format("{} réglage(s) de démarrage relevé(s)", p.ecarts); },
        [&] {
            return fmt::format("{} found",
                               nombre_en(p.ecarts, "startup setting", "startup settings"));
        });
}
std::string ligne(const r::PretCarnet& p, bool fr) {
    return fmt::format(fmt::runtime(fr ? "prêt pour {}" : "access for {}"), p.domaine);
}
std::string ligne(const r::SecretArreteCarnet& s, bool fr) {
    return fmt::format(
        fmt::runtime(fr ? "secret arrêté vers {}" : "secret stopped on its way to {}"), s.domaine);
}
std::string ligne(const r::SignalCarnet& s, bool) {
    return fmt::format("signal {} ({})", s.signal, s.composant);
}
std::string ligne(const r::SceauCarnet&, bool) {
    return std::string(langue::t("raccord après nettoyage", "seal after cleanup"));
}
std::string ligne(const r::IncidentCarnet& i, bool) {
    if (i.composant == "F07" && i.code == tesku_carnet::carnet::code_reparation)
        return std::string(langue::t("carnet réparé au démarrage (entrées abîmées gardées à côté)",
                                     "logbook repaired at start-up (damaged entries kept beside "
                                     "it)"));
    if (i.code == code_plan_abandonne)
        return std::string(langue::t("abandonné au démarrage : son dossier avait disparu",
                                     "abandoned at start-up: its folder had gone"));
    return fmt::format("incident {} ({})", i.code, i.composant);
}

}  // namespace

std::string_view etat(tesku_objets::EtatTravail e) {
    return dans(etats, e);
}
std::string_view genre(tesku_objets::Genre g) {
    return dans(genres, g);
}
std::string_view classe(tesku_objets::ClasseAction c) {
    return dans(classes, c);
}
std::string_view nature_changement(tesku_objets::NatureChangement n) {
    return dans(natures, n);
}
std::string_view cas_retour(tesku_objets::CasRetour c) {
    return dans(cas, c);
}
std::string_view choix(tesku_objets::Choix c) {
    return dans(choix_, c);
}
std::string_view motif_fusion(std::size_t position) {
    return dans(motifs, position);
}

std::string nombre_en(std::uint64_t n, std::string_view singulier, std::string_view pluriel) {
    return fmt::format("{} {}", n, n == 1 ? singulier : pluriel);
}

std::string joindre_parentheses(std::span<const tesku_carnet::resume::FichierFusion> fichiers) {
    std::string s;
    for (std::size_t i = 0; i < fichiers.size() && i < 10; ++i) {
        if (i > 0) s += ", ";
        s += fmt::format("{} ({})", fichiers[i].chemin, nature_changement(fichiers[i].nature));
    }
    return s;
}

std::string resume(const tesku_carnet::resume::Resume& resume) {
    const bool fr = langue::langue() == langue::Langue::Francais;
    return std::visit([fr](const auto& v) { return ligne(v, fr); },
                      static_cast<const tesku_carnet::resume::VarianteResume&>(resume));
}

}  // namespace tesku_service::textes
