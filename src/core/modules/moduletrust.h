// Native code that came from a download. Every file the game downloads, and every file unpacked from a
// download, is recorded with its SHA-256 in "downloads.txt" in the settings directory. A library that
// came from such a file (a game-type module, a script module inside a mission) is loaded only when its
// SHA-256 stands in "trusted.txt" beside it, a list the player keeps by hand: one digest in hex at the
// start of a line, anything after it a note, lines starting with ";" comments.
#pragma once

#include <cstdint>

#include "core/sha256.h"

constexpr const char *TRUST_DOWNLOAD_LIST = "downloads.txt";
constexpr const char *TRUST_TRUSTED_LIST = "trusted.txt";

// Where the two lists live: the settings directory unless one is set here; with neither, downloads are
// remembered for this run only and nothing is trusted. Null: back to the settings directory.
void trust_SetDirectory(const char *directory);
// The directory in use, empty when there is none.
const char *trust_Directory();
// Forgets this run's downloads, the directory set, the last refusal and the notice.
void trust_Reset();

// Records a downloaded file (a system path) with its digest; false when it cannot be read.
bool trust_RecordDownload(const char *systemPath);
// Whether the file (a system path) is a download: its path, or its digest, is on the download list.
bool trust_IsDownloaded(const char *systemPath);
bool trust_IsTrusted(const uint8_t digest[SHA256_BYTES]);

// Whether a library (a system path) that came from a download may be loaded: yes when its digest is
// trusted, or the digest of the download it was unpacked from (a system path, null none), for a game-type
// module, whose download is the module itself. A refusal is told through the notice and kept.
bool trust_MayLoadDownloaded(const char *name, const char *library, const char *download);
const char *trust_LastRefusal();
// Where refusals are told; null: the message box.
void trust_SetNotice(void (*notice)(const char *text));
