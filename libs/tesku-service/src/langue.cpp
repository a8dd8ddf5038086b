#include "tesku_service/langue.hpp"

#include <atomic>
#include <cstdlib>

namespace tesku_service::langue {

namespace {

std::optional<Langue> decider(const char* valeur) {
    if (valeur == nullptr) return std::nullopt;
    const std::string_view v(valeur);
    if (v.starts_with("fr")) return Langue::Francais;
    if (v.starts_with("en")) return Langue::Anglais;
    return std::nullopt;
}

// The one piece of global mutable state: 0 none, 1 French, 2 English.
std::atomic<unsigned char> impose{0};

}  // namespace

Langue detecter_langue() {
    static const Langue detectee = [] {
        for (const char* nom : {"TESKU_LANGUE", "LC_ALL", "LANG"})
            if (auto l = decider(std::getenv(nom))) return *l;
        return Langue::Anglais;
    }();
    return detectee;
}

void imposer(std::optional<Langue> l) {
    impose.store(!l ? 0 : (*l == Langue::Francais ? 1 : 2), std::memory_order_relaxed);
}

Langue langue() {
    switch (impose.load(std::memory_order_relaxed)) {
        case 1:
            return Langue::Francais;
        case 2:
            return Langue::Anglais;
        default:
            return detecter_langue();
    }
}

std::string_view t(std::string_view francais, std::string_view anglais) {
    return langue() == Langue::Francais ? francais : anglais;
}

}  // namespace tesku_service::langue
