/*
 * Starts the program: app_Start gathers the command line, refuses a run without one of the
 * expected start options, creates the application object, checks the system and then runs the
 * game. The system check looks at the Windows and DirectX versions and reports a failure in the
 * chosen language, so that setting is read before it. Options that later code depends on are
 * stored in globals before the main window is created.
 */
#include "game/appstart.h"
#include "game/hooks.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/args.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "core/controls/controller.h"
#include "core/ddio/joystick.h"
#include "core/ddio/mouse.h"
#include "core/errors/debug.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/app/settingsstore.h"
#include "graphics/grtext/grtext.h"
#include "net/dedicated.h"
#include "platform/sysinfo.h"

namespace {
// The values of the LanguageType setting that have a translation; any other number, 0 included,
// gives English.
constexpr int LANG_GERMAN = 1, LANG_SPANISH = 2, LANG_ITALIAN = 3, LANG_FRENCH = 4;

// Each table is indexed by StartupMessage, so all five must keep the same six entries in the same
// order.
const char *const MessagesEnglish[] = {
    "Halvorn 3 under Windows NT requires version 4.0 or greater of NT to run.",
    "Halvorn 3 requires  Windows 9x, NT 4.0 or greater to run.",
    "You must install DirectX through the Halvorn 3 Launcher before continuing.",
    "You must install at least Service Pack 3 to run Halvorn 3 under Windows NT 4.0.",
    "Failed to retrieve DirectX version.",
    "This version of Windows NT doesn't have DirectX 3 or greater installed.",
};
const char *const MessagesFrench[] = {
    "L'exTcution de Halvorn 3 sous Windows NT nTcessite la version 4.0 ou ultTrieure de NT.",
    "L'exTcution de Halvorn 3 nTcessite Windows 9x, NT 4.0 ou ultTrieur.",
    "Vous devez installer DirectX a partir de l'installateur Halvorn 3 avant de continuer.",
    "Vous devez installer au moins Service Pack 3 pour exTcuter Halvorn 3 sous Windows NT 4.0.",
    "+chec de la rTcupTration de DirectX.",
    "Cette version de Windows NT n'est pas munie de DirectX 3 ou ultTrieur.",
};
const char *const MessagesGerman[] = {
    "Halvorn3 unter Windows NT ben÷tigt fnr die Ausfnhrung die NT-Version 4.0 oder h÷her",
    "Halvorn 3 ben÷tigt fnr die Ausfnhrung Windows 9x, NT 4.0 oder h÷her.",
    "Sie mnssen DirectX nber den Halvorn 3 Starter installieren, bevor Sie fortsetzen.",
    "Sie mnssen mindestens Service Paket 3 installieren, um Halvorn 3 unter Windows NT 4.0 ausfnhren zu "
    "k÷nnen.",
    "Die DirectX Version konnte nicht abgerufen werden.",
    "In dieser Windows NT Version ist DirectX 3 oder h÷her nicht installiert.",
};
const char *const MessagesItalian[] = {
    "Halvorn 3 per Windows NT richiede la versione NT 4.0 o superiore.",
    "Halvorn 3 funziona solo con Windows 9x, NT 4.0 o superiore.",
    "Prima di prosegure installare DirectX per mezzo di Halvorn 3 Launcher.",
    "Per utilizzare Halvorn 3 sotto Windows NT 4.0 occorre installare Service Pack 3 o sup.",
    "Versione di DirectX non trovata.",
    "DirectX 3 o superiore non trovato in questa versione di Windows NT.",
};
const char *const MessagesSpanish[] = {
    "Halvorn 3 bajo Windows NT requiere version 4.0 o mejor para correr.",
    "Halvorn 3 requiere Windows 9x, NT 4.0 o mejor para correr.",
    "Debe instalar DirectX desde el lanzador de Halvorn 3 antes de continuar.",
    "Debe instalar por lo menos Service Pack 3 para correr Halvorn 3 bajo Windows NT 4.0.",
    "Falla en la detección de la versión de DirectX.",
    "Esta versión de Windows NT no tiene DirectX 3 o mejor instalado.",
};

void ShowStartupMessage(StartupMessage which) {
    dbg_ShowMessage("Kestrom Error", app_StartupMessage(which, StartupLanguage));
}

// The DirectX version from the machine's key: the number after the first full stop of "Version", else
// "InstalledVersion". -1 when the key cannot be opened.
int ReadDirectXVersion() {
    const SysDirectXKey &key = sys_DirectXKey();
    if (!key.present) return -1;
    if (key.hasVersion) {
        std::string text = key.version.substr(0, 31);
        // For "4.09.00.0904" the text after the first full stop is "09.00.0904", and atoi stops at
        // the next one, giving 9. Without a full stop the answer is 0, which app_SystemCheck
        // treats as too old.
        const char *dot = std::strchr(text.c_str(), '.');
        return dot ? std::atoi(dot + 1) : 0;
    }
    return key.hasInstalledVersion ? static_cast<int>(key.installedVersion) : 0;
}
} // namespace

