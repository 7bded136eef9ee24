/*
 * Copies each player's custom graphics and sound files to the other machines, with the server in
 * the middle: it fetches them from their owners, and clients ask only the server. A list of names
 * leads to a request, then to chunks that are each acknowledged before the next, and at last to a
 * rename once the contents match the CRC in the name. The transfer fields of a NetPlayer hold one
 * transfer at a time, in either direction. The server uses the record of the client at the other
 * end; a client uses the owner's record to receive and the server's to send. Requests start from
 * the two step functions, which therefore have to be called repeatedly.
 */
#include "net/customfiles.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "gamedata/manage/manage.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/player.h"

namespace {

// These numbers travel in the messages, so both ends must agree on them.
enum : uint8_t {
    MP_FILE_REQUEST = 67,
    MP_FILE_DENIED = 68,
    MP_FILE_DATA = 69,
    MP_FILE_DATA_ACK = 70,
    MP_FILE_CANCEL = 73,
    MP_PLAYER_FILE_NAMES = 75,
};

// Counts the terminator: a name of NameBytes - 1 characters is the longest that fits.
constexpr int NameBytes = H3_NET_PATH_SIZE;
constexpr int DataHeader = 14;

// The result of multi_CustomFilePath lives here until its next call, so a caller that may reach
// that function again copies the path first.
char PathBuffer[DDIO_MAX_PATH + 64];
// Filled and sent within one call of multi_SendFileData; nothing in it is kept between chunks.
uint8_t Chunk[CUSTOM_FILE_CHUNK];

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
// File numbers start at 1, while customFiles is indexed from 0, hence the n - 1 wherever a name is
// looked up.
bool ValidFile(int n) {
    return n >= 1 && n <= CUSTOM_FILE_COUNT;
}

int Local() {
    return LocalPlayer;
}

// Names come from other players: a name with a directory part, a drive or a dot name could reach a file
// outside the custom directories.
bool BareName(const char *name) {
    // An empty name fails too, which is how a player without a given file ends up with an empty
    // path and the file is passed over.
    if (!name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    return !std::strpbrk(name, "/\\:");
}

// File 1 is the graphic; every other number is a sound.
const char *DirectoryOf(int n) {
    return n == 1 ? CustomGraphicsDir : CustomSoundsDir;
}

// The system path of an engine path; empty when it cannot be made.
std::string SystemPath(const char *path) {
    char sys[DDIO_MAX_PATH + 64];
    if (!ddio_SystemPath(sys, sizeof sys, path)) return {};
    return sys;
}

// The file being received is written under this name beside its final one, and renamed when whole.
std::string PartialPath(const char *path) {
    return std::string(path) + ".part";
}

// Gives -1 when the path cannot be made or the file cannot be opened, so that 0 still means a file
// that exists and is empty.
long FileSize(const char *path) {
    std::string sys = SystemPath(path);
    if (sys.empty()) return -1;
    FILE *f = std::fopen(sys.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// The CRC tag "_%.8x" the base name of a stored copy ends with; false without one.
bool TaggedCrc(const char *name, uint32_t *crc) {
    // For "logo_0012ab3f.ogf" the last dot puts end at 13, name[4] is the underscore, and
    // characters 5 to 12 give 0x0012ab3f. Without a dot the tag is looked for at the very end of
    // the name.
    const char *dot = std::strrchr(name, '.');
    size_t end = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (end < 9 || name[end - 9] != '_') return false;
    uint32_t value = 0;
    for (size_t i = end - 8; i < end; i++) {
        char c = name[i];
        // Only lower case digits count, as "%.8x" writes them; "_0012AB3F" is not a tag.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *crc = value;
    return true;
}

// Whether the file at the path is a whole copy: its name carries the CRC-32 of its contents.
bool CompleteCopy(const char *path, const char *name) {
    // The name is tested first, so the contents of a file without a tag are not read, and such a
    // file never counts as complete.
    uint32_t tagged = 0;
    return TaggedCrc(name, &tagged) && static_cast<uint32_t>(cfile_Crc32OfFile(path)) == tagged;
}

// Clearing the pointer makes a second call harmless, which the callers rely on when a record may
// or may not hold an open file.
void CloseFile(NetPlayer &p) {
    if (p.transferFile) cfile_CloseFile(p.transferFile);
    p.transferFile = nullptr;
}

// Wipes the file number and peer as well, so a caller that needs them afterwards reads them first.
// customFileProgress is left as it is.
void ClearRecord(NetPlayer &p) {
    CloseFile(p);
    p.transferKind = CUSTOM_TRANSFER_NONE;
    p.transferLength = p.transferDone = 0;
    p.transferFileIndex = 0;
    p.transferPeer = -1;
}

// Requested, receiving and sending all count, which is what keeps a second transfer from
// overwriting the fields of a running one.
bool Busy(const NetPlayer &p) {
    return p.transferKind != CUSTOM_TRANSFER_NONE;
}

// The partial file of a record receiving the owner's file n goes.
void DropPartial(int owner, int n) {
    // The path is built from the name listed now, so this has to run before the owner's names are
    // replaced; otherwise the partial file would not be found.
    const char *path = multi_CustomFilePath(owner, n);
    if (!path[0]) return;
    std::string sys = SystemPath(PartialPath(path).c_str());
    if (!sys.empty()) std::remove(sys.c_str());
}

// A client has one place to send to, so there the peer is ignored.
void SendTo(int peer, const uint8_t *message, int length, bool urgent) {
    if (NetIsClient)
        multi_SendReliableToServer(message, length, urgent);
    else
        multi_SendReliableToPlayer(peer, message, length, urgent);
}

// Which peer a machine asks for the owner's files, and sends its answers about them to.
int PeerFor(int owner) {
    return NetIsClient ? SERVER_PLAYER_SLOT : owner;
}

// Request, denial and cancel share this layout but order their fields differently. A negative
// value survives the trip: -1 goes out as 0xFFFF and ReadThreeShorts turns it back into -1.
void ThreeShorts(uint8_t type, int a, int b, int c, int peer) {
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(type, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(static_cast<int16_t>(a)));
    w.Short(static_cast<uint16_t>(static_cast<int16_t>(b)));
    w.Short(static_cast<uint16_t>(static_cast<int16_t>(c)));
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    SendTo(peer, message, w.count, false);
}

// The outputs are written even when the message is too short, so they mean nothing unless this
// returns true.
bool ReadThreeShorts(const uint8_t *message, int length, int *a, int *b, int *c) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    *a = static_cast<int16_t>(r.Short());
    *b = static_cast<int16_t>(r.Short());
    *c = static_cast<int16_t>(r.Short());
    return !r.failed;
}

} // namespace

// On a client this governs only whether its own names are announced; on the server it governs both
// fetching files from clients and passing names on.
bool multi_CustomTexturesEnabled() {
    return args_Find("-nomultibmp") == 0;
}

// The path is empty for a bad slot or number, a name that is not bare, a path too long for the
// buffer or a file above the size limit. A file that does not exist keeps its path, since FileSize
// gives -1, and that is what lets a receiver learn where to put it.
const char *multi_CustomFilePath(int slot, int n) {
    PathBuffer[0] = 0;
    if (!ValidSlot(slot) || !ValidFile(n) || !NetPlayers) return PathBuffer;
    const char *name = NetPlayers[slot].customFiles[n - 1];
    if (!BareName(name)) return PathBuffer;
    if (std::snprintf(PathBuffer, sizeof PathBuffer, "%s\\%s", DirectoryOf(n), name) >=
        static_cast<int>(sizeof PathBuffer)) {
        PathBuffer[0] = 0;
        return PathBuffer;
    }
    if (FileSize(PathBuffer) > CUSTOM_FILE_MAX_BYTES) PathBuffer[0] = 0;
    return PathBuffer;
}

void multi_CustomFileSentName(int slot, int n, char *out, int size) {
    if (!out || size <= 0) return;
    out[0] = 0;
    if (!ValidSlot(slot) || !ValidFile(n) || !NetPlayers) return;
    const char *stored = NetPlayers[slot].customFiles[n - 1];
    // Names of other players go out as they were received, because the tag in them already came
    // from the owner.
    if (slot != Local() || !stored[0]) {
        std::snprintf(out, static_cast<size_t>(size), "%s", stored);
        return;
    }
    // The local player's own file: its name carries the CRC of what it holds, so that a copy is known
    // whole by its name.
    const char *path = multi_CustomFilePath(slot, n);
    if (!path[0]) return;
    std::string name = stored;
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    uint32_t crc = static_cast<uint32_t>(cfile_Crc32OfFile(path));
    char tag[16];
    std::snprintf(tag, sizeof tag, "_%.8x", crc);
    uint32_t tagged = 0;
    // With a CRC of 0x0012ab3f, "ship.ogf" goes out as "ship_0012ab3f.ogf". A name that already
    // ends in the right tag is left alone; one with an outdated tag gets the new one after it, and
    // TaggedCrc reads the last.
    if (!TaggedCrc(stored, &tagged) || tagged != crc) base += tag;
    std::snprintf(out, static_cast<size_t>(size), "%s%s", base.c_str(), extension.c_str());
}

// On a client the target is ignored and the list goes to the server. On the server a negative
// target means every connected, playing slot except the local one and the player the names belong
// to.
void multi_SendPlayerFileNames(int slot, int target) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_FILE_NAMES, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(slot));
    char names[CUSTOM_FILE_COUNT][NameBytes];
    for (int n = 1; n <= CUSTOM_FILE_COUNT; n++)
        multi_CustomFileSentName(slot, n, names[n - 1], NameBytes);
    // Each name takes its length field and terminator; one that would leave no room for the rest (empty
    // as they may be) travels empty.
    int room = MULTI_SEND_BUFFER - w.count;
    for (int n = 0; n < CUSTOM_FILE_COUNT; n++) {
        int length = static_cast<int>(std::strlen(names[n])) + 1;
        // An empty name costs 3 bytes, a two byte length and the terminator. With two names still
        // to come, 6 bytes are held back, so a long name can be emptied but the later fields still
        // fit and the reader finds them all.
        int rest = 3 * (CUSTOM_FILE_COUNT - n - 1);
        if (2 + length + rest > room) {
            length = 1;
            names[n][0] = 0;
        }
        w.Short(static_cast<uint16_t>(length));
        w.Bytes(names[n], length);
        room -= 2 + length;
    }
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    if (NetIsClient) {
        multi_SendReliableToServer(message, w.count, true);
    } else if (target < 0) {
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            if (i != Local() && i != slot && (NetPlayers[i].flags & NPF_CONNECTED) &&
                NetPlayers[i].joinState == JOIN_STATE_PLAYING)
                multi_SendReliableToPlayer(i, message, w.count, true);
    } else if (ValidSlot(target) && target != Local()) {
        multi_SendReliableToPlayer(target, message, w.count, true);
    }
}

void multi_DoPlayerFileNames(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || !NetPlayers) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Short();
    char names[CUSTOM_FILE_COUNT][NameBytes] = {};
    // All names are read into a local array first, so a malformed message leaves the player's
    // record untouched. The length includes the terminator, so an empty name has length 1 and a
    // length of 0 is refused.
    for (auto &name : names) {
        int n = r.Short();
        if (r.failed || n < 1 || n > NameBytes || !r.Bytes(name, n) || name[n - 1] != 0) return;
    }
    if (r.failed || !ValidSlot(slot) || slot == Local()) return;
    // On the server a player can list only its own files; a client accepts a list for any slot but
    // its own, since the server passes on everyone's.
    if (!NetIsClient && slot != sender) return;
    NetPlayer &p = NetPlayers[slot];
    // One of this player's files on its way would be kept under a name no longer listed: it is called off
    // and its part deleted before the names change.
    if ((p.transferKind == CUSTOM_TRANSFER_RECEIVING || p.transferKind == CUSTOM_TRANSFER_REQUESTED) &&
        p.transferPeer == slot)
        multi_SendFileCancel(slot, p.transferFileIndex, slot);
    for (int n = 0; n < CUSTOM_FILE_COUNT; n++) {
        // A name that is not bare is stored as empty, which makes the fetch skip that file while
        // the others go on.
        const char *name = BareName(names[n]) ? names[n] : "";
        size_t length = strnlen(name, NameBytes - 1);
        std::memcpy(p.customFiles[n], name, length);
        p.customFiles[n][length] = 0;
    }
    // Fetching starts over at file 1. Set last, because the cancel above may itself have moved the
    // progress on.
    p.customFileProgress = 1;
}

