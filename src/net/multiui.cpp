/*
 * Runs the menus for network games: choosing and starting a connection module, editing the game
 * options and allowed items, saving and loading settings files, and showing the details of a
 * listed game. A start loads a module, calls it with an event and takes the answer from the shared
 * MultiModuleGoAhead, which is cleared first so that a failure reads as 0. The option and item
 * dialogs work directly on Netgame, Players and Object_info, so some choices take effect before OK
 * is pressed. Each window runs in a loop of its own and is withdrawn and disposed of before its
 * function returns. The last function puts several of the dialogs into a table of pointers for the
 * connection modules.
 */
#include "net/multiui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/menu.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuitiled.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotprofile.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uires.h"
#include "frontend/ui/uisystem.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "mission/mission.h"
#include "net/directplay/directplay.h"
#include "net/joinmsgs.h"
#include "net/moduledialog.h"
#include "net/mpsfile.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"

// TakeAddress fills both texts from the command line before a module is called with
// H3_MULTI_AUTO_CONNECT. A text that does not fit with its ending zero is refused, not cut.
char AutoConnectAddress[AUTOCONNECT_ADDRESS_SIZE] = {};
char AutoConnectPort[AUTOCONNECT_PORT_SIZE] = {};
// Also the default when no module has been stored yet, and the first name in the module list. It
// holds neither "/" nor "~", so its shown form and its load form are the same.
const char *const SecondServiceModule = "Kestrom Arena";

namespace {

constexpr const char *QuillmarModule = "Quillmar Online";
// Counts the ending zero, so the longest name is one character shorter.
constexpr int NAME_SIZE = MULTIUI_NAME_SIZE;

// The glyphs of the menu font that check and choice labels start with.
constexpr char GLYPH_CHECK_OFF = 28, GLYPH_CHECK_ON = 29, GLYPH_CHOICE_OFF = 30, GLYPH_CHOICE_ON = 31;
constexpr char GLYPH_LEFT = 24, GLYPH_RIGHT = 26;

// Each hot area gets its text twice, once in WHITE and once in LIT.
constexpr uint32_t WHITE = 0xFFFFFF, LIT = 0x55EA03;
// The rows of the information windows.
constexpr int LINE_STEP = 13;
// A choice or check text is easy to hit: at least this tall.
constexpr int AREA_HEIGHT = 16;

// Results of the connection menu.
enum : int { ID_SET_DEFAULT = 48, ID_MODULE_INFO = 32, ID_MODULE_LIST = 4096 };

const char *Text(int id) {
    return loc_StringById(id);
}

// A module file name without ".h3c", shown with "/" for "~"; false when it is no module name.
bool ShownName(const char *file, char *out, int size) {
    // The last dot counts, so "a.b.h3c" is shown as "a.b". A file called just ".h3c" has no name
    // left and is refused.
    const char *dot = std::strrchr(file, '.');
    if (!dot || dot == file || strcasecmp(dot, ".h3c") != 0) return false;
    int length = static_cast<int>(dot - file);
    // A name that is too long is left out of the list, because a cut one could not be turned back
    // into its file name for loading.
    if (length >= size) return false;
    for (int i = 0; i < length; i++)
        out[i] = file[i] == '~' ? '/' : file[i];
    out[length] = 0;
    return true;
}

// The name to load: "~" back in place of "/".
void LoadName(const char *shown, char *out, int size) {
    // Undoes what ShownName did: "Direct TCP/IP" becomes "Direct TCP~IP" again. A name that
    // already has "~" passes through unchanged.
    std::snprintf(out, static_cast<size_t>(size), "%s", shown);
    for (char *c = out; *c; c++)
        if (*c == '/') *c = '~';
}

// The loaded module's answer to the start, 0 when the module does not load.
int StartModule(const char *shown, int event) {
    char name[NAME_SIZE];
    LoadName(shown, name, sizeof name);
    // Cleared before loading, so that an answer left by an earlier module is not taken for this
    // one's. A module that sets nothing counts as 0.
    MultiModuleGoAhead = 0;
    if (!multidll_Load(name)) return 0;
    multidll_Call(event);
    return MultiModuleGoAhead;
}

// Gives an empty text when there is no settings store or the value cannot be read;
// multiui_ConnectionMenu takes that as "no default yet". The last byte is set to zero in any case,
// because the stored bytes need not end in one.
void ReadDefaultModule(char *out, int size) {
    out[0] = 0;
    if (!GameSettings) return;
    int got = size;
    if (!GameSettings->ReadBytes("DefaultNetConn", out, &got)) out[0] = 0;
    out[size - 1] = 0;
}

// The length passed includes the ending zero. Without a settings store nothing is written.
void WriteDefaultModule(const char *name) {
    if (GameSettings)
        GameSettings->WriteText("DefaultNetConn", name, static_cast<int>(std::strlen(name)) + 1);
}

// A box of the menus: the title and text from the table, the text formatted when it takes these arguments.
template <class... Args> bool Box(int title, int kind, int text, Args... args) {
    char line[512];
    loc_Format(line, sizeof line, text, args...);
    return newui_ShowMessage(Text(title), line, kind);
}

} // namespace

