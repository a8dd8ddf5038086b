// The scrollback history: lines that left the top of the main screen, oldest first, up to a
// fixed count. Contents live in large shared blocks (one pool of cells, one of bytes) that are
// reused whole once every record in them is gone, so pushing a line allocates nothing in the
// steady state; a line of plain ASCII in one style costs one byte per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "orvel_vt/grille.hpp"

namespace orvel_vt::historique {

struct LigneHistorique {
    grille::Cellule modele;  // text record: the fill cell; cell record: character sans_caractere
    std::unique_ptr<grille::Extras> extras;
    std::uint32_t bloc = 0;
    std::uint32_t debut = 0;
    std::uint16_t longueur = 0;
    std::uint8_t enroulee = 0;
    std::uint8_t bouche_trou = 0;

    [[nodiscard]] bool est_texte() const { return modele.caractere != grille::sans_caractere; }
};

struct Lecture {
    bool texte = false;
    std::span<const grille::Cellule> cellules;  // cell record
    const grille::Extras* extras = nullptr;     // cell record, may be null
    grille::Cellule modele;                     // text record
    std::span<const std::uint8_t> octets;       // text record
    bool enroulee = false;
    bool bouche_trou = false;

    [[nodiscard]] std::size_t longueur() const { return texte ? octets.size() : cellules.size(); }
    [[nodiscard]] grille::Cellule cellule(std::size_t i) const {
        if (!texte) return cellules[i];
        grille::Cellule c = modele;
        c.caractere = octets[i];
        return c;
    }
};

class Historique {
  public:
    explicit Historique(std::size_t limite);

    void pousser_texte(std::span<const grille::Cellule> cellules, const grille::Cellule& modele,
                       bool enroulee, bool bouche_trou);
    // The same record from the line's characters as bytes.
    void pousser_octets(std::span<const std::uint8_t> octets, const grille::Cellule& modele,
                        bool enroulee, bool bouche_trou);
    void pousser_cellules(std::span<const grille::Cellule> cellules, bool enroulee,
                          bool bouche_trou, std::unique_ptr<grille::Extras> extras);
    // Extras for a screen line that gets its first cluster: one that a removed record held,
    // emptied with its room kept, while there is one.
    [[nodiscard]] std::unique_ptr<grille::Extras> prendre_extras() {
        if (extras_libres_.empty()) return std::make_unique<grille::Extras>();
        std::unique_ptr<grille::Extras> x = std::move(extras_libres_.back());
        extras_libres_.pop_back();
        return x;
    }
    void retirer_plus_ancienne() {
        if (nombre_ == 0) return;
        LigneHistorique& r = anneau_[tete_];
        // A text record never holds extras.
        if (r.est_texte())
            octets_.liberer(r.bloc);
        else
            liberer_cellules(r);
        tete_ = tete_ + 1 == places_ ? 0 : tete_ + 1;
        --nombre_;
    }
    // i counts from the oldest record; the caller keeps it below longueur().
    [[nodiscard]] Lecture lire(std::size_t i) const;
    [[nodiscard]] std::size_t longueur() const { return nombre_; }
    [[nodiscard]] std::size_t limite() const { return limite_; }

  private:
    // A block of fixed capacity; only its first `taille` elements are live.
    // Raw storage: cells and bytes are plain values, copied in and read back, so a new block
    // is not filled before use.
    template <class T>
    struct Bloc {
        std::unique_ptr<std::byte[]> memoire;
        std::size_t taille = 0;
        std::size_t capacite = 0;
        [[nodiscard]] T* donnees() const { return reinterpret_cast<T*>(memoire.get()); }
    };
    template <class T>
    struct Reserve {
        std::vector<Bloc<T>> blocs;
        std::vector<std::uint32_t> comptes;
        std::vector<std::uint32_t> libres;
        std::optional<std::uint32_t> courant;

        // The current block while it has room for n more, else another.
        std::uint32_t choisir(std::size_t n) {
            if (courant) {
                const auto& b = blocs[*courant];
                if (b.capacite - b.taille >= n) return *courant;
            }
            return changer(n);
        }
        std::uint32_t changer(std::size_t n);
        void liberer(std::uint32_t bloc) {
            if (--comptes[bloc] == 0 && courant != bloc) {
                blocs[bloc].taille = 0;
                libres.push_back(bloc);
            }
        }
    };

    // The slot of a new record. A slot is reused only once its record was removed, which
    // dropped its extras, and each push sets every other field.
    LigneHistorique& pousser_record() {
        if (nombre_ == places_) agrandir_anneau();
        std::size_t k = tete_ + nombre_;
        if (k >= places_) k -= places_;
        ++nombre_;
        return anneau_[k];
    }
    void agrandir_anneau();
    // Room for a text record of n bytes, its record filled in.
    std::uint8_t* nouveau_texte(std::size_t n, const grille::Cellule& modele, bool enroulee,
                                bool bouche_trou);
    void liberer_cellules(LigneHistorique& r);
    [[nodiscard]] const LigneHistorique& record(std::size_t i) const {
        std::size_t k = tete_ + i;
        return anneau_[k >= places_ ? k - places_ : k];
    }

    Reserve<grille::Cellule> cellules_;
    Reserve<std::uint8_t> octets_;
    std::vector<std::unique_ptr<grille::Extras>> extras_libres_;  // at most extras_gardes
    std::vector<LigneHistorique> anneau_;  // ring of records; grows up to the limit
    std::size_t places_ = 0;               // anneau_.size(), which costs a division to compute
    std::size_t tete_ = 0;
    std::size_t nombre_ = 0;
    std::size_t limite_;
};

}  // namespace orvel_vt::historique