// Asks peer for the owner's file n, or moves the owner on to the next file when there is nothing
// to fetch.
void multi_SendFileRequest(int n, int owner, int peer) {
    if (!ValidSlot(owner) || !ValidSlot(peer) || !ValidFile(n) || !NetPlayers) return;
    // The server asks the owner itself, so peer and owner are the same slot there. On a client the
    // peer is the server for every owner, so the owner's slot is what tells the files apart.
    int recordSlot = NetIsClient ? owner : peer;
    NetPlayer &record = NetPlayers[recordSlot];
    if (Busy(record) || peer == Local()) return;
    const char *path = multi_CustomFilePath(owner, n);
    if (!path[0]) {
        multi_NextCustomFile(owner);
        return;
    }
    if (FileSize(path) >= 0) {
        // A copy kept from earlier whose contents match its name is used as it is, with no
        // traffic.
        if (CompleteCopy(path, NetPlayers[owner].customFiles[n - 1])) {
            multi_NextCustomFile(owner);
            return;
        }
        ddio_RemoveFile(path);
    }
    ThreeShorts(MP_FILE_REQUEST, n, owner, Local(), peer);
    record.transferKind = CUSTOM_TRANSFER_REQUESTED;
    record.transferDone = 0;
    record.transferLength = 0;
    record.transferFileIndex = n;
    // For a receiving record the peer field holds the owner of the file, which the cancel handlers
    // compare with.
    record.transferPeer = owner;
    CloseFile(record);
}

