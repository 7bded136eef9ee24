/*
 * Takes the program from its command line to the running mode loop, and saves the settings when
 * that loop ends. app_Run brings up the systems in order: directories, input and archives first,
 * then strings and graphics, then the tables of the game's parts and the network. After that come
 * the intro movies and the menu picture, and last the game data and the interface. Later steps
 * lean on earlier ones, so the order matters, and each leaves its name in the trace. Progress is
 * reported throughout, on the console for a dedicated server and on the screen otherwise, once
 * graphics are ready.
 */
#include "game/init.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "audio/ambient.h"
#include "audio/movie/movie.h"
#include "audio/music/music.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "audio/voice.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "game/config.h"
#include "core/controls/controls.h"
#include "core/ddio/mouse.h"
#include "core/ddio/serial.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/discfile.h"
#include "core/feedback/ffeffects.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "core/feedback/ivibe.h"
#include "core/localization.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/app/settingsstore.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/ctlconfig.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/pilotpics.h"
#include "frontend/telcom/telcom.h"
#include "frontend/ui/uisystem.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/manage/manage.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/xform.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/video.h"
#include "mission/gamecinematics.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "net/dedicated.h"
#include "net/download/missiondl.h"
#include "net/gamespy.h"
#include "net/multi.h"
#include "net/networking/networking.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/modules.h"
#include "platform/settings.h"
#include "robots/matcen.h"
#include "view/debuggraph.h"
#include "world/door.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "world/trigger.h"

// The default port; init_Systems replaces it from the command line before the sockets are opened.
uint16_t NetworkPort = 2092;
char HttpProxyHost[200];
uint16_t HttpProxyPort = 80;
bool CustomIntro = false;
bool StartupFinished = false;
bool MenuArtLoaded = false;
// Holds a picture only while MenuArtLoaded is true: init_MenuArt fills it and init_GameData frees
// it.
ChunkedBitmap MenuArt;
InputStartInfo StartupInputInfo = {nullptr, false, true, true};
const char *VideoSubsystemName = "GDIX";
const char *ProgressText = nullptr;
// The part of the progress bar the current stage covers, as fractions of the whole: where it
// starts and how long it is.
float ProgressStart = 0, ProgressSpan = 0;

// Files matching these patterns are deleted from the temporary directory at each start, so nothing
// meant to last may be given such a name there.
const char *const TempFilePatterns[6] = {"h3s*.tmp", "h3m*.tmp", "h3o*.tmp",
                                         "h3c*.tmp", "h3t*.tmp", "h3i*.tmp"};

