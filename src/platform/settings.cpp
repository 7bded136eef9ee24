#include "platform/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/sysinfo.h"
#include "platform/window.h"

namespace {

struct Value {
    std::string name; // as first written
    SettingsValueType type = SETTINGS_NONE;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path; // as first created
    std::map<std::string, Value> values;
};

// Keys by lowered full path ("software\kestrom"), the machine root being "".
std::map<std::string, Key> Keys;
bool Loaded = false;
bool Dirty = false;
bool MemoryOnly = false;
bool ExitHandlerRegistered = false;
bool (*RegisterAtExit)(void (*handler)()) = nullptr;
std::string FilePath;
bool FilePathChosen = false;

constexpr int MaxHandles = 64;
struct Handle {
    bool used;
    std::string path; // lowered
};
Handle Handles[MaxHandles] = {{true, ""}};

const char *const SystemTree = "software\\microsoft";
const char *const DirectXKey = "software\\microsoft\\directx";

std::string Lower(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// Joins a parent path and a relative path, dropping empty parts ("a\\\b\" is "a\b").
std::string JoinPath(const std::string &parent, const char *rel) {
    std::string out = parent;
    std::string part;
    for (const char *p = rel;; p++) {
        if (*p == '\\' || *p == 0) {
            if (!part.empty()) {
                if (!out.empty()) out += '\\';
                out += part;
                part.clear();
            }
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    return out;
}

bool InSystemTree(const std::string &lowered) {
    size_t n = std::strlen(SystemTree);
    return lowered.compare(0, n, SystemTree) == 0 && (lowered.size() == n || lowered[n] == '\\');
}

std::string DefaultFilePath() {
    std::string dir;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            passwd *pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return "";
        dir = std::string(home) + "/.config";
    }
    return dir + "/halvorn3/settings.txt";
}

// Text parsing and writing ---------------------------------------------------------------------------

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at s[i] == '"'; i ends after the closing quote. False when unclosed or
// an escape is bad.
bool ParseQuoted(const std::string &s, size_t &i, std::string &out) {
    if (i >= s.size() || s[i] != '"') return false;
    out.clear();
    for (i++; i < s.size(); i++) {
        char c = s[i];
        if (c == '"') {
            i++;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            int h = i + 2 < s.size() ? HexDigit(s[i + 1]) : -1;
            int l = h >= 0 ? HexDigit(s[i + 2]) : -1;
            if (l < 0) return false;
            out += char(h * 16 + l);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

void AppendQuoted(std::string &out, const uint8_t *data, size_t n) {
    out += '"';
    for (size_t i = 0; i < n; i++) {
        uint8_t c = data[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 32 || c == 127) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

// "hex:01,02" or "hex(N):..." after the '=': the type and bytes. False when malformed.
bool ParseHex(const std::string &s, size_t i, SettingsValueType &type, std::vector<uint8_t> &data) {
    if (s.compare(i, 3, "hex") != 0) return false;
    i += 3;
    type = SETTINGS_BYTES;
    if (i < s.size() && s[i] == '(') {
        size_t close = s.find(')', i);
        if (close == std::string::npos) return false;
        std::string t = s.substr(i + 1, close - i - 1);
        if (t == "1")
            type = SETTINGS_TEXT;
        else if (t == "3")
            type = SETTINGS_BYTES;
        else if (t == "4")
            type = SETTINGS_NUMBER;
        else
            return false;
        i = close + 1;
    }
    if (i >= s.size() || s[i] != ':') return false;
    i++;
    data.clear();
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
            i++;
        if (i >= s.size()) break;
        int h = HexDigit(s[i]);
        int l = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (h < 0 || l < 0) return false;
        data.push_back(uint8_t(h * 16 + l));
        i += 2;
    }
    return true;
}

std::string Trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        e--;
    return s.substr(b, e - b);
}

Key &EnsureKey(const std::string &display) {
    std::string lowered = Lower(display);
    // Every key above exists too, as it does once a sub-key was created.
    for (size_t p = display.find('\\'); p != std::string::npos; p = display.find('\\', p + 1)) {
        Key &k = Keys[Lower(display.substr(0, p))];
        if (k.path.empty()) k.path = display.substr(0, p);
    }
    Key &k = Keys[lowered];
    if (k.path.empty()) k.path = display;
    return k;
}

// The file's lines as they were read or last written, so that a write puts every value back on its own
// line and keeps what a person wrote around them (comments and blank lines). A line it cannot read is
// written back commented out, so that it is neither lost nor read again; one that names a value but
// cannot be read stays until that value is set, and the value is then written in its place.
struct Line {
    enum Kind { RAW, HEADER, VALUE, UNREADABLE } kind = RAW;
    std::string text;  // as in the file, for raw and header lines
    std::string key;   // lowered key path, for header and value lines
    std::string value; // lowered value name, for value lines
};
std::vector<Line> Layout;

// Reads one trimmed line into the layout's last entry (which starts as unreadable) and, when fillValues
// is set, its key or value into the store.
void ParseLine(const std::string &line, bool fillValues, Key *&current, bool &inKey, bool &inSystem,
               std::string &currentPath) {
    Line &entry = Layout.back();
    if (line.empty() || line[0] == ';' || line[0] == '#' || (inSystem && line[0] != '[')) {
        entry.kind = Line::RAW;
        return;
    }
    if (line[0] == '[') {
        current = nullptr;
        inKey = inSystem = false;
        if (line.back() != ']') return;
        std::string path = JoinPath("", line.substr(1, line.size() - 2).c_str());
        if (path.empty()) return;
        // The read-only system keys answer from the program; what a person wrote there stays as it is.
        if (InSystemTree(Lower(path))) {
            entry.kind = Line::RAW;
            inSystem = true;
            return;
        }
        if (fillValues) current = &EnsureKey(path);
        inKey = true;
        currentPath = Lower(path);
        entry.kind = Line::HEADER;
        entry.key = currentPath;
        return;
    }
    if (!inKey || line[0] != '"') return;
    size_t i = 0;
    std::string name;
    if (!ParseQuoted(line, i, name)) return;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    if (i >= line.size() || line[i] != '=') return;
    i++;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    // From here on the line names its value: unread, it is still the value's place.
    entry.key = currentPath;
    entry.value = Lower(name);
    Value v;
    v.name = name;
    if (i < line.size() && line[i] == '"') {
        std::string t;
        if (!ParseQuoted(line, i, t) || Trim(line.substr(i)).size() != 0) return;
        v.type = SETTINGS_TEXT;
        v.data.assign(t.begin(), t.end());
        v.data.push_back(0);
    } else if (line.compare(i, 6, "dword:") == 0) {
        std::string digits = line.substr(i + 6);
        if (digits.empty() || digits.size() > 8) return;
        uint32_t n = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return;
            n = n * 16 + uint32_t(d);
        }
        v.type = SETTINGS_NUMBER;
        v.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    } else if (!ParseHex(line, i, v.type, v.data)) {
        return;
    }
    entry.kind = Line::VALUE;
    if (current) current->values[Lower(name)] = std::move(v);
}

// Reads the file's lines into the layout and, when fillValues is set, its keys and values into the store.
void ParseText(const std::string &text, bool fillValues) {
    Layout.clear();
    Key *current = nullptr;
    bool inKey = false, inSystem = false;
    std::string currentPath;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        Layout.push_back(Line{Line::UNREADABLE, raw, "", ""});
        ParseLine(Trim(raw), fillValues, current, inKey, inSystem, currentPath);
    }
}

void AppendValueLine(std::string &out, const Value &v) {
    uint8_t none = 0;
    const uint8_t *d = v.data.empty() ? &none : v.data.data();
    AppendQuoted(out, reinterpret_cast<const uint8_t *>(v.name.data()), v.name.size());
    out += '=';
    size_t n = v.data.size();
    if (v.type == SETTINGS_TEXT && n > 0 && d[n - 1] == 0) {
        AppendQuoted(out, d, n - 1);
    } else if (v.type == SETTINGS_NUMBER && n == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      unsigned(d[0] | d[1] << 8 | d[2] << 16) | unsigned(d[3]) << 24);
        out += buf;
    } else {
        out += v.type == SETTINGS_TEXT ? "hex(1):" : v.type == SETTINGS_NUMBER ? "hex(4):" : "hex:";
        for (size_t i = 0; i < n; i++) {
            char buf[4];
            std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", d[i]);
            out += buf;
        }
    }
    out += '\n';
}

// The layout with each value line written from the store (a value set twice in the file is written once,
// where it first stood; a deleted one is left out), values the file lacks after the last value of their
// key, and keys the file lacks at the end.
std::string FormatText() {
    std::string out;
    if (Layout.empty())
        out = "; Halvorn 3 settings. Values: \"name\"=dword:<8 hex digits>, \"name\"=\"text\", "
              "\"name\"=hex:<bytes>.\n";
    // Where each key's new values go: after its last value line, else after its first header.
    std::map<std::string, size_t> insertAfter;
    std::map<std::string, std::vector<std::string>> written; // lowered values already in the layout
    for (size_t i = 0; i < Layout.size(); i++) {
        const Line &l = Layout[i];
        if (l.kind == Line::HEADER && !insertAfter.count(l.key)) insertAfter[l.key] = i;
        if (l.kind == Line::VALUE) insertAfter[l.key] = i;
        if (l.kind == Line::VALUE || (l.kind == Line::UNREADABLE && !l.value.empty()))
            written[l.key].push_back(l.value);
    }
    auto inLayout = [&](const std::string &key, const std::string &value) {
        auto w = written.find(key);
        return w != written.end() && std::find(w->second.begin(), w->second.end(), value) != w->second.end();
    };
    std::map<std::string, std::vector<std::string>> done;
    for (size_t i = 0; i < Layout.size(); i++) {
        const Line &l = Layout[i];
        bool place = l.kind == Line::VALUE || (l.kind == Line::UNREADABLE && !l.value.empty());
        bool wrote = false;
        if (place) {
            auto k = Keys.find(l.key);
            std::vector<std::string> &d = done[l.key];
            if (k != Keys.end() && std::find(d.begin(), d.end(), l.value) == d.end()) {
                auto v = k->second.values.find(l.value);
                if (v != k->second.values.end()) {
                    AppendValueLine(out, v->second);
                    wrote = true;
                }
                d.push_back(l.value);
            }
        }
        if (l.kind == Line::RAW || l.kind == Line::HEADER) out += l.text + '\n';
        // Kept for the person who wrote it, where it stood, and never read again: commented out, or, when
        // it names a value, as it is until that value is written there.
        if (l.kind == Line::UNREADABLE && !wrote) out += (l.value.empty() ? "; " : "") + l.text + '\n';
        for (const auto &[key, at] : insertAfter) {
            if (at != i) continue;
            auto k = Keys.find(key);
            if (k == Keys.end()) continue;
            for (const auto &[vl, v] : k->second.values)
                if (!inLayout(key, vl)) AppendValueLine(out, v);
        }
    }
    // A key the file lacks is written when it holds values or when nothing below it is written (an empty
    // key stays a key); the keys above a written one need no line of their own.
    auto hasKeyBelow = [&](const std::string &lowered) {
        std::string prefix = lowered + '\\';
        auto it = Keys.lower_bound(prefix);
        return it != Keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    };
    for (const auto &[lowered, key] : Keys) {
        if (lowered.empty() || insertAfter.count(lowered)) continue;
        if (key.values.empty() && hasKeyBelow(lowered)) continue;
        out += "\n[" + key.path + "]\n";
        for (const auto &[vl, v] : key.values)
            AppendValueLine(out, v);
    }
    return out;
}

// Files --------------------------------------------------------------------------------------------

bool MakeDirectories(const std::string &dir) {
    for (size_t p = 1; p <= dir.size(); p++) {
        if (p == dir.size() || dir[p] == '/') {
            std::string part = dir.substr(0, p);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

bool WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Either the old file or the new one is there afterwards, whatever happens on the way. 0, or the error
// number of the step that failed.
int WriteFileAtomically(const std::string &path, const std::string &text) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (slash != std::string::npos && !MakeDirectories(dir)) return errno;
    std::string temp = path + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int failure = WriteAll(fd, text) && fsync(fd) == 0 ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        unlink(temp.c_str());
        return failure;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

// Why the file could not be written the last time, while it cannot; said once in the log when it starts.
std::string WriteFailure;

void NoteWrite(int failure) {
    if (!failure) {
        WriteFailure.clear();
        return;
    }
    if (WriteFailure.empty())
        std::fprintf(stderr, "settings: %s cannot be written (%s); the changes are kept until it can be\n",
                     FilePath.c_str(), std::strerror(failure));
    WriteFailure = std::strerror(failure);
}

// The last chance: what cannot be written now is lost, and the player is told so.
void ExitFlush() {
    if (settings_Flush()) return;
    std::string text = "The settings could not be saved to " + FilePath + " (" + WriteFailure +
                       "): the changes made in this run are lost.";
    std::fprintf(stderr, "settings: %s\n", text.c_str());
    plat_MessageBox("Halvorn 3", text.c_str());
}

void EnsureLoaded() {
    if (Loaded) return;
    Loaded = true;
    Keys.clear();
    Layout.clear();
    Keys[""];
    if (MemoryOnly) return;
    if (!FilePathChosen) {
        FilePath = DefaultFilePath();
        FilePathChosen = true;
    }
    if (!ExitHandlerRegistered && RegisterAtExit) ExitHandlerRegistered = RegisterAtExit(ExitFlush);
    if (FilePath.empty()) return;
    FILE *f = std::fopen(FilePath.c_str(), "rb");
    if (!f) return;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    ParseText(text, true);
}

const std::string *HandlePath(SettingsKey key) {
    if (key < 0 || key >= MaxHandles || !Handles[key].used) return nullptr;
    return &Handles[key].path;
}

SettingsKey NewHandle(const std::string &lowered) {
    for (int i = 1; i < MaxHandles; i++)
        if (!Handles[i].used) {
            Handles[i] = {true, lowered};
            return i;
        }
    return SETTINGS_NO_KEY;
}

void ForgetEverything() {
    for (int i = 1; i < MaxHandles; i++)
        Handles[i] = {false, ""};
    Keys.clear();
    Layout.clear();
    Loaded = false;
    Dirty = false;
    WriteFailure.clear();
}

bool DirectXValue(const char *name, SettingsValueType &type, std::vector<uint8_t> &data) {
    const SysDirectXKey &dx = sys_DirectXKey();
    std::string n = Lower(name);
    if (n == "version" && dx.hasVersion) {
        type = SETTINGS_TEXT;
        data.assign(dx.version.begin(), dx.version.end());
        data.push_back(0);
        return true;
    }
    if (n == "installedversion" && dx.hasInstalledVersion) {
        uint32_t v = dx.installedVersion;
        type = SETTINGS_NUMBER;
        data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    return false;
}

} // namespace

SettingsKey settings_OpenKey(SettingsKey parent, const char *path) {
    EnsureLoaded();
    const std::string *p = HandlePath(parent);
    if (!p || !path) return SETTINGS_NO_KEY;
    std::string full = Lower(JoinPath(*p, path));
    if (InSystemTree(full)) {
        if (full == SystemTree || (full == DirectXKey && sys_DirectXKey().present)) return NewHandle(full);
        return SETTINGS_NO_KEY;
    }
    if (!Keys.count(full)) return SETTINGS_NO_KEY;
    return NewHandle(full);
}

SettingsKey settings_CreateKey(SettingsKey parent, const char *path) {
    EnsureLoaded();
    const std::string *p = HandlePath(parent);
    if (!p || !path) return SETTINGS_NO_KEY;
    std::string display = JoinPath(*p, path);
    std::string full = Lower(display);
    if (InSystemTree(full)) return settings_OpenKey(parent, path);
    if (!full.empty() && !Keys.count(full)) {
        // Keep the case the parent was created with, and the caller's for the new parts.
        auto it = Keys.find(*p);
        if (it != Keys.end() && !p->empty()) display = it->second.path + display.substr(p->size());
        EnsureKey(display);
        Dirty = true;
        settings_Flush();
    }
    return NewHandle(full);
}

void settings_CloseKey(SettingsKey key) {
    if (key <= SETTINGS_MACHINE_ROOT || key >= MaxHandles || !Handles[key].used) return;
    Handles[key] = {false, ""};
    if (Dirty) settings_Flush();
}

bool settings_QueryValue(SettingsKey key, const char *name, SettingsValueType *type, void *data,
                         uint32_t *size) {
    EnsureLoaded();
    const std::string *p = HandlePath(key);
    if (!p || !name || !size) return false;
    SettingsValueType t = SETTINGS_NONE;
    const std::vector<uint8_t> *bytes = nullptr;
    std::vector<uint8_t> system;
    if (*p == DirectXKey) {
        if (!DirectXValue(name, t, system)) return false;
        bytes = &system;
    } else {
        auto k = Keys.find(*p);
        if (k == Keys.end()) return false;
        auto v = k->second.values.find(Lower(name));
        if (v == k->second.values.end()) return false;
        t = v->second.type;
        bytes = &v->second.data;
    }
    if (type) *type = t;
    uint32_t room = *size;
    *size = uint32_t(bytes->size());
    if (!data) return true;
    if (bytes->size() > room) return false;
    if (!bytes->empty()) std::memcpy(data, bytes->data(), bytes->size());
    return true;
}

bool settings_SetValue(SettingsKey key, const char *name, SettingsValueType type, const void *data,
                       uint32_t size) {
    EnsureLoaded();
    const std::string *p = HandlePath(key);
    if (!p || !name || (size && !data) || InSystemTree(*p)) return false;
    auto k = Keys.find(*p);
    if (k == Keys.end()) return false;
    Value &v = k->second.values[Lower(name)];
    if (v.name.empty()) v.name = name;
    v.type = type;
    const uint8_t *d = static_cast<const uint8_t *>(data);
    v.data.assign(d, d + size);
    Dirty = true;
    return settings_Flush();
}

bool settings_DeleteValue(SettingsKey key, const char *name) {
    EnsureLoaded();
    const std::string *p = HandlePath(key);
    if (!p || !name) return false;
    auto k = Keys.find(*p);
    if (k == Keys.end() || !k->second.values.erase(Lower(name))) return false;
    Dirty = true;
    return settings_Flush();
}

void settings_SetExitRegistry(bool (*registerAtExit)(void (*handler)())) {
    RegisterAtExit = registerAtExit;
    if (Loaded && !ExitHandlerRegistered && RegisterAtExit) ExitHandlerRegistered = RegisterAtExit(ExitFlush);
}

bool settings_Flush() {
    if (!Loaded || !Dirty) return true;
    if (MemoryOnly || FilePath.empty()) {
        Dirty = false;
        return true;
    }
    std::string text = FormatText();
    int failure = WriteFileAtomically(FilePath, text);
    NoteWrite(failure);
    if (failure) return false;
    ParseText(text, false);
    Dirty = false;
    return true;
}

bool settings_UserName(char *buffer, uint32_t *size) {
    if (!size) return false;
    const char *name = nullptr;
    passwd *pw = getpwuid(getuid());
    if (pw && pw->pw_name && *pw->pw_name) name = pw->pw_name;
    if (!name) name = std::getenv("USER");
    if (!name || !*name) return false;
    uint32_t need = uint32_t(std::strlen(name) + 1);
    uint32_t room = *size;
    *size = need;
    if (!buffer || room < need) return false;
    std::memcpy(buffer, name, need);
    return true;
}

void settings_UseMemoryStore() {
    ForgetEverything();
    ExitHandlerRegistered = false;
    MemoryOnly = true;
    FilePath.clear();
    FilePathChosen = true;
}

void settings_UseFile(const char *path) {
    ForgetEverything();
    ExitHandlerRegistered = false;
    MemoryOnly = false;
    FilePath = path ? path : DefaultFilePath();
    FilePathChosen = true;
}

const char *settings_FilePath() {
    if (!FilePathChosen) {
        FilePath = DefaultFilePath();
        FilePathChosen = true;
    }
    return FilePath.c_str();
}
