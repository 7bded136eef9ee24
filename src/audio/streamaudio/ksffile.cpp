// ksf files.
#include "audio/streamaudio/ksffile.h"

#include <cstring>

#include "core/cfile/cfile.h"

// Reads and writes files that carry their description in a trailer at the end instead of a header.
// Opening for reading checks the trailer, fills the public fields from it and goes back to the
// data, which ReadBlock then delivers. For writing, the data goes out first through WriteBlock and
// WriteTrailer follows once the sizes are known. Both directions must agree on the trailer's
// layout, and file errors come back as false or 0 from the open, read and write calls.
int32_t ksf_RateOfCode(uint8_t code) {
    switch (code) {
    case 11:
        return 11025;
    case 22:
        return 22050;
    case 44:
        return 44100;
    default:
        return code;
    }
}

uint8_t ksf_CodeOfRate(int rate) {
    switch (rate) {
    case 11025:
        return 11;
    case 22050:
        return 22;
    case 44100:
        return 44;
    default:
        return 0;
    }
}

bool KsfFile::OpenRead(const char *fileName, bool write) {
    // Lets one object be reused: a file still open is closed before another takes its place.
    Close();
    if (!fileName || !fileName[0]) return false;
    if (write) {
        file = cfile_OpenFile(fileName, "wb");
        if (!file) return false;
        write_mode = true;
        return true;
    }
    file = cfile_OpenFile(fileName, "rb");
    if (!file) return false;
    try {
        const int length = cfile_Length(file);
        // The data must lie wholly before the trailer.
        if (length < KSF_TRAILER_SIZE || cfile_Seek(file, length - KSF_TRAILER_SIZE, 0) != 0) throw 0;
        char magic[4];
        cfile_ReadBlock(magic, 4, file);
        if (std::memcmp(magic, "KSF1", 4) != 0) throw 0;
        type = static_cast<uint8_t>(cfile_ReadInt8(file));
        compression = static_cast<uint8_t>(cfile_ReadInt8(file));
        format = static_cast<uint8_t>(cfile_ReadInt8(file));
        const uint8_t code = static_cast<uint8_t>(cfile_ReadInt8(file));
        if (type != KSF_TYPE_DIGITAL) throw 0;
        rate = ksf_RateOfCode(code);
        sample_count = static_cast<uint32_t>(cfile_ReadInt32(file));
        data_length = static_cast<uint32_t>(cfile_ReadInt32(file));
        // In a file of 1128 bytes the trailer starts at 1000, so a data length above 1000 is
        // refused.
        if (data_length > static_cast<uint32_t>(length - KSF_TRAILER_SIZE)) throw 0;
        // The name sits 64 bytes into the trailer, which is also 64 bytes before the end of the
        // file.
        if (cfile_Seek(file, length - 64, 0) != 0) throw 0;
        cfile_ReadBlock(name, KSF_NAME_SIZE, file);
        // The stored name may fill its whole field, so the terminator is forced.
        name[KSF_NAME_SIZE - 1] = 0;
        data_start = 0;
        if (cfile_Seek(file, static_cast<int>(data_start), 0) != 0) throw 0;
        return true;
    } catch (cfile_error *) {
    } catch (int) {
    }
    Close();
    return false;
}

// Harmless when repeated, as the pointer is cleared. The fields read from the trailer keep their
// values.
void KsfFile::Close() {
    if (file) cfile_CloseFile(file);
    file = nullptr;
    write_mode = false;
}

void KsfFile::Reset() {
    if (file) Close();
}

void KsfFile::SeekData() {
    if (file) cfile_Seek(file, static_cast<int>(data_start), 0);
}

// The count is taken as given; data_length tells the caller where the data ends and the trailer
// begins.
int KsfFile::ReadBlock(void *destination, int count) {
    if (!file || write_mode || count <= 0) return 0;
    try {
        return cfile_ReadBlock(destination, count, file);
    } catch (cfile_error *) {
        return 0;
    }
}

bool KsfFile::WriteBlock(const void *source, int count) {
    if (!file || !write_mode) return false;
    // Writing nothing succeeds, while a negative count is an error.
    if (count <= 0) return count == 0;
    try {
        return cfile_WriteBlock(source, count, file) == count;
    } catch (cfile_error *) {
        return false;
    }
}

bool KsfFile::WriteTrailer(int trailerType, int trailerCompression, int trailerFormat, int trailerRate,
                           uint32_t dataLength, uint32_t sampleCount, const char *trackName) {
    if (!file || !write_mode) return false;
    try {
        // The whole trailer is laid down as zeros first, so the gaps between its fields are
        // defined and the file has its full length before the fields are filled in.
        const uint8_t zeros[KSF_TRAILER_SIZE] = {};
        cfile_WriteBlock(zeros, KSF_TRAILER_SIZE, file);
        // After 5000 bytes of data the position is 5128, so the trailer starts at 5000 and its
        // name at 5064.
        const int start = cfile_Position(file) - KSF_TRAILER_SIZE;
        if (cfile_Seek(file, start, 0) != 0) return false;
        cfile_WriteBlock("KSF1", 4, file);
        cfile_WriteInt8(file, trailerType);
        cfile_WriteInt8(file, trailerCompression);
        cfile_WriteInt8(file, trailerFormat);
        if (trailerType != KSF_TYPE_DIGITAL) return false;
        cfile_WriteInt8(file, ksf_CodeOfRate(trailerRate));
        // The sample count is stored before the data length, the reverse of the parameter order
        // and the order OpenRead expects.
        cfile_WriteInt32(file, static_cast<int32_t>(sampleCount));
        cfile_WriteInt32(file, static_cast<int32_t>(dataLength));
        if (cfile_Seek(file, start + 64, 0) != 0) return false;
        char field[KSF_NAME_SIZE] = {};
        // Copying at most 31 characters into a zeroed field leaves it terminated.
        if (trackName) std::strncpy(field, trackName, KSF_NAME_SIZE - 1);
        cfile_WriteBlock(field, KSF_NAME_SIZE, file);
        return cfile_Seek(file, start + KSF_TRAILER_SIZE, 0) == 0;
    } catch (cfile_error *) {
        return false;
    }
}