// Opens the file and sends the first chunk at once; the later ones are drawn out by the
// acknowledgements.
void multi_DoFileRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int n, owner, requester;
    if (!message || !NetPlayers || !ReadThreeShorts(message, length, &n, &owner, &requester)) return;
    if (!ValidSlot(owner) || !ValidSlot(requester) || !ValidFile(n)) return;
    // The requester picks which record is used and where the data goes, so on the server it has to
    // be the sender.
    if (!NetIsClient && requester != sender) return;
    NetPlayer &record = NetPlayers[requester];
    // A busy record is treated like a missing file: the requester gets a denial and goes on to its
    // next file.
    const char *path = Busy(record) ? "" : multi_CustomFilePath(owner, n);
    CFILE *file = path[0] ? cfile_OpenFile(path, "rb") : nullptr;
    // Only whole copies are served: a file still arriving is not one.
    if (!file) {
        multi_SendFileDenied(requester, n, owner);
        return;
    }
    int size = cfile_Length(file);
    if (size < 0 || size > CUSTOM_FILE_MAX_BYTES) {
        cfile_CloseFile(file);
        multi_SendFileDenied(requester, n, owner);
        return;
    }
    record.transferPeer = owner;
    record.transferFile = file;
    record.transferDone = 0;
    record.transferKind = CUSTOM_TRANSFER_SENDING;
    record.transferLength = size;
    record.transferFileIndex = n;
    multi_SendFileData(requester);
}

