// Players' custom files in a network game: a logo and four taunts per slot, their names sent to everyone
// and the files fetched in chunks over the reliable connection. Clients talk only to the server, which
// fetches each client's files and serves them to the others.
#pragma once

#include <cstdint>

struct NetworkAddress;

constexpr int CUSTOM_FILE_COUNT = 5;
constexpr int CUSTOM_FILE_CHUNK = 450;
// No custom file longer than this is offered, asked for or taken.
constexpr int CUSTOM_FILE_MAX_BYTES = 0x8000;
// customFileProgress values beside 1..5, the file to fetch next.
constexpr uint8_t CUSTOM_FILES_NONE = 0, CUSTOM_FILES_ALL = 99, CUSTOM_FILES_LOCAL = 255;
// The transfer states of a slot's record.
enum : int32_t {
    CUSTOM_TRANSFER_NONE = 0,
    CUSTOM_TRANSFER_SENDING = 1,
    CUSTOM_TRANSFER_RECEIVING = 2,
    CUSTOM_TRANSFER_REQUESTED = 3
};

// Whether custom textures (and so the transfers) are on: "-nomultibmp" turns them off.
bool multi_CustomTexturesEnabled();
// Where custom file n (1..5) of the slot lives; empty for a bad slot or number, an empty name, or a file
// longer than CUSTOM_FILE_MAX_BYTES. One shared buffer.
const char *multi_CustomFilePath(int slot, int n);
// The name the slot's file n travels under: the local slot's own files get "_%.8x" with their CRC-32
// before the extension unless they carry it.
void multi_CustomFileSentName(int slot, int n, char *out, int size);

void multi_SendPlayerFileNames(int slot, int target);
void multi_SendFileRequest(int n, int owner, int peer);
void multi_SendFileData(int slot);
void multi_SendFileDenied(int slot, int n, int owner);
void multi_SendFileCancel(int slot, int n, int owner);
// After a file of the slot arrived or was refused: on to the next, and at the end its logo and names.
void multi_NextCustomFile(int slot);
// Ends the slot's transfer: its file closed, a file being received deleted, the record and the slot's
// progress cleared (a player leaving, the game ending).
void multi_EndFileTransfer(int slot);

// The frames' part: a client sends its names once and fetches other players' files one at a time; the
// server asks a playing client for its files.
void multi_ClientCustomFileStep();
void multi_ServerCustomFileStep(int slot);

void multi_DoPlayerFileNames(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFileRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFileDenied(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFileData(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFileDataAck(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoFileCancel(const uint8_t *message, int length, int sender, const NetworkAddress *from);
