#include "core/errors/exithandlers.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int MaxExitHandlers = 64;
ExitHandler Handlers[MaxExitHandlers];
int NumHandlers = 0;
} // namespace

bool exit_Register(ExitHandler handler) {
    if (!handler || NumHandlers >= MaxExitHandlers) return false;
    Handlers[NumHandlers++] = handler;
    return true;
}

void exit_RunHandlers() {
    // Pop before calling, so a handler that ends the program (or registers more) never runs twice.
    while (NumHandlers > 0) {
        ExitHandler h = Handlers[--NumHandlers];
        h();
    }
}

void exit_Reset() {
    NumHandlers = 0;
}

void exit_Program(int status) {
    exit_RunHandlers();
    std::fflush(nullptr);
    std::_Exit(status);
}