namespace {
// Archives mounted at start-up (0 when not mounted).
int ArchiveMain, ArchiveExtra, ArchiveCors, ArchiveExtra13;

// Each start-up step leaves "init>" and its name in the trace, so that the order can be checked apart
// from what the steps themselves record.
void Step(const char *name) {
    // The text is built only when somebody is listening to the trace.
    if (trace_Sink) [[unlikely]] {
        char stage[96];
        text_FormatBounded(stage, sizeof stage, "init>%s", name);
        trace_Record(stage);
    }
}

// The value of an option, or null when the option is absent or has no value.
const char *OptionValue(const char *name) {
    // An option's value is the argument that follows it. args_Find answers 0 for an absent option,
    // so 0 cannot be used as a position.
    int i = args_Find(name);
    if (!i || !args_Value(i + 1)[0]) return nullptr;
    return args_Value(i + 1);
}

const char *Str(int index) {
    return loc_StringById(index);
}

// A path as the person knows it: with the system's separators and the names' case on disk.
struct ShownPath {
    // Twice the usual path length leaves room for a system form that is longer than the game's
    // own. If the conversion fails, the path is shown as it was given.
    char text[DDIO_MAX_PATH * 2];
    explicit ShownPath(const char *path) {
        if (!ddio_SystemPath(text, sizeof text, path)) text_FormatBounded(text, sizeof text, "%s", path);
    }
};

// Marked as never returning, which lets the callers go on without a return or a break after it.
[[noreturn]] void TempDirFatal(const char *secondLine) {
    ShownPath shown(TempDirectory);
    if (secondLine) err_Fatal("Unable to set temporary directory to: \"%s\"\n%s", shown.text, secondLine);
    err_Fatal("Unable to set temporary directory to: \"%s\"", shown.text);
}

void PlayMovie(const char *name) {
    char path[DDIO_MAX_PATH];
    // A movie that is not in the base directory's movies folder is skipped without a message, so a
    // missing intro does not stop the start.
    if (ddio_JoinPath(path, BaseDirectory, "movies", name, nullptr) != 0 || !cfile_Exists(path)) return;
    if (const char *found = app_FindDiscFile(name)) {
        Step("movies_PlayFullScreen");
        movies_PlayFullScreen(found);
    }
}

void PlayIntroMovies() {
    PlayMovie("dolby1.mv8");
    char name[DDIO_MAX_PATH] = "intro.mve";
    // The option replaces the standard intro. Its directory is dropped and its extension put in
    // lower case, so clips/Demo.MVE is looked for as Demo.mve among the game's movies.
    if (const char *intro = OptionValue("-intro")) {
        char base[DDIO_MAX_PATH], ext[DDIO_MAX_PATH];
        ddio_SplitFullPath(intro, nullptr, base, ext);
        for (char *c = ext; *c; c++)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // A name that does not fit is emptied, and then no intro is played instead of one with a
        // cut name.
        if (text_FormatBounded(name, sizeof name, "%s%s", base, ext) < 0) name[0] = 0;
        CustomIntro = true;
    }
    if (name[0]) PlayMovie(name);
}

// "cors.hog" belongs to an installed add-on, known by its uninstall entry.
bool CorsalineInstalled() {
    SettingsKey key = settings_OpenKey(
        SETTINGS_MACHINE_ROOT, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvorn3 Corsaline");
    if (key == SETTINGS_NO_KEY) return false;
    char value[2000];
    uint32_t size = sizeof value;
    SettingsValueType type;
    // The key alone is not enough: the add-on counts as installed only when its uninstall command
    // can be read too.
    bool found = settings_QueryValue(key, "UninstallString", &type, value, &size);
    settings_CloseKey(key);
    return found;
}

// Answers the archive's handle, or 0 when the path does not fit or the archive is not mounted.
int MountInBase(const char *name) {
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory, name, nullptr) != 0) return 0;
    Step("cfile_MountArchive");
    return cfile_MountArchive(path);
}

// Only the main archive is required. The others may be missing, and their handles then stay 0.
void MountArchives() {
    ArchiveMain = MountInBase("h3.hog");
    // init_IoAndFiles has already made sure that the file exists, so a failure to mount it is
    // reported as damage and not as a missing file.
    if (!ArchiveMain) {
        char path[DDIO_MAX_PATH];
        if (ddio_JoinPath(path, BaseDirectory, "h3.hog", nullptr) != 0) path[0] = 0;
        ShownPath shown(path);
        err_Fatal("\"%s\" is damaged", shown.text);
    }
    ArchiveExtra = MountInBase("extra.hog");
    ArchiveCors = 0;
    if (CorsalineInstalled()) {
        Step("cfile_MountArchive");
        ArchiveCors = cfile_MountArchive("cors.hog");
    }
    ArchiveExtra13 = MountInBase("extra13.hog");
    // A mission named on the command line is mounted from the missions folder, whatever directory
    // or extension was typed: maps/duel.mn3 and duel both lead to missions/duel.mn3. If there is
    // no such file the option has no effect here.
    if (const char *mission = OptionValue("-mission")) {
        char name[DDIO_MAX_PATH], file[DDIO_MAX_PATH], path[DDIO_MAX_PATH];
        ddio_SplitFullPath(mission, nullptr, name, nullptr);
        if (text_FormatBounded(file, sizeof file, "%s.mn3", name) >= 0 &&
            ddio_JoinPath(path, BaseDirectory, "missions", file, nullptr) == 0 && cfile_Exists(path)) {
            Step("cfile_MountArchive");
            cfile_MountArchive(path);
        }
    }
}

// Reads through the program's settings store when there is one, otherwise through a store made for
// this one reading. A value that cannot be read counts as language 0.
int32_t ReadLanguageType() {
    int32_t language = 0;
    if (GameSettings) {
        if (!GameSettings->ReadNumber("LanguageType", &language, 4)) language = 0;
    } else {
        GameSettingsStore store;
        if (!store.ReadNumber("LanguageType", &language, 4)) language = 0;
    }
    return language;
}
} // namespace

