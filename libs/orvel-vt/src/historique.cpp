/*
 * Keeps the lines that scroll off the screen in a ring of records, their contents packed into
 * large blocks: one byte per character for a line with a single model cell, whole cells for the
 * others. A push retires the oldest record once the limit is reached, counts the new one in a
 * block, appends the contents there and notes block, offset and length. Reading turns these back
 * into spans over the block without copying, so a reading lasts no longer than its record. A limit
 * of zero keeps nothing.
 */
#include "orvel_vt/historique.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel_vt::historique {

namespace {
constexpr std::size_t taille_bloc = 16384;
// Emptied extras kept for reuse: enough for the lines that one screen pushes.
constexpr std::size_t extras_gardes = 64;
}  // namespace

// Makes a block with room for n elements the current one, taking a free one before allocating, and
// returns its index; indices stay good when the vector of blocks reallocates.
template <class T>
std::uint32_t Historique::Reserve<T>::changer(std::size_t n) {
    // Counted in elements, not bytes: n = 80 asks for 16384, and n = 20000 gets a block of its own
    // size.
    const std::size_t voulue = std::max(n, taille_bloc);
    std::optional<std::uint32_t> choisi;
    for (std::size_t i = 0; i < libres.size(); ++i) {
        if (blocs[libres[i]].capacite >= voulue) {
            choisi = libres[i];
            // The last free index fills the gap, so removal moves one entry; the order of the free
            // list means nothing.
            libres[i] = libres.back();
            libres.pop_back();
            break;
        }
    }
    if (!choisi) {
        choisi = static_cast<std::uint32_t>(blocs.size());
        auto& b = blocs.emplace_back();
        b.memoire.reset(new std::byte[voulue * sizeof(T)]);
        b.capacite = voulue;
        // Counts run parallel to the blocks, so both must grow together.
        comptes.push_back(0);
    }
    // A block left with no record can be refilled from its start; one that still has records keeps
    // its contents. Coming after the search, this never hands back the block being left.
    if (courant && comptes[*courant] == 0) {
        blocs[*courant].taille = 0;
        libres.push_back(*courant);
    }
    courant = choisi;
    return *choisi;
}

Historique::Historique(std::size_t limite) : limite_(limite) {}

void Historique::agrandir_anneau() {
    {
        // Grow the ring (never past the limit), putting the oldest record first.
        std::vector<LigneHistorique> nouveau;
        // With 64 places and a limit of 100, doubling gives 128 and the limit brings the request
        // down to 100.
        nouveau.reserve(std::min(limite_, std::max<std::size_t>(64, anneau_.size() * 2)));
        for (std::size_t i = 0; i < nombre_; ++i) {
            // One subtraction is enough to wrap: with 64 places and the head at 60, record 10 lies
            // at 70 - 64 = 6.
            std::size_t k = tete_ + i;
            nouveau.push_back(std::move(anneau_[k >= anneau_.size() ? k - anneau_.size() : k]));
        }
        nouveau.resize(nouveau.capacity());
        anneau_ = std::move(nouveau);
        places_ = anneau_.size();
        tete_ = 0;
    }
}

// Makes the record and reserves its n bytes, which the caller must then fill through the returned
// pointer. Callers turn away a zero limit first, since an empty history would otherwise count as
// full here.
std::uint8_t* Historique::nouveau_texte(std::size_t n, const grille::Cellule& modele, bool enroulee,
                                        bool bouche_trou) {
    if (nombre_ >= limite_) retirer_plus_ancienne();
    const std::uint32_t b = octets_.choisir(n);
    auto& bloc = octets_.blocs[b];
    ++octets_.comptes[b];
    const auto debut = static_cast<std::uint32_t>(bloc.taille);
    std::uint8_t* d = bloc.donnees() + bloc.taille;
    bloc.taille += n;
    LigneHistorique& r = pousser_record();
    r.modele = modele;
    r.bloc = b;
    r.debut = debut;
    // The length is held in 16 bits, so a line may have at most 65535 characters.
    r.longueur = static_cast<std::uint16_t>(n);
    r.enroulee = enroulee;
    r.bouche_trou = bouche_trou;
    return d;
}

