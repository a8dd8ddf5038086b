#include "orvel_tesku/cycle.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "orvel_tesku/assainir.hpp"
#include "orvel_tesku/politique.hpp"
#include "orvel_tesku/revue.hpp"
#include "plateforme/bac_a_sable.hpp"
#include "plateforme/processus.hpp"
#include "socle/descripteur.hpp"
#include "socle/utf8.hpp"
#include "tesku_service/langue.hpp"

extern char** environ;

namespace orvel_tesku::lanceur {

namespace {

namespace fs = std::filesystem;
namespace api = tesku_service::api;
using tesku_service::langue::t;

// The process to pass signals on to while the program runs, and a signal that came while
// there was none.
std::atomic<pid_t> enfant_courant{0};
std::atomic<int> signal_en_attente{0};

void transmettre(int signal) {
    const pid_t p = enfant_courant.load();
    if (p > 0)
        ::kill(p, signal);
    else
        signal_en_attente.store(signal);
}

// Signals go to `pid` from now on, one that came before it included.
void viser(pid_t pid) {
    enfant_courant.store(pid);
    if (const int s = signal_en_attente.exchange(0)) ::kill(pid, s);
}

// From the job's opening to its closing, hangup, terminate and quit no longer end the
// launcher: they reach the program, which the launcher waits for before it closes the job, or,
// before the program starts, keep it from starting.
struct Transmission {
    struct sigaction anciens[3]{};
    static constexpr int signaux[3] = {SIGHUP, SIGTERM, SIGQUIT};
    Transmission() {
        signal_en_attente.store(0);
        struct sigaction a {};
        a.sa_handler = transmettre;
        a.sa_flags = SA_RESTART;
        sigemptyset(&a.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(signaux[i], &a, &anciens[i]);
    }
    ~Transmission() {
        for (int i = 0; i < 3; ++i) ::sigaction(signaux[i], &anciens[i], nullptr);
        enfant_courant.store(0);
    }
};

void ecrire_ligne_pale(const std::string& texte) {
    const std::string ligne = "\x1b[2m" + texte + "\x1b[0m\n";
    (void)!::write(2, ligne.data(), ligne.size());  // nothing to do if the terminal is gone
}

plateforme::bac_a_sable::Parametres parametres(const bac_a_sable::Politique& p) {
    plateforme::bac_a_sable::Parametres sortie;
    sortie.hors_ligne = p.hors_ligne;
    for (const auto& r : p.regles())
        sortie.regles.push_back({r.effet == bac_a_sable::Effet::Permettre, r.operations,
                                 static_cast<plateforme::bac_a_sable::Portee>(r.portee), r.chemin,
                                 r.section == "TMP"});
    return sortie;
}

// What the program must not be told: the way to the terminal and the service, where the data
// folder lies, and the person's agents (the keys that the SSH agent holds, the desktop bus),
// which the sandbox shuts out anyway. The job's own three are set anew.
constexpr std::string_view retires_de_l_environnement[] = {"ORVEL_PONT",
                                                           "ORVEL_JETON",
                                                           "ORVEL_SESSION",
                                                           "TESKU_SOCKET",
                                                           "TESKU_DONNEES",
                                                           "ORVEL_TESKU_DONNEES",
                                                           "ORVEL_TESKU_SOCKET",
                                                           "SSH_AUTH_SOCK",
                                                           "SSH_AGENT_PID",
                                                           "DBUS_SESSION_BUS_ADDRESS",
                                                           "DBUS_SYSTEM_BUS_ADDRESS",
                                                           "TESKU_DOUBLE",
                                                           "TESKU_TRAVAIL",
                                                           "PWD"};

bool nomme(std::string_view variable, std::string_view nom) {
    return variable.size() > nom.size() && variable.substr(0, nom.size()) == nom &&
           variable[nom.size()] == '=';
}

// npm keeps its cache and logs under ~/.npm, which the sandbox leaves read-only, and stops at
// once when it cannot write there: in the sandbox it is given a cache in the program's own
// temporary folder instead, unless the person chose one.
void cache_npm_prive(std::vector<std::string>& env) {
    for (const std::string& v : env)
        if (nomme(v, "npm_config_cache") || nomme(v, "NPM_CONFIG_CACHE")) return;
    env.emplace_back("npm_config_cache=/tmp/npm-cache");
}

std::vector<std::string> environnement_enfant(const std::string& copie, const std::string& travail,
                                              bool bac_a_sable) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v = *e;
        bool retire = false;
        for (std::string_view nom : retires_de_l_environnement)
            if (nomme(v, nom)) retire = true;
        if (!retire) env.emplace_back(v);
    }
    if (bac_a_sable) cache_npm_prive(env);
    env.push_back("TESKU_DOUBLE=" + copie);
    env.push_back("TESKU_TRAVAIL=" + travail);
    env.push_back("PWD=" + copie);
    return env;
}

// Starts the program without the sandbox, in the copy, with descriptors 0-2 only.
socle::Resultat<pid_t, std::string> lancer_sans_bac_a_sable(
    const std::vector<std::string>& commande, const std::vector<std::string>& env,
    const fs::path& copie) {
    std::vector<std::string> a = commande, e = env;
    std::vector<char*> argv, envp;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (auto& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return socle::echec(std::string(std::strerror(errno)));
    const pid_t pid = ::fork();
    if (pid < 0) return socle::echec(std::string(std::strerror(errno)));
    if (pid == 0) {
        plateforme::processus::signaux_par_defaut();
        int erreur = 0;
        if (::chdir(copie.c_str()) != 0) erreur = errno;
        if (!erreur) {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::fcntl(tube[1], F_SETFD, FD_CLOEXEC);
            ::execvpe(argv[0], argv.data(), envp.data());
            erreur = errno;
        }
        (void)!::write(tube[1], &erreur, sizeof erreur);
        ::_exit(127);
    }
    ::close(tube[1]);
    int erreur = 0;
    const bool echoue = ::read(tube[0], &erreur, sizeof erreur) == sizeof erreur;
    ::close(tube[0]);
    if (echoue) {
        ::waitpid(pid, nullptr, 0);
        return socle::echec(std::string(std::strerror(erreur)));
    }
    return pid;
}

// The terminal the launcher runs in, as the job found it, given back when the job ends. Only
// from the terminal's foreground: the terminal of a launcher run in the background is someone
// else's.
class TerminalDuTravail {
  public:
    TerminalDuTravail() : tty_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        for (int fd = 0; fd < 3; ++fd) etats_[static_cast<std::size_t>(fd)] = ::fcntl(fd, F_GETFL);
        if (tty_ &&
            (::tcgetpgrp(tty_.get()) != ::getpgrp() || ::tcgetattr(tty_.get(), &avant_) != 0))
            tty_.fermer();
    }

    // The job may have left the line settings changed (no echo, no interrupt key, no flow
    // control) and the output suspended, which would hold the summary, and every line after,
    // off the screen: they are put back. What the terminal answered to the job's last queries
    // (its attributes, the cursor's place, a colour) waits in its input once the job is gone,
    // and the shell would read it as typed keys, which its line editor turns into a command (a
    // key that recalls history, `;` between words, a redirection) for the person's next Enter:
    // whatever input is left is the job's, and is dropped.
    void rendre() {
        // The job's standard descriptions are the launcher's, the shell's and every later
        // program's: one it left non-blocking would fail the next program's reads at once (and
        // the summary's writes to a terminal whose output is suspended).
        for (int fd = 0; fd < 3; ++fd)
            if (const int e = etats_[static_cast<std::size_t>(fd)]; e >= 0)
                (void)::fcntl(fd, F_SETFL, e);  // a description gone away needs nothing more
        if (!tty_ || ::tcgetpgrp(tty_.get()) != ::getpgrp()) return;
        // A terminal gone away needs nothing more.
        (void)::tcsetattr(tty_.get(), TCSANOW, &avant_);
        (void)::tcflow(tty_.get(), TCOON);
        (void)::tcflush(tty_.get(), TCIFLUSH);
    }

  private:
    socle::Descripteur tty_;
    struct termios avant_ {};
    std::array<int, 3> etats_{-1, -1, -1};
};

plateforme::processus::Fin attendre(pid_t pid) {
    viser(pid);
    auto fin = plateforme::processus::attendre_enfant(pid);
    enfant_courant.store(0);
    return fin;
}

// The three counts as one, held to what a count can say rather than wrapped round.
std::uint32_t total_cartes(const IssueLancement& i) {
    const std::uint64_t n = std::uint64_t{i.rouges} + i.oranges + i.vertes;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

}  // namespace

std::string bilan(std::uint32_t n) {
    if (n == 0) return std::string(t("rien à revoir", "nothing changed"));
    if (n == 1)
        return std::string(t("1 fichier changé à revoir",
                             "1 changed file waiting (⌘A accept · ⌘Z unwind · ⌘J status)"));
    return fmt::format(fmt::runtime(t("{} fichiers changés à revoir",
                                      "{} changed files waiting (⌘A accept · ⌘Z unwind · ⌘J "
                                      "status)")),
                       n);
}

namespace {

// What waits after the job, counted as the panel counts it: the changed files of its review.
// Cards that change no file the person can accept (notices only) are said to be there; and
// when the review cannot be read, its cards are counted under their own name.
std::string en_attente(connexion::Tesku& tesku, const std::string& travail, std::uint32_t cartes) {
    if (cartes == 0) return bilan(0);
    auto r = tesku.appeler(api::Requete::RevueCartes{travail});
    const auto* vue = r ? std::get_if<api::Reponse::Revue>(&*r) : nullptr;
    if (!vue) {
        if (cartes == 1)
            return std::string(
                t("1 carte à revoir", "1 card waiting (⌘A accept · ⌘Z unwind · ⌘J status)"));
        return fmt::format(fmt::runtime(t("{} cartes à revoir",
                                          "{} cards waiting (⌘A accept · ⌘Z unwind · ⌘J "
                                          "status)")),
                           cartes);
    }
    const auto fichiers = revue::ModeleRevue(vue->vue).compter_fichiers().decidables;
    if (fichiers == 0) return std::string(t("rien à accepter", "nothing to accept (⌘J status)"));
    return bilan(static_cast<std::uint32_t>(std::min<std::uint64_t>(fichiers, UINT32_MAX)));
}

// Opens the job on the folder, asking the person to cover it first where it is not; each
// refusal is the line the person reads.
socle::Resultat<api::Reponse::TravailOuvert, std::string> ouvrir_travail(
    connexion::Tesku& tesku, const std::string& texte_dossier, const std::string& assistant_brut,
    const Rappel& rappel) {
    const std::string assistant = assainir(assistant_brut);
    auto ouvrir = [&] {
        return tesku.appeler(api::Requete::TravauxOuvrir{texte_dossier, assistant_brut});
    };
    api::Reponse r = ESSAYER(ouvrir());
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&r); e && e->code == "hors_dossiers") {
        const auto accord = rappel(pont::Couvrir{texte_dossier, assistant_brut});
        if (const auto* refus = std::get_if<pont::Refus>(&accord))
            return socle::echec(pas_lance(assistant, assainir(refus->message)));
        r = ESSAYER(ouvrir());
    }
    if (auto* ouvert = std::get_if<api::Reponse::TravailOuvert>(&r)) return std::move(*ouvert);
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&r)) {
        if (e->code == "revue_en_attente")
            return socle::echec(
                pas_lance(assistant, t("des modifications attendent sur ce dossier : ⌘A pour "
                                       "les accepter, ⌘Z pour les défaire, ⌘J pour les voir",
                                       "changes are waiting on this folder: ⌘A to accept them, "
                                       "⌘Z to unwind them, ⌘J to see them")));
        return socle::echec(pas_lance(assistant, assainir(e->message)));
    }
    return socle::echec(pas_lance(
        assistant, t("réponse inattendue du service.", "unexpected answer from the service.")));
}

