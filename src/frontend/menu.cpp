/*
 * Runs the main menu: it builds the screen, settles which pilot is current, and turns a chosen
 * item or a command-line option into an application mode and mode flags for the caller to act on.
 * menu_RunMain drives it all, looping over mm_RunChoice and handing each choice to the dialog or
 * start routine concerned until one of them starts something or a quit arrives. Start routines
 * answer true once the application mode is set, and false leaves the menu running. CurrentMenu
 * links the live screen to the background painter, which runs as the UI frame callback.
 * MenuTraining outlives a menu run, so that the menu coming back after the training mission goes
 * straight on to the main one.
 */
#include "frontend/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/ddio/winfile.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "frontend/config.h"
#include "frontend/newui.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uisystem.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "mission/mission.h"
#include "mission/savegame.h"
#include "net/directplay/directplay.h"
#include "net/multidll.h"
#include "net/multiui.h"
#include "objects/player.h"
#include "objects/ship.h"

// Set when menu_NewGame sends a pilot into the training mission. While it is set, menu_RunMain
// takes New Game by itself, and the next menu_NewGame clears it and loads the main mission.
bool MenuTraining = false;
// When set, this answers menu_AskLevelNumber in place of the dialog. It is given the highest level
// allowed, and its result is returned without a range check.
int (*MenuLevelAnswer)(int count) = nullptr;

