// The crash report: on a fault signal or an uncaught exception, a report of the machine, the modules,
// the registers, the call stack and the raw stack is appended to "error.log" in the base directory (before
// start-up has found it, in the user's state directory, $XDG_STATE_HOME/halvorn3 or
// ~/.local/state/halvorn3) and the program ends with a non-zero status.
#pragma once

#include <cstdint>

#include "core/errors/debug.h"

struct CrashInfo {
    uint32_t code;        // the exception code (see dbg_ExceptionName)
    const void *context;  // the faulting thread's ucontext_t, or null
    bool inSignalHandler; // only async-signal-safe work is allowed: no message box, no clipboard
};

// Installs the signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate stack and the
// handler for uncaught exceptions. Declared in debug.h as well, where the program's entry finds it.
void dbg_InstallCrashHandlers();

// Appends the report to "error.log" and shows it. Returns 1 when the caller should end the program,
// 0 when nothing was written (a report already being written, or a breakpoint): the fault then takes
// its default course.
int dbg_WriteCrashReport(const CrashInfo *info, const char *location);

// The exception code of a signal with its si_code, the faulting address and the stack pointer.
uint32_t dbg_SignalExceptionCode(int signal, int code, uint64_t faultAddress, uint64_t stackPointer);

// The raw stack: the 64-bit values from `from` up to `base` (at most 8,192 bytes), eight a line, each
// line led by the address of its first value.
void dbg_WriteRawStack(ReportBuffer &out, uint64_t from, uint64_t base);

// Called while a report is being written, after its first lines are on disk (tests fault there).
void dbg_SetCrashTestHook(void (*hook)());
