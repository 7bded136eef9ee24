/*
 * Decides whether a downloaded module may be loaded, by comparing SHA-256 digests with two text
 * lists in one directory. trust_RecordDownload notes a file in memory and in the download list,
 * and trust_IsDownloaded later recognises it by path or content. trust_MayLoadDownloaded looks for
 * the digest in the trusted list, which this code only reads, and on a miss Refuse builds the
 * message, keeps it and shows it. Both lists go through ReadList, one entry a line.
 */
#include "core/modules/moduletrust.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors/debug.h"
#include "platform/atomicfile.h"
#include "platform/privatefiles.h"
#include "platform/settings.h"

namespace {

struct Download {
    std::string path;
    uint8_t digest[SHA256_BYTES];
};

// This run's downloads: they count even when the list cannot be written.
std::vector<Download> Recorded;
std::string Directory;
// While false, trust_Directory works the directory out again on each call; once true, the value
// given to trust_SetDirectory stands.
bool DirectorySet = false;
std::string LastRefusal;
void (*Notice)(const char *text) = nullptr;

// Empty when there is no directory; reading then finds no entries and appending fails.
std::string ListPath(const char *list) {
    const char *directory = trust_Directory();
    if (!directory[0]) return {};
    return std::string(directory) + "/" + list;
}

// The canonical form of a path, or the path as given when it cannot be resolved.
std::string Canonical(const char *path) {
    char out[4096];
    return plat_CanonicalPath(path, out, sizeof out) ? std::string(out) : std::string(path);
}

// Each line of the list: its digest and what follows it after one blank. Lines without a digest are left
// out.
template <typename Visit> void ReadList(const char *list, Visit visit) {
    std::string path = ListPath(list);
    std::FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return;
    char line[4200];
    while (std::fgets(line, sizeof line, file)) {
        size_t n = std::strlen(line);
        bool whole = n > 0 && line[n - 1] == '\n';
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        // A last line without a line break is still accepted. Other lines without one were cut by
        // the buffer, and their rest must not be read as an entry of its own.
        if (!whole && !std::feof(file)) {
            // A line too long for a path: skip the rest of it.
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        uint8_t digest[SHA256_BYTES];
        // A semicolon starts a comment line. The length test makes sure that all 64 hex digits are
        // there before they are converted.
        if (line[0] == ';' || n < 2 * SHA256_BYTES || !sha256_FromHex(line, digest)) continue;
        const char *rest = line + 2 * SHA256_BYTES;
        // The digest must end here, so a longer run of characters is not accepted for its first
        // 64.
        if (*rest && *rest != ' ' && *rest != '\t') continue;
        if (*rest) rest++;
        if (!visit(digest, rest)) break;
    }
    std::fclose(file);
}

// Rewrites the whole list into a ".new" file and then swaps it in, so a failed write leaves the
// old list as it was.
bool AppendDownload(const Download &d) {
    std::string path = ListPath(TRUST_DOWNLOAD_LIST);
    if (path.empty()) return false;
    std::string text;
    if (std::FILE *old = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, old)) > 0)
            text.append(chunk, n);
        std::fclose(old);
        // Without this the new entry would be joined to an unfinished last line and be lost as an
        // entry.
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    char hex[SHA256_HEX_SIZE];
    sha256_ToHex(d.digest, hex);
    text += hex;
    text += ' ';
    text += d.path;
    text += '\n';
    std::string fresh = path + ".new";
    plat_RemoveFile(fresh.c_str());
    if (!plat_WritePrivateFile(fresh.c_str(), text.data(), text.size())) return false;
    if (plat_ReplaceFile(fresh.c_str(), path.c_str())) return true;
    plat_RemoveFile(fresh.c_str());
    return false;
}

