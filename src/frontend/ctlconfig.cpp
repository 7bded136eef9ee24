/*
 * Runs the menu where the player rebinds keys and controllers and reorders the weapon lists, and
 * fills the name tables that binding texts come from. ctlconfig_ControllerMenu attaches three
 * pages, then passes each result id to the page on show, while ctlconfig_PageChanged tears down
 * one page and builds the next. Binding rows hold no binding of their own: they read it from
 * Controller at each paint, and edits are stored there at once. The pages share Menu and
 * ShownOption, which have meaning only while the menu runs. Bindings are loaded from the pilot
 * before the pages attach and saved back when the menu is left.
 */
#include "frontend/ctlconfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <cstring>

#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/app/appshell.h"
#include "core/ddio/forcefeedback.h"
#include "core/feedback/ffeffects.h"
#include "core/localization.h"
#include "core/trace.h"
#include "audio/sndlib/soundmanager.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uisystem.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "graphics/renderer/renderer.h"
#include "robots/weapon.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotprofile.h"

// Indexed by key code, with room for 15 characters and the terminator. A code without a name holds
// an empty string.
char KeyNameTable[256][16];

namespace {

struct KeyName {
    int code;
    const char *name;
};
const KeyName BuiltInKeyNames[] = {
    {14, "bspc"},     {15, "tab"},    {16, "q"},      {17, "w"},     {18, "e"},     {19, "r"},
    {20, "t"},        {21, "y"},      {22, "u"},      {23, "i"},     {24, "o"},     {25, "p"},
    {26, "["},        {27, "]"},      {28, "enter"},  {29, "lctrl"}, {30, "a"},     {31, "s"},
    {32, "d"},        {33, "f"},      {34, "g"},      {35, "h"},     {36, "j"},     {37, "k"},
    {38, "l"},        {39, ";"},      {40, "'"},      {41, "`"},     {42, "lshft"}, {43, "\\"},
    {44, "z"},        {45, "x"},      {46, "c"},      {47, "v"},     {48, "b"},     {49, "n"},
    {50, "m"},        {51, ","},      {52, "."},      {53, "/"},     {54, "rshft"}, {55, "pad*"},
    {56, "lalt"},     {57, "spc"},    {58, "caps"},   {69, "num"},   {70, "sclk"},  {71, "pad7"},
    {72, "pad8"},     {73, "pad9"},   {74, "pad-"},   {75, "pad4"},  {76, "pad5"},  {77, "pad6"},
    {78, "pad+"},     {79, "pad1"},   {80, "pad2"},   {81, "pad3"},  {82, "pad0"},  {83, "pad."},
    {156, "pad\x83"}, {157, "rctrl"}, {181, "pad/"},  {184, "ralt"}, {199, "home"}, {200, "up"},
    {201, "pgup"},    {203, "left"},  {205, "right"}, {207, "end"},  {208, "down"}, {209, "pgdn"},
    {210, "ins"},     {211, "del"},
};

// The keys "bindkey.str" renames, in the order of its strings.
const int RenamedKeys[] = {14,  15,  28,  29,  42,  54,  55,  56,  57,  58,  69,  70,  71,  72,
                           73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  156, 157, 181,
                           184, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211, 255};

const char *const BuiltInMouseButtons[6] = {"mse-l", "mse-r", "mse-c", "mse-b4", "msew-u", "msew-d"};
const char *const BuiltInMouseAxes[3] = {"mse-X", "mse-Y", "msewheel"};
const char *const BuiltInJoystickAxes[6] = {"X-axis", "Y-axis", "Z-axis", "R-axis", "U-axis", "V-axis"};
const char *const BuiltInHats[4] = {"pov-U", "pov-R", "pov-D", "pov-L"};

// The array's size comes from its type, so a name too long for its entry is cut and still
// terminated: in a 16-byte entry 15 characters remain.
template <size_t N> void SetName(char (&entry)[N], const char *name) {
    std::snprintf(entry, N, "%s", name);
}

void ResetKeyNames() {
    // Clearing the whole table first also removes names from codes that the built-in list does not
    // cover.
    std::memset(KeyNameTable, 0, sizeof KeyNameTable);
    for (const KeyName &k : BuiltInKeyNames)
        SetName(KeyNameTable[k.code], k.name);
}

// Keys have their names before the start-up loads the localised ones.
const struct KeyNamesAtStart {
    KeyNamesAtStart() { ResetKeyNames(); }
} KeyNamesAtStartUp;

// Puts the built-in names back before localised ones are laid over them, so a string file that is
// absent or too short leaves usable names in place.
void ResetNames() {
    ResetKeyNames();
    for (int i = 0; i < 6; i++)
        SetName(MouseButtonNames[i], BuiltInMouseButtons[i]);
    for (int i = 0; i < 3; i++)
        SetName(MouseAxisNames[i], BuiltInMouseAxes[i]);
    for (int i = 0; i < 6; i++)
        SetName(JoystickAxisNames[i], BuiltInJoystickAxes[i]);
    for (int i = 0; i < 4; i++)
        SetName(HatDirectionNames[i], BuiltInHats[i]);
}

// Calls rename(string index, text) for each string of the file; a missing file calls nothing.
template <typename F> void ForEachString(const char *file, F rename) {
    char **table = nullptr;
    int count = 0;
    if (!loc_LoadTableFile(file, &table, &count) || !table) return;
    // A null string is skipped but still counts, so later strings keep the index that decides
    // which name they replace.
    for (int i = 0; i < count; i++)
        if (table[i]) rename(i, table[i]);
    // The strings end with the table, so rename has to copy its text, as SetName does.
    loc_FreeTableFile(table, count);
}

} // namespace

void ctlconfig_LoadBindingNames() {
    ResetNames();
    // Language 0 and below keep the built-in names, and no string file is opened.
    if (loc_CurrentLanguage() <= 0) return;
    ForEachString("bindkey.str", [](int i, const char *text) {
        // The string's position picks the key through RenamedKeys: string 2 renames code 28,
        // "enter". The closing 255 renames nothing, and strings beyond the list are ignored.
        if (i < static_cast<int>(sizeof RenamedKeys / sizeof RenamedKeys[0]) && RenamedKeys[i] != 255)
            SetName(KeyNameTable[RenamedKeys[i]], text);
    });
    ForEachString("bindmse.str", [](int i, const char *text) {
        // One file serves two tables: strings 0 to 5 are buttons and 6 to 8 are axes, so string 7
        // renames axis 1.
        if (i < 6)
            SetName(MouseButtonNames[i], text);
        else if (i < 9)
            SetName(MouseAxisNames[i - 6], text);
    });
    ForEachString("bindjoy.str", [](int i, const char *text) {
        // Split like the mouse file, with six axes first and then four hat directions, so string 9
        // renames direction 3.
        if (i < 6)
            SetName(JoystickAxisNames[i], text);
        else if (i < 10)
            SetName(HatDirectionNames[i - 6], text);
    });
}

// Null means that the column has no controller, while an empty string means a binding without a
// name; ColumnText turns both into an empty string. The result points into a name table or comes
// from the controller, so the caller must not free it.
const char *ctlconfig_BindingText(int kind, int controller, int value) {
    if (controller == CTL_NO_CONTROLLER) return nullptr;
    if (kind < CTLSRC_JOYAXIS || kind > CTLSRC_HAT3) return "";
    // Keys bypass the controller, so their names are there even without one. The mask keeps the
    // index inside the 256 entries.
    if (kind == CTLSRC_KEY) return KeyNameTable[value & 0xFF];
    const char *name = Controller ? Controller->BindingName(kind, controller, value) : nullptr;
    return name ? name : "";
}