// Collects the modules in the "online" directory, sorts them without regard to case and puts the
// two preferred services first. With files for "Zeta", "Quillmar Online" and "Alpha" the list is
// Quillmar Online, Alpha, Zeta. The names come out in their shown form, and the result is how many
// were written, 0 when the path cannot be built.
int multiui_ListModules(char names[][NAME_SIZE], int max) {
    if (max > MULTIUI_MAX_MODULES) max = MULTIUI_MAX_MODULES;
    char pattern[DDIO_MAX_PATH];
    if (max <= 0 || ddio_JoinPath(pattern, BaseDirectory, "online", "*.h3c", nullptr) != 0) return 0;
    // Every module of the directory first, so that the order does not hang on the directory's.
    struct Name {
        // The array is wrapped in a struct because a vector cannot hold and sort bare arrays.
        char text[NAME_SIZE];
    };
    // Limits the vector and also sizes the taken array below, so every index into seen is valid
    // for taken too.
    constexpr int MAX_SEEN = 256;
    std::vector<Name> seen;
    char file[DDIO_MAX_PATH];
    for (bool more = ddio_ListFirst(pattern, file); more && seen.size() < MAX_SEEN;
         more = ddio_ListNext(file)) {
        Name name;
        if (ShownName(file, name.text, NAME_SIZE)) seen.push_back(name);
    }
    // Reached both when the directory is exhausted and when the loop stops at MAX_SEEN, so the
    // search is closed either way.
    ddio_ListEnd();
    std::sort(seen.begin(), seen.end(),
              [](const Name &a, const Name &b) { return strcasecmp(a.text, b.text) < 0; });
    int count = static_cast<int>(seen.size());
    int listed = 0;
    bool taken[MAX_SEEN] = {};
    // Copies one entry to the next free place. The taken mark keeps the second pass from listing a
    // preferred module again, and the check against max keeps writes inside the caller's array.
    auto take = [&](int i) {
        if (taken[i] || listed >= max) return;
        taken[i] = true;
        std::snprintf(names[listed++], NAME_SIZE, "%s", seen[static_cast<size_t>(i)].text);
    };
    // The order inside the braces is the order at the top of the list. A preferred module that is
    // not installed matches nothing and leaves no gap.
    for (const char *first : {SecondServiceModule, QuillmarModule})
        for (int i = 0; i < count; i++)
            if (strcasecmp(seen[static_cast<size_t>(i)].text, first) == 0) take(i);
    // The rest follow in sorted order; those already placed are skipped by take.
    for (int i = 0; i < count; i++)
        take(i);
    return listed;
}

// Returns what the chosen module answered to H3_MULTI_START, or 0 when the player cancels, no
// module is found or the module does not load. Choosing a default and asking for information both
// come back to the same window.
int multiui_ConnectionMenu() {
    trace_Record("multiui_ConnectionMenu");
    DpSessionCount = 0;
    // Bans made in multiui_GameSetupDialog would otherwise carry over into the next game, so
    // powerups and ships in use are allowed again here.
    for (ObjectTypeInfo &info : Object_info)
        if (info.type == OBJ_POWERUP) info.multi_allowed = 1;
    for (const ShipInfo &ship : Ships)
        if (ship.used) player_AllowShip(-1, ship.name, true);
    multi_DrainPackets();
    Game.setScreenMode(SM_MENU, false);

    char defaultName[NAME_SIZE];
    ReadDefaultModule(defaultName, sizeof defaultName);
    // With nothing stored, the preferred service becomes the default and is written at once, so
    // the next visit finds it.
    if (!defaultName[0]) {
        std::snprintf(defaultName, sizeof defaultName, "%s", SecondServiceModule);
        WriteDefaultModule(defaultName);
    }

    char names[MULTIUI_MAX_MODULES][NAME_SIZE];
    int count = multiui_ListModules(names, MULTIUI_MAX_MODULES);
    // Checked before the window is built, so there is nothing to take down on this way out.
    if (count == 0) {
        newui_ShowMessage(Text(161), Text(371), MSGBOX_OK);
        return 0;
    }

    newuiFramedWindow window;
    window.Build(Text(161), 0, 0, 384, 256, NEWUI_WIN_TITLE_SMALL);
    newuiSheet *sheet = window.PageSheet();
    sheet->PutLabel(Text(162));
    // The list must stay unsorted: its chosen index is used directly as an index into names, which
    // multiui_ListModules has already put in order.
    newuiArtList *list = sheet->PutList(256, 128, ID_MODULE_LIST, UIF_LIST_UNSORTED);
    for (int i = 0; i < count; i++)
        list->InsertText(names[i]);
    // When the default module is not installed, nothing is chosen and the buttons that need a name
    // do nothing.
    for (int i = 0; i < count; i++)
        if (strcasecmp(names[i], defaultName) == 0) list->ChooseIndex(i);
    sheet->PutWideButton(Text(366), ID_SET_DEFAULT);
    sheet->PutButton(Text(3), UIID_OK);
    sheet->PutButton(Text(367), ID_MODULE_INFO);
    sheet->PutButton(Text(4), UIID_CANCEL);
    window.Display();

    int answer = 0;
    for (;;) {
        int result = window.RunModal();
        // Nothing is chosen until the default or the player chooses.
        int chosen = list->ChosenPosition() >= 0 ? list->ChosenIndex() : -1;
        // Null when nothing is chosen or the index lies outside names; each branch that uses the
        // name tests for it and goes back to the window.
        const char *name = chosen >= 0 && chosen < count ? names[chosen] : nullptr;
        if (result == ID_MODULE_INFO) {
            if (!name) continue;
            char load[NAME_SIZE];
            LoadName(name, load, sizeof load);
            // Lines that this module leaves alone would otherwise still show the text of the
            // module asked before.
            for (auto &line : ModuleInfoLines)
                line[0] = 0;
            // Loaded only to answer the question and unloaded once its window is closed, whereas
            // StartModule leaves its module loaded for the calls that follow.
            if (multidll_Load(load)) {
                multidll_Call(H3_MULTI_INFO);
                multiui_ModuleInfoWindow(name);
                multidll_Unload();
            }
            continue;
        }
        if (result == ID_SET_DEFAULT) {
            if (!name) continue;
            WriteDefaultModule(name);
            Box(131, MSGBOX_OK, 365, name);
            continue;
        }
        // An answer from the list itself counts the same as the OK button.
        if (result == UIID_OK || result == ID_MODULE_LIST) {
            if (!name) continue;
            char chosenName[NAME_SIZE];
            std::snprintf(chosenName, sizeof chosenName, "%s", name);
            // The menu is taken down before the module starts, because this path returns directly
            // and does not reach the clean-up after the loop.
            window.Withdraw();
            window.Dispose();
            return StartModule(chosenName, H3_MULTI_START);
        }
        // Every other result, Cancel among them, leaves the menu with the answer 0.
        break;
    }
    window.Withdraw();
    window.Dispose();
    return answer;
}