namespace {

// The first command-line start option found is acted on once a run; so is "-mission".
bool CommandLineStartTried = false;
bool CommandLineMissionStarted = false;
// The screen mm_PaintBackground draws, null while there is no menu. It points at a local of
// menu_RunMain, so WillClose has to clear it before that function returns.
mmMenuScreen *CurrentMenu = nullptr;

constexpr const char *TrainingMission = "training.mn3";
constexpr const char *MainMission = "h3.mn3";
constexpr const char *SecondHalfMission = "h3_2.mn3";
constexpr const char *TrainingName = "Pilot Training";
// What the version line shows as the build.
constexpr int BuildNumber = 587;

void RestoreFrameCallback() {
    newui_SetFrameCallback(newui_ClearScreenFrame);
}

// Makes the pilot named on the command line current, "+name" being looked for before "-pilot". The
// name is cleaned before it becomes a file name, and one with nothing left after cleaning is
// ignored.
void TakeCommandLinePilot() {
    int option = args_Find("+name");
    if (!option) option = args_Find("-pilot");
    if (!option) return;
    char name[48];
    std::snprintf(name, sizeof name, "%s", args_Value(option + 1));
    pilot_CleanFileName(name);
    if (!name[0]) return;
    // Room for the longest name: 47 characters, the four of ".plt" and the terminator make 52,
    // which is 48 + 4.
    char file[sizeof name + 4];
    std::snprintf(file, sizeof file, "%s.plt", name);
    CurrentPilot.ChangeFileName(file);
    // A pilot not written yet is a new one under that name: only a damaged file leaves no pilot.
    if (pilot_ReadProfile(&CurrentPilot, true, false) == PILOT_NO_FILE) {
        // The file name is set again after the failed read, then the pilot is given the plain name
        // without ".plt".
        CurrentPilot.ChangeFileName(file);
        CurrentPilot.RenamePilot(name);
    }
}

// A file name of a single blank counts as no pilot, just as an empty one does.
bool NoPilot() {
    char file[260];
    CurrentPilot.FileName(file, sizeof file);
    return !file[0] || std::strcmp(file, " ") == 0;
}

// Asks for a new game and returns true, so that a start routine can end with it.
bool Started() {
    Game.setAppMode(APPMODE_NEW_GAME);
    return true;
}

// Copies the text when it fits; false, the buffer untouched, when it does not.
bool StoreText(char *buffer, int size, const char *text, int length) {
    // A length equal to the size is refused too, since the terminator needs a byte: a buffer of 16
    // takes 15 characters at most.
    if (length >= size) return false;
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = 0;
    return true;
}

// Joins a network game from a link made of the prefix, a service, a slash and an address. After
// the prefix, "ip/host/rest" gives the service "ip" and the address "host"; whatever follows the
// second slash is ignored. A link without the first slash, with an unknown service or with an
// address too long for its buffer starts nothing.
bool StartFromUrl(const char *url) {
    constexpr const char *Prefix = "halvorn3://";
    const size_t prefix = std::strlen(Prefix);
    if (strncasecmp(url, Prefix, prefix) != 0) return false;
    const char *service = url + prefix;
    const char *slash = std::strchr(service, '/');
    if (!slash) return false;
    const char *address = slash + 1;
    const char *end = std::strchr(address, '/');
    int length = static_cast<int>(end ? end - address : std::strlen(address));
    const char *module = nullptr;
    int serviceLength = static_cast<int>(slash - service);
    // The length is compared as well as the letters, so a longer word that merely begins with "ip"
    // is not taken for it.
    if (serviceLength == 2 && strncasecmp(service, "ip", 2) == 0)
        module = "Direct TCP~IP";
    else if (serviceLength == 3 && strncasecmp(service, "qmo", 3) == 0)
        module = "quillmar online";
    else
        return false;
    if (!StoreText(AutoConnectAddress, AUTOCONNECT_ADDRESS_SIZE, address, length)) return false;
    // The link form carries no separate port, so one left from earlier is emptied before the
    // module loads.
    AutoConnectPort[0] = 0;
    if (!multidll_Load(module)) return false;
    multidll_Call(6);
    return MultiModuleGoAhead ? Started() : false;
}

// Takes "address" or "address:port", split at the first colon. For "host:2000" the address is
// "host" and the port "2000".
bool StartFromConnect(const char *value) {
    const char *colon = std::strchr(value, ':');
    int addressLength = static_cast<int>(colon ? colon - value : std::strlen(value));
    // Both parts are measured before either is stored, so a value that is too long leaves both
    // buffers as they were. The StoreText calls below therefore cannot fail.
    if (addressLength >= AUTOCONNECT_ADDRESS_SIZE) return false;
    if (colon && std::strlen(colon + 1) >= AUTOCONNECT_PORT_SIZE) return false;
    StoreText(AutoConnectAddress, AUTOCONNECT_ADDRESS_SIZE, value, addressLength);
    if (colon)
        StoreText(AutoConnectPort, AUTOCONNECT_PORT_SIZE, colon + 1,
                  static_cast<int>(std::strlen(colon + 1)));
    // "+cl_qmotrack" must be given too: the value "1" picks the online service, any other value
    // direct IP. Without the option nothing starts, though the address is already stored.
    int track = args_Find("+cl_qmotrack");
    if (!track) return false;
    int started = std::strcmp(args_Value(track + 1), "1") == 0 ? multiui_StartQuillmarOnline()
                                                               : multiui_StartDirectIp();
    return started ? Started() : false;
}

// Tries the start options in a fixed order and acts on the first one found, so with both "-url"
// and "+connect" given only the link is used. The flag is set before the attempt, which keeps a
// failed connection from being tried again each time the menu returns. When nothing is found the
// flag stays clear and the next menu run looks again.
bool StartOnce() {
    if (CommandLineStartTried) return false;
    if (int option = args_Find("-url")) {
        CommandLineStartTried = true;
        return StartFromUrl(args_Value(option + 1));
    }
    if (args_Find("-qmo")) {
        CommandLineStartTried = true;
        return multiui_StartQuillmarOnline() ? Started() : false;
    }
    if (args_Find("-directip")) {
        CommandLineStartTried = true;
        return multiui_StartDirectIp() ? Started() : false;
    }
    if (args_Find("-heat")) {
        CommandLineStartTried = true;
        return multiui_StartSecondService() ? Started() : false;
    }
    if (int option = args_Find("+connect")) {
        CommandLineStartTried = true;
        return StartFromConnect(args_Value(option + 1));
    }
    // The lobby is asked last, so an explicit option on the command line takes precedence over it.
    if (dp_CheckLobbyLaunch()) {
        CommandLineStartTried = true;
        return Started();
    }
    return false;
}

void ShowCannotLoad() {
    newui_ShowMessage(loc_StringById(134), loc_StringById(135), MSGBOX_OK);
}

// The single-player start of a loaded mission: the pilot keeps a record of it.
bool StartLoadedMission() {
    pilot_RecordMissionProgress(true);
    Game.setModeFlags(GM_NORMAL);
    return Started();
}

// A demo that ended (or was restarted) asks to be played again from the menu.
bool DemoPlayRequested() {
    return DemoReplay || DemoRestart;
}

bool LoadMission(const char *file) {
    if (!mission_ParseMsn(file)) return false;
    // The cheat mark is cleared only once the mission has parsed; a failed load leaves it as it
    // was.
    CheatUsed = false;
    return true;
}

// The mission named with "-mission", started once a run.
bool StartCommandLineMission(const char *name) {
    char file[260];
    const char *dot = std::strrchr(name, '.');
    // The extension is added only when the name has no dot: "h3" becomes "h3.mn3", while "h3.mn3"
    // is used as it stands.
    std::snprintf(file, sizeof file, dot ? "%s" : "%s.mn3", name);
    if (!LoadMission(file)) {
        ShowCannotLoad();
        return false;
    }
    return StartLoadedMission();
}

// One row of the mission list. The index in this array is the row's index in the list gadget, so
// both must be filled in the same order.
struct MissionEntry {
    char file[DDIO_MAX_PATH];
};

// Decides whether a file gets a row: it must have a readable summary with a name and allow single
// play. The second half of the main mission is kept out whatever its summary says. On true the
// summary is filled, and ListMissions takes the row text from it.
bool Listable(const char *file, MissionSummary *summary) {
    if (strcasecmp(file, SecondHalfMission) == 0) return false;
    if (!mission_ReadSummary(file, summary)) return false;
    return summary->name[0] && summary->single_allowed;
}

// The missions a player may start alone, in directory order, "h3.mn3" added when it is not among them;
// the count, -1 when none.
int ListMissions(newuiArtList *list, MissionEntry **entries) {
    // Two passes over the directory: the first counts the listable files to size the array, the
    // second fills it and the list. The array has one slot more than the count, for the main
    // mission. With three files found and "h3.mn3" not among them, four slots are allocated, the
    // main mission lands in slot 3 and the result is 4. The caller frees the array.
    char pattern[DDIO_MAX_PATH + 8], name[DDIO_MAX_PATH];
    std::snprintf(pattern, sizeof pattern, "%s/*.mn3", MissionsDirectory[0] ? MissionsDirectory : ".");
    MissionSummary summary;
    int total = 0;
    for (bool more = ddio_ListFirst(pattern, name); more; more = ddio_ListNext(name))
        if (Listable(name, &summary)) total++;
    ddio_ListEnd();
    // With no listable file at all the main mission is not offered either. The caller's pointer is
    // untouched on this path.
    if (total == 0) return -1;
    *entries = static_cast<MissionEntry *>(std::calloc(static_cast<size_t>(total) + 1, sizeof(MissionEntry)));
    if (!*entries) return -1;
    int count = 0;
    bool haveMain = false;
    // The bound on count keeps the second pass inside the array should files have been added since
    // the first.
    for (bool more = ddio_ListFirst(pattern, name); more && count < total; more = ddio_ListNext(name)) {
        if (!Listable(name, &summary)) continue;
        std::snprintf((*entries)[count].file, DDIO_MAX_PATH, "%s", name);
        if (strcasecmp(name, MainMission) == 0) haveMain = true;
        list->InsertText(summary.name);
        // Steps the wait strip on every second mission, because reading the summaries can take a
        // while.
        if (count % 2 == 1) newui_WaitStrip(true, nullptr);
        count++;
    }
    ddio_ListEnd();
    if (!haveMain) {
        std::snprintf((*entries)[count].file, DDIO_MAX_PATH, "%s", MainMission);
        list->InsertText(loc_StringById(755));
        count++;
    }
    return count;
}

// Shows the name, author and description of a mission in a small modal window. A missing author or
// description is replaced by a stock text; a file without a readable name shows nothing.
void ShowMissionInfo(const char *file) {
    MissionSummary summary;
    if (!mission_ReadSummary(file, &summary) || !summary.name[0]) return;
    newuiFramedWindow window;
    window.Build(nullptr, 0, 0, 384, 192, 0);
    newuiSheet *sheet = window.PageSheet();
    char line[256];
    // A positioned label starts the flow again at its offset: each text is placed below the one before by
    // the height it takes, and the description, which may run over several lines, comes last.
    int y = 0;
    auto put = [&](const char *text) {
        sheet->PutLabel(text, 0, y);
        y += UITextItem(SMALL_UI_FONT, text, 0, 255).PixelHeight();
    };
    std::snprintf(line, sizeof line, "%s %s", loc_StringById(731), summary.name);
    put(line);
    std::snprintf(line, sizeof line, "%s %s", loc_StringById(732),
                  summary.author[0] ? summary.author : loc_StringById(71));
    put(line);
    std::snprintf(line, sizeof line, "%s %s", loc_StringById(733),
                  summary.desc[0] ? summary.desc : loc_StringById(71));
    put(line);
    sheet->PutLabel(nullptr, 240, 118);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    window.Display();
    window.RunModal();
    window.Withdraw();
    window.Dispose();
}

// The mission list of a new game; true when a mission was started.
bool RunMissionList() {
    newuiFramedWindow window;
    window.Build(loc_StringById(128), 0, 0, 448, 384, NEWUI_WIN_TITLE_SMALL);
    newuiSheet *sheet = window.PageSheet();
    newuiArtList *list = sheet->PutList(352, 256, 100);
    sheet->PutLabel(nullptr, 160, 280, 1);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
    sheet->PutButton(loc_StringById(730), 4096);
    MissionEntry *entries = nullptr;
    int count = ListMissions(list, &entries);
    bool started = false;
    if (count < 0) {
        // The window was built but not displayed yet, so it is only disposed of. There is no array
        // to free on this path.
        window.Dispose();
        newui_ShowMessage(loc_StringById(134), loc_StringById(339), MSGBOX_OK);
        return false;
    }
    window.Display();
    for (bool running = true; running;) {
        int result = window.RunModal();
        int chosen = list->ChosenIndex();
        // The chosen index may lie outside the rows when nothing is selected, so it is checked
        // before it is used on the array.
        bool valid = chosen >= 0 && chosen < count;
        if (result == 4096) {
            if (valid) ShowMissionInfo(entries[chosen].file);
            continue;
        }
        // 100 is the number the list was created with, so a result from the list itself counts as
        // OK. Any other result closes the window.
        if (result != 100 && result != UIID_OK) break;
        if (!valid || !LoadMission(entries[chosen].file)) {
            ShowCannotLoad();
            break;
        }
        pilot_RecordMissionProgress(true);
        // The pilot may start one level beyond the highest on record, up to the mission's last.
        // With 3 on record in a mission of 15 levels the question allows 1 to 4; with 15 on record
        // it stays at 15. When only level 1 is open the question is skipped. Current_mission is
        // the mission just loaded, so this has to follow LoadMission.
        int highest = pilot_HighestLevel(&CurrentPilot, Current_mission.name) + 1;
        if (highest > Current_mission.num_levels) highest = Current_mission.num_levels;
        if (highest > 1) {
            int level = menu_AskLevelNumber(highest);
            // Cancelling the level question goes back to the list, where another mission can still
            // be chosen.
            if (level < 0) continue;
            Current_mission.cur_level = level;
            Players[0].allowed_ships = pilot_StoredShipMask(&CurrentPilot, Current_mission.name);
        }
        Game.setModeFlags(GM_NORMAL);
        started = Started();
        running = false;
    }
    window.Withdraw();
    window.Dispose();
    std::free(entries);
    return started;
}

} // namespace

