// The service hosted in this test program behind the real socket server, on real folders:
// start-up and its folder lock, the saved state, the request frame, presence and covering.
#include <sodium.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "gruv_test/dossier.hpp"
#include "hote.hpp"
#include "plateforme/fichiers_fragiles.hpp"
#include "tesku_carnet/carnet.hpp"
#include "tesku_carnet/cles.hpp"
#include "tesku_carnet/coffre.hpp"
#include "tesku_carnet/crypto.hpp"
#include "tesku_carnet/format.hpp"
#include "tesku_carnet/retour.hpp"
#include "tesku_service/api/lecture.hpp"
#include "tesku_service/langue.hpp"
#include "tesku_service/ports/volume.hpp"
#include "tesku_service/service/dossiers.hpp"
#include "tesku_service/service/service.hpp"
#include "tesku_service/transport/client.hpp"
#include "tesku_service/transport/serveur.hpp"
#include "tesku_travaux/presence.hpp"

namespace api = tesku_service::api;
namespace service = tesku_service::service;
namespace transport = tesku_service::transport;
namespace langue = tesku_service::langue;
using api::Reponse;
using api::Requete;
using tesku_objets::VerbeDefi;

using namespace essai_service;

namespace {

// The journal's one day segment, or nothing.
std::filesystem::path segment_du_carnet(const std::filesystem::path& donnees) {
    // With several .seg files the last one visited would win, so this relies on the journal having
    // a single day segment. An empty path means that none was found; the callers assert on that
    // before they read or damage the file.
    std::filesystem::path segment;
    for (const auto& e : std::filesystem::recursive_directory_iterator(donnees / "carnet"))
        if (e.path().extension() == ".seg") segment = e.path();
    return segment;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a service
// started on the next line reads the new bytes. Opening with trunc matters to the tests that
// shorten the journal, because otherwise the old tail would stay behind the new content.
void ecrire_fichier(const std::filesystem::path& chemin, const std::vector<std::uint8_t>& octets) {
    std::ofstream(chemin, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(octets.data()),
               static_cast<std::streamsize>(octets.size()));
}

TEST_F(Service, PremierDemarrageCreeLesDossiersPrives) {
    // The empty name stands for the data folder itself, since joining it to donnees_ adds no
    // component. That checks the parent and its three subfolders in one loop.
    for (const char* nom : {"", "coffre", "carnet", "doubles"}) {
        // The mask keeps the set-id and sticky bits too, so a folder passes with exactly rwx for
        // its owner and nothing else, whatever the umask of the account that runs the tests.
        const auto st = std::filesystem::status(donnees_ / nom);
        EXPECT_EQ(st.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all)
            << nom;
    }
    EXPECT_TRUE(std::filesystem::exists(donnees_ / "coffre" / "coffre-dev"));
    // A start alone writes no state file; the file appears with the first saved change. Other
    // tests in this program register a key before they read or compare etat-service for that
    // reason.
    EXPECT_FALSE(std::filesystem::exists(donnees_ / "etat-service"));
    EXPECT_EQ(hote_->service().personne(), "uid-" + std::to_string(::getuid()));
}

TEST_F(Service, VersionDuMoteur) {
    // The engine speaks 1.3 and accepts a client whose range, both ends included, contains it.
    // Pairs compare by major and then by minor: {0,65535} to {2,0} holds 1.3, while {0,0} to {0,9}
    // does not, although 3 lies between 0 and 9. {1,4} to {1,9} starts just past 1.3 and {1,0} to
    // {1,2} stops just before it.
    struct Cas {
        api::PaireVersion min, max;
        bool accepte;
    };
    for (const Cas& c :
         {Cas{{1, 3}, {1, 3}, true}, Cas{{1, 0}, {1, 65535}, true}, Cas{{0, 65535}, {2, 0}, true},
          Cas{{1, 4}, {1, 9}, false}, Cas{{1, 0}, {1, 2}, false}, Cas{{0, 0}, {0, 9}, false}}) {
        auto rep = envoyer(Requete::MoteurVersion{c.min, c.max});
        // code() gives the kind of a normal answer in angle brackets and the bare error code of a
        // refusal. The difference matters below: "<presence_requise>" is an answer that carries a
        // challenge to sign, while "presence_requise" is a refusal that carries a reason.
        EXPECT_EQ(code(rep), c.accepte ? "<version>" : "version_incompatible");
        if (auto* v = std::get_if<Reponse::Version>(&rep)) {
            EXPECT_EQ(v->interface, (api::PaireVersion{1, 3}));
            EXPECT_EQ(v->paquet, "0.1.0");
        }
    }
    langue::imposer(langue::Langue::Anglais);
    auto rep = envoyer(Requete::MoteurVersion{{2, 0}, {2, 0}});
    EXPECT_EQ(code(rep), "version_incompatible");
    EXPECT_EQ(message(rep),
              "This client and the engine use different versions. Nothing was done. "
              "Update the client.");
}

// Two requests are sent, the first one refused for its version, and they leave one entry in the
// activity map rather than two. The map has to be empty beforehand, so starting the service must
// not count as activity.
TEST_F(Service, ChaqueRequeteCompteCommeActivite) {
    EXPECT_TRUE(hote_->service().activite().empty());
    (void)envoyer(Requete::MoteurVersion{{9, 0}, {9, 0}});
    (void)envoyer(Requete::PresenceEtat{});
    ASSERT_EQ(hote_->service().activite().size(), 1u);
    EXPECT_TRUE(hote_->service().activite().begin()->second.connecte);
}

// No job is open here. Listing the held actions of "t1" therefore gives an empty list and not an
// error, whereas refusing an action whose identifier does not exist is an error. The trial send
// still gets a verdict with a text to show.
TEST_F(Service, VerbesDeLaPorte) {
    EXPECT_TRUE(std::get<Reponse::Retenues>(envoyer(Requete::PorteRetenues{"t1"})).actions.empty());
    EXPECT_EQ(code(envoyer(Requete::PorteRefuser{"ar-404"})), "porte");
    auto essai = envoyer(Requete::PorteEnvoiEssai{"t1", "get", "exemple.fr", "/", {}, {}});
    ASSERT_EQ(code(essai), "<verdict>");
    EXPECT_FALSE(std::get<Reponse::Verdict>(essai).message.empty());
}

TEST_F(Service, CleDePresenceEnregistreeUneFoisEtGardee) {
    EXPECT_EQ(code(envoyer(Requete::PresenceEtat{})), "<presence_etat>");
    EXPECT_FALSE(std::get<Reponse::PresenceEtat>(envoyer(Requete::PresenceEtat{})).cle_enregistree);
    // An Ed25519 public key has 32 bytes, so 31 is the nearest wrong length. The refusal must
    // leave the place free, or the registration that follows would fail.
    EXPECT_EQ(code(envoyer(Requete::PresenceEnregistrerCle{api::Octets(31, 1),
                                                           tesku_objets::TypeCle::Ed25519})),
              "cle_invalide");
    enregistrer_cle();
    // Even the very same key is refused the second time: a registered key is not replaced by this
    // request, whoever sends it.
    EXPECT_EQ(code(envoyer(Requete::PresenceEnregistrerCle{{publique_.begin(), publique_.end()},
                                                           tesku_objets::TypeCle::Ed25519})),
              "cle_deja_enregistree");
    // The restart drops what the service held in memory, so the key reported afterwards has to
    // come from the state file.
    demarrer();
    EXPECT_TRUE(std::get<Reponse::PresenceEtat>(envoyer(Requete::PresenceEtat{})).cle_enregistree);
}

TEST_F(Service, CleNonEcriteSurLeDisqueNestPasEnregistree) {
    // The fault hits the first rename made from here on, which is the one that puts the new state
    // file in place. At that point the new content is written under another name, but the state
    // file itself has not changed.
    fichiers_.programmer(1, plateforme::Panne::Echec, {plateforme::Appel::Renommer});
    auto rep = envoyer(Requete::PresenceEnregistrerCle{{publique_.begin(), publique_.end()},
                                                       tesku_objets::TypeCle::Ed25519});
    EXPECT_EQ(code(rep), "interne");
    EXPECT_FALSE(std::get<Reponse::PresenceEtat>(envoyer(Requete::PresenceEtat{})).cle_enregistree);
    // The state in memory must not run ahead of the disk. If it kept the key after the failed
    // write, the service would report a key that the next start could not find, and would refuse
    // the retry below as already registered.
    EXPECT_FALSE(hote_->service().etat().cle_presence.has_value());
    enregistrer_cle();  // the next attempt works
}

TEST_F(Service, ReponsesDePresence) {
    enregistrer_cle();
    // No challenge with this nonce was issued, so there is nothing to answer. An absent signature
    // is how a client says that the person refused.
    EXPECT_EQ(code(envoyer(Requete::PresenceRepondre{api::Octets(16, 0), std::nullopt})),
              "presence_requise");
    // A refusal removes the challenge: a signed answer to it afterwards is refused too.
    const std::filesystem::path projet = dossier_ / "projet";
    std::filesystem::create_directory(projet);
    // Asked without a proof, covering changes nothing and returns a challenge. The reference taken
    // next points into this reply, which is why the reply is kept in a variable of its own.
    auto demande = couvrir(projet);
    auto& defi = std::get<Reponse::PresenceRequise>(demande).defi;
    const api::Octets nonce(defi.nonce.begin(), defi.nonce.end());
    EXPECT_EQ(code(envoyer(Requete::PresenceRepondre{nonce, std::nullopt})), "presence_refusee");
    // The signature has the length of an Ed25519 one, but the challenge went with the refusal
    // above. The answer is thus the one given for a nonce that was not issued, and a person's
    // refusal cannot be turned into consent afterwards.
    EXPECT_EQ(code(envoyer(Requete::PresenceRepondre{nonce, api::Octets(64, 0)})),
              "presence_requise");
}

TEST_F(Service, CouvrirUnDossier) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "projet";
    std::filesystem::create_directory(projet);
    // The folder is first covered through this link and later through its real path. The two must
    // count as one folder, or the same place could be listed twice.
    std::filesystem::create_directory_symlink(projet, dossier_ / "lien");

    // A proof of 31 bytes counts as none: a new challenge, not an error.
    auto demande = couvrir(dossier_ / "lien", api::Octets(31, 0));
    ASSERT_EQ(code(demande), "<presence_requise>");
    EXPECT_EQ(std::get<Reponse::PresenceRequise>(demande).defi.verbe,
              VerbeDefi::ReductionProtection);
    // The proof is tied to the verb and value of the challenge it answers, here covering this one
    // folder. The request is then sent again with the same path, now accompanied by the proof.
    const auto preuve = prouver(demande);
    EXPECT_EQ(code(couvrir(dossier_ / "lien", preuve)), "<fait>");
    // Covered under its resolved path; the same proof again consumes nothing.
    EXPECT_EQ(message(couvrir(projet, preuve)), "Ce dossier est déjà couvert.");

    // A used proof, or one for another folder, covers nothing.
    const std::filesystem::path autre = dossier_ / "autre";
    std::filesystem::create_directory(autre);
    // The proof was consumed when "projet" was covered. Here the code is the bare one, a refusal,
    // and not the bracketed one of a new challenge: a proof of full length that does not fit is an
    // error, unlike the 31-byte one above.
    auto rejoue = couvrir(autre, preuve);
    EXPECT_EQ(code(rejoue), "presence_requise");
    const std::filesystem::path troisieme = dossier_ / "troisieme";
    std::filesystem::create_directory(troisieme);
    // Read from the inside out: a challenge is obtained for "troisieme", signed, and its proof is
    // presented for "autre". This proof is fresh, so what refuses it is the value it was given
    // for, and the message says so.
    auto ailleurs = couvrir(autre, prouver(couvrir(troisieme)));
    EXPECT_EQ(code(ailleurs), "presence_requise");
    EXPECT_NE(message(ailleurs).find("la confirmation a été donnée pour une autre valeur"),
              std::string::npos);

    demarrer();
    // One entry is expected, the resolved path of "projet". The link does not appear, and neither
    // do "autre" and "troisieme", whose attempts were refused. After the restart the list can only
    // come from the saved state.
    EXPECT_EQ(hote_->service().etat().dossiers_couverts,
              std::vector<std::string>{std::filesystem::canonical(projet).string()});
    // A folder already covered is answered without any challenge, since covering it again lowers
    // no protection.
    EXPECT_EQ(message(couvrir(projet)), "Ce dossier est déjà couvert.");
}

// No presence key is registered in this test, so these refusals come from looking at the folder
// itself, ahead of any question to the person.
TEST_F(Service, DossiersRefuses) {
    std::ofstream(dossier_ / "fichier") << "x";
    struct Cas {
        std::filesystem::path chemin;
        std::string code, extrait;
    };
    // The first two have the same code and differ in their text, which tells a path that leads
    // nowhere from one that leads to a file. The last three protect the service's own data: its
    // folder, a folder inside it and the test's root, which is refused with the same reason.
    for (const Cas& c : {Cas{dossier_ / "absent", "dossier_absent", "introuvable"},
                         Cas{dossier_ / "fichier", "dossier_absent", "n'est pas un dossier"},
                         Cas{donnees_, "dossier_refuse", "données de Gruvelin"},
                         Cas{donnees_ / "carnet", "dossier_refuse", "données de Gruvelin"},
                         Cas{dossier_.chemin(), "dossier_refuse", "données de Gruvelin"}}) {
        auto rep = couvrir(c.chemin);
        EXPECT_EQ(code(rep), c.code) << c.chemin;
        EXPECT_NE(message(rep).find(c.extrait), std::string::npos) << message(rep);
    }
    // The byte 0xff occurs nowhere in valid UTF-8, yet Linux accepts it in a file name. The link
    // created below resolves to this name, so the check has to look at the resolved path and not
    // at the one in the request.
    const std::string pas_utf8 = (dossier_ / "x\xff").string();
    std::filesystem::create_directory(pas_utf8);
    // Requests carry UTF-8 only; a link with a sound name can still lead to such a folder.
    std::filesystem::create_directory_symlink(pas_utf8, dossier_ / "vers-x");
    EXPECT_EQ(code(couvrir(dossier_ / "vers-x")), "dossier_refuse");
    // Whole components only: "/a/bc" is not under "/a/b".
    EXPECT_TRUE(service::est_sous("/a/b/c", "/a/b"));
    EXPECT_FALSE(service::est_sous("/a/bc", "/a/b"));
    // The comparison distinguishes upper and lower case, so "/a/B" is outside "/a/b". The first
    // argument is the path examined and the second the folder that may contain it.
    EXPECT_FALSE(service::est_sous("/a/B", "/a/b"));
}

TEST_F(Service, SecondServiceSurLeMemeDossierNeChangeRien) {
    enregistrer_cle();
    // This folder plays the part of a job's copy in use. A second start that did its start-up work
    // before taking the lock could remove it or rewrite the state file, so both are checked after
    // the refusal.
    std::filesystem::create_directories(donnees_ / "doubles" / "doubles" / "d1");
    const auto etat_avant = lire_fichier(donnees_ / "etat-service");
    // Both openings happen in one process, so the lock must also hold between two openings there.
    // A POSIX fcntl record lock would not refuse this one, because such locks belong to the
    // process as a whole.
    auto second = service::Service::ouvrir(donnees_);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().cas, service::ErreurService::Cas::Dossier);
    EXPECT_EQ(lire_fichier(donnees_ / "etat-service"), etat_avant);
    EXPECT_TRUE(std::filesystem::exists(donnees_ / "doubles" / "doubles" / "d1"));
    // The first one goes on serving.
    EXPECT_TRUE(std::get<Reponse::PresenceEtat>(envoyer(Requete::PresenceEtat{})).cle_enregistree);
}

