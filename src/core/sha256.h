// SHA-256 digests, for telling whether a file is the one the player decided to trust.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SHA256_BYTES = 32;
// The digest as lower-case hex, with its terminating zero.
constexpr int SHA256_HEX_SIZE = 2 * SHA256_BYTES + 1;

struct Sha256State {
    uint32_t h[8];
    uint64_t length; // bytes hashed so far
    uint8_t block[64];
    int used; // bytes waiting in block
};

void sha256_Init(Sha256State *state);
void sha256_Update(Sha256State *state, const void *data, size_t size);
void sha256_Final(Sha256State *state, uint8_t digest[SHA256_BYTES]);
void sha256_Of(const void *data, size_t size, uint8_t digest[SHA256_BYTES]);
// The digest of a file by its system path; false when it cannot be read to its end.
bool sha256_OfFile(const char *systemPath, uint8_t digest[SHA256_BYTES]);
void sha256_ToHex(const uint8_t digest[SHA256_BYTES], char hex[SHA256_HEX_SIZE]);
// Reads 64 hex digits (either case) at the start of the text; false when they are not there.
bool sha256_FromHex(const char *text, uint8_t digest[SHA256_BYTES]);
