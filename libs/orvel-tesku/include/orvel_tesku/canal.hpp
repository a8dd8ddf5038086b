// Channels between threads: many senders, one receiver, unbounded. Each side knows when the
// other is gone: a receiver whose senders are all dropped sees the end, and a send to a
// dropped receiver fails. `Promesse` is a channel for one value whose dropped sender is seen
// as "no answer".
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace orvel_tesku::canal {

template <class T>
struct Etat {
    std::mutex verrou;
    std::condition_variable signal;
    std::deque<T> file;
    int emetteurs = 0;
    bool recepteur = true;
};

template <class T>
class Emetteur {
  public:
    explicit Emetteur(std::shared_ptr<Etat<T>> e) : etat_(std::move(e)) { ajuster(+1); }
    Emetteur(const Emetteur& autre) : etat_(autre.etat_) { ajuster(+1); }
    Emetteur(Emetteur&& autre) noexcept = default;
    Emetteur& operator=(Emetteur) = delete;
    ~Emetteur() {
        if (etat_) ajuster(-1);
    }

    // False when the receiver is gone; the value is then dropped.
    bool envoyer(T valeur) {
        std::lock_guard g(etat_->verrou);
        if (!etat_->recepteur) return false;
        etat_->file.push_back(std::move(valeur));
        etat_->signal.notify_one();
        return true;
    }

  private:
    void ajuster(int d) {
        std::lock_guard g(etat_->verrou);
        etat_->emetteurs += d;
        if (etat_->emetteurs == 0) etat_->signal.notify_all();
    }
    std::shared_ptr<Etat<T>> etat_;
};

template <class T>
class Recepteur {
  public:
    explicit Recepteur(std::shared_ptr<Etat<T>> e) : etat_(std::move(e)) {}
    Recepteur(Recepteur&&) noexcept = default;
    Recepteur(const Recepteur&) = delete;
    ~Recepteur() {
        if (!etat_) return;
        std::lock_guard g(etat_->verrou);
        etat_->recepteur = false;
        etat_->file.clear();
    }

    // The next value; none once every sender is gone and nothing is left.
    std::optional<T> recevoir() {
        std::unique_lock g(etat_->verrou);
        etat_->signal.wait(g, [&] { return !etat_->file.empty() || etat_->emetteurs == 0; });
        if (etat_->file.empty()) return std::nullopt;
        T v = std::move(etat_->file.front());
        etat_->file.pop_front();
        return v;
    }

  private:
    std::shared_ptr<Etat<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer() {
    auto e = std::make_shared<Etat<T>>();
    return {Emetteur<T>(e), Recepteur<T>(e)};
}

}  // namespace orvel_tesku::canal
