/*
 * Builds a string table in two passes: the first finds the languages that have a text anywhere,
 * the second writes a tagged, escaped line per string for each of them. Since a newline ends an
 * entry, the escaping is what keeps every entry on one line.
 */
#include "writers/strwriter.h"

#include <cstdio>

namespace h3writers {

namespace {
const char *const Tags[5] = {"!=!", "!G!", "!S!", "!I!", "!F!"};
}

std::string str_Escape(const std::string &text) {
    std::string out;
    // Byte 1 followed by "5a" becomes \1\53a. The escaped digit sets the flag again, so a further
    // digit would be escaped too.
    bool afterNumber = false;
    for (unsigned char c : text) {
        bool number = false;
        switch (c) {
        case 0:
            // Skips the flag's update as well, so a digit after a number and a dropped zero is
            // still escaped.
            continue;
        case '\\':
            out += "\\\\";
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
            if (c < 32 || (afterNumber && c >= '0' && c <= '9')) {
                out += '\\' + std::to_string(c);
                number = true;
            } else {
                out += char(c);
            }
        }
        afterNumber = number;
    }
    return out;
}

std::vector<StrString> str_English(const std::vector<std::string> &texts) {
    std::vector<StrString> out(texts.size());
    for (size_t i = 0; i < texts.size(); i++)
        out[i].texts[0] = texts[i];
    return out;
}

std::vector<uint8_t> str_Build(const std::vector<StrString> &strings) {
    bool used[5] = {};
    for (const StrString &s : strings)
        for (int l = 0; l < 5; l++)
            used[l] = used[l] || s.texts[l].has_value();
    std::string out;
    for (const StrString &s : strings)
        for (int l = 0; l < 5; l++) {
            if (!used[l]) continue;
            // Falls back to the English text, then to an empty entry, so that positions stay
            // aligned.
            const std::optional<std::string> &t = s.texts[l] ? s.texts[l] : s.texts[0];
            out += Tags[l];
            out += str_Escape(t ? *t : std::string());
            out += '\n';
        }
    return {out.begin(), out.end()};
}

bool str_Write(const std::string &path, const std::vector<StrString> &strings, std::string *error) {
    std::vector<uint8_t> bytes = str_Build(strings);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result counts because it flushes the buffer.
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

} // namespace h3writers
