// Which face draws a cell's text: the main face of the cell's style, else the fallback faces in
// file order (colour emoji faces first for emoji texts), the choice remembered per character.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_map>

#include "orvel_rendu/polices.hpp"
#include "polices/freetype.hpp"
#include "polices/rasteriser.hpp"
#include "socle/utf8.hpp"

namespace orvel_rendu::polices {

namespace {

// One face of a fallback file. Its position in the list matters, because remembered choices refer
// to it by that number.
struct Candidat {
    std::string chemin;
    std::uint32_t index;
    bool emoji;
    ft::Face face;  // opened on its first test, through a mapping of the file
};

// The remembered outcome of a search for one code point. Failures are kept too, so a character
// that no face has does not cause a second pass. `index` has meaning only when `trouve` is true.
struct ChoixSecours {
    bool trouve;
    std::uint32_t index;
};

struct LibererEnsemble {
    void operator()(FcFontSet* e) const { FcFontSetDestroy(e); }
};

// Goes through each family name of the pattern, since a font may carry several; the comparison is
// exact, case included.
bool famille_emoji_de(FcPattern* p) {
    FcChar8* nom = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &nom) == FcResultMatch; ++i) {
        if (std::string_view(reinterpret_cast<const char*>(nom)) == famille_emoji) return true;
    }
    return false;
}

// The files of the fallback families, in order; a family the database lacks is skipped.
std::vector<std::filesystem::path> fichiers_des_familles() {
    std::vector<std::filesystem::path> fichiers;
    if (!FcInit()) return fichiers;
    for (const char* famille : familles_secours) {
        FcPattern* demande = FcPatternCreate();
        if (demande == nullptr) continue;
        FcPatternAddString(demande, FC_FAMILY, reinterpret_cast<const FcChar8*>(famille));
        FcConfigSubstitute(nullptr, demande, FcMatchPattern);
        FcDefaultSubstitute(demande);
        FcResult r = FcResultNoMatch;
        FcPattern* m = FcFontMatch(nullptr, demande, &r);
        FcPatternDestroy(demande);
        if (m == nullptr) continue;
        FcChar8* nom = nullptr;
        bool meme_famille = false;
        // FcFontMatch gives the closest font, not necessarily the family asked for, so the names
        // are compared. Without this, an absent family would add an unrelated font to the list.
        for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &nom) == FcResultMatch; ++i) {
            meme_famille = meme_famille ||
                           FcStrCmpIgnoreCase(nom, reinterpret_cast<const FcChar8*>(famille)) == 0;
        }
        FcChar8* fichier = nullptr;
        if (meme_famille && FcPatternGetString(m, FC_FILE, 0, &fichier) == FcResultMatch) {
            // The string belongs to `m`, so the path is copied before the pattern is destroyed.
            fichiers.emplace_back(reinterpret_cast<const char*>(fichier));
        }
        FcPatternDestroy(m);
    }
    return fichiers;
}

// Every face of each file, in file order then face order; missing files are skipped.
std::vector<Candidat> candidats_des_fichiers(const std::vector<std::filesystem::path>& fichiers) {
    std::vector<Candidat> candidats;
    std::set<std::filesystem::path> vus;
    for (const std::filesystem::path& chemin : fichiers) {
        // A file listed twice counts once, at its first place.
        if (!vus.insert(chemin).second) continue;
        std::unique_ptr<FcFontSet, LibererEnsemble> ensemble(FcFontSetCreate());
        if (!ensemble) continue;
        (void)FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(chemin.c_str()), -1, nullptr,
                                 nullptr, ensemble.get());
        std::vector<Candidat> du_fichier;
        for (int i = 0; i < ensemble->nfont; ++i) {
            int index = 0;
            (void)FcPatternGetInteger(ensemble->fonts[i], FC_INDEX, 0, &index);
            // The high 16 bits number the instance: 0x20001 is instance 2 of face 1 and is
            // skipped, while 1 is kept.
            if ((index >> 16) != 0) continue;  // named instances of a variable font
            du_fichier.push_back({chemin.string(), static_cast<std::uint32_t>(index),
                                  famille_emoji_de(ensemble->fonts[i]), nullptr});
        }
        std::stable_sort(du_fichier.begin(), du_fichier.end(),
                         [](const Candidat& a, const Candidat& b) { return a.index < b.index; });
        for (Candidat& c : du_fichier) candidats.push_back(std::move(c));
    }
    return candidats;
}