// Records the version in memory and in the settings. The low 12 bits of kind are compared as a
// number, while 0x1000 and 0x2000 are separate bits: 0x1001 gives the flags 0x03, and the 2 passed
// by app_Run gives none.
void app_WriteVersionKey(int kind, int major, int minor, int build) {
    ProgramVersion.kind = kind;
    ProgramVersion.major = static_cast<uint8_t>(major);
    ProgramVersion.minor = static_cast<uint8_t>(minor);
    ProgramVersion.build = static_cast<uint8_t>(build);
    ProgramVersion.flags = 0;
    if ((kind & 0x0FFF) == 1) ProgramVersion.flags |= 0x01;
    if (kind & 0x1000) ProgramVersion.flags |= 0x02;
    if (kind & 0x2000) ProgramVersion.flags |= 0x20;

    // The second store must not take the place of the program's own.
    SettingsStore *programStore = GameSettings;
    {
        GameSettingsStore store;
        // The 16 extra bytes hold the added key name, which takes 8 characters and the closing
        // zero.
        char path[sizeof store.KeyPath + 16];
        if (text_FormatBounded(path, sizeof path, "%s\\Version", store.KeyPath) < 0 || !store.OpenKey(path))
            err_Fatal("Unable to find version key for %s", "Halvorn 3");
        store.WriteNumber("Major", major);
        store.WriteNumber("Minor", minor);
        store.WriteNumber("Build", build);
    }
    // The inner block has ended the temporary store's life by now, so its destructor can no longer
    // change the pointer put back here.
    GameSettings = programStore;
}

// The try block spans both the start-up and the mode loop, so a file error that nobody caught
// deeper down ends the program with a message naming the file and whether it was being read or
// written.
void app_Run() {
    Step("app_WriteVersionKey");
    app_WriteVersionKey(2, 1, 4, 0);
    try {
        init_Systems();

        if (const char *proxy = OptionValue("-httpproxy")) {
            text_FormatBounded(HttpProxyHost, sizeof HttpProxyHost, "%s", proxy);
            // The colon is overwritten to end the host name, and the port is read from behind it:
            // proxy:8080 gives the host proxy and port 8080. Without a colon the port stays 80.
            if (char *colon = std::strchr(HttpProxyHost, ':')) {
                *colon = 0;
                HttpProxyPort = static_cast<uint16_t>(std::atoi(colon + 1));
            }
            missiondl_SetProxy(HttpProxyHost, HttpProxyPort);
        }

        // The renderer first starts for the movies, and the menu mode follows so that the menu
        // picture and the progress of init_GameData can be drawn. A dedicated server needs none of
        // this.
        if (!DedicatedServer) {
            Step("game_SetScreenMode 3");
            game_SetScreenMode(SM_CINEMATIC);
            if (!args_Find("-nointro")) PlayIntroMovies();
            Step("game_SetScreenMode 2");
            game_SetScreenMode(SM_MENU);
            init_MenuArt();
        }

        init_GameData();

        Step("app_SetMode");
        // init_GameData has already chosen the main menu; this second choice lets a time test take
        // its place before the loop starts.
        app_SetMode(TimeTestActive ? APPMODE_TIME_TEST : APPMODE_MAIN_MENU);
        Step("app_ModeLoop");
        app_ModeLoop();
        Step("ddio_UnlockDir");
        ddio_UnlockDir(TempDirectory);
    } catch (cfile_error *error) {
        // The error may come without a file or without a name, in which case an empty name is
        // shown.
        ShownPath file(error->file && error->file->name ? error->file->name : "");
        char text[1200];
        err_Fatal("%s", loc_Format(text, sizeof text, 86, Str(error->read_write == CFE_READING ? 87 : 88),
                                   static_cast<const char *>(file.text),
                                   static_cast<const char *>(error->message)));
    }
    Step("init_SaveSettings");
    init_SaveSettings();
}