void Refuse(const char *name, const uint8_t digest[SHA256_BYTES]) {
    char hex[SHA256_HEX_SIZE];
    sha256_ToHex(digest, hex);
    std::string list = ListPath(TRUST_TRUSTED_LIST);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s was downloaded and is not on your list of trusted modules, so it is not loaded.\n"
                  "SHA-256: %s\nTo trust it, add that line to %s.",
                  name && *name ? name : "A module", hex, list.empty() ? TRUST_TRUSTED_LIST : list.c_str());
    // Stored before it is shown, so trust_LastRefusal already gives the new text inside the notice
    // callback.
    LastRefusal = text;
    if (Notice)
        Notice(text);
    else
        dbg_ShowMessage("Module not trusted", text);
}

} // namespace

// A null directory goes back to the one derived from the settings file.
void trust_SetDirectory(const char *directory) {
    DirectorySet = directory != nullptr;
    Directory = directory ? directory : "";
}

// The settings path up to its last slash: "/a/b/settings" gives "/a/b". The pointer refers to the
// shared string, so copy the text before anything changes the directory, as ListPath does.
const char *trust_Directory() {
    if (!DirectorySet) {
        const char *settings = settings_FilePath();
        const char *slash = settings ? std::strrchr(settings, '/') : nullptr;
        Directory = slash ? std::string(settings, static_cast<size_t>(slash - settings)) : std::string();
    }
    return Directory.c_str();
}

void trust_Reset() {
    Recorded.clear();
    Directory.clear();
    DirectorySet = false;
    LastRefusal.clear();
    Notice = nullptr;
}

bool trust_RecordDownload(const char *systemPath) {
    Download d;
    if (!systemPath || !sha256_OfFile(systemPath, d.digest)) return false;
    d.path = Canonical(systemPath);
    // A path in the list must stay one line.
    for (char &c : d.path)
        if (c == '\n' || c == '\r') c = '?';
    // Kept in memory before the list is written, so the result of AppendDownload does not matter
    // for this run.
    Recorded.push_back(d);
    AppendDownload(d);
    return true;
}

// Either match is enough: the digest finds a copy under another name, and the path finds a file
// whose content has changed since. A file that cannot be hashed is compared by path alone.
bool trust_IsDownloaded(const char *systemPath) {
    if (!systemPath) return false;
    uint8_t digest[SHA256_BYTES];
    bool hashed = sha256_OfFile(systemPath, digest);
    std::string path = Canonical(systemPath);
    for (const Download &d : Recorded)
        if (d.path == path || (hashed && !std::memcmp(d.digest, digest, SHA256_BYTES))) return true;
    bool found = false;
    ReadList(TRUST_DOWNLOAD_LIST, [&](const uint8_t *listed, const char *rest) {
        found = path == rest || (hashed && !std::memcmp(listed, digest, SHA256_BYTES));
        // Stopping at the first match is needed, since the next line would overwrite found.
        return !found;
    });
    return found;
}

bool trust_IsTrusted(const uint8_t digest[SHA256_BYTES]) {
    bool found = false;
    ReadList(TRUST_TRUSTED_LIST, [&](const uint8_t *listed, const char *) {
        found = !std::memcmp(listed, digest, SHA256_BYTES);
        return !found;
    });
    return found;
}

// Does not ask trust_IsDownloaded itself; any library passed in is judged by the trusted list. One
// that cannot be hashed is refused before the download is looked at.
bool trust_MayLoadDownloaded(const char *name, const char *library, const char *download) {
    uint8_t digest[SHA256_BYTES];
    if (!library || !sha256_OfFile(library, digest)) {
        std::memset(digest, 0, sizeof digest);
        Refuse(name, digest);
        return false;
    }
    if (trust_IsTrusted(digest)) return true;
    uint8_t downloadDigest[SHA256_BYTES];
    // The download's own digest can vouch for the library: if only the download is listed, the
    // library may still load.
    if (download && sha256_OfFile(download, downloadDigest) && trust_IsTrusted(downloadDigest)) return true;
    Refuse(name, digest);
    return false;
}

// Stays set after a later success; the pointer holds until the next refusal or trust_Reset changes
// the text.
const char *trust_LastRefusal() {
    return LastRefusal.c_str();
}

// A null notice brings the message box back.
void trust_SetNotice(void (*notice)(const char *text)) {
    Notice = notice;
}
