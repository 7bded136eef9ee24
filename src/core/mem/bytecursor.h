// Little-endian values read from and written into a byte buffer of known size, for the records that travel
// in messages and demo events and the fixed-layout records kept in saved games. Nothing is read past the end
// or written past the capacity: such a step clears `ok` and reads as 0, so a caller checks `ok` once when it
// is done. A fixed-layout record moves the cursor to each field's offset with At().
#pragma once

#include <cmath>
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
    // An offset outside the buffer clears `ok`; the reads after it then fail.
    ByteReader &At(int offset) {
        if (offset < 0 || offset > end)
            ok = false;
        else
            at = offset;
        return *this;
    }
    uint8_t U8() { return Need(1) ? data[at++] : 0; }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() {
        if (!Need(2)) return 0;
        uint16_t v = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        if (!Need(4)) return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
        at += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() {
        int32_t bits = I32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // `n` bytes as they stand; a short buffer leaves `out` untouched.
    void Bytes(void *out, int n) {
        if (!Need(n)) return;
        if (n > 0) std::memcpy(out, data + at, static_cast<size_t>(n));
        at += n;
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
    ByteWriter &At(int offset) {
        if (offset < 0 || offset > capacity)
            ok = false;
        else
            at = offset;
        return *this;
    }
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
    void U16(uint32_t v) { I16(static_cast<int>(v & 0xFFFF)); }
    void U32(uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; i++)
            b[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        I32(bits);
    }
};

// A fixed-layout record whose fields are listed once for both directions: a template over the record
// calls io.U32(offset, field) and the like, with a FieldWriter to put each field at its offset and a
// FieldReader to take it back. The reader notes a float that is not finite; `in.ok` tells whether every
// field lay inside the record.
struct FieldWriter {
    ByteWriter out;
    void U8(int at, uint8_t v) { out.At(at).U8(v); }
    void I16(int at, int16_t v) { out.At(at).I16(v); }
    void U32(int at, uint32_t v) { out.At(at).U32(v); }
    void I32(int at, int32_t v) { out.At(at).I32(v); }
    void F32(int at, float v) { out.At(at).F32(v); }
    template <class V> void Vec(int at, const V &v) {
        F32(at, v.x);
        F32(at + 4, v.y);
        F32(at + 8, v.z);
    }
    void Bytes(int at, const void *v, int n) { out.At(at).Bytes(v, n); }
};

struct FieldReader {
    ByteReader in;
    bool finite = true;
    void U8(int at, uint8_t &v) { v = in.At(at).U8(); }
    void I16(int at, int16_t &v) { v = in.At(at).I16(); }
    void U32(int at, uint32_t &v) { v = in.At(at).U32(); }
    void I32(int at, int32_t &v) { v = in.At(at).I32(); }
    void F32(int at, float &v) {
        v = in.At(at).F32();
        if (!std::isfinite(v)) finite = false;
    }
    template <class V> void Vec(int at, V &v) {
        F32(at, v.x);
        F32(at + 4, v.y);
        F32(at + 8, v.z);
    }
    void Bytes(int at, void *v, int n) { in.At(at).Bytes(v, n); }
};
