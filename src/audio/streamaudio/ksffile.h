// ksf files: a compressed audio stream from offset 0, then a 128-byte trailer that says what it holds.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int KSF_TRAILER_SIZE = 128;
constexpr int KSF_NAME_SIZE = 32;
// Sample formats: bit 0 16-bit, bit 4 stereo.
enum : uint8_t { KSF_8BIT_MONO = 0, KSF_16BIT_MONO = 1, KSF_8BIT_STEREO = 16, KSF_16BIT_STEREO = 17 };
constexpr uint8_t KSF_TYPE_DIGITAL = 0;
constexpr uint8_t KSF_COMPRESSED = 1;

class KsfFile {
  public:
    KsfFile() = default;
    ~KsfFile() { Close(); }
    KsfFile(const KsfFile &) = delete;
    KsfFile &operator=(const KsfFile &) = delete;

    // With write set the file is made ("wb") and written through WriteBlock and WriteTrailer; otherwise its
    // trailer is read and the file left at the start of the data. False, the file closed, when it cannot be
    // opened or its trailer is bad.
    bool OpenRead(const char *fileName, bool write);
    void Close();
    void Reset();
    void SeekData();
    // Bytes read, 0 on any file error.
    int ReadBlock(void *destination, int count);
    bool WriteBlock(const void *source, int count);
    // At the end of the data written: the trailer. The rate is in Hz; one the trailer has no code for is
    // stored as 0. The name is cut to 31 characters.
    bool WriteTrailer(int type, int compression, int format, int rate, uint32_t dataLength,
                      uint32_t sampleCount, const char *trackName);

    CFILE *file = nullptr;
    uint32_t data_length = 0;
    uint8_t type = 0;
    uint8_t compression = 0;
    uint8_t format = 0;
    int32_t rate = 0;
    bool write_mode = false;
    uint32_t sample_count = 0;
    char name[KSF_NAME_SIZE] = {};
    uint32_t data_start = 0;
};

// The rate a trailer's rate code stands for (11, 22, 44; any other code is the rate itself), and back (0 for
// a rate without a code).
int32_t ksf_RateOfCode(uint8_t code);
uint8_t ksf_CodeOfRate(int rate);