// The job's program, ready to run: in its sandbox, set up while the trial ran and holding the
// program until it is started, or without one.
struct Programme {
    std::optional<plateforme::bac_a_sable::Prepare> bac;
    std::optional<plateforme::bac_a_sable::Tache> tache;
    std::string tache_impossible;  // why the held sandbox could not be set up
    std::string mode;              // how it runs, in the person's words
};

// Sets the program's sandbox up and tries it; the program starts only in a sandbox whose trial
// passed. A refusal is the reason the job does not run.
socle::Resultat<Programme, std::string> preparer_programme(
    connexion::Tesku& tesku, const fs::path& dossier, const std::vector<std::string>& commande,
    const std::vector<std::string>& env, const fs::path& copie, const Options& options) {
    Programme p;
    if (options.sans_bac_a_sable) {
        p.mode =
            t("sans bac à sable : il peut écrire ailleurs", "no sandbox: it can write elsewhere");
        return p;
    }
    std::vector<fs::path> sockets{tesku.socket()};
    if (options.pont) sockets.push_back(*options.pont);
    auto politique = bac_a_sable::Politique::pour(commande[0], copie, options.home, dossier,
                                                  tesku.donnees(), sockets);
    politique.hors_ligne = options.hors_ligne;
    auto prepare = plateforme::bac_a_sable::preparer(parametres(politique));
    if (!prepare) return socle::echec(std::move(prepare.error()));
    const std::vector<std::string> args(commande.begin() + 1, commande.end());
    if (auto retenue = prepare->lancer_retenu(commande[0], args, env, copie, 0, 1, 2))
        p.tache.emplace(std::move(*retenue));
    else
        p.tache_impossible = retenue.error();
    if (auto essai = plateforme::bac_a_sable::essayer(*prepare); !essai) {
        p.tache.reset();  // nothing of the program ran
        const std::string texte = assainir(essai.error().message);
        if (!essai.error().lance)
            return socle::echec(std::string(t("Le bac à sable n'a pas pu être essayé (",
                                              "The sandbox could not be tried (")) +
                                texte + ").");
        return socle::echec(
            std::string(t("Le bac à sable ne s'applique pas (", "The sandbox does not apply (")) +
            texte + ").");
    }
    p.bac = std::move(*prepare);
    p.mode = options.hors_ligne ? t("bac à sable, hors ligne", "sandbox, offline")
                                : t("bac à sable", "sandbox");
    return p;
}