// The window ---------------------------------------------------------------------------------------------
mmMenuScreen::~mmMenuScreen() {
    for (mmItem &item : Items)
        item.Dispose();
}

// Gives back what mm_LoadMainMenu acquired: music, picture, movie and frame callback. menu_RunMain
// has to call it, since the destructor disposes of the items only. The picture flag and movie
// pointer are reset so that a second call does not release them again.
void mmMenuScreen::WillClose() {
    music_FinishTheme();
    GameSound.SilenceAll();
    if (HasPicture) newui_FreeChunkedImage(&Picture);
    HasPicture = false;
    movies_CloseFrames(Movie);
    Movie = nullptr;
    RestoreFrameCallback();
    if (CurrentMenu == this) CurrentMenu = nullptr;
}

mmMenuScreen *mm_CurrentMenu() {
    return CurrentMenu;
}

// CurrentMenu is set first because the painter installed further down draws from it. The items are
// added afterwards with mm_AddItem.
void mm_LoadMainMenu(mmMenuScreen *menu) {
    CurrentMenu = menu;
    menu->Build(0, 0, ScreenWidth, ScreenHeight, 0);
    mm_SetItemPanel(menu);
    // With OpenGL the still picture is the background and its absence is fatal. The other
    // renderers show the movie, and there a missing file is tolerated.
    if (RendererDriver == DRIVER_OPENGL) {
        if (!newui_LoadChunkedImage("mainmenu.kgf", &menu->Picture))
            err_Fatal("Unable to load main menu art mainmenu.kgf.");
        menu->HasPicture = true;
    } else {
        menu->Movie = movies_OpenForFrames("movies/mainmenu", true);
        // Without the movie the picture stands in, else the screen stays black.
        if ((!menu->Movie || !menu->Movie->reader) && newui_LoadChunkedImage("mainmenu.kgf", &menu->Picture))
            menu->HasPicture = true;
    }
    MenuSoundEnter = sound_LookupSound("MenuBeepEnter");
    MenuSoundSelect = sound_LookupSound("MenuBeepSelect");
    music_BeginTheme("mainmenu.kmf");
    music_RequestRegion(0, false);
    newui_SetFrameCallback(mm_PaintBackground);
    menu->ItemCount = 0;
}