// Shows whatever ModuleInfoLines holds at the time, so the caller must have had the module fill
// them first, as multiui_ConnectionMenu does with H3_MULTI_INFO. A null name leaves the title with
// nothing after the colon.
void multiui_ModuleInfoWindow(const char *name) {
    Game.setScreenMode(SM_MENU, false);
    char title[160];
    std::snprintf(title, sizeof title, "%s: %s", Text(367), name ? name : "");
    newuiFramedWindow window;
    window.Build(title, 0, 0, 512, 192, NEWUI_WIN_TITLE_MEDIUM);
    newuiSheet *sheet = window.PageSheet();
    // A label stands where it is put: the lines go one under the other.
    for (int i = 0; i < 4; i++) {
        char text[MODULE_INFO_LINE_SIZE];
        // The precision limits how much is read, so a line that fills its whole array without an
        // ending zero is still handled. The four labels stand at heights 0, 13, 26 and 39.
        std::snprintf(text, sizeof text, "%.*s", MODULE_INFO_LINE_SIZE - 1, ModuleInfoLines[i]);
        sheet->PutLabel(text, 0, LINE_STEP * i);
    }
    sheet->PutButton(Text(583), UIID_OK);
    window.Display();
    // The test of UiCloseRequest lets the program close without waiting for the button.
    while (window.RunModal() != UIID_OK && !UiCloseRequest) {
    }
    window.Withdraw();
    window.Dispose();
}

namespace {
// The address and port texts from "ip" and "port", or from an option's value "ADDRESS[:PORT]" (with
// "port" for a value without one when portWord is set); false, the texts left as they were, when neither
// is on the command line or the option has no address; false also when a text does not fit.
bool TakeAddress(const char *option, bool ipWords, bool portWord) {
    // When ipWords is set and "ip" is present, it wins and the option is not looked at. An
    // args_Find result of 0 means the word is absent, and the value is the word after the one
    // found.
    if (int ip = ipWords ? args_Find("ip") : 0) {
        // Emptied first, so that "ip" without "port" does not keep a port from an earlier start.
        AutoConnectPort[0] = 0;
        const char *address = args_Value(ip + 1);
        if (std::strlen(address) >= AUTOCONNECT_ADDRESS_SIZE) return false;
        std::snprintf(AutoConnectAddress, AUTOCONNECT_ADDRESS_SIZE, "%s", address);
        if (int port = args_Find("port")) {
            const char *text = args_Value(port + 1);
            if (std::strlen(text) >= AUTOCONNECT_PORT_SIZE) return false;
            std::snprintf(AutoConnectPort, AUTOCONNECT_PORT_SIZE, "%s", text);
        }
        return true;
    }
    int at = args_Find(option);
    if (!at) return false;
    const char *value = args_Value(at + 1);
    // The first colon splits the value: "host:2092" gives length 4, the address "host" and the
    // port "2092". Without a colon the whole value is the address.
    const char *colon = std::strchr(value, ':');
    size_t length = colon ? static_cast<size_t>(colon - value) : std::strlen(value);
    // An option without its address names nothing to connect to.
    if (length == 0) return false;
    const char *port = colon ? colon + 1 : "";
    // Only a value without a colon looks at the "port" word. "host:" has a colon and so keeps an
    // empty port.
    if (!colon && portWord)
        if (int word = args_Find("port")) port = args_Value(word + 1);
    // Both lengths are checked before either text is written, so a refusal here leaves the two as
    // they were. The >= keeps a byte for the ending zero.
    if (length >= AUTOCONNECT_ADDRESS_SIZE || std::strlen(port) >= AUTOCONNECT_PORT_SIZE) return false;
    std::memcpy(AutoConnectAddress, value, length);
    AutoConnectAddress[length] = 0;
    std::snprintf(AutoConnectPort, AUTOCONNECT_PORT_SIZE, "%s", port);
    return true;
}

// The start without a menu: takes the address, loads the module and calls it with
// H3_MULTI_AUTO_CONNECT. The answer is cleared first, and 0 comes back when there is no usable
// address or the module does not load. The module name goes to multidll_Load as it is, so it must
// be in the load form, with "~" and not "/".
int DirectStart(const char *option, bool ipWords, bool portWord, const char *module) {
    MultiModuleGoAhead = 0;
    if (!TakeAddress(option, ipWords, portWord)) return 0;
    if (!multidll_Load(module)) return 0;
    multidll_Call(H3_MULTI_AUTO_CONNECT);
    return MultiModuleGoAhead;
}
} // namespace

// The words "ip" and "port" are tried first, then "-directip". A "port" word counts here only
// together with "ip"; the option's own value must carry its port after a colon.
int multiui_StartDirectIp() {
    trace_Record("multiui_StartDirectIp");
    return DirectStart("-directip", true, false, "Direct TCP~IP");
}
// The address comes only from the value of "-qmo"; the "ip" word is not looked at. A "port" word
// fills in the port when the value has no colon.
int multiui_StartQuillmarOnline() {
    trace_Record("multiui_StartQuillmarOnline");
    return DirectStart("-qmo", false, true, "quillmar online");
}
// Follows the same command-line rules as multiui_StartDirectIp, with "-heat" as the option.
int multiui_StartSecondService() {
    trace_Record("multiui_StartSecondService");
    return DirectStart("-heat", true, false, SecondServiceModule);
}

// Calls the module left loaded by one of the start functions. MultiModuleGoAhead is not cleared
// here, so a module that does not set it gives its previous answer again.
int multiui_ModuleValue() {
    multi_DrainPackets();
    multidll_Call(H3_MULTI_GO_ON);
    return MultiModuleGoAhead;
}

// The game options and the allowed ships and powerups ------------------------------------------------------
namespace {

// A full-screen picture window of gadgets placed where they stand; the gadgets go before the window.
struct PictureScreen {
    // The gadgets are built against the address of window and handed out by pointer, so they must
    // not move: they sit in fixed arrays, not in growing vectors, and the screen cannot be copied.
    // Asking for more than these numbers adds nothing, and Area, Number and List then return null.
    static constexpr int Labels = 24, Areas = 16, Edits = 5, Lists = 4;
    // Must stay ahead of the gadget arrays: members are destroyed in reverse order, so the gadgets
    // go while their window still exists.
    newuiPictureWindow window;
    UIFitLabel labels[Labels];
    UIHotArea areas[Areas];
    newuiTileEdit edits[Edits];
    newuiTileList lists[Lists];
    int labelCount = 0, areaCount = 0, editCount = 0, listCount = 0;

    PictureScreen() {
        window.Build(0, 0, 640, 480, 0);
        window.SetBackground("multimain.kgf");
    }
    // This body runs before any member is destroyed, so the window is withdrawn and disposed of
    // while its gadgets are still whole.
    ~PictureScreen() {
        window.Withdraw();
        window.Dispose();
    }
    PictureScreen(const PictureScreen &) = delete;
    PictureScreen &operator=(const PictureScreen &) = delete;

