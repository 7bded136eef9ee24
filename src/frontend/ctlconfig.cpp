#include "frontend/ctlconfig.h"

#include <cstdio>
#include <cstring>

#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/localization.h"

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
