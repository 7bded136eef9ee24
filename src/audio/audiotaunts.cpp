// Audio taunts.
#include "audio/audiotaunts.h"

#include <cstdio>
#include <cstring>

#include "audio/streamaudio/streamplayer.h"
#include "audio/streamaudio/audioenc.h"
#include "audio/streamaudio/ksffile.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "net/gamedll.h"
#include "core/gamestate.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"

namespace {

constexpr float DEFAULT_INTERVAL = 5.0f;
constexpr int COPY_BUFFER = 4096;
constexpr int EVT_AUDIO_TAUNT = 1578;
// Message string numbers: code 1 is the first, anything past 14 the last.
constexpr int FIRST_MESSAGE = 456;
constexpr int LAST_MESSAGE = 470;

bool Allowed = true;
float MinInterval = DEFAULT_INTERVAL;
int LastError = 0;
char Message[256];

bool OnDisk(const char *path) {
    // Only a result of exactly 1 counts here, while Convert accepts any nonzero result for its
    // source file.
    return cfile_Exists(path) == 1;
}

// A received file name stands for a file of the received custom files' directory and nothing else.
bool BareName(const char *name) {
    return name[0] && !std::strpbrk(name, "/\\:") && std::strcmp(name, ".") != 0 && !std::strstr(name, "..");
}

uint32_t U32(const uint8_t *p) {
    // The top byte is widened to unsigned before its shift, since shifting it as an int could run
    // into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t PaddedCount(int32_t count) {
    // Rounds up to the next number of the form 4k + 1: 1 stays 1, 2 to 5 give 5, and 6 gives 9.
    return (count + 2) / 4 * 4 + 1;
}

// Returns 0 with the samples in info, or a code from 2 to 9; code 1 is left to
// taunts_CheckWaveHeader. The format chunk must come before the data chunk, and the first data
// chunk ends the walk.
int ReadWave(CFILE *f, TauntWaveInfo *info) {
    const int length = cfile_Length(f);
    uint8_t head[12];
    if (length < 12 || cfile_ReadBlock(head, 12, f) != 12 || std::memcmp(head, "RIFF", 4) != 0) return 2;
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return 3;
    // Sizes and positions are held in 64 bits so that adding a large chunk size cannot wrap
    // around.
    const int64_t riffSize = U32(head + 4);
    bool haveFormat = false;
    int64_t at = 12;
    // Chunks follow one another without pad bytes; the walk ends at the RIFF size or the file's end.
    while (at < riffSize - 1 && at + 8 <= length) {
        uint8_t chunk[8];
        // Seeking from the file's start makes each step independent of how much of the previous
        // chunk was read, so a format chunk longer than 16 bytes is simply passed over.
        cfile_Seek(f, static_cast<int>(at), 0);
        cfile_ReadBlock(chunk, 8, f);
        const int64_t size = U32(chunk + 4);
        if (size == 0) return 4;
        // Must stand before the allocations below: it keeps the sample count within what the file
        // can really hold.
        if (size > length - (at + 8)) return 4;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) return 5;
            if (size < 16) return 4;
            uint8_t fmt[16];
            cfile_ReadBlock(fmt, 16, f);
            if (U16(fmt) != 1) return 6;
            info->channels = U16(fmt + 2);
            info->rate = static_cast<int32_t>(U32(fmt + 4));
            info->bits = U16(fmt + 14);
            if (info->channels != 1) return 7;
            if (info->rate != 22050) return 8;
            if (info->bits != 8 && info->bits != 16) return 9;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return 5;
            // For 16-bit data an odd last byte is dropped: 7 bytes make 3 samples.
            const int32_t count = static_cast<int32_t>(info->bits == 8 ? size : size / 2);
            const int32_t padded = PaddedCount(count);
            info->count = count;
            info->padded_count = padded;
            // This block belongs to info and is released through taunts_FreeWaveInfo, which the
            // caller also runs when a later read throws.
            info->samples = static_cast<int16_t *>(mem_malloc(static_cast<size_t>(padded) * 2));
            std::memset(info->samples, 0, static_cast<size_t>(padded) * 2);
            // Unsigned 8-bit samples are centred and widened: 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512.
            if (info->bits == 8) {
                auto *bytes = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(count) + 1));
                cfile_ReadBlock(bytes, count, f);
                // The padding is 8-bit silence, 0x80, which is 0 here.
                for (int32_t i = 0; i < count; i++)
                    info->samples[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
                mem_free(bytes);
            } else {
                auto *bytes = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(count) * 2 + 1));
                cfile_ReadBlock(bytes, count * 2, f);
                for (int32_t i = 0; i < count; i++)
                    info->samples[i] = static_cast<int16_t>(U16(bytes + 2 * i));
                mem_free(bytes);
            }
            return 0;
        }
        at += 8 + size;
    }
    return 5;
}

