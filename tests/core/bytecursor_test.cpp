#include <gtest/gtest.h>

#include <cstring>

#include "core/mem/bytecursor.h"

// Fields at fixed offsets: a record moved to each field reads back what was put there, and an offset or a
// length that leaves the buffer fails without touching memory past it.
TEST(ByteCursor, FieldsAtOffsetsStayInsideTheBuffer) {
    uint8_t bytes[12] = {};
    ByteWriter w{bytes, 10};
    w.At(6).U32(0x80402010u);
    w.At(0).U16(0xBEEF);
    w.At(2).F32(-1.5f);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(bytes[6], 0x10);
    EXPECT_EQ(bytes[9], 0x80);
    EXPECT_EQ(bytes[0], 0xEF);

    ByteReader r{bytes, 10};
    EXPECT_EQ(r.At(6).U32(), 0x80402010u);
    EXPECT_EQ(r.At(6).I32(), static_cast<int32_t>(0x80402010u));
    EXPECT_EQ(r.At(0).U16(), 0xBEEF);
    EXPECT_EQ(r.At(0).I16(), static_cast<int16_t>(0xBEEF));
    EXPECT_EQ(r.At(2).F32(), -1.5f);
    EXPECT_TRUE(r.ok);

    struct Case {
        int offset, width;
    } const past[] = {{7, 4}, {9, 2}, {10, 1}, {11, 1}, {-1, 1}};
    for (const Case &c : past) {
        SCOPED_TRACE(c.offset);
        ByteReader in{bytes, 10};
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        in.At(c.offset).Bytes(out, c.width);
        EXPECT_FALSE(in.ok);
        EXPECT_EQ(out[0], 0xAA);
        EXPECT_EQ(in.At(0).U8(), 0) << "a failed cursor stays failed";

        std::memset(bytes + 10, 0x55, 2);
        ByteWriter to{bytes, 10};
        to.At(c.offset).U32(0xFFFFFFFFu);
        to.At(c.offset).Bytes(out, c.width);
        EXPECT_FALSE(to.ok);
        EXPECT_EQ(bytes[10], 0x55);
        EXPECT_EQ(bytes[11], 0x55);
    }
}
