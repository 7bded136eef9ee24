/*
 * Turns a code address into a module, a function name and a source line, using /proc/self/maps and
 * the module's ELF file, with text kept in fixed buffers. plat_FindModule gives the file and its
 * bias; the address less that bias is the value the symbol and line tables use. ImageSymbols::Load
 * opens the file and records where its tables lie, and must come before FunctionName and Line,
 * which read those tables afresh through the same descriptor. plat_FunctionNameOf then makes a
 * mangled name readable.
 */
#include "platform/imagesymbols.h"

#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Text helpers of our own: the C library's may lock or allocate.
size_t Length(const char *s) {
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

bool Same(const char *a, const char *b) {
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

// Cuts a long text to fit and ends it with a zero. The size must be at least 1, as size - 1 would
// wrap at 0.
void CopyText(char *dest, size_t size, const char *src, size_t n) {
    if (n >= size) n = size - 1;
    for (size_t i = 0; i < n; i++)
        dest[i] = src[i];
    dest[n] = 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns the first character that is no hex digit, so the caller can check the separator. With no
// digits the value is 0.
const char *ParseHex(const char *p, uint64_t *value) {
    uint64_t v = 0;
    int d;
    while ((d = HexDigit(*p)) >= 0) {
        v = v * 16 + uint64_t(d);
        p++;
    }
    *value = v;
    return p;
}

const char *SkipField(const char *p) {
    while (*p && *p != ' ')
        p++;
    while (*p == ' ')
        p++;
    return p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
bool ParseMapLine(const char *line, PlatMapping *m) {
    // For "00400000-00452000 r-xp 00001000 08:02 17 /bin/x" this gives start 0x400000, end
    // 0x452000, readable, offset 0x1000 and the path /bin/x.
    const char *p = ParseHex(line, &m->start);
    if (*p != '-') return false;
    p = ParseHex(p + 1, &m->end);
    if (*p != ' ') return false;
    p++;
    m->readable = *p == 'r';
    p = SkipField(p);
    p = ParseHex(p, &m->offset);
    p = SkipField(p); // offset's trailing blank
    p = SkipField(p); // device
    p = SkipField(p); // inode and the padding after it
    // The rest of the line is taken whole, so a path with blanks stays intact. An anonymous
    // mapping has nothing left here and gets an empty path.
    CopyText(m->path, sizeof m->path, p, Length(p));
    return true;
}

ssize_t RawRead(int fd, void *buffer, size_t size) {
    ssize_t n;
    do
        n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// The offset is given with each call, so reads do not depend on the descriptor's file position.
ssize_t RawPread(int fd, void *buffer, size_t size, uint64_t offset) {
    ssize_t n;
    do
        n = pread(fd, buffer, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

// A short read counts as failure, so a caller that checks the result does not use a half-filled
// structure.
bool ReadExact(int fd, void *buffer, size_t size, uint64_t offset) {
    return RawPread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// A forward reader over one section of a file, through a small window.
class SectionReader {
  public:
    // Positions count from the section's start, not the file's. Once ok turns false it stays
    // false, and loops over the reader have to test it because U8 then may keep returning 0.
    SectionReader(int fd, uint64_t offset, uint64_t size) : fd(fd), start(offset), end(offset + size) {}
    uint64_t Pos() const { return pos; }
    bool Ok() const { return ok; }
    void Seek(uint64_t p) {
        pos = p;
        // Standing exactly at the end is allowed; only a position beyond it fails.
        if (pos > end - start) ok = false;
    }
    uint8_t U8() {
        if (pos >= end - start) {
            ok = false;
            return 0;
        }
        // winLen starts at 0, which forces the first read. Later a seek out of the window, in
        // either direction, refills it at the new position.
        if (pos < winStart || pos >= winStart + winLen) {
            uint64_t want = end - start - pos;
            if (want > sizeof window) want = sizeof window;
            ssize_t n = RawPread(fd, window, want, start + pos);
            if (n <= 0) {
                ok = false;
                return 0;
            }
            // The window takes the length really read, so a short read only means an earlier
            // refill.
            winStart = pos;
            winLen = uint64_t(n);
        }
        return window[pos++ - winStart];
    }
    // Lowest byte first: the bytes 34 12 (hex) give 0x1234.
    uint64_t Fixed(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= uint64_t(U8()) << (8 * i);
        return v;
    }
    // Seven bits a byte, lowest group first, with the top bit meaning more follow: 90 03 (hex)
    // gives 16 + 3 * 128 = 400. Bits past 64 are dropped, but their bytes are still consumed.
    uint64_t Uleb() {
        uint64_t v = 0;
        for (int shift = 0; ok; shift += 7) {
            uint8_t b = U8();
            if (shift < 64) v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    }
    int64_t Sleb() {
        int64_t v = 0;
        int shift = 0;
        uint8_t b = 0;
        do {
            b = U8();
            if (shift < 64) v |= int64_t(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) && ok);
        // Bit 6 of the last byte is the sign and is spread upwards: the single byte 7F gives 127 |
        // -128 = -1.
        if (shift < 64 && (b & 0x40)) v |= -(int64_t(1) << shift);
        return v;
    }

  private:
    int fd;
    uint64_t start, end;
    uint64_t pos = 0;
    bool ok = true;
    uint8_t window[4096];
    uint64_t winStart = 0, winLen = 0;
};

// Read end first, then write end. Both stay -1 until plat_IsReadable makes the pipe, which later
// calls reuse.
int ReadablePipe[2] = {-1, -1};

// A bounded text being built; Put reports false once it ran out of room.
struct NameOut {
    char *text;
    size_t size, used;
    bool Put(const char *s, size_t n) {
        // The extra 1 is for the closing zero: with size 8 and used 5, two characters fit and
        // three do not. A piece that does not fit is refused whole, leaving the earlier text
        // intact.
        if (used + n + 1 > size) return false;
        for (size_t i = 0; i < n; i++)
            text[used++] = s[i];
        text[used] = 0;
        return true;
    }
    bool Put(const char *s) { return Put(s, Length(s)); }
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips a template argument list from just after its "I" to just after its closing "E". Only the
// nesting is followed: names by their length, literals to their "E".
const char *SkipTemplateArgs(const char *p) {
    int depth = 1;
    while (*p && depth > 0) {
        // Stepping over a name by its length keeps its letters out of the nesting: the N in
        // "4Node" must not open a level.
        if (IsDigit(*p)) {
            size_t n = 0;
            while (IsDigit(*p))
                n = n * 10 + size_t(*p++ - '0');
            for (size_t i = 0; i < n; i++)
                if (!*p++) return nullptr;
            continue;
        }
        switch (*p) {
        case 'L':
            // A literal that names a symbol holds a whole encoding with its own nesting, so it
            // opens a level. A plain one such as "Li5E" has none and is skipped to its E, which
            // also keeps its 5 from being read as a name length.
            if (p[1] == '_' && p[2] == 'Z') {
                depth++;
                p += 3;
            } else {
                while (*p && *p != 'E')
                    p++;
                if (*p) p++;
            }
            continue;
        case 'I':
        case 'N':
        case 'Z':
        case 'X':
        case 'F':
        case 'J':
            depth++;
            break;
        case 'U':
            if (p[1] == 'l') depth++, p++;
            break;
        case 'E':
            depth--;
            break;
        }
        p++;
    }
    return depth == 0 ? p : nullptr;
}

// One source name (a length and that many characters) appended as a component.
const char *SourceName(const char *p, NameOut &out, const char **last, size_t *lastLen) {
    size_t n = 0;
    while (IsDigit(*p))
        n = n * 10 + size_t(*p++ - '0');
    // All n characters must be there before p + n may be used; a symbol cut short ends in null.
    for (size_t i = 0; i < n; i++)
        if (!p[i]) return nullptr;
    static const char anonymous[] = "_GLOBAL__N_";
    bool isAnonymous = n >= sizeof anonymous - 1;
    for (size_t i = 0; isAnonymous && i < sizeof anonymous - 1; i++)
        isAnonymous = p[i] == anonymous[i];
    // The raw name inside the symbol is remembered, not the text put out, so a constructor or
    // destructor that follows can repeat it.
    if (isAnonymous ? !out.Put("(anonymous namespace)") : !out.Put(p, n)) return nullptr;
    *last = p;
    *lastLen = n;
    return p + n;
}

} // namespace

// "_ZN3Foo3BarEv" becomes "Foo::Bar"; the parameter types after the E are not read. On false, text
// may be untouched or hold only the first components, so the caller must not use it.
bool plat_FunctionNameOf(const char *symbol, char *text, size_t size) {
    if (size == 0 || symbol[0] != '_' || symbol[1] != 'Z') return false;
    NameOut out{text, size, 0};
    text[0] = 0;
    const char *p = symbol + 2;
    if (*p == 'L') // internal linkage
        p++;
    const char *last = nullptr;
    size_t lastLen = 0;
    // Covers names directly in std: "_ZSt4sortI...E" becomes "std::sort<...>".
    if (p[0] == 'S' && p[1] == 't' && IsDigit(p[2])) {
        if (!out.Put("std::")) return false;
        p += 2;
    }
    if (IsDigit(*p)) {
        p = SourceName(p, out, &last, &lastLen);
        if (p && *p == 'I' && out.Put("<...>")) p = SkipTemplateArgs(p + 1);
        return p != nullptr;
    }
    if (*p != 'N') return false;
    p++;
    // These letters are the member function's own qualifiers, such as const in "_ZNK3Foo3GetEv",
    // and are left out of the name.
    while (*p == 'r' || *p == 'V' || *p == 'K' || *p == 'R' || *p == 'O')
        p++;
    bool first = true;
    while (p && *p != 'E') {
        if (!*p) return false;
        // Handled ahead of the "::" below, so the mark attaches directly to the name before it.
        if (*p == 'I') {
            if (!out.Put("<...>")) return false;
            p = SkipTemplateArgs(p + 1);
            continue;
        }
        if (!first && !out.Put("::")) return false;
        first = false;
        if (IsDigit(*p)) {
            p = SourceName(p, out, &last, &lastLen);
        } else if (p[0] == 'S' && p[1] == 't') {
            p = out.Put("std") ? p + 2 : nullptr;
        } else if ((p[0] == 'C' && p[1] >= '1' && p[1] <= '5') ||
                   (p[0] == 'D' && p[1] >= '0' && p[1] <= '5')) {
            // Constructors and destructors are named after their class.
            if (!last || (p[0] == 'D' && !out.Put("~")) || !out.Put(last, lastLen)) return false;
            // Passes the letter and its variant digit: "_ZN3FooD1Ev" has now given "Foo::~Foo".
            p += 2;
        } else {
            return false; // substitutions, operators, lambdas and the like: the symbol name says it
        }
    }
    return p != nullptr;
}

// Calls visit for each line that parses until it returns false. The mapping lives on this
// function's stack, so visit must copy what it wants to keep. The result is false only if the list
// cannot be opened; stopping early still gives true.
bool plat_ForEachMapping(bool (*visit)(const PlatMapping &mapping, void *context), void *context) {
    int fd;
    do
        fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char chunk[4096];
    char line[512];
    size_t lineLen = 0;
    bool stop = false;
    ssize_t n;
    while (!stop && (n = RawRead(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < n && !stop; i++) {
            if (chunk[i] != '\n') {
                // A line may span two chunks, so it is gathered here character by character. Past
                // 511 characters the rest is dropped, which can only shorten the path.
                if (lineLen + 1 < sizeof line) line[lineLen++] = chunk[i];
                continue;
            }
            line[lineLen] = 0;
            lineLen = 0;
            PlatMapping m;
            if (ParseMapLine(line, &m) && !visit(m, context)) stop = true;
        }
    }
    close(fd);
    return true;
}

bool plat_FindMapping(uint64_t address, PlatMapping *mapping) {
    struct Find {
        uint64_t address;
        PlatMapping *out;
        bool found;
    } f = {address, mapping, false};
    plat_ForEachMapping(
        [](const PlatMapping &m, void *c) {
            auto *f = static_cast<Find *>(c);
            // The end address is exclusive, so an address on a border belongs to the mapping that
            // starts there.
            if (f->address >= m.start && f->address < m.end) {
                *f->out = m;
                f->found = true;
                return false;
            }
            return true;
        },
        &f);
    return f.found;
}

bool plat_FindModule(uint64_t address, PlatModule *module) {
    struct Find {
        uint64_t address;
        uint64_t moduleStart;
        char modulePath[256];
        PlatModule *out;
        bool found;
    } f;
    f.address = address;
    f.moduleStart = 0;
    f.modulePath[0] = 0;
    f.out = module;
    f.found = false;
    plat_ForEachMapping(
        [](const PlatMapping &m, void *c) {
            auto *f = static_cast<Find *>(c);
            // A module's mappings follow its first one, which maps the file from offset 0.
            if (m.path[0] == '/' && m.offset == 0) {
                f->moduleStart = m.start;
                CopyText(f->modulePath, sizeof f->modulePath, m.path, Length(m.path));
            }
            if (f->address < m.start || f->address >= m.end) return true;
            // The path must equal that of the last mapping seen at offset 0, or the base would
            // belong to another file. Anonymous memory fails this test and leaves found false.
            if (m.path[0] == '/' && Same(m.path, f->modulePath)) {
                CopyText(f->out->path, sizeof f->out->path, m.path, Length(m.path));
                f->out->base = f->moduleStart;
                f->found = true;
            }
            return false;
        },
        &f);
    if (!f.found) return false;

    // A position-independent module's symbol values count from its lowest loaded segment.
    module->bias = 0;
    Elf64_Ehdr eh;
    const auto *mem = reinterpret_cast<const unsigned char *>(module->base);
    // From here on each early return is still a success: path and base are known, and the bias
    // stays 0. That is right for a fixed-address program, whose symbol values are already
    // absolute.
    if (!plat_IsReadable(mem, sizeof eh)) return true;
    for (size_t i = 0; i < sizeof eh; i++)
        reinterpret_cast<unsigned char *>(&eh)[i] = mem[i];
    if (eh.e_ident[EI_MAG0] != ELFMAG0 || eh.e_ident[EI_MAG1] != ELFMAG1 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_type != ET_DYN)
        return true;
    uint64_t lowest = ~uint64_t(0);
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        // The program headers are read from memory, relative to the base, because the mapping
        // there starts at file offset 0.
        const unsigned char *ph = mem + eh.e_phoff + uint64_t(i) * eh.e_phentsize;
        Elf64_Phdr p;
        if (!plat_IsReadable(ph, sizeof p)) break;
        for (size_t k = 0; k < sizeof p; k++)
            reinterpret_cast<unsigned char *>(&p)[k] = ph[k];
        // Mappings start on page borders, so the segment address is rounded down to match: 0x1234
        // becomes 0x1000.
        if (p.p_type == PT_LOAD && p.p_vaddr < lowest) lowest = p.p_vaddr & ~uint64_t(4095);
    }
    // With base 0x7f0000400000 and lowest segment 0x400000 the bias is 0x7f0000000000.
    module->bias = module->base - (lowest == ~uint64_t(0) ? 0 : lowest);
    return true;
}

bool plat_IsReadable(const void *address, size_t len) {
    // The kernel reads the memory for us: a write from an unreadable address fails with EFAULT instead
    // of faulting. Raw system calls keep sanitizer interceptors from inspecting the bytes.
    if (ReadablePipe[0] < 0 && syscall(SYS_pipe2, ReadablePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    const char *p = static_cast<const char *>(address);
    char sink[512];
    while (len > 0) {
        size_t n = len < sizeof sink ? len : sizeof sink;
        // A write may stop short where readable memory ends. The next round then starts at the
        // first unreadable byte and fails.
        long w = syscall(SYS_write, ReadablePipe[1], p, n);
        if (w <= 0) return false;
        // The pipe is emptied after each write, or it would fill up and readable memory would be
        // reported as unreadable. The non-blocking flag is what ends this loop once nothing is
        // left.
        while (syscall(SYS_read, ReadablePipe[0], sink, sizeof sink) > 0) {
        }
        p += w;
        len -= size_t(w);
    }
    return true;
}

bool ImageSymbols::Load(const char *newPath) {
    // Looking up the same file again reuses the earlier result, including a failure after the file
    // was opened. A failed open leaves fd negative and is tried again.
    if (fd >= 0 && Same(path, newPath)) return hasSymbols;
    Close();
    CopyText(path, sizeof path, newPath, Length(newPath));
    do
        fd = open(newPath, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    Elf64_Ehdr eh;
    // Only 64-bit little-endian files with the expected section header size pass, since the
    // structures are read straight from the file's bytes.
    if (!ReadExact(fd, &eh, sizeof eh, 0) || eh.e_ident[EI_MAG0] != ELFMAG0 ||
        eh.e_ident[EI_MAG1] != ELFMAG1 || eh.e_ident[EI_MAG2] != ELFMAG2 || eh.e_ident[EI_MAG3] != ELFMAG3 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum)
        return false;
    Elf64_Shdr names;
    if (!ReadExact(fd, &names, sizeof names, eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof(Elf64_Shdr)))
        return false;

    Elf64_Shdr symtab{}, dynsym{};
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        Elf64_Shdr sh;
        if (!ReadExact(fd, &sh, sizeof sh, eh.e_shoff + uint64_t(i) * sizeof sh)) return false;
        if (sh.sh_type == SHT_SYMTAB)
            symtab = sh;
        else if (sh.sh_type == SHT_DYNSYM)
            dynsym = sh;
        else if (sh.sh_type == SHT_PROGBITS && !(sh.sh_flags & SHF_COMPRESSED) &&
                 sh.sh_name < names.sh_size) {
            // Fifteen characters and a zero are enough to tell ".debug_line" from the longer
            // ".debug_line_str".
            char name[16] = {};
            RawPread(fd, name, sizeof name - 1, names.sh_offset + sh.sh_name);
            if (Same(name, ".debug_line")) {
                lineOffset = sh.sh_offset;
                lineSize = sh.sh_size;
            }
        }
    }
    // The full table is preferred; a stripped file has only the dynamic one, which lacks most
    // local functions. A zero type means that the loop found no such section.
    const Elf64_Shdr &syms = symtab.sh_type ? symtab : dynsym;
    // A failure from here on leaves lineOffset and lineSize set, so Line can still work on a file
    // without usable symbols.
    if (!syms.sh_type || syms.sh_entsize != sizeof(Elf64_Sym) || syms.sh_link >= eh.e_shnum) return false;
    Elf64_Shdr strs;
    if (!ReadExact(fd, &strs, sizeof strs, eh.e_shoff + uint64_t(syms.sh_link) * sizeof strs)) return false;
    symOffset = syms.sh_offset;
    symSize = syms.sh_size;
    symEntSize = syms.sh_entsize;
    strOffset = strs.sh_offset;
    strSize = strs.sh_size;
    hasSymbols = true;
    return true;
}

// Picks the function with the highest start at or below value: with starts 0x1000 and 0x1400,
// 0x13F0 gives the first and 0x1400 the second. Symbol sizes are not looked at, so a value in a
// gap gives the function before it.
bool ImageSymbols::FunctionName(uint64_t value, char *name, size_t size) {
    if (!hasSymbols || size == 0) return false;
    bool found = false;
    uint64_t bestValue = 0;
    uint32_t bestName = 0;
    // 170 symbols of 24 bytes take 4080 bytes of stack.
    Elf64_Sym chunk[170];
    uint64_t count = symSize / symEntSize;
    for (uint64_t i = 0; i < count;) {
        uint64_t n = count - i < 170 ? count - i : 170;
        if (!ReadExact(fd, chunk, n * sizeof(Elf64_Sym), symOffset + i * sizeof(Elf64_Sym))) break;
        for (uint64_t k = 0; k < n; k++) {
            const Elf64_Sym &s = chunk[k];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value > value)
                continue;
            if (!found || s.st_value > bestValue) {
                found = true;
                bestValue = s.st_value;
                bestName = s.st_name;
            }
        }
        i += n;
    }
    if (!found || bestName >= strSize) return false;
    // Stays inside the string table and leaves a byte of name for the closing zero.
    uint64_t want = strSize - bestName < size - 1 ? strSize - bestName : size - 1;
    ssize_t got = RawPread(fd, name, want, strOffset + bestName);
    if (got <= 0) return false;
    size_t len = 0;
    // An "@" starts a symbol version, which is not part of the function's name.
    while (len < size_t(got) && name[len] && name[len] != '@' && name[len] != ' ')
        len++;
    name[len] = 0;
    return len > 0;
}

// Runs the line program of each unit in .debug_line and keeps the matching row that starts nearest
// below value. Returns 0 if there is no line table or no row covers the value.
int ImageSymbols::Line(uint64_t value) {
    if (fd < 0 || lineSize == 0) return 0;
    SectionReader r(fd, lineOffset, lineSize);
    uint64_t bestAddress = 0;
    int bestLine = 0;
    while (r.Ok() && r.Pos() < lineSize) {
        uint64_t unitLength = r.Fixed(4);
        int offsetSize = 4;
        // This marker means the 64-bit format: the real length follows, and the header length is 8
        // bytes wide too.
        if (unitLength == 0xFFFFFFFF) {
            unitLength = r.Fixed(8);
            offsetSize = 8;
        }
        // The length counts from just after its own field, so the end can only be worked out here.
        uint64_t unitEnd = r.Pos() + unitLength;
        if (!r.Ok() || unitEnd > lineSize || unitLength < 2) break;
        int version = int(r.Fixed(2));
        if (version < 2 || version > 5) {
            r.Seek(unitEnd);
            continue;
        }
        if (version >= 5) r.Fixed(2); // address and segment selector sizes
        uint64_t headerLength = r.Fixed(offsetSize);
        // Jumping by the header length passes the directory and file tables without parsing them.
        uint64_t programStart = r.Pos() + headerLength;
        int minInstruction = r.U8();
        if (version >= 4) r.U8(); // operations per instruction
        r.U8();                   // default is_stmt
        int lineBase = int8_t(r.U8());
        int lineRange = r.U8();
        int opcodeBase = r.U8();
        uint8_t standardLengths[256] = {};
        for (int i = 1; i < opcodeBase; i++)
            standardLengths[i] = r.U8();
        // A zero lineRange would divide by zero in the opcodes below, so such a unit is passed
        // over.
        if (!r.Ok() || lineRange == 0 || programStart > unitEnd) {
            r.Seek(unitEnd);
            continue;
        }
        r.Seek(programStart);

        uint64_t address = 0;
        int64_t line = 1;
        bool havePrev = false;
        uint64_t prevAddress = 0;
        int64_t prevLine = 0;
        // A row covers the addresses up to the next row of its sequence.
        auto row = [&](bool endSequence) {
            if (havePrev && prevAddress <= value && value < address && prevLine != 0 &&
                prevAddress >= bestAddress) {
                bestAddress = prevAddress;
                bestLine = int(prevLine);
            }
            // The end row only closes the row before it. Without this, the gap up to the next
            // sequence could count as covered.
            havePrev = !endSequence;
            prevAddress = address;
            prevLine = line;
            if (endSequence) {
                address = 0;
                line = 1;
            }
        };
        while (r.Ok() && r.Pos() < unitEnd) {
            int op = r.U8();
            if (op >= opcodeBase) {
                // One opcode moves both address and line. With base 13, line base -5 and range 14,
                // opcode 75 gives 62: the address moves 62 / 14 = 4 instructions and the line -5 +
                // 6 = 1.
                int adjusted = op - opcodeBase;
                address += uint64_t(adjusted / lineRange) * minInstruction;
                line += lineBase + adjusted % lineRange;
                row(false);
                continue;
            }
            switch (op) {
            case 0: {
                uint64_t len = r.Uleb();
                // The length includes the sub-opcode, so the end is fixed before that is read.
                // Seeking there passes over sub-opcodes not handled here.
                uint64_t next = r.Pos() + len;
                if (len == 0) break;
                int sub = r.U8();
                if (sub == 1)
                    row(true);
                else if (sub == 2 && len - 1 <= 8)
                    address = r.Fixed(int(len - 1));
                r.Seek(next);
                break;
            }
            case 1:
                row(false);
                break;
            case 2:
                address += r.Uleb() * minInstruction;
                break;
            case 3:
                line += r.Sleb();
                break;
            case 8:
                // Moves the address as special opcode 255 would, but adds no row and leaves the
                // line alone.
                address += uint64_t((255 - opcodeBase) / lineRange) * minInstruction;
                break;
            case 9:
                // This operand is a plain two-byte number and is not scaled by minInstruction.
                address += r.Fixed(2);
                break;
            default:
                // Other standard opcodes change neither address nor line. The header's operand
                // counts tell how much to skip, which keeps the reader in step.
                for (int i = 0; i < standardLengths[op]; i++)
                    r.Uleb();
                break;
            }
        }
        r.Seek(unitEnd);
    }
    return bestLine;
}

// A second call finds fd at -1 and closes nothing. The symbol offsets keep their old values, but
// FunctionName does not use them while hasSymbols is false.
void ImageSymbols::Close() {
    if (fd >= 0) close(fd);
    fd = -1;
    path[0] = 0;
    hasSymbols = false;
    lineOffset = lineSize = 0;
}