// The text returned is static and must not be freed. The message number must be a valid index into
// the tables.
const char *app_StartupMessage(StartupMessage which, int language) {
    switch (language) {
    case LANG_GERMAN:
        return MessagesGerman[which];
    case LANG_SPANISH:
        return MessagesSpanish[which];
    case LANG_ITALIAN:
        return MessagesItalian[which];
    case LANG_FRENCH:
        return MessagesFrench[which];
    default:
        return MessagesEnglish[which];
    }
}

void app_CpuIdentify(CpuInfo *info) {
    std::memset(info, 0, sizeof *info);
    // 6 stands for an unknown maker: it remains when CPUID cannot be used or when the maker's text
    // matches none of the six below.
    info->vendorCode = 6;
    uint32_t r[4];
    if (!sys_CpuId(0, r)) return;
    info->highestLevel = static_cast<int>(r[0]);
    // CPUID leaf 0 gives the text in the order EBX, EDX, ECX, so r[3] is copied before r[2]:
    // "Genu", "ineI", "ntel".
    std::memcpy(info->vendor, &r[1], 4);
    std::memcpy(info->vendor + 4, &r[3], 4);
    std::memcpy(info->vendor + 8, &r[2], 4);
    info->vendor[12] = 0;
    if (info->highestLevel != 0 && sys_CpuId(1, r)) {
        // A signature of 0x673 splits into family 6, model 7 and stepping 3.
        info->family = (r[0] >> 8) & 0xF;
        info->model = (r[0] >> 4) & 0xF;
        info->stepping = r[0] & 0xF;
        info->features = static_cast<int>(r[3]);
    }
    static const char *const vendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead",
                                          "UMC UMC UMC ", "CentaurHauls", "NexGenDriven"};
    for (int i = 0; i < 6; i++)
        if (std::strcmp(info->vendor, vendors[i]) == 0) {
            info->vendorCode = i;
            break;
        }
}

bool app_CpuReport() {
    CpuInfo info;
    app_CpuIdentify(&info);
    // True only for a GenuineIntel processor whose leaf 1 feature word has bit 25, the SSE flag,
    // set.
    return info.vendorCode == 0 && (info.features & 0x2000000);
}

bool app_SystemCheck(void *) {
    int major = 0, minor = 0, build = 0;
    int os = os_GetVersion(&major, &minor, &build, nullptr, 0);
    // As the messages show, 2 is Windows NT and 1 is Windows 9x; every other system is turned away
    // below.
    if (os == 2 && major < 4) {
        ShowStartupMessage(MSG_NT_TOO_OLD);
        return false;
    }
    if (os != 1 && os != 2) {
        ShowStartupMessage(MSG_UNSUPPORTED_SYSTEM);
        return false;
    }

    int dx = ReadDirectXVersion();
    if (dx >= 3) {
        // Set only when the check succeeds; -nopentium3 turns it off even on a processor that
        // qualifies.
        KatmaiPresent = app_CpuReport() && !args_Find("-nopentium3");
        return true;
    }
    if (os == 1) {
        // A version of -1 brings up two messages, first that it could not be read and then the
        // advice to install; 0 to 2 bring up only the second.
        if (dx < 0) ShowStartupMessage(MSG_VERSION_UNREADABLE);
        ShowStartupMessage(MSG_INSTALL_DIRECTX);
    } else if (major == 4) {
        ShowStartupMessage(MSG_SERVICE_PACK);
    } else {
        ShowStartupMessage(MSG_NT_WITHOUT_DIRECTX);
    }
    return false;
}