// Places items in a column, in the order they are added. On a screen 640 wide x is 640 * 3 / 5 =
// 384, and the third item, n = 2, sits at y = 175 + 40 = 215. Kind 1 opens a group, 2 closes one,
// 3 does both and 0 lies inside. A full menu refuses the item.
bool mm_AddItem(mmMenuScreen *menu, int id, int hotkey, const char *caption, int kind) {
    if (menu->ItemCount >= MM_MAX_ITEMS) return false;
    int flags = kind == 1   ? UIF_GROUP_FIRST
                : kind == 2 ? UIF_GROUP_LAST
                : kind == 3 ? UIF_GROUP_FIRST | UIF_GROUP_LAST
                            : 0;
    int n = menu->ItemCount;
    menu->Items[n].Build(id, hotkey, ScreenWidth * 3 / 5, 175 + 20 * n, caption, flags, MMEVENT_RESET);
    menu->ItemCount++;
    return true;
}

// Runs UI frames until one yields a result, and returns that item's id or UIID_QUIT. Each pass
// handles system messages, steps the UI and then flips.
int mm_RunChoice() {
    int result = UIID_NONE;
    ui_CursorOn();
    // Installed on each call because menu_StartFromCommandLine leaves the plain clearing callback
    // in place.
    newui_SetFrameCallback(mm_PaintBackground);
    while (result == UIID_NONE) {
        if (GameApp) GameApp->PumpMessages();
        // A quit from the system ends the menu as Quit does.
        if (AppQuitRequested) {
            result = UIID_QUIT;
            break;
        }
        result = newui_StepFrame();
        renderer_Flip();
    }
    ui_CursorOff();
    ui_ResetInput();
    return result;
}