// The temporary state files a crash leaves behind go at the next start, and only those.
TEST_F(Service, LesRestesDuFichierDEtatPartentAuDemarrage) {
    enregistrer_cle();
    const auto etat_avant = lire_fichier(donnees_ / "etat-service");
    // The first two names have the forms of a temporary state file and must go. The third differs
    // from the second by one last letter: a clean-up that matched on the prefix "etat-service.tmp"
    // would delete it too.
    for (const auto* nom : {".etat-service.tmp-a1b2c3", "etat-service.tmp", "etat-service.tmpx"})
        std::ofstream(donnees_ / nom) << "reste";
    demarrer();
    EXPECT_FALSE(std::filesystem::exists(donnees_ / ".etat-service.tmp-a1b2c3"));
    EXPECT_FALSE(std::filesystem::exists(donnees_ / "etat-service.tmp"));
    EXPECT_TRUE(std::filesystem::exists(donnees_ / "etat-service.tmpx"));
    // The state file shares its name with the leftovers, so its bytes are compared: clearing them
    // must neither remove nor rewrite it.
    EXPECT_EQ(lire_fichier(donnees_ / "etat-service"), etat_avant);
    EXPECT_TRUE(std::get<Reponse::PresenceEtat>(envoyer(Requete::PresenceEtat{})).cle_enregistree);
}

