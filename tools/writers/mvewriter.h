// Writes movies (".mve", ".mv8"): the header, chunks of opcode records at any version, frames coded in
// 8 × 8 blocks (a coder that picks the cheapest code within an error bound or is told which to use),
// the older frame codings with their maps, compressed sound; and the subtitle files (".msb").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h3writers {

struct MveRect {
    int left, top, width, height; // blocks
};

class MveWriter {
  public:
    // The header's version; the check field is 0x1234 plus the version's complement unless set.
    explicit MveWriter(uint16_t version = 0x0100);
    void SetCheck(uint16_t check);

    // Any record into the current chunk.
    void Record(int opcode, int version, const std::vector<uint8_t> &data);
    // Opcode 1, then a new chunk of the type.
    void EndChunk(uint16_t nextType = 0);
    // Opcode 0.
    void EndOfStream();

    void CreateTimer(uint32_t rate, uint16_t subdivision);
    // flags: bit 0 stereo, bit 1 16-bit, bit 2 compressed (version 1 on).
    void AudioBuffers(uint16_t flags, uint16_t rate, uint32_t minimumLength, int version = 1);
    void FrameSync();
    void VideoBuffers(int width, int height, int count = 1, bool trueColour = false, int version = 2);
    void ShowFrame(int first, int count, int showFlag = 0, int version = 1);
    // Opcode 8: the bytes as they stand (raw or compressed), the decoded length.
    void AudioData(uint16_t sequence, uint16_t trackMask, uint16_t length, const std::vector<uint8_t> &bytes);
    void AudioSilence(uint16_t sequence, uint16_t trackMask, uint16_t length);
    void VideoMode(uint16_t mode);
    void GradientPalette(int firstA, int rowsA, int colsA, int firstB, int rowsB, int colsB);
    // Entries of three 6-bit components.
    void Palette(int first, const std::vector<uint8_t> &rgb);
    // 32 groups of a flag byte and 3 bytes per set bit.
    void CompressedPalette(const std::vector<uint8_t> &bytes);
    void DecodingMap14(const std::vector<uint8_t> &map);
    void DecodingMap15(const std::vector<uint8_t> &map);
    // Frames of opcodes 6, 16 and 17: the region, flags (bit 0 swap first) and the frame data.
    void Frame(int opcode, const MveRect &region, uint16_t flags, const std::vector<uint8_t> &data,
               int version = -1);

    // Empty when a chunk or a record is longer than its 16-bit length allows.
    std::vector<uint8_t> Build() const;
    bool Write(const std::string &path, std::string *error = nullptr) const;

  private:
    uint16_t version_, check_;
    std::vector<std::vector<uint8_t>> chunks_{1};
    std::vector<uint16_t> types_{0};
    bool too_long_ = false;
};

// Coding opcode-17 frames against a copy of the player's two surfaces. Pixels are palette indices (8 bits)
// or 15-bit colour words (16 bits).
struct MveCodedFrame {
    std::vector<uint8_t> map;  // the opcode 15 record
    std::vector<uint8_t> data; // the frame data (16 bits: second-stream offset, main stream, second stream)
    std::vector<uint16_t> result; // what the player's current surface holds after it
    std::vector<int> codes;       // the code each block took
};

class MveBlockCoder {
  public:
    MveBlockCoder(int width, int height, bool wide);
    // Codes the picture; swap exchanges the surfaces first (the frame's flag bit 0). forced holds a code per
    // block (-1 automatic); variants choose the form of the codes that have several (0..3). A forced motion
    // code without a vector in bounds is coded automatically.
    MveCodedFrame Code(const std::vector<uint16_t> &picture, bool swap, int bound,
                       const std::vector<int> *forced = nullptr, const std::vector<int> *variants = nullptr);
    const std::vector<uint16_t> &Current() const { return current_; }
    const std::vector<uint16_t> &Previous() const { return previous_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    int width_, height_;
    bool wide_;
    std::vector<uint16_t> current_, previous_;
};

// Opcode 6 data: one entry per block and field, then the pixel data (bytes of raw blocks).
std::vector<uint8_t> mve_OldFrameData(const std::vector<uint16_t> &entries,
                                      const std::vector<uint8_t> &pixels);
// The opcode 14 map for one bit per block (read from each word's top bit).
std::vector<uint8_t> mve_BitMap(const std::vector<int> &bits);
// The opcode 15 map of opcode 16: the entries of the chosen blocks.
std::vector<uint8_t> mve_Entries(const std::vector<uint16_t> &entries);

// Compressed sound: the first sample of each channel, then one byte per sample, the delta nearest to the
// next sample. decoded receives what the player makes of it.
std::vector<uint8_t> mve_CompressAudio(const std::vector<int16_t> &samples, int channels,
                                       std::vector<int16_t> *decoded = nullptr);
int16_t mve_Delta(int byte);

struct MsbEntry {
    int start, end;
    std::string text;
};
// Lines of "start end text", ended by "#End" unless endMark is false.
std::string msb_Build(const std::vector<MsbEntry> &entries, bool endMark = true);
bool msb_Write(const std::string &path, const std::vector<MsbEntry> &entries, std::string *error = nullptr);

} // namespace h3writers