// Counts code points, not visible characters: a letter followed by a combining accent gives 2,
// which selects shaping.
std::size_t nombre_points(std::string_view t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.size(); i += socle::decoder_utf8(t, i).longueur) ++n;
    return n;
}

}  // namespace

// The state behind a `Polices`: font data, current metrics, open faces and the fallback list.
// Members are destroyed in reverse order, so the faces also close before `donnees`, whose bytes
// the main ones read. `principales` borrows pointers owned by `faces_ouvertes`. Once built,
// `secours` is not rebuilt or reordered, which keeps the numbers in `choix_secours` valid.
struct Polices::Etat {
    ft::Bibliotheque bibliotheque;  // first: every face below is closed before it
    DonneesPolice donnees;
    Metriques metriques;
    std::vector<ft::Face> faces_ouvertes;
    std::array<FT_Face, 4> principales{};
    std::optional<std::vector<std::filesystem::path>> fichiers_secours;
    std::optional<std::vector<Candidat>> secours;
    std::unordered_map<std::uint32_t, ChoixSecours> choix_secours;
    ft::Tampon tampon;
    std::uint64_t essais = 0;

    // The metrics are computed from the member `donnees`, as `d` has been moved from by then; this
    // relies on `donnees` being declared before `metriques`.
    Etat(DonneesPolice d, float taille, std::optional<std::vector<std::filesystem::path>> f)
        : bibliotheque(ft::creer_bibliotheque()),
          donnees(std::move(d)),
          metriques(donnees.metriques(taille)),
          fichiers_secours(std::move(f)),
          tampon(hb_buffer_create()) {
        if (!bibliotheque) std::abort();  // out of memory
        ouvrir_principales();
    }

    void ouvrir_principales() {
        for (std::uint8_t style = 0; style < 4; ++style) {
            const FaceFichier& ff = donnees.face(style);
            for (std::uint8_t avant = 0; avant < style; ++avant) {
                const FaceFichier& autre = donnees.face(avant);
                // Styles with the same bytes and index share one face: if styles 0 and 2 match,
                // slot 2 receives the pointer of slot 0 and nothing more is opened.
                if (autre.donnees == ff.donnees && autre.index == ff.index) {
                    principales[style] = principales[avant];
                }
            }
            if (principales[style] != nullptr) continue;
            ft::Face f = ft::ouvrir_memoire(bibliotheque.get(), ff.donnees->data(),
                                            ff.donnees->size(), ff.index);
            if (!f) {
                (void)std::fputs("face vérifiée au chargement\n", stderr);  // stopping anyway
                std::abort();
            }
            principales[style] = f.get();
            faces_ouvertes.push_back(std::move(f));
        }
    }

    // Opens the face once and keeps it in the candidate; after a failure it stays null, and the
    // next call tries again.
    FT_Face ouvrir(Candidat& c) {
        if (!c.face) c.face = ft::ouvrir_fichier(bibliotheque.get(), c.chemin.c_str(), c.index);
        return c.face.get();
    }

    // Built on the first call, so text that the main faces cover does not query fontconfig. A file
    // list given at construction replaces the family lookup, even when it is empty.
    std::vector<Candidat>& candidats() {
        if (!secours) {
            secours = candidats_des_fichiers(fichiers_secours ? *fichiers_secours
                                                              : fichiers_des_familles());
        }
        return *secours;
    }

    std::optional<ImageGlyphe> avec_candidat(Candidat& c, std::span<const std::uint8_t> texte,
                                             bool plusieurs, std::uint8_t colonnes) {
        FT_Face f = ouvrir(c);
        if (f == nullptr) return std::nullopt;
        // With cells of 10 by 20, two columns give a span of 20 and an emoji size of 20; one
        // column gives 10.
        const std::uint32_t plage = colonnes * metriques.largeur;
        // Colour emoji are sized to fit the cell span.
        const float taille =
            c.emoji ? static_cast<float>(std::min(metriques.hauteur, plage)) : metriques.taille;
        return rasteriser(tampon.get(), f, texte, taille, metriques, plusieurs, plage);
    }