// Region -1 begins the theme again and goes to region 0; other values only request a region of the
// theme in progress.
void mm_SetMusicRegion(int region) {
    if (region == -1) {
        music_BeginTheme("mainmenu.kmf");
        region = 0;
    }
    music_RequestRegion(region, false);
}

// Draws one background frame, the picture taking precedence over the movie. It does not flip, so a
// caller outside the UI loop has to do that itself, as menu_RunMain does when a new game starts.
void mm_PaintBackground() {
    mmMenuScreen *menu = CurrentMenu;
    if (!menu) return;
    Game.beginViewFrame(true);
    if (menu->HasPicture)
        newui_DrawChunkedImage(&menu->Picture, 0, 0, 1.0f);
    else if (menu->Movie)
        movies_ShowNextFrame(menu->Movie, -1, -1, true);
    mm_VersionText();
    Game.endFrame();
}

// Writes the version in one of three forms. Version 1.4 with build 2 gives "Ver 1.4.2 Build 587",
// or "Ver 1.4.2" for the glow; with build 0 both give "Ver v1.4".
void mm_FormatVersion(char *out, int size, bool glow) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%s%s", (ProgramVersion.flags & 0x02) ? "Beta " : "",
                  (ProgramVersion.kind & 0x0FFF) == 1 ? "Dev" : "Ver");
    const ProgramVersionInfo &v = ProgramVersion;
    if (v.build && !glow)
        std::snprintf(out, size, "%s %d.%d.%d Build %d", prefix, v.major, v.minor, v.build, BuildNumber);
    else if (v.build)
        std::snprintf(out, size, "%s %d.%d.%d", prefix, v.major, v.minor, v.build);
    else
        std::snprintf(out, size, "%s v%d.%d", prefix, v.major, v.minor);
}