// The files come first because the later steps load from them, and the string table comes before
// graphics. The network opens after the game's tables have been set up.
void init_Systems() {
    Step("init_Systems");
    // When both options are given, +host decides the port and -useport is not looked at.
    if (const char *port = OptionValue("+host"))
        NetworkPort = static_cast<uint16_t>(std::atoi(port));
    else if (const char *use = OptionValue("-useport"))
        NetworkPort = static_cast<uint16_t>(std::atoi(use));

    init_ProgressScreen("Initializing I/O system.", -1.0f);
    init_IoAndFiles();
    init_StringTables();
    init_ProgressScreen("Initializing GFX", -1.0f);
    init_Graphics();

    Step("objinfo_InitTable");
    objinfo_InitTable();
    Step("vclip_Init");
    vclip_Init();
    Step("room_Init");
    room_Init();
    Step("lightmapinfo_Init");
    // The step's name is recorded even where a dedicated server skips the call, so the trace shows
    // the same order for both.
    if (!DedicatedServer) lightmapinfo_Init();
    Step("specialface_Init");
    specialface_Init();
    Step("lighting_Init");
    lighting_Init();
    Step("mission_Setup");
    mission_Setup();
    Step("ship_InitTable");
    ship_InitTable();
    Step("fvi_ClearVisited");
    fvi_ClearVisited();
    Step("matcen_StaticInit");
    matcen_StaticInit();
    Step("angle_InitTables");
    angle_InitTables();
    Step("sound_ClearTables");
    sound_ClearTables();
    Step("terrain_Init");
    terrain_Init();
    Step("polymodel_ClearAll");
    polymodel_ClearAll();
    Step("door_ClearAll");
    door_ClearAll();
    Step("gamefile_Init");
    gamefile_Init();

    if (!args_Find("-nonetwork")) {
        Step("nw_Init");
        nw_Init(-1);
        Step("nw_OpenSockets");
        nw_OpenSockets(NetworkPort);
        // The port is not shared: another program's socket on it keeps it, and this one plays alone.
        if (!nw_UdpSocketOpen())
            std::fprintf(stderr,
                         "The game port %u cannot be bound (another program on this machine may hold it): "
                         "this program plays no network game. -useport N gives it a port of its own.\n",
                         static_cast<unsigned>(NetworkPort));
    }
    if (const char *minutes = OptionValue("-timeout")) {
        ServerQuitMinutes = std::atoi(minutes);
        // The start time is kept beside the limit in minutes, so that the time passed can be
        // measured from here.
        ServerStartTime = timer_Seconds();
    }
    Step("gspy_Init");
    gspy_Init();
    Step("movies_Setup");
    if (!DedicatedServer) movies_Setup();
    Step("ivibe_Load");
    ivibe_Load(GameApp);
}

// Settles the base directory, starts input, loads the settings, claims the temporary directory and
// mounts the archives. The base directory has to come first, since the archives and the default
// temporary directory are found from it.
void init_IoAndFiles() {
    Step("init_IoAndFiles");
    // The base directory comes from -setdir, else from the program's own directory with
    // -useexedir, else from the current one.
    if (const char *dir = OptionValue("-setdir")) {
        // A directory that does not fit would name another place: refused rather than cut.
        if (text_FormatBounded(BaseDirectory, sizeof BaseDirectory, "%s", dir) < 0)
            err_Fatal("The data directory \"%.200s...\" is too long.", dir);
    } else if (args_Find("-useexedir")) {
        if (!plat_ProgramDirectory(BaseDirectory, sizeof BaseDirectory)) BaseDirectory[0] = 0;
    } else if (!ddio_CurrentDir(BaseDirectory, sizeof BaseDirectory)) {
        BaseDirectory[0] = 0;
    }
    // The working directory moves between the base and the temporary directory, so a base given
    // relative to where the program started would point elsewhere after the first move: keep it whole.
    // Kept in the system's own form, as the executable's directory is, since it is shown in messages.
    char whole[sizeof BaseDirectory];
    if (ddio_ChangeDir(BaseDirectory)) {
        // Entering the directory and asking the system where we are turns a relative path into a
        // full one. If the question fails, the path is kept as given.
        if (getcwd(whole, sizeof whole)) text_FormatBounded(BaseDirectory, sizeof BaseDirectory, "%s", whole);
    } else {
        bool mayExist = true;
        char system[DDIO_MAX_PATH * 2];
        // This stops only when the path is known not to exist. A directory that could not be
        // entered for another reason goes on to the check for the main archive below.
        if (ddio_SystemPath(system, sizeof system, BaseDirectory, &mayExist) && !mayExist)
            err_Fatal("The data directory \"%s\" does not exist.", system);
    }

    Step("SetIdleCallback");
    if (GameApp) GameApp->SetIdleCallback(app_IdleStep);

    StartupInputInfo.app = GameApp;
    StartupInputInfo.lowResolutionTimer = args_Find("-lorestimer") != 0;
    StartupInputInfo.keyboardHook = true;
    StartupInputInfo.win32Joysticks = !args_Find("-alternatejoy") && !args_Find("-directinput");
    Step("ddio_StartInput");
    if (!ddio_StartInput(StartupInputInfo)) err_Fatal("I/O initialization failed.");
    Step("ddio_SetMouseMode");
    // A dedicated server leaves the mouse as an ordinary cursor; the game itself reads its
    // relative movement.
    ddio_SetMouseMode(DedicatedServer ? MOUSE_CURSOR_MODE : MOUSE_RELATIVE_MODE);
    if (const char *port = OptionValue("-rocknride")) {
        Step("serialout_Open");
        serialout_Open(std::atoi(port));
    }
    Step("init_LoadSettings");
    init_LoadSettings();

    // Without its main archive the data directory holds no game: said before anything else fails on it.
    char archive[DDIO_MAX_PATH];
    // Any answer but 1 counts as missing, as does a path too long to build.
    if (ddio_JoinPath(archive, BaseDirectory, "h3.hog", nullptr) != 0 || cfile_Exists(archive) != 1) {
        ShownPath shown(BaseDirectory);
        err_Fatal("No game data in \"%s\": \"h3.hog\" is missing", shown.text);
    }

    // The directory must be locked before it is cleaned: cleaning first could delete the temporary
    // files of another copy of the program still using it.
    init_TempDir();
    init_ProgressScreen("Managing file system.", -1.0f);
    init_CleanTempDir();

    Step("manage_Init");
    if (!manage_Init()) err_Fatal("%s", Str(124));

    MountArchives();

    Step("debuggraph_Init");
    debuggraph_Init();
    Step("talvor_StartUp");
    talvor_StartUp();

    Step("talvor_UnpackHogDlls");
    talvor_UnpackHogDlls(ArchiveExtra13, 0);
    talvor_UnpackHogDlls(ArchiveExtra, 0);
    if (ArchiveCors) talvor_UnpackHogDlls(ArchiveCors, 0);
    talvor_UnpackHogDlls(ArchiveMain, 0);
}