TEST_F(Service, LireEtVerifierLeCarnet) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "projet";
    std::filesystem::create_directory(projet);
    // Covering a folder writes a setting change to the journal, which gives the reads below at
    // least one entry to show.
    couvrir_avec_preuve(projet);

    // The first field names a job and the second holds the proof. Without a job the request is for
    // the whole journal, which has its own verb and the value "carnet.lire:tout".
    auto tout = envoyer(Requete::CarnetLire{std::nullopt, std::nullopt});
    ASSERT_EQ(code(tout), "<presence_requise>");
    EXPECT_EQ(std::get<Reponse::PresenceRequise>(tout).defi.verbe, VerbeDefi::CarnetLarge);
    EXPECT_EQ(std::get<Reponse::PresenceRequise>(tout).defi.valeur, "carnet.lire:tout");
    // No job t3 exists: the challenge comes before the service says whether it has entries for
    // that job. Asking for it also leaves the earlier challenge for the whole journal valid, as
    // the proof made next shows.
    auto t3 = envoyer(Requete::CarnetLire{"t3", std::nullopt});
    EXPECT_EQ(std::get<Reponse::PresenceRequise>(t3).defi.valeur, "carnet.lire:t3");

    // A proof serves its own verb and value once.
    const auto preuve_tout = prouver(tout);
    auto lu = envoyer(Requete::CarnetLire{std::nullopt, preuve_tout});
    ASSERT_EQ(code(lu), "<carnet>");
    const auto& lignes = std::get<Reponse::Carnet>(lu).entrees;
    ASSERT_FALSE(lignes.empty());
    EXPECT_EQ(lignes.back().genre, "réglage");
    EXPECT_EQ(lignes.back().resume, "réglage « dossiers_couverts » modifié");
    EXPECT_EQ(code(envoyer(Requete::CarnetLire{std::nullopt, preuve_tout})), "presence_requise");
    auto verifier = envoyer(Requete::CarnetVerifier{std::nullopt});
    // This proof is unused, but it was given for a verification. It does not open the whole
    // journal, so consent to one action cannot be spent on another.
    EXPECT_EQ(code(envoyer(Requete::CarnetLire{std::nullopt, prouver(verifier)})),
              "presence_requise");

    // A consumed carnet_autre proof is remembered for the other reads of that class only.
    auto v = envoyer(Requete::CarnetVerifier{prouver(envoyer(Requete::CarnetVerifier{}))});
    ASSERT_EQ(code(v), "<integrite>");
    EXPECT_TRUE(std::get<Reponse::Integrite>(v).bon_etat);
    // No proof is sent, and the read passes thanks to the verification confirmed just before. An
    // unknown job gives an empty list and not an error. The read of the whole journal that follows
    // still gets a challenge, because it belongs to the wider class.
    auto job = envoyer(Requete::CarnetLire{"t9", std::nullopt});
    ASSERT_EQ(code(job), "<carnet>");
    EXPECT_TRUE(std::get<Reponse::Carnet>(job).entrees.empty());
    EXPECT_EQ(code(envoyer(Requete::CarnetLire{std::nullopt, std::nullopt})), "<presence_requise>");
}

// A journal too large for one reply: the newest entries that fit are read, after a line that
// says how many older ones are left out, in either language.
TEST_F(Service, CarnetTropGrandPourUneReponseMontreLesPlusRecentes) {
    enregistrer_cle();
    // The service is stopped before the test opens the journal itself, so that there are not two
    // writers numbering entries in the same files.
    hote_.reset();
    const std::string personne = "uid-" + std::to_string(::getuid());
    // A path made below has 307 characters, so ten come to 3,070 and 480 entries to about
    // 1,473,600, well past the 1,048,576 bytes allowed. About 340 of them would fit, which leaves
    // room on both sides of the bounds checked later.
    constexpr int ajoutees = 480;
    {
        const auto racine = std::filesystem::canonical(donnees_) / "carnet";
        // This opens the vault that the first start created, and not a new one: the entries must
        // be written under keys that the service finds again at its next start. The inner block
        // ends the test's use of the journal before that start.
        auto coffre = tesku_carnet::coffre::CoffreFichierNonProtege::ouvrir_ou_creer(
            std::filesystem::canonical(donnees_) / "coffre" / "coffre-dev");
        ASSERT_TRUE(coffre.has_value());
        auto cles = tesku_carnet::cles::GestionCles::ouvrir(racine / "cles", std::move(*coffre));
        ASSERT_TRUE(cles.has_value());
        tesku_carnet::carnet::Carnet c(
            racine, std::move(*cles), std::make_shared<tesku_objets::temps::HorlogeSysteme>(),
            std::make_unique<tesku_service::ports::VolumeDuMagasin>(racine));
        // Each summary line names ten long paths, so that a few hundred pass the frame's cap.
        for (int i = 0; i < ajoutees; ++i) {
            tesku_carnet::resume::FusionCarnet f;
            for (int k = 0; k < 10; ++k) {
                tesku_carnet::resume::FichierFusion x;
                // Entry 479, file 3 gives "0479/3/" followed by 300 letters. The padding to four
                // digits gives the entries prefixes of one length, so the newest can be looked for
                // by "0479/" alone.
                x.chemin = fmt::format("{:04}/{}/{}", i, k, std::string(300, 'c'));
                f.fichiers.push_back(std::move(x));
            }
            auto n = c.ecrire_entree(personne, tesku_carnet::carnet::Composant::Revue, "t1",
                                     tesku_objets::Auteur::Service, std::move(f));
            ASSERT_TRUE(n.has_value()) << n.error().texte();
        }
    }
    demarrer();
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        langue::imposer(l);
        const bool fr = l == langue::Langue::Francais;
        // The inner request, without a proof, gets the challenge; the outer one repeats it with
        // the signed answer. A new proof is needed in each pass, because the whole-journal read
        // consumes it.
        auto lu =
            envoyer(Requete::CarnetLire{std::nullopt, prouver(envoyer(Requete::CarnetLire{}))});
        ASSERT_EQ(code(lu), "<carnet>") << message(lu);
        // The reply is encoded again here to measure what the frame has to hold. In both languages
        // it must stay within the cap, whatever the length of the added first line.
        EXPECT_LE(api::encoder_reponse(lu).value().size(), 1'048'576u);
        const auto& lignes = std::get<Reponse::Carnet>(lu).entrees;
        // Both bounds are needed: more than 100 shows that the reply is really filled and not cut
        // to a handful of lines, and fewer than 480 shows that something was left out. They also
        // make the accesses to the second line valid.
        ASSERT_GT(lignes.size(), 100u);
        ASSERT_LT(lignes.size(), static_cast<std::size_t>(ajoutees));
        // The newest entry is there, every shown entry follows the one before, and the first
        // line counts exactly what is left out.
        EXPECT_NE(lignes.back().resume.find(fmt::format("{:04}/", ajoutees - 1)),
                  std::string::npos);
        // Index 0 is the line that counts the omitted entries, so the first pair of real entries
        // is 1 and 2. Steps of exactly one prove that there is no hole in what is shown.
        for (std::size_t i = 2; i < lignes.size(); ++i) EXPECT_EQ(lignes[i].n, lignes[i - 1].n + 1);
        // Entries are numbered from 0 on; the first line stands for the ones left out.
        const std::uint64_t omises = lignes.back().n + 1 - (lignes.size() - 1);
        EXPECT_EQ(lignes.front().n, lignes[1].n - 1);
        const std::string compte =
            fr ? fmt::format("{} entrée(s) plus ancienne(s) ne sont pas montrées", omises)
               : fmt::format("{} older entries are not shown", omises);
        // Searching backwards from position 0 can match nowhere else, so a result of 0 means that
        // the line begins with this count.
        EXPECT_EQ(lignes.front().resume.rfind(compte, 0), 0u) << lignes.front().resume;
    }
}

