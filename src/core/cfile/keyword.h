// Reader of the small keyword files: the server configuration, controller files, sound tuning and
// music themes. A header line, then lines of keyword/value pairs; it knows no file's vocabulary.
#pragma once

#include <cstddef>

struct CFILE;

// Maps a keyword to the caller's index for it, or a negative number for an unknown keyword.
using KeywordCallback = int (*)(const char *keyword);

// ParseLine results besides the callback's own.
enum : int {
    KW_LINE_DONE = -3,        // the line is used up, empty, or holds no pair
    KW_SKIP_LINE = -2,        // the keyword begins with "@"
    KW_NO_SYMBOL = -1,        // the value names a symbol that does not exist
    KW_DEFINED_SYMBOL = 1024, // the pair defined a symbol
    KW_NO_CALLBACK = -1024,   // a keyword, but the reader has no callback to map it
};

class KeywordReader {
  public:
    KeywordReader();
    virtual ~KeywordReader();
    KeywordReader(const KeywordReader &) = delete;
    KeywordReader &operator=(const KeywordReader &) = delete;

    // False when a file is already open, the file cannot be opened, or its first line is not exactly
    // the header (when one is given; the header line is consumed).
    bool Open(const char *path, const char *header, KeywordCallback callback);
    void Close();
    // Makes the next line (its first 255 characters) current; false at the end of the file.
    bool NextLine();
    // Takes the next pair from the current line; the trimmed value lands in value unless the result
    // is KW_LINE_DONE.
    int ParseLine(char *value, size_t valueSize);

    // Symbols are named exactly, case included. Defining a name again replaces its value.
    void DefineSymbol(const char *name, const char *value);
    const char *FindSymbol(const char *name) const;
    void FreeSymbols();

  private:
    struct Symbol {
        char name[36];
        char *value;
        Symbol *next;
    };

    CFILE *file_ = nullptr;
    KeywordCallback callback_ = nullptr;
    char line_[256] = {};
    char *parse_ = nullptr; // null when the line is used up
    char *lineEnd_ = nullptr;
    int lineNumber_ = 0;
    Symbol *first_ = nullptr;
    Symbol *last_ = nullptr;
    int symbolCount_ = 0;
};
