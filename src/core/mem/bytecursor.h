// Little-endian values read from and written into a byte buffer of known size, for the records that travel
// in messages and demo events. Nothing is read past the end or written past the capacity: such a step
// clears `ok` and reads as 0, so a caller checks `ok` once when it is done.
#pragma once

#include <cstdint>
#include <cstring>

struct ByteReader {
    const uint8_t *data;
    int end;
    int at = 0;
    bool ok = true;

    int Left() const { return end - at; }
    bool Need(int n) {
        if (!ok || n < 0 || Left() < n) ok = false;
        return ok;
    }
    uint8_t U8() { return Need(1) ? data[at++] : 0; }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    int16_t I16() {
        if (!Need(2)) return 0;
        int16_t v = static_cast<int16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    int32_t I32() {
        if (!Need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
        at += 4;
        return static_cast<int32_t>(v);
    }
    float F32() {
        int32_t bits = I32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A zero-terminated text that must end inside the buffer; null (and not ok) when it does not.
    const char *Text() {
        if (!ok || Left() <= 0) {
            ok = false;
            return nullptr;
        }
        const void *zero = std::memchr(data + at, 0, static_cast<size_t>(Left()));
        if (!zero) {
            ok = false;
            return nullptr;
        }
        const char *text = reinterpret_cast<const char *>(data + at);
        at = static_cast<int>(static_cast<const uint8_t *>(zero) - data) + 1;
        return text;
    }
};

struct ByteWriter {
    uint8_t *data;
    int capacity;
    int at = 0;
    bool ok = true;

    bool Fits(int n) const { return ok && n >= 0 && n <= capacity - at; }
    void Bytes(const void *from, int n) {
        if (!Fits(n)) {
            ok = false;
            return;
        }
        if (n > 0) std::memcpy(data + at, from, static_cast<size_t>(n));
        at += n;
    }
    void U8(int v) {
        uint8_t b = static_cast<uint8_t>(v);
        Bytes(&b, 1);
    }
    void I16(int v) {
        uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
        Bytes(b, 2);
    }
    void I32(int32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; i++)
            b[i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        Bytes(b, 4);
    }
    void F32(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        I32(bits);
    }
};
