// Sealing, domain digests, durable files and the development vault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "commun.hpp"

namespace essai {
namespace {

using crypto::Cle;

TEST(Crypto, Scellage) {
    const Cle cle = Cle::aleatoire();
    const auto aad = octets("contexte");
    const auto vide = crypto::sceller(cle, aad, {}).value();
    // Sealing adds 28 bytes, so an empty text gives exactly that size, and 27 bytes cannot be a
    // sealed text.
    EXPECT_EQ(vide.size(), 28u);
    EXPECT_EQ(crypto::ouvrir(cle, aad, vide), std::vector<std::uint8_t>{});
    EXPECT_FALSE(crypto::ouvrir(cle, aad, std::span(vide).first(27)));
    const auto texte = octets("secret");
    const auto a = crypto::sceller(cle, aad, texte).value();
    // Sealing the same text twice gives different bytes, so sealed values cannot be compared to
    // find out whether their contents are equal.
    EXPECT_NE(a, crypto::sceller(cle, aad, texte).value());
    // Each of the next checks changes one thing, the context, the key or the last byte, and each
    // alone must make opening fail.
    auto autre_aad = aad;
    autre_aad[0] ^= 1;
    EXPECT_FALSE(crypto::ouvrir(cle, autre_aad, a));
    EXPECT_FALSE(crypto::ouvrir(Cle::aleatoire(), aad, a));
    auto abime = a;
    abime.back() ^= 1;
    EXPECT_FALSE(crypto::ouvrir(cle, aad, abime));
    EXPECT_EQ(crypto::ouvrir(cle, aad, a), texte);
    EXPECT_NE(crypto::condense_domaine("d", {}), Condense::de_octets(std::string_view("d")));
    // The digest covers the domain, a zero byte and then the data. The length 2 is given
    // explicitly because a string_view built from the literal alone would stop at the zero byte.
    EXPECT_EQ(crypto::condense_domaine("d", {}), Condense::de_octets(std::string_view("d\0", 2)));
}

TEST(Durable, FichiersEtBlocs) {
    DossierTemporaire d;
    auto& f = plateforme::fichiers_systeme();
    EXPECT_FALSE(carnet::ecrire_atomique(f, "/", octets("x")));
    // Neither a nor b exists yet; the atomic write has to create them.
    const fs::path profond = d.chemin() / "a" / "b" / "c.bin";
    ASSERT_TRUE(carnet::ecrire_atomique(f, profond, octets("contenu")));
    EXPECT_EQ(carnet::lire_fichier(profond).value(), octets("contenu"));
    // Deleting a file that is not there succeeds, so a deletion can be repeated after an
    // interruption.
    EXPECT_TRUE(carnet::supprimer_fichier(f, d.chemin() / "absent"));
    fs::create_symlink("/usr", d.chemin() / "a" / "lien");
    // The link counts for the length of its own target path, 4 bytes for "/usr", and is not
    // followed: 7 + 4 = 11.
    EXPECT_EQ(carnet::taille_dossier(d.chemin()),
              7u + fs::read_symlink(d.chemin() / "a" / "lien").string().size());
    EXPECT_EQ(carnet::taille_dossier(d.chemin() / "rien"), 0u);

    std::vector<std::uint8_t> source(magasin::taille_bloc, 0x5A);
    std::size_t pos = 0;
    carnet::Source s = [&](std::span<std::uint8_t> t) -> plateforme::ResultatSys<std::size_t> {
        // Hands out at most 1000 bytes per call, so lire_bloc has to keep reading until the block
        // is full. A source that has run out gives an empty block, not an error.
        const std::size_t n = std::min(t.size(), std::min<std::size_t>(source.size() - pos, 1000));
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(pos), n, t.begin());
        pos += n;
        return n;
    };
    EXPECT_EQ(carnet::lire_bloc(s).value().size(), magasin::taille_bloc);
    EXPECT_TRUE(carnet::lire_bloc(s).value().empty());
}

TEST(Coffre, AnalyseDuFichier) {
    std::vector<std::uint8_t> base(coffre::magie_coffre.begin(), coffre::magie_coffre.end());
    // The magic and the seed together take 60 bytes. One flag byte follows, then a 32-byte root if
    // the flag is 1.
    base.resize(60, 0x11);
    auto avec = [&](std::vector<std::uint8_t> fin) {
        auto o = base;
        o.insert(o.end(), fin.begin(), fin.end());
        return o;
    };
    auto texte = [](std::vector<std::uint8_t> o) {
        auto r = coffre::CoffreFichierNonProtege::analyser("x", o);
        // The marker makes an unexpected success show up as a readable mismatch in the comparisons
        // below.
        return r ? std::string("<reussite>") : r.error().texte();
    };
    EXPECT_EQ(texte({}), "coffre abîmé : en-tête inconnu");
    EXPECT_EQ(texte(std::vector<std::uint8_t>(base.begin(), base.begin() + 27)),
              "coffre abîmé : en-tête inconnu");
    EXPECT_EQ(texte(std::vector<std::uint8_t>(base.begin(), base.begin() + 59)),
              "coffre abîmé : graine tronquée");
    EXPECT_EQ(texte(base), "coffre abîmé : drapeau de racine");
    EXPECT_EQ(texte(avec({2})), "coffre abîmé : drapeau de racine");
    // The first of these 32 bytes is read as the flag, which leaves 31 for a root that needs 32.
    EXPECT_EQ(texte(avec(std::vector<std::uint8_t>(32, 1))), "coffre abîmé : racine tronquée");
    // With flag 0 there is no root, and the two bytes after the flag are ignored.
    auto sans = coffre::CoffreFichierNonProtege::analyser("x", avec({0, 9, 9}));
    ASSERT_TRUE(sans);
    EXPECT_FALSE((*sans)->racine().value());
    auto racine = avec({1});
    // 60 bytes of magic and seed, 1 flag and 32 of root make 93.
    racine.resize(93, 0x22);
    auto avec_racine = coffre::CoffreFichierNonProtege::analyser("x", racine);
    ASSERT_TRUE(avec_racine);
    EXPECT_EQ((*avec_racine)->racine().value()->octets()[0], 0x22);
}

TEST(Coffre, CreationRacineEtSignature) {
    DossierTemporaire d;
    const fs::path chemin = d.chemin() / "coffre" / "coffre-dev";
    auto c = coffre::CoffreFichierNonProtege::ouvrir_ou_creer(chemin).value();
    // A new vault holds a seed and a zero flag, 60 + 1 bytes. Storing a root brings the file to
    // 93, and removing it brings it back to 61.
    EXPECT_EQ(fs::file_size(chemin), 61u);
    struct stat st {};
    ASSERT_EQ(::stat(chemin.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Cle racine = Cle::aleatoire();
    ASSERT_TRUE(c->ecrire_racine(racine));
    EXPECT_EQ(fs::file_size(chemin), 93u);
    auto relu = coffre::CoffreFichierNonProtege::ouvrir_ou_creer(chemin).value();
    EXPECT_EQ(relu->racine().value(), racine);
    const auto message = octets("m");
    const auto s1 = c->signer(message).value();
    // Ed25519 signatures are deterministic, so equal signatures show that the vault read back from
    // disk has the same signing key as the one that created it.
    EXPECT_EQ(s1, relu->signer(message).value());
    const auto publique = c->cle_publique().value();
    EXPECT_TRUE(crypto::verifier_ed25519(publique, message, s1));
    auto faux = s1;
    faux[3] ^= 1;
    EXPECT_FALSE(crypto::verifier_ed25519(publique, message, faux));
    ASSERT_TRUE(relu->retirer_racine());
    EXPECT_EQ(fs::file_size(chemin), 61u);
}

}  // namespace
}  // namespace essai