namespace {

// The OK and Cancel pair of the small dialogs, in a row at the place.
void PutOkCancel(newuiSheet *sheet, int x, int y) {
    sheet->PutLabel(nullptr, x, y, 1);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
}

// Runs the built window until OK or Cancel (or the end-of-level request); true for OK. The window is
// left up: closing it frees its sheet, so the caller reads the values first and then calls Close.
bool RunOkCancel(newuiFramedWindow &window, void (*other)(int result) = nullptr) {
    window.Display();
    int result;
    for (;;) {
        result = window.RunModal();
        // A quit ends the loop too but gives false, so callers treat it like Cancel and apply
        // nothing.
        if (result == UIID_OK || result == UIID_CANCEL || result == UIID_QUIT) break;
        if (other) other(result);
    }
    return result == UIID_OK;
}

void Close(newuiFramedWindow &window) {
    window.Withdraw();
    window.Dispose();
}

// The number equals KeyboardRowIds without a clash, because RunOkCancel takes this result in the
// dialog's own loop and it never gets to a page.
constexpr int SettingsJoystickPanel = 4096;

} // namespace

void ctlconfig_JoystickPanel() {
    // There is no system joystick panel here, so the note always shows.
    if (!app_RunJoystickControlPanel())
        newui_ShowMessage(loc_StringById(134), loc_StringById(789), MSGBOX_OK);
}