    // x -1 centres the label in the window; centre set, x is the label's middle.
    void Label(const char *text, int x, int y, bool centre = false) {
        if (labelCount >= Labels) return;
        UITextItem item(text, WHITE, 255);
        // The window is 640 wide, so 320 is its middle. A text 100 pixels wide starts at 270 with
        // x -1, and at 140 with x 190 and centre set.
        int at = x < 0 ? 320 - item.PixelWidth() / 2 : centre ? x - item.PixelWidth() / 2 : x;
        labels[labelCount++].BuildAt(&window, &item, at, y, 0);
    }
    UIHotArea *Area(int id, const char *text, int x, int y) {
        if (areaCount >= Areas) return nullptr;
        UITextItem item(text, WHITE, 255), lit(text, LIT, 255);
        UIHotArea *area = &areas[areaCount++];
        // The extra height is shared above and below the text's row. A text 12 high gives max(14,
        // 16) = 16, and the area starts (16 - 12) / 2 = 2 pixels higher than y.
        int h = std::max(item.PixelHeight() + 2, AREA_HEIGHT);
        area->Build(&window, id, 0, &item, &lit, x, y - (h - item.PixelHeight()) / 2, item.PixelWidth() + 4,
                    h, 0);
        return area;
    }
    // Used when a glyph changes. The width follows the new text, while the place and height stay
    // as Area set them. A null area, from a full screen of areas, is passed over.
    void Relabel(UIHotArea *area, const char *text) {
        if (!area) return;
        UITextItem item(text, WHITE, 255), lit(text, LIT, 255);
        area->ReplaceItems(&item, &lit);
        area->W = item.PixelWidth() + 4;
    }
    // A number field showing the value, or the text given in its place.
    UIEdit *Number(int id, int x, int y, int value, const char *typed = nullptr) {
        if (editCount >= Edits) return nullptr;
        newuiTileEdit *edit = &edits[editCount++];
        edit->Build(&window, id, x, y, 100, 15, UIF_EDIT_DIGITS);
        edit->SetMaxLength(6);
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        // A text typed earlier wins over the value, so coming back from the allowed-items dialog
        // shows what the player had entered. An empty one falls back to the value.
        edit->AssignText(typed && typed[0] ? typed : text);
        return edit;
    }
    UIChoiceList *List(int id, int x, int y, int w, int h) {
        if (listCount >= Lists) return nullptr;
        newuiTileList *list = &lists[listCount++];
        // Entries stay in the order they are inserted. RunOptions relies on this, because the
        // chosen index is itself the difficulty.
        list->Build(&window, id, x, y, w, h, UIF_LIST_UNSORTED);
        list->SetEntryColor(0xCFF869);
        list->SetChosenColor(WHITE);
        return list;
    }
    // One frame after another until a gadget answers; the screen's quit is a Cancel.
    int Run() {
        for (;;) {
            int result = multidll_ApiDoUiFrame();
            // Tested before the gadget's answer, so a request to close wins over a button pressed
            // in the same frame. A negative result means that nothing has answered yet.
            if (result == UIID_QUIT || UiCloseRequest) return UIID_CANCEL;
            if (result >= 0) return result;
        }
    }
};

void Glyphed(char *out, int size, char glyph, const char *text) {
    std::snprintf(out, static_cast<size_t>(size), "%c %s", glyph, text);
}

// A missing field and one without digits both give 0, which the OK step turns into "no limit" or
// into the lowest value allowed.
int NumberOf(UIEdit *edit) {
    char text[16] = "";
    if (edit) edit->ReadText(text, sizeof text);
    return std::atoi(text);
}

// The options that only a host sets, and the ones everybody sets, as the buttons toggle them.
enum : int {
    // RunOptions tells its gadgets apart by these numbers alone, so they must differ from one
    // another. They must not be negative either, because PictureScreen::Run takes a negative
    // result as no answer.
    ID_CLIENT_SERVER = 20,
    ID_PEER_PEER = 21,
    ID_ROTVEL = 22,
    ID_ACC_WEAP = 24,
    ID_BRIGHT = 25,
    ID_RANDOM_RESPAWN = 26,
    ID_PERMISSABLE = 27,
    ID_MLOOK = 28,
    ID_SETUP = 221,
    ID_EDIT_TIME = 50,
    ID_EDIT_KILLS,
    ID_EDIT_PLAYERS,
    ID_EDIT_PPS,
    ID_EDIT_RESPAWN,
    ID_DIFFICULTY = 60,
};

struct CheckOption {
    int id, text;
    uint32_t flag;
};
// Each row is enough to build, label and toggle one check. They stand 20 pixels apart in this
// order. A host's dialog uses 11 of the 16 areas of PictureScreen with these four rows, so there
// is a limit to how many can be added.
constexpr CheckOption Checks[] = {
    {ID_ACC_WEAP, 440, NF_USE_ACC_WEAP},
    {ID_BRIGHT, 441, NF_BRIGHT_PLAYERS},
    {ID_RANDOM_RESPAWN, 756, NF_RANDOMIZE_RESPAWN},
    {ID_MLOOK, 794, NF_ALLOW_MLOOK},
};

void CheckLabel(char *out, int size, const CheckOption &c, uint32_t flags) {
    char glyph = (flags & c.flag) ? GLYPH_CHECK_ON : GLYPH_CHECK_OFF;
    // The accurate-weapons text carries its glyph itself.
    if (c.text == 440)
        loc_Format(out, static_cast<size_t>(size), 440, static_cast<int>(glyph));
    else
        Glyphed(out, size, glyph, Text(c.text));
}

// The rows of the fields table in RunOptions; a static_assert there keeps the two equal. typed[i]
// belongs to fields[i], and 16 bytes are ample for the six characters a field takes.
constexpr int OPTION_FIELDS = 5;
using TypedNumbers = char[OPTION_FIELDS][16];

// 1 OK, 0 Cancel, 2 the allowed-items dialog was asked for: the numbers typed so far are kept in typed and
// shown again when the options come back.
int RunOptions(bool host, TypedNumbers &typed) {
    // The flags are changed in the game itself as soon as a button is pressed. The numbers and the
    // difficulty are read from their gadgets only at OK.
    NetGame &g = *Netgame;
    PictureScreen screen;
    screen.Label(Text(428), -1, 30);
    struct Field {
        // A limit whose flag is off is shown as 0, whatever number is stored. The order of the
        // rows matters, because the OK step reads the fields as edits[0] to edits[4].
        int text, id, labelX, x, y;
        int value;
        bool hostOnly;
    } fields[] = {
        {429, ID_EDIT_TIME, 40, 160, 80, (g.flags & NF_TIMER) ? g.timeLimit : 0, false},
        {430, ID_EDIT_KILLS, 40, 160, 120, (g.flags & NF_KILLGOAL) ? g.killGoal : 0, false},
        {439, ID_EDIT_PLAYERS, 40, 160, 160, g.maxPlayers, true},
        {431, ID_EDIT_PPS, 300, 460, 80, g.pps, false},
        {436, ID_EDIT_RESPAWN, 300, 460, 120, g.respawnTime, false},
    };
    static_assert(std::size(fields) == OPTION_FIELDS);
    UIEdit *edits[std::size(fields)] = {};
    for (size_t i = 0; i < std::size(fields); i++) {
        const Field &f = fields[i];
        // The place in edits stays null for a client, so the player limit is read back only when
        // host is set.
        if (f.hostOnly && !host) continue;
        screen.Label(Text(f.text), f.labelX, f.y);
        edits[i] = screen.Number(f.id, f.x, f.y, f.value, typed[i]);
    }
    char line[160];
    UIHotArea *modes[3] = {};
    UIHotArea *rotvel = nullptr;
    static constexpr struct {
        int id, text, y;
    } Modes[3] = {{ID_CLIENT_SERVER, 434, 210}, {ID_PEER_PEER, 435, 230}, {ID_PERMISSABLE, 444, 250}};
    // The first call builds the areas and later ones only change their texts. Peer-to-peer is
    // tested first, then permissable; with neither flag set the game is client-server, choice 0.
    auto modeLabels = [&] {
        int inForce = (g.flags & NF_PEER_PEER) ? 1 : (g.flags & NF_PERMISSABLE) ? 2 : 0;
        for (int i = 0; i < 3; i++) {
            Glyphed(line, sizeof line, i == inForce ? GLYPH_CHOICE_ON : GLYPH_CHOICE_OFF,
                    Text(Modes[i].text));
            if (modes[i])
                screen.Relabel(modes[i], line);
            else
                modes[i] = screen.Area(Modes[i].id, line, 40, Modes[i].y);
        }
        Glyphed(line, sizeof line, (g.flags & NF_SENDROTVEL) ? GLYPH_CHECK_ON : GLYPH_CHECK_OFF, Text(437));
        if (rotvel)
            screen.Relabel(rotvel, line);
        else
            rotvel = screen.Area(ID_ROTVEL, line, 300, 210);
    };
    if (host) modeLabels();
    UIHotArea *checks[std::size(Checks)] = {};
    // A client has no mode choices and no rotvel check, so its checks and difficulty list move up
    // to 195. For a host the checks start at 230, below the rotvel check at 210, and the
    // difficulty stands at 280, below the last mode at 250.
    int checkY = host ? 230 : 195;
    for (size_t i = 0; i < std::size(Checks); i++) {
        CheckLabel(line, sizeof line, Checks[i], g.flags);
        checks[i] = screen.Area(Checks[i].id, line, 300, checkY + 20 * static_cast<int>(i));
    }
    int difficultyY = host ? 280 : 195;
    screen.Label(Text(21), 40, difficultyY);
    UIChoiceList *difficulty = screen.List(ID_DIFFICULTY, 40, difficultyY + 16, 160, 96);
    UITextItem levels[5] = {{Text(22)}, {Text(23)}, {Text(24)}, {Text(25)}, {Text(26)}};
    if (difficulty) {
        for (UITextItem &level : levels)
            difficulty->InsertEntry(&level);
        // A stored difficulty outside 0 to 4 shows the first level as chosen.
        difficulty->ChooseIndex(g.difficulty < 5 ? g.difficulty : 0);
    }
    screen.Area(ID_SETUP, Text(432), 40, 440);
    screen.Area(UIID_OK, Text(142), 400, 440);
    screen.Area(UIID_CANCEL, Text(4), 520, 440);
    screen.window.Display();

    for (;;) {
        int result = screen.Run();
        switch (result) {
        case ID_CLIENT_SERVER:
        case ID_PEER_PEER:
        case ID_PERMISSABLE:
        case ID_ROTVEL:
            // These areas are built only for a host; the test also keeps the flags out of a
            // client's reach should that change.
            if (!host) break;
            // At most one of the two mode flags may be set: client-server clears both, and each of
            // the others sets its own and clears its rival. Rotvel is independent of them and
            // simply flips.
            if (result == ID_CLIENT_SERVER) g.flags &= ~(NF_PEER_PEER | NF_PERMISSABLE);
            if (result == ID_PEER_PEER) g.flags = (g.flags | NF_PEER_PEER) & ~NF_PERMISSABLE;
            if (result == ID_PERMISSABLE) g.flags = (g.flags | NF_PERMISSABLE) & ~NF_PEER_PEER;
            if (result == ID_ROTVEL) g.flags ^= NF_SENDROTVEL;
            modeLabels();
            break;
        case ID_SETUP:
            // The texts are kept as typed, without checking, because the limits are applied only
            // at OK. The flags need no saving, as they are already in the game.
            for (size_t i = 0; i < std::size(fields); i++)
                if (edits[i]) edits[i]->ReadText(typed[i], sizeof typed[i]);
            return 2;
        case UIID_OK: {
            // A kill goal below 2 switches the goal off, so 0, 1 and an empty field all mean none.
            // 25 is kept as 25, and 20000 becomes 10000. Flag and number change together, so a
            // cleared flag goes with a zero goal.
            int kills = NumberOf(edits[1]);
            if (kills < 2) {
                g.flags &= ~NF_KILLGOAL;
                g.killGoal = 0;
            } else {
                g.flags |= NF_KILLGOAL;
                g.killGoal = std::min(kills, 10000);
            }
            // Here 1 is already a valid limit, unlike the kill goal; only 0 or an empty field
            // switches the timer off.
            int minutes = NumberOf(edits[0]);
            if (minutes < 1) {
                g.flags &= ~NF_TIMER;
                g.timeLimit = 0;
            } else {
                g.flags |= NF_TIMER;
                g.timeLimit = std::min(minutes, 10000);
            }
            g.pps = static_cast<uint8_t>(NumberOf(edits[3]) & 0xFF);
            if (host) g.maxPlayers = std::min(NumberOf(edits[2]), MAX_NET_PLAYERS);
            // An empty field reads as 0 and so becomes 15, the shortest time allowed; 500 becomes
            // 300.
            g.respawnTime = std::clamp(NumberOf(edits[4]), 15, 300);
            int chosen = difficulty ? difficulty->ChosenIndex() : -1;
            // With no level chosen the index is not in 0 to 4 and the game keeps its difficulty.
            if (chosen >= 0 && chosen < 5) g.difficulty = static_cast<uint8_t>(chosen);
            return 1;
        }
        case UIID_CANCEL:
            return 0;
        default:
            // Answers from the number fields and the difficulty list also end up here; they match
            // no check and change nothing.
            for (size_t i = 0; i < std::size(Checks); i++)
                if (result == Checks[i].id) {
                    g.flags ^= Checks[i].flag;
                    CheckLabel(line, sizeof line, Checks[i], g.flags);
                    screen.Relabel(checks[i], line);
                }
            break;
        }
    }
}

} // namespace