void multi_SendFileDenied(int slot, int n, int owner) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    // A refusal because the record is busy leaves the transfer that keeps it busy running.
    if (NetPlayers[slot].transferKind != CUSTOM_TRANSFER_SENDING) CloseFile(NetPlayers[slot]);
    ThreeShorts(MP_FILE_DENIED, n, Local(), owner, slot);
}

void multi_DoFileDenied(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int n, denier, owner;
    if (!message || !NetPlayers || !ReadThreeShorts(message, length, &n, &denier, &owner)) return;
    if (!ValidSlot(owner) || !ValidFile(n)) return;
    // Only the machine the file was asked of can refuse it: on the server, its owner.
    if (!NetIsClient && sender != owner) return;
    NetPlayer &record = NetPlayers[owner];
    // A denial that comes after the data has started, or for another file, changes nothing.
    if (record.transferKind != CUSTOM_TRANSFER_REQUESTED || record.transferFileIndex != n) return;
    multi_NextCustomFile(owner);
}

// Sends one chunk and stops. The next call comes from multi_DoFileDataAck, so at most one chunk is
// unacknowledged at a time.
void multi_SendFileData(int slot) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    NetPlayer &record = NetPlayers[slot];
    if (record.transferKind != CUSTOM_TRANSFER_SENDING || !record.transferFile) return;
    // If a chunk were 400 bytes, a file of 1000 would go as 400, 400 and 200. An empty file still
    // sends one message, with size 0, so that the receiver can finish it.
    int left = record.transferLength - record.transferDone;
    int size = left < CUSTOM_FILE_CHUNK ? left : CUSTOM_FILE_CHUNK;
    if (size < 0 || cfile_ReadBlock(Chunk, size, record.transferFile) != size) {
        multi_SendFileCancel(slot, record.transferFileIndex, record.transferPeer);
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_FILE_DATA, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Int(static_cast<uint32_t>(record.transferLength));
    w.Int(static_cast<uint32_t>(record.transferDone));
    w.Short(static_cast<uint16_t>(record.transferFileIndex));
    // A client serving the server names itself; the server names the owner.
    w.Short(static_cast<uint16_t>(NetIsClient ? Local() : record.transferPeer));
    w.Short(static_cast<uint16_t>(size));
    w.Bytes(Chunk, size);
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    // The last chunk is not acknowledged, so the record is freed here, after its fields have gone
    // into the message. A remainder of exactly one chunk counts as the last, and no empty chunk
    // follows.
    if (left <= CUSTOM_FILE_CHUNK)
        ClearRecord(record);
    else
        record.transferDone += size;
    SendTo(slot, message, w.count, true);
}

