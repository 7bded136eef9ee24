// The program's exit-handler registry: subsystems register their shutdown here (not with atexit) so the
// order is ours to control and tests can reset it. Handlers run in reverse order of registration.
#pragma once

using ExitHandler = void (*)();

// Adds a handler; false when the registry is full (64 entries).
bool exit_Register(ExitHandler handler);
// Runs every registered handler, newest first, each once; handlers registered while running also run.
void exit_RunHandlers();
// Forgets every handler without running it (tests).
void exit_Reset();
// Runs the handlers and ends the process with the given status.
[[noreturn]] void exit_Program(int status);
