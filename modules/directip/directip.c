/* "Direct TCP~IP": finds games at an address the player types (or the command line gave), joins one, or
   hosts a game; a dedicated server only needs its answer. Built against sdk/ alone. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "h3netmodule.h"

/* Connects players over IP using only the functions and data the host puts in Table through
   DLLMultiInit. DLLMultiCall picks the action: the menu, a start at a given address, the
   description lines or the dedicated server's check. Menu and AutoConnect both reset the player
   table first, then query servers, read the replies from the host's game list, check the mission
   and join. The outcome goes back through the ModuleAnswer slot, 1 for success and 0 otherwise,
   because DLLMultiCall itself returns 0 for every event. */
#define EXPORT H3_NETMODULE_EXPORT

#ifdef DIRECTIP_WRONG_VERSION
EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION + 1;
#else
EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION;
#endif

/* The last resort, used when neither the address text nor the host's own port setting gives a port
   from 1 to 65535. */
#define DEFAULT_PORT 2092
/* How long a start at a given address looks for its game before giving up, in seconds. */
#define FIND_SECONDS 10.0f
/* Seconds between two queries to the same server, so a search that runs its full ten seconds sends
   about twenty. */
#define ASK_EVERY 0.5f
/* Gadget ids of the module's own window. */
#define ID_JOIN 10
#define ID_HOST 11
#define ID_FIND 12
#define ID_INFO 13
#define MAX_MISSIONS 32
#define ID_CANCEL 239
/* Compared with what a UI frame returns while JoinAt waits, to end the search early. */
#define ID_BUSY_CANCEL 99

/* Any entry may be null, so each one is tested before use, and a missing function usually just
   skips its step. */
static void *Table[H3_CONNECTION_API_SLOTS];

static void Witness(const char *entry) {
#if defined(DIRECTIP_WRONG_VERSION) || defined(DIRECTIP_NO_CLOSE)
    const char *path = getenv("H3_MODULE_WITNESS");
    FILE *file = path ? fopen(path, "a") : NULL;
    if (file) {
        fprintf(file, "%s\n", entry);
        fclose(file);
    }
#else
    (void)entry;
#endif
}

/* The cast is all that gives an entry its type, so the type named must match what the host stores
   there. The name is pasted after CAPI_, and an offset may follow it, as the description lines do
   with "+ i". */
#define SLOT(type, name) ((type)Table[CAPI_##name])

static int32_t *Answer(void) {
    return SLOT(int32_t *, ModuleAnswer);
}
static void SetAnswer(int value) {
    int32_t *answer = Answer();
    if (answer) *answer = value;
}
/* Read through the pointer on every call, so a flag the host changes later is seen. Without the
   slot the program counts as not dedicated. */
static int Dedicated(void) {
    const uint8_t *flag = SLOT(const uint8_t *, DedicatedServerFlag);
    return flag && *flag;
}
static float Now(void) {
    H3TimerSecondsFn now = SLOT(H3TimerSecondsFn, timer_Seconds);
    return now ? now() : 0.0f;
}
static void Say(const char *text) {
    H3PrintfFn print = SLOT(H3PrintfFn, dedicated_PrintF);
    if (print && Dedicated()) print("%s\n", text);
}

/* The address text as a host-order IPv4 number and a port; 0 when the text is no address. */
static uint32_t ParseAddress(const char *text, const char *portText, uint16_t *port) {
    H3InetAddrFn inet = SLOT(H3InetAddrFn, nw_InetAddr);
    /* A copy, because the colon is overwritten below to cut the port off the address. */
    char address[64];
    snprintf(address, sizeof address, "%s", text ? text : "");
    char *colon = strchr(address, ':');
    long value = 0;
    /* A port inside the address wins over the separate port text: an address ending in ":3000"
       gives 3000 even when portText says 2500. */
    if (colon) {
        *colon = 0;
        value = strtol(colon + 1, NULL, 10);
    } else if (portText && portText[0]) {
        value = strtol(portText, NULL, 10);
    }
    /* Text that is no number reads as 0, and 70000 is too large for a port, so both fall through
       to the host's port. That slot holds the number itself, not a pointer to it. */
    if (value <= 0 || value > 65535) value = (long)(uintptr_t)Table[CAPI_NetworkPort];
    if (value <= 0 || value > 65535) value = DEFAULT_PORT;
    *port = (uint16_t)value;
    /* The port has been stored by now even when the address is refused, so callers must test the
       result and not the port. */
    return inet && address[0] ? inet(address) : 0;
}