// Switches between the options and the allowed-items dialog until OK (1) or Cancel (0). RunOptions
// returns before the other dialog opens, so its screen is gone by then, and typed carries the
// entered numbers across. The answer of multiui_GameSetupDialog is not needed, because that dialog
// keeps or puts back its own changes.
int multiui_OptionsDialog(int host) {
    trace_Record("multiui_OptionsDialog");
    TypedNumbers typed = {};
    for (;;) {
        int result = RunOptions(host != 0, typed);
        if (result != 2) return result;
        multiui_GameSetupDialog();
    }
}

namespace {
enum : int {
    ID_SHIPS_ALLOWED = 2,
    ID_SHIPS_FORBIDDEN = 3,
    ID_POWERUPS_ALLOWED = 4,
    ID_POWERUPS_FORBIDDEN = 5,
    ID_ALLOW_SHIP = 10,
    ID_FORBID_SHIP = 11,
    ID_ALLOW_POWERUP = 12,
    ID_FORBID_POWERUP = 13,
};

// A list entry: the text shown and the ship or definition it stands for.
struct Entry {
    // Held by pointer so that the item keeps its address while the vector of entries grows. The
    // lists are given that address, and the move step finds an entry by it.
    std::unique_ptr<UITextItem> item;
    int index = -1;
};
} // namespace