// The Put calls return pointers to values that the sheet owns and the gadgets change. Settings are
// read from them after OK and before Close; on Cancel they are dropped unread.
void ctlconfig_SettingsDialog() {
    trace_Record("ctlconfig_SettingsDialog");
    newuiFramedWindow window;
    window.Build(loc_StringById(115), 0, 0, 480, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    static const char Letters[6] = {'X', 'Y', 'Z', 'R', 'U', 'V'};
    // These units show the slider's 20 steps as 0.0 to 4.0, which makes one step 0.2, the factor
    // used when the values are stored.
    newuiSliderUnits units{};
    units.minimum.f = 0.0f;
    units.maximum.f = 4.0f;
    units.kind = NEWUI_UNITS_FLOAT;
    char title[64];
    // Rounds to the nearest step: 1.0 gives 5 and comes back as 1.0, while 1.25 gives 6 and comes
    // back as 1.2.
    auto step = [](float sensitivity) { return static_cast<int>(sensitivity * 5.0f + 0.5f); };
    int16_t *joystick[6] = {}, *mouse[2] = {};
    sheet->PutLabel(loc_StringById(351));
    for (int axis = 0; axis < 6; axis++) {
        loc_Format(title, sizeof title, 721, Letters[axis]);
        // The controller counts axes from 1, hence axis + 1 here and when storing. Without a
        // controller the slider shows 1.0.
        float s = Controller ? Controller->GetSensitivity(CTLSRC_JOYAXIS, axis + 1) : 1.0f;
        joystick[axis] = sheet->PutSlider(title, 20, step(s), &units);
    }
    sheet->PutLabel(loc_StringById(352), 0, 220);
    for (int axis = 0; axis < 2; axis++) {
        loc_Format(title, sizeof title, 721, Letters[axis]);
        float s = Controller ? Controller->GetSensitivity(CTLSRC_MOUSEAXIS, axis + 1) : 1.0f;
        mouse[axis] = sheet->PutSlider(title, 20, step(s), &units);
    }
    sheet->PutLabel(loc_StringById(744), 210, 0);
    uint8_t *joystickOn = sheet->PutToggle(loc_StringById(504), (CurrentPilot.controlFlags & 1) != 0);
    uint8_t *mouseOn = sheet->PutToggle(loc_StringById(479), (CurrentPilot.controlFlags & 2) != 0);
    sheet->PutLabel(loc_StringById(791), 210, 50);
    // Both options share the one value returned here: 0 for the first and 1 for the second.
    int32_t *mouseLook = sheet->PutFirstOption(loc_StringById(792));
    sheet->PutOption(loc_StringById(793));
    *mouseLook = CurrentPilot.mouseLook ? 1 : 0;
    sheet->PutLabel(nullptr, 210, 100);
    sheet->PutWideButton(loc_StringById(790), SettingsJoystickPanel);
    bool available = false, enabled = false;
    ddio_ForceQuery(&available, &enabled);
    // These stay null when their gadget is not shown, and the null is what later skips the
    // matching setting.
    uint8_t *forceOn = nullptr, *autoCenter = nullptr;
    int16_t *gain = nullptr;
    if (available) {
        sheet->PutLabel(loc_StringById(495), 210, 130);
        forceOn = sheet->PutToggle(loc_StringById(496), ffb_IsEnabled());
        if (ddio_ForceAutoCenter(0))
            autoCenter = sheet->PutToggle(loc_StringById(497), ffb_AutoCenterState());
        // The slider's 0 to 50 stands for a gain of 0.0 to 1.0: 0.5 shows as 25 and is stored as
        // 25 / 50.
        gain = sheet->PutSlider(loc_StringById(498), 50, static_cast<int>(ffb_Gain() * 50.0f + 0.5f));
    }
    PutOkCancel(sheet, 270, 288);
    // The panel button is answered inside the dialog's loop, so the dialog stays open with its
    // unsaved values.
    bool ok = RunOkCancel(window, [](int result) {
        if (result == SettingsJoystickPanel) ctlconfig_JoystickPanel();
    });
    if (!ok) {
        Close(window);
        return;
    }
    // Bit 1 is the joystick and bit 2 the mouse, so both switched on give 3.
    CurrentPilot.controlFlags = (*joystickOn ? 1 : 0) | (*mouseOn ? 2 : 0);
    if (Controller) {
        for (int axis = 0; axis < 6; axis++)
            Controller->SetSensitivity(CTLSRC_JOYAXIS, axis + 1, *joystick[axis] * 0.2f);
        for (int axis = 0; axis < 2; axis++)
            Controller->SetSensitivity(CTLSRC_MOUSEAXIS, axis + 1, *mouse[axis] * 0.2f);
    }
    CurrentPilot.mouseLook = *mouseLook == 1;
    if (forceOn) {
        if (*forceOn)
            ffb_Enable();
        else
            ffb_Disable();
    }
    if (autoCenter) {
        if (*autoCenter)
            ffb_AutoCenterOn();
        else
            ffb_AutoCenterOff();
    }
    if (gain) ffb_SetGain(*gain / 50.0f);
    Close(window);
}

void ctlconfig_KeyRampDialog() {
    trace_Record("ctlconfig_KeyRampDialog");
    newuiFramedWindow window;
    window.Build(loc_StringById(119), 0, 0, 384, 256, 0);
    newuiSheet *sheet = window.PageSheet();
    newuiSliderUnits units{};
    units.minimum.f = 0.0f;
    units.maximum.f = 1.0f;
    units.kind = NEWUI_UNITS_FLOAT;
    // Twenty steps of 0.05 cover the ramp from 0.0 to 1.0: step 7 stores 0.35.
    int16_t *ramp =
        sheet->PutSlider(loc_StringById(844), 20, static_cast<int>(KeyRampTime * 20.0f + 0.5f), &units);
    PutOkCancel(sheet, 180, 160);
    if (RunOkCancel(window)) KeyRampTime = *ramp * 0.05f;
    Close(window);
}

// The controller configuration menu ---------------------------------------------------------------------

namespace {

// A row's id is its page's base plus its function number. The bases are 256 apart, so the two
// pages' ids stay apart for functions below 256.
constexpr int KeyboardRowIds = 4096, ControllerRowIds = 4352;
constexpr int IdDefaults = 8192, IdSecond = 8193, IdSkipHotkey = 8194, IdUndo = 8195;
// Each weapon entry has a long and a tiny button, numbered by entry from these bases. The bases of
// one list are 32 apart, so a list may have at most 32 entries before its long ids run into its
// tiny ones.
constexpr int WeaponLongPrimary = 4608, WeaponTinyPrimary = 4640, WeaponLongSecondary = 4864,
              WeaponTinySecondary = 4896;
constexpr int OptionKeyboard = 10, OptionController = 11, OptionWeapons = 17, OptionLeave = 239;

// The caption is a string id. The position counts only for a heading; the rows after it are
// stacked below it.
struct PageEntry {
    int function, caption, x, y;
};
// The pages' lists as the player sees them: a heading (function -1) starts a column at its place.
const PageEntry KeyboardEntries[] = {
    {-1, 722, 0, 20},   {19, 258, 0, 0},   {22, 259, 0, 0}, {25, 274, 0, 0}, {59, 392, 0, 0},
    {61, 393, 0, 0},    {-1, 723, 0, 160}, {50, 353, 0, 0}, {63, 728, 0, 0}, {43, 283, 0, 0},
    {44, 345, 0, 0},    {45, 346, 0, 0},   {46, 347, 0, 0}, {47, 348, 0, 0}, {48, 349, 0, 0},
    {49, 350, 0, 0},    {65, 726, 0, 0},   {67, 727, 0, 0}, {69, 749, 0, 0}, {71, 750, 0, 0},
    {-1, 724, 295, 20}, {1, 260, 0, 0},    {2, 261, 0, 0},  {31, 282, 0, 0}, {23, 275, 0, 0},
    {8, 263, 0, 0},     {7, 264, 0, 0},    {4, 266, 0, 0},  {5, 267, 0, 0},  {-1, 725, 295, 160},
    {11, 270, 0, 0},    {10, 271, 0, 0},   {17, 272, 0, 0}, {16, 273, 0, 0}, {35, 276, 0, 0},
    {14, 268, 0, 0},    {13, 269, 0, 0},
};
// The same caption can stand for another function here: 258 is function 18 on this page and 19 on
// the keyboard page.
const PageEntry ControllerEntries[] = {
    {-1, 722, 0, 20},   {18, 258, 0, 0},   {21, 259, 0, 0},     {26, 274, 0, 0}, {60, 392, 0, 0},
    {62, 393, 0, 0},    {-1, 723, 0, 160}, {51, 353, 0, 0},     {64, 728, 0, 0}, {52, 283, 0, 0},
    {53, 345, 0, 0},    {54, 346, 0, 0},   {55, 347, 0, 0},     {56, 348, 0, 0}, {57, 349, 0, 0},
    {58, 350, 0, 0},    {66, 726, 0, 0},   {68, 727, 0, 0},     {70, 749, 0, 0}, {72, 750, 0, 0},
    {-1, 724, 295, 20}, {0, 280, 0, 0},    {33, 260, 0, 0},     {34, 261, 0, 0}, {32, 282, 0, 0},
    {3, 265, 0, 0},     {6, 262, 0, 0},    {24, 275, 0, 0},     {27, 266, 0, 0}, {28, 267, 0, 0},
    {29, 263, 0, 0},    {30, 264, 0, 0},   {-1, 725, 295, 200}, {9, 278, 0, 0},  {39, 270, 0, 0},
    {40, 271, 0, 0},    {15, 277, 0, 0},   {37, 272, 0, 0},     {38, 273, 0, 0}, {12, 281, 0, 0},
    {36, 276, 0, 0},    {41, 268, 0, 0},   {42, 269, 0, 0},
};
constexpr int KeyboardCount = sizeof KeyboardEntries / sizeof KeyboardEntries[0];
constexpr int ControllerCount = sizeof ControllerEntries / sizeof ControllerEntries[0];
// BindingPageState sizes its arrays for both pages by ControllerCount, so that has to stay the
// larger of the two.
static_assert(KeyboardCount == 37 && ControllerCount == 43);

} // namespace

// The slot is an index into the page's list with headings counted: function 19 is slot 1 on the
// keyboard page. The answer is -1 for a function that the page does not list.
int ctlconfig_FunctionSlot(int function, bool keyboard) {
    // Headings carry -1 themselves, so without this test a negative function would match the first
    // heading.
    if (function < 0) return -1;
    const PageEntry *entries = keyboard ? KeyboardEntries : ControllerEntries;
    int count = keyboard ? KeyboardCount : ControllerCount;
    for (int i = 0; i < count; i++)
        if (entries[i].function == function) return i;
    return -1;
}

namespace {

// One function's binding as the controller keeps it.
struct Binding {
    int kinds[2] = {0, 0};
    // Four bytes, from the lowest: value of column 0, value of column 1, controller of column 0,
    // controller of column 1.
    PackedBinding packed = CTL_NO_BINDING;
    uint8_t flags[2] = {0, 0};
};

// For a heading, or without a controller, the result is the default binding, so callers can read
// it without a test of their own.
Binding ReadBinding(int function) {
    Binding b;
    if (Controller && function >= 0) Controller->GetBinding(function, b.kinds, &b.packed, b.flags);
    return b;
}
void StoreBinding(int function, const Binding &b) {
    if (Controller && function >= 0) Controller->SetBinding(function, b.kinds, b.packed, b.flags);
}
int ColumnController(const Binding &b, int column) {
    return int(b.packed >> (16 + 8 * column)) & 0xFF;
}
int ColumnValue(const Binding &b, int column) {
    return int(b.packed >> (8 * column)) & 0xFF;
}
// Clears the column's two bytes and fills them again, leaving the other column alone. For column 1
// the shifts are 24 and 8, so controller 2 with value 5 sets 0x02000500.
void SetColumn(Binding &b, int column, int kind, int controller, int value) {
    b.kinds[column] = kind;
    int shiftController = 16 + 8 * column, shiftValue = 8 * column;
    b.packed = (b.packed & ~(0xFFu << shiftController) & ~(0xFFu << shiftValue)) |
               uint32_t(controller & 0xFF) << shiftController | uint32_t(value & 0xFF) << shiftValue;
}
// A column counts as empty by its controller, not its value, so the old value may stay in its
// byte.
void EmptyColumn(Binding &b, int column) {
    SetColumn(b, column, CTLSRC_NONE, CTL_NO_CONTROLLER, ColumnValue(b, column));
}
const char *ColumnText(const Binding &b, int column) {
    const char *text =
        ctlconfig_BindingText(b.kinds[column], ColumnController(b, column), ColumnValue(b, column));
    return text ? text : "";
}
// Null when no definition has this function; CaptureKind tests for that.
const ControlFunctionDef *DefaultOf(int function) {
    for (const ControlFunctionDef &d : ControlFunctionDefs)
        if (d.id == function) return &d;
    return nullptr;
}

// The row art the rows share: loaded by the first row built, released by the last torn down.
struct RowArt {
    UIImageItem *small = nullptr, *smallLit = nullptr, *tiny = nullptr, *tinyLit = nullptr;
    int users = 0;
} Art;

} // namespace

// One line of a binding page: a "?" button, a caption and a button for each of the two bindings,
// or just the caption for a heading. Input sets Action, and HandleBindingPage reads it when the
// row's id arrives as a result, then sets it back to 255.
class BindingRow : public UIControl {
  public:
    // Where the caption and the two binding buttons start.
    static constexpr int CaptionAt = 28, ButtonsAt = 132;
    void Build(UIPanel *panel, int caption, int x, int y, int function, int id) {
        if (Art.users++ == 0) {
            Art.small = newui_LoadBitmap("SmallButton.kgf");
            Art.smallLit = newui_LoadBitmap("SmallButtonLit.kgf");
            Art.tiny = newui_LoadBitmap("TinyButton.kgf");
            Art.tinyLit = newui_LoadBitmap("TinyButtonLit.kgf");
        }
        // Layout reads the caption, the function and the art's sizes, so these are in place before
        // the base Build takes over.
        Caption = caption;
        Function = function;
        Action = 255;
        Column = 0;
        Glow = 250;
        GlowStep = 0;
        UIControl::Build(panel, id, x, y, 10, 10, 0);
        // A heading does nothing when chosen, so it is disabled.
        if (function < 0) Disabled = 1;
    }
    // The fallback sizes let a row be laid out and clicked even when its art did not load.
    int SmallWidth() const { return Art.small ? Art.small->PixelWidth() : 64; }
    int SmallHeight() const { return Art.small ? Art.small->PixelHeight() : 16; }
    int TinyWidth() const { return Art.tiny ? Art.tiny->PixelWidth() : 16; }
    int TinyHeight() const { return Art.tiny ? Art.tiny->PixelHeight() : 16; }

    void Layout() override {
        // With the fallback width of 64 this is 2 * 64 + 132 + 4 = 264.
        W = SmallWidth() * 2 + ButtonsAt + 4;
        UITextItem caption(SMALL_UI_FONT, loc_StringById(Caption), 0x00FF00, 255);
        H = caption.PixelHeight();
        // A row of buttons is as high as they are, or each row's buttons would lie over the next row's.
        if (Function >= 0) H = std::max({H, SmallHeight(), TinyHeight()});
    }
    void FocusGained() override {
        Glow = 250;
        // Added in eight bits, 231 works as -25: 250 + 231 wraps to 225.
        GlowStep = 231;
        Column = 0;
    }
    void FocusLost() override {
        Glow = 250;
        GlowStep = 0;
    }
    void Paint() override {
        bool focused = Focused != 0;
        UITextItem caption(SMALL_UI_FONT, loc_StringById(Caption), 0x00FF00, focused ? Glow : 255);
        if (Function < 0) {
            caption.PaintAt(0, 0, UI_DRAW_PLAIN);
            return;
        }
        // Column 2 stands for the edit button here; 0 and 1 are the bindings.
        UIImageItem *tiny = focused && Column == 2 ? Art.tinyLit : Art.tiny;
        if (tiny) tiny->PaintAt(0, 0, UI_DRAW_PLAIN);
        UITextItem mark(SMALL_UI_FONT, "?", 0xFFFFFF, 255);
        mark.PaintAt((TinyWidth() - mark.PixelWidth()) / 2, (TinyHeight() - mark.PixelHeight()) / 2,
                     UI_DRAW_PLAIN);
        caption.PaintAt(CaptionAt, (H - caption.PixelHeight()) / 2, UI_DRAW_PLAIN);
        // Read afresh at each paint, so a binding taken away by another row disappears here
        // without any notice.
        Binding b = ReadBinding(Function);
        for (int column = 0; column < 2; column++) {
            // With the fallback width the columns start at 132 and 198.
            int x = ButtonsAt + column * (SmallWidth() + 2);
            UIImageItem *art = focused && Column == column ? Art.smallLit : Art.small;
            if (art) art->PaintAt(x, 0, UI_DRAW_PLAIN);
            UITextItem text(SMALL_UI_FONT, ColumnText(b, column), 0xFFFFFF, 255);
            text.PaintAt(x + (SmallWidth() - text.PixelWidth()) / 2, (SmallHeight() - text.PixelHeight()) / 2,
                         UI_DRAW_PLAIN);
        }
        if (focused) {
            // The caption's alpha swings between 250 and 25 in steps of 25, one step per paint, so
            // its pace follows the frame rate. Both ends are reached exactly, since 250 is ten
            // steps.
            Glow = static_cast<uint8_t>(Glow + GlowStep);
            if (Glow <= 25)
                GlowStep = 25;
            else if (Glow >= 250)
                GlowStep = 231;
        }
    }
    void KeyPressed(int key) override {
        if (Function < 0) return;
        if (key == KEY_LEFT) {
            Column = 0;
        } else if (key == KEY_RIGHT) {
            // Only columns 0 and 1 are reached with the arrows; Column becomes 2 through a click
            // on the edit button.
            Column = 1;
        } else if (key == (0x35 | KeyModShift)) {
            Action = 2;
            Choose();
        } else if (key == (KEY_C | KeyModAlt) && Column < 2) {
            // The whole binding is read, changed and stored, because the controller takes both
            // columns together.
            Binding b = ReadBinding(Function);
            EmptyColumn(b, Column);
            StoreBinding(Function, b);
        } else if (key == KEY_ENTER) {
            Action = Column < 2 ? Column : 2;
        }
    }
    // What lies under the mouse: 2 the edit button, 0 or 1 a column, 255 nothing.
    int HitAt(int x, int y) const {
        if (x >= 0 && x < TinyWidth() && y >= 0 && y < TinyHeight()) return 2;
        if (y < 0 || y >= SmallHeight()) return 255;
        // The two-pixel gap belongs to the left button: with a width of 64, column 0 covers 132 to
        // 197 and column 1 covers 198 to 261.
        if (x >= ButtonsAt && x < ButtonsAt + 2 + SmallWidth()) return 0;
        if (x >= ButtonsAt + 2 + SmallWidth() && x < ButtonsAt + 2 + 2 * SmallWidth()) return 1;
        return 255;
    }
    int MouseHit() const {
        // The mouse position is relative to the screen, so the owner's corner and the row's own
        // are taken off before the hit test.
        int x = UI.mouseX - (Owner ? Owner->X : 0) - X, y = UI.mouseY - (Owner ? Owner->Y : 0) - Y;
        return HitAt(x, y);
    }
    void ButtonPressed(int button) override {
        if (button != 1 || Function < 0) return;
        int hit = MouseHit();
        if (hit == 255) return;
        Column = static_cast<uint8_t>(hit);
        Pressed = static_cast<uint8_t>(hit);
        TakeCapture();
    }
    void ButtonReleased(int button) override {
        if (button != 1) return;
        DropCapture();
        // A click counts only when it is released over the part where it began, so the player can
        // slide off to call it off.
        if (Pressed != 255 && MouseHit() == Pressed) {
            Action = Pressed;
            Choose();
        }
        Pressed = 255;
    }
    void Teardown() override {
        // The last row sets the pointers back to null after releasing the art, and the next first
        // row loads it again.
        if (Art.users > 0 && --Art.users == 0) {
            for (UIImageItem **item : {&Art.small, &Art.smallLit, &Art.tiny, &Art.tinyLit}) {
                if (*item) newui_ReleaseBitmap(*item);
                *item = nullptr;
            }
        }
    }

    int Caption = 0;
    int Function = -1;
    // 255 none, 0 or 1 a column, 2 the edit dialog.
    uint8_t Action = 255;
    uint8_t Column = 0;
    uint8_t Glow = 250, GlowStep = 0;
    uint8_t Pressed = 255;
};

// The box that waits for the input to bind, with its pulsing mark.
class BindingPrompt : public newuiNoticeWindow {
  public:
    ~BindingPrompt() override = default;
    // Kind picks the help text here and decides later which inputs WaitForInput listens for.
    void Setup(const char *title, int kind) {
        Build(title, MSGBOX_CHOICES);
        Kind = kind;
        newuiSheet *sheet = PageSheet();
        if (kind == CTLSRC_JOYAXIS || kind == CTLSRC_MOUSEAXIS) {
            sheet->PutLabel(loc_StringById(777), 40, 20);
            sheet->PutPrintfLabel("%s", loc_StringById(778));
        } else if (kind == CTLSRC_KEY) {
            sheet->PutLabel(loc_StringById(774), 40, 20);
        } else {
            sheet->PutLabel(loc_StringById(775), 40, 20);
            sheet->PutPrintfLabel("%s", loc_StringById(776));
        }
    }
    void PaintBackground() override {
        newuiNoticeWindow::PaintBackground();
        UITextItem mark(LARGE_UI_FONT, "?", 0xFFFFFF,
                        static_cast<uint8_t>(std::clamp(Pulse * 8 + 127, 0, 255)));
        mark.PaintAt(16, 60, UI_DRAW_PLAIN);
    }
    // The wait; false when it ended without an input (Esc for a device, a quit).
    bool WaitForInput(int *value, int *controller, int *kind) {
        Pulse = 16;
        int direction = -1;
        // What is switched here is switched back after the loop, so the loop must be left by break
        // and not by return.
        ui_CursorOff();
        // The rest before listening gives a key or button that opened the prompt time to come up
        // again.
        timer_SleepMs(300);
        controls_Resume();
        Sheet().BuildLive();
        bool found = false, done = false;
        // Counts down after a button is found: set to 1, it lets two more frames pass before the
        // wait ends. It also stops further detection, so the first input found is kept.
        int endIn = -1;
        float last = timer_Seconds();
        while (!done) {
            if (GameApp) GameApp->PumpMessages();
            if (UiCloseRequest || AppQuitRequested) break;
            // The mask drops the modifier bits, so Shift with a letter binds the plain letter.
            // Zero means that no key was waiting.
            int key = ddio_NextQueuedKey() & 0xFF;
            // When a key is asked for, Esc is an answer like any other; it ends the wait only for
            // device inputs.
            if (Kind == CTLSRC_KEY) {
                if (key) {
                    *value = key;
                    *controller = 0;
                    *kind = CTLSRC_KEY;
                    found = done = true;
                }
            } else if (key == KEY_ESC) {
                break;
            } else if (Controller && endIn < 0) {
                const int axes[] = {CTLSRC_JOYAXIS, CTLSRC_MOUSEAXIS};
                const int buttons[] = {CTLSRC_MOUSEBUTTON, CTLSRC_HAT0, CTLSRC_HAT1,
                                       CTLSRC_HAT2,        CTLSRC_HAT3, CTLSRC_JOYBUTTON};
                // The kind asked for chooses a group, not one device: a joystick axis may be
                // replaced by a mouse axis. That is why the kind found is handed back as well.
                bool axis = Kind == CTLSRC_JOYAXIS || Kind == CTLSRC_MOUSEAXIS;
                const int *tries = axis ? axes : buttons;
                int count = axis ? 2 : 6;
                for (int i = 0; i < count; i++) {
                    // The result is packed like column 0 of a binding, with the value in the
                    // lowest byte and the controller in the third.
                    PackedBinding b = Controller->DetectInput(tries[i]);
                    if (b == CTL_NO_BINDING) continue;
                    *value = int(b & 0xFF);
                    *controller = int(b >> 16) & 0xFF;
                    *kind = tries[i];
                    found = true;
                    break;
                }
                if (found) {
                    if (axis)
                        done = true;
                    else
                        endIn = 1;
                }
            } else if (endIn >= 0 && endIn-- == 0) {
                done = true;
            }
            Pulse += direction;
            if (Pulse <= -15 || Pulse >= 16) direction = -direction;
            newui_PaintFrame();
            renderer_Flip();
            // Paced like every UI frame, so the wait never spins.
            float now = timer_Seconds();
            // Aims at 20 frames a second: after 20 ms of work it sleeps about 30 ms. A frame that
            // overran still sleeps 1 ms.
            float left = 0.05f - (now - last);
            timer_SleepMs(left > 0 ? static_cast<uint32_t>(std::ceil(left * 1000.0f)) : 1);
            last = timer_Seconds();
        }
        Sheet().DropLive();
        controls_Suspend();
        ui_CursorOn();
        // The click or key just bound must not also act on the menu underneath, so pending input
        // is dropped.
        ddio_FlushMouse();
        ui_ResetInput();
        return found;
    }
    int Pulse = 16;

  private:
    newuiSheet &Sheet() { return *PageSheet(); }
    int Kind = 0;
};

namespace {

// The page that a row's function belongs to decides the kind a cleared column takes again: a key on the
// keyboard page, the default definition's device kind on the controller page.
int CaptureKind(const BindingRow *row, const Binding &b, int column) {
    int kind = b.kinds[column];
    // A column that is still bound keeps its own kind; the rules below serve the cleared ones.
    if (kind >= CTLSRC_JOYAXIS && kind <= CTLSRC_HAT3) return kind;
    if (row->Id >= KeyboardRowIds && row->Id < ControllerRowIds) return CTLSRC_KEY;
    const ControlFunctionDef *d = DefaultOf(row->Function);
    int fallback = d ? d->source_kind[column] : 0;
    // A default that is a key, or no known kind, is not accepted for a controller row.
    if (fallback < CTLSRC_JOYAXIS || fallback > CTLSRC_HAT3 || fallback == CTLSRC_KEY) return 0;
    return fallback;
}

} // namespace

// True does not mean that a new input came: after Esc the outputs hold the column's old binding.
// False means a heading, no kind to ask for, or a closing program, and the outputs may then be
// unset, so the caller must not read them.
bool ctlconfig_AskBinding(BindingRow *row, int *value, int *controller, int *kind, int *column) {
    if (!row || row->Function < 0) return false;
    // The edit button is no column, so a row whose Column is 2 asks for the first one.
    int c = row->Column < 2 ? row->Column : 0;
    Binding b = ReadBinding(row->Function);
    int capture = CaptureKind(row, b, c);
    if (capture < CTLSRC_JOYAXIS || capture > CTLSRC_HAT3) return false;
    *value = ColumnValue(b, c);
    *controller = ColumnController(b, c);
    *kind = b.kinds[c];
    *column = c;
    BindingPrompt prompt;
    prompt.Setup(loc_StringById(row->Caption), capture);
    prompt.Display();
    // The wait works on copies, so the outputs change only once an input was found.
    int newValue = *value, newController = *controller, newKind = *kind;
    bool found = prompt.WaitForInput(&newValue, &newController, &newKind);
    prompt.Withdraw();
    prompt.Dispose();
    if (UiCloseRequest || AppQuitRequested) return false;
    if (found) {
        *value = newValue;
        *controller = newController;
        *kind = newKind;
    }
    return true;
}

// Gives an input to one function and takes it from the others on the same page. If key 30 belongs
// to function 19 and is given to 22, function 19 loses that column first, and then 22 receives it.
void ctlconfig_ApplyBinding(int function, int value, int kind, int controller, int column) {
    if (function < 0 || controller == CTL_NO_CONTROLLER || kind == CTLSRC_NONE || column < 0 || column > 1)
        return;
    // The kind decides which page's list is searched, so a key never disturbs the controller
    // functions.
    bool keys = kind == CTLSRC_KEY;
    const PageEntry *entries = keys ? KeyboardEntries : ControllerEntries;
    int count = keys ? KeyboardCount : ControllerCount;
    for (int i = 0; i < count; i++) {
        int other = entries[i].function;
        if (other < 0) continue;
        Binding b = ReadBinding(other);
        bool changed = false;
        // Kind, value and controller must all agree, since two devices can use the same value.
        for (int c = 0; c < 2; c++)
            if (b.kinds[c] == kind && ColumnValue(b, c) == value && ColumnController(b, c) == controller) {
                EmptyColumn(b, c);
                changed = true;
            }
        if (changed) StoreBinding(other, b);
    }
    // Read after the loop, which may just have emptied the other column of this same function; an
    // earlier copy would bring the duplicate back.
    Binding b = ReadBinding(function);
    SetColumn(b, column, kind, controller, value);
    b.flags[column] = 0;
    StoreBinding(function, b);
}

// Changes are made to a local copy of the binding, and a single store after OK hands both columns
// over together.
void ctlconfig_EditBindingDialog(int function) {
    if (function < 0) return;
    Binding b = ReadBinding(function);
    newuiFramedWindow window;
    window.Build(nullptr, 0, 0, 320, 192, 0);
    newuiSheet *sheet = window.PageSheet();
    int kind = b.kinds[0] ? b.kinds[0] : b.kinds[1];
    int kindText = kind == CTLSRC_JOYAXIS || kind == CTLSRC_MOUSEAXIS ? 296 : kind == CTLSRC_KEY ? 145 : 306;
    sheet->PutLabel(loc_StringById(383), 0, 0);
    sheet->PutPrintfLabel("%s", loc_StringById(kindText));
    uint8_t *clear[2] = {}, *invert[2] = {};
    char line[128];
    for (int c = 0; c < 2; c++) {
        // An empty column gets no toggles, and its null pointers make the code after OK pass it
        // by.
        if (ColumnController(b, c) == CTL_NO_CONTROLLER) continue;
        loc_Format(line, sizeof line, c == 0 ? 308 : 309, ColumnText(b, c));
        sheet->PutPrintfLabel("%s", line);
        clear[c] = sheet->PutToggle("Clear", false);
        invert[c] = sheet->PutToggle("Invert", (b.flags[c] & 1) != 0);
    }
    PutOkCancel(sheet, 116, 110);
    if (RunOkCancel(window)) {
        for (int c = 0; c < 2; c++) {
            if (!clear[c]) continue;
            // Invert is the lowest flag bit; the other bits stay as they were read.
            b.flags[c] = static_cast<uint8_t>((b.flags[c] & ~1) | (*invert[c] ? 1 : 0));
            if (*clear[c]) EmptyColumn(b, c);
        }
        StoreBinding(function, b);
    }
    Close(window);
}

// The pages -----------------------------------------------------------------------------------------------

namespace {

struct BindingPageState {
    bool keyboard = false;
    newuiSheet *sheet = nullptr;
    BindingRow *rows[ControllerCount] = {};
    int rowCount = 0;
    // Runs parallel to the page's entry list, headings included, and holds the bindings that Undo
    // puts back.
    Binding captured[ControllerCount];
};
BindingPageState KeyboardState, ControllerState;

struct WeaponPageState {
    newuiSheet *sheet = nullptr;
    // The page owns these gadgets; ctlconfig_WeaponPageTeardown disposes of them and deletes them.
    std::vector<UIControl *> gadgets;
    // The entry and list of the weapon waiting for its new place, both -1 when none is picked.
    int picked = -1, pickedList = -1;
    int hotkeysBefore = 0;
    bool built = false;
};
WeaponPageState WeaponState;

// Points at a local of ctlconfig_ControllerMenu and is null outside it, so page functions may be
// called only while that runs.
newuiPanedMenu *Menu = nullptr;
// The option whose page is built at the moment, or -1 when none is.
int ShownOption = -1;

const PageEntry *EntriesOf(const BindingPageState &s, int *count) {
    *count = s.keyboard ? KeyboardCount : ControllerCount;
    return s.keyboard ? KeyboardEntries : ControllerEntries;
}

void AttachBindingPage(BindingPageState &s, int option, int title, int capacity) {
    s.sheet = Menu->AddSheetOption(option, loc_StringById(title), capacity);
    s.rowCount = 0;
    int count;
    const PageEntry *entries = EntriesOf(s, &count);
    // Undo goes back to this moment, the opening of the menu, and not to the last change of page.
    // A heading yields an empty binding that StoreBinding later ignores.
    for (int i = 0; i < count; i++)
        s.captured[i] = ReadBinding(entries[i].function);
    if (!s.sheet) return;
    s.sheet->PutLabel(nullptr, 0, 4, 1);
    s.sheet->PutWideButton(loc_StringById(396), IdDefaults);
    s.sheet->PutWideButton(loc_StringById(89), IdSecond);
    s.sheet->PutWideButton(loc_StringById(801), IdUndo);
    // The two lines of help stand beside the page's title, above the buttons: at the height of the first
    // rows they would lie over the column of rows that starts at 295.
    s.sheet->PutLabel(loc_StringById(s.keyboard ? 842 : 843), 280, -18);
    s.sheet->PutLabel(loc_StringById(841), 280, -8);
}

void BuildBindingPage(BindingPageState &s) {
    int count;
    const PageEntry *entries = EntriesOf(s, &count);
    // Rows are children of the menu and not of the sheet, so the sheet's origin is added by hand.
    int originX = s.sheet ? s.sheet->OriginX : 0, originY = s.sheet ? s.sheet->OriginY : 0;
    int x = originX, y = originY;
    int base = s.keyboard ? KeyboardRowIds : ControllerRowIds;
    s.rowCount = 0;
    for (int i = 0; i < count; i++) {
        const PageEntry &e = entries[i];
        // A heading moves the pen to its own place, and what follows stacks below with two pixels
        // between: a row 16 high moves the next one down by 18.
        if (e.function < 0) {
            x = originX + e.x;
            y = originY + e.y;
        }
        auto *row = new BindingRow;
        // Function 19 on the keyboard page gets id 4115, and function 18 on the controller page
        // gets 4370. Headings get -1, which matches no result.
        row->Build(Menu, e.caption, x, y, e.function, e.function >= 0 ? e.function + base : -1);
        y += row->H + 2;
        s.rows[s.rowCount++] = row;
    }
}

// With the count at zero a second call does nothing, and the entries are nulled so that no deleted
// row is reached through them.
void TeardownBindingPage(BindingPageState &s) {
    for (int i = 0; i < s.rowCount; i++) {
        s.rows[i]->Dispose();
        delete s.rows[i];
        s.rows[i] = nullptr;
    }
    s.rowCount = 0;
}

void HandleBindingPage(BindingPageState &s, int result) {
    int base = s.keyboard ? KeyboardRowIds : ControllerRowIds;
    if (result >= base && result < base + CTL_MAX_FUNCTIONS) {
        for (int i = 0; i < s.rowCount; i++) {
            BindingRow *row = s.rows[i];
            if (row->Id != result) continue;
            // Action 2 is the edit dialog; any other value asks for a new input for the column
            // that the row has lit.
            if (row->Action == 2) {
                ctlconfig_EditBindingDialog(row->Function);
            } else {
                int value, controller, kind, column;
                if (ctlconfig_AskBinding(row, &value, &controller, &kind, &column))
                    ctlconfig_ApplyBinding(row->Function, value, kind, controller, column);
            }
            // A used Action must not linger, or the next result of this row could open the wrong
            // dialog.
            row->Action = 255;
            break;
        }
    } else if (result == IdDefaults) {
        if (!Controller) return;
        for (const ControlFunctionDef &d : ControlFunctionDefs)
            if ((d.source_kind[0] == CTLSRC_KEY) == s.keyboard) Controller->DefineFunction(d);
    } else if (result == IdSecond) {
        if (s.keyboard)
            ctlconfig_KeyRampDialog();
        else
            ctlconfig_SettingsDialog();
    } else if (result == IdUndo) {
        // Only bindings come back; sensitivities and the key ramp set in the dialogs are not part
        // of the capture.
        int count;
        const PageEntry *entries = EntriesOf(s, &count);
        for (int i = 0; i < count; i++)
            StoreBinding(entries[i].function, s.captured[i]);
    }
}

// The weapon order page ----------------------------------------------------------------------------------

int OrderEntry(int list, int i) {
    return list == 0 ? weapon_PrimaryOrderEntry(i) : weapon_SecondaryOrderEntry(i);
}
void SetOrderEntry(int list, int i, int value) {
    if (list == 0)
        weapon_SetPrimaryOrderEntry(i, value);
    else
        weapon_SetSecondaryOrderEntry(i, value);
}

void WeaponLabel(int text, int x, int y) {
    auto *label = new UIFitLabel;
    UITextItem item(SMALL_UI_FONT, loc_StringById(text), 0xFFFFFF, 255);
    int originX = WeaponState.sheet ? WeaponState.sheet->OriginX : 0;
    int originY = WeaponState.sheet ? WeaponState.sheet->OriginY : 0;
    label->BuildAt(Menu, &item, originX + x, originY + y, 0);
    WeaponState.gadgets.push_back(label);
}

// The button's position is relative to the sheet. It joins the gadget list, which is what gets it
// deleted when the page is torn down or rebuilt.
void WeaponButton(int id, const char *title, int x, int y, bool tiny) {
    auto *b = new newuiArtButton;
    int originX = WeaponState.sheet ? WeaponState.sheet->OriginX : 0;
    int originY = WeaponState.sheet ? WeaponState.sheet->OriginY : 0;
    if (tiny)
        b->BuildTiny(Menu, id, title, originX + x, originY + y);
    else
        b->Build(Menu, id, title, originX + x, originY + y, NEWUI_BTN_LONG);
    WeaponState.gadgets.push_back(static_cast<UIPushButton *>(b));
}

} // namespace

void ctlconfig_WeaponEntryText(int value, char *out, int size) {
    // The low byte of an order value picks the weapon's name, and a separate flag marks an entry
    // as manual, which wraps the name in string 122.
    const char *name = loc_StringById(WEAPON_NAME_STRINGS + (value & 0xFF));
    if (value & WEAPON_ORDER_MANUAL)
        loc_Format(out, static_cast<size_t>(size), 122, name);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", name);
}

void ctlconfig_KeyboardPageAttach() {
    // Has to be set before attaching, because the flag selects the entry list, the labels and the
    // ids. The controller page relies on its default of false.
    KeyboardState.keyboard = true;
    AttachBindingPage(KeyboardState, OptionKeyboard, 136, 32);
}
void ctlconfig_KeyboardPageBuild() {
    BuildBindingPage(KeyboardState);
}
void ctlconfig_KeyboardPageTeardown() {
    TeardownBindingPage(KeyboardState);
}
void ctlconfig_KeyboardPageHandle(int result) {
    HandleBindingPage(KeyboardState, result);
}
void ctlconfig_ControllerPageAttach() {
    AttachBindingPage(ControllerState, OptionController, 137, 32);
}
void ctlconfig_ControllerPageBuild() {
    BuildBindingPage(ControllerState);
}
void ctlconfig_ControllerPageTeardown() {
    TeardownBindingPage(ControllerState);
}
void ctlconfig_ControllerPageHandle(int result) {
    HandleBindingPage(ControllerState, result);
}

void ctlconfig_WeaponPageAttach() {
    // A fresh state drops a pick left over from an earlier visit to the menu.
    WeaponState = WeaponPageState{};
    WeaponState.sheet = Menu->AddSheetOption(OptionWeapons, loc_StringById(164), 4);
    if (!WeaponState.sheet) return;
    WeaponState.sheet->PutLabel(loc_StringById(381), 0, 30);
    WeaponState.sheet->PutLabel(loc_StringById(382), 0, 45);
}

void ctlconfig_WeaponPageBuild() {
    // Teardown returns to this count, so rebuilding the page does not pile up one more hotkey each
    // time.
    WeaponState.hotkeysBefore = Menu->HotkeysUsed;
    Menu->AddHotkey(KEY_C | KeyModAlt, IdSkipHotkey);
    WeaponButton(IdDefaults, loc_StringById(396), 0, 4, false);
    WeaponLabel(386, 70, 142);
    WeaponLabel(387, 340, 142);
    WeaponLabel(388, 70, 159);
    WeaponLabel(388, 340, 159);
    char text[128];
    for (int list = 0; list < 2; list++) {
        int x = list == 0 ? 70 : 340;
        for (int i = 0; i < WEAPON_ORDER_ENTRIES; i++) {
            int value = OrderEntry(list, i);
            // An unset entry gets no buttons but keeps its line free, so the button numbers still
            // match the entries.
            if (value < 0 || value == 0xFFFF) continue;
            // Lines are 12 pixels apart: entry 3 stands at 170 + 36 = 206.
            int y = 170 + 12 * i;
            WeaponButton((list == 0 ? WeaponTinyPrimary : WeaponTinySecondary) + i, "X", x, y, true);
            ctlconfig_WeaponEntryText(value, text, sizeof text);
            WeaponButton((list == 0 ? WeaponLongPrimary : WeaponLongSecondary) + i, text, x + 28, y, false);
        }
    }
    WeaponLabel(389, 70, 292);
    WeaponLabel(389, 340, 292);
    // A picked weapon can move only within its own list, so the other list is disabled until it is
    // put down.
    if (WeaponState.picked >= 0) {
        int other = WeaponState.pickedList == 0 ? 1 : 0;
        for (UIControl *g : WeaponState.gadgets) {
            int id = g->Id;
            // The span of 64 takes in both the long ids and the tiny ids, which start 32 higher.
            bool inOther = other == 0 ? (id >= WeaponLongPrimary && id < WeaponLongPrimary + 64)
                                      : (id >= WeaponLongSecondary && id < WeaponLongSecondary + 64);
            if (inOther) g->Disabled = 1;
        }
        WeaponLabel(848, 70, 122);
    }
    WeaponState.built = true;
}

void ctlconfig_WeaponPageTeardown() {
    // Makes the call harmless when the page was never built or is already torn down.
    if (!WeaponState.built) return;
    for (UIControl *g : WeaponState.gadgets) {
        g->Dispose();
        delete g;
    }
    WeaponState.gadgets.clear();
    Menu->HotkeysUsed = WeaponState.hotkeysBefore;
    WeaponState.built = false;
}

namespace {
// Deletes the gadgets and makes new ones, so a gadget pointer taken before this call must not be
// used after it.
void RebuildWeapons() {
    ctlconfig_WeaponPageTeardown();
    ctlconfig_WeaponPageBuild();
}
void ToggleSkip(int list, int i) {
    int value = OrderEntry(list, i);
    if (value < 0) return;
    // Exclusive or flips just the flag, so a second press puts the entry back as it was.
    SetOrderEntry(list, i, value ^ WEAPON_ORDER_MANUAL);
}
// The list and entry of a weapon button id; false for another id.
bool WeaponButtonOf(int id, int *list, int *entry, bool *tiny) {
    const int starts[4] = {WeaponLongPrimary, WeaponTinyPrimary, WeaponLongSecondary, WeaponTinySecondary};
    for (int k = 0; k < 4; k++)
        if (id >= starts[k] && id < starts[k] + WEAPON_ORDER_ENTRIES) {
            *list = k < 2 ? 0 : 1;
            *tiny = k == 1 || k == 3;
            *entry = id - starts[k];
            return true;
        }
    return false;
}
} // namespace

// Moving a weapon takes two presses on long buttons: the first picks an entry, the second names
// its new place in the same list. Each change rebuilds the page, since the button texts are fixed
// when they are built.
void ctlconfig_WeaponPageHandle(int result) {
    int list, entry;
    bool tiny;
    if (result == IdDefaults) {
        weapon_ResetOrderLists();
        WeaponState.picked = WeaponState.pickedList = -1;
        RebuildWeapons();
    } else if (result == IdSkipHotkey) {
        UIControl *focus = Menu->Focus;
        // The hotkey names no entry, so the focused button supplies it. As with the tiny buttons,
        // it does nothing while a weapon is picked.
        if (WeaponState.picked < 0 && focus && WeaponButtonOf(focus->Id, &list, &entry, &tiny)) {
            ToggleSkip(list, entry);
            RebuildWeapons();
        }
    } else if (WeaponButtonOf(result, &list, &entry, &tiny)) {
        if (tiny) {
            if (WeaponState.picked >= 0) return;
            ToggleSkip(list, entry);
            RebuildWeapons();
        } else if (WeaponState.picked < 0) {
            WeaponState.picked = entry;
            WeaponState.pickedList = list;
            UIControl *focus = Menu->Focus;
            // The id is noted before the rebuild deletes the focused gadget, and the new gadget
            // with that id then gets the focus, so the player goes on from the same line.
            int focusId = focus ? focus->Id : -1;
            RebuildWeapons();
            for (UIControl *g : WeaponState.gadgets)
                if (g->Id == focusId) Menu->SetFocusGadget(g);
        } else if (list == WeaponState.pickedList) {
            int from = WeaponState.picked;
            // Choosing the picked entry again puts it down without changing the order.
            if (entry != from) {
                // Saved first, because the shift overwrites its place. Moving entry 3 to 1 turns A
                // B C D into A D B C; moving 0 to 2 gives B C A D.
                int value = OrderEntry(list, from);
                if (from > entry)
                    for (int i = from; i > entry; i--)
                        SetOrderEntry(list, i, OrderEntry(list, i - 1));
                else
                    for (int i = from; i < entry; i++)
                        SetOrderEntry(list, i, OrderEntry(list, i + 1));
                SetOrderEntry(list, entry, value);
            }
            WeaponState.picked = WeaponState.pickedList = -1;
            RebuildWeapons();
        }
    }
}

namespace {

void Nothing() {}

// The order counts: PageOf and ctlconfig_ControllerMenu pick the pages by index, 0 for the
// keyboard, 1 for the controller and 2 for the weapons.
const ControllerPage Pages[3] = {
    {ctlconfig_KeyboardPageAttach, Nothing, ctlconfig_KeyboardPageBuild, ctlconfig_KeyboardPageTeardown,
     ctlconfig_KeyboardPageHandle},
    {ctlconfig_ControllerPageAttach, Nothing, ctlconfig_ControllerPageBuild, ctlconfig_ControllerPageTeardown,
     ctlconfig_ControllerPageHandle},
    {ctlconfig_WeaponPageAttach, Nothing, ctlconfig_WeaponPageBuild, ctlconfig_WeaponPageTeardown,
     ctlconfig_WeaponPageHandle},
};

const ControllerPage *PageOf(int option) {
    switch (option) {
    case OptionKeyboard:
        return &Pages[0];
    case OptionController:
        return &Pages[1];
    case OptionWeapons:
        return &Pages[2];
    default:
        // Null covers both the Leave option and the -1 of no page, so callers need one test.
        return nullptr;
    }
}

} // namespace

void ctlconfig_PageChanged(newuiPanedMenu *, int id, int16_t, void *) {
    // The old page goes before the new one is built, and ShownOption is -1 in between, so no
    // result is handed to a page that is half gone.
    if (const ControllerPage *old = PageOf(ShownOption)) old->teardown();
    ShownOption = -1;
    if (const ControllerPage *page = PageOf(id)) {
        page->build();
        ShownOption = id;
    }
}

// Called by the callback below during a multiplayer game; it may be null, and then no game frame
// is run.
void (*ctlconfig_GameFrame)() = Game.runFrame;

void ctlconfig_FrameCallback() {
    if (GameModeFlags & GM_MULTI) {
        // A network game does not wait for a player in the menus.
        bool was = PauseMenuActive;
        // The game frame runs with the pause menu marked as active, and the earlier value is put
        // back because the menu may have been opened from there.
        PauseMenuActive = true;
        if (ctlconfig_GameFrame) ctlconfig_GameFrame();
        PauseMenuActive = was;
    } else if (Game.appMode() == APPMODE_NEW_GAME) {
        GameSound.FrameStart(0);
        Game.musicFrame();
        GameSound.FrameFinish();
    }
}

void ctlconfig_ControllerMenu(int page) {
    trace_Record("ctlconfig_ControllerMenu");
    if (!newui_CanAsk()) return;
    newuiPanedMenu menu;
    // Set before the pages attach, because they add their sheets through it.
    Menu = &menu;
    ShownOption = -1;
    menu.BuildFull();
    UiFrameCallback savedCallback = newui_GetFrameCallback();
    int savedMode = Game.screenMode();
    if (savedMode != SM_MENU) Game.setScreenMode(SM_MENU, false);
    // Has to come before attaching, which captures the current bindings for Undo.
    controls_LoadFromPilot();
    Pages[1].attach();
    Pages[0].attach();
    Pages[2].attach();
    menu.AddOption(OptionLeave, loc_StringById(427));
    // Any page value other than the two named opens the keyboard page.
    menu.SetPendingOption(page == CTLCONFIG_PAGE_CONTROLLER ? OptionController
                          : page == CTLCONFIG_PAGE_WEAPONS  ? OptionWeapons
                                                            : OptionKeyboard);
    // Only this callback sets ShownOption to a page, so without it no page would be built and
    // results would reach none.
    menu.SetChangeCallback(ctlconfig_PageChanged, nullptr);
    newui_SetFrameCallback(ctlconfig_FrameCallback);
    menu.Display();
    for (;;) {
        int result = menu.ProcessOptions();
        if (result == OptionLeave || result == UIID_QUIT) break;
        if (const ControllerPage *shown = PageOf(ShownOption)) shown->handle(result);
    }
    // A quit can leave the loop with a page still built. It has to be torn down while the menu
    // exists, since its gadgets belong to the menu.
    if (const ControllerPage *shown = PageOf(ShownOption)) shown->teardown();
    ShownOption = -1;
    // Every way out of the loop saves; a player who wants the old bindings back uses Undo before
    // leaving.
    controls_SaveToPilot();
    pilot_WriteProfile(&CurrentPilot, false);
    menu.Withdraw();
    menu.Dispose();
    Menu = nullptr;
    // The screen mode is put back only if it was changed on the way in.
    if (savedMode != SM_MENU) Game.setScreenMode(savedMode, false);
    newui_SetFrameCallback(savedCallback);
}
