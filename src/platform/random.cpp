/*
 * Loops over getrandom, which may deliver fewer bytes than asked or be interrupted by a signal,
 * until the buffer is full.
 */
#include "platform/random.h"

#include <cerrno>
#include <sys/random.h>

bool plat_RandomBytes(void *out, size_t size) {
    auto *at = static_cast<unsigned char *>(out);
    while (size > 0) {
        ssize_t got = getrandom(at, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