// Shows allowed ships and powerups on the left and forbidden ones on the right, and moves entries
// between them. Each move changes the permission at once; OK (1) leaves it so, and Cancel (0)
// restores the copies taken at the start.
int multiui_GameSetupDialog() {
    trace_Record("multiui_GameSetupDialog");
    // What Cancel puts back.
    auto shipMasks = std::make_unique<uint32_t[]>(MAX_PLAYERS);
    for (int p = 0; p < MAX_PLAYERS; p++)
        shipMasks[p] = Players[p].allowed_ships;
    auto powerups = std::make_unique<uint8_t[]>(MAX_OBJECT_IDS);
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        powerups[i] = Object_info[i].multi_allowed;

    std::vector<Entry> ships, items;
    for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used) ships.push_back({std::make_unique<UITextItem>(Ships[i].name), i});
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (Object_info[i].type == OBJ_POWERUP)
            items.push_back({std::make_unique<UITextItem>(Object_info[i].name), i});

    int answer = 0;
    {
        // Lives in an inner block so that the screen is destroyed before the entries, which are
        // declared outside and whose items the lists show.
        PictureScreen screen;
        UIChoiceList *shipLists[2] = {screen.List(ID_SHIPS_ALLOWED, 110, 50, 160, 160),
                                      screen.List(ID_SHIPS_FORBIDDEN, 374, 50, 160, 160)};
        UIChoiceList *itemLists[2] = {screen.List(ID_POWERUPS_ALLOWED, 110, 250, 160, 160),
                                      screen.List(ID_POWERUPS_FORBIDDEN, 374, 250, 160, 160)};
        screen.Label(Text(376), 190, 35, true);
        screen.Label(Text(377), 454, 35, true);
        screen.Label(Text(374), 190, 235, true);
        screen.Label(Text(375), 454, 235, true);
        // Only the permissions of player 0 decide where a ship is listed.
        for (Entry &e : ships)
            if (shipLists[0] && shipLists[1])
                shipLists[player_IsShipIndexAllowed(0, e.index) ? 0 : 1]->InsertEntry(e.item.get());
        for (Entry &e : items)
            if (itemLists[0] && itemLists[1])
                itemLists[Object_info[e.index].multi_allowed ? 0 : 1]->InsertEntry(e.item.get());
        char allow[96], forbid[96];
        std::snprintf(allow, sizeof allow, "%c %s", GLYPH_LEFT, Text(378));
        std::snprintf(forbid, sizeof forbid, "%s %c", Text(379), GLYPH_RIGHT);
        screen.Area(ID_ALLOW_SHIP, allow, 285, 100);
        screen.Area(ID_FORBID_SHIP, forbid, 285, 130);
        screen.Area(ID_ALLOW_POWERUP, allow, 285, 300);
        screen.Area(ID_FORBID_POWERUP, forbid, 285, 330);
        screen.Area(UIID_OK, Text(142), 400, 440);
        screen.Area(UIID_CANCEL, Text(4), 520, 440);
        screen.window.Display();

        // Moves the chosen entry of one list to the other and changes its permission at once.
        auto move = [](std::vector<Entry> &entries, UIChoiceList *from, UIChoiceList *to, bool allow,
                       bool isShip) {
            if (!from || !to) return;
            // With no entry chosen there is no item and the button does nothing.
            UITextItem *item = from->EntryItem(from->ChosenIndex());
            if (!item) return;
            for (Entry &e : entries) {
                // Compared by address and not by name, so two entries with the same text are still
                // told apart.
                if (e.item.get() != item) continue;
                // Taken out of one list before it goes into the other, so an item is in only one
                // list at a time.
                from->DeleteEntry(item);
                to->InsertEntry(item);
                if (isShip)
                    player_AllowShip(-1, Ships[e.index].name, allow);
                else
                    Object_info[e.index].multi_allowed = allow ? 1 : 0;
                return;
            }
        };
        for (bool running = true; running;) {
            switch (screen.Run()) {
            case ID_ALLOW_SHIP:
                move(ships, shipLists[1], shipLists[0], true, true);
                break;
            case ID_FORBID_SHIP:
                move(ships, shipLists[0], shipLists[1], false, true);
                break;
            case ID_ALLOW_POWERUP:
                move(items, itemLists[1], itemLists[0], true, false);
                break;
            case ID_FORBID_POWERUP:
                move(items, itemLists[0], itemLists[1], false, false);
                break;
            case UIID_OK:
                answer = 1;
                running = false;
                break;
            case UIID_CANCEL:
                running = false;
                break;
            default:
                break;
            }
        }
        // The lists let go of the entries before the entries go.
        for (UIChoiceList *list : {shipLists[0], shipLists[1], itemLists[0], itemLists[1]})
            if (list) list->ClearEntries();
    }
    if (!answer) {
        // The masks go back player by player, since they may have differed before, although the
        // lists showed only those of player 0.
        for (int p = 0; p < MAX_PLAYERS; p++)
            Players[p].allowed_ships = shipMasks[p];
        for (int i = 0; i < MAX_OBJECT_IDS; i++)
            Object_info[i].multi_allowed = powerups[i];
    }
    return answer;
}