static int SameAddress(const NetworkAddress *entry, uint32_t address, uint16_t port) {
    uint32_t bytes = 0;
    /* The four address bytes are compared exactly as they lie in memory, which matches how JoinAt
       fills an address from the same kind of number. */
    memcpy(&bytes, entry->address, 4);
    return entry->kind == H3_NET_KIND_IP && bytes == address && entry->port == port;
}

/* The game-list entry of a server, or null. */
static const GameListEntry *Listed(uint32_t address, uint16_t port) {
    const int32_t *count = SLOT(const int32_t *, GameListCount);
    const GameListEntry *list = SLOT(const GameListEntry *, GameList);
    if (!count || !list) return NULL;
    /* Bounded by the array's size as well as the count. The result points into the host's own
       list, so a caller must copy what it needs before the list is filled again. */
    for (int i = 0; i < *count && i < H3_GAME_LIST_SIZE; i++)
        if (SameAddress(&list[i].address, address, port)) return &list[i];
    return NULL;
}

/* Whether the server's mission is here, fetched from where the server says when it is not. */
static int HaveMission(const NetworkAddress *server, const char *mission) {
    H3CheckMissionFn check = SLOT(H3CheckMissionFn, missiondl_CheckMission);
    /* When the host offers no check, the mission counts as present and the join goes ahead. */
    return !check || check(server, mission);
}

static int Join(const NetworkAddress *server) {
    H3TryToJoinFn join = SLOT(H3TryToJoinFn, multi_TryToJoin);
    return join ? join(server) : 0;
}

/* Asks the server at the address for its game until it answers, then joins it. */
static int JoinAt(uint32_t address, uint16_t port, int withPopup) {
    H3RequestGameListFn ask = SLOT(H3RequestGameListFn, multi_RequestGameList);
    H3DoUiFrameFn frame = SLOT(H3DoUiFrameFn, multidll_ApiDoUiFrame);
    H3ShowBusyPopupFn show = SLOT(H3ShowBusyPopupFn, multidll_ShowBusyPopup);
    H3HideBusyPopupFn hide = SLOT(H3HideBusyPopupFn, multidll_HideBusyPopup);
    if (!address) return 0;
    if (!ask || !Table[CAPI_GameList]) {
        /* Without a game list to look in, the address is joined as it stands. */
        NetworkAddress server;
        memset(&server, 0, sizeof server);
        memcpy(server.address, &address, 4);
        server.port = port;
        server.kind = H3_NET_KIND_IP;
        return Join(&server);
    }
    if (withPopup && show) show("Looking for the game...", 1);
    /* The negative time makes the first pass send a query at once instead of waiting half a
       second. */
    float start = Now(), asked = -1.0f;
    const GameListEntry *found = NULL;
    while (!found && Now() - start < FIND_SECONDS) {
        /* Only passes at least ASK_EVERY apart name the server. The passes between them make the
           same call with address 0, as the menu does on each frame. */
        if (asked < 0 || Now() - asked >= ASK_EVERY) {
            asked = Now();
            ask(address, port);
        } else {
            ask(0, port);
        }
        found = Listed(address, port);
        /* The UI frame runs only while nothing is found, so a cancel cannot discard a game that
           has just turned up. */
        if (!found && frame && frame() == ID_BUSY_CANCEL) break;
    }
    /* Reached by success, timeout and cancel alike, so the popup never outlives the search. */
    if (withPopup && hide) hide();
    if (!found) return 0;
    /* Copied out of the live list, since checking the mission and joining hand control back to the
       host, which may change it. */
    NetworkAddress server = found->address;
    char mission[sizeof found->missionFile + 1];
    /* The precision stops the read at the end of the field, so a name that fills it without a
       terminator is still copied whole; the extra byte holds the terminator. */
    snprintf(mission, sizeof mission, "%.*s", (int)sizeof found->missionFile, found->missionFile);
    return HaveMission(&server, mission) && Join(&server);
}