void mm_VersionText() {
    char line[64];
    int x = ScreenWidth - 164, y = ScreenHeight - 29;
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueAlpha(192);
    grtext_QueueColor(0xFF2020);
    grtext_QueueStyle(0);
    mm_FormatVersion(line, sizeof line, false);
    grtext_QueueString(x, y, line);
    // The second pass lies at the same position in another style. Its text is the beginning of the
    // first one, so the two line up and the build number stays without the glow.
    grtext_QueueStyle(1);
    mm_FormatVersion(line, sizeof line, true);
    grtext_QueueString(x, y, line);
    grtext_QueueStyle(0);
    grtext_DrawAll();
}

// The menu ------------------------------------------------------------------------------------------------
bool menu_StartFromCommandLine() {
    bool started = StartOnce();
    RestoreFrameCallback();
    return started;
}

// Picks the mission in this order: the one from "-mission", once a run; training, for a pilot with
// no record of it; the main mission, when training was started before; otherwise the player's
// choice from the list. True means a game was started.
bool menu_NewGame() {
    trace_Record("menu_NewGame");
    if (int option = args_Find("-mission"); option && !CommandLineMissionStarted) {
        // Marked before the load, so a mission that cannot be loaded is reported once and not
        // tried again.
        CommandLineMissionStarted = true;
        return StartCommandLineMission(args_Value(option + 1));
    }
    bool toMain = MenuTraining;
    // Having "-mission" on the command line keeps training from being forced for the whole run,
    // even after that mission has been started.
    if (!MenuTraining && !args_Find("-mission") && CurrentPilot.MissionIndex(TrainingName) < 0) {
        MenuTraining = true;
        // The movie is played when it was installed; a missing one is skipped without asking for a disc.
        char movie[DDIO_MAX_PATH];
        if (ddio_JoinPath(movie, BaseDirectory, "movies", "level1.mve", nullptr) == 0 && cfile_Exists(movie))
            movies_PlayFullScreen(movie);
        if (!LoadMission(TrainingMission)) {
            ShowCannotLoad();
            return false;
        }
        Current_mission.skip_movie = 1;
        return StartLoadedMission();
    }
    if (toMain) {
        MenuTraining = false;
        if (!LoadMission(MainMission)) {
            ShowCannotLoad();
            return false;
        }
        return StartLoadedMission();
    }
    return RunMissionList();
}