// The pale line that says which assistant works on a copy of which folder, and how.
void annoncer(const std::string& assistant, const fs::path& dossier, const std::string& mode) {
    const fs::path nom = dossier.filename();
    const std::string etiquette = assainir(socle::utf8_avec_remplacement(
        !nom.empty() && nom != "." && nom != ".." ? nom.native() : dossier.native()));
    ecrire_ligne_pale(tesku_service::langue::langue() == tesku_service::langue::Langue::Francais
                          ? "Gruvelin · " + assistant + " travaille sur une copie de « " +
                                etiquette + " » (" + mode + ")."
                          : "Gruvelin · " + assistant + " is working on a copy of “" + etiquette +
                                "” (" + mode + ").");
}

// Runs the program to its end, signals passed on to it meanwhile; a signal that came before
// it started keeps it from starting.
plateforme::processus::Fin executer_programme(Programme& p,
                                              const std::vector<std::string>& commande,
                                              const std::vector<std::string>& env,
                                              const fs::path& copie) {
    plateforme::processus::Fin fin;
    if (const int s = signal_en_attente.exchange(0)) {
        p.tache.reset();
        fin.erreur = ::strsignal(s);
    } else if (p.bac) {
        if (p.tache) {
            viser(p.tache->destinataire());
            p.tache->partir();
            fin = p.tache->attendre();
        } else {
            fin.erreur = p.tache_impossible;
        }
    } else {
        // The stop key waits for the program to stop before the launcher does.
        const plateforme::processus::ArretDiffere arret;
        if (auto pid = lancer_sans_bac_a_sable(commande, env, copie))
            fin = attendre(*pid);
        else
            fin.erreur = pid.error();
    }
    enfant_courant.store(0);
    return fin;
}