void init_StringTables() {
    Step("init_StringTables");
    int32_t language = ReadLanguageType();
    // The accepted languages are 0 to 4; a stored value outside them, such as 7, falls back to 0.
    if (language < 0 || language >= 5) language = 0;
    loc_SelectLanguage(language);
    if (!loc_LoadMainTable()) err_Fatal("Couldn't find the string table.");
}

void init_Graphics() {
    Step("init_Graphics");
    Step("bitmap_InitLibrary");
    bitmap_InitLibrary();
    Step("gametexture_Init");
    if (!gametexture_Init()) err_Fatal("Failed to initialize texture system.");
    VideoSubsystemName = "GDIX";
    if (!DedicatedServer) {
        Step("video_Init");
        if (!video_Init(GameApp, VideoSubsystemName)) err_Fatal("Graphics initialization failed.\n");
    }
    init_ProgressScreen("Loading fonts.", -1.0f);
    Step("game_LoadFonts");
    game_LoadFonts();
    // From here on init_ProgressScreen draws. It needs the fonts loaded just above, and the calls
    // made before this line draw nothing.
    GraphicsReady = true;
}

// Chooses the temporary directory, proves that it can be written to and locks it for this program.
// Each failure ends the program, so after a return the directory is usable and the working
// directory is the base again.
void init_TempDir() {
    Step("init_TempDir");
    if (const char *dir = OptionValue("-tempdir")) {
        // A name that does not fit would name another place: refused rather than cut.
        if (text_FormatBounded(TempDirectory, sizeof TempDirectory, "%s", dir) < 0) {
            // The cut name is stored only to be shown in the message; the program ends on the next
            // line.
            text_FormatBounded(TempDirectory, sizeof TempDirectory, "%.200s...", dir);
            TempDirFatal(nullptr);
        }
    } else if (ddio_JoinPath(TempDirectory, BaseDirectory, "custom", "cache", nullptr) != 0) {
        TempDirFatal(nullptr);
    }
    if (!ddio_ChangeDir(TempDirectory)) TempDirFatal(nullptr);

    // Write test: a number written to a new file must read back.
    char name[DDIO_MAX_PATH];
    if (!ddio_TempFileName(TempDirectory, "h3t", name)) TempDirFatal(nullptr);
    bool ok = false;
    if (CFILE *f = cfile_OpenFile(name, "wb")) {
        cfile_WriteInt32(f, 86);
        cfile_CloseFile(f);
        if (CFILE *r = cfile_OpenFile(name, "rb")) {
            // A failed read throws. It is caught here so that it counts as a failed write test and
            // gets the message about the temporary directory, not the general file error of
            // app_Run.
            try {
                ok = cfile_ReadInt32(r) == 86;
            } catch (cfile_error *) {
                ok = false;
            }
            cfile_CloseFile(r);
        }
    }
    // The test file is removed before the result is looked at, so a failed test tries not to leave
    // it behind.
    ddio_RemoveFile(name);
    if (!ok) TempDirFatal(nullptr);

    Step("ddio_LockDir");
    // The answers 1 to 3 all mean that the lock is held. The other cases have no break because
    // TempDirFatal does not return.
    switch (ddio_LockDir(TempDirectory)) {
    case 1:
    case 2:
    case 3:
        break;
    case 0:
        // The program holding it holds the game port too: a second program on this machine needs both.
        TempDirFatal("The directory is in use, please use -tempdir to set a different temp directory\n"
                     "A second program on this machine also needs a game port of its own: -useport N");
    case -1:
        TempDirFatal("Illegal directory for lock file");
    case -2:
        TempDirFatal("Invalid lock file located in directory");
    default:
        TempDirFatal("Unable to create lock file");
    }
    ddio_ChangeDir(BaseDirectory);
}

