// A lock served in arrival order, so that the reader thread, which takes it again after every
// slice of output, can never keep the main thread waiting for more than one slice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvel_pty {

class VerrouEquitable {
  public:
    void lock() {
        std::unique_lock garde(m_);
        const std::uint64_t ticket = suivant_++;
        cv_.wait(garde, [&] { return servi_ == ticket; });
    }
    void unlock() {
        {
            std::lock_guard garde(m_);
            ++servi_;
        }
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t suivant_ = 0;
    std::uint64_t servi_ = 0;
};

}  // namespace orvel_pty
