// The dialog toolkit: UI frames, message boxes and dialog windows.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/ui/uiwindow.h"

// The id of the gadget in focus in the window being run; -1 none.
extern int NewuiFocusedId;

// Dialog windows --------------------------------------------------------------------------------------
// TODO: the look (frames, fonts, gadget art), input and layout come with the front end. For now a window
// keeps what is placed where and what its answers do: its title, size, gadgets and hotkeys, recorded each
// time it is run, closed or destroyed; RunModal answers from a queue that tests fill.

constexpr int NEWUI_MAX_GADGETS = 64;
constexpr int NEWUI_TEXT_LEN = 128;

enum NewuiGadgetKind : int {
    NEWUI_LABEL = 0,
    NEWUI_BUTTON = 1,
    NEWUI_WIDE_BUTTON = 2,
    NEWUI_WIDE_TOGGLE = 3,
    NEWUI_HOT_LABEL = 4
};

struct NewuiGadget {
    int kind;
    char text[NEWUI_TEXT_LEN];
    int x, y;   // the origin of the group it stands in
    int id;     // the result a button gives, -1 for the rest
    bool state; // a toggle's box
    // A hot label's group: the first and the last of a run of hot labels.
    bool group_end;
};

// The gadget descriptions of a window. Gadgets stand in groups; a group stacks its gadgets downward from
// its origin in the window.
class NewuiStandinSheet {
  public:
    void NewGroup(int x, int y);
    void PutLabel(const char *text);
    void PutPrintfLabel(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // A label that gives its result when chosen; width and height in pixels.
    void PutHotLabel(const char *text, int width, int height, int id, bool groupEnd);
    void PutButton(const char *title, int id);
    void PutWideButton(const char *title, int id);
    // The toggle's box, valid while the sheet lives; null when the sheet is full.
    bool *PutWideToggle(const char *title, bool on);

    int Count() const { return Used; }
    NewuiGadget &Gadget(int i) { return Gadgets[i]; }
    const NewuiGadget &Gadget(int i) const { return Gadgets[i]; }
    void Clear();

  private:
    NewuiGadget *Put(int kind, const char *text, int id);
    NewuiGadget Gadgets[NEWUI_MAX_GADGETS] = {};
    int Used = 0;
    int GroupX = 0, GroupY = 0;
};

// What a test sees of the last window built: copied when it is run, closed and destroyed.
struct NewuiWindowRecord {
    char title[NEWUI_TEXT_LEN];
    int width, height;
    int flags;
    NewuiGadget gadgets[NEWUI_MAX_GADGETS];
    int gadget_count;
    int hotkeys[UI_MAX_HOTKEYS][2]; // key code, result
    int hotkey_count;
    int runs;    // RunModal calls
    bool open;   // between Open and Close
    bool closed; // Close was called
    bool destroyed;
};

// Set by the game once a person sits at its window. Windows that the game's own screens mark live are
// then drawn over the game and answer the person's keys: Enter chooses the first button, Escape
// cancels, a bound key gives its result. Unset (tests, a dedicated server) every window answers as below.
extern bool NewuiLive;

class NewuiStandinWindow : public UIPanel {
  public:
    // A live window is drawn and read from the keyboard while NewuiLive is set and no answer is queued.
    void SetLive(bool live) { Live = live; }
    ~NewuiStandinWindow() override;
    void Build(const char *title, int x, int y, int width, int height, int flags = 0);
    NewuiStandinSheet *PageSheet() { return &Sheet; }
    void Open();
    // One modal turn: the pressed button's result (or the result of a bound key), -1 when nothing was
    // chosen, -2 when a quit was requested.
    int RunModal();
    void Close();
    void Destroy();

  private:
    void Snapshot();
    int RunLiveTurn();
    void Draw() const;
    bool Live = false;
    char Title[NEWUI_TEXT_LEN] = {};
    int Width = 0, Height = 0, Flags = 0, Runs = 0;
    bool Built = false, IsOpen = false, WasClosed = false, Destroyed = false;
    NewuiStandinSheet Sheet;
};

// The answers RunModal gives, in order (at most 16 queued): a result with the toggles' boxes as the user
// left them (in the order the toggles were put; missing ones unchanged), or a key the user pressed. With
// none queued a window answers the result of its first button, -2 when it has none.
void newui_QueueAnswer(int result, std::initializer_list<bool> toggles = {});
void newui_QueueKey(int key);
// Runs at the start of each modal turn, before the answer is taken (what arrives meanwhile: network
// messages, a break); null none.
void newui_SetModalTurnHook(void (*hook)());
// Empties the queue and the record of the last window.
void newui_ResetWindows();
const NewuiWindowRecord &newui_LastWindow();