/* This machine becomes a client looking for a game: answers to its queries are taken from now on. */
static void BecomeClient(void) {
    void (*reset)(const char *) = SLOT(void (*)(const char *), multi_ResetPlayerTable);
    const NetGame *game = SLOT(const NetGame *, NetGame);
    if (reset) reset(game ? game->moduleName : "");
}

static int AutoConnect(void) {
    uint16_t port = 0;
    /* Has to come before the first query, or the answers would not be taken. */
    BecomeClient();
    uint32_t address =
        ParseAddress(SLOT(const char *, AutoConnectAddress), SLOT(const char *, AutoConnectPort), &port);
    /* A dedicated server gets no popup. */
    return JoinAt(address, port, !Dedicated());
}

/* Hosts on this machine once the player has set the game's options (and the starting level, when the
   mission has several); 0, nothing started, when the player cancelled one of them. */
static int Host(const char *mission) {
    H3StartServerFn start = SLOT(H3StartServerFn, multi_StartServer);
    H3OptionsDialogFn options = SLOT(H3OptionsDialogFn, multiui_OptionsDialog);
    H3ParseMissionFn parse = SLOT(H3ParseMissionFn, mission_ParseMsn);
    H3MenuFn startLevel = SLOT(H3MenuFn, multiui_AskStartLevel);
    H3LoadNetgameMissionFn load = SLOT(H3LoadNetgameMissionFn, multi_LoadNetgameMission);
    NetGame *game = SLOT(NetGame *, NetGame);
    H3MissionNameFn title = SLOT(H3MissionNameFn, mission_DisplayName);
    if (!start || !game) return 0;
    /* A game record nobody set up yet plays the usual game type under a name of its own. */
    if (!game->moduleName[0]) snprintf(game->moduleName, sizeof game->moduleName, "%s", "Anarchy");
    if (!game->gameName[0]) snprintf(game->gameName, sizeof game->gameName, "%s", "Direct TCP/IP game");
    /* An empty choice keeps the mission already in the game record. */
    if (mission && mission[0]) snprintf(game->missionFile, sizeof game->missionFile, "%s", mission);
    /* Comes after the file name is settled, because the title is looked up from it. */
    if (title && game->missionFile[0])
        snprintf(game->missionTitle, sizeof game->missionTitle, "%s", title(game->missionFile));
    if (options && !options(1)) return 0;
    /* Stays -1 when no mission is loaded, and is passed on to the server start like that. */
    int teams = -1;
    if (parse && game->missionFile[0] && parse(game->missionFile)) {
        if (startLevel && startLevel() < 0) return 0;
        if (load) {
            /* A negative count means the load failed, and hosting stops before any server is
               started. */
            teams = load(game->missionFile, game->moduleName, -1);
            if (teams < 0) return 0;
        }
    }
    start(0, game->moduleName, teams);
    SetAnswer(1);
    return 1;
}

/* The mission files of the "missions" directory, at most MAX_MISSIONS of them; the count. */
static int ListMissions(char names[][64]) {
    H3JoinPathFn join = SLOT(H3JoinPathFn, ddio_JoinPath);
    H3ListFirstFn first = SLOT(H3ListFirstFn, ddio_ListFirst);
    H3ListNextFn next = SLOT(H3ListNextFn, ddio_ListNext);
    H3VoidFn end = SLOT(H3VoidFn, ddio_ListEnd);
    const char *base = SLOT(const char *, BaseDirectory);
    char pattern[260], name[260];
    int count = 0;
    /* The path join returns 0 on success and takes its parts up to the closing NULL. Without every
       listing function there are simply no missions to show. */
    if (!join || !first || !next || !end || !base || join(pattern, base, "missions", "*.mn3", NULL) != 0)
        return 0;
    /* Names of 32 characters or more are passed over and take no place in the count, so the
       longest one listed has 31. */
    for (int more = first(pattern, name); more && count < MAX_MISSIONS; more = next(name))
        if (strlen(name) < 32) snprintf(names[count++], 64, "%s", name);
    end();
    return count;
}