void init_CleanTempDir() {
    Step("init_CleanTempDir");
    // The patterns are relative to the working directory, so nothing is deleted unless the
    // temporary directory was really entered.
    if (ddio_ChangeDir(TempDirectory)) {
        for (const char *pattern : TempFilePatterns) {
            char name[DDIO_MAX_PATH];
            if (ddio_ListFirst(pattern, name)) {
                do {
                    ddio_RemoveFile(name);
                } while (ddio_ListNext(name));
            }
            ddio_ListEnd();
        }
    }
    ddio_ChangeDir(BaseDirectory);
}

void init_MenuArt() {
    Step("init_MenuArt");
    BitmapHandle art = bitmap_LoadFile("oemmenu.kgf", false, 0);
    // The picture is optional: without it the progress screens simply have no background.
    if (art <= 0) return;
    if (!bitmap_MakeChunked(art, &MenuArt)) err_Fatal("Failed to slice up h3.kgf!");
    // The drawing uses the chunked copy, so the source bitmap can be released.
    bitmap_Release(art);
    MenuArtLoaded = true;
    // No text and a negative fraction show the picture alone.
    init_ProgressScreen(nullptr, -1.0f);
}

// Loads the tables and starts the systems that depend on them, then the interface and the players.
// The progress stages set on the way, 0.1, 0.4 and 0.5 long, add up to the whole bar.
void init_GameData() {
    Step("init_GameData");
    Step("gamecine_Setup");
    gamecine_Setup();
    init_ProgressScreen(Str(123), -1.0f);
    Step("manage_LoadTables");
    if (!manage_LoadTables()) err_Fatal("Cannot load table file.");
    init_ProgressScreen(Str(125), -1.0f);
    Step("pilot_InitCurrent");
    pilot_InitCurrent();
    Step("object_InitSystem");
    object_InitSystem();

    init_ProgressSet(Str(125), 0.1f);
    Step("InitFireballs");
    InitFireballs();
    init_ProgressStep(1.0f);

    Step("trigger_Init");
    trigger_Init();
    Step("SoundManager::StartUp");
    GameSound.StartUp(GameApp, SoundMixer, SoundQuality, 0);
    Step("voice_Setup");
    voice_Setup();
    Step("music_Allow");
    music_Allow(!args_Find("-nomusic"));
    Step("ambient_Setup");
    ambient_Setup();

    init_UserInterface();

    Step("player_SetupTable");
    player_SetupTable();
    init_ProgressSet(Str(125), 0.5f);
    Step("marker_LoadModel");
    marker_LoadModel();
    init_ProgressStep(1.0f);

    Step("pilotpics_Open");
    pilotpics_Open();
    Step("app_SetMode");
    app_SetMode(APPMODE_MAIN_MENU);
    // This comes late because a server's configuration can end the program, or use tables and
    // players that the steps above set up.
    if (DedicatedServer) init_DedicatedConfig();
    StartupFinished = true;
    // The start-up picture has done its work and is freed here. The flag is cleared with it, so
    // that a later progress screen does not draw it.
    if (MenuArtLoaded) {
        bitmap_FreeChunked(&MenuArt);
        MenuArtLoaded = false;
    }
    Step("ctlconfig_LoadBindingNames");
    ctlconfig_LoadBindingNames();
}