void Historique::pousser_texte(std::span<const grille::Cellule> cellules,
                               const grille::Cellule& modele, bool enroulee, bool bouche_trou) {
    if (limite_ == 0) return;
    const std::size_t n = cellules.size();
    std::uint8_t* d = nouveau_texte(n, modele, enroulee, bouche_trou);
    const grille::Cellule* c = cellules.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen cells at a time: the character is each cell's first 32-bit word, and a text
    // record's characters are ASCII, so the saturating packs keep them whole.
    static_assert(sizeof(grille::Cellule) == 16 && offsetof(grille::Cellule, caractere) == 0);
    // Gathers the first word of four cells, in order, into one register.
    const auto quatre = [](const grille::Cellule* x) {
        const auto* v = reinterpret_cast<const __m128i*>(x);
        return _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
            _mm_unpacklo_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    };
    const auto seize = [&](std::size_t j) {
        const __m128i a = _mm_packs_epi32(quatre(c + j), quatre(c + j + 4));
        const __m128i b2 = _mm_packs_epi32(quatre(c + j + 8), quatre(c + j + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(a, b2));
    };
    if (n >= 16) {
        // For n = 20 the loop writes 0 to 15, then the last call starts at 4 and writes 4 to 19.
        // Starting at n - 16 is what requires n >= 16.
        for (; i + 16 <= n; i += 16) seize(i);
        // The last sixteen again, overlapping what is written: no scalar tail.
        if (i < n) seize(n - 16);
        i = n;
    }
#endif
    for (; i + 4 <= n; i += 4) {
        d[i] = static_cast<std::uint8_t>(c[i].caractere);
        d[i + 1] = static_cast<std::uint8_t>(c[i + 1].caractere);
        d[i + 2] = static_cast<std::uint8_t>(c[i + 2].caractere);
        d[i + 3] = static_cast<std::uint8_t>(c[i + 3].caractere);
    }
    for (; i < n; ++i) d[i] = static_cast<std::uint8_t>(c[i].caractere);
}

// Same record as pousser_texte() makes, for a caller that already holds the line as bytes.
void Historique::pousser_octets(std::span<const std::uint8_t> octets, const grille::Cellule& modele,
                                bool enroulee, bool bouche_trou) {
    if (limite_ == 0) return;
    std::uint8_t* d = nouveau_texte(octets.size(), modele, enroulee, bouche_trou);
    grille::copier_octets(d, octets.data(), octets.size());
}

// Stores whole cells, for lines that one model cell cannot describe, and takes ownership of their
// extras.
void Historique::pousser_cellules(std::span<const grille::Cellule> cellules, bool enroulee,
                                  bool bouche_trou, std::unique_ptr<grille::Extras> extras) {
    if (limite_ == 0) return;
    if (nombre_ >= limite_) retirer_plus_ancienne();
    const std::size_t n = cellules.size();
    const std::uint32_t b = cellules_.choisir(n);
    auto& bloc = cellules_.blocs[b];
    ++cellules_.comptes[b];
    const auto debut = static_cast<std::uint32_t>(bloc.taille);
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(static_cast<void*>(bloc.donnees() + bloc.taille), cellules.data(),
                    n * sizeof(grille::Cellule));
    bloc.taille += n;
    // A line kept for long holds at most twice the room its clusters and links take: lines
    // with clusters most often fill what was reserved, and copying them costs more than room.
    if (extras) {
        if (extras->grappes.capacity() > 2 * extras->grappes.size())
            extras->grappes.shrink_to_fit();
        if (extras->liens.capacity() > 2 * extras->liens.size()) extras->liens.shrink_to_fit();
    }
    LigneHistorique& r = pousser_record();
    r.modele = grille::cellule_de(grille::sans_caractere);
    r.extras = std::move(extras);
    r.bloc = b;
    r.debut = debut;
    r.longueur = static_cast<std::uint16_t>(n);
    r.enroulee = enroulee;
    r.bouche_trou = bouche_trou;
}

// Gives up the record's share in its block, extras or not, then keeps the emptied extras for a
// later line unless 64 are already waiting.
void Historique::liberer_cellules(LigneHistorique& r) {
    cellules_.liberer(r.bloc);
    if (!r.extras) return;
    if (extras_libres_.size() < extras_gardes) {
        r.extras->grappes.clear();
        r.extras->liens.clear();
        extras_libres_.push_back(std::move(r.extras));
    } else {
        r.extras.reset();
    }
}

// The spans and the extras pointer are borrowed from the history: the caller must not free them,
// nor keep them past a push that may retire the record.
Lecture Historique::lire(std::size_t i) const {
    const LigneHistorique& r = record(i);
    Lecture l;
    l.enroulee = r.enroulee != 0;
    l.bouche_trou = r.bouche_trou != 0;
    if (r.est_texte()) {
        l.texte = true;
        l.modele = r.modele;
        l.octets =
            std::span<const std::uint8_t>(octets_.blocs[r.bloc].donnees() + r.debut, r.longueur);
    } else {
        l.cellules = std::span<const grille::Cellule>(cellules_.blocs[r.bloc].donnees() + r.debut,
                                                      r.longueur);
        l.extras = r.extras.get();
    }
    return l;
}

}  // namespace orvel_vt::historique
