/*
 * Turns a mount table into a list of volumes, each with its mount point, label and kind. The label
 * directory is read first into a map from device path to label; then the table is gone through
 * line by line. Both sides pass their device through DevicePath, so a label link and a mount
 * source that spell one device differently still meet under the same key. The kind follows from
 * the file system type where that settles it, otherwise from the block directory's attributes.
 * Nothing is kept between calls, and what cannot be opened yields an empty result, not an error.
 */
#include "platform/volumes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The -1 for anything but a hex digit lets UnescapeHex tell a real escape from a backslash that
// merely stands in the name.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The mount table writes a blank, a tab, a line feed and a backslash as \040, \011, \012 and \134.
std::string UnescapeOctal(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // An escape takes four characters, the backslash and three digits, so a shorter tail is
        // copied as it stands.
        if (s[i] == '\\' && s.size() - i >= 4) {
            const char *d = s.c_str() + i + 1;
            // A first digit of at most 3 keeps the value within a byte: \377 is 3*64 + 7*8 + 7 =
            // 255, and \040 is 32, a blank.
            if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
                out += char((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                // Skips the three digits; the loop's own step passes the backslash. Decoded
                // characters are not looked at again, so \134040 becomes the text \040 and not a
                // blank.
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Label links write unsafe bytes of the label as \xHH.
std::string UnescapeHex(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] == 'x') {
            int h = HexValue(s[i + 2]), l = HexValue(s[i + 3]);
            // Both digits must be hex, as in \x20, which gives 2*16 + 0 = 32; otherwise the
            // backslash is kept as plain text.
            if (h >= 0 && l >= 0) {
                out += char(h * 16 + l);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// "." and ".." worked away from an absolute path, without asking the disk.
std::string Normalized(const std::string &path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root stays at the root. For example /dev/disk/by-label/../../sda1
            // drops by-label, then disk, and ends as /dev/sda1.
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// The device a source names: the node a link leads to when it exists, else the text itself.
std::string DevicePath(const std::string &source) {
    // With a null buffer realpath allocates its answer, so the text is copied and then freed here.
    if (char *real = realpath(source.c_str(), nullptr)) {
        std::string r = real;
        std::free(real);
        return r;
    }
    return Normalized(source);
}

std::map<std::string, std::string> ReadLabels(const char *directory) {
    std::map<std::string, std::string> labels; // device path -> label
    DIR *d = directory ? opendir(directory) : nullptr;
    if (!d) return labels;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string link = std::string(directory) + "/" + e->d_name;
        char target[4096];
        // readlink does not end the text with a zero, hence the byte held back. It fails on
        // entries that are not links, and those are skipped.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        // A relative target counts from the directory that holds the link, not from the working
        // directory.
        std::string device = target[0] == '/' ? std::string(target) : std::string(directory) + "/" + target;
        // emplace keeps the label found first when several links lead to one device.
        labels.emplace(DevicePath(device), UnescapeHex(e->d_name));
    }
    closedir(d);
    return labels;
}

bool ReadsOne(const std::string &path) {
    std::ifstream f(path);
    std::string text;
    return f && std::getline(f, text) && text == "1";
}

bool Removable(const std::string &device, const std::string &type, const char *blockDirectory) {
    if (type == "iso9660" || type == "udf") return true;
    if (!blockDirectory) return false;
    size_t slash = device.rfind('/');
    std::string dir = std::string(blockDirectory) + "/" + device.substr(slash + 1);
    if (ReadsOne(dir + "/removable")) return true;
    // A partition has the attribute on its disk, one level up.
    struct stat st;
    // The partition file keeps a whole disk from asking its parent. With links in the block
    // directory, as in /sys/class/block, ".." is taken after the link is followed and so reaches
    // the disk.
    return stat((dir + "/partition").c_str(), &st) == 0 && ReadsOne(dir + "/../removable");
}

bool RemoteType(const std::string &type) {
    static const char *const remote[] = {"nfs", "nfs4", "cifs",      "smb3", "smbfs",     "ncpfs",
                                         "afs", "ceph", "glusterfs", "9p",   "fuse.sshfs"};
    for (const char *r : remote)
        if (type == r) return true;
    return false;
}

} // namespace

std::vector<PlatVolume> plat_ReadVolumes(const char *mountTable, const char *labelDirectory,
                                         const char *blockDirectory) {
    std::vector<PlatVolume> volumes;
    std::ifstream table(mountTable ? mountTable : "");
    if (!table) return volumes;
    std::map<std::string, std::string> labels = ReadLabels(labelDirectory);
    std::string line;
    while (std::getline(table, line)) {
        // The split at blanks has to come before the unescaping, or a mount point with a blank in
        // its name would fall into two fields.
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; in >> f;)
            fields.push_back(f);
        // id, parent, device numbers, root, mount point, options, optional fields, "-", type, source.
        size_t dash = 6;
        // The optional fields vary in number, so the dash is searched for from index 6. In "30 1
        // 8:1 / /home rw shared:1 - ext4 /dev/sda1 rw" it is at 7, the type at 8 and the source at
        // 9.
        while (dash < fields.size() && fields[dash] != "-")
            dash++;
        // Without a dash the search ends at the field count, so this test drops that line too.
        if (fields.size() < 7 || dash + 2 >= fields.size()) continue;
        std::string root = UnescapeOctal(fields[3]);
        std::string mountPoint = UnescapeOctal(fields[4]);
        const std::string &type = fields[dash + 1];
        std::string source = UnescapeOctal(fields[dash + 2]);
        if (root != "/" || mountPoint.empty() || mountPoint[0] != '/') continue;
        PlatVolume v{mountPoint, "", PLAT_VOLUME_FIXED};
        if (RemoteType(type)) {
            v.kind = PLAT_VOLUME_REMOTE;
        } else if (source.compare(0, 5, "/dev/") == 0) {
            std::string device = DevicePath(source);
            auto label = labels.find(device);
            if (label != labels.end()) v.label = label->second;
            if (Removable(device, type, blockDirectory)) v.kind = PLAT_VOLUME_REMOVABLE;
        } else {
            // File systems with neither a network type nor a source under /dev/, such as proc or
            // tmpfs, are no volumes.
            continue;
        }
        volumes.push_back(v);
    }
    return volumes;
}