void init_EarlyOptions() {
    err_SetupReporting(0, 0, "Halvorn 3");

    if (args_Find("-lowmem")) mem_LowMemory = true;
    if (args_Find("-superlowmem")) mem_SuperLowMemory = mem_LowMemory = true;
    if (args_Find("-dedicated")) mem_LowMemory = true;
    mem_StartHeap();
    // Comes after the heap has started, so mem_StartHeap ran with the flags as the options above
    // left them, and only later readers see them cleared.
    if (args_Find("-himem")) mem_LowMemory = mem_SuperLowMemory = false;

    if (args_Find("-nomultibmp")) MultiBitmapsRelayed = false;

    // A cap of 0, a negative one or one that is not a number would divide by zero or run backwards:
    // those keep the default.
    FrameCapMs = 16;
    // args_Find gives the option's position, 0 when it is absent, and the value is the argument
    // after it. Frames per second become whole milliseconds per frame: 60 gives 16.67, cut to 16,
    // and 30 gives 33.
    if (int i = args_Find("-framecap")) {
        char *end = nullptr;
        const char *value = args_Value(i + 1);
        double n = std::strtod(value, &end);
        if (end != value && n > 0) FrameCapMs = static_cast<int>(1000.0 * (1.0 / n));
    }

    // "-mlooksens 2" is stored as 364, while the value of -mousesens is stored as typed.
    if (int i = args_Find("-mlooksens"))
        MouseLookSensitivity = static_cast<float>(std::strtod(args_Value(i + 1), nullptr) * 182);
    if (int i = args_Find("-mousesens"))
        MouseSensitivity = static_cast<float>(std::strtod(args_Value(i + 1), nullptr));

    grtext_PrepareWordFilter();
}

int app_Start(void *instance, void *, const char *commandLine, int) {
    // Values keep the case they were typed in: options are matched without regard to case instead.
    args_Gather(commandLine);
    game_InstallHooks();

    // Has to be settled before the shell is created, which gets its console or full-screen flag
    // from it.
    if (dedicated_CheckCommandLine()) DedicatedServer = true;

    // Refused before the settings store opens: opening it writes the settings file, and a file written by
    // a refused run would lack what the launcher puts there before a first start.
    if (!args_Find("-launched") && !args_Find("-dedicated") && !args_Find("-timetest")) {
        dbg_ShowMessage("Halvorn 3 Error",
                        "You cannot run this program directly.  Please run \"Halvorn 3.exe\".");
        return 0;
    }

    GameSettingsStore settings;

    GameApp = new GameAppShell("Halvorn 3", DedicatedServer ? APPFLAG_CONSOLE : APPFLAG_FULLSCREEN, instance);
    GameApp->Deactivated = false;
    GameApp->ShuttingDown = false;

    GameApp->MutexHandle = sys_CreateNamedMutex("H3MainMutexName");
    // app_DeleteShellAtExit is registered only after this test, so an exit here does not run it.
    if (GameApp->MutexHandle < 0) std::exit(1);

    exit_Register(app_DeleteShellAtExit);

    MouseManMode = args_Find("-mouseman") != 0;
    JoyChPro = args_Find("-chpro") != 0;

    int32_t language = 0;
    // A setting that cannot be read means English. StartupLanguage must be set before
    // app_SystemCheck, whose messages use it.
    if (!settings.ReadNumber("LanguageType", &language, 4)) language = 0;
    StartupLanguage = language;

    if (!app_SystemCheck(instance)) return 0;

    init_EarlyOptions();
    GameApp->CreateMainWindow();
    app_Run();
    // 1 marks a run that got as far as app_Run; the refusals above return 0.
    return 1;
}
