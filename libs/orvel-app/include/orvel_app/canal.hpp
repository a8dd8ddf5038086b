// The channel into the protection thread: many senders, one receiver, unbounded, so that the
// event loop never waits on it. The receiver can wait until a deadline, which the thread's
// one-second tick needs; it sees the end once every sender is gone, and a send fails once
// the receiver is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace orvel_app::canal {

namespace detail {
template <class T>
struct Etat {
    std::mutex verrou;
    std::condition_variable signal;
    std::deque<T> file;
    int emetteurs = 0;
    bool recepteur = true;
};
}  // namespace detail

template <class T>
class Emetteur {
  public:
    explicit Emetteur(std::shared_ptr<detail::Etat<T>> e) : etat_(std::move(e)) { compter(+1); }
    Emetteur(const Emetteur& autre) : etat_(autre.etat_) { compter(+1); }
    Emetteur(Emetteur&& autre) noexcept = default;
    Emetteur& operator=(const Emetteur&) = delete;
    Emetteur& operator=(Emetteur&&) = delete;
    ~Emetteur() {
        if (etat_) compter(-1);
    }

    // False when the receiver is gone; the value is then dropped.
    bool envoyer(T valeur) const {
        std::lock_guard g(etat_->verrou);
        if (!etat_->recepteur) return false;
        etat_->file.push_back(std::move(valeur));
        etat_->signal.notify_one();
        return true;
    }

  private:
    void compter(int d) {
        std::lock_guard g(etat_->verrou);
        etat_->emetteurs += d;
        if (etat_->emetteurs == 0) etat_->signal.notify_all();
    }
    std::shared_ptr<detail::Etat<T>> etat_;
};

// What a wait until a deadline gave.
struct Expire {};
struct Ferme {};

template <class T>
class Recepteur {
  public:
    explicit Recepteur(std::shared_ptr<detail::Etat<T>> e) : etat_(std::move(e)) {}
    Recepteur(Recepteur&&) noexcept = default;
    Recepteur(const Recepteur&) = delete;
    Recepteur& operator=(const Recepteur&) = delete;
    Recepteur& operator=(Recepteur&&) = delete;
    ~Recepteur() {
        if (!etat_) return;
        std::lock_guard g(etat_->verrou);
        etat_->recepteur = false;
        etat_->file.clear();
    }

    // The next value, waiting as long as it takes; none once every sender is gone and nothing
    // is left.
    std::optional<T> recevoir() {
        std::unique_lock g(etat_->verrou);
        etat_->signal.wait(g, [&] { return !etat_->file.empty() || etat_->emetteurs == 0; });
        return prendre();
    }

    // The next value, or `Expire` once `echeance` has passed with nothing queued (no wait at
    // all when it already has), or `Ferme` once every sender is gone and nothing is left.
    template <class Horloge, class Duree>
    std::variant<T, Expire, Ferme> recevoir_jusqua(
        std::chrono::time_point<Horloge, Duree> echeance) {
        std::unique_lock g(etat_->verrou);
        const bool pret = etat_->signal.wait_until(
            g, echeance, [&] { return !etat_->file.empty() || etat_->emetteurs == 0; });
        if (!pret) return Expire{};
        if (auto v = prendre()) return std::move(*v);
        return Ferme{};
    }

  private:
    std::optional<T> prendre() {
        if (etat_->file.empty()) return std::nullopt;
        T v = std::move(etat_->file.front());
        etat_->file.pop_front();
        return v;
    }
    std::shared_ptr<detail::Etat<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer() {
    auto e = std::make_shared<detail::Etat<T>>();
    return {Emetteur<T>(e), Recepteur<T>(e)};
}

}  // namespace orvel_app::canal