void multi_DoFileData(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || !NetPlayers) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int total = static_cast<int32_t>(r.Int());
    // The sender's offset is skipped: chunks are appended in order of arrival, and transferDone is
    // the position.
    r.Int();
    int n = static_cast<int16_t>(r.Short());
    int owner = static_cast<int16_t>(r.Short());
    int size = r.Short();
    if (r.failed || !ValidSlot(owner) || !ValidFile(n)) return;
    // The server takes a client's file only from that client.
    if (!NetIsClient && owner != sender) return;
    NetPlayer &record = NetPlayers[owner];
    if (record.transferKind != CUSTOM_TRANSFER_REQUESTED && record.transferKind != CUSTOM_TRANSFER_RECEIVING)
        return;
    if (record.transferFileIndex != n) return;
    // What a stranger declares is checked before anything is written.
    if (total < 0 || total > CUSTOM_FILE_MAX_BYTES || size > CUSTOM_FILE_CHUNK || size > length - r.count ||
        record.transferDone + size > total || (size == 0 && total != 0)) {
        multi_SendFileCancel(owner, n, owner);
        return;
    }
    const char *path = multi_CustomFilePath(owner, n);
    // Copied, because a cancel further down calls multi_CustomFilePath again and overwrites the
    // shared buffer.
    std::string final = path;
    if (final.empty()) {
        multi_SendFileCancel(owner, n, owner);
        return;
    }
    std::string partial = PartialPath(final.c_str());
    // The first chunk creates the partial file and fixes the total; every later chunk has to
    // declare the same total.
    if (record.transferDone == 0 && record.transferKind == CUSTOM_TRANSFER_REQUESTED) {
        CloseFile(record);
        record.transferFile = cfile_OpenFile(partial.c_str(), "wb");
        if (!record.transferFile) {
            multi_SendFileCancel(owner, n, owner);
            return;
        }
        record.transferKind = CUSTOM_TRANSFER_RECEIVING;
        record.transferLength = total;
    }
    if (!record.transferFile || total != record.transferLength) {
        // A client's damaged transfer is that client's alone: the server cancels it and plays on.
        if (!NetIsClient) {
            multi_SendFileCancel(owner, n, owner);
            return;
        }
        multi_ErrorAndLeave();
        return;
    }
    if (cfile_WriteBlock(message + r.count, size, record.transferFile) != size) {
        multi_SendFileCancel(owner, n, owner);
        return;
    }
    // Both ends now hold the same running total, and the acknowledgement carries it back as proof
    // of what has been written.
    record.transferDone += size;
    if (record.transferDone < total) {
        uint8_t ack[MULTI_SEND_BUFFER];
        int count = 0;
        int lengthAt = multi_StartMessage(MP_FILE_DATA_ACK, ack, count);
        MultiWriter w = multi_Writer(ack, MULTI_SEND_BUFFER, count);
        w.Short(static_cast<uint16_t>(Local()));
        w.Int(static_cast<uint32_t>(record.transferDone));
        if (w.failed) return;
        multi_EndMessage(w.count, ack, lengthAt);
        SendTo(PeerFor(owner), ack, w.count, true);
        return;
    }
    // Closed before the CRC is taken and the file renamed, so that everything written is on disk
    // and no open handle stands in the way.
    CloseFile(record);
    // Whole: it takes its name only when its contents are the ones its name promises.
    std::string sysPartial = SystemPath(partial.c_str()), sysFinal = SystemPath(final.c_str());
    bool kept = !sysPartial.empty() && !sysFinal.empty() &&
                CompleteCopy(partial.c_str(), NetPlayers[owner].customFiles[n - 1]) &&
                std::rename(sysPartial.c_str(), sysFinal.c_str()) == 0;
    // A copy that fails the check or the rename is deleted, and the fetch goes on with the next
    // file instead of trying this one again.
    if (!kept && !sysPartial.empty()) std::remove(sysPartial.c_str());
    multi_NextCustomFile(owner);
}