void RemoveIfThere(const char *path) {
    if (path[0] && OnDisk(path)) ddio_RemoveFile(path);
}

bool WriteRawSamples(const char *path, const TauntWaveInfo &info) {
    CFILE *f = cfile_OpenFile(path, "wb");
    if (!f) return false;
    bool ok = true;
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(info.padded_count) * 2);
        // Writes the padded count, low byte first and without a header, so the encoder has to be
        // told the rate and channels separately.
        for (int32_t i = 0; i < info.padded_count; i++) {
            bytes[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(info.samples[i]);
            bytes[2 * static_cast<size_t>(i) + 1] =
                static_cast<uint8_t>(static_cast<uint16_t>(info.samples[i]) >> 8);
        }
        cfile_WriteBlock(bytes.data(), static_cast<int>(bytes.size()), f);
    } catch (cfile_error *) {
        ok = false;
    }
    cfile_CloseFile(f);
    return ok;
}

// Works in stages: check the WAV, write its raw samples to a temporary file, compress that into a
// second one, then copy the result into the destination and add a trailer. The paths and the
// created flag are handed back through the arguments, so that taunts_ConvertWave can clean up
// whichever stage failed.
int Convert(const char *wav, const char *destination, char *raw, char *compressed, KsfFile &out,
            bool &created) {
    if (!wav || !destination || !wav[0] || !destination[0] || !cfile_Exists(wav)) return TAUNT_ERR_OPEN;
    if (OnDisk(destination)) return TAUNT_ERR_DESTINATION_EXISTS;
    TauntWaveInfo info;
    // Indexed by the header check's result. Results 4 and 5 share error 4, so from there on the
    // codes run one lower: 6 gives 5 and 9 gives 8.
    static constexpr int Codes[10] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8};
    const int check = taunts_CheckWaveHeader(wav, &info);
    if (check != 0) return Codes[check];
    // Releases the samples on every return below. It is set up after the check because a failed
    // check has already released them.
    struct Free {
        TauntWaveInfo *info;
        ~Free() { taunts_FreeWaveInfo(info); }
    } freeInfo{&info};
    if (!ddio_TempFileName(TempDirectory, "h3o", raw) || !WriteRawSamples(raw, info)) return TAUNT_ERR_FILE;
    if (!ddio_TempFileName(TempDirectory, "h3o", compressed)) return TAUNT_ERR_FILE;
    // The WAV's bits per sample stand in the rows' place, so a 16-bit file takes the encoder's default shape.
    if (!audioenc_CompressFile(raw, compressed, nullptr, &info.bits, &info.rate, &info.channels, nullptr,
                               nullptr))
        return TAUNT_ERR_COMPRESSION;
    CFILE *in = cfile_OpenFile(compressed, "rb");
    if (!in) return TAUNT_ERR_FILE;
    if (!out.OpenRead(destination, true)) {
        cfile_CloseFile(in);
        return TAUNT_ERR_CREATE;
    }
    // Set only once the destination has been opened for writing; the earlier refusal of an
    // existing destination therefore leaves that file in place.
    created = true;
    auto *buffer = static_cast<uint8_t *>(mem_malloc(COPY_BUFFER));
    int code = 0;
    const int length = cfile_Length(in);
    try {
        for (int done = 0; done < length && code == 0;) {
            // A compressed length of 10,000 is copied as 4096, 4096 and 1808 bytes. A short read
            // or a failed write ends the loop through code.
            const int n = length - done < COPY_BUFFER ? length - done : COPY_BUFFER;
            if (cfile_ReadBlock(buffer, n, in) != n || !out.WriteBlock(buffer, n)) code = TAUNT_ERR_FILE;
            done += n;
        }
    } catch (cfile_error *) {
        code = TAUNT_ERR_FILE;
    }
    mem_free(buffer);
    cfile_CloseFile(in);
    if (code) return code;
    char name[DDIO_MAX_PATH], extension[DDIO_MAX_PATH], base[2 * DDIO_MAX_PATH];
    // Only the file name and extension go into the trailer, not the directory.
    ddio_SplitFullPath(destination, nullptr, name, extension);
    std::snprintf(base, sizeof base, "%s%s", name, extension);
    // Peers read the sample count and the rate code as they always were: 44,100 and 0.
    const int format = KSF_16BIT_MONO | (info.channels > 1 ? 16 : 0);
    if (!out.WriteTrailer(KSF_TYPE_DIGITAL, KSF_COMPRESSED, format, info.bits, static_cast<uint32_t>(length),
                          44100, base))
        return TAUNT_ERR_FILE;
    out.Close();
    return 0;
}

} // namespace

