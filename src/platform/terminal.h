// Stands in for the console window's screen and keyboard: the process's terminal. Output goes to stdout;
// keys are read from stdin without blocking, one at a time, with the cursor keys and Delete decoded.
// When stdin is a terminal it is switched to unbuffered input without echo while open, and restored on
// close, at exit and on the signals that end the program.
#pragma once

#include <cstddef>

enum TermKey : int {
    TERM_KEY_NONE = -1,
    // 0..255: a character (Enter gives 13, the Backspace key 8, Escape 27).
    TERM_KEY_LEFT = 0x100,
    TERM_KEY_RIGHT,
    TERM_KEY_UP,
    TERM_KEY_DOWN,
    TERM_KEY_DELETE,
};

// registerAtExit is the program's registry of exit handlers: term_Close is handed to it once, so that the
// terminal is put back however the program ends.
void term_Open(bool (*registerAtExit)(void (*handler)()));
void term_Close();
// The next key, TERM_KEY_NONE when none is waiting.
int term_ReadKey();
// Waits up to the time for input; true when some is waiting.
bool term_Wait(int milliseconds);
void term_Write(const char *text, size_t length);
// stdout is a terminal (so that a line can be redrawn in place).
bool term_OutputIsTerminal();

// A terminal key offered to the window's event handlers as a press and a release, as a keyboard would give
// it (the keyboard of a dedicated server); keys no keyboard has are dropped.
void term_PressKey(int key);

// Tests feed keys through a pipe of their own in place of stdin (-1: stdin again).
void term_SetInput(int fd);
