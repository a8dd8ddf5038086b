// zsh on a real pseudo-terminal, as the terminal runs it, for the whole-system tests that drive
// job control: what it shows is read back as text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "banc.hpp"
#include "gruv_test/ecran_pty.hpp"
#include "orvel_pty/pty.hpp"

namespace banc {

using namespace std::chrono_literals;

// Stands for the terminal's event loop: counts output events and wakes whoever waits.
struct Boucle {
    std::mutex m;
    std::condition_variable cv;
    std::size_t evenements = 0;
};

class Terminal {
  public:
    explicit Terminal(const Banc& b) : boucle_(std::make_shared<Boucle>()) {
        std::vector<std::pair<std::string, std::string>> env;
        for (const auto& v : b.environnement()) {
            const auto egal = v.find('=');
            env.emplace_back(v.substr(0, egal), v.substr(egal + 1));
        }
        auto r = orvel_pty::Pty::lancer(1, 24, 80, std::vector<std::string>{"zsh", "-f", "-i"}, env,
                                        [b = boucle_](orvel_pty::EvenementPty) {
                                            {
                                                std::lock_guard g(b->m);
                                                ++b->evenements;
                                            }
                                            b->cv.notify_all();
                                            return true;
                                        });
        EXPECT_TRUE(r.has_value());
        if (r) pty_ = std::move(*r);
        taper("PS1='$ '; cd " + b.reel.string() + "; clear\n");
        // The cleared screen's prompt, its trailing space dropped as on every row read.
        EXPECT_TRUE(attendre("$\n")) << ecran();
    }

    void taper(std::string_view octets) { pty_->ecrire(octets); }

    [[nodiscard]] std::string ecran() const { return gruv_test::texte_ecran(*pty_->terminal()); }

    // Waits for output until the screen shows `texte` `fois` times.
    bool attendre(const std::string& texte, std::size_t fois = 1) {
        const auto limite = std::chrono::steady_clock::now() + 60s;  // only against a hang
        while (std::chrono::steady_clock::now() < limite) {
            std::size_t vus;
            {
                std::lock_guard g(boucle_->m);
                vus = boucle_->evenements;
            }
            pty_->sortie_en_attente()->store(false);
            const std::string e = ecran();
            std::size_t n = 0;
            for (auto p = e.find(texte); p != std::string::npos; p = e.find(texte, p + 1)) ++n;
            if (n >= fois) return true;
            std::unique_lock g(boucle_->m);
            boucle_->cv.wait_for(g, 1s, [&] { return boucle_->evenements > vus; });
        }
        return false;
    }

    // The shell's children: the job it runs.
    [[nodiscard]] std::vector<pid_t> enfants() const {
        const auto pid = std::to_string(*pty_->pid());
        std::ifstream f("/proc/" + pid + "/task/" + pid + "/children");
        std::vector<pid_t> r;
        for (pid_t p; f >> p;) r.push_back(p);
        return r;
    }

    void redimensionner(std::uint16_t lignes, std::uint16_t colonnes) {
        {
            std::lock_guard g(pty_->terminal()->verrou);
            pty_->terminal()->terminal.redimensionner(lignes, colonnes);
        }
        EXPECT_TRUE(pty_->redimensionner(lignes, colonnes, 800, 600).has_value());
    }

  private:
    std::shared_ptr<Boucle> boucle_;
    std::unique_ptr<orvel_pty::Pty> pty_;
};

}  // namespace banc