// Ends the job with the program's exit status, hands the terminal back and says what waits.
socle::Resultat<IssueLancement, std::string> conclure(
    connexion::Tesku& tesku, const std::string& travail, const std::string& assistant,
    const plateforme::processus::Fin& fin_programme, const Rappel& rappel,
    std::optional<TerminalDuTravail>& terminal) {
    using Genre = plateforme::processus::Fin::Genre;
    std::optional<std::int32_t> code;
    if (fin_programme.genre == Genre::Sortie) code = fin_programme.valeur;
    std::optional<std::string> echec_lancement;
    if (fin_programme.genre == Genre::NonLance) echec_lancement = fin_programme.erreur;

    IssueLancement issue{travail, code, 0, 0, 0};
    api::Reponse fin = ESSAYER(tesku.appeler(api::Requete::TravauxFin{travail, code}));
    if (const auto* e = std::get_if<api::Reponse::Erreur>(&fin))
        return socle::echec(assainir(e->message));
    if (const auto* f = std::get_if<api::Reponse::FinTravail>(&fin)) {
        issue.rouges = f->rouges;
        issue.oranges = f->oranges;
        issue.vertes = f->vertes;
    }
    // Read before the terminal is told: a review with nothing to decide is closed there.
    const std::string attente =
        echec_lancement ? std::string() : en_attente(tesku, travail, total_cartes(issue));
    // Announced first: the terminal then takes in the last of what the program wrote, and
    // answers it, before the answers are dropped.
    (void)rappel(pont::TravailFini{travail, echec_lancement});
    if (terminal) terminal->rendre();
    const bool fr = tesku_service::langue::langue() == tesku_service::langue::Langue::Francais;
    const std::string resume =
        echec_lancement
            ? (fr ? assistant + " n'a pas pu être lancé (" + *echec_lancement +
                        ") ; rien n'a changé"
                  : assistant + " could not be started (" + *echec_lancement + "); nothing changed")
            : (fr ? assistant + " a fini : " : assistant + " finished: ") + attente;
    ecrire_ligne_pale("Gruvelin · " + resume + ".");
    return issue;
}

}  // namespace