void multi_DoFileDataAck(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || !NetPlayers) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = static_cast<int16_t>(r.Short());
    int total = static_cast<int32_t>(r.Int());
    if (r.failed || !ValidSlot(slot)) return;
    if (!NetIsClient && slot != sender) return;
    // A client serves only the server: its record for the server is the one sending.
    int recordSlot = NetIsClient ? SERVER_PLAYER_SLOT : slot;
    NetPlayer &record = NetPlayers[recordSlot];
    // The totals must agree. After a chunk of 400 the sender stands at 400 and an acknowledgement
    // of 400 brings the next chunk; the same one repeated finds the sender at 800 and is ignored.
    if (record.transferKind == CUSTOM_TRANSFER_SENDING && total == record.transferDone)
        multi_SendFileData(recordSlot);
}

// Ends the transfer in the slot's record, whichever way it was going, and tells the other end. A
// record that was receiving also loses its partial file and moves on; one that had only asked
// keeps its progress value.
void multi_SendFileCancel(int slot, int n, int owner) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    NetPlayer &record = NetPlayers[slot];
    bool receiving = record.transferKind == CUSTOM_TRANSFER_RECEIVING;
    // Clearing closes the partial file, which has to happen before it is deleted, since Windows
    // does not normally remove an open file. The kind is saved beforehand because clearing wipes
    // it.
    ClearRecord(record);
    if (receiving && ValidSlot(owner)) DropPartial(owner, n);
    ThreeShorts(MP_FILE_CANCEL, slot, n, owner, NetIsClient ? SERVER_PLAYER_SLOT : slot);
    if (receiving && ValidSlot(owner)) multi_NextCustomFile(owner);
}

void multi_DoFileCancel(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int recordSlot, n, owner;
    if (!message || !NetPlayers || !ReadThreeShorts(message, length, &recordSlot, &n, &owner)) return;
    if (!ValidSlot(recordSlot) || !ValidSlot(owner) || !ValidFile(n)) return;
    // The server ends only what the sender takes part in: its own file arriving, or a file served to it.
    bool mayEndReceiving = NetIsClient || sender == owner;
    // A client sends files only to the server, so that is the one sending record a cancel can end
    // there; on the server it is the record of whoever sent the cancel.
    int servingSlot = NetIsClient ? SERVER_PLAYER_SLOT : sender;
    NetPlayer &receiving = NetPlayers[owner];
    if (mayEndReceiving &&
        (receiving.transferKind == CUSTOM_TRANSFER_RECEIVING ||
         receiving.transferKind == CUSTOM_TRANSFER_REQUESTED) &&
        receiving.transferFileIndex == n && receiving.transferPeer == owner) {
        // The partial copy goes, never a stored one, and the next file follows.
        bool partial = receiving.transferKind == CUSTOM_TRANSFER_RECEIVING;
        ClearRecord(receiving);
        if (partial) DropPartial(owner, n);
        multi_NextCustomFile(owner);
        return;
    }
    if (!ValidSlot(servingSlot)) return;
    NetPlayer &serving = NetPlayers[servingSlot];
    // The file number must match, so a late cancel for an earlier file does not stop the one being
    // sent now.
    if (serving.transferKind == CUSTOM_TRANSFER_SENDING && serving.transferFileIndex == n)
        ClearRecord(serving);
}