// One damaged byte in the journal's last entry: the start-up cuts that entry out, keeps its
// bytes beside the segment and records the repair, which the start-up notice and every later
// verification tell.
TEST_F(Service, CarnetAbimeRepareAuDemarrageEtDit) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "projet";
    std::filesystem::create_directory(projet);
    couvrir_avec_preuve(projet);
    EXPECT_TRUE(hote_->service().avis_demarrage().empty());
    // The service must be stopped before its segment is changed underneath it, and only a new
    // start runs the repair that this test is about.
    hote_.reset();
    const std::filesystem::path segment = segment_du_carnet(donnees_);
    ASSERT_FALSE(segment.empty());
    auto octets = lire_fichier(segment);
    // The last 40 bytes are copied before the damage. The byte at 20 from the end of the file is
    // the one at index 20 of this copy (40 - 20), which is where the expected bytes are altered
    // further down.
    const std::vector<std::uint8_t> fin(octets.end() - 40, octets.end());
    octets[octets.size() - 20] ^= 1;
    ecrire_fichier(segment, octets);

    auto verifier = [&] {
        auto v = envoyer(Requete::CarnetVerifier{prouver(envoyer(Requete::CarnetVerifier{}))});
        EXPECT_EQ(code(v), "<integrite>");
        return std::get<Reponse::Integrite>(v);
    };
    // The first start repairs and gives one notice; the second finds a repaired journal and gives
    // none. The verification reports the repair both times, so it must come from the record kept
    // in the journal and not from the start that has just happened.
    for (const bool premier : {true, false}) {
        demarrer();
        EXPECT_EQ(hote_->service().avis_demarrage().size(), premier ? 1u : 0u);
        const auto i = verifier();
        EXPECT_FALSE(i.bon_etat);
        EXPECT_NE(i.message.find("Le carnet a été réparé au démarrage"), std::string::npos)
            << i.message;
    }
    std::vector<std::uint8_t> garde;
    for (const auto& e : std::filesystem::directory_iterator(segment.parent_path()))
        if (e.path().filename().string().starts_with(segment.filename().string() + ".coupe-"))
            garde = lire_fichier(e.path());
    // The comparison below steps back 40 bytes from the end of the kept file. Without this check,
    // a file that was not found or is too short would put that position before its beginning.
    ASSERT_GE(garde.size(), fin.size());
    auto attendu = fin;
    // What is kept is the evidence as it was found, damaged byte included, so the same bit is
    // flipped in the expected bytes. The kept file may be longer than 40 bytes; its end is what
    // must match.
    attendu[20] ^= 1;
    EXPECT_TRUE(std::equal(attendu.begin(), attendu.end(), garde.end() - 40));
}

