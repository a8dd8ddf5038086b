// An owned file descriptor. Whoever creates one opens it close-on-exec: no descriptor of ours
// may leak into a child program. Moving transfers ownership; the destructor closes.
#pragma once

#include <utility>

namespace socle {

class Descripteur {
  public:
    Descripteur() = default;
    explicit Descripteur(int fd) noexcept : fd_(fd) {}
    Descripteur(const Descripteur&) = delete;
    Descripteur& operator=(const Descripteur&) = delete;
    Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
    Descripteur& operator=(Descripteur&& autre) noexcept {
        if (this != &autre) {
            fermer();
            fd_ = std::exchange(autre.fd_, -1);
        }
        return *this;
    }
    ~Descripteur() { fermer(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valide() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valide(); }
    // Gives up ownership without closing.
    [[nodiscard]] int liberer() noexcept { return std::exchange(fd_, -1); }
    void fermer() noexcept;

  private:
    int fd_ = -1;
};

}  // namespace socle
