// The error of a system call: what was attempted, on what, and the system's errno.
#pragma once

#include <string>

namespace plateforme {

struct ErreurSysteme {
    int code = 0;           // errno
    std::string operation;  // "open", "fsync", "rename", ...
    std::string chemin;     // the path concerned, possibly empty

    // "rename a/b: No such file or directory"
    [[nodiscard]] std::string texte() const;
};

// The error of the last failed call, read from errno.
[[nodiscard]] ErreurSysteme erreur_errno(std::string operation, std::string chemin = {});

}  // namespace plateforme