// The journal's files damaged while the service is stopped, as an attacker or a failing disk
// would: each loss of acknowledged entries is reported at the next start and by every later
// verification, the next entries follow the last one left, and no acknowledged number is handed
// out again.
TEST_F(Service, CarnetAmputeSignaleChaquePerte) {
    using Trames = std::vector<std::uint64_t>;  // where each frame of the segment starts
    // One way to damage the journal. The function changes the bytes in memory, and the caller
    // writes them back unless they are empty; a case that works on the file itself therefore has
    // to clear them.
    struct Cas {
        const char* nom;
        std::function<void(const std::filesystem::path& segment, std::vector<std::uint8_t>& octets,
                           const Trames& debuts)>
            abimer;
    };
    // With frames starting at 0, 300, 600 and 900 in a file of 1,000 bytes, the first case cuts at
    // 950, inside the last frame, and the second at 300, exactly where a frame ends. After the
    // second cut the frames left are whole, so reading them one by one shows no damage and the
    // loss must be noticed in another way.
    const Cas cas[] = {
        {"dernière trame coupée en son milieu",
         [](const auto&, auto& o, const Trames& d) { o.resize((d.back() + o.size()) / 2); }},
        {"trois dernières trames coupées entières",
         [](const auto&, auto& o, const Trames& d) { o.resize(d[d.size() - 3]); }},
        {"seul segment du jour supprimé",
         [](const auto& segment, auto& o, const Trames&) {
             std::filesystem::remove(segment);
             // Emptying the bytes keeps the caller from writing the segment back, which would undo
             // the deletion.
             o.clear();
         }},
        {"trame rejouée",
         [](const auto&, auto& o, const Trames& d) {
             // The second frame, from its start to the start of the third, is added again at the
             // end. Its bytes are intact, so what gives it away is its place in the sequence. It
             // is copied out first because inserting a vector's own range into itself is not
             // allowed.
             const std::vector<std::uint8_t> copie(o.begin() + static_cast<std::ptrdiff_t>(d[1]),
                                                   o.begin() + static_cast<std::ptrdiff_t>(d[2]));
             o.insert(o.end(), copie.begin(), copie.end());
         }},
    };
    enregistrer_cle();
    // Five coverings give the journal enough entries for the cases that count frames from the
    // start or from the end.
    for (int i = 0; i < 5; ++i) {
        const std::filesystem::path projet = dossier_ / ("projet" + std::to_string(i));
        std::filesystem::create_directory(projet);
        couvrir_avec_preuve(projet);
    }
    auto numeros = [&] {
        auto lu =
            envoyer(Requete::CarnetLire{std::nullopt, prouver(envoyer(Requete::CarnetLire{}))});
        EXPECT_EQ(code(lu), "<carnet>") << message(lu);
        std::vector<std::uint64_t> n;
        if (auto* c = std::get_if<Reponse::Carnet>(&lu))
            for (const auto& l : c->entrees) n.push_back(l.n);
        return n;
    };
    auto verification = [&] {
        auto v = envoyer(Requete::CarnetVerifier{prouver(envoyer(Requete::CarnetVerifier{}))});
        EXPECT_EQ(code(v), "<integrite>");
        return std::get<Reponse::Integrite>(v);
    };
    // The data folder's folders and files, its socket left out.
    const auto copier = [](const std::filesystem::path& de, const std::filesystem::path& vers) {
        std::filesystem::create_directory(vers);
        // The iterator gives a folder before its contents, so the target's parent exists by the
        // time something is copied into it.
        for (const auto& e : std::filesystem::recursive_directory_iterator(de)) {
            const auto cible = vers / std::filesystem::relative(e.path(), de);
            if (e.is_directory())
                std::filesystem::create_directory(cible);
            else if (e.is_regular_file())
                std::filesystem::copy_file(e.path(), cible);
        }
    };
    hote_.reset();
    const auto sauve = dossier_ / "sauve";
    copier(donnees_, sauve);
    // Each case on its own: a failed assertion ends that case only.
    const auto essayer = [&](const Cas& c) {
        SCOPED_TRACE(c.nom);
        // Each case starts again from the saved folder. Without this, the repair of one case would
        // still be in the journal for the next, and its notices and numbers would be mixed with
        // the new ones.
        std::filesystem::remove_all(donnees_);
        copier(sauve, donnees_);
        demarrer();
        // These are the numbers acknowledged before the damage. The last one is the mark that
        // later entries have to pass, even if the entries up to it are lost.
        const auto avant = numeros();
        ASSERT_GE(avant.size(), 4u);
        hote_.reset();
        const std::filesystem::path segment = segment_du_carnet(donnees_);
        ASSERT_FALSE(segment.empty());
        auto octets = lire_fichier(segment);
        Trames debuts;
        for (const auto& t : tesku_carnet::carnet::lire_trames(octets, nullptr, {}).trames)
            debuts.push_back(t.debut);
        // The cases use the third frame from the end and the frames at indexes 1 and 2, so a
        // shorter segment would make them read outside the list.
        ASSERT_GE(debuts.size(), 4u);
        c.abimer(segment, octets, debuts);
        if (!octets.empty()) ecrire_fichier(segment, octets);

        demarrer();
        EXPECT_EQ(hote_->service().avis_demarrage().size(), 1u);
        // A new entry after the repair's: numbered past every acknowledged one, and chained.
        std::filesystem::create_directory(dossier_ / "apres");
        // "apres" may remain from an earlier case, in which case creating it does nothing. It is
        // uncovered again all the same, because the list of covered folders came back with the
        // saved data, so covering it writes a new entry in each case.
        couvrir_avec_preuve(dossier_ / "apres");
        for (const bool premier : {true, false}) {
            const auto i = verification();
            EXPECT_FALSE(i.bon_etat);
            EXPECT_NE(i.message.find("Le carnet a été réparé au démarrage"), std::string::npos)
                << i.message;
            // The repair has to be told as something done. This other wording must not appear: the
            // journal after the repair has to verify through to the entry just added.
            EXPECT_EQ(i.message.find("abîmé à partir"), std::string::npos) << i.message;
            if (premier) demarrer();
        }
        const auto apres = numeros();
        ASSERT_GE(apres.size(), 2u);
        EXPECT_GT(apres[apres.size() - 2], avant.back());  // the incident's
        // Numbers must rise but may jump, since lost entries leave a gap that is not filled. If
        // the last number before the damage was 12, the repair's entry has at least 13 and the
        // covering of "apres" comes after it.
        for (std::size_t k = 1; k < apres.size(); ++k) EXPECT_LT(apres[k - 1], apres[k]);
    };
    for (const Cas& c : cas) {
        essayer(c);
        // A case that ends early on a failed assertion may leave the service running, and the next
        // one begins by deleting the data folder. Stopping it here covers both ways out.
        hote_.reset();
    }
}

TEST_F(Service, OuvrirUnTravailSurUnDouble) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    std::ofstream(projet / "a.txt") << "avant";
    couvrir_avec_preuve(projet);

    // Covering compares bytes: "Proj" is another folder on this file system.
    std::filesystem::create_directory(dossier_ / "Proj");
    EXPECT_EQ(code(envoyer(Requete::TravauxOuvrir{(dossier_ / "Proj").string(), "x"})),
              "hors_dossiers");
    // The data folder is not covered either, yet it gets the stronger refusal, so that check comes
    // before the one on covered folders.
    EXPECT_EQ(code(envoyer(Requete::TravauxOuvrir{donnees_.string(), "x"})), "dossier_refuse");

    auto ouvert = envoyer(Requete::TravauxOuvrir{projet.string(), "Mon assistant/é"});
    ASSERT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
    const auto& t = std::get<Reponse::TravailOuvert>(ouvert);
    EXPECT_EQ(t.travail, "t1");
    // The assistant edits its copy; the real folder stays as it was.
    { std::ofstream(std::filesystem::path(t.double_) / "a.txt") << "après"; }
    std::ifstream reel(projet / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reel), {}), "avant");

    auto liste = envoyer(Requete::TravauxLister{});
    const auto& vues = std::get<Reponse::Travaux>(liste).vues;
    ASSERT_EQ(vues.size(), 1u);
    EXPECT_EQ(vues[0].etat, tesku_objets::EtatTravail::EnCours);
    // The space, the slash and the accented letter each became a dot. "é" takes two bytes in UTF-8
    // but gives one dot, so the replacement goes by character and not by byte.
    EXPECT_EQ(vues[0].assistant, "Mon.assistant..");
    EXPECT_EQ(vues[0].dossier, std::filesystem::canonical(projet).string());

    // One job runs at a time, and a folder holds one job until it is closed; each refusal
    // says that a job still runs, and where, not that a review waits.
    std::filesystem::create_directory(projet / "sous");
    langue::imposer(langue::Langue::Anglais);
    // The subfolder is not listed as covered; it counts through "projet" above it. For the same
    // reason it is held by the job that runs there, hence the refusal for this folder and not the
    // general one.
    const auto ici = envoyer(Requete::TravauxOuvrir{(projet / "sous").string(), "x"});
    EXPECT_EQ(code(ici), "travail_en_cours");
    EXPECT_EQ(message(ici),
              "Task t1 is still running on this folder. Nothing was done. Wait until it "
              "finishes, then review its changes.");
    const std::filesystem::path autre = dossier_ / "autre";
    std::filesystem::create_directory(autre);
    // "autre" has to be covered first, or the request would be refused as outside the covered
    // folders before the limit of one running job was reached.
    couvrir_avec_preuve(autre);
    const auto ailleurs = envoyer(Requete::TravauxOuvrir{autre.string(), "x"});
    EXPECT_EQ(code(ailleurs), "trop_de_travaux");
    EXPECT_EQ(message(ailleurs), "Task t1 is still running in “" +
                                     std::filesystem::canonical(projet).string() +
                                     "”. Nothing was done: one task runs at a time. Start "
                                     "again once it has finished.");

    // Jobs end with the service that hosts them; the counter and the root do not.
    demarrer();
    EXPECT_EQ(hote_->service().compteur_travaux(), 1u);
    // The first job was not ended by its client, yet its folder is free after the restart. The
    // saved counter makes this one t2, so a job's name in the journal does not come to mean two
    // jobs.
    auto deuxieme = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    ASSERT_EQ(code(deuxieme), "<travail_ouvert>") << message(deuxieme);
    EXPECT_EQ(std::get<Reponse::TravailOuvert>(deuxieme).travail, "t2");
}

