#include "socle/descripteur.hpp"

#include <unistd.h>

namespace socle {

void Descripteur::fermer() noexcept {
    if (fd_ >= 0) {
        // close() may report EINTR or EIO, but the descriptor is released either way on Linux;
        // retrying could close a descriptor that another thread has just been given.
        (void)::close(fd_);
        fd_ = -1;
    }
}

}  // namespace socle