// Frees the record and steps the progress by one, whether the file arrived, was refused or was not
// needed. The request for the next file is left to the step functions.
void multi_NextCustomFile(int slot) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    NetPlayer &p = NetPlayers[slot];
    ClearRecord(p);
    if (p.customFileProgress == CUSTOM_FILES_LOCAL || p.customFileProgress == CUSTOM_FILES_ALL) return;
    p.customFileProgress++;
    // Values 1 to 5 name the file being fetched. After file 5 the value reaches 6 and becomes
    // CUSTOM_FILES_ALL, and the player's graphic is put on, or none if its name is empty.
    if (p.customFileProgress < 6) return;
    p.customFileProgress = CUSTOM_FILES_ALL;
    player_SetCustomTexture(slot, p.customFiles[0][0] ? p.customFiles[0] : nullptr);
    if (NetIsClient || !multi_CustomTexturesEnabled()) return;
    // The server announces a player's files only once it is done fetching them, because clients
    // will ask the server for them. The player is first sent the lists of the others who are done
    // and of the server itself, then its own list goes to everyone playing.
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if (i != slot && (NetPlayers[i].flags & NPF_CONNECTED) &&
            (NetPlayers[i].customFileProgress == CUSTOM_FILES_ALL || i == Local()))
            multi_SendPlayerFileNames(i, slot);
    multi_SendPlayerFileNames(slot, -1);
}

void multi_EndFileTransfer(int slot) {
    if (!ValidSlot(slot) || !NetPlayers) return;
    NetPlayer &p = NetPlayers[slot];
    bool receiving = p.transferKind == CUSTOM_TRANSFER_RECEIVING;
    // Read before ClearRecord wipes them, as the partial file is found through owner and number.
    int owner = p.transferPeer, n = p.transferFileIndex;
    ClearRecord(p);
    if (receiving && ValidSlot(owner) && ValidFile(n)) DropPartial(owner, n);
    // Back to none, so nothing more is fetched for this slot until a new list of names arrives.
    // The local player's own mark stays.
    if (p.customFileProgress != CUSTOM_FILES_LOCAL) p.customFileProgress = CUSTOM_FILES_NONE;
}

void multi_ClientCustomFileStep() {
    if (!NetPlayers) return;
    int me = Local();
    if (!ValidSlot(me)) return;
    NetPlayer &mine = NetPlayers[me];
    // Runs once: the local player's files need no fetching, so its graphic is put on, its progress
    // is marked local and its names go to the server.
    if (mine.customFileProgress == CUSTOM_FILES_NONE) {
        if (mine.customFiles[0][0]) player_SetCustomTexture(me, mine.customFiles[0]);
        mine.customFileProgress = CUSTOM_FILES_LOCAL;
        if (multi_CustomTexturesEnabled()) multi_SendPlayerFileNames(me, -1);
    }
    // One request at a time, from the server.
    for (const NetPlayer &p : multi_AllPlayers())
        if (Busy(p)) return;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        const NetPlayer &p = NetPlayers[i];
        if (i == me || p.customFileProgress == CUSTOM_FILES_NONE ||
            p.customFileProgress == CUSTOM_FILES_ALL || p.customFileProgress == CUSTOM_FILES_LOCAL)
            continue;
        // The progress value is the file number. One call handles one file of the first player
        // still unfinished; if that file is already here, the progress moves on and the next call
        // takes the following one.
        multi_SendFileRequest(p.customFileProgress, i, SERVER_PLAYER_SLOT);
        return;
    }
}

// Works on one slot at a time and looks only at that slot's record, so the server can fetch from
// several clients at once.
void multi_ServerCustomFileStep(int slot) {
    if (!ValidSlot(slot) || !NetPlayers || !multi_CustomTexturesEnabled()) return;
    const NetPlayer &p = NetPlayers[slot];
    if (p.customFileProgress == CUSTOM_FILES_NONE || p.customFileProgress == CUSTOM_FILES_ALL ||
        p.customFileProgress == CUSTOM_FILES_LOCAL || Busy(p))
        return;
    multi_SendFileRequest(p.customFileProgress, slot, slot);
}