// Asks for a level from 1 to count and repeats until the number is in range; -1 means the player
// cancelled. A negative count stands for all levels of the current mission and uses a different
// title and text.
int menu_AskLevelNumber(int count) {
    trace_Record("menu_AskLevelNumber");
    int title = 561, text = 562;
    if (count < 0) {
        count = Current_mission.num_levels;
        title = 563;
        text = 564;
    }
    if (MenuLevelAnswer) return MenuLevelAnswer(count);
    for (;;) {
        newuiNoticeWindow window;
        window.Build(loc_StringById(title), MSGBOX_OKCANCEL);
        newuiSheet *sheet = window.PageSheet();
        char line[256];
        sheet->PutLabel(loc_Format(line, sizeof line, text, count));
        char *entry = sheet->PutEntry(nullptr, 4, 64, 255, UIF_EDIT_DIGITS);
        if (entry) std::snprintf(entry, 5, "1");
        window.Display();
        int result = window.RunModal();
        // The number is read before the window is disposed of, since the entry's text belongs to
        // the sheet. An empty entry reads as 0, which the range check turns down.
        int level = entry ? std::atoi(entry) : 0;
        window.Withdraw();
        window.Dispose();
        // 255 is the number the entry was created with, so a result from the entry itself is
        // accepted like OK.
        if (result != UIID_OK && result != 255) return -1;
        if (level >= 1 && level <= count) return level;
        newui_ShowMessage(loc_StringById(134), loc_Format(line, sizeof line, 566, count), MSGBOX_OK);
    }
}

