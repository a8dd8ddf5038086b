// The language as people and systems write it: in any case, with a region, quoted as in a list
// of preferences; and the order in which the environment's variables decide.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tesku_service/langue.hpp"

namespace {

using tesku_service::langue::analyser_langue;
using tesku_service::langue::Langue;

constexpr auto fr = Langue::Francais;
constexpr auto en = Langue::Anglais;

TEST(Langue, UneValeurSeLitSansCasseNiGuillemets) {
    const std::pair<std::string, std::optional<Langue>> cas[] = {
        {"fr", fr},
        {"FR", fr},
        {"Fr_FR", fr},
        {"fr_FR.UTF-8", fr},
        {" \"fr-CA\", ", fr},
        {"\u00a0\",\" fr\u2003", fr},  // Unicode spaces between the marks
        {"EN_us", en},
        {"\"en-GB\"", en},
        {"de", std::nullopt},
        {"\"de-DE\",", std::nullopt},
        {"f", std::nullopt},
        {" \"f\" ", std::nullopt},
        {"", std::nullopt},
        {"\",\"", std::nullopt},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"x-fr", std::nullopt},
    };
    for (const auto& [valeur, attendu] : cas) EXPECT_EQ(analyser_langue(valeur), attendu) << valeur;
}

TEST(Langue, LaPremiereVariableQuiDecideLEmporte) {
    using Env = std::map<std::string, std::string>;
    const std::pair<Env, Langue> cas[] = {
        {{{"TESKU_LANGUE", "FR"}, {"LANG", "en_US.UTF-8"}}, fr},
        {{{"TESKU_LANGUE", "EN_us"}, {"LC_ALL", "fr_FR.UTF-8"}}, en},
        {{{"LC_ALL", "Fr_FR"}}, fr},
        {{{"LC_ALL", "EN_us"}, {"LANG", "fr_FR.UTF-8"}}, en},
        // Values that name no language, or are not text, fall through to the next variable.
        {{{"TESKU_LANGUE", "de"}, {"LC_ALL", "fr_BE"}}, fr},
        {{{"TESKU_LANGUE", "f"}, {"LANG", "fr_FR"}}, fr},
        {{{"TESKU_LANGUE", "en\xff"}, {"LANG", "fr_FR"}}, fr},
        {{{"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}}, fr},
        {{{"LANG", "de_DE.UTF-8"}}, en},
        {{}, en},
    };
    for (const auto& c : cas) {
        const Env& env = c.first;
        const auto l = tesku_service::langue::langue_de_l_environnement([&](const char* nom) {
            const auto v = env.find(nom);
            return v == env.end() ? nullptr : v->second.c_str();
        });
        std::string trace;
        for (const auto& [n, v] : env) trace.append(n).append("=").append(v).append(" ");
        EXPECT_EQ(l, c.second) << trace;
    }
}

}  // namespace
