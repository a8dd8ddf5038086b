/*
 * Captures errno with its context, then renders it as one line of text.
 */
#include "plateforme/erreur.hpp"

#include <cerrno>
#include <cstring>

namespace plateforme {

std::string ErreurSysteme::texte() const {
    std::string t = operation;
    if (!chemin.empty()) t += " " + chemin;
    t += ": ";
    t += std::strerror(code);
    return t;
}

ErreurSysteme erreur_errno(std::string operation, std::string chemin) {
    // Braces evaluate left to right, so errno is read before either string moves.
    return ErreurSysteme{errno, std::move(operation), std::move(chemin)};
}

}  // namespace plateforme
