/*
 * Builds call-stack and report text in a fixed buffer, and shows or copies it for the user. The
 * formatting methods of ReportBuffer all end in the counted Put, which alone stores characters and
 * decides when a piece goes to the attached file. A stack request gathers return addresses, turns
 * each into a module and a function name through the shared Symbols object, and leaves the text in
 * dbg_ReportBuffer. That buffer is reused by each request, so a returned pointer holds its text
 * only until the next one.
 */
#include "core/errors/debug.h"

#include <execinfo.h>
#include <string>
#include <unistd.h>

#include "core/errors/exithandlers.h"
#include "platform/clipboard.h"
#include "platform/imagesymbols.h"
#include "platform/sysinfo.h"
#include "platform/window.h"

ReportBuffer dbg_ReportBuffer;

namespace {

// Must stay well below ReportBuffer::Size, so that with a file attached a piece is written out
// before the buffer fills and starts dropping text.
constexpr size_t FilePieceSize = 950;
constexpr int MaxCallStackFrames = 16;

// write may take only part of the data, so the rest is offered again. An error or a zero result
// ends the loop and the remainder is lost.
void WriteAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

// Keeps what follows the last separator: "/usr/lib/libm.so" gives "libm.so". A path that is empty
// or ends in a separator gives "<unknown>".
const char *FileNameOf(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return *name ? name : "<unknown>";
}

ImageSymbols Symbols;
// The variable exists for its initialiser, which registers the closing of Symbols during static
// initialisation.
const bool CloseSymbolsAtExit = exit_Register([] { Symbols.Close(); });

} // namespace

// Flushing first sends gathered text to the old descriptor. If none was attached the text stays,
// and goes to the new file with the next flush. The old descriptor is not closed here.
void ReportBuffer::AttachFile(int newFd) {
    Flush();
    fd = newFd;
}

// Without a file the text is kept. With one, the buffer is emptied even when the write failed.
void ReportBuffer::Flush() {
    if (fd >= 0 && used > 0) {
        WriteAll(fd, text, used);
        Reset();
    }
}

ReportBuffer &ReportBuffer::Put(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // One byte is kept for the terminator, so at most 31,999 characters fit and the rest is
        // dropped silently.
        if (used + 1 >= Size) break;
        text[used++] = s[i];
        if (fd >= 0 && used >= FilePieceSize) {
            text[used] = 0;
            Flush();
        }
    }
    text[used] = 0;
    return *this;
}

ReportBuffer &ReportBuffer::Put(const char *s) {
    size_t n = 0;
    while (s[n])
        n++;
    return Put(s, n);
}

