// The heap as the corruption loops see it: a reader that refuses an input must leave the heap as it found
// it, and no block of it out of reach. The counts are the sanitizer allocator's own, which serves every
// malloc and new in the sanitizer build (the CI run); the C runtime's own figures count the blocks its
// per-thread caches hold as in use, so elsewhere there is nothing exact to look with: the count stays 0
// and nothing is found.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own queries (their headers are not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __lsan_do_recoverable_leak_check();
inline size_t heap_BytesInUse() {
    return __sanitizer_get_current_allocated_bytes();
}
// LeakSanitizer's check of the moment; it prints what it found.
inline bool heap_NothingLeaked() {
    return __lsan_do_recoverable_leak_check() == 0;
}
#else
inline size_t heap_BytesInUse() {
    return 0;
}
inline bool heap_NothingLeaked() {
    return true;
}
#endif