TEST_F(Service, LancementRefuseParLeCourtier) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    couvrir_avec_preuve(projet);
    // The failure is set for the next launch alone, so the second attempt at the end of the test
    // goes through without any reset.
    hote_->modifiable().courtier().echouer_prochain(
        tesku_travaux::courtier::CourtierSimule::Operation::LancerSousJeton,
        tesku_travaux::courtier::FiltresAbsents{});
    auto rep = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    EXPECT_EQ(code(rep), "QZ-T10");
    EXPECT_NE(message(rep).find("les filtres réseau du compte de l'assistant ne sont pas en place"),
              std::string::npos)
        << message(rep);
    auto vues = std::get<Reponse::Travaux>(envoyer(Requete::TravauxLister{})).vues;
    ASSERT_EQ(vues.size(), 1u);
    // The refused job keeps its place in the list as closed, while its root is taken back out of
    // the state. A root left there would speak for a job that does not run.
    EXPECT_EQ(vues[0].etat, tesku_objets::EtatTravail::Clos);
    EXPECT_TRUE(hote_->service().etat().racines.empty());
    // The slot is free again.
    auto ouvert = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    EXPECT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
}

// What the account broker and the journal answer is never passed on as it stands: each refusal
// says why in the person's words and in the language in force, with no internal word and no
// system message.
TEST_F(Service, UnRefusDitSaRaisonDansLaLangueDeLaPersonne) {
    using Op = tesku_travaux::courtier::CourtierSimule::Operation;
    // The test moves this clock by hand so that the undo plan expires without waiting. It starts
    // from the system's present time, and the restart makes the service use it.
    horloge_ = std::make_shared<tesku_objets::temps::HorlogeManuelle>(
        tesku_objets::temps::HorlogeSysteme().maintenant());
    demarrer();
    // Returns the first internal word found in a message, or nothing. Comparing the result with an
    // empty string makes a failure print the word itself. In English, accented letters and the
    // French space before a colon also betray a sentence left untranslated.
    const auto brut = [](const std::string& m, bool fr) -> std::string {
        for (const char* mot :
             {"courtier", "simulé", "panne-x", "filtres absents", "par le garde-fou",
              "disque :", "interne :", "Input/output", "EIO", ".tesku-", ".tmp", "openat",
              "transition", "fini n'est pas", "interface_absente", "MAGASIN_PLEIN"})
            if (m.find(mot) != std::string::npos) return mot;
        if (!fr)
            for (const char* mot : {"é", "è", "à", "ê", " : "})
                if (m.find(mot) != std::string::npos) return mot;
        return {};
    };
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    couvrir_avec_preuve(projet);
    for (const auto l : {langue::Langue::Francais, langue::Langue::Anglais}) {
        const bool fr = l == langue::Langue::Francais;
        SCOPED_TRACE(fr ? "fr" : "en");
        langue::imposer(l);
        auto& courtier = hote_->modifiable().courtier();
        // The broker refuses the start, then the stop.
        courtier.echouer_prochain(Op::LancerSousJeton,
                                  tesku_travaux::courtier::EchecSimule{"panne-x"});
        auto refus = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
        EXPECT_EQ(code(refus), "QZ-T10");
        EXPECT_EQ(brut(message(refus), fr), "") << message(refus);
        auto ouvert = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
        ASSERT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
        const std::string travail = std::get<Reponse::TravailOuvert>(ouvert).travail;
        courtier.echouer_prochain(Op::GelerProcessus,
                                  tesku_travaux::courtier::RefusGardeFou{"panne-x"});
        // The failed stop must leave the job in a state where it can be ended again: the undo plan
        // and the second request to end it below both use the same job.
        auto arret = envoyer(Requete::TravauxFin{travail, 0});
        EXPECT_EQ(code(arret), "QZ-T10");
        EXPECT_EQ(brut(message(arret), fr), "") << message(arret);
        // The journal refuses a choice on an undo plan that has expired.
        auto plan = envoyer(Requete::RetourPlan{travail, std::nullopt});
        ASSERT_EQ(code(plan), "<plan_retour>") << message(plan);
        // One millisecond past the plan's lifetime is enough to expire it. The plan was obtained
        // before the clock moved, so the choice names a plan that did exist.
        horloge_->avancer(tesku_carnet::retour::duree_plan_ms + 1);
        auto choix =
            envoyer(Requete::RetourChoisir{std::get<Reponse::PlanRetour>(plan).vue.plan, {}});
        EXPECT_EQ(code(choix), "QZ-C07");
        EXPECT_EQ(brut(message(choix), fr), "") << message(choix);
        ASSERT_NE(code(envoyer(Requete::TravauxFin{travail, 0})), "QZ-T10");
        // Discarding the changes and applying the review closes the job. Without this it would
        // still hold its folder, and the second language could not open one there.
        auto fini = envoyer(Requete::RevueToutJeter{travail});
        auto applique = envoyer(Requete::RevueAppliquer{travail, std::nullopt});
        ASSERT_EQ(code(applique), "<applique>") << code(fini) << message(applique);
    }
}

// A confirmation that is not accepted says why in the person's words and language, also when
// it was given to cover a folder: never the engine's code or its French reason.
TEST_F(Service, UneConfirmationRefuseeDitPourquoiDansLaLangueDeLaPersonne) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "projet";
    const std::filesystem::path autre = dossier_ / "autre";
    std::filesystem::create_directory(projet);
    std::filesystem::create_directory(autre);
    // This proof is used up once, before the loop. Both languages then replay it on the other
    // folder, which stays uncovered because its attempts are refused, so the second pass meets the
    // same situation as the first.
    const auto preuve = prouver(couvrir(projet));
    ASSERT_EQ(code(couvrir(projet, preuve)), "<fait>");
    for (const auto& [l, inconnu, refuse, rejoue] :
         {std::tuple{langue::Langue::Anglais,
                     "this confirmation request is not known or was "
                     "already used",
                     "the confirmation was refused",
                     "The folder was not added (this "
                     "confirmation request is not known or was "
                     "already used)"},
          std::tuple{langue::Langue::Francais,
                     "cette demande de confirmation est inconnue ou a déjà servi",
                     "la confirmation a été refusée",
                     "Le dossier n'a pas été ajouté (cette demande de confirmation est inconnue "
                     "ou a déjà servi)"}}) {
        SCOPED_TRACE(l == langue::Langue::Anglais ? "en" : "fr");
        langue::imposer(l);
        // The engine's presence codes begin with this prefix. Finding it in the message would mean
        // that a code had reached the person in place of a sentence.
        const auto sans_code = [](const Reponse& r) {
            EXPECT_EQ(message(r).find("presence_"), std::string::npos) << message(r);
        };
        auto r = envoyer(Requete::PresenceRepondre{api::Octets(32, 0), std::nullopt});
        EXPECT_NE(message(r).find(inconnu), std::string::npos) << message(r);
        sans_code(r);
        // A new challenge is requested in each pass, because the refusal that follows removes it.
        auto demande = couvrir(autre);
        auto& defi = std::get<Reponse::PresenceRequise>(demande).defi;
        r = envoyer(Requete::PresenceRepondre{api::Octets(defi.nonce.begin(), defi.nonce.end()),
                                              std::nullopt});
        EXPECT_EQ(code(r), "presence_refusee");
        EXPECT_NE(message(r).find(refuse), std::string::npos) << message(r);
        sans_code(r);
        // A proof already used to cover a folder covers no other.
        r = couvrir(autre, preuve);
        EXPECT_EQ(code(r), "presence_requise");
        EXPECT_NE(message(r).find(rejoue), std::string::npos) << message(r);
        sans_code(r);
    }
}

