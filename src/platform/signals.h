// Stands in for the console's control handler and the system's end-of-session request: SIGINT (Ctrl+C)
// and SIGTERM ask the program to quit. The request is taken by the message pump, which leaves the loops
// as a closed window does (the configuration is saved on the way out). While a message box waits for the
// person, or when a quit was already asked for, such a signal ends the program at once.
#pragma once

// Installs the handlers for SIGINT and SIGTERM (once; the program's entry calls it).
void plat_WatchQuitSignals();
// The signal that asked to quit and was not yet taken, else 0. Each request is taken once.
int plat_TakeQuitSignal();
// The signal that asked to quit during this run, else 0.
int plat_QuitSignal();
// After the normal way out has run: a program asked to quit by a signal ends by that signal, as a shell
// expects of it. Does nothing when no signal asked.
void plat_EndByQuitSignal();

// A message box waits for the person from here until the matching call with false. A quit signal then
// ends the program at once, and every process started for the box meanwhile is ended with the program.
void plat_BoxWaiting(bool waiting);

// An async-signal-safe step run before the program ends at once from a signal (the terminal's restore).
void plat_SetImmediateEndHook(void (*hook)());
