// A virtual X display for one test: Xvfb started on a free display number, ended with the
// object. DISPLAY is set while it lives.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace gruv_test {

class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    [[nodiscard]] bool pret() const { return pid_ > 0 && !affichage_.empty(); }
    [[nodiscard]] const std::string& affichage() const { return affichage_; }  // ":N"

    // Runs xdotool with the given arguments on this display; true when it succeeded.
    bool xdotool(const std::string& arguments) const;

    // Waits for a visible window named by `nom` (a regular expression), then gives it the focus
    // and presses `touches` until `repondu` says the keys took effect, at most 100 times: a key
    // sent before a new window takes keys is lost. True when `repondu` said so.
    bool presser(const std::string& nom, const std::string& touches,
                 const std::function<bool()>& repondu) const;

  private:
    pid_t pid_ = -1;
    std::string affichage_;
};

}  // namespace gruv_test
