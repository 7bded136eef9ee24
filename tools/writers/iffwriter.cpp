/*
 * Builds IFF data from the inside out: the content of a chunk is gathered in its own vector, then
 * AppendIffChunk puts the id and the finished length before it, so no length is patched later.
 * WriteIffPicture returns only the form type and chunks, and WriteIffAnim wraps them in a "FORM".
 * Later frames go through IffDeltaRows, which compares raw pixels, whatever compression the first
 * picture uses.
 */
#include "writers/iffwriter.h"

#include <cstring>

namespace h3writers {

namespace {
void PutBe16(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t> &out, unsigned v) {
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFF);
}

// Packs bytes as ByteRun1. A run of 2 to 128 equal bytes becomes the signed control 1 - run and
// the byte; n differing bytes become n - 1 and the bytes. So 5 5 5 7 8 gives 0xFE 5, then 1 7 8.
// The control -128, a no-op in ByteRun1, is not produced.
void AppendByteRun(std::vector<uint8_t> &out, const uint8_t *data, size_t count) {
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 128 && data[i + run] == data[i])
            run++;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(run))));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        // A literal stops before two equal bytes so that the next pass can pack them as a run: 1 2
        // 3 3 is split into the literal 1 2 and a run of 3.
        while (i + n < count && n < 128 && !(i + n + 1 < count && data[i + n] == data[i + n + 1]))
            n++;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), data + i, data + i + n);
        i += n;
    }
}
} // namespace

// The id must have at least four characters. The length leaves out the pad byte: three bytes of
// content give a length of 3 but take 12 bytes in all.
void AppendIffChunk(std::vector<uint8_t> &out, const char *id, const std::vector<uint8_t> &content) {
    out.insert(out.end(), id, id + 4);
    PutBe32(out, static_cast<unsigned>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    if (content.size() & 1) out.push_back(0);
}

std::vector<uint8_t> WriteIffPicture(const IffPicture &p) {
    std::vector<uint8_t> out(p.formType.begin(), p.formType.end());
    std::vector<uint8_t> bmhd;
    PutBe16(bmhd, static_cast<unsigned>(p.width));
    PutBe16(bmhd, static_cast<unsigned>(p.height));
    PutBe32(bmhd, 0);
    bmhd.push_back(8);
    bmhd.push_back(static_cast<uint8_t>(p.masking));
    bmhd.push_back(static_cast<uint8_t>(p.compression));
    bmhd.push_back(0);
    // The default of -1 is stored as 0xFFFF.
    PutBe16(bmhd, static_cast<unsigned>(p.transparent & 0xFFFF));
    bmhd.push_back(1);
    bmhd.push_back(1);
    PutBe16(bmhd, static_cast<unsigned>(p.width));
    PutBe16(bmhd, static_cast<unsigned>(p.height));
    AppendIffChunk(out, "BMHD", bmhd);
    AppendIffChunk(out, "CMAP", p.palette);

    // Rounds the row up to an even length: 5 gives 6, 4 stays 4. The extra byte stays 0.
    size_t rowBytes = static_cast<size_t>((p.width + 1) & ~1);
    std::vector<uint8_t> body;
    std::vector<uint8_t> row(rowBytes), mask(rowBytes, 0xFF);
    for (int y = 0; y < p.height; y++) {
        std::fill(row.begin(), row.end(), 0);
        std::memcpy(row.data(), p.pixels.data() + static_cast<size_t>(y) * p.width,
                    static_cast<size_t>(p.width));
        if (p.compression == 1) {
            // Pixel row and mask row are packed by separate calls, so no run crosses from one into
            // the other or into the next row.
            AppendByteRun(body, row.data(), row.size());
            if (p.masking == 1) AppendByteRun(body, mask.data(), mask.size());
        } else {
            body.insert(body.end(), row.begin(), row.begin() + p.width);
            if (p.masking == 1) body.insert(body.end(), mask.begin(), mask.begin() + p.width);
            if (p.width & 1) body.push_back(0);
        }
    }
    AppendIffChunk(out, "BODY", body);
    return out;
}

// Each row is a count of operations followed by the operations. A byte of 128 + n skips n
// unchanged pixels; a byte n is followed by n new ones. Before 1 1 1 1 and after 1 1 9 1 give 3,
// 130, 1 9, 129.
std::vector<uint8_t> IffDeltaRows(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                                  int width, int height) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; y++) {
        const uint8_t *a = before.data() + static_cast<size_t>(y) * width;
        const uint8_t *b = after.data() + static_cast<size_t>(y) * width;
        std::vector<uint8_t> ops;
        int count = 0;
        for (int x = 0; x < width;) {
            int n = 0;
            if (a[x] == b[x]) {
                // A skip ends at 127 pixels because 128 + 127 is the largest value a byte holds.
                // Skips start at 129, which leaves 128 free for a full literal.
                while (x + n < width && n < 127 && a[x + n] == b[x + n])
                    n++;
                ops.push_back(static_cast<uint8_t>(128 + n));
            } else {
                while (x + n < width && n < 128 && a[x + n] != b[x + n])
                    n++;
                ops.push_back(static_cast<uint8_t>(n));
                ops.insert(ops.end(), b + x, b + x + n);
            }
            x += n;
            count++;
        }
        out.push_back(static_cast<uint8_t>(count));
        out.insert(out.end(), ops.begin(), ops.end());
    }
    return out;
}

std::vector<uint8_t> WriteIffAnim(const IffPicture &first, const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<uint8_t> anim = {'A', 'N', 'I', 'M'};
    AppendIffChunk(anim, "FORM", WriteIffPicture(first));
    // Points at the caller's pixels instead of copying them. Each frame needs width × height bytes
    // of the first picture's size.
    const std::vector<uint8_t> *previous = &first.pixels;
    for (const auto &frame : frames) {
        std::vector<uint8_t> form = {'I', 'L', 'B', 'M'};
        AppendIffChunk(form, "ANHD", std::vector<uint8_t>(40, 0));
        std::vector<uint8_t> delta = {0, 0, 0, 0};
        std::vector<uint8_t> rows = IffDeltaRows(*previous, frame, first.width, first.height);
        delta.insert(delta.end(), rows.begin(), rows.end());
        // The reader takes a single byte left over inside the chunk as its pad.
        if (delta.size() & 1) delta.push_back(0);
        AppendIffChunk(form, "DLTA", delta);
        AppendIffChunk(anim, "FORM", form);
        previous = &frame;
    }
    std::vector<uint8_t> out;
    AppendIffChunk(out, "FORM", anim);
    return out;
}

} // namespace h3writers
