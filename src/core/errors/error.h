// Fatal errors, the game's random generator and small text utilities.
#pragma once

#include <cstdarg>
#include <cstddef>

// Fatal errors -------------------------------------------------------------------------------------
bool err_SetupReporting(int reserved1, int reserved2, const char *title);
[[noreturn]] void err_Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void err_ShowPendingAtExit();
// The message and caption of the last fatal error (empty when none).
const char *err_PendingMessage();
const char *err_PendingCaption();

// Tests replace the end of err_Fatal (which runs the exit handlers and ends the process) with a hook
// that may throw. The hook runs after the message and caption are built.
using FatalHook = void (*)(const char *message);
void err_SetFatalHook(FatalHook hook);
// Clears the title, the pending message and the set-up flag (tests).
void err_Reset();

// Random numbers --------------------------------------------------------------------------------------
void rnd_Seed(int seed);
int rnd_Next();

// Text utilities ---------------------------------------------------------------------------------------
int text_VFormatBounded(char *buffer, size_t size, const char *format, va_list args);
int text_FormatBounded(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int text_TrimCopy(char *dest, const char *src, size_t size);
bool text_HasWildcard(const char *pattern);
bool text_WildcardMatch(const char *pattern, const char *text, bool caseSensitive, bool leadingDot);
