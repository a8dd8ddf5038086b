// Imposes a language for the life of a test scope, then gives the choice back.
#pragma once

#include <optional>

#include "tesku_service/langue.hpp"

namespace essai {

struct EnLangue {
    explicit EnLangue(tesku_service::langue::Langue l) { tesku_service::langue::imposer(l); }
    ~EnLangue() { tesku_service::langue::imposer(std::nullopt); }
    EnLangue(const EnLangue&) = delete;
    EnLangue& operator=(const EnLangue&) = delete;
};

}  // namespace essai