// A job's end reads its copy with the service lock let go. The job's large file is read, and
// at the review's journal entry the end waits for other clients: each is answered, those that
// name the job are told that it is still closing, and the end then gives its review.
TEST_F(Service, LaFinDUnTravailLaisseRepondreLesAutresClients) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    std::ofstream(projet / "a.txt") << "avant";
    couvrir_avec_preuve(projet);
    auto ouvert = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    ASSERT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
    const std::filesystem::path copie = std::get<Reponse::TravailOuvert>(ouvert).double_;
    {
        // Sixty-four blocks of 1 MiB give the job's end a file of 64 MiB to read. The braces close
        // the stream, so the file is complete before the end is requested.
        std::ofstream gros(copie / "gros.bin", std::ios::binary);
        const std::string bloc(1 << 20, 'g');
        for (int i = 0; i < 64; ++i) gros << bloc;
    }

    // The order here is the order of the codes expected below. The first four are answered as
    // usual, although the fourth names t1; the last four need the job itself and are told that it
    // is closing.
    const std::vector<Requete> autres{Requete::MoteurVersion{{1, 0}, {1, 9}},
                                      Requete::PresenceEtat{},
                                      Requete::TravauxLister{},
                                      Requete::PorteRetenues{"t1"},
                                      Requete::TravauxFin{"t1", 0},
                                      Requete::RevueCartes{"t1"},
                                      Requete::RevueToutJeter{"t1"},
                                      Requete::RetourPlan{"t1", std::nullopt}};
    std::vector<std::string> codes;
    std::string fermeture;
    std::vector<std::thread> clients;
    std::atomic<bool> vu{false};
    const service::Service& s = hote_->service();
    // The observer runs inside the file call that the ending thread is making, so whatever lock
    // that thread holds stays held while the other clients are served from here.
    fichiers_.observer([&](plateforme::Appel, const std::filesystem::path&) {
        // Only the thread that ends the job writes: it is the one here, past the job's freeze
        // and its move to "fini", inside the review's opening.
        if (vu || s.travaux().at("t1").etat != tesku_objets::EtatTravail::Fini) return;
        // Set before the requests go out and not after: a request that touched a file would
        // otherwise enter this block again.
        vu = true;
        for (const auto& r : autres) {
            // The promise is shared with the client's thread because this function may give up
            // waiting and return while the request is still pending; the late answer then still
            // has somewhere to go.
            auto promesse = std::make_shared<std::promise<Reponse>>();
            auto reponse = promesse->get_future();
            clients.emplace_back([this, r, promesse] { promesse->set_value(envoyer(r)); });
            // Far longer than any answer takes; only a lock held by this end exceeds it.
            if (reponse.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // The blocked client is not joined here: it would be waiting for a lock held by
                // this very thread, and neither would move. The threads are joined after the end
                // has returned.
                codes.emplace_back("<sans réponse>");
                return;
            }
            const Reponse rep = reponse.get();
            codes.push_back(code(rep));
            if (code(rep) == "en_fermeture") fermeture = message(rep);
        }
    });
    const Reponse fin = envoyer(Requete::TravauxFin{"t1", 0});
    // The observer refers to local variables of this test, so it is taken off before they go out
    // of scope.
    fichiers_.observer({});
    for (auto& c : clients) c.join();
    EXPECT_EQ(code(fin), "<fin_travail>") << message(fin);
    EXPECT_EQ(codes, (std::vector<std::string>{"<version>", "<presence_etat>", "<travaux>",
                                               "<retenues>", "en_fermeture", "en_fermeture",
                                               "en_fermeture", "en_fermeture"}));
    EXPECT_EQ(fermeture,
              "Le travail t1 se termine : sa revue se prépare. Rien n'a été fait. Réessayez dans "
              "un instant.");
    // Once closed, the job is reviewed, and its end is not run twice.
    EXPECT_EQ(code(envoyer(Requete::RevueCartes{"t1"})), "<revue>");
    // The job has left the running state, so a second request to end it is refused and does not
    // freeze the copy or build the review again.
    EXPECT_EQ(code(envoyer(Requete::TravauxFin{"t1", 0})), "inconnu");
}

// A job's freeze reads its copy with the copy provider's lock let go too: while it is held
// midway, another job's review shows that job's own copy, and its merge reads that copy and
// writes the person's folder. The ending job's review comes afterwards.
TEST_F(Service, LeGelDUnTravailLaisseLireLesAutresCopies) {
    enregistrer_cle();
    const std::filesystem::path premier = dossier_ / "premier";
    std::filesystem::create_directory(premier);
    std::ofstream(premier / "a.txt") << "avant";
    couvrir_avec_preuve(premier);
    auto ouvert = envoyer(Requete::TravauxOuvrir{premier.string(), "x"});
    ASSERT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
    std::ofstream(std::filesystem::path(std::get<Reponse::TravailOuvert>(ouvert).double_) / "a.txt")
        << "après";
    ASSERT_EQ(code(envoyer(Requete::TravauxFin{"t1", 0})), "<fin_travail>");
    const auto revue = envoyer(Requete::RevueCartes{"t1"});
    ASSERT_EQ(code(revue), "<revue>") << message(revue);
    std::string carte;
    // The changed file is found by its path, since a card's identifier is chosen by the engine. An
    // empty result would make the requests below meaningless, hence the assertion.
    for (const auto& c : std::get<Reponse::Revue>(revue).vue.cartes)
        if (std::find(c.chemins.begin(), c.chemins.end(), "a.txt") != c.chemins.end()) carte = c.id;
    ASSERT_FALSE(carte.empty());

    const std::filesystem::path second = dossier_ / "second";
    std::filesystem::create_directory(second);
    couvrir_avec_preuve(second);
    // t1 is waiting for its review, but it no longer runs, so a second job may open on another
    // folder. Ending t2 is what triggers the freeze under test.
    ouvert = envoyer(Requete::TravauxOuvrir{second.string(), "x"});
    ASSERT_EQ(code(ouvert), "<travail_ouvert>") << message(ouvert);
    {
        std::ofstream gros(
            std::filesystem::path(std::get<Reponse::TravailOuvert>(ouvert).double_) / "gros.bin",
            std::ios::binary);
        const std::string bloc(1 << 20, 'g');
        for (int i = 0; i < 64; ++i) gros << bloc;
    }

    std::vector<std::thread> clients;
    // Once one request has gone unanswered, the following ones are not sent. They would wait for
    // the same lock, twenty seconds apiece.
    bool coince = false;
    // Sent from a thread of its own: a request that waits for the held freeze gets nothing.
    const auto a_temps = [&](const Requete& r) -> std::optional<Reponse> {
        if (coince) return std::nullopt;
        auto promesse = std::make_shared<std::promise<Reponse>>();
        auto reponse = promesse->get_future();
        clients.emplace_back([this, r, promesse] { promesse->set_value(envoyer(r)); });
        // Far longer than any answer takes; only a lock held by the freeze exceeds it.
        coince = reponse.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
        if (coince) return std::nullopt;
        return reponse.get();
    };
    std::vector<std::string> codes;
    std::string lu;
    std::size_t gels = 0;
    // The hook runs in the middle of the freeze of t2 and takes t1 through its review: look at the
    // card, keep it, apply. The steps are in that order because applying needs the decision.
    hote_->modifiable().observer_gels([&] {
        ++gels;
        // The detail request takes the part of the identifier after "#", while the decision takes
        // it whole. Without a "#", find gives npos, and adding 1 wraps to 0, so the whole text
        // would be passed.
        const auto detail =
            a_temps(Requete::RevueDetail{"t1", carte.substr(carte.find('#') + 1), std::nullopt});
        codes.push_back(detail ? code(*detail) : "<sans réponse>");
        if (const auto* d = detail ? std::get_if<Reponse::Detail>(&*detail) : nullptr)
            for (const auto& f : d->vue.fichiers)
                if (f.chemin == "a.txt" && f.double_)
                    lu.assign(f.double_->begin(), f.double_->end());
        const auto garde = a_temps(Requete::RevueDecider{"t1", carte, tesku_objets::Choix::Garder});
        codes.push_back(garde ? code(*garde) : "<sans réponse>");
        auto applique = a_temps(Requete::RevueAppliquer{"t1", std::nullopt});
        // Applying may ask for the person's confirmation. In that case the challenge is signed and
        // the same request sent again, still within the freeze.
        if (applique && std::holds_alternative<Reponse::PresenceRequise>(*applique))
            applique = a_temps(Requete::RevueAppliquer{"t1", prouver(*applique)});
        codes.push_back(applique ? code(*applique) : "<sans réponse>");
    });
    const Reponse fin = envoyer(Requete::TravauxFin{"t2", 0});
    hote_->modifiable().observer_gels({});
    for (auto& c : clients) c.join();
    // Had the hook not run, the list of codes would be empty for a reason that has nothing to do
    // with locks. The count tells the two failures apart.
    EXPECT_EQ(gels, 1u);
    EXPECT_EQ(codes, (std::vector<std::string>{"<detail>", "<decision>", "<applique>"}));
    EXPECT_EQ(lu, "après");
    // The merge is checked on the person's real folder and not just by its reply: the kept change
    // was written there while the other copy was still being frozen.
    std::ifstream reel(premier / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reel), {}), "après");
    EXPECT_EQ(code(fin), "<fin_travail>") << message(fin);
    EXPECT_EQ(code(envoyer(Requete::RevueCartes{"t2"})), "<revue>");
}

