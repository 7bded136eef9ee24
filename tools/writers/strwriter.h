// Writes string tables (".str"): for every string, one entry per language the table uses, each a tag
// line ("!=!" English, "!G!" German, "!S!" Spanish, "!I!" Italian, "!F!" French) with the escaped text.
// A string's number is its position, so every language gets an entry for every string: a string
// without a text in a language the table uses is written there with its English text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace h3writers {

// One string: its text in each language (index 0 English ... 4 French), none where it has no text.
struct StrString {
    std::optional<std::string> texts[5];
};

// The text as one line of a string table: backslash, newline, carriage return and tab as \\ \n \r \t,
// other bytes below 32 as a backslash and their decimal value (and a digit right after one as its own
// decimal escape, so that it is not read into the number). A zero byte cannot be written: it is dropped.
std::string str_Escape(const std::string &text);

// English-only tables from plain texts.
std::vector<StrString> str_English(const std::vector<std::string> &texts);

// The file's bytes, lines ended by LF.
std::vector<uint8_t> str_Build(const std::vector<StrString> &strings);
bool str_Write(const std::string &path, const std::vector<StrString> &strings, std::string *error = nullptr);

} // namespace h3writers
