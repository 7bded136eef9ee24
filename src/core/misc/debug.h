// The debug library: message boxes and the crash report.
#pragma once

// Records the operating system for the crash report.
void dbg_CheckWindowsVersion();
// An OK message box: SDL's when a display is available, else the caption and text on stderr.
void dbg_ShowMessage(const char *caption, const char *text);
// Installs the handlers that write the crash report (signals, uncaught exceptions).
void dbg_InstallCrashHandlers();