void init_UserInterface() {
    Step("init_UserInterface");
    init_ProgressSet(Str(125), 0.4f);
    Step("telcom_Startup");
    telcom_Startup();
    Step("game_ResetClock");
    game_ResetClock();
    if (const char *aspect = OptionValue("-aspect")) {
        float x = static_cast<float>(std::strtod(aspect, nullptr));
        // Text that is not a number reads as 0 and is ignored, as is a negative ratio.
        if (x > 0) {
            Step("xform_SetAspectOverride");
            xform_SetAspectOverride(x);
        }
    }
    Step("ffb_Init");
    ffb_Init();
    Step("ui_Startup");
    ui_Startup(GameApp, SMALL_UI_FONT, 640, 480);
    ui_SetCursorBitmap("StdCursor.kgf");
    Step("newui_LoadArt");
    newui_LoadArt();
    // The clean-up functions are registered only after the things they release have been created.
    exit_Register(newui_FreeArt);
    Step("controls_Create");
    controls_Create();
    exit_Register(controls_Destroy);
    exit_Register(ui_Shutdown);
}

void init_DedicatedConfig() {
    Step("init_DedicatedConfig");
    // The other mode flags are kept, since game_SetModeFlags replaces the whole set.
    game_SetModeFlags(GameModeFlags | GM_MULTI);
    NetIsClient = false;
    if (!dedicated_Init()) {
        // Without its game port the connection module cannot host, and the configuration it read is not to
        // blame.
        if (DedicatedConfigRead && !args_Find("-nonetwork") && !nw_UdpSocketOpen())
            err_Fatal("The dedicated server has no game port to host on: port %u is held by another program. "
                      "-useport N gives it a port of its own.",
                      static_cast<unsigned>(NetworkPort));
        dedicated_PrintF("%s\n", Str(558));
        err_Fatal("Cannot load Dedicated Server config file.");
    }
}

void init_ProgressSet(const char *text, float span) {
    // The new stage starts where the last one ended. With spans of 0.1, 0.4 and 0.5 the stages
    // start at 0, 0.1 and 0.5.
    ProgressStart += ProgressSpan;
    ProgressText = text;
    ProgressSpan = span;
}

void init_ProgressStep(float fraction) {
    init_ProgressScreen(ProgressText, ProgressStart + ProgressSpan * fraction);
}

// Shows one complete progress picture. The text may be null for none, and a negative fraction
// leaves out the bar.
void init_ProgressScreen(const char *text, float fraction) {
    if (trace_Sink) [[unlikely]] {
        char stage[160];
        text_FormatBounded(stage, sizeof stage, "progress %s %.2f", text ? text : "-", fraction);
        trace_Record(stage);
    }
    if (DedicatedServer) {
        if (text) dedicated_PrintF("%s\n", text);
        return;
    }
    if (!GraphicsReady) return;
    // Opens a frame of its own and closes it below, so an enclosing frame, if there is one, is
    // begun again afterwards.
    game_BeginViewFrame(false);
    if (MenuArtLoaded) {
        renderer_ClearToColor(0);
        renderer_DrawChunked(&MenuArt, ScreenWidth / 2 - MenuArt.width / 2,
                             ScreenHeight / 2 - MenuArt.height / 2, 255);
    }
    if (text) {
        grtext_QueueFont(SMALL_UI_FONT);
        int strip = grfont_LineHeight(SMALL_UI_FONT) + 8;
        int top = ScreenHeight - strip;
        renderer_FillRectangleAlpha(0x000000, 230, 0, top, ScreenWidth, ScreenHeight);
        // The bar fills the lower half of the strip. With a line height of 12 on a 640 x 480
        // screen the strip is 20 high from y 460, and a fraction of 0.5 draws the bar from y 472
        // to the bottom and 320 wide.
        if (fraction >= 0)
            renderer_FillRectangleAlpha(0xFF0000, 230, 0, top + strip - strip / 2 + 2,
                                        static_cast<int>(ScreenWidth * fraction), ScreenHeight);
        grtext_DrawText(0, top, 0x00FF00, 255, text);
    }
    game_EndFrame();
    renderer_Flip();
}
