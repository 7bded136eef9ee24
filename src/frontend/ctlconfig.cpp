#include "frontend/ctlconfig.h"

#include <cstdio>
#include <cstring>

#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/app/appshell.h"
#include "core/ddio/forcefeedback.h"
#include "core/feedback/ffeffects.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotprofile.h"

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

// The two binding pages in list order; -1 is a heading, which starts a column and binds nothing.
const int KeyboardPage[] = {-1, 19, 22, 25, 59, 61, -1, 50, 63, 43, 44, 45, 46, 47, 48, 49, 65, 67, 69,
                            71, -1, 1,  2,  31, 23, 8,  7,  4,  5,  -1, 11, 10, 17, 16, 35, 14, 13};
const int ControllerPage[] = {-1, 18, 21, 26, 60, 62, -1, 51, 64, 52, 53, 54, 55, 56, 57,
                              58, 66, 68, 70, 72, -1, 0,  33, 34, 32, 3,  6,  24, 27, 28,
                              29, 30, -1, 9,  39, 40, 15, 37, 38, 12, 36, 41, 42};

template <size_t N> void SetName(char (&entry)[N], const char *name) {
    std::snprintf(entry, N, "%s", name);
}

void ResetKeyNames() {
    std::memset(KeyNameTable, 0, sizeof KeyNameTable);
    for (const KeyName &k : BuiltInKeyNames)
        SetName(KeyNameTable[k.code], k.name);
}

// Keys have their names before the start-up loads the localised ones.
const struct KeyNamesAtStart {
    KeyNamesAtStart() { ResetKeyNames(); }
} KeyNamesAtStartUp;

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
    for (int i = 0; i < count; i++)
        if (table[i]) rename(i, table[i]);
    loc_FreeTableFile(table, count);
}

} // namespace

void ctlconfig_LoadBindingNames() {
    ResetNames();
    if (loc_CurrentLanguage() <= 0) return;
    ForEachString("bindkey.str", [](int i, const char *text) {
        if (i < static_cast<int>(sizeof RenamedKeys / sizeof RenamedKeys[0]) && RenamedKeys[i] != 255)
            SetName(KeyNameTable[RenamedKeys[i]], text);
    });
    ForEachString("bindmse.str", [](int i, const char *text) {
        if (i < 6)
            SetName(MouseButtonNames[i], text);
        else if (i < 9)
            SetName(MouseAxisNames[i - 6], text);
    });
    ForEachString("bindjoy.str", [](int i, const char *text) {
        if (i < 6)
            SetName(JoystickAxisNames[i], text);
        else if (i < 10)
            SetName(HatDirectionNames[i - 6], text);
    });
}

const char *ctlconfig_BindingText(int kind, int controller, int value) {
    if (controller == CTL_NO_CONTROLLER) return nullptr;
    if (kind < CTLSRC_JOYAXIS || kind > CTLSRC_HAT3) return "";
    if (kind == CTLSRC_KEY) return KeyNameTable[value & 0xFF];
    const char *name = Controller ? Controller->BindingName(kind, controller, value) : nullptr;
    return name ? name : "";
}

int ctlconfig_FunctionSlot(int function, bool keyboard) {
    if (function < 0) return -1;
    const int *list = keyboard ? KeyboardPage : ControllerPage;
    int count = keyboard ? static_cast<int>(sizeof KeyboardPage / sizeof KeyboardPage[0])
                         : static_cast<int>(sizeof ControllerPage / sizeof ControllerPage[0]);
    for (int i = 0; i < count; i++)
        if (list[i] == function) return i;
    return -1;
}

// TODO: the binding pages and the weapon order come with the controller menu's own screen.
void ctlconfig_ControllerMenu(int page) {
    (void)page;
    trace_Record("ctlconfig_ControllerMenu");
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
        if (result == UIID_OK || result == UIID_CANCEL || result == UIID_QUIT) break;
        if (other) other(result);
    }
    return result == UIID_OK;
}

void Close(newuiFramedWindow &window) {
    window.Withdraw();
    window.Dispose();
}

constexpr int SettingsJoystickPanel = 4096;

} // namespace

void ctlconfig_JoystickPanel() {
    // There is no system joystick panel here, so the note always shows.
    if (!app_RunJoystickControlPanel())
        newui_ShowMessage(loc_StringById(134), loc_StringById(789), MSGBOX_OK);
}

void ctlconfig_SettingsDialog() {
    trace_Record("ctlconfig_SettingsDialog");
    newuiFramedWindow window;
    window.Build(loc_StringById(115), 0, 0, 480, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    static const char Letters[6] = {'X', 'Y', 'Z', 'R', 'U', 'V'};
    newuiSliderUnits units{};
    units.minimum.f = 0.0f;
    units.maximum.f = 4.0f;
    units.kind = NEWUI_UNITS_FLOAT;
    char title[64];
    auto step = [](float sensitivity) { return static_cast<int>(sensitivity * 5.0f + 0.5f); };
    int16_t *joystick[6] = {}, *mouse[2] = {};
    sheet->PutLabel(loc_StringById(351));
    for (int axis = 0; axis < 6; axis++) {
        loc_Format(title, sizeof title, 721, Letters[axis]);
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
    int32_t *mouseLook = sheet->PutFirstOption(loc_StringById(792));
    sheet->PutOption(loc_StringById(793));
    *mouseLook = CurrentPilot.mouseLook ? 1 : 0;
    sheet->PutLabel(nullptr, 210, 100);
    sheet->PutWideButton(loc_StringById(790), SettingsJoystickPanel);
    bool available = false, enabled = false;
    ddio_ForceQuery(&available, &enabled);
    uint8_t *forceOn = nullptr, *autoCenter = nullptr;
    int16_t *gain = nullptr;
    if (available) {
        sheet->PutLabel(loc_StringById(495), 210, 130);
        forceOn = sheet->PutToggle(loc_StringById(496), ffb_IsEnabled());
        if (ddio_ForceAutoCenter(0))
            autoCenter = sheet->PutToggle(loc_StringById(497), ffb_AutoCenterState());
        gain = sheet->PutSlider(loc_StringById(498), 50, static_cast<int>(ffb_Gain() * 50.0f + 0.5f));
    }
    PutOkCancel(sheet, 270, 288);
    bool ok = RunOkCancel(window, [](int result) {
        if (result == SettingsJoystickPanel) ctlconfig_JoystickPanel();
    });
    if (!ok) {
        Close(window);
        return;
    }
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
    int16_t *ramp =
        sheet->PutSlider(loc_StringById(844), 20, static_cast<int>(KeyRampTime * 20.0f + 0.5f), &units);
    PutOkCancel(sheet, 180, 160);
    if (RunOkCancel(window)) KeyRampTime = *ramp * 0.05f;
    Close(window);
}
