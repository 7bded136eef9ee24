// The debug library: message boxes, the clipboard copy of the call stack, and the text buffer the
// crash report is built in.
#pragma once

#include <cstddef>
#include <cstdint>

// A fixed text buffer that never writes past its end and allocates nothing, so that it may be filled
// inside a signal handler. With a file attached, the text is written out in pieces as it grows.
class ReportBuffer {
  public:
    static constexpr size_t Size = 32000;

    void Reset() { used = 0, text[0] = 0; }
    // Attaches a file descriptor (-1 detaches): from then on text is written out whenever a piece of
    // about 950 characters has gathered, and by Flush.
    void AttachFile(int fd);
    void Flush();

    ReportBuffer &Put(const char *s);
    ReportBuffer &Put(const char *s, size_t n);
    // Hexadecimal, lower case, at least `digits` digits.
    ReportBuffer &Hex(uint64_t value, int digits);
    ReportBuffer &Dec(int64_t value);
    ReportBuffer &UDec(uint64_t value);
    // Zero-padded to `digits` digits.
    ReportBuffer &Dec0(int64_t value, int digits);

    const char *Text() const { return text; }
    size_t Length() const { return used; }

  private:
    char text[Size] = {};
    size_t used = 0;
    int fd = -1;
};

// The one buffer of the whole run; dbg_WriteCallStack and dbg_GetCallStackText fill it.
extern ReportBuffer dbg_ReportBuffer;

// Stops the program with a message (status 1) on a system version below 4 of its family.
void dbg_CheckWindowsVersion();
// An OK message box: SDL's when a display is available, else the caption and text on stderr.
void dbg_ShowMessage(const char *caption, const char *text);
// An OK box of the first text, the current call stack and the second text (at most 1,024 characters);
// the call stack also goes to the clipboard.
void dbg_MessageBox(const char *caption, const char *first, const char *second);
// The current call stack as text (in dbg_ReportBuffer), also put on the clipboard.
const char *dbg_GetCallStackText();
// Puts text on the clipboard with every bare line feed made CR LF; false when there is no clipboard.
bool dbg_CopyToClipboard(const char *text);

// The call stack of the code addresses given, symbolised, into out: the header and dash lines, then
// one line per address (at most 16). Addresses are return addresses, but for the first when
// firstIsExact (the faulting instruction itself).
void dbg_WriteCallStack(ReportBuffer &out, void *const *addresses, int count, bool firstIsExact);

// The name of an exception code ("an Access Violation" ...), "Unknown exception type" for others.
const char *dbg_ExceptionName(uint32_t code);

// Installs the handlers that write the crash report (crashreport.h).
void dbg_InstallCrashHandlers();
