/*
 * Reads the start-up settings from environment variables and arguments, and times the start-up on
 * the error stream. Number settings fall back to the caller's default whenever the text is
 * unusable. The timing functions share one process-wide `Allumage`: `regler_allumage` has to run
 * first, since `jalon` and `jalon_unique` write nothing until it exists and its flags allow it.
 */
#include "orvel_app/demarrage.hpp"

#include <cstdlib>

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"

namespace orvel_app {

// Accepts blanks around the digits and one leading plus: " +8080 " gives 8080. Absent, invalid
// UTF-8, empty, signed minus, above 65535 or zero all give `defaut`, so a setting of 0 cannot be
// told from a missing one.
std::uint16_t lire_u16_texte(std::optional<std::string_view> valeur, std::uint16_t defaut) {
    if (!valeur || !socle::est_utf8(*valeur)) return defaut;
    std::u32string points;
    for (std::size_t i = 0; i < valeur->size();) {
        const auto d = socle::decoder_utf8(*valeur, i);
        points.push_back(d.point);
        i += d.longueur;
    }
    std::size_t a = 0, b = points.size();
    while (a < b && socle::unicode::est_espace_blanc(points[a])) ++a;
    while (b > a && socle::unicode::est_espace_blanc(points[b - 1])) --b;
    if (a < b && points[a] == U'+') ++a;
    if (a == b) return defaut;
    std::uint32_t v = 0;
    for (std::size_t i = a; i < b; ++i) {
        if (points[i] < U'0' || points[i] > U'9') return defaut;
        v = v * 10 + (points[i] - U'0');
        // Checked after each digit, so `v` is at most 65535 before the next multiplication and a
        // long run of digits cannot overflow it.
        if (v > 65535) return defaut;
    }
    return v == 0 ? defaut : static_cast<std::uint16_t>(v);
}

std::uint16_t lire_u16(const char* nom, std::uint16_t defaut) {
    const char* v = std::getenv(nom);
    return lire_u16_texte(v ? std::optional<std::string_view>(v) : std::nullopt, defaut);
}

// Any value but "0" turns it on, even an empty one.
bool mode_test() {
    const char* v = std::getenv("ORVEL_TEST");
    return v && std::string_view(v) != "0";
}

// Unlike `mode_test`, a variable that is set but empty does not count here.
bool session_graphique() {
    for (const char* nom : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(nom); v && *v) return true;
    return false;
}

std::optional<std::size_t> position_e(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "-e") return i;
    return std::nullopt;
}

std::optional<std::vector<std::string>> commande_apres_e(const std::vector<std::string>& arguments,
                                                         std::optional<std::size_t> index) {
    // A final "-e" with nothing after it gives no command rather than an empty one; with {"-e",
    // "ls", "-l"} and index 0 the result is {"ls", "-l"}.
    if (!index || *index + 1 >= arguments.size()) return std::nullopt;
    return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(*index + 1),
                                    arguments.end());
}

}  // namespace orvel_app

#include <cstdio>
#include <memory>

namespace orvel_app {

namespace {
// Written once by the start-up, before any other thread exists.
std::unique_ptr<Allumage> g_allumage;  // NOLINT: the one process-wide measurement
}  // namespace

// Each level includes the previous one: "1" measures, "quitter" adds `quitter`, "detail" adds
// both. An absent or other value still stores an object, with none of these set here. A second
// call destroys the object that `allumage` returned before.
void regler_allumage(std::optional<std::string_view> valeur,
                     std::chrono::steady_clock::time_point debut) {
    auto a = std::make_unique<Allumage>();
    a->debut = debut;
    if (valeur == "1") {
        a->actif = true;
    } else if (valeur == "quitter") {
        a->actif = a->quitter = true;
    } else if (valeur == "detail") {
        a->actif = a->quitter = a->detail = true;
    }
    g_allumage = std::move(a);
}

const Allumage* allumage() {
    return g_allumage.get();
}

std::string ligne_jalon(bool unique, std::chrono::steady_clock::duration ecoule,
                        std::string_view etiquette) {
    const double ms =
        ecoule.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(ecoule).count();
    char nombre[64];
    // 64 bytes hold any double in this format: the text is never cut.
    (void)std::snprintf(nombre, sizeof nombre, "%7.1f", ms);
    return std::string(unique ? "orvel-allumage " : "orvel-jalon    ") + nombre + " ms  " +
           std::string(etiquette) + "\n";
}

void jalon(std::string_view etiquette) {
    const Allumage* a = allumage();
    if (!a || !a->detail) return;
    // A measurement line that cannot be written is only a lost figure.
    (void)std::fputs(
        ligne_jalon(false, std::chrono::steady_clock::now() - a->debut, etiquette).c_str(), stderr);
}

void jalon_unique(std::atomic<bool> Allumage::*drapeau, std::string_view etiquette) {
    Allumage* a = g_allumage.get();
    // The exchange comes last, so a flag is used up only when measuring is active; of several
    // callers racing on one flag, a single one sees false and writes.
    if (!a || !a->actif || (a->*drapeau).exchange(true)) return;
    // A measurement line that cannot be written is only a lost figure.
    (void)std::fputs(
        ligne_jalon(true, std::chrono::steady_clock::now() - a->debut, etiquette).c_str(), stderr);
}

}  // namespace orvel_app