TEST_F(Service, EtatPerduNeRedonnePasUnNumeroDeTravail) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    couvrir_avec_preuve(projet);
    ASSERT_EQ(code(envoyer(Requete::TravauxOuvrir{projet.string(), "x"})), "<travail_ouvert>");
    hote_.reset();
    // The state file goes while the service is stopped, and the key, the covered folders and the
    // counter go with it. The first two are set up again below; the counter has to be recovered
    // from what else the data folder keeps, or the new job would be t1 again.
    std::filesystem::remove(donnees_ / "etat-service");
    demarrer();
    enregistrer_cle();
    couvrir_avec_preuve(projet);
    auto rep = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    ASSERT_EQ(code(rep), "<travail_ouvert>") << message(rep);
    EXPECT_EQ(std::get<Reponse::TravailOuvert>(rep).travail, "t2");
}

TEST_F(Service, RacineNonEcriteNeLancePasLeTravail) {
    enregistrer_cle();
    const std::filesystem::path projet = dossier_ / "proj";
    std::filesystem::create_directory(projet);
    couvrir_avec_preuve(projet);
    // The renames of an opening: the key table, for the new job's key, the copy's number,
    // then the state file.
    fichiers_.programmer(3, plateforme::Panne::Echec, {plateforme::Appel::Renommer});
    auto rep = envoyer(Requete::TravauxOuvrir{projet.string(), "x"});
    EXPECT_EQ(code(rep), "interne");
    // The failed write leaves no root in memory either, and the job is listed as closed. It
    // therefore does not look like a running one and does not depend on a root that a restart
    // would not find.
    EXPECT_TRUE(hote_->service().etat().racines.empty());
    auto vues = std::get<Reponse::Travaux>(envoyer(Requete::TravauxLister{})).vues;
    ASSERT_EQ(vues.size(), 1u);
    EXPECT_EQ(vues[0].etat, tesku_objets::EtatTravail::Clos);
}

// --- The state file itself

class FichierEtat : public ::testing::Test {
  protected:
    // The key is random for each test, while its name is the fixed one the service uses for its
    // state. These tests call the state functions directly, with no service running.
    tesku_carnet::carnet::CleDeDouble cle{std::string(service::nom_cle_etat),
                                          tesku_carnet::crypto::Cle::aleatoire()};
    gruv_test::DossierTemporaire dossier_;
};

TEST_F(FichierEtat, AllerRetourEtFichiersNonSains) {
    service::EtatService etat;
    etat.compteur_travaux = 7;
    // An uncompressed P-256 public key has 65 bytes and begins with 0x04, which this filling
    // gives. It also differs in length from an Ed25519 key, so the type has to be saved along with
    // it.
    etat.cle_presence = api::Octets(65, 4);
    etat.type_cle_presence = tesku_objets::TypeCle::P256;
    etat.dossiers_couverts = {"/p"};
    etat.racines = {{"t7", "/p"}};
    ASSERT_TRUE(service::ecrire_etat(plateforme::fichiers_systeme(), dossier_.chemin(), cle, etat));
    // The state read back carries version 1, so the expected one is given it before the two are
    // compared field by field.
    etat.version = 1;
    EXPECT_EQ(service::lire_etat(dossier_.chemin(), cle), etat);

    tesku_carnet::carnet::CleDeDouble autre{cle.double_, tesku_carnet::crypto::Cle::aleatoire()};
    // A state file that cannot be opened with the key at hand reads as a fresh state and not as an
    // error. The name is kept the same here, so the key bytes alone make the difference.
    EXPECT_EQ(service::lire_etat(dossier_.chemin(), autre), service::EtatService{});
    const auto octets = lire_fichier(dossier_ / "etat-service");
    // A truncated file must be refused through the result, without reading past the end of the 27
    // bytes given.
    EXPECT_FALSE(service::dechiffrer_etat(cle, std::span(octets).first(27)).has_value());
}

TEST_F(FichierEtat, DecodageDuClair) {
    // The plain state is CBOR, built by hand here. A short text is one byte, 0x60 plus its length,
    // and then the letters: "version" has seven, so it starts with 0x67. This form holds up to 23
    // bytes, enough for the names used.
    auto texte = [](std::string_view s) {
        std::vector<std::uint8_t> v{static_cast<std::uint8_t>(0x60 + s.size())};
        v.insert(v.end(), s.begin(), s.end());
        return v;
    };
    // A map starts with 0xa0 plus its number of entries, so six give 0xa6. The entries come as a
    // list of pairs and not as a std::map, because one case below needs the same name twice.
    auto carte =
        [&](const std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>>& entrees) {
            std::vector<std::uint8_t> v{static_cast<std::uint8_t>(0xa0 + entrees.size())};
            for (const auto& [k, val] : entrees) {
                auto t = texte(k);
                v.insert(v.end(), t.begin(), t.end());
                v.insert(v.end(), val.begin(), val.end());
            }
            return v;
        };
    const std::vector<std::uint8_t> cle32 = [] {
        // 0x98 announces an array whose length is in the next byte, 0x20 being 32. The key is thus
        // written as 32 small integers, one byte each, and not as a CBOR byte string.
        std::vector<std::uint8_t> v{0x98, 0x20};
        v.insert(v.end(), 32, 0x01);
        return v;
    }();
    // No type: ed25519; a seventh key is skipped.
    auto bon = service::decoder_etat(carte({{"version", {0x01}},
                                            {"compteur_travaux", {0x07}},
                                            {"cle_f04b", cle32},
                                            {"dossiers_couverts", {0x80}},
                                            {"racines", {0x80}},
                                            {"autre", {0x00}}}));
    ASSERT_TRUE(bon.has_value()) << bon.error().message();
    EXPECT_EQ(bon->type_cle_presence, tesku_objets::TypeCle::Ed25519);
    EXPECT_EQ(bon->cle_presence->size(), 32u);
    EXPECT_EQ(bon->compteur_travaux, 7u);
    // "version" appears twice with the same value. It is refused even so: were one of the two
    // silently chosen, two readers could understand the same bytes differently.
    EXPECT_FALSE(service::decoder_etat(carte({{"version", {0x01}},
                                              {"version", {0x01}},
                                              {"compteur_travaux", {0x07}},
                                              {"dossiers_couverts", {0x80}},
                                              {"racines", {0x80}}}))
                     .has_value());
    // The map ends before "racines". An absent list is refused and not read as an empty one,
    // unlike the key's type, which has a default.
    EXPECT_FALSE(service::decoder_etat(carte({{"version", {0x01}},
                                              {"compteur_travaux", {0x07}},
                                              {"dossiers_couverts", {0x80}}}))
                     .has_value());
}

}  // namespace
