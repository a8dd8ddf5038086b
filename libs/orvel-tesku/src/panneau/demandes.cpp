// The launcher's requests on the bridge: covering a folder (through the action executor, so
// that presence is proven), and the start and end of a job, which drive the live tracking and
// the loading of its review. A job whose launcher dies without saying so is ended here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "interne.hpp"
#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/panneau/mots.hpp"
#include "orvel_tesku/panneau/panneau.hpp"
#include "plateforme/processus.hpp"
#include "socle/utf8.hpp"

extern char** environ;

namespace orvel_tesku::panneau {

namespace api = tesku_service::api;
namespace fs = std::filesystem;
using interne::t;

namespace {

// The output of `/bin/date "+%H %M"`, or none when it could not run or failed.
std::optional<std::string> sortie_date() {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return std::nullopt;
    socle::Descripteur lecture(tube[0]);
    socle::Descripteur ecriture(tube[1]);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    (void)posix_spawn_file_actions_adddup2(&actions, ecriture.get(), STDOUT_FILENO);
    char programme[] = "/bin/date";
    char format[] = "+%H %M";
    char* arguments[] = {programme, format, nullptr};
    pid_t pid = 0;
    const int e = ::posix_spawn(&pid, programme, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ecriture.fermer();
    if (e != 0) return std::nullopt;
    std::string sortie;
    char tampon[256];
    for (;;) {
        const auto n = ::read(lecture.get(), tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A date is a few bytes; anything longer is not one.
        if (sortie.size() < 4096) sortie.append(tampon, static_cast<std::size_t>(n));
    }
    int statut = 0;
    while (::waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) return std::nullopt;
    return sortie;
}

std::optional<std::uint64_t> nombre(std::string_view mot) {
    std::uint64_t n = 0;
    if (mot.empty()) return std::nullopt;
    const auto [fin, erreur] = std::from_chars(mot.data(), mot.data() + mot.size(), n);
    if (erreur != std::errc() || fin != mot.data() + mot.size()) return std::nullopt;
    return n;
}

// `r` lies strictly inside `s`, component by component.
bool sous(const fs::path& r, const fs::path& s) {
    auto i = r.begin();
    for (auto j = s.begin(); j != s.end(); ++j, ++i)
        if (i == r.end() || *i != *j) return false;
    return i != r.end();
}

std::optional<fs::path> reel(const fs::path& p) {
    std::error_code e;
    auto r = fs::canonical(p, e);
    if (e) return std::nullopt;
    return r;
}

}  // namespace

std::optional<std::string> heure_depart(std::string_view sortie) {
    if (!socle::est_utf8(sortie)) return std::nullopt;
    std::vector<std::string_view> mots;
    std::size_t i = 0;
    const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < sortie.size() && mots.size() < 2) {
        while (i < sortie.size() && blanc(sortie[i])) ++i;
        const auto debut = i;
        while (i < sortie.size() && !blanc(sortie[i])) ++i;
        if (i > debut) mots.push_back(sortie.substr(debut, i - debut));
    }
    if (mots.size() < 2) return std::nullopt;
    const auto h = nombre(mots[0]);
    const auto m = nombre(mots[1]);
    if (!h || !m) return std::nullopt;
    return fmt::format(fmt::runtime(t("{} h {:02}", "{}:{:02}")), *h, *m);
}

void Panneau::recevoir(pont::DemandeRecue demande) {
    recevoir(std::move(demande.demande), std::move(demande.reponse), std::move(demande.annonceur));
}

void Panneau::recevoir(pont::DemandePont demande, canal::Emetteur<pont::ReponsePont> reponse,
                       socle::Descripteur annonceur) {
    if (auto* c = std::get_if<pont::Couvrir>(&demande)) {
        couvrir(std::move(*c), std::move(reponse));
    } else if (auto* o = std::get_if<pont::TravailOuvert>(&demande)) {
        travail_ouvert(std::move(*o), std::move(annonceur));
        (void)reponse.envoyer(pont::Accord{});
    } else if (auto* f = std::get_if<pont::TravailFini>(&demande)) {
        (void)reponse.envoyer(pont::Accord{});
        if (f->non_lance) {
            if (auto it = travaux.find(f->travail); it != travaux.end())
                it->second.non_lance = assainir(*f->non_lance);
        }
        travail_fini(f->travail);
    }
}

void Panneau::couvrir(pont::Couvrir demande, canal::Emetteur<pont::ReponsePont> reponse) {
    const auto a = demande.assistant.empty() ? std::string(t("l'assistant", "the assistant"))
                                             : assainir(demande.assistant);
    auto raison = fmt::format(fmt::runtime(t("laisser {} travailler sur une copie de « {} »",
                                             "let {} work on a copy of “{}”")),
                              a, nom_court(demande.dossier));
    executer(api::Requete::ReglagesAjouterDossier{std::move(demande.dossier), std::nullopt},
             suites::Pont{std::move(reponse)}, std::move(raison));
}

void Panneau::oublier_resultat_autre(const std::string& travail) {
    if (bandeau && bandeau->travail && *bandeau->travail != travail) bandeau.reset();
}

void Panneau::travail_ouvert(pont::TravailOuvert demande, socle::Descripteur annonceur) {
    oublier_resultat_autre(demande.travail);
    suivi.reset();
    if (!demande.double_.empty()) {
        const auto r = reel(demande.double_);
        const auto s = reel(connexion.donnees() / "doubles");
        if (r && s && sous(*r, *s)) suivi = suivi::Suivi::commencer(demande.dossier, *r);
    }
    if (suivi)
        mesure = suivi::Mesure{};
    else
        mesure.reset();
    std::optional<std::string> depart;
    if (const auto sortie = sortie_date()) depart = heure_depart(*sortie);
    travaux[demande.travail] =
        InfosTravail{std::move(demande.assistant), std::move(demande.dossier), std::move(depart)};
    travail_suivi = demande.travail;
    vider_liste();
    if (annonceur) annonceurs[demande.travail] = std::move(annonceur);
}

void Panneau::travail_fini(const std::string& travail) {
    annonceurs.erase(travail);
    if (travail_suivi == travail) {
        travail_suivi.reset();
        suivi.reset();
        mesure.reset();
    }
    // A review still open keeps its place: the new one waits its turn instead of replacing
    // it, so that no finished job is left without a review (its folder would stay blocked).
    if (revue && revue->travail != travail) {
        if (std::find(revues_attendues.begin(), revues_attendues.end(), travail) ==
            revues_attendues.end())
            revues_attendues.push_back(travail);
        return;
    }
    oublier_resultat_autre(travail);
    charger_revue(travail);
}

void Panneau::revue_suivante() {
    while (!revue && !en_attente && !revues_attendues.empty()) {
        const auto travail = std::move(revues_attendues.front());
        revues_attendues.pop_front();
        charger_revue(travail);
    }
}

void Panneau::surveiller_annonceurs() {
    std::vector<std::string> partis;
    for (const auto& [travail, processus] : annonceurs)
        if (plateforme::processus::processus_fini(processus)) partis.push_back(travail);
    for (const auto& travail : partis) {
        annonceurs.erase(travail);
        // The launcher was killed before it could close its job: close it the ordinary way
        // (the service stops what still runs and opens the review), then review it. A refusal
        // means the job was closed already; its review is loaded all the same.
        (void)connexion.appeler(api::Requete::TravauxFin{travail, std::nullopt});
        travail_fini(travail);
    }
}

}  // namespace orvel_tesku::panneau
