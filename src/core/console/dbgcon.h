// The console of the dedicated server: a screen of 25 rows of 80 characters with one line of input,
// the "%" prompt and recall of the last command. The model is plain logic; it is shown on the terminal
// (platform/terminal.h): what is written goes to stdout, keys are polled from stdin without blocking.
#pragma once

#include <cstdarg>

class Win32AppShell;

constexpr int DBGCON_ROWS = 25;
constexpr int DBGCON_COLUMNS = 80;
constexpr int DBGCON_INPUT_LENGTH = 78;

enum DbgconKey : int { DBGCON_KEY_LEFT = 1, DBGCON_KEY_RIGHT, DBGCON_KEY_UP, DBGCON_KEY_DELETE };

// Clears the screen and the input, writes the banner, makes a prompt due and sizes the application's
// window record to 80 x 25 character cells. With no application only the model is set up.
void dbgcon_OnCreate(Win32AppShell *app);
// Formats (768 bytes at most), drops colour codes and unprintable bytes, writes the rest and repaints.
void dbgcon_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The line last entered with Enter, once: true and the line copied (at most size - 1 characters).
bool dbgcon_TakeInput(char *buffer, int size);
// Writes "%" when a prompt is due.
void dbgcon_ShowPrompt();
void dbgcon_PutText(const char *text);
void dbgcon_Scroll();
void dbgcon_OnKeyDown(int key);
void dbgcon_OnChar(int ch);
// Shows the cursor row on the terminal.
void dbgcon_Paint();

// Handles one key typed on the terminal, offering it to the event handlers of the window layer as an
// SDL key press too (the keyboard of a dedicated server). False when no key was waiting.
bool dbgcon_PumpTerminal();
// Waits up to the time for a key on the terminal; true when one is waiting.
bool dbgcon_WaitTerminal(int milliseconds);

// The model, for tests.
const char *dbgcon_Row(int row);
int dbgcon_CursorRow();
int dbgcon_CursorColumn();
int dbgcon_EditPosition();
const char *dbgcon_InputLine();