void taunts_SetAllowed(bool allowed) {
    Allowed = allowed;
}
bool taunts_IsAllowed() {
    return Allowed;
}

void taunts_SetMinInterval(float seconds) {
    MinInterval = seconds;
}
float taunts_MinInterval() {
    // A negative setting is replaced here, when it is read, and not in the setter; zero is kept as
    // it is.
    if (MinInterval < 0) MinInterval = DEFAULT_INTERVAL;
    return MinInterval;
}

bool taunts_PlayStream(const char *file) {
    if (!Allowed) return false;
    // The result of starting the stream is not looked at, so true means that taunts are allowed,
    // not that a sound was heard.
    stream_PlayOneShot(file, 0.5f);
    return true;
}

bool taunts_PlayForPlayer(int slot, int taunt) {
    if (!multi_InGame() || taunt < 0 || taunt > 3 || slot < 0 || slot >= MAX_NET_PLAYERS) return false;
    const NetPlayer &p = NetPlayers[slot];
    if (!(p.flags & NPF_CONNECTED) || p.joinState != JOIN_STATE_PLAYING) return false;
    char name[DDIO_MAX_PATH];
    // The copy is terminated by force, so the string checks below cannot run past it. Taunts 0 to
    // 3 stand in entries 1 to 4 of customFiles.
    std::memcpy(name, p.customFiles[taunt + 1], sizeof name);
    name[sizeof name - 1] = 0;
    if (!BareName(name)) return false;
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory, "custom", "sounds", name, nullptr) != 0 || !OnDisk(path))
        return false;
    const Object *ship = player_Ship(slot);
    // The event is raised before the Allowed test in taunts_PlayStream, so the game module hears
    // of the taunt even when it is not played. Without a ship the handle is -1.
    GameModuleEventData.me_handle = ship ? static_cast<int>(ship->handle) : -1;
    GameModuleEventData.it_handle = -1;
    gamedll_CallEvent(EVT_AUDIO_TAUNT, &GameModuleEventData);
    return taunts_PlayStream(path);
}

int taunts_LastErrorCode() {
    return LastError;
}

const char *taunts_ErrorMessage(int code) {
    // Code 1 gives string 456 and code 14 gives 469; anything else, 0 included, gives 470. The
    // text lies in one shared buffer that the next call overwrites.
    const int id = code >= 1 && code <= 14 ? FIRST_MESSAGE + code - 1 : LAST_MESSAGE;
    std::snprintf(Message, sizeof Message, "%s", loc_StringById(id));
    return Message;
}

// On 0 the caller owns the samples and must release them with taunts_FreeWaveInfo. Samples already
// in info are not freed first, because the record is simply reset.
int taunts_CheckWaveHeader(const char *file, TauntWaveInfo *info) {
    if (!info) return 1;
    *info = TauntWaveInfo{};
    CFILE *f = file ? cfile_OpenFile(file, "rb") : nullptr;
    if (!f) return 1;
    int result;
    try {
        result = ReadWave(f, info);
    } catch (cfile_error *) {
        // A read that throws is reported like a malformed chunk.
        result = 4;
    }
    cfile_CloseFile(f);
    if (result != 0) taunts_FreeWaveInfo(info);
    return result;
}

void taunts_FreeWaveInfo(TauntWaveInfo *info) {
    if (!info) return;
    mem_free(info->samples);
    info->samples = nullptr;
}

bool taunts_ConvertWave(const char *wavFile, const char *destination) {
    // Both paths start empty, so the cleanup can tell a name that was never made from a file to
    // remove.
    char raw[DDIO_MAX_PATH] = "", compressed[DDIO_MAX_PATH] = "";
    KsfFile out;
    bool created = false;
    const int code = Convert(wavFile, destination, raw, compressed, out, created);
    // Closes the destination on the failure paths too, before it may be removed.
    out.Close();
    // A destination begun and not finished goes, so a second try does not meet it as an existing file.
    if (code != 0 && created) ddio_RemoveFile(destination);
    RemoveIfThere(raw);
    RemoveIfThere(compressed);
    // Success stores 0, so taunts_LastErrorCode speaks only of the latest conversion.
    LastError = code;
    return code == 0;
}
