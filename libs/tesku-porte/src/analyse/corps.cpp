/*
 * Decides what format a request body has and hands it to the matching reader. The declared media
 * type picks the form or multipart reader; everything else is probed as JSON, then falls back to
 * text or binary. A body that fits its declared format badly keeps that format and is marked
 * incomplete, so callers must look at the flag as well as the fields.
 */
#include "socle/utf8.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/chaines.hpp"

namespace tesku_porte::analyse {

namespace {

bool json_declare(std::string_view media) {
    return media == "application/json" || (media.size() >= 5 && media.ends_with("+json"));
}

AnalyseCorps texte_ou_binaire(std::string_view corps) {
    AnalyseCorps a;
    a.format = semble_binaire(corps) ? FormatCorps::Binaire : FormatCorps::Texte;
    return a;
}

// Tries JSON when it was declared or when the first non-blank byte is a brace or bracket. If
// reading fails, an undeclared body is classed as text or binary, while a declared one stays Json,
// incomplete and without fields.
AnalyseCorps sonder(std::string_view corps, bool declare) {
    std::size_t i = 0;
    while (i < corps.size() && chaines::est_espace_ascii(corps[i])) ++i;
    const bool essayer = declare || (i < corps.size() && (corps[i] == '{' || corps[i] == '['));
    if (!essayer) return texte_ou_binaire(corps);
    auto champs = analyser_json(corps);
    AnalyseCorps a;
    if (champs) {
        a.format = FormatCorps::Json;
        a.champs = std::move(*champs);
        return a;
    }
    if (!declare) return texte_ou_binaire(corps);
    a.format = FormatCorps::Json;
    a.incomplet = true;
    return a;
}

}  // namespace

bool semble_binaire(std::string_view octets) {
    const std::string_view fenetre = octets.substr(0, fenetre_binaire);
    if (fenetre.find('\0') != std::string_view::npos) return true;
    const std::size_t defaut = socle::premier_defaut_utf8(fenetre);
    if (defaut == fenetre.size()) return false;
    // A sequence cut short by the end of the window is not a fault of the body.
    const auto tete = static_cast<unsigned char>(fenetre[defaut]);
    const socle::PasUtf8 pas = socle::decoder_utf8(fenetre, defaut);
    // Only 0xc2 to 0xf4 can lead a multi-byte sequence. A window ending on a lone 0xc3 is
    // therefore text, while a stray 0x80 there is binary.
    return !(tete >= 0xc2 && tete <= 0xf4 && defaut + pas.longueur == fenetre.size());
}

AnalyseCorps analyser_corps(const std::optional<std::string>& type_contenu,
                            std::string_view corps) {
    if (corps.empty()) return AnalyseCorps{};
    std::string media;
    if (type_contenu) {
        const std::string_view t = *type_contenu;
        // The outer std::string copies the trimmed view before the lower-cased temporary dies.
        // "Application/JSON; charset=utf-8" gives "application/json".
        media = std::string(chaines::rogner(chaines::minuscules_ascii(t.substr(0, t.find(';')))));
    }
    if (media == "application/x-www-form-urlencoded") {
        auto [champs, tronque] = analyser_formulaire(corps);
        AnalyseCorps a;
        a.format = FormatCorps::Formulaire;
        a.champs = std::move(champs);
        a.incomplet = tronque;
        return a;
    }
    if (media == "multipart/form-data") {
        // The dereference holds because `media` is non-empty only when a content type was given.
        const auto frontiere = parametre(*type_contenu, "boundary");
        if (!frontiere) return sonder(corps, false);
        AnalyseCorps a;
        a.format = FormatCorps::Multipart;
        if (auto m = analyser_multipart(*frontiere, corps)) {
            a.champs = std::move(m->champs);
            a.fichiers = std::move(m->fichiers);
        } else {
            a.incomplet = true;
        }
        return a;
    }
    return sonder(corps, json_declare(media));
}

}  // namespace tesku_porte::analyse