/* The menu: an address to look at, the games found there, join, host or cancel. */
static void Menu(void) {
    H3CreateWindowFn dialog = SLOT(H3CreateWindowFn, multidll_ApiCreateDialog);
    H3CreateTextItemFn text = SLOT(H3CreateTextItemFn, multidll_ApiCreateTextItem);
    H3CreateButtonFn button = SLOT(H3CreateButtonFn, multidll_ApiCreateButton);
    H3CreateGadgetFn edit = SLOT(H3CreateGadgetFn, multidll_ApiCreateEditBox);
    H3CreateGadgetFn listBox = SLOT(H3CreateGadgetFn, multidll_ApiCreateListBox);
    H3ObjectFn open = SLOT(H3ObjectFn, multidll_ApiOpenWindow);
    H3ObjectFn close = SLOT(H3ObjectFn, multidll_ApiCloseWindow);
    H3DisposeWindowFn dispose = SLOT(H3DisposeWindowFn, multidll_ApiDisposeWindow);
    H3ObjectFn destroy = SLOT(H3ObjectFn, multidll_ApiDeleteObject);
    H3GetEditTextFn readEdit = SLOT(H3GetEditTextFn, multidll_ApiGetEditText);
    H3DoUiFrameFn frame = SLOT(H3DoUiFrameFn, multidll_ApiDoUiFrame);
    H3ListItemFn add = SLOT(H3ListItemFn, multidll_ApiListAddItem);
    H3ObjectFn clear = SLOT(H3ObjectFn, multidll_ApiListRemoveAll);
    H3ListGetSelectedFn selected = SLOT(H3ListGetSelectedFn, multidll_ApiListGetSelected);
    H3RequestGameListFn ask = SLOT(H3RequestGameListFn, multi_RequestGameList);
    H3ListItemFn choose = SLOT(H3ListItemFn, multidll_ApiListSelectItem);
    H3ListGetItemTextFn itemText = SLOT(H3ListGetItemTextFn, multidll_ApiListGetItemText);
    H3JoinWaitDialogFn information = SLOT(H3JoinWaitDialogFn, multiui_JoinWaitDialog);
    H3MouselookAllowedFn mouseLook = SLOT(H3MouselookAllowedFn, multiui_CheckMouselookAllowed);
    /* These are the calls the window cannot do without. The others, such as the list functions and
       the mouselook check, are tested where they are used. */
    if (!dialog || !text || !button || !edit || !listBox || !open || !close || !dispose || !destroy || !frame)
        return;
    H3UiObject *window = dialog(0, 0, 512, 384, 0);
    if (!window) return;
    BecomeClient();
    H3UiItem *labels[4] = {text("Join", 0xFFFFFF, 0), text("Host", 0xFFFFFF, 0), text("Find", 0xFFFFFF, 0),
                           text("Cancel", 0xFFFFFF, 0)};
    H3UiItem *entries[H3_GAME_LIST_SIZE];
    /* The first entryCount entries are the live text items of the games list; each rebuild and the
       final clean-up delete exactly those. */
    int entryCount = 0;
    H3UiItem *infoLabel = text("Info", 0xFFFFFF, 0);
    H3UiObject *address = edit(window, 1, 20, 30, 300, 20, 0);
    H3UiObject *games = listBox(window, 2, 20, 60, 460, 130, 0);
    /* The mission a hosted game plays: the game record's until the player chooses another. */
    H3UiObject *missions = listBox(window, 3, 20, 200, 460, 84, 0);
    H3UiObject *buttons[5] = {button(window, ID_JOIN, labels[0], 20, 300, 100, 24, 0),
                              button(window, ID_HOST, labels[1], 140, 300, 100, 24, 0),
                              button(window, ID_FIND, labels[2], 340, 30, 100, 24, 0),
                              button(window, ID_CANCEL, labels[3], 380, 300, 100, 24, 0),
                              button(window, ID_INFO, infoLabel, 260, 300, 100, 24, 0)};
    char missionNames[MAX_MISSIONS][64];
    H3UiItem *missionItems[MAX_MISSIONS];
    int missionCount = ListMissions(missionNames);
    const NetGame *record = SLOT(const NetGame *, NetGame);
    for (int i = 0; i < missionCount; i++) {
        missionItems[i] = text(missionNames[i], 0xFFFFFF, 0);
        if (!missionItems[i]) continue;
        if (add) add(missions, missionItems[i]);
        /* Preselects the game record's mission, so hosting without touching the list plays that
           one. */
        if (choose && record && strcmp(missionNames[i], record->missionFile) == 0)
            choose(missions, missionItems[i]);
    }
    open(window);
    uint32_t at = 0;
    uint16_t port = 0;
    for (;;) {
        int result = frame();
        if (ask) ask(0, port);
        /* Tested before any button is handled, so leaving does nothing else in that frame, and the
           answer stays 0 as DLLMultiCall set it. */
        if (result == ID_CANCEL || result == -2) break;
        if (result == ID_FIND && readEdit) {
            char typed[64] = "";
            readEdit(address, typed, sizeof typed);
            at = ParseAddress(typed, NULL, &port);
            /* Text that is no address gives 0 and sends no query. */
            if (ask && at) ask(at, port);
        }
        const int32_t *count = SLOT(const int32_t *, GameListCount);
        const GameListEntry *list = SLOT(const GameListEntry *, GameList);
        int32_t *changed = SLOT(int32_t *, GameListChanged);
        /* The flag is cleared as the rebuild begins, so the list is remade once per change and not
           on every frame. */
        if (changed && *changed && count && list && add && clear) {
            *changed = 0;
            /* The list box lets go of its items before they are deleted, so it never holds a
               deleted one. */
            clear(games);
            for (int i = 0; i < entryCount; i++)
                destroy(entries[i]);
            entryCount = 0;
            for (int i = 0; i < *count && i < H3_GAME_LIST_SIZE; i++) {
                char line[160];
                snprintf(line, sizeof line, "%s  %s  %d/%d", list[i].gameName, list[i].missionFile,
                         list[i].players, list[i].maxPlayers);
                entries[entryCount] = text(line, 0xFFFFFF, 0);
                /* The count grows only for an item that was made; a failed one leaves its place to
                   the next. */
                if (entries[entryCount]) add(games, entries[entryCount++]);
            }
        }
        if (result == ID_INFO && selected && count && list && information) {
            int chosen = selected(games);
            if (chosen >= 0 && chosen < *count) information(&list[chosen]);
        }
        if (result == ID_JOIN && selected && count && list) {
            int chosen = selected(games);
            /* The selection is checked against the current count, as the host may have shortened
               the list since it was drawn. A game whose flags the mouselook check turns down is
               not joined, and the menu stays open. */
            if (chosen >= 0 && chosen < *count && (!mouseLook || mouseLook(list[chosen].flags))) {
                NetworkAddress server = list[chosen].address;
                char mission[sizeof list[chosen].missionFile + 1];
                snprintf(mission, sizeof mission, "%.*s", (int)sizeof list[chosen].missionFile,
                         list[chosen].missionFile);
                /* A missing mission or a refused join leaves the menu running, so the player can
                   pick another game. */
                if (HaveMission(&server, mission) && Join(&server)) {
                    SetAnswer(1);
                    break;
                }
            }
        }
        if (result == ID_HOST) {
            char mission[64] = "";
            int chosen = selected ? selected(missions) : -1;
            /* With nothing selected the name stays empty, which tells Host to keep the record's
               mission. */
            if (chosen >= 0 && chosen < missionCount && itemText)
                snprintf(mission, sizeof mission, "%s", itemText(missions, chosen));
            /* Out of the way while Host shows its own dialogs, and opened again only when hosting
               did not start. */
            close(window);
            if (Host(mission)) break;
            open(window);
        }
    }
    /* Gadgets are deleted before the window they sit in, and text items only after the buttons or
       list boxes that show them. */
    close(window);
    dispose(window);
    for (int i = 0; i < 5; i++)
        destroy(buttons[i]);
    destroy(missions);
    for (int i = 0; i < missionCount; i++)
        destroy(missionItems[i]);
    destroy(infoLabel);
    destroy(games);
    destroy(address);
    destroy(window);
    for (int i = 0; i < entryCount; i++)
        destroy(entries[i]);
    for (int i = 0; i < 4; i++)
        destroy(labels[i]);
}