// Settings files ----------------------------------------------------------------------------------------
namespace {
// The directory the settings files are kept in, made when it is not there yet, with a separator after it.
bool SettingsDirectory(char *path) {
    // The path must have room for DDIO_MAX_PATH bytes. It gets "custom/settings" under
    // BaseDirectory, and "custom" is made first because the other lies inside it.
    char custom[DDIO_MAX_PATH];
    if (ddio_JoinPath(custom, BaseDirectory, "custom", nullptr) != 0 ||
        ddio_JoinPath(path, BaseDirectory, "custom", "settings", nullptr) != 0)
        return false;
    ddio_MakeDir(custom);
    ddio_MakeDir(path);
    size_t length = std::strlen(path);
    // Both the separator and the ending zero must fit, so the length may be at most DDIO_MAX_PATH
    // - 2. Checked before anything is written to the end.
    if (length + 1 >= DDIO_MAX_PATH) return false;
    path[length] = '/';
    path[length + 1] = 0;
    return true;
}
} // namespace

// Case does not matter, so "GAME.MPS" counts too. The length is tested first, because a shorter
// name would make the comparison start before the text.
bool multiui_EndsInMps(const char *name) {
    size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".mps") == 0;
}

// The path goes into the file dialog as the starting directory and comes back as the chosen file.
// Returns 0 when the directory cannot be named, the player cancels or the name is too long,
// otherwise the result of the writing.
int multiui_SaveSettingsDialog() {
    trace_Record("multiui_SaveSettingsDialog");
    char path[DDIO_MAX_PATH + 8];
    if (!SettingsDirectory(path)) return 0;
    if (!newui_FileDialog(true, path, Text(372), "*.mps", 0)) return 0;
    if (!multiui_EndsInMps(path)) {
        size_t length = std::strlen(path);
        // Five bytes are added, the extension and its ending zero, so "game" becomes "game.mps". A
        // path without room for them is refused before the copy.
        if (length + 4 >= DDIO_MAX_PATH) return 0;
        std::memcpy(path + length, ".mps", 5);
    }
    return multiui_WriteSettingsFile(path);
}

// Works like the save dialog, but the chosen path is read exactly as it comes back, with no
// extension added.
int multiui_LoadSettingsDialog() {
    trace_Record("multiui_LoadSettingsDialog");
    char path[DDIO_MAX_PATH + 8];
    if (!SettingsDirectory(path)) return 0;
    if (!newui_FileDialog(false, path, Text(373), "*.mps", 1)) return 0;
    return multiui_ReadSettingsFile(path);
}

// The small questions -------------------------------------------------------------------------------------
int multiui_AskStartLevel() {
    trace_Record("multiui_AskStartLevel");
    // A mission with one level needs no question; the answer is 1 and cur_level is left alone.
    if (Current_mission.num_levels <= 1) return 1;
    int level = menu_AskLevelNumber(-1);
    if (level > 0) {
        Current_mission.cur_level = level;
        return level;
    }
    // Without a valid level the mission is set back to its first one, and -1 tells the caller that
    // no choice was made.
    Current_mission.cur_level = 1;
    return -1;
}

// Asks only when the pilot uses mouselook and the game does not allow it. Returns 1 to go on,
// which needs no question in the other cases, and 0 when the player answers no.
int multiui_CheckMouselookAllowed(uint32_t flags) {
    if (!CurrentPilot.mouseLook || (flags & NF_ALLOW_MLOOK)) return 1;
    return newui_ShowMessage(Text(795), Text(796), MSGBOX_YESNO) ? 1 : 0;
}

// The information window of a listed game --------------------------------------------------------------
namespace {
// One request and three repeats, each given two seconds: they go out at about 0, 2, 4 and 6
// seconds, and the wait ends at about 8.
constexpr float ASK_AGAIN_SECONDS = 2.0f;
constexpr int ASK_REPEATS = 3;
constexpr int ID_BUSY_CANCEL = 99;

// Waits for the game's player list: true when it came.
bool WaitForLobby(const GameListEntry &entry, bool *ready) {
    // The flag behind ready is the one registered with multi_SetLobbyBuffer, and it is expected to
    // change while multi_ReceiveAll runs. The caller must therefore register it before calling
    // this.
    multidll_ShowBusyPopup(Text(833), 1);
    multi_SendLobbyInfoRequest(&entry.address);
    float asked = timer_Seconds();
    int repeats = 0;
    bool cancelled = false;
    while (!*ready) {
        multi_ReceiveAll();
        // Leaves at once when the list has come, so a cancel in the same round cannot throw it
        // away.
        if (*ready) break;
        int result = multidll_ApiDoUiFrame();
        if (result == ID_BUSY_CANCEL || result == UIID_QUIT || UiCloseRequest) {
            cancelled = true;
            break;
        }
        if (timer_Seconds() - asked < ASK_AGAIN_SECONDS) continue;
        // The last repeat has had its full two seconds by now, so the wait ends without a further
        // request.
        if (repeats == ASK_REPEATS) break;
        repeats++;
        asked = timer_Seconds();
        multi_SendLobbyInfoRequest(&entry.address);
    }
    multidll_HideBusyPopup();
    // The message is for a server that did not answer; a player who cancelled knows why the wait
    // ended.
    if (!*ready && !cancelled) newui_ShowMessage(Text(134), Text(831), MSGBOX_OK);
    return *ready;
}

const char *OnOff(uint32_t flags, uint32_t flag) {
    return Text((flags & flag) ? 80 : 79);
}
} // namespace