// Returns true when the program is to end and false when it should go on in the mode that was set.
// A time test returns true at once, without a menu.
bool menu_RunMain() {
    trace_Record("menu_RunMain");
    mmMenuScreen menu;
    if (TimeTestActive) {
        mem_FreesDisabled = true;
        return true;
    }
    // A returning training run goes on to the main mission without the menu, unless a demo is to play
    // again.
    if (!DemoPlayRequested() && !MultiModuleGoAhead && MenuTraining && menu_NewGame()) return false;

    Game.setScreenMode(SM_MENU, false);
    mm_LoadMainMenu(&menu);
    // In display order, each with its id, hotkey, string number and group kind. The first and last
    // carry kinds 1 and 2, so all eight form one group.
    static const struct {
        int id, hotkey, text, kind;
    } Entries[] = {
        {MM_NEW_GAME, 0x31, 128, 1}, {MM_LOAD_GAME, 0x26, 340, 0}, {MM_DEMO, 0x20, 399, 0},
        {MM_OPTIONS, 0x18, 129, 0},  {MM_PILOTS, 0x19, 130, 0},    {MM_MULTIPLAYER, 0x32, 131, 0},
        {MM_CREDITS, 0x2E, 394, 0},  {MM_QUIT, 0x10, 132, 2},
    };
    for (const auto &e : Entries)
        mm_AddItem(&menu, e.id, e.hotkey, loc_StringById(e.text), e.kind);
    newui_PreloadArt();

    // The command-line pilot is taken first, so the pilot dialog opens only when there is still
    // none.
    TakeCommandLinePilot();
    if (NoPilot() && !AppQuitRequested) pilot_ChoosePilotDialog();

    Game.setModeFlags(0);
    menu.Display();
    bool quit = false;
    bool done = menu_StartFromCommandLine();
    // The mission named on the command line starts once, right after the pilot.
    if (!done && args_Find("-mission") && !CommandLineMissionStarted) {
        CheatUsed = false;
        done = menu_NewGame();
    }
    while (!done) {
        if (AppQuitRequested) {
            quit = true;
            break;
        }
        if (DemoPlayRequested()) {
            // DemoRestart is used up here, otherwise the next menu run would see the same request
            // again.
            DemoRestart = false;
            Game.setModeFlags(GM_NORMAL);
            Game.setAppMode(APPMODE_PLAY_DEMO);
            done = true;
            break;
        }
        if (MultiModuleGoAhead && multiui_ModuleValue()) {
            done = Started();
            break;
        }
        int choice;
        // A pending training run takes New Game without waiting for the player. menu_NewGame
        // clears the flag on its way to the main mission, so if that load fails the next pass
        // waits for a choice as usual.
        if (MenuTraining) {
            choice = MM_NEW_GAME;
        } else {
            mm_SetMusicRegion(0);
            choice = mm_RunChoice();
        }
        switch (choice) {
        case MM_NEW_GAME:
            mm_SetMusicRegion(1);
            newui_WaitStrip(true, nullptr);
            CheatUsed = false;
            MissionRestoring = false;
            // The ship mask is reset before menu_NewGame because the mission list may then put the
            // pilot's stored mask in its place; the other order would lose it.
            player_ResetShipMask(-1, true);
            if (menu_NewGame()) {
                // Paints and shows one more background frame before the loop is left.
                mm_PaintBackground();
                renderer_Flip();
                done = true;
            }
            newui_WaitStrip(false, nullptr);
            break;
        case MM_MULTIPLAYER:
            CheatUsed = false;
            mm_SetMusicRegion(3);
            // A network game starts out with every ship in use allowed, whatever single play had
            // left.
            for (const ShipInfo &ship : Ships)
                if (ship.used) player_AllowShip(-1, ship.name, true);
            if (multiui_ConnectionMenu()) done = Started();
            break;
        case MM_OPTIONS:
            mm_SetMusicRegion(2);
            config_RunOptions();
            break;
        case MM_PILOTS:
            mm_SetMusicRegion(2);
            newui_WaitStrip(true, nullptr);
            pilot_ChoosePilotDialog();
            newui_WaitStrip(false, nullptr);
            break;
        case MM_LOAD_GAME:
            Game.setModeFlags(0);
            if (savegame_LoadScreen()) {
                Game.setModeFlags(GM_NORMAL);
                Game.setAppMode(APPMODE_RESTORE_GAME);
                done = true;
            }
            break;
        case MM_DEMO:
            if (demo_PickFile()) {
                Game.setModeFlags(GM_NORMAL);
                Game.setAppMode(APPMODE_PLAY_DEMO);
                done = true;
            }
            break;
        case MM_CREDITS:
            Game.setAppMode(APPMODE_CREDITS);
            done = true;
            break;
        case MM_QUIT:
            if (newui_ShowMessage(loc_StringById(132), loc_StringById(840), MSGBOX_YESNO)) {
                quit = true;
                done = true;
            }
            break;
        case UIID_QUIT:
            // The system's quit (a closed window, a signal) or the end-of-level request.
            if (AppQuitRequested) {
                quit = true;
                done = true;
            }
            break;
        default:
            break;
        }
        // A quit that came while a dialog was open is noted here, so it counts even when the same
        // pass also started something. If nothing was started, the check at the top of the loop
        // ends the menu.
        if (AppQuitRequested) quit = true;
    }
    menu.Withdraw();
    menu.WillClose();
    newui_UnloadPreloadedArt();
    // The panel is this function's local menu, so it is unhooked before the object goes away.
    mm_SetItemPanel(nullptr);
    // A confirmed Quit ends the program: from here on frees are skipped. The menu gave its art back first.
    if (quit && !AppQuitRequested) mem_FreesDisabled = true;
    return quit;
}

// Puts the run-once flags, the training state and the connect buffers back to their state at
// program start. CurrentMenu is dropped without releasing its art, so a live menu has to be closed
// with WillClose first.
void menu_ResetForTests() {
    CommandLineMissionStarted = false;
    CommandLineStartTried = false;
    MenuTraining = false;
    CurrentMenu = nullptr;
    AutoConnectAddress[0] = AutoConnectPort[0] = 0;
}