socle::Resultat<IssueLancement, std::string> lancer_avec(
    connexion::Tesku& tesku, const fs::path& dossier, const std::string& assistant_brut,
    const std::vector<std::string>& commande, const Rappel& rappel, const Options& options) {
    if (commande.empty()) return socle::echec(std::string("Aucune commande donnée."));
    // Names and messages from outside reach the person's terminal only made safe.
    const std::string assistant = assainir(assistant_brut);
    const std::string texte_dossier = socle::utf8_avec_remplacement(dossier.native());
    const api::Reponse::TravailOuvert ouvert =
        ESSAYER(ouvrir_travail(tesku, texte_dossier, assistant_brut, rappel));
    const std::string travail = ouvert.travail;
    const fs::path copie = ouvert.double_;
    Transmission transmission;
    // A job that opened but will not run is closed, and its end announced, so that the folder
    // is not left blocked.
    auto abandonner = [&](std::string_view raison) {
        (void)tesku.appeler(api::Requete::TravauxFin{travail, std::nullopt});
        (void)rappel(pont::TravailFini{travail});
        return socle::echec(pas_lance(assistant, raison));
    };
    if (options.sans_bac_a_sable && options.hors_ligne)
        return abandonner(t("hors ligne demande le bac à sable", "offline needs the sandbox"));

    const auto env = environnement_enfant(copie.string(), travail, !options.sans_bac_a_sable);
    auto programme = preparer_programme(tesku, dossier, commande, env, copie, options);
    if (!programme) return abandonner(programme.error());
    std::optional<TerminalDuTravail> terminal;
    if (programme->bac) terminal.emplace();
    (void)rappel(pont::TravailOuvert{travail, assistant_brut, texte_dossier, copie.string()});
    annoncer(assistant, dossier, programme->mode);
    const plateforme::processus::Fin fin_programme =
        executer_programme(*programme, commande, env, copie);
    return conclure(tesku, travail, assistant, fin_programme, rappel, terminal);
}

}  // namespace orvel_tesku::lanceur