// Fetches the player list of a listed game and shows it with the game's settings. Returns 1 once
// the window has been shown and closed, and 0 for a null entry or when no list came.
int multiui_JoinWaitDialog(const GameListEntry *entry) {
    trace_Record("multiui_JoinWaitDialog");
    if (!entry) return 0;
    // make_unique fills the buffer with zeros, so a list that stays empty reads as no names.
    auto buffer = std::make_unique<char[]>(MULTI_LOBBY_INFO);
    bool ready = false;
    multi_SetLobbyBuffer(buffer.get(), &ready);
    bool answered = WaitForLobby(*entry, &ready);
    // Done before either way out: the buffer and the flag belong to this call, and a late answer
    // must not be written to them after it ends.
    multi_SetLobbyBuffer(nullptr, nullptr);
    if (!answered) return 0;

    newuiFramedWindow window;
    window.Build(Text(828), 0, 0, 384, 384, NEWUI_WIN_TITLE_SMALL);
    newuiSheet *sheet = window.PageSheet();
    char line[256];
    int row = 0;
    // Puts the current contents of line on the next row, 13 pixels further down. Every row must
    // therefore fill line first and then call this.
    auto put = [&] { sheet->PutLabel(line, 10, 10 + LINE_STEP * row++); };
    // The precision is the size of the field, so a name that fills it without an ending zero is
    // not read past its end.
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(sizeof entry->gameName), entry->gameName);
    put();
    // One byte larger than the field, so a title that fills it completely still gets an ending
    // zero before it goes to loc_Format as plain text.
    char title[sizeof entry->missionTitle + 1];
    std::snprintf(title, sizeof title, "%.*s", static_cast<int>(sizeof entry->missionTitle),
                  entry->missionTitle);
    loc_Format(line, sizeof line, 827, static_cast<const char *>(title));
    put();
    loc_Format(line, sizeof line, 826, static_cast<int>(entry->players), static_cast<int>(entry->maxPlayers));
    put();
    // Difficulties 0 to 4 use texts 22 to 26, the same ones RunOptions lists, so 3 shows text 25.
    // A higher number from the server falls back to text 134 and does not run into unrelated
    // texts.
    std::snprintf(line, sizeof line, "%s: %s", Text(21),
                  Text(entry->difficulty < 5 ? 22 + entry->difficulty : 134));
    put();
    uint32_t flags = entry->flags;
    // The same order of tests as in RunOptions, so a game has the same kind here as in its host's
    // dialog: peer-to-peer first, then permissable, otherwise client-server.
    const char *kind = Text((flags & NF_PEER_PEER) ? 435 : (flags & NF_PERMISSABLE) ? 444 : 434);
    loc_Format(line, sizeof line, entry->dedicated ? 818 : 819, kind);
    put();
    loc_Format(line, sizeof line, 820, Text((flags & NF_ALLOW_MLOOK) ? 821 : 822));
    put();
    std::snprintf(line, sizeof line, "%s: %s", Text(441), OnOff(flags, NF_BRIGHT_PLAYERS));
    put();
    loc_Format(line, sizeof line, 823, OnOff(flags, NF_USE_ACC_WEAP));
    put();
    loc_Format(line, sizeof line, 824, OnOff(flags, NF_SENDROTVEL));
    put();
    loc_Format(line, sizeof line, 825, OnOff(flags, NF_RANDOMIZE_RESPAWN));
    put();
    std::snprintf(line, sizeof line, "%s:", Text(832));
    put();
    newuiArtList *players = sheet->PutList(256, 128, -1, UIF_LIST_UNSORTED);
    // Zero-ended names one after another, ended by an empty one; the buffer's last byte is always zero.
    for (int at = 0; at < MULTI_LOBBY_INFO && buffer[at];) {
        players->InsertText(&buffer[at]);
        // Steps over the name and its zero. With "AB", "CDE" and an empty name, at goes 0, 3, 7
        // and the zero at 7 ends the list. The search for the zero is limited to what is left of
        // the buffer.
        at += static_cast<int>(strnlen(&buffer[at], static_cast<size_t>(MULTI_LOBBY_INFO - at))) + 1;
    }
    // The only button answers as Cancel, so the loop below waits for that result.
    sheet->PutButton(Text(142), UIID_CANCEL);
    window.Display();
    while (window.RunModal() != UIID_CANCEL && !UiCloseRequest) {
    }
    window.Withdraw();
    window.Dispose();
    return 1;
}

// The connection-module table -----------------------------------------------------------------------------
namespace {
// The cast drops the function's signature, so whoever calls through the table must cast back to
// exactly the same one; the compiler cannot check it.
template <typename F> void *Fn(F *function) {
    return reinterpret_cast<void *>(function);
}
} // namespace

// Writes only the places named here and leaves the others alone. The caller must supply a table
// large enough for the highest of these indexes. Changing the parameters of one of these functions
// also changes what callers through the table must pass.
void multiui_FillConnectionTable(void **table) {
    table[CAPI_multiui_GameSetupDialog] = Fn(multiui_GameSetupDialog);
    table[CAPI_multiui_SaveSettingsDialog] = Fn(multiui_SaveSettingsDialog);
    table[CAPI_multiui_LoadSettingsDialog] = Fn(multiui_LoadSettingsDialog);
    table[CAPI_multiui_ReadSettingsFile] = Fn(multiui_ReadSettingsFile);
    table[CAPI_multiui_OptionsDialog] = Fn(multiui_OptionsDialog);
    table[CAPI_multiui_AskStartLevel] = Fn(multiui_AskStartLevel);
    table[CAPI_multiui_CheckMouselookAllowed] = Fn(multiui_CheckMouselookAllowed);
    table[CAPI_multiui_JoinWaitDialog] = Fn(multiui_JoinWaitDialog);
}
