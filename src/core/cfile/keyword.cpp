/*
 * Reads a text file line by line and splits each line into keyword/value pairs. After Open, the
 * caller makes a line current with NextLine and calls ParseLine until it returns KW_LINE_DONE;
 * parse_ carries the place in line_ from one call to the next. Pairs can define symbols that later
 * values refer to, held in a linked list until they are freed. The caller's callback turns the
 * remaining keywords into numbers.
 */
#include "core/cfile/keyword.h"

#include <cstdio>
#include <cstring>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"

namespace {
bool endsKeyword(char c) {
    return c == ' ' || c == '\t' || c == '=' || c == ':';
}
bool endsValue(char c) {
    return c == ',' || c == ';';
}

// text_TrimCopy of the range [begin, end) into dest.
void trimRange(char *dest, size_t size, const char *begin, const char *end) {
    // The range lies inside a longer line and has no terminator of its own, so it is copied and
    // ended here, at 255 characters at most.
    char piece[256];
    size_t n = static_cast<size_t>(end - begin);
    if (n >= sizeof piece) n = sizeof piece - 1;
    std::memcpy(piece, begin, n);
    piece[n] = 0;
    text_TrimCopy(dest, piece, size);
}
} // namespace

KeywordReader::KeywordReader() = default;

KeywordReader::~KeywordReader() {
    if (file_) cfile_CloseFile(file_);
    FreeSymbols();
}

bool KeywordReader::Open(const char *path, const char *header, KeywordCallback callback) {
    if (file_) return false;
    file_ = cfile_OpenFile(path, "rt");
    if (!file_) return false;
    if (header) {
        char first[256];
        cfile_ReadLine(first, sizeof first, file_);
        if (std::strcmp(first, header) != 0) {
            cfile_CloseFile(file_);
            file_ = nullptr;
            return false;
        }
    }
    // Symbols are left alone, so those defined before Open are there for the file's values.
    callback_ = callback;
    parse_ = nullptr;
    lineEnd_ = nullptr;
    lineNumber_ = 0;
    return true;
}

// With no file open this does nothing, and symbols defined by hand stay; otherwise they go with
// the file.
void KeywordReader::Close() {
    if (!file_) return;
    FreeSymbols();
    cfile_CloseFile(file_);
    file_ = nullptr;
    parse_ = nullptr;
}

bool KeywordReader::NextLine() {
    if (!file_ || cfile_AtEnd(file_)) return false;
    cfile_ReadLine(line_, sizeof line_, file_);
    parse_ = line_;
    lineEnd_ = line_ + std::strlen(line_);
    lineNumber_++;
    return true;
}

int KeywordReader::ParseLine(char *value, size_t valueSize) {
    // A last value without a separator leaves parse_ null; one followed by a separator at the very
    // end leaves it equal to lineEnd_.
    if (!parse_ || parse_ >= lineEnd_) return KW_LINE_DONE;
    char *p = parse_;
    while (p < lineEnd_ && endsKeyword(*p))
        p++;
    if (p == lineEnd_) {
        parse_ = nullptr;
        return KW_LINE_DONE;
    }
    // From "rate=5;size=7" the first call takes "rate" and "5" and leaves parse_ at "size" for the
    // second.
    const char *keyBegin = p;
    while (p < lineEnd_ && !endsKeyword(*p))
        p++;
    const char *keyEnd = p;
    if (p < lineEnd_) p++; // exactly one character ends the keyword
    while (p < lineEnd_ && endsValue(*p))
        p++;
    const char *valueBegin = p;
    while (p < lineEnd_ && !endsValue(*p))
        p++;
    const char *valueEnd = p;
    // Past the value and the separator that ends it, so that the next pair starts clean.
    parse_ = valueEnd < lineEnd_ ? const_cast<char *>(valueEnd) + 1 : nullptr;

    char keyword[32];
    trimRange(keyword, sizeof keyword, keyBegin, keyEnd);
    char scratch[256];
    trimRange(scratch, sizeof scratch, valueBegin, valueEnd);
    if (!keyword[0] && !scratch[0]) return KW_LINE_DONE;

    bool haveResult = false;
    int result = 0;
    // The result is settled here, yet the value is still resolved and handed over; only the symbol
    // definition and the callback are passed by.
    if (keyword[0] == '@') {
        result = KW_SKIP_LINE;
        haveResult = true;
    }
    // After the pair "#speed=5", the pair "rate=#speed" delivers 5. An unknown symbol delivers the
    // raw text, "#" included.
    if (scratch[0] == '#') {
        const char *symbol = FindSymbol(scratch + 1);
        if (!symbol) {
            if (valueSize) text_TrimCopy(value, scratch, valueSize);
            return haveResult ? result : KW_NO_SYMBOL;
        }
        std::snprintf(scratch, sizeof scratch, "%s", symbol);
    }
    // With a valueSize of 0, value is not touched and may be null.
    if (valueSize) {
        size_t n = std::strlen(scratch);
        if (n >= valueSize) n = valueSize - 1;
        std::memcpy(value, scratch, n);
        value[n] = 0;
    }
    if (haveResult) return result;
    if (keyword[0] == '#') {
        // The value was resolved above, so "#a=#b" stores what b holds now, and redefining b later
        // does not change a.
        DefineSymbol(keyword + 1, valueSize ? value : scratch);
        return KW_DEFINED_SYMBOL;
    }
    return callback_ ? callback_(keyword) : KW_NO_CALLBACK;
}

void KeywordReader::DefineSymbol(const char *name, const char *value) {
    // Cut as the stored names are, so defining an overlong name twice replaces one entry instead
    // of adding another.
    char cut[sizeof(Symbol::name)];
    std::snprintf(cut, sizeof cut, "%s", name);
    for (Symbol *s = first_; s; s = s->next)
        if (std::strcmp(s->name, cut) == 0) {
            // Copied before the old text is freed, because value may point into it, as a
            // FindSymbol result does.
            char *copy = mem_strdup(value);
            mem_free(s->value);
            s->value = copy;
            return;
        }
    Symbol *s = static_cast<Symbol *>(mem_malloc(sizeof(Symbol)));
    std::memcpy(s->name, cut, sizeof cut);
    s->value = mem_strdup(value);
    s->next = nullptr;
    if (last_)
        last_->next = s;
    else
        first_ = s;
    last_ = s;
    symbolCount_++;
}

const char *KeywordReader::FindSymbol(const char *name) const {
    for (const Symbol *s = first_; s; s = s->next)
        if (std::strcmp(s->name, name) == 0) return s->value;
    return nullptr;
}

void KeywordReader::FreeSymbols() {
    while (first_) {
        Symbol *next = first_->next;
        mem_free(first_->value);
        mem_free(first_);
        first_ = next;
    }
    last_ = nullptr;
    symbolCount_ = 0;
}