#ifdef DIRECTIP_SCORE_LOG
/* Score reporting, for the tests' build only: with "H3_SCORE_LOG" naming a file the module switches
   reporting on and writes each event it gets there, one line each: the event, then its record in
   hexadecimal or its text. Direct connections have no score server, so the module itself reports nothing. */
static const char *ScoreLog(void) {
    /* A variable set to nothing counts as unset. */
    const char *path = getenv("H3_SCORE_LOG");
    return path && path[0] ? path : NULL;
}
#endif

EXPORT void DLLMultiInit(ConnectionModuleApiFiller filler) {
    Witness("DLLMultiInit");
    /* Cleared first, so a slot the filler does not know reads as null and the tests throughout
       take it as missing. */
    memset(Table, 0, sizeof Table);
    filler(Table);
#ifdef DIRECTIP_SCORE_LOG
    uint8_t *reporting = SLOT(uint8_t *, ScoreReporting);
    if (reporting && ScoreLog()) *reporting = 1;
#endif
}

#ifdef DIRECTIP_SCORE_LOG
/* Returns the event once it has been written, or 0 when there is no log or it cannot be opened. */
EXPORT int32_t DLLMultiScoreEvent(int event, void *data) {
    const char *path = ScoreLog();
    FILE *file = path ? fopen(path, "a") : NULL;
    if (!file) return 0;
    fprintf(file, "%d", event);
    /* A size of 0 marks an event whose data is text, so that data must be a terminated string. The
       two record events are dumped byte by byte with two digits each: bytes 1 and 255 become
       "01ff". */
    size_t bytes = event == H3_SCORE_KILL          ? sizeof(ScoreKillRecord)
                   : event == H3_SCORE_PLAYER_LIST ? sizeof(ScorePlayerList)
                                                   : 0;
    if (data && bytes) {
        fputc(' ', file);
        for (size_t i = 0; i < bytes; i++)
            fprintf(file, "%02x", ((const uint8_t *)data)[i]);
    } else if (data) {
        fprintf(file, " %s", (const char *)data);
    }
    fputc('\n', file);
    fclose(file);
    return event;
}
#endif

