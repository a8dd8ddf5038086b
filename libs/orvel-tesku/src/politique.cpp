/*
 * Turns the paths a launched program may or may not touch into a macOS sandbox profile and the
 * command-line arguments that carry it. Politique::pour() resolves and stores the paths, regles()
 * lays them out as an ordered list, profil() renders that list after a fixed head, and arguments()
 * flattens the result. Order carries the meaning throughout: where two rules match the same path,
 * the later one decides, so moving a rule can open or close a folder. Paths travel as named
 * parameters beside the text and are not written into it.
 */
#include "orvel_tesku/politique.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "orvel_tesku/assistants.hpp"
#include "tesku_double/secrets.hpp"

namespace orvel_tesku::bac_a_sable {

namespace {

// Everything starts denied, then reading and the network are opened broadly. The rules appended
// after this head therefore have to take reading back where it is unwanted, and have to grant
// writing, which the head gives only for a few devices.
constexpr std::string_view tete =
    R"((version 1)
(deny default)

; Processus : exécuter, se dupliquer ; agir seulement sur les processus du même bac à sable.
(allow process-exec)
(allow process-fork)
(allow process-info* (target same-sandbox))
(allow signal (target same-sandbox))
(allow mach-priv-task-port (target same-sandbox))
(allow user-preference-read)
(allow sysctl-read)

; Services Mach nécessaires (liste fermée : pas de launchservicesd ni d'appleevents).
(allow mach-lookup
  (global-name "com.apple.audio.systemsoundserver")
  (global-name "com.apple.distributed_notifications@Uv3")
  (global-name "com.apple.FontObjectsServer")
  (global-name "com.apple.fonts")
  (global-name "com.apple.logd")
  (global-name "com.apple.lsd.mapdb")
  (global-name "com.apple.PowerManagement.control")
  (global-name "com.apple.system.logger")
  (global-name "com.apple.system.notification_center")
  (global-name "com.apple.system.opendirectoryd.libinfo")
  (global-name "com.apple.system.opendirectoryd.membership")
  (global-name "com.apple.bsd.dirhelper")
  (global-name "com.apple.securityd.xpc")
  (global-name "com.apple.SecurityServer")
  (global-name "com.apple.trustd.agent")
  (global-name "com.apple.analyticsd")
  (global-name "com.apple.diagnosticd"))
(allow ipc-posix-shm)
(allow ipc-posix-sem)
(allow iokit-open
  (iokit-registry-entry-class "IOSurfaceRootUserClient")
  (iokit-registry-entry-class "RootDomainUserClient")
  (iokit-user-client-class "IOSurfaceSendRight"))
(allow iokit-get-properties)
(allow system-socket (require-all (socket-domain AF_SYSTEM) (socket-protocol 2)))
(allow distributed-notification-post)

; Réseau : permis (pas encore de porte réseau sur Mac).
(allow network*)
(allow system-socket)

; Lecture : permise en général (exceptions plus bas).
(allow file-read*)

; Terminaux et périphériques ordinaires.
(allow pseudo-tty)
(allow file-read* file-write* file-ioctl
  (literal "/dev/null")
  (literal "/dev/zero")
  (literal "/dev/random")
  (literal "/dev/urandom")
  (literal "/dev/dtracehelper")
  (literal "/dev/tty")
  (literal "/dev/ptmx")
  (regex #"^/dev/ttys[0-9]+$")
  (regex #"^/dev/fd/"))
)";

// Appended after all the rules so that it overrides the head's general network permission. The
// loopback permission has to follow the IP denial: in the opposite order the denial would close
// localhost too.
constexpr std::string_view hors_ligne_texte =
    R"(
; Hors ligne : ni Internet ni résolution de noms ; la boucle locale reste ouverte.
(deny network-outbound (remote ip))
(allow network-outbound (remote ip "localhost:*"))
(deny network-outbound (remote unix-socket (path-literal "/private/var/run/mDNSResponder")))
)";

constexpr std::string_view commentaire_ecriture =
    "; Écriture : dossiers temporaires et état propre à l'assistant.";
constexpr std::string_view commentaire_reel =
    "; Le vrai dossier et les données de Gruvelin : ni lus ni écrits.";
constexpr std::string_view commentaire_secrets = "; Secrets de la personne : ni lus ni écrits.";
constexpr std::string_view commentaire_double =
    "; Le double : lecture et écriture ; ses parents : métadonnées seulement.";
constexpr std::string_view commentaire_sockets =
    "; Service et pont de Gruvelin : le lanceur seul leur parle.";

// Whether `dedans` is `dossier` or lies below it, component by component.
bool sous(const fs::path& dedans, const fs::path& dossier) {
    // Comparing whole components keeps siblings apart: "/a/bc" is not below "/a/b", although the
    // text begins the same. A path counts as below itself. Nothing is resolved here, so both
    // arguments should already have gone through chemin_reel().
    auto d = dedans.begin();
    for (auto it = dossier.begin(); it != dossier.end(); ++it, ++d) {
        if (it->empty()) continue;  // a trailing separator
        if (d == dedans.end() || *d != *it) return false;
    }
    return true;
}

// Equality is tested on normalised paths, so two spellings of the same folder do not count as one
// below the other.
bool strictement_sous(const fs::path& dedans, const fs::path& dossier) {
    return sous(dedans, dossier) && dedans.lexically_normal() != dossier.lexically_normal();
}

// stat follows symbolic links, so a link to a regular file is accepted; a folder, or a path that
// cannot be examined, gives false.
bool fichier_ordinaire(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/opt/bin/outil" gives "outil", and a name without a slash comes back whole. The result is a
// view into the argument, so it must not outlive it.
std::string_view dernier_composant(std::string_view programme) {
    const auto barre = programme.rfind('/');
    return barre == std::string_view::npos ? programme : programme.substr(barre + 1);
}

std::vector<fs::path> sous_maison(const fs::path& maison,
                                  std::span<const std::string_view> relatifs) {
    std::vector<fs::path> chemins;
    // Resolved, so that a linked entry is ruled where it really lies.
    for (auto r : relatifs) chemins.push_back(chemin_reel(maison / fs::path(r)));
    return chemins;
}

// An unset or empty TMPDIR adds nothing to the two fixed folders.
std::vector<fs::path> temporaires_du_systeme() {
    std::vector<fs::path> t{chemin_reel("/tmp"), chemin_reel("/var/tmp")};
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) {
        // "/var/folders" is resolved as well because it sits behind a link on macOS, and sous()
        // would not match a resolved path against an unresolved one. A resolved ".../ab/xyz/T"
        // then becomes ".../ab/xyz".
        fs::path r = chemin_reel(tmpdir);
        // A per-user temporary folder ".../T" of /var/folders: its parent holds its siblings.
        if (r.has_parent_path() && sous(r, chemin_reel("/var/folders")) && r.filename() == "T")
            r = r.parent_path();
        t.push_back(r);
    }
    return t;
}

// Follows the shell's lookup: a name holding a slash is taken as it stands, without searching or
// checking that it exists; otherwise the first PATH folder containing a regular file of that name
// wins.
std::optional<fs::path> trouver_programme(std::string_view programme) {
    if (programme.find('/') != std::string_view::npos) return fs::path(programme);
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view reste = path;
    for (;;) {
        const auto deux_points = reste.find(':');
        const std::string_view morceau = reste.substr(0, deux_points);
        // An empty PATH piece, such as the middle one of "/a::/b", means the current folder, so
        // the bare name is tried there.
        const fs::path candidat =
            morceau.empty() ? fs::path(programme) : fs::path(morceau) / fs::path(programme);
        if (fichier_ordinaire(candidat)) return candidat;
        if (deux_points == std::string_view::npos) return std::nullopt;
        reste.remove_prefix(deux_points + 1);
    }
}

}  // namespace

const std::vector<std::string_view>& secrets() {
    return tesku_double::secrets::places();
}

fs::path chemin_reel(const fs::path& chemin) {
    return tesku_double::secrets::chemin_reel(chemin);
}

// The number is the size of the whole list, not a count per section: after two "TMP" entries, TMP0
// and TMP1, a first "ETAT" entry becomes ETAT2. Names stay unique as long as the list only grows.
// Only the name goes into the profile text, so quotes or parentheses in a path cannot alter its
// syntax.
std::string parametre(std::vector<Parametre>& parametres, std::string_view section,
                      const fs::path& chemin) {
    std::string nom = std::string(section) + std::to_string(parametres.size());
    // The value keeps the path's own bytes: a lossy conversion would rule some other path.
    parametres.emplace_back(nom, chemin.native());
    return "(param \"" + nom + "\")";
}

// The order of assignments matters: the state and settings lists are built from the resolved
// p.maison, and the program's folder is judged against p.reel and p.donnees, so these must be
// filled in first.
Politique Politique::pour(std::string_view programme, const fs::path& double_,
                          const fs::path& maison, const fs::path& reel, const fs::path& donnees,
                          const std::vector<fs::path>& sockets) {
    Politique p;
    p.maison = chemin_reel(maison);
    const auto etats = etats_assistant(programme);
    p.etats = sous_maison(p.maison, etats.etats);
    p.prefixes_etat = sous_maison(p.maison, etats.prefixes_etat);
    p.reglages = sous_maison(p.maison, etats.reglages);
    p.temporaires = temporaires_du_systeme();
    p.double_ = chemin_reel(double_);
    p.reel = chemin_reel(reel);
    p.donnees = chemin_reel(donnees);
    for (const auto& s : sockets) p.sockets.push_back(chemin_reel(s));
    // A program that is not found leaves `lecture` empty, and regles() then emits no read rule for
    // it.
    if (auto candidat = trouver_programme(programme)) {
        const fs::path r = chemin_reel(fs::absolute(*candidat));
        // The root is its own parent; this test keeps it from being taken for a program inside a
        // folder.
        if (r.has_parent_path() && r.parent_path() != r) {
            const fs::path dossier = r.parent_path();
            // Opening the program's whole folder must not open the real folder or the data.
            const bool touche = [&] {
                // Both directions count. With the real folder at /w/projet, a program in
                // /w/projet/bin lies inside it, and one directly in /w sits in a folder that
                // contains it; either way only the program file itself is opened. A program in
                // /opt/outil gets that whole folder.
                for (const fs::path* protege : {&p.reel, &p.donnees})
                    if (sous(dossier, *protege) || sous(*protege, dossier)) return true;
                return false;
            }();
            // One flag is enough because `lecture` receives at most one path; regles() uses it to
            // choose between a literal and a subtree rule.
            p.lecture_fichier_seul = touche;
            p.lecture.push_back(touche ? r : dossier);
        }
    }
    // Judged on the name as it was given, before links are resolved. The path stored here becomes
    // a narrow exception to the secrets denied in regles().
    if (dernier_composant(programme) == "claude")
        p.trousseau.push_back(p.maison / "Library/Keychains/login.keychain-db");
    return p;
}

// Builds the list from broad to specific, each group able to override those before it: temporary
// folders, state, settings, the real folder and data, the program, secrets, the double, then
// sockets. Insert a new rule by asking which earlier ones it must beat and which later ones must
// beat it.
std::vector<Regle> Politique::regles() const {
    std::vector<Regle> r;
    auto ajouter = [&](Effet e, std::uint8_t ops, Portee portee, std::string_view section,
                       const fs::path& chemin, std::string_view commentaire = {}) {
        r.push_back({e, ops, portee, section, chemin, commentaire});
    };
    // `c` holds a heading until a rule takes it: std::exchange hands it to the first rule emitted
    // and leaves an empty view for the rest. If there are no temporary folders, the heading passes
    // on to the first state rule.
    std::string_view c = commentaire_ecriture;
    // Only writing is granted, since the head already allows reading everywhere.
    for (const auto& t : temporaires)
        ajouter(Effet::Permettre, Ecriture, Portee::Sous, "TMP", t, std::exchange(c, {}));
    // The terminal's own entries in the temporary folders (its shell integration, its bridge)
    // are not the program's to read or change.
    for (const auto& t : temporaires)
        ajouter(Effet::Refuser, Lecture | Ecriture, Portee::Prefixe, "ORVEL", t / "orvel-",
                std::exchange(c, {}));
    for (const auto& e : etats)
        ajouter(Effet::Permettre, Lecture | Ecriture, Portee::LitteralEtSous, "ETAT", e,
                std::exchange(c, {}));
    for (const auto& e : prefixes_etat)
        ajouter(Effet::Permettre, Lecture | Ecriture, Portee::Prefixe, "ETATP", e,
                std::exchange(c, {}));
    // Placed after the state rules because a settings path may lie inside a state folder; it then
    // stays readable but cannot be changed.
    for (const auto& g : reglages)
        ajouter(Effet::Refuser, Ecriture, Portee::Sous, "REGL", g, std::exchange(c, {}));

    // These denials come after the temporary and state permissions, so they hold even when the
    // real folder or the data lies inside one of those.
    ajouter(Effet::Refuser, Lecture | Ecriture, Portee::Sous, "REEL", reel, commentaire_reel);
    ajouter(Effet::Refuser, Lecture | Ecriture, Portee::Sous, "DONNEES", donnees);
    // Follows the two denials so that a program stored inside the real folder can still be read;
    // in that case the rule covers that one file.
    for (const auto& l : lecture)
        ajouter(Effet::Permettre, Lecture, lecture_fichier_seul ? Portee::Litteral : Portee::Sous,
                "LIRE", l);
    // State paths inside a denied folder stay usable; one that holds a denied folder is not
    // allowed again, or it would open that folder.
    for (const auto& e : etats)
        if (strictement_sous(e, reel) || strictement_sous(e, donnees))
            ajouter(Effet::Permettre, Lecture | Ecriture, Portee::LitteralEtSous, "ETAT", e);
    // Said again because the state paths just reopened could contain a settings path, and their
    // permission would otherwise be the last word on it.
    for (const auto& g : reglages) ajouter(Effet::Refuser, Ecriture, Portee::Sous, "REGL", g);

    c = commentaire_secrets;
    // Coming after the state and program permissions, these denials also close a secret that lies
    // inside one of those folders.
    for (auto s : secrets())
        ajouter(Effet::Refuser, Lecture | Ecriture, Portee::Sous, "SECRET",
                chemin_reel(maison / fs::path(s)), std::exchange(c, {}));
    // Exceptions to the secrets just denied, so they have to follow them: the file may be read but
    // not written, and its folder yields metadata only.
    for (const auto& k : trousseau) {
        ajouter(Effet::Permettre, Lecture, Portee::Litteral, "SECRETP", k);
        if (k.has_parent_path())
            ajouter(Effet::Permettre, Metadonnees, Portee::Litteral, "SECRETP", k.parent_path());
    }

    // Placed after the denials so that the double stays usable even when it is stored below a
    // denied folder, such as the data.
    ajouter(Effet::Permettre, Lecture | Ecriture, Portee::Sous, "DOUBLE", double_,
            commentaire_double);
    // For /a/b/double this emits /a/b, /a and /, stopping at the root, whose parent is itself. The
    // rules are literal, so a parent's metadata becomes visible without opening its other entries.
    for (fs::path a = double_; a.has_parent_path() && a.parent_path() != a;) {
        a = a.parent_path();
        ajouter(Effet::Permettre, Metadonnees, Portee::Litteral, "PARENT", a);
    }
    c = commentaire_sockets;
    // Last of all, so that a socket stays closed even when it sits in a temporary folder or in the
    // double, both allowed above.
    for (const auto& s : sockets)
        ajouter(Effet::Refuser, ConnexionUnix | Lecture | Ecriture, Portee::Litteral, "SOCKET", s,
                std::exchange(c, {}));
    return r;
}

// The text and the parameters belong together: each rule adds one parameter and refers to it by
// name, so neither half can be used without the other.
std::pair<std::string, std::vector<Parametre>> Politique::profil() const {
    std::string texte(tete);
    std::vector<Parametre> parametres;
    // Lecture | Ecriture gives "file-read* file-write*". Metadonnees is meant to come alone, as
    // regles() uses it: no space is put before it.
    auto operations = [](std::uint8_t ops) {
        std::string o;
        if (ops & Lecture) o += "file-read*";
        if (ops & Ecriture) o += o.empty() ? "file-write*" : " file-write*";
        if (ops & Metadonnees) o += "file-read-metadata";
        return o;
    };
    // One buffer grown as it goes: the profile has a line per rule.
    auto ligne = [&texte](std::initializer_list<std::string_view> morceaux) {
        for (auto m : morceaux) texte += m;
        texte += '\n';
    };
    for (const Regle& regle : regles()) {
        if (!regle.commentaire.empty()) {
            texte += '\n';
            ligne({regle.commentaire});
        }
        const std::string p = parametre(parametres, regle.section, regle.chemin);
        const std::string_view effet = regle.effet == Effet::Permettre ? "(allow " : "(deny ";
        // A socket needs two lines, because connecting is a network operation while reading and
        // writing are file operations; both share one parameter. The first line is a denial
        // whatever the rule's effect, so this bit belongs on Refuser rules, together with at least
        // one file operation for the second line to name.
        if (regle.operations & ConnexionUnix) {
            ligne({"(deny network-outbound (remote unix-socket (path-literal ", p, ")))"});
            ligne({effet, operations(regle.operations & ~ConnexionUnix), " (literal ", p, "))"});
            continue;
        }
        const std::string ops = operations(regle.operations);
        switch (regle.portee) {
            case Portee::Sous:
                ligne({effet, ops, " (subpath ", p, "))"});
                break;
            case Portee::Litteral:
                ligne({effet, ops, " (literal ", p, "))"});
                break;
            case Portee::LitteralEtSous:
                ligne({effet, ops, " (literal ", p, ") (subpath ", p, "))"});
                break;
            case Portee::Prefixe:
                // Matches on the beginning of the path's text, so "/tmp/orvel-" covers
                // "/tmp/orvel-x" and whatever lies below it.
                ligne({effet, ops, " (prefix ", p, "))"});
                break;
        }
    }
    if (hors_ligne) texte += hors_ligne_texte;
    return {texte, parametres};
}

// Each parameter becomes two arguments, such as "-D" and "TMP0=/private/tmp". Values are separate
// argument strings, so spaces in a path need no quoting. The program is passed under the name it
// was given, not the path found by pour().
std::vector<std::string> Politique::arguments(std::string_view programme,
                                              const std::vector<std::string>& args) const {
    auto [texte, parametres] = profil();
    std::vector<std::string> a{"-p", texte};
    for (const auto& [nom, valeur] : parametres) {
        a.emplace_back("-D");
        std::string definition = nom;
        definition += '=';
        definition += valeur;
        a.push_back(std::move(definition));
    }
    // A program named like an option must stay the program.
    a.emplace_back("--");
    a.emplace_back(programme);
    a.insert(a.end(), args.begin(), args.end());
    return a;
}

}  // namespace orvel_tesku::bac_a_sable
