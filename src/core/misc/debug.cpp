#include "core/misc/debug.h"

#include "platform/window.h"

void dbg_CheckWindowsVersion() {
    // TODO: the crash report keeps the system version; it comes with the crash report.
}

void dbg_ShowMessage(const char *caption, const char *text) { plat_MessageBox(caption, text); }

void dbg_InstallCrashHandlers() {
    // TODO: signal and terminate handlers writing "error.log" come with the crash report.
}