EXPORT int32_t DLLMultiCall(int event) {
    Witness("DLLMultiCall");
    switch (event) {
    case H3_MULTI_START:
        /* The answer starts at 0, and only a successful join or host inside the menu raises it to
           1, so cancelling needs no code of its own. */
        SetAnswer(0);
        Menu();
        break;
    case H3_MULTI_INFO:
        for (int i = 0; i < 4; i++) {
            /* The four line slots must follow one another in the table. Each line points to a
               buffer of at least 128 bytes, and the last is written empty to clear old text. */
            char *line = SLOT(char *, ModuleInfoLine1 + i);
            static const char *const lines[4] = {"Direct TCP/IP", "Join a game at an address you know,",
                                                 "or host one on this machine.", ""};
            if (line) snprintf(line, 128, "%s", lines[i]);
        }
        break;
    case H3_MULTI_AUTO_CONNECT:
        SetAnswer(AutoConnect());
        break;
    case H3_MULTI_DEDICATED: {
        /* Nothing is searched or joined here: the answer is only whether the host's UDP socket is
           open. */
        const uint8_t *udp = SLOT(const uint8_t *, UdpSocketOpen);
        SetAnswer(udp && *udp ? 1 : 0);
        if (!udp || !*udp) Say("Direct TCP~IP: the network is not open");
        break;
    }
    case H3_MULTI_GO_ON:
        SetAnswer(0);
        break;
    default:
        break;
    }
    return 0;
}

#ifndef DIRECTIP_NO_CLOSE
EXPORT void DLLMultiClose(void) {
    Witness("DLLMultiClose");
    /* After this every lookup finds null, so a late call takes the missing-function path and does
       not reach into the host. */
    memset(Table, 0, sizeof Table);
}
#endif
