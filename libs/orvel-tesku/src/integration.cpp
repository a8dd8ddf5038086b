#include "orvel_tesku/integration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "orvel_tesku/assistants.hpp"
#include "socle/descripteur.hpp"
#include "socle/utf8.hpp"

namespace orvel_tesku::integration {

namespace {

namespace fs = std::filesystem;
using plateforme::ErreurSysteme;

std::string entre_apostrophes(std::string_view texte) {
    std::string s = "'";
    for (char c : socle::utf8_avec_remplacement(texte)) {
        if (c == '\'')
            s += "'\\''";
        else
            s.push_back(c);
    }
    return s + "'";
}

// One entry per generated line. A launcher path may itself hold a line feed, so lines are
// kept apart here rather than found again by cutting the text.
std::vector<std::string> lignes_fonctions(const fs::path& lanceur) {
    const std::string l = entre_apostrophes(lanceur.string());
    std::vector<std::string> lignes{
        "# Gruvelin : les assistants IA travaillent sur une copie (double, revue, défaire)."};
    for (const auto& a : assistants::tous()) {
        std::string ligne(a.commande);
        ligne.append("() { ").append(l).append(" lancer --assistant ");
        ligne.append(entre_apostrophes(a.nom)).append(" -- ").append(a.commande);
        ligne.append(" \"$@\"; }");
        lignes.push_back(std::move(ligne));
    }
    lignes.push_back("gruv() { " + l + " gruv \"$@\"; }");
    return lignes;
}

// Our own folder: created 0700, or an existing real folder that we own and that nobody else
// can write. In a shared temporary folder another user could otherwise plant the file that
// every one of our shells runs.
socle::Resultat<void, ErreurSysteme> dossier_prive(const fs::path& dossier) {
    std::error_code e;
    if (dossier.has_parent_path()) fs::create_directories(dossier.parent_path(), e);
    if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST)
        return socle::echec(plateforme::erreur_errno("mkdir", dossier));
    struct stat st {};
    if (::lstat(dossier.c_str(), &st) != 0)
        return socle::echec(plateforme::erreur_errno("lstat", dossier));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return socle::echec(ErreurSysteme{EPERM, "mkdir", dossier});
    return {};
}

}  // namespace

std::string fonctions(const fs::path& lanceur) {
    std::string texte;
    for (const auto& l : lignes_fonctions(lanceur)) texte += l + "\n";
    return texte;
}

socle::Resultat<fs::path, ErreurSysteme> preparer_zsh(const fs::path& dossier,
                                                      const fs::path& lanceur) {
    ESSAYER(dossier_prive(dossier));
    std::string texte =
        "# Gruvelin : rend la main aux fichiers de la personne, puis ajoute l'intégration.\n"
        "if [[ -n \"$ORVEL_ZDOTDIR_ORIGINE\" ]]; then ZDOTDIR=\"$ORVEL_ZDOTDIR_ORIGINE\"; else "
        "unset "
        "ZDOTDIR; fi\n"
        "unset ORVEL_ZDOTDIR_ORIGINE\n"
        "[[ -f \"${ZDOTDIR:-$HOME}/.zshenv\" ]] && source \"${ZDOTDIR:-$HOME}/.zshenv\"\n"
        "if [[ -o interactive ]]; then\n"
        "  _orvel_integration() {\n";
    for (const auto& l : lignes_fonctions(lanceur)) texte += "    " + l + "\n";
    texte +=
        "  }\n"
        "  autoload -Uz add-zsh-hook 2>/dev/null\n"
        "  _orvel_premier() { _orvel_integration; add-zsh-hook -d precmd _orvel_premier; }\n"
        "  add-zsh-hook precmd _orvel_premier\n"
        "fi\n";

    const fs::path fichier = dossier / ".zshenv";
    socle::Descripteur fd(
        ::open(fichier.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return socle::echec(plateforme::erreur_errno("open", fichier));
    // An earlier file of ours may have other bits: the text must be ours alone.
    if (::fchmod(fd.get(), 0600) != 0)
        return socle::echec(plateforme::erreur_errno("fchmod", fichier));
    std::string_view reste = texte;
    while (!reste.empty()) {
        const ssize_t n = ::write(fd.get(), reste.data(), reste.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return socle::echec(plateforme::erreur_errno("write", fichier));
        reste.remove_prefix(static_cast<std::size_t>(n));
    }
    return dossier;
}

}  // namespace orvel_tesku::integration
