#include "tesku_double/secrets.hpp"

#include <optional>

#include "plateforme/chemins_surs.hpp"
#include "tesku_objets/chemin.hpp"

namespace tesku_double::secrets {

namespace fs = std::filesystem;

const std::vector<std::string_view>& places() {
    static const std::vector<std::string_view> liste{
        ".ssh", ".gnupg", ".aws", ".config/gcloud", ".kube", ".docker/config.json", ".netrc",
        "Library/Keychains", "Library/Application Support/Google/Chrome",
        "Library/Application Support/Firefox", "Library/Safari", "Library/Cookies",
        "Library/Messages", "Library/Mail", "Pictures/Photos Library.photoslibrary",
        // Where this system keeps the keychains, browser profiles and mail named above.
        ".local/share/keyrings", ".config/google-chrome", ".config/chromium", ".mozilla",
        ".thunderbird", ".local/share/evolution",
        // Credentials that the tools of this system keep in the home, and what the shells
        // remember of what was typed.
        ".git-credentials", ".config/gh/hosts.yml", ".config/hub", ".pypirc", ".cargo/credentials",
        ".cargo/credentials.toml", ".npmrc", ".pgpass", ".vault-token",
        ".config/rclone/rclone.conf", ".azure", ".terraform.d/credentials.tfrc.json",
        ".m2/settings.xml", ".m2/settings-security.xml", ".gradle/gradle.properties", ".Xauthority",
        ".zsh_history", ".bash_history"};
    return liste;
}

fs::path chemin_reel(const fs::path& chemin) {
    if (auto canonique = plateforme::chemin_canonique(chemin)) return std::move(*canonique);
    const fs::path nom = chemin.filename();
    if (chemin.has_parent_path() && chemin.parent_path() != chemin && !nom.empty() && nom != "." &&
        nom != "..")
        return chemin_reel(chemin.parent_path()) / nom;
    return chemin;
}

namespace {

// `place` relative to `dossier` when it is `dossier` or lies below it, by whole components.
std::optional<std::string> relatif(const fs::path& place, const fs::path& dossier) {
    const fs::path p = place.lexically_normal();
    const fs::path d = dossier.lexically_normal();
    if (p == d) return std::string();
    if (!tesku_objets::chemin::sous_dossier(p.native(), d.native()) &&
        !(d == "/" && p.is_absolute()))
        return std::nullopt;
    return p.lexically_relative(d).generic_string();
}

}  // namespace

std::vector<std::string> dans(const fs::path& maison, const fs::path& dossier) {
    std::vector<std::string> r;
    const fs::path m = chemin_reel(maison);
    for (auto place : places()) {
        for (const fs::path& p : {m / fs::path(place), chemin_reel(m / fs::path(place))}) {
            if (auto rel = relatif(p, dossier)) r.push_back(std::move(*rel));
            // The folder inside a secret place: all of it is secret.
            else if (tesku_objets::chemin::sous_dossier(dossier.lexically_normal().native(),
                                                        p.lexically_normal().native()))
                r.emplace_back();
        }
    }
    return r;
}

bool masque(std::string_view chemin, const std::vector<std::string>& masques) {
    for (const auto& m : masques)
        if (m.empty() || chemin == m || tesku_objets::chemin::sous_dossier(chemin, m)) return true;
    return false;
}

}  // namespace tesku_double::secrets
