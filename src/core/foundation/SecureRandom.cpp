/*
 * Fills the buffer from getrandom in a loop, since one call may return fewer bytes than asked. An
 * interrupted call is retried, and any other failure aborts the program.
 */
#include "foundation/SecureRandom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace hortel {

void fillRandom(void* buffer, std::size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = getrandom(out + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::fputs("hortel: the secure random generator failed\n", stderr);
            std::abort();
        }
        done += std::size_t(got);
    }
}

} // namespace hortel