// Digits come out lowest first and are then reversed. Hex(0x1a2b, 8) gives "00001a2b"; padding
// stops at 16 digits.
ReportBuffer &ReportBuffer::Hex(uint64_t value, int digits) {
    char d[16];
    int n = 0;
    do {
        d[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value && n < 16);
    while (n < digits && n < 16)
        d[n++] = '0';
    char out[16];
    for (int i = 0; i < n; i++)
        out[i] = d[n - 1 - i];
    return Put(out, size_t(n));
}

ReportBuffer &ReportBuffer::UDec(uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char d[20], out[20];
    int n = 0;
    do {
        d[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; i++)
        out[i] = d[n - 1 - i];
    return Put(out, size_t(n));
}

ReportBuffer &ReportBuffer::Dec(int64_t value) {
    if (value < 0) {
        Put("-", 1);
        // Negating as unsigned avoids signed overflow for the smallest int64_t, whose magnitude
        // 9223372036854775808 has no signed form.
        return UDec(uint64_t(0) - uint64_t(value));
    }
    return UDec(uint64_t(value));
}

ReportBuffer &ReportBuffer::Dec0(int64_t value, int digits) {
    // Negative values print as zero. Longer numbers are not cut: with two digits asked for, 7
    // gives "07" and 123 gives "123".
    uint64_t v = value < 0 ? 0 : uint64_t(value);
    int n = 1;
    for (uint64_t t = v; t >= 10; t /= 10)
        n++;
    for (; n < digits; n++)
        Put("0", 1);
    return UDec(v);
}

void dbg_CheckWindowsVersion() {
    const SysOsVersion &v = sys_OsVersion();
    const char *text = nullptr;
    if (v.platform == 1 && v.major < 4)
        text = "This application will only run on Windows 95 or Windows NT.";
    else if (v.platform == 2 && v.major < 4)
        text = "This application needs Windows NT 4.0 or higher.";
    if (text) {
        dbg_ShowMessage("Error", text);
        exit_Program(1);
    }
}

void dbg_ShowMessage(const char *caption, const char *text) {
    plat_MessageBox(caption, text);
}

void dbg_MessageBox(const char *caption, const char *first, const char *second) {
    std::string text = std::string(first) + "\r\n\r\n" + dbg_GetCallStackText() + "\r\n\r\n" + second;
    // The cut falls at the end, so a long call stack pushes out the second text first.
    if (text.size() > 1024) text.resize(1024);
    dbg_ShowMessage(caption, text.c_str());
}

const char *dbg_GetCallStackText() {
    // Eight spare entries let the leading frames be skipped and still leave 16 to print.
    void *frames[MaxCallStackFrames + 8];
    int n = backtrace(frames, MaxCallStackFrames + 8);
    // The stack starts at our caller: whatever came before it (this function, and a sanitizer's
    // wrapper of backtrace when there is one) is left out.
    void *caller = __builtin_return_address(0);
    // Used when the caller is not found among the frames: only this function's own frame is
    // skipped.
    int first = n > 0 ? 1 : 0;
    for (int i = 0; i < n; i++)
        if (frames[i] == caller) {
            first = i;
            break;
        }
    dbg_ReportBuffer.Reset();
    dbg_WriteCallStack(dbg_ReportBuffer, frames + first, n - first, false);
    // Copied before the note below is added, so the clipboard holds the stack alone.
    dbg_CopyToClipboard(dbg_ReportBuffer.Text());
    dbg_ReportBuffer.Put(
        "\r\n[ This info has been copied to the clipboard for pasting to a bug report. ]\r\n");
    return dbg_ReportBuffer.Text();
}

bool dbg_CopyToClipboard(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        // The test for the start of the text comes first because p[-1] must not be read there.
        // Existing CR LF pairs stay as they are.
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    return plat_SetClipboardText(out.c_str());
}

void dbg_WriteCallStack(ReportBuffer &out, void *const *addresses, int count, bool firstIsExact) {
    static const char dashes[] = "------------------------------------------------------------------\r\n";
    out.Put("\r\nCall stack:\r\n").Put(dashes);
    if (count > MaxCallStackFrames) count = MaxCallStackFrames;
    for (int i = 0; i < count; i++) {
        uint64_t address = reinterpret_cast<uintptr_t>(addresses[i]);
        PlatModule module;
        if (!plat_FindModule(address, &module)) {
            out.Put("    ").Put("<unknown>").Put(" ").Hex(address, 8).Put("()\r\n");
            continue;
        }
        // A return address may already lie in the next function when the call was the last instruction
        // of its own; the byte before it belongs to the call.
        uint64_t value = address - module.bias - (i == 0 && firstIsExact ? 0 : 1);
        // value is relative to the module's load bias: return address 0x7f0000001235 with bias
        // 0x7f0000000000 gives 0x1234. Without symbols, the line shows the absolute address
        // instead.
        if (!Symbols.Load(module.path)) {
            out.Put("    ").Put(FileNameOf(module.path)).Put(" ").Hex(address, 8).Put("()\r\n");
            continue;
        }
        char name[256];
        char readable[256];
        if (Symbols.FunctionName(value, name, sizeof name))
            out.Put("    ")
                .Put(plat_FunctionNameOf(name, readable, sizeof readable) ? readable : name)
                .Put("()");
        else
            out.Put("    <unknown>");
        // A line number of zero means none is known, and the suffix is left out.
        if (int line = Symbols.Line(value)) out.Put("  line ").Dec(line);
        out.Put("\r\n");
    }
    out.Put(dashes);
}

const char *dbg_ExceptionName(uint32_t code) {
    switch (code) {
    case 0x40010005:
        return "a Control-C";
    case 0x40010008:
        return "a Control-Break";
    case 0x80000002:
        return "a Datatype Misalignment";
    case 0x80000003:
        return "a Breakpoint";
    case 0xC0000005:
        return "an Access Violation";
    case 0xC0000006:
        return "an In Page Error";
    case 0xC0000017:
        return "a No Memory";
    case 0xC000001D:
        return "an Illegal Instruction";
    case 0xC0000025:
        return "a Noncontinuable Exception";
    case 0xC0000026:
        return "an Invalid Disposition";
    case 0xC000008C:
        return "a Array Bounds Exceeded";
    case 0xC000008D:
        return "a Float Denormal Operand";
    case 0xC000008E:
        return "a Float Divide by Zero";
    case 0xC000008F:
        return "a Float Inexact Result";
    case 0xC0000090:
        return "a Float Invalid Operation";
    case 0xC0000091:
        return "a Float Overflow";
    case 0xC0000092:
        return "a Float Stack Check";
    case 0xC0000093:
        return "a Float Underflow";
    case 0xC0000094:
        return "an Integer Divide by Zero";
    case 0xC0000095:
        return "an Integer Overflow";
    case 0xC0000096:
        return "a Privileged Instruction";
    case 0xC00000FD:
        return "a Stack Overflow";
    case 0xC0000142:
        return "a DLL Initialization Failed";
    case 0xE06D7363:
        return "a Microsoft C++ Exception";
    default:
        return "Unknown exception type";
    }
}