    // The first code point alone decides the face: main face, remembered choice, then the fallback
    // faces in turn. If the chosen face then yields no image, the result is null and no other face
    // is tried.
    std::optional<ImageGlyphe> chercher(std::span<const std::uint8_t> texte, std::uint8_t style,
                                        std::uint8_t colonnes) {
        const std::string_view t(reinterpret_cast<const char*>(texte.data()), texte.size());
        if (t.empty()) return std::nullopt;
        // Any width other than 2, 0 included, counts as one column, so the span is never zero.
        colonnes = colonnes == 2 ? 2 : 1;
        const char32_t c = socle::decoder_utf8(t, 0).point;
        const bool plusieurs = nombre_points(t) > 1;
        const bool emoji = est_grappe_emoji(texte, colonnes);
        // Emoji texts bypass the main face, which may hold a plain glyph for the character, and
        // the remembered choices, which were made in file order.
        if (!emoji) {
            FT_Face principale = principales[style & 3];
            if (ft::glyphe_de(principale, c) != 0) {
                return rasteriser(tampon.get(), principale, texte, metriques.taille, metriques,
                                  plusieurs, colonnes * metriques.largeur);
            }
            if (const auto choix = choix_secours.find(c); choix != choix_secours.end()) {
                if (!choix->second.trouve) return std::nullopt;
                return avec_candidat(candidats()[choix->second.index], texte, plusieurs, colonnes);
            }
        }
        std::vector<Candidat>& liste = candidats();
        std::vector<std::uint32_t> ordre(liste.size());
        std::iota(ordre.begin(), ordre.end(), 0u);
        if (emoji) {
            // The sort works on numbers, leaving the list itself in place, and is stable: with
            // emoji faces at 1 and 3 of four, the order becomes 1, 3, 0, 2.
            std::stable_sort(ordre.begin(), ordre.end(), [&](std::uint32_t a, std::uint32_t b) {
                return liste[a].emoji && !liste[b].emoji;
            });
        }
        std::optional<std::uint32_t> choisi;
        for (std::uint32_t i : ordre) {
            // Counts faces tested in a search; a remembered choice adds nothing.
            ++essais;
            FT_Face f = ouvrir(liste[i]);
            if (f != nullptr && ft::glyphe_de(f, c) != 0) {
                choisi = i;
                break;
            }
        }
        // An emoji choice is not stored, because the same code point can also come as plain text:
        // U+2764 without U+FE0F must not inherit the emoji face.
        if (!emoji) choix_secours[c] = {choisi.has_value(), choisi.value_or(0)};
        if (!choisi) return std::nullopt;
        return avec_candidat(liste[*choisi], texte, plusieurs, colonnes);
    }
};

Polices::Polices(DonneesPolice donnees, float taille)
    : etat_(std::make_unique<Etat>(std::move(donnees), taille, std::nullopt)) {}

Polices::Polices(DonneesPolice donnees, float taille, std::vector<std::filesystem::path> fichiers)
    : etat_(std::make_unique<Etat>(std::move(donnees), taille, std::move(fichiers))) {}

// Defaulted here, where `Etat` is complete, as the owning pointer needs in order to delete it. A
// moved-from object has no state left and must not be queried until it is assigned again.
Polices::~Polices() = default;
Polices::Polices(Polices&&) noexcept = default;
Polices& Polices::operator=(Polices&&) noexcept = default;

const Metriques& Polices::metriques() const {
    return etat_->metriques;
}
const DonneesPolice& Polices::donnees() const {
    return etat_->donnees;
}
// Only the metrics need to change: faces are sized anew at each drawing, and the remembered
// choices depend on code points, not on size.
void Polices::changer_taille(float taille) {
    etat_->metriques = etat_->donnees.metriques(taille);
}
std::uint64_t Polices::essais_secours() const {
    return etat_->essais;
}

std::optional<ImageGlyphe> Polices::chercher_glyphe(std::span<const std::uint8_t> texte,
                                                    std::uint8_t style, std::uint8_t colonnes) {
    return etat_->chercher(texte, style, colonnes);
}

}  // namespace orvel_rendu::polices
