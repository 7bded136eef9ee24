/* What game-type modules (".h3m") and connection modules (".h3c") share with the engine: the records that
   cross between them, the entry points the engine binds, the events it sends, and the slot numbers of the
   two tables a module fills through the engine's filler. A module includes only this header (and the
   ones it includes) and is refused unless it exports H3NetModuleVersion equal to
   H3_NETMODULE_INTERFACE_VERSION. Layouts are those of a 64-bit build; the asserts below pin them. */
#ifndef H3_SDK_NETMODULE_H
#define H3_SDK_NETMODULE_H

#include <stddef.h>
#include <stdint.h>

#include "h3net.h"
#include "h3player.h"

/* Pins down the binary contract between the engine and a separately built module. At init a module
   passes its own array of untyped pointers to the filler it was given, then indexes that array by
   the enum numbers below and casts an entry to the function type that belongs to it. Control comes
   the other way through the entry points, which take an event number and, for game and score
   events, a record. Players, game settings and lists are read in the engine's memory through data
   slots, so the asserts at the end stop the build when a checked field moves. */
#define H3_NETMODULE_INTERFACE_VERSION 0x48334E01u

#ifdef __cplusplus
/* The condition has to arrive as one macro argument. The commas inside offsetof(...) are protected
   by its parentheses, but a bare comma in a condition would split it and fail to compile. Nothing
   is left of the check at run time. */
#define H3_NETMODULE_ASSERT(what, text) static_assert(what, text)
/* Gives a symbol its plain, unmangled name, so that a lookup by a string such as "DLLGameInit"
   finds it in a module written in C++. It also gives a const object external linkage: a plain
   namespace-scope const in C++ stays private to its source file, and a lookup of
   H3NetModuleVersion would fail. */
#define H3_NETMODULE_C extern "C"
#else
/* C has _Static_assert as a keyword from C11 on, while static_assert is only a macro from
   <assert.h> before C23. */
#define H3_NETMODULE_ASSERT(what, text) _Static_assert(what, text)
#define H3_NETMODULE_C
#endif
/* Goes in front of a symbol that the engine looks up by name. The attribute keeps the symbol in
   the module's dynamic symbol table even when the module is compiled with -fvisibility=hidden;
   without it such a module would load but the lookup would find nothing. */
#define H3_NETMODULE_EXPORT H3_NETMODULE_C __attribute__((visibility("default")))

/* The engine's file handle; modules only pass it on. */
struct CFILE;

/* Records -------------------------------------------------------------------------------------------- */

#define H3_MAX_NET_PLAYERS 32
/* Part of the NetPlayer layout: 5 paths of 260 bytes are 1,300 bytes, which take customFiles from
   offset 72 to 1372. Another count moves customFileProgress and fails the asserts. */
#define H3_NET_CUSTOM_FILES 5
/* The same number as H3_MAX_PATH further down, but defined on its own, so a change to one does not
   reach the other. A zero-terminated path in such an array has at most 259 characters. */
#define H3_NET_PATH_SIZE 260

/* One per player slot, 32 of them one after another. */
typedef struct NetPlayer {
    /* To find the slot of a packet's sender, compare all 16 bytes: the same IP address with
       another port is another peer. A match alone does not show that the slot is taken; bit 0x01
       of flags does. */
    NetworkAddress address;
    /* The bits combine: 0x09 is a slot in use and online, 0x13 the server's own slot, in use, with
       its online slot released. Test single bits with &, since a comparison of the whole value
       fails as soon as another bit is set. */
    uint32_t flags; /* 0x01 in use, 0x02 the server's own slot, 0x08 online, 0x10 online slot released */
    int32_t connection;
    float lastHeard;
    float positionTime;
    int32_t positionBytesSent;
    int32_t positionBytesReceived;
    uint32_t joinSerial;
    /* The transfer fields from here to transferFile exist once per slot, so a player's record can
       describe one file transfer at a time. Starting another one overwrites the length and
       progress of the first. */
    int32_t transferKind;
    int32_t transferLength;
    int32_t transferDone;
    int32_t transferFileIndex;
    int32_t transferPeer;
    /* A pointer means something only inside this process, so a NetPlayer cannot be sent to another
       machine as raw bytes. Its 8-byte alignment also applies to the record as a whole: 1,400 is a
       multiple of 8, and slot n begins exactly 1,400 * n bytes into the table. */
    struct CFILE *transferFile;
    /* Path i starts at offset 72 + 260 * i: path 4 is at 1112 and ends at 1372, where
       customFileProgress begins. A path copied in without a limit would run into the next one. */
    char customFiles[H3_NET_CUSTOM_FILES][H3_NET_PATH_SIZE];
    /* Three single bytes at 1372 to 1374 leave one byte of padding at 1375, before the 4-byte
       fields that start at 1376. A further byte field put there would move nothing, so the asserts
       would not notice it, and engine and modules could still disagree about its meaning. */
    uint8_t customFileProgress;
    /* Separate from the in-use bit in flags: a slot may be taken before its player has reached 13.
       Code that wants the peers already in the game tests both. */
    uint8_t joinState; /* 13 playing */
    uint8_t packetsPerSecond;
    uint32_t directPlayPlayer, directPlayEvent;
    float ping;
    float lastPingSent;
    /* Two bytes of padding follow and bring packetLoss to its 4-byte boundary at 1396. That field
       then ends the record at 1400 with no padding at the tail. */
    uint16_t pictureId;
    float packetLoss;
} NetPlayer;

/* Game flag bits of NetGame.flags. */
#define H3_NETGAME_TIME_LIMIT 0x00001u
#define H3_NETGAME_KILL_GOAL 0x00002u
/* The named bits leave holes: 0x00004 has no name here. Write H3_NETGAME_ values as a mask over
   the flags, not as consecutive numbers. */
#define H3_NETGAME_LEAVE 0x00008u
#define H3_NETGAME_PEER_TO_PEER 0x00010u
/* Change one setting with |= or &= ~ and leave the other bits as they were, unnamed ones included.
   For example 0x20013 & ~H3_NETGAME_PEER_TO_PEER is 0x20003: ranking, kill goal and time limit
   stay set. This bit needs more than 16 bits, so a copy of the flags in a uint16_t would lose it. */
#define H3_NETGAME_RANKING 0x20000u

/* Reached through slot 4 of either table, GAPI_NetGame or CAPI_NetGame. After the 2-byte version
   come texts, which need no alignment, so they run without a gap from offset 2 to 218. */
typedef struct NetGame {
    uint16_t protocolVersion;
    /* Fixed-size text: a copy must be cut to 31 characters and a zero. A longer one runs on into
       missionFile at offset 34, which neither the compiler nor the asserts can notice. The same
       holds for the texts after it, with their own sizes. */
    char gameName[32];
    char missionFile[32];
    char missionTitle[50];
    char moduleName[32];
    char configFile[35];
    /* Ends at 183 + 35 = 218. NetworkAddress holds a uint32_t and so needs a multiple of 4, which
       puts two bytes of padding here and serverAddress at 220. */
    char connectionName[35];
    NetworkAddress serverAddress;
    /* A record cleared to zeros reads as a client's, so the server side has to set this field
       explicitly. Three bytes of padding follow, up to serverLastHeard at 240. */
    uint8_t role; /* 0 client, 1 server */
    float serverLastHeard;
    uint8_t pps;
    /* Holds the H3_NETGAME_ bits. GameListEntry has a flags field of its own at another offset, so
       the two records cannot be copied over one another. */
    uint32_t flags;
    /* Engine times are commonly compared in seconds, which takes a factor of 60 here: a limit of
       15 is 900 seconds. */
    int32_t timeLimit; /* minutes */
    int32_t killGoal;
    int32_t respawnTime;
    int32_t maxPlayers;
    /* Signed, so a checksum with its top bit set prints as a negative number. Compare it for
       equality only; greater or less has no meaning. */
    int32_t levelChecksum;
    /* The last field, at 272. Three bytes of tail padding bring the size to 276, a multiple of the
       record's 4-byte alignment, and their contents are undefined, so compare two records field by
       field and not with memcmp. */
    uint8_t difficulty;
} NetGame;

/* The record passed with every event. */
typedef struct GameEventRecord {
    /* A handle and not an index into the Objects table. The reuse count in its upper bits tells an
       object that has gone from a newer one in the same slot; slot 173 of the game table takes
       such a handle and gives the object. */
    int32_t subject; /* handle of the object the event is about */
    int32_t acting;  /* handle of the acting player's ship */
    /* The event decides what to cast this to, and the compiler cannot check that choice. It is
       valid in this process only, so values meant for another machine have to go into data. */
    void *pointer;   /* the event's pointer: a text, an address, a control record */
    /* The number in the name is the field's offset, 16, and not its width: this is a full 32-bit
       value. */
    int32_t value16; /* a further event value */
    /* Because it is 0 on entry, a handler that returns without touching the record has answered 0.
       An event the module does not know should therefore leave the record as it is. */
    int32_t result;  /* 0 before every call; the module's answer */
    union {
        /* The two members share four bytes and the event decides which one is meant. Reading the
           wrong one gives a senseless number: the float 1.0 read through i is 1065353216. */
        int32_t i;
        float f;
    } datum;          /* the event's number: a key, an amount */
    /* Its meaning changes with the event, as that of datum does. Where it is a player slot, keep
       it within 0 to H3_MAX_NET_PLAYERS - 1 before using it as an index. */
    int32_t argument; /* a player slot, a length, a weapon */
    /* Starts at 32 and fills the record to 80. The bytes have no type, so copy values in and out
       with memcpy; a wider value at an odd position cannot portably be read through a cast
       pointer. Four vectors of 12 bytes fill it exactly. */
    uint8_t data[48]; /* the events relayed between machines carry their values here */
} GameEventRecord;

/* Filled by DLLGetGameInfo, zeroed by the engine first. */
#define H3_GAMEINFO_MAX_TEAMS 0x01
/* The record is cleared before the call, so a team count of 0 looks the same as one that was not
   filled in. The flag bits tell the two apart. */
#define H3_GAMEINFO_MIN_TEAMS 0x02
/* Sets the size of the information record: 44 + 384 = 428 bytes. The engine supplies the memory,
   so a module built with a larger number would write past it. */
#define H3_GAMEINFO_KEYWORDS 384
typedef struct GameInfoRecord {
    uint8_t flags;
    /* The unused_ fields are named after their offsets, 1 and 12. They have to stay: these three
       bytes put maxTeams at 4, and the 32 further down put keywords at 44. */
    uint8_t unused_1[3];
    int32_t maxTeams;
    int32_t minTeams;
    uint8_t unused_12[32];
    /* The commas and the terminating zero count towards the 384 bytes, which leaves 383
       characters. Nothing in the signature limits a copy, so the module has to do it. */
    char keywords[H3_GAMEINFO_KEYWORDS]; /* required mission keywords, separated by commas */
} GameInfoRecord;

/* One entry of the game list the engine keeps for connection modules. */
#define H3_GAME_LIST_SIZE 100
/* CAPI_GameList is an array of these, which makes the size part of the contract: entry i starts at
   188 * i, so the last of the 100 is at 18,612. A size that differed by one field would leave
   entry 0 readable and garble the ones after it. */
typedef struct GameListEntry {
    NetworkAddress address;
    char gameName[32];
    char missionFile[32];
    char missionTitle[50];
    char scriptName[32];
    /* The three 16-bit fields lie at 162, 164 and 166 and bring ping to 168, already a multiple of
       4. With the two spare bytes at 182 written out, the record has no hidden padding. */
    uint16_t level;
    uint16_t players;
    uint16_t maxPlayers;
    float ping;
    uint32_t flags;
    float lastHeard;
    uint8_t dedicated;
    uint8_t difficulty;
    /* Named filler at 182 and 183 that puts serial on its 4-byte boundary. The compiler would
       insert the same two bytes by itself; as a member they are visible and can be cleared. */
    uint8_t unused_182[2];
    uint32_t serial;
} GameListEntry;

/* The online-player table the connection module reads for the ranking: per slot, the player's online id
   (text, at most 9 characters) and the call sign behind it. */
typedef struct OnlinePlayerRow {
    /* Nine characters and a zero. The row consists of char arrays alone, so its alignment is 1 and
       the rows lie 79 bytes apart without padding: row 3 starts at byte 237. */
    char id[10];
    char callsign[69];
} OnlinePlayerRow;

/* Score events: the records of the kill and of the player list. */
typedef struct ScoreKillRecord {
    /* Each name has room for 19 characters and a zero, as in ScorePlayerList. The call sign in
       OnlinePlayerRow has 69 bytes, so a name taken from there has to be cut to fit. */
    char killer[20];
    char victim[20];
} ScoreKillRecord;
/* Three parallel arrays joined by index: callsigns[i], deaths[i] and kills[i] belong to one
   player. The arrays keep their full length whatever count is, so the record is 772 bytes even for
   a single player. */
typedef struct ScorePlayerList {
    int32_t count;
    char callsigns[H3_MAX_NET_PLAYERS][20];
    /* Deaths stand before kills. Both are int16_t[32], so an exchange of the two would compile
       without complaint; the asserts for offsets 644 and 708 are what catches it. */
    int16_t deaths[H3_MAX_NET_PLAYERS];
    int16_t kills[H3_MAX_NET_PLAYERS];
} ScorePlayerList;

/* Events ----------------------------------------------------------------------------------------------- */

/* Sent to a game-type module's DLLGameCall. */
enum {
    /* The list has gaps: 1287 and 1289 to 1295, for instance, have no name here. A handler
       therefore needs a default branch that does nothing. The values are compiled into modules, so
       an event keeps its number. */
    H3_EVT_PLAYER_KILLED = 1280,
    H3_EVT_PLAYER_EXPLODES = 1281,
    H3_EVT_COLLIDE = 1282,
    H3_EVT_OBJECT_MOVED = 1283,
    H3_EVT_PLAYER_ENTERED = 1284,
    H3_EVT_PLAYER_LEFT = 1285,
    H3_EVT_GAME_STARTS = 1286,
    H3_EVT_LEVEL_STARTS = 1288,
    H3_EVT_DAMAGED = 1296,
    /* A question to the module: the reply goes into the record's result, and since that starts at
       0, a module that ignores the event replies 0. H3_EVT_ASK_TEAM works the same way. */
    H3_EVT_ASK_JOIN = 1297,
    H3_EVT_CONTROLS = 1298,
    H3_EVT_WALL_HIT = 1299,
    /* A second number beside H3_EVT_OBJECT_MOVED, 1283. A switch that lists one of them does not
       receive the other. */
    H3_EVT_OBJECT_MOVED_2 = 1300,
    H3_EVT_DEAD_REMOVED = 1301,
    H3_EVT_OBJECT_DAMAGED = 1302,
    H3_EVT_ASK_TEAM = 1303,
    /* The numbers jump from 1303 to 1552 here, so a lookup table indexed by event minus 1280 would
       be mostly empty; a switch suits the list better. */
    H3_EVT_MODULE_DATA = 1552,
    H3_EVT_HUD = 1553,
    H3_EVT_KEY_OFFERED = 1554,
    H3_EVT_COMMAND = 1555,
    H3_EVT_LEVEL_ENDS = 1557,
    H3_EVT_RESULTS = 1558,
    H3_EVT_LEVEL_END_SCREEN = 1561,
    H3_EVT_WEAPON_FIRED = 1568,
    H3_EVT_OBSERVE_START = 1569,
    H3_EVT_OBSERVE_STOP = 1570,
    H3_EVT_VIEW_QUERY = 1571,
    H3_EVT_FRAME = 1572,
    H3_EVT_LOCAL_LEAVES = 1573,
    H3_EVT_TAUNT = 1578,
    H3_EVT_KEY_PRESSED = 1579
};

/* Sent to a connection module's DLLMultiCall. */
enum {
    /* These travel as a bare number: DLLMultiCall has no record parameter and replies by its
       return value. Anything else the two sides exchange during such a call goes through the data
       slots of the table. */
    H3_MULTI_START = 1,
    H3_MULTI_SERVER_RUNNING = 2,
    H3_MULTI_HEARTBEAT = 3,
    H3_MULTI_LEFT = 4,
    H3_MULTI_INFO = 5,
    H3_MULTI_AUTO_CONNECT = 6,
    H3_MULTI_DEDICATED = 7,
    H3_MULTI_GO_ON = 8
};

/* Sent to a connection module's DLLMultiScoreEvent. */
enum {
    /* The number decides what the data pointer of DLLMultiScoreEvent points to: a ScoreKillRecord
       for H3_SCORE_KILL and a ScorePlayerList for H3_SCORE_PLAYER_LIST. Look at the event before
       casting. The numbers 2, 4 and 6 have no name here. */
    H3_SCORE_KILL = 1,
    H3_SCORE_PLAYER_LIST = 3,
    H3_SCORE_FRAME = 5,
    H3_SCORE_JOINED = 7,
    H3_SCORE_LEFT = 8,
    H3_SCORE_SERVER = 9,
    H3_SCORE_GAME_ID = 10
};

/* Entry points ----------------------------------------------------------------------------------------- */

#define H3_ENTRY_NETMODULE_VERSION "H3NetModuleVersion" /* a const uint32_t, read before anything runs */
/* The names are looked up as exact strings. A module has to define a function with this spelling,
   C linkage and the matching ...Fn signature below, and the compiler cannot check the three
   against each other: a misspelt name shows up only when the module is loaded. */
#define H3_ENTRY_GAME_INIT "DLLGameInit"
#define H3_ENTRY_GAME_CALL "DLLGameCall"
#define H3_ENTRY_GAME_CLOSE "DLLGameClose"
#define H3_ENTRY_GAME_INFO "DLLGetGameInfo"
/* The connection entry points share no name with the game-type ones. H3NetModuleVersion is the one
   symbol that both kinds of module export. */
#define H3_ENTRY_MULTI_INIT "DLLMultiInit"
#define H3_ENTRY_MULTI_CALL "DLLMultiCall"
#define H3_ENTRY_MULTI_CLOSE "DLLMultiClose"
#define H3_ENTRY_MULTI_SCORE "DLLMultiScoreEvent"

/* The length a module's array must have: 512 pointers, 4,096 bytes. The highest named slot is 511,
   so a shorter array would be overrun by the filler. */
#define H3_GAME_API_SLOTS 512
/* 239 pointers, 1,912 bytes, for slots 0 to 238. A slot added at the end needs this number raised
   in the same change, and modules built with the old number would then pass an array that is one
   entry short, which is a case for a new interface version. */
#define H3_CONNECTION_API_SLOTS 239

/* The engine's fillers: a module calls them with its own table. */
typedef void (*GameModuleApiFiller)(void **table);
/* Unlike the game filler it also returns a table pointer, so the two filler types are not
   interchangeable even though both take the module's array. */
typedef void **(*ConnectionModuleApiFiller)(void **table);

/* The function returns nothing, so ok is the place in the signature for reporting the outcome. It
   points to a single byte: a store through an int pointer would overwrite the three bytes after
   it. The filler has to be called before anything is taken from the table. */
typedef void (*DLLGameInitFn)(GameModuleApiFiller filler, uint8_t *ok, int teams);
/* The record is input and output at once. The answer goes into record->result, since there is no
   return value. */
typedef void (*DLLGameCallFn)(int event, GameEventRecord *record);
typedef void (*DLLGameCloseFn)(void);
typedef void (*DLLGetGameInfoFn)(GameInfoRecord *info);
/* Takes neither a success byte nor a team count and returns nothing, so nothing in this signature
   lets a connection module report that its start failed. */
typedef void (*DLLMultiInitFn)(ConnectionModuleApiFiller filler);
typedef int32_t (*DLLMultiCallFn)(int event);
typedef void (*DLLMultiCloseFn)(void);
/* Replies by return value, as DLLMultiCall does, while DLLGameCall replies through its record. */
typedef int32_t (*DLLMultiScoreEventFn)(int event, void *data);

/* The game-module table: slot numbers. Slots 381-460 and 490-510 are not written. */
enum GameModuleApi {
    /* The values are written out one by one, so a line added in the middle cannot shift the
       others. Modules carry these numbers in compiled form: a slot keeps its number and its
       signature, and a new function takes an unused number. */
    GAPI_Objects = 0,
    GAPI_Rooms = 1,
    GAPI_TerrainCells = 2,
    GAPI_Players = 3,
    GAPI_NetGame = 4,
    GAPI_NetPlayers = 5,
    /* Slots 0 to 6 have the same numbers and the same names in the connection table, so code that
       reads objects, rooms, cells, players, the game or ships can work with either. From 7 on the
       two tables differ. */
    GAPI_Ships = 6,
    GAPI_Weapons = 7,
    GAPI_CurrentMission = 8,
    GAPI_GameTextures = 9,
    GAPI_VClips = 10,
    GAPI_hud_AddMessage = 11,
    GAPI_multi_DoGameEventRelay = 12,
    GAPI_objinfo_IndexByName = 13,
    GAPI_player_FindTeamBaseRoom = 14,
    GAPI_player_SetTeamCount = 15,
    GAPI_room_VertexCentroid = 16,
    GAPI_object_New = 17,
    GAPI_multi_SendObject = 18,
    GAPI_multi_FindTeamBases = 19,
    GAPI_multi_SendModuleDataToClient = 20,
    GAPI_player_AddTeamScore = 21,
    /* One of five slots, with 99, 202, 211 and 312, that have the H3Fn_util_EmptyFunction type.
       They take up a number so that their neighbours keep theirs, and a test for null does not
       tell them from the other functions. */
    GAPI_util_EmptyFunction = 22,
    GAPI_object_MoveTo = 23,
    GAPI_gamedll_ApiPlayerHasItem = 24,
    GAPI_gamedll_ApiPlayerAddItem = 25,
    GAPI_gamedll_ApiPlayerRemoveItem = 26,
    GAPI_player_SetModuleValues = 27,
    GAPI_ship_IndexByName = 28,
    GAPI_player_SetOrbitPattern = 29,
    GAPI_gamedll_ApiSetPlayerShip = 30,
    GAPI_gamedll_ApiPlayerItemAmount = 31,
    GAPI_gamedll_ApiPlay3dSound = 32,
    GAPI_sound_LookupSound = 33,
    GAPI_spewer_Add = 34,
    GAPI_spewer_Free = 35,
    GAPI_bitmap_LoadFile = 36,
    GAPI_bitmap_Release = 37,
    GAPI_renderer_DrawBitmapRect = 38,
    GAPI_grtext_FormatAt = 39,
    GAPI_grtext_DrawAll = 40,
    GAPI_grtext_QueueColor = 41,
    GAPI_grtext_QueueColorOnly = 42,
    GAPI_grtext_QueueAlpha = 43,
    GAPI_grtext_CurrentAlpha = 44,
    GAPI_grtext_QueueFont = 45,
    GAPI_grtext_CurrentFont = 46,
    GAPI_grtext_TextWidth = 47,
    GAPI_grfont_LineHeight = 48,
    GAPI_grtext_FormatCentered = 49,
    GAPI_hud_AddColoredMessage = 50,
    GAPI_bitmap_Width = 51,
    GAPI_bitmap_Height = 52,
    GAPI_renderer_DrawBitmapAt = 53,
    GAPI_multi_SendModuleDataToServer = 54,
    GAPI_hud_AddGameMessage = 55,
    GAPI_gamedll_ApiPlayerClearInventory = 56,
    GAPI_hud_AddItem = 57,
    GAPI_hud_DrawFrameBox = 58,
    GAPI_hud_DrawFormattedText = 59,
    GAPI_multi_EndLevel = 60,
    GAPI_bitmap_Pixels = 61,
    GAPI_bitmap_Create = 62,
    GAPI_renderer_FillRectangle = 63,
    GAPI_bitmap_MakeChunked = 64,
    GAPI_bitmap_FreeChunked = 65,
    GAPI_renderer_DrawChunked = 66,
    GAPI_renderer_DrawChunkedScaled = 67,
    GAPI_gamedll_ApiOpenFile = 68,
    GAPI_cfile_CloseFile = 69,
    GAPI_cfile_AtEnd = 70,
    GAPI_cfile_Exists = 71,
    GAPI_cfile_ReadBlock = 72,
    GAPI_cfile_ReadInt32 = 73,
    GAPI_cfile_ReadInt16 = 74,
    GAPI_cfile_ReadInt8 = 75,
    GAPI_cfile_ReadFloat32 = 76,
    GAPI_cfile_ReadFloat64 = 77,
    GAPI_cfile_ReadLine = 78,
    GAPI_cfile_WriteBlock = 79,
    GAPI_cfile_WriteLine = 80,
    GAPI_cfile_WriteInt32 = 81,
    GAPI_cfile_WriteInt16 = 82,
    GAPI_cfile_WriteInt8 = 83,
    GAPI_cfile_WriteInt32_84 = 84, /* the same function as slot 81 */
    GAPI_cfile_WriteFloat64 = 85,
    GAPI_cfile_CopyTo = 86,
    GAPI_cfile_FilesDiffer = 87,
    GAPI_multi_DropPlayer = 88,
    GAPI_nw_AddressToText = 89,
    GAPI_nw_GetMyIP = 90,
    GAPI_loc_LoadTableFile = 91,
    GAPI_loc_FreeTableFile = 92,
    GAPI_hud_DrawTextBox = 93,
    GAPI_player_DropItems = 94,
    GAPI_render_SetZoomAngle = 95,
    GAPI_gamedll_ApiGetRootParent = 96,
    GAPI_gamedll_ApiMarkObjectDead = 97,
    GAPI_gamedll_ApiSetGameFlag8 = 98,
    GAPI_util_EmptyFunction_99 = 99,
    GAPI_multi_FindWeaponById = 100,
    GAPI_MultiGetMatchChecksum = 101,
    GAPI_weapon_IndexOfName = 102,
    GAPI_cfile_MountArchive = 103,
    GAPI_cfile_UnmountArchive = 104,
    GAPI_multi_RequestObserverMode = 105,
    GAPI_gametexture_LookupByName = 106,
    GAPI_damage_HitPlayer = 107,
    GAPI_multi_FindGenericById = 108,
    GAPI_multidll_ApiSetItemText = 109,
    GAPI_multidll_ApiCreatePictureWindow = 110,
    GAPI_multidll_ApiDisposeWindow = 111,
    GAPI_multidll_ApiOpenWindow = 112,
    GAPI_multidll_ApiCloseWindow = 113,
    GAPI_multidll_ApiCreateLabel = 114,
    GAPI_multidll_ApiCreateEditBox = 115,
    GAPI_multidll_ApiCreateButton = 116,
    GAPI_multidll_ApiCreateListBox = 117,
    GAPI_multidll_ApiListRemoveAll = 118,
    GAPI_multidll_ApiListAddItem = 119,
    GAPI_multidll_ApiListRemoveItem = 120,
    GAPI_multidll_ApiListSelectItem = 121,
    GAPI_multidll_ApiListGetItemText = 122,
    GAPI_multidll_ApiListGetSelected = 123,
    GAPI_multidll_ApiSetEditText = 124,
    GAPI_multidll_ApiGetEditText = 125,
    GAPI_newui_ModalLoop = 126,
    GAPI_newui_ShowMessage = 127,
    GAPI_multidll_ApiPumpMessages = 128,
    GAPI_multidll_ApiCreateDialog = 129,
    /* The number at the end is the slot. Two slots carry this function name, 111 and 130, and C
       allows an enumerator name once per scope. The group 130 to 132 repeats 111 to 113, 19
       higher. */
    GAPI_multidll_ApiDisposeWindow_130 = 130,
    GAPI_multidll_ApiOpenWindow_131 = 131,
    GAPI_multidll_ApiCloseWindow_132 = 132,
    GAPI_multidll_ApiCreateHotArea = 133,
    GAPI_multidll_ApiDoUiFrame = 134,
    GAPI_multidll_ApiDeleteObject = 135,
    GAPI_multidll_ApiCreateTextItem = 136,
    GAPI_multidll_ApiCreateConsole = 137,
    GAPI_multidll_ApiConsolePuts = 138,
    GAPI_multidll_ApiActivateEdit = 139,
    GAPI_multidll_ApiCreatePlainEdit = 140,
    GAPI_multidll_ApiCreateList = 141,
    /* Slots 142 to 149 repeat the names of 118 to 125 in the same order, 24 higher: reading the
       selected line is 123 in the first group and 147 in this one. Both groups have the same
       function types, so a slot from the wrong group compiles. */
    GAPI_multidll_ApiListRemoveAll_142 = 142,
    GAPI_multidll_ApiListAddItem_143 = 143,
    GAPI_multidll_ApiListRemoveItem_144 = 144,
    GAPI_multidll_ApiListSelectItem_145 = 145,
    GAPI_multidll_ApiListGetItemText_146 = 146,
    GAPI_multidll_ApiListGetSelected_147 = 147,
    GAPI_multidll_ApiSetEditText_148 = 148,
    GAPI_multidll_ApiGetEditText_149 = 149,
    GAPI_multidll_ApiSuspendFrameCallback = 150,
    GAPI_multidll_ApiSetEditMaxLength = 151,
    GAPI_multidll_ApiSetWindowBackground = 152,
    GAPI_multidll_ApiFree = 153,
    GAPI_multidll_ApiSetHotAreaItems = 154,
    GAPI_newui_SetFrameCallback = 155,
    GAPI_gamedll_ApiGetFrameCallback = 156,
    GAPI_controls_Suspend = 157,
    GAPI_controls_Resume = 158,
    GAPI_ui_CursorOn = 159,
    GAPI_ui_CursorOff = 160,
    GAPI_game_RunFrame = 161,
    GAPI_dedicated_PrintF = 162,
    GAPI_ddio_JoinPath = 163,
    GAPI_ddio_SplitFullPath = 164,
    GAPI_gamedll_ApiPlay2dSound = 165,
    GAPI_gamedll_ApiEnsureSoundLoaded = 166,
    GAPI_gamedll_ApiReadSetting = 167,
    GAPI_gamedll_ApiReadSettingTyped = 168,
    GAPI_gamedll_ApiReadSettingFlag = 169,
    GAPI_gamedll_ApiWriteSettingData = 170,
    GAPI_gamedll_ApiWriteSettingInt = 171,
    GAPI_gamedll_ApiAttachByPoints = 172,
    GAPI_gamedll_ApiObjectFromHandle = 173,
    GAPI_multidll_ApiListSetSelected = 174,
    GAPI_multidll_ApiDeleteObject_175 = 175,
    GAPI_multidll_ApiCreateBitmapItem = 176,
    GAPI_multidll_ApiItemWidth = 177,
    GAPI_multidll_ApiItemHeight = 178,
    GAPI_multidll_ApiCreateSlider = 179,
    GAPI_multidll_ApiSetSliderSteps = 180,
    GAPI_multidll_ApiGetSliderRange = 181,
    GAPI_multidll_ApiSetSliderPos = 182,
    GAPI_multidll_ApiGetSliderPos = 183,
    GAPI_multidll_ApiSetSliderChangeHook = 184,
    GAPI_multidll_ApiSetSliderCallback = 185,
    GAPI_multidll_ApiSetLabelItem = 186,
    GAPI_pilotpics_NameById = 187,
    GAPI_pilotpics_LoadPicture = 188,
    GAPI_renderer_DrawLine2D = 189,
    GAPI_renderer_SetSolidColor = 190,
    GAPI_multi_SetModuleFlag = 191,
    GAPI_player_PickStart = 192,
    GAPI_player_ResetState = 193,
    GAPI_multidll_ApiCreateCheckBox = 194,
    GAPI_multidll_ApiSetCheckBox = 195,
    GAPI_multidll_ApiIsCheckBoxChecked = 196,
    GAPI_nw_InetAddr = 197,
    GAPI_manage_UnloadAddonTables = 198,
    GAPI_manage_AddAddonTable = 199,
    /* This slot and the next hold the value in the pointer itself, in the middle of a run of
       functions. Calling them or reading through them would treat the value as an address. */
    GAPI_AppWindowValue1 = 200,
    GAPI_AppWindowValue2 = 201,
    GAPI_util_EmptyFunction_202 = 202,
    GAPI_multidll_ApiGetGadgetRect = 203,
    GAPI_gamedll_ApiAttachByRadius = 204,
    GAPI_gamedll_ApiDetachAll = 205,
    GAPI_gamedll_ApiDetachAtPoint = 206,
    GAPI_gamedll_ApiDetach = 207,
    GAPI_vec_Magnitude = 208,
    GAPI_vec_Rotate = 209,
    GAPI_physics_Push = 210,
    GAPI_util_EmptyFunction_211 = 211,
    GAPI_mat_Transpose = 212,
    GAPI_vec_Cross = 213,
    GAPI_vec_Normalize = 214,
    GAPI_vec_ToRotationVector = 215,
    GAPI_vec_RotateByVector = 216,
    GAPI_vec_FastMagnitude = 217,
    GAPI_mat_SetIdentity = 218,
    GAPI_gamedll_ApiZeroVector = 219,
    GAPI_gamedll_ApiZeroAngles = 220,
    GAPI_vec_RotateTransposed = 221,
    GAPI_mat_Multiply = 222,
    GAPI_mat_MultiplyTransposed = 223,
    GAPI_vec_Dot = 224,
    GAPI_vec_Sub = 225,
    GAPI_vec_Add = 226,
    GAPI_vec_DivideInt = 227,
    GAPI_vec_Scale = 228,
    GAPI_vec_ScaleAdd = 229,
    GAPI_vec_DivideFloat = 230,
    GAPI_vec_FastNormalize = 231,
    GAPI_mat_Zero = 232,
    GAPI_mat_FromAngles = 233,
    GAPI_mat_Orthogonalize = 234,
    GAPI_mat_FromVectors = 235,
    GAPI_mat_FromForwardAndBank = 236,
    GAPI_angle_SinCos = 237,
    GAPI_vec_Ratio = 238,
    GAPI_vec_PlaneNormal = 239,
    GAPI_vec_UnitPlaneNormal = 240,
    GAPI_vec_Distance = 241,
    GAPI_vec_FastDistance = 242,
    GAPI_vec_UnitDelta = 243,
    GAPI_vec_FastUnitDelta = 244,
    GAPI_mat_ToAngles = 245,
    GAPI_vec_DeltaAngleNorm = 246,
    GAPI_vec_DeltaAngle = 247,
    GAPI_vec_PlaneDistance = 248,
    GAPI_mat_Determinant = 249,
    GAPI_mat_SetNegIdentity = 250,
    GAPI_mat_FromSinCos = 251,
    GAPI_vec_PolygonCentroid = 252,
    GAPI_vec_Random = 253,
    GAPI_vec_BoundingSphere = 254,
    GAPI_vec_FastPolygonCentroid = 255,
    GAPI_hud_ScaledTextWidth = 256,
    GAPI_hud_ScaledTextHeight = 257,
    GAPI_gamedll_ApiBeginFrame = 258,
    GAPI_game_EndFrame = 259,
    GAPI_render_ResetRoomFrameStamps = 260,
    GAPI_game_RenderWorldView = 261,
    GAPI_ai_AlwaysFalse = 262,
    GAPI_renderer_EnableDepthTest = 263,
    GAPI_renderer_SetShadeMode = 264,
    GAPI_renderer_SetLightColorMode = 265,
    GAPI_renderer_SetTextureMode = 266,
    GAPI_renderer_DrawPolygon = 267,
    GAPI_renderer_SetMipmapping = 268,
    GAPI_renderer_EnableFog = 269,
    GAPI_renderer_SetTextureFilter = 270,
    GAPI_renderer_SetSecondTexture = 271,
    GAPI_renderer_SetOverlayMode = 272,
    GAPI_renderer_ClearToColor = 273,
    GAPI_renderer_PutPixel = 274,
    GAPI_renderer_ReadPixel = 275,
    GAPI_renderer_FillCircle = 276,
    GAPI_renderer_DrawCircle = 277,
    GAPI_renderer_SetBlendMode = 278,
    GAPI_renderer_SetConstantAlpha = 279,
    GAPI_renderer_SetTextureWrap = 280,
    GAPI_renderer_SetDepthBias = 281,
    GAPI_renderer_SetDepthWrite = 282,
    GAPI_renderer_LockFrameBuffer = 283,
    GAPI_renderer_UnlockFrameBuffer = 284,
    GAPI_renderer_BlitToFrameBuffer = 285,
    GAPI_renderer_DrawLine3D = 286,
    GAPI_fvi_Cast = 287,
    GAPI_fvi_RoomsInSphere = 288,
    GAPI_fvi_CellsInSphere = 289,
    GAPI_fvi_ObjectsNearPoint = 290,
    GAPI_fvi_PointInRoom = 291,
    GAPI_gamedll_ApiMoveObject = 292,
    GAPI_gamedll_ApiRemoveObject = 293,
    GAPI_taunts_IsAllowed = 294,
    GAPI_gamedll_ApiSetTauntsAllowed = 295,
    GAPI_multi_RankIndex = 296,
    GAPI_viseffect_AllocIndex = 297,
    GAPI_viseffect_ReleaseIndex = 298,
    GAPI_viseffect_SetDefaults = 299,
    GAPI_viseffect_New = 300,
    GAPI_viseffect_LinkToRoom = 301,
    GAPI_viseffect_Unlink = 302,
    GAPI_viseffect_Relink = 303,
    GAPI_viseffect_Remove = 304,
    GAPI_viseffect_SpraySparks = 305,
    GAPI_viseffect_SprayHitSparks = 306,
    GAPI_viseffect_Spew = 307,
    GAPI_viseffect_SprayWeaponParticles = 308,
    GAPI_viseffect_ObjectFlames = 309,
    GAPI_objscript_Bind = 310,
    GAPI_xform_BeginView = 311,
    GAPI_util_EmptyFunction_312 = 312,
    GAPI_xform_ViewPosition = 313,
    GAPI_xform_CopyScaledMatrix = 314,
    GAPI_xform_CopyViewMatrix = 315,
    GAPI_xform_EnterInstance = 316,
    GAPI_xform_EnterInstanceAngles = 317,
    GAPI_xform_LeaveInstance = 318,
    GAPI_xform_FacesViewer = 319,
    GAPI_xform_TransformPoint = 320,
    GAPI_xform_PointToScreen = 321,
    GAPI_xform_PointDepth = 322,
    GAPI_xform_ScreenPointToRay = 323,
    GAPI_xform_ComputeClipCodes = 324,
    GAPI_xform_ViewRightScaled = 325,
    GAPI_xform_ViewUpScaled = 326,
    GAPI_xform_ViewForwardScaled = 327,
    GAPI_xform_DirectionToView = 328,
    GAPI_xform_OffsetPoint = 329,
    GAPI_xform_RenderPolygon = 330,
    GAPI_xform_DrawDisc = 331,
    GAPI_xform_RenderPolygonIfFacing = 332,
    GAPI_xform_DrawWorldLine = 333,
    GAPI_xform_DrawBillboard = 334,
    GAPI_xform_DrawBitmapRotated = 335,
    GAPI_xform_DrawSquareOutline = 336,
    GAPI_xform_SetUserClipPlane = 337,
    GAPI_xform_SetFarDistance = 338,
    GAPI_xform_ClipPolygon = 339,
    GAPI_xform_ReleaseTempPoints = 340,
    GAPI_xform_MatrixScaleFactors = 341,
    GAPI_xform_SetFanSplit = 342,
    GAPI_xform_DrawVertexColorLine = 343,
    GAPI_xform_DrawPlanarBitmap = 344,
    GAPI_player_StopSounds = 345,
    GAPI_args_Find = 346,
    GAPI_weapon_ShootFromGunPoint = 347,
    GAPI_weapon_LaunchShot = 348,
    GAPI_game_CycleSmallView = 349,
    GAPI_gamedll_ApiInventoryAddEntry = 350,
    GAPI_gamedll_ApiInventoryAddCarriedObject = 351,
    GAPI_gamedll_ApiInventoryAddWeaponCharge = 352,
    GAPI_gamedll_ApiInventoryRemoveEntry = 353,
    GAPI_gamedll_ApiInventoryUseEntry = 354,
    GAPI_gamedll_ApiInventoryUseCarriedObject = 355,
    GAPI_gamedll_ApiInventoryEntryCount = 356,
    GAPI_gamedll_ApiInventoryHasEntry = 357,
    GAPI_gamedll_ApiInventoryRemoveByMode = 358,
    GAPI_gamedll_ApiInventorySelectFirst = 359,
    GAPI_gamedll_ApiInventorySelectNext = 360,
    GAPI_gamedll_ApiInventorySelectPrevious = 361,
    GAPI_gamedll_ApiInventorySelectedKey = 362,
    GAPI_gamedll_ApiInventorySelectedObjectKind = 363,
    GAPI_gamedll_ApiInventorySelectedValueA = 364,
    GAPI_gamedll_ApiInventorySelectedValueB = 365,
    GAPI_gamedll_ApiInventorySelectedName = 366,
    GAPI_gamedll_ApiInventorySelectedFlags = 367,
    GAPI_gamedll_ApiInventorySelectedAmount = 368,
    GAPI_gamedll_ApiInventoryIsFirstSelected = 369,
    GAPI_gamedll_ApiInventoryIsLastSelected = 370,
    GAPI_gamedll_ApiInventorySelectIndex = 371,
    GAPI_gamedll_ApiInventorySelectEntry = 372,
    GAPI_gamedll_ApiInventoryUseSelected = 373,
    GAPI_gamedll_ApiInventorySelectedIndex = 374,
    GAPI_gamedll_ApiInventorySkipToUsable = 375,
    GAPI_gamedll_ApiInventorySelectedUsable = 376,
    GAPI_gamedll_ApiInventorySelectedUsable_377 = 377,
    GAPI_gamedll_ApiInventoryAmountOf = 378,
    GAPI_gamedll_ApiInventoryTrySelect = 379,
    GAPI_gamedll_ApiInventoryListEntries = 380,
    /* The numbers jump from 380 to 461, and the 80 slots between keep whatever the module's array
       held before. Clear the array before calling the filler if an unwritten slot is to be
       recognised as null. What follows is data and not functions. */
    GAPI_LocalSlot = 461,
    GAPI_HighestRoomIndex = 462,
    GAPI_GameViewWidth = 463,
    GAPI_GameViewHeight = 464,
    GAPI_Fonts = 465,
    /* The slot holds the address of a number that changes while the engine runs. Read through it
       at each use; a value copied out at init would stay at that moment. */
    GAPI_FrameTime = 466,
    GAPI_GameTime = 467,
    GAPI_ShieldChangeTotals = 468,
    GAPI_PlayerControls = 469,
    GAPI_DataDirectory = 470,
    GAPI_OnlineServiceFlag = 471,
    GAPI_LocalToServerObjectMap = 472,
    GAPI_ServerToLocalObjectMap = 473,
    GAPI_DedicatedServerFlag = 474,
    GAPI_RoomValue = 475,
    GAPI_HudValue1 = 476,
    GAPI_HudValue2 = 477,
    GAPI_PlayerObject = 478,
    GAPI_FrameCounter = 479,
    GAPI_GameViewX = 480,
    GAPI_GameViewY = 481,
    GAPI_PolyModels = 482,
    /* A value among addresses: it takes one indirection fewer than its neighbours. Code that reads
       through the data slots in one uniform way has to make an exception here. */
    GAPI_VisEffects = 483,
    GAPI_HighestVisEffectIndex = 484,
    GAPI_NextLevelNumber = 485,
    GAPI_CurrentLevelInfo = 486,
    GAPI_CommandLineOptions = 487,
    GAPI_SmallViews = 488,
    GAPI_ObjectTypeInfos = 489,
    /* The top of the table: 511 + 1 = H3_GAME_API_SLOTS. The 21 slots from 490 to 510 just before
       it are not filled in. */
    GAPI_ScriptFunctionTable = 511,
};

/* The connection-module table: slot numbers. Slots 118-206 are not written; 235 holds the game port as
   a value. */
enum ConnectionModuleApi {
    /* After the seven common data slots the numbering parts from the game table: setting an item's
       text is slot 7 here and 109 there. A GAPI_ number used on a connection table compiles, since
       both are plain integers, and picks an unrelated entry. */
    CAPI_Objects = 0,
    CAPI_Rooms = 1,
    CAPI_TerrainCells = 2,
    CAPI_Players = 3,
    CAPI_NetGame = 4,
    CAPI_NetPlayers = 5,
    CAPI_Ships = 6,
    CAPI_multidll_ApiSetItemText = 7,
    CAPI_multidll_ApiCreatePictureWindow = 8,
    CAPI_multidll_ApiDisposeWindow = 9,
    CAPI_multidll_ApiOpenWindow = 10,
    CAPI_multidll_ApiCloseWindow = 11,
    CAPI_multidll_ApiCreateLabel = 12,
    CAPI_multidll_ApiCreateEditBox = 13,
    CAPI_multidll_ApiCreateButton = 14,
    CAPI_multidll_ApiCreateListBox = 15,
    CAPI_multidll_ApiListRemoveAll = 16,
    CAPI_multidll_ApiListAddItem = 17,
    CAPI_multidll_ApiListRemoveItem = 18,
    CAPI_multidll_ApiListSelectItem = 19,
    CAPI_multidll_ApiListGetItemText = 20,
    CAPI_multidll_ApiListGetSelected = 21,
    CAPI_multidll_ApiSetEditText = 22,
    CAPI_multidll_ApiGetEditText = 23,
    CAPI_gamedll_ApiWriteSettingData = 24,
    CAPI_gamedll_ApiReadSetting = 25,
    CAPI_newui_ModalLoop = 26,
    CAPI_newui_ShowMessage = 27,
    CAPI_multidll_ApiPumpMessages = 28,
    CAPI_util_EmptyFunction = 29,
    CAPI_loc_FreeTableFile = 30,
    CAPI_loc_LoadTableFile = 31,
    CAPI_multidll_ApiCreateDialog = 32,
    CAPI_multidll_ApiDisposeWindow_33 = 33,
    CAPI_multidll_ApiOpenWindow_34 = 34,
    CAPI_multidll_ApiCloseWindow_35 = 35,
    CAPI_game_SetScreenMode = 36,
    CAPI_timer_Seconds = 37,
    CAPI_multi_TryToJoin = 38,
    CAPI_multi_ResetPlayerTable = 39,
    CAPI_renderer_GetState = 40,
    CAPI_mission_ParseMsn = 41,
    CAPI_ddio_JoinPath = 42,
    CAPI_ddio_ListFirst = 43,
    CAPI_ddio_ListEnd = 44,
    CAPI_ddio_ListNext = 45,
    CAPI_multi_StartServer = 46,
    CAPI_mission_InfoScreen = 47,
    CAPI_multi_RequestGameList = 48,
    CAPI_nw_InetAddr = 49,
    /* No function type is declared for this name, so H3_CAPI(table, None50) does not compile. The
       entry holds its place so that 51 and the slots after it keep their numbers. */
    CAPI_None50 = 50,
    CAPI_multidll_ApiCreateHotArea = 51,
    CAPI_multidll_ApiDoUiFrame = 52,
    CAPI_mission_DisplayName = 53,
    CAPI_multidll_ApiDeleteObject = 54,
    CAPI_multidll_ApiCreateTextItem = 55,
    CAPI_mem_AllocTracked = 56,
    CAPI_mem_FreeTracked = 57,
    CAPI_multidll_ShowBusyPopup = 58,
    CAPI_multidll_HideBusyPopup = 59,
    CAPI_multidll_ApiCreateConsole = 60,
    CAPI_multidll_ApiConsolePuts = 61,
    CAPI_multidll_ApiActivateEdit = 62,
    CAPI_multidll_ApiCreatePlainEdit = 63,
    CAPI_multidll_ApiCreateList = 64,
    /* Slots 65 to 72 repeat the names of 16 to 23 in the same order, 49 higher: adding a line is
       17 in the first group and 66 in this one. */
    CAPI_multidll_ApiListRemoveAll_65 = 65,
    CAPI_multidll_ApiListAddItem_66 = 66,
    CAPI_multidll_ApiListRemoveItem_67 = 67,
    CAPI_multidll_ApiListSelectItem_68 = 68,
    CAPI_multidll_ApiListGetItemText_69 = 69,
    CAPI_multidll_ApiListGetSelected_70 = 70,
    CAPI_multidll_ApiSetEditText_71 = 71,
    CAPI_multidll_ApiGetEditText_72 = 72,
    CAPI_multidll_ApiSuspendFrameCallback = 73,
    CAPI_multi_RequestGameInfo = 74,
    CAPI_multidll_ApiSetEditMaxLength = 75,
    CAPI_multidll_ApiSetWindowBackground = 76,
    CAPI_multidll_ApiFree = 77,
    CAPI_multi_RequestGameListIpx = 78,
    CAPI_multidll_ApiSetHotAreaItems = 79,
    CAPI_player_AllowShip = 80,
    CAPI_player_IsShipIndexAllowed = 81,
    CAPI_dp_Init = 82,
    CAPI_dp_EnumSessions = 83,
    CAPI_dp_GetModemNames = 84,
    CAPI_multidll_ApiReadSettingInt = 85,
    CAPI_gamedll_ApiWriteSettingInt = 86,
    CAPI_game_SaveScreenshot = 87,
    CAPI_mission_MultiplayerValue = 88,
    CAPI_grtext_TextWidth = 89,
    CAPI_multidll_ApiDisposeGadget = 90,
    CAPI_dp_CreateSession = 91,
    CAPI_dp_Close = 92,
    CAPI_nw_AsyncGetHostByName = 93,
    CAPI_dedicated_PrintF = 94,
    CAPI_nw_GetConnectionSpeed = 95,
    CAPI_multiui_GameSetupDialog = 96,
    CAPI_multiui_SaveSettingsDialog = 97,
    CAPI_multiui_LoadSettingsDialog = 98,
    CAPI_multiui_ReadSettingsFile = 99,
    CAPI_nw_ReceivePackets = 100,
    CAPI_nw_SendPacket = 101,
    CAPI_nw_UnregisterHandler = 102,
    CAPI_nw_RegisterHandler = 103,
    CAPI_missiondl_CheckMission = 104,
    CAPI_multiui_OptionsDialog = 105,
    CAPI_dll_Close = 106,
    CAPI_dll_TakeError = 107,
    CAPI_dll_LookupSymbol = 108,
    CAPI_dll_Open = 109,
    CAPI_pilot_CurrentPilotName = 110,
    CAPI_multi_PruneGameList = 111,
    CAPI_multiui_AskStartLevel = 112,
    CAPI_multiui_CheckMouselookAllowed = 113,
    CAPI_multi_LoadNetgameMission = 114,
    CAPI_multiui_JoinWaitDialog = 115,
    CAPI_multi_RankIndex = 116,
    CAPI_missiondl_CheckGameModule = 117,
    /* From here on the slots are data. They have no ..._Fn type, so H3_CAPI does not compile for
       them; cast the entry to a pointer to the type noted beside it and read through that, as in
       *(int32_t *)table[CAPI_LocalSlot]. The 89 slots before it, from 118 on, are not filled in. */
    CAPI_LocalSlot = 207,          /* int32_t */
    CAPI_OnlineIdentity = 208,     /* char[] */
    CAPI_OnlineServiceFlag = 209,  /* uint8_t */
    CAPI_GameModeFlags = 210,      /* uint32_t */
    CAPI_None211 = 211,            /* null */
    CAPI_BaseDirectory = 212,      /* char[] */
    CAPI_ModuleAnswer = 213,       /* int32_t */
    CAPI_OnlinePlayerTable = 214,  /* OnlinePlayerRow[H3_MAX_NET_PLAYERS] */
    /* The count that belongs to the next slot. Indices run from 0 to this number minus 1, within
       the 100 entries the array has room for. Read it again after a call that can change the list. */
    CAPI_GameListCount = 215,      /* int32_t */
    CAPI_GameList = 216,           /* GameListEntry[H3_GAME_LIST_SIZE] */
    CAPI_newui_PictureAlpha = 217, /* uint8_t */
    CAPI_ModuleInfoLine1 = 218,    /* char[], as the next three */
    CAPI_ModuleInfoLine2 = 219,
    CAPI_ModuleInfoLine3 = 220,
    CAPI_ModuleInfoLine4 = 221,
    /* At most 49 characters and a zero, as for the slot after it. The address leads to the
       engine's own array, so a longer copy would run over whatever lies behind it. */
    CAPI_OnlineLoginName = 222,        /* char[50] */
    CAPI_OnlinePassword = 223,         /* char[50] */
    CAPI_AutoConnectAddress = 224,     /* char[] */
    CAPI_AutoConnectPort = 225,        /* char[] */
    CAPI_DirectPlaySessionCount = 226, /* int32_t */
    /* Session i lies 280 * i bytes in, and CAPI_DirectPlaySessionCount says how many of the 32
       places to read. */
    CAPI_DirectPlaySessions = 227,     /* H3DirectPlaySession[H3_DIRECTPLAY_SESSIONS] */
    CAPI_DirectPlayObject = 228,       /* const void *: null while there is none */
    CAPI_DirectPlayMode = 229,         /* uint8_t */
    /* A two-dimensional array of 15 rows of 200 bytes, so name i starts at 200 * i whatever the
       length of the names before it. Stepping from one terminating zero to the next would not find
       the second name. */
    CAPI_DirectPlayModemNames = 230,   /* char[H3_DIRECTPLAY_MODEMS][H3_DIRECTPLAY_NAME_SIZE] */
    CAPI_DirectPlayModemCount = 231,   /* int32_t */
    CAPI_DedicatedServerFlag = 232,    /* uint8_t */
    CAPI_UdpSocketOpen = 233,          /* uint8_t */
    CAPI_IpxSocketOpen = 234,          /* uint8_t */
    /* Unlike its neighbours this entry is not an address. Get the port with a cast such as
       (uint16_t)(uintptr_t)table[CAPI_NetworkPort]; reading through it would take the port number
       for a memory location. */
    CAPI_NetworkPort = 235,            /* the port itself */
    /* A signal that the module takes back. Clearing it before reading the list again, and not
       after, means that a change made in between still shows up. */
    CAPI_GameListChanged = 236,        /* int32_t; the module clears it */
    CAPI_OnlineLobbyName = 237,        /* char[] */
    CAPI_ScoreReporting = 238,         /* uint8_t */
};

/* Signatures of the table's functions that modules call. Windows, gadgets and items are the engine's
   objects, opaque to modules. */
typedef void H3UiObject;
/* Both names stand for void, so the compiler accepts an item where a window is expected and the
   other way round. The order of arguments in the types below has to be checked by eye. */
typedef void H3UiItem;
/* The arguments after the format have no declared types: a float arrives as a double, and a 64-bit
   integer needs a matching conversion. Pass foreign text, such as a player's name, as the argument
   of a %s and not as the format, or a percent sign in it is read as a conversion. */
typedef void (*H3PrintfFn)(const char *format, ...);
typedef void (*H3VoidFn)(void);
/* A float has 24 bits of precision, so the steps grow with the time: from 131,072 seconds on,
   about 36 hours, they are 1/64 of a second. Use it for the difference of two recent times and not
   for fine timing on a long-running server. */
typedef float (*H3TimerSecondsFn)(void);
typedef int (*H3TryToJoinFn)(const NetworkAddress *server);
/* 1 when the mission (the game-type module) is here or was fetched, else 0. */
typedef int (*H3CheckMissionFn)(const NetworkAddress *server, const char *missionFile);
/* Takes no server address, in contrast to the mission check above, so the caller cannot name a
   peer here. */
typedef int (*H3CheckGameModuleFn)(const char *moduleFile);
typedef void (*H3StartServerFn)(int ignored, const char *moduleName, int teams);
typedef int (*H3RequestGameListFn)(uint32_t address, uint16_t port);
/* An IPX address needs a network number, a 6-byte node and a socket, which do not fit the 32-bit
   address and 16-bit port of H3RequestGameListFn. This type takes the whole record. */
typedef int (*H3RequestGameListIpxFn)(const NetworkAddress *address);
typedef uint32_t (*H3InetAddrFn)(const char *text);
typedef void (*H3AddressToTextFn)(const NetworkAddress *address, char *text);
typedef void (*H3GameEventRelayFn)(int event, int subject, int actor, int destination,
                                   GameEventRecord *record);
typedef int (*H3ReadSettingIntFn)(const char *name, int32_t *destination);
typedef int (*H3ShowMessageFn)(const char *title, const char *text, int flags);

/* One type for two slots of the connection table, the picture window at 8 and the dialog at 32.
   The five parameters are all ints, so an exchanged pair compiles. */
typedef H3UiObject *(*H3CreateWindowFn)(int x, int y, int w, int h, int flags);
/* Takes a finished item, so the text or bitmap item has to be created before the label that shows
   it. */
typedef H3UiObject *(*H3CreateLabelFn)(H3UiObject *window, H3UiItem *item, int x, int y, int flags);
/* Used for the gadgets that start without an item: in the connection table the edit boxes at 13
   and 63 and the lists at 15 and 64. Buttons and hot areas have types of their own because they
   take items. */
typedef H3UiObject *(*H3CreateGadgetFn)(H3UiObject *window, int id, int x, int y, int w, int h, int flags);
typedef H3UiObject *(*H3CreateButtonFn)(H3UiObject *window, int id, H3UiItem *item, int x, int y, int w,
                                        int h, int flags);
/* The normal item comes before the highlighted one here, while H3SetHotAreaItemsFn takes the
   highlighted one first. Both are void pointers, so arguments copied from one call to the other
   compile and show the two looks the wrong way round. */
typedef H3UiObject *(*H3CreateHotAreaFn)(H3UiObject *window, int id, int hotkey, H3UiItem *item,
                                         H3UiItem *highlighted, int x, int y, int w, int h, int flags);
/* The size is given in columns and rows of text in the chosen font, where the other gadgets take a
   width and a height. */
typedef H3UiObject *(*H3CreateConsoleFn)(H3UiObject *window, int id, int x, int y, int font, int columns,
                                         int rows, int flags);
typedef H3UiObject *(*H3CreateSliderFn)(H3UiObject *window, int id, int x, int y, int flags);
typedef H3UiItem *(*H3CreateTextItemFn)(const char *text, uint32_t colour, int kind);
/* alpha is one byte. A larger int is cut to its low 8 bits, so 256 arrives as 0; limit a computed
   value to 255 before the call. */
typedef H3UiItem *(*H3CreateBitmapItemFn)(int bitmap, uint8_t alpha);
typedef void (*H3SetItemTextFn)(H3UiItem *item, const char *text, uint32_t colour);
typedef void (*H3SetLabelItemFn)(H3UiObject *label, H3UiItem *item);
typedef void (*H3SetHotAreaItemsFn)(H3UiObject *area, H3UiItem *highlighted, H3UiItem *item);
typedef void (*H3SetCheckBoxFn)(H3UiObject *box, int checked);
typedef int (*H3IsCheckBoxCheckedFn)(H3UiObject *box);
typedef void (*H3SetEditTextFn)(H3UiObject *edit, const char *text);
/* Writes into the caller's buffer, so size has to be the real size of that array. sizeof applied
   to a char pointer gives 8 and would cut the text short. */
typedef void (*H3GetEditTextFn)(H3UiObject *edit, char *buffer, int size);
typedef void (*H3SetEditMaxLengthFn)(H3UiObject *edit, int length);
/* Shared by calls that need nothing but the object, such as opening and closing a window, emptying
   a list or deleting an object. With one type for all of them, the slot number alone decides which
   of these happens. */
typedef void (*H3ObjectFn)(H3UiObject *object);
typedef void (*H3ListItemFn)(H3UiObject *list, H3UiItem *item);
typedef int (*H3ListGetSelectedFn)(H3UiObject *list);
typedef void (*H3ListSetSelectedFn)(H3UiObject *list, int index);
typedef const char *(*H3ListGetItemTextFn)(H3UiObject *list, int index);
typedef void (*H3ConsolePutsFn)(H3UiObject *console, const char *text);
typedef void (*H3SliderIntFn)(H3UiObject *slider, int value);
typedef int (*H3SliderQueryFn)(H3UiObject *slider);
typedef void (*H3SliderHookFn)(H3UiObject *slider, void (*callback)(int position));
/* Hands the user pointer back to the callback, so one function can serve several sliders. The hook
   type above passes the position alone, and its function has to find its state in globals. What
   user points to must live as long as the slider can call back. */
typedef void (*H3SliderCallbackFn)(H3UiObject *slider, void (*callback)(int position, void *user),
                                   void *user);
typedef void (*H3GetGadgetRectFn)(H3UiObject *gadget, int *x, int *y, int *w, int *h);
typedef int (*H3ItemSizeFn)(H3UiItem *item);
typedef void (*H3SetBackgroundFn)(H3UiObject *window, const char *file);
typedef int (*H3DisposeWindowFn)(H3UiObject *window);
/* Memory that came from the engine goes back through the engine's function. A module may be linked
   to another C library heap, and its own free() must not be given such a pointer. */
typedef void (*H3FreeFn)(void *memory);
typedef int (*H3DoUiFrameFn)(void);
typedef void (*H3SuspendFrameCallbackFn)(int restore);
typedef void (*H3ShowBusyPopupFn)(const char *text, int withCancel);
typedef int (*H3HideBusyPopupFn)(void);
/* The game's own menus: options (host nonzero shows the server's), allowed items, settings files, the
   starting level, the mouse-look question and the information window of a listed game. */
typedef int (*H3OptionsDialogFn)(int host);
typedef int (*H3MenuFn)(void);
typedef int (*H3ReadSettingsFileFn)(const char *path);
typedef int (*H3MouselookAllowedFn)(uint32_t flags);
typedef int (*H3JoinWaitDialogFn)(const GameListEntry *entry);
typedef int (*H3ParseMissionFn)(const char *file);
typedef int (*H3LoadNetgameMissionFn)(const char *missionFile, const char *moduleName, int teams);
typedef const char *(*H3MissionNameFn)(const char *file);
/* Paths and listings: the join ends its parts with a null and answers 0 when the path fits; a listing's
   name takes 260 characters, and the first and next answer nonzero while a name was found. */
typedef int (*H3JoinPathFn)(char *out, const char *base, const char *part, ...);
/* No search handle is passed around, so the listing's state lies in the engine: a second listing
   started inside the loop would disturb the first. The order is the first call, next calls until
   one answers 0, then the end call in slot 44 of the connection table. */
typedef int (*H3ListFirstFn)(const char *wildcard, char *name);
typedef int (*H3ListNextFn)(char *name);

/* The game-module table's functions ------------------------------------------------------------------ */

/* What the functions pass. Vectors, matrices and angles have the engine's layout; the other records
   below too, so a module may build them on its stack. Objects, inventories, rooms and visual effects
   are the engine's own: a module gets them from the engine and only passes them on (an object's
   fields are read through the slots, or from the Objects table by the engine's own rules). */
typedef struct h3_vector {
    /* Three floats and no fourth component: 12 bytes, so an array of vectors has them 12 bytes
       apart. Functions that take points and a count rely on that spacing. */
    float x, y, z;
} h3_vector;
typedef struct h3_matrix {
    /* Three row vectors one after another, which puts u at offset 12 and f at 24. The forward
       direction of an object is m.f and can be passed on as an h3_vector without a copy. */
    h3_vector r, u, f; /* rows right, up, forward */
} h3_matrix;
/* A quarter turn is 16,384. C calculates in int, so a sum wraps only when it is stored back: 60000
   + 10000 is 70000 and becomes 4464, the right place on the circle. For a signed difference cast
   to int16_t: from 65436 to 100 it gives 200 and not -65336. */
typedef uint16_t h3_angle; /* 65,536 to the turn */
typedef struct h3_angles {
    /* The same order as the last three parameters of mat_FromAngles. Three 2-byte fields give 6
       bytes without padding. */
    h3_angle p, h, b; /* pitch, heading, bank */
} h3_angles;
/* Rule out 0 and -1 before taking the slot with handle & 0x7FF: masked, -1 would give slot 2047.
   The handle 6149 is 3 * 2048 + 5, thus slot 5 with reuse count 3. Two handles with equal slots
   and different counts name different objects. */
typedef int32_t h3_object_handle; /* slot in the low 11 bits, a reuse count above; 0 and -1 none */
/* Declared without its members, so a module can hold and pass a pointer while the compiler rejects
   sizeof and any access to a field. */
typedef struct H3Room H3Room;
typedef struct H3VisEffect H3VisEffect;
/* These two declarations are needed at file scope. In C, a struct first named inside a parameter
   list belongs to that list alone, and the query in the cast function's type would then be a
   different type from the one a module fills. */
struct CastQuery;  /* h3cast.h */
struct CastResult; /* h3cast.h */

/* The 3D library's transformed point. */
typedef struct H3ViewPoint {
    /* Filled in steps. Slot 320 makes a point from a world position; slot 321 gets nothing but the
       point, so it can only work from what the record already holds. Call them in that order
       before using the screen position. */
    float sx, sy; /* screen position */
    /* Two single bytes, here and in flags, are followed by two bytes of padding, so x starts at
       12. */
    uint8_t codes;
    uint8_t flags;
    float x, y, z; /* scaled view space */
    float u, v;
    float lu, lv;
    float r, g, b, a;
} H3ViewPoint;
/* The codes of a polygon's points combined, as is usual in clipping: an OR of 0 means no point
   lies outside a plane, an AND other than 0 means all points lie outside the same one. Codes 1, 3
   and 1 give OR 3 and AND 1. To build a pair, start with 0 for or_codes and 0xFF for and_codes. */
typedef struct H3ClipCodePair {
    uint8_t or_codes;
    uint8_t and_codes;
} H3ClipCodePair;
/* The record holds a pointer to the handles and not the handles themselves, so a copy of the
   record shares the array with the original. Make it with slot 64 and give it back once, through
   one of the copies, with slot 65. */
typedef struct H3ChunkedBitmap {
    int32_t width, height, columns, rows;
    int32_t *chunks; /* columns x rows bitmap handles */
} H3ChunkedBitmap;
/* One record serves slot 283 and then slot 284, so keep it unchanged in between. pitch counts
   bytes while pixels points to 16-bit values: with a pitch of 1280, the pixel in column 3 of row 2
   lies 2 * 1280 + 3 * 2 = 2,566 bytes in. Adding pitch to the pixel pointer itself would go twice
   as far. */
typedef struct H3FrameBufferLock {
    int32_t request;  /* set 1 */
    uint16_t *pixels; /* null when the lock failed */
    int32_t pitch;    /* bytes */
} H3FrameBufferLock;
/* Two 16-bit numbers, 4 bytes a pair. The face comes first, so take care when filling or printing
   one as room and face. */
typedef struct H3FaceRoomPair {
    int16_t face;
    int16_t room;
} H3FaceRoomPair;
/* A spewer's description (spewer_Add). */
typedef struct H3Spewer {
    /* A description made on the stack starts with undefined contents. Clear the record before
       setting the fields that matter, or the rest reach the engine as random flags and times. Its
       108 bytes contain no padding. */
    uint8_t spew_flags, in_use, on_object, as_weapon;
    /* Two readings of the same 12 bytes, at offset 4. The object form uses the first 8, so writing
       a position afterwards destroys the handle: position.x lies exactly on object_handle. Fill in
       one form only. */
    union {
        struct {
            int32_t object_handle;
            int32_t gun_point;
        } object;
        h3_vector position;
    } at;
    h3_vector direction;
    int32_t room, effect_id;
    uint32_t phys_flags, random_flags;
    int32_t handle;
    /* Nine floats in a row, at 48 to 80. viseffect_Spew takes some of the same values in another
       order: there size comes before drag and mass. */
    float drag, mass, interval, total_time, lifetime, size, speed, countdown, start_time;
    h3_vector gun_direction, gun_position;
} H3Spewer;
/* A HUD item's description (hud_AddItem). */
typedef struct H3HudRect {
    /* Four edges and not a position with a size: the second pair is the lower right corner. The
       16-bit fields hold -32768 to 32767. */
    int16_t left, top, right, bottom;
} H3HudRect;
typedef struct H3HudItem {
    /* Eight 16-bit coordinates make 16 bytes, which brings the scales to offset 16 without
       padding. */
    int16_t x, y, xa, ya, xb, yb, tx, ty;
    float grscalex, grscaley;
    uint8_t id, type;
    uint16_t stat, flags;
    uint8_t alpha, saturation;
    uint32_t color, textcolor;
    /* The struct tag is needed here because the typedef name H3HudItem does not exist until the
       closing line. The function belongs to the module, so the module must stay loaded as long as
       the engine has an item that points to it. */
    void (*render)(struct H3HudItem *item);
    int32_t buffer_size;
    /* timer_handle is an intptr_t, so both members are 8 bytes wide and the rectangles stay at
       offset 64 whichever is used. The 4-byte buffer_size before it is followed by 4 bytes of
       padding. */
    union {
        char *text;
        intptr_t timer_handle;
    } value;
    H3HudRect rects[3];
} H3HudItem;
/* One inventory entry as the HUD lists it. */
typedef struct H3InventoryListEntry {
    /* One byte, then seven bytes of padding before the pointer. Entries should be compared field
       by field: the padding can differ between two equal entries. */
    uint8_t usable;
    const char *name;
    int32_t count;
} H3InventoryListEntry;
/* Takes no argument, so whatever such a callback works on has to be reachable through the module's
   globals. */
typedef void (*H3FrameCallback)(void);

/* One type per function slot, named after the function the slot holds; a number after the name is
   the slot. Results and flags that are truth values are ints (0 false). */
typedef int (*H3Fn_hud_AddMessage)(const char *format, ...); /* 11: nonzero when shown */
typedef void (*H3Fn_multi_DoGameEventRelay)(int event, int subject, int actor, int destination,
                                            GameEventRecord *record);         /* 12 */
/* Index 0 is an ordinary result of a lookup that uses -1 for none, so test for a negative number
   and not for zero. Looking a name up once and keeping the index avoids repeating the search. */
typedef int (*H3Fn_objinfo_IndexByName)(const char *name);                    /* 13, -1 none */
typedef int (*H3Fn_player_FindTeamBaseRoom)(int team);                        /* 14, -1 none */
typedef void (*H3Fn_player_SetTeamCount)(int count);                          /* 15 */
typedef void (*H3Fn_room_VertexCentroid)(h3_vector *out, const H3Room *room); /* 16 */
/* 17: the new object's slot, negative when none is free; orient null for the default. */
typedef int (*H3Fn_object_New)(int type, int id, int room, const h3_vector *pos, const h3_matrix *orient,
                               h3_object_handle parent);
typedef void (*H3Fn_multi_SendObject)(H3Object *obj, int showAppearance, int topFlag);    /* 18 */
typedef void (*H3Fn_multi_FindTeamBases)(const int *textures);                            /* 19 */
/* The block is raw bytes whose layout is the module's own: sender and receiver have to agree on
   it, so use fixed-width fields and no pointers. The opposite direction, slot 54, takes no player
   slot because it has a single target. */
typedef int (*H3Fn_multi_SendModuleDataToClient)(int slot, const void *data, int length); /* 20 */
typedef int (*H3Fn_player_AddTeamScore)(int team, int points); /* 21: the team's new total */
typedef void (*H3Fn_util_EmptyFunction)(void);                 /* 22, 99, 202, 211, 312 */
typedef void (*H3Fn_object_MoveTo)(H3Object *obj, const h3_vector *pos, int room, const h3_matrix *orient,
                                   int flag);                                /* 23 */
/* Slots 24, 25, 26 and 31 have the same parameters and result. A wrong slot number therefore
   compiles, and a question whether the player has an item could turn into its removal. */
typedef int (*H3Fn_gamedll_ApiPlayerHasItem)(int slot, int type, int id);    /* 24 */
typedef int (*H3Fn_gamedll_ApiPlayerAddItem)(int slot, int type, int id);    /* 25 */
typedef int (*H3Fn_gamedll_ApiPlayerRemoveItem)(int slot, int type, int id); /* 26 */
/* 27: the player's light: distance and colour. */
typedef void (*H3Fn_player_SetModuleValues)(int slot, float distance, float red, float green, float blue);
typedef int (*H3Fn_ship_IndexByName)(const char *name); /* 28 */
/* There is one count for three arrays, so reds, greens and blues must hold that many floats each:
   light i takes its colour from index i of all three. */
typedef void (*H3Fn_player_SetOrbitPattern)(int slot, int count, float period, const float *reds,
                                            const float *greens, const float *blues);          /* 29 */
typedef void (*H3Fn_gamedll_ApiSetPlayerShip)(int slot, int ship);                             /* 30 */
typedef int (*H3Fn_gamedll_ApiPlayerItemAmount)(int slot, int type, int id);                   /* 31 */
typedef int (*H3Fn_gamedll_ApiPlay3dSound)(int sound, H3Object *obj, float volume, int flags); /* 32 */
typedef int (*H3Fn_sound_LookupSound)(const char *name);                                       /* 33 */
/* The result is the number that slot 35 takes to end the spewer, so a module that wants to stop it
   has to keep it. The description is const and can be reused for the next one. */
typedef int (*H3Fn_spewer_Add)(const H3Spewer *description);                                   /* 34 */
typedef void (*H3Fn_spewer_Free)(int handle, int force);                                       /* 35 */
/* Pairs with slot 37. Test for -1 before storing the number; 0 is not the failure value here. */
typedef int (*H3Fn_bitmap_LoadFile)(const char *path, int mips, int format); /* 36, -1 failed */
typedef void (*H3Fn_bitmap_Release)(int bitmap);                             /* 37 */
typedef void (*H3Fn_renderer_DrawBitmapRect)(int x1, int y1, int x2, int y2, int bitmap, float ua, float va,
                                             float ub, float vb, float depth, int color,
                                             const float *alphas);                       /* 38 */
typedef void (*H3Fn_grtext_FormatAt)(int x, int y, const char *format, ...);             /* 39 */
typedef void (*H3Fn_grtext_DrawAll)(void);                                               /* 40 */
typedef void (*H3Fn_grtext_QueueColor)(int color);                                       /* 41 */
typedef void (*H3Fn_grtext_QueueColorOnly)(int color);                                   /* 42 */
typedef void (*H3Fn_grtext_QueueAlpha)(int alpha);                                       /* 43 */
typedef uint8_t (*H3Fn_grtext_CurrentAlpha)(void);                                       /* 44 */
typedef void (*H3Fn_grtext_QueueFont)(int font);                                         /* 45 */
typedef int (*H3Fn_grtext_CurrentFont)(void);                                            /* 46 */
typedef int (*H3Fn_grtext_TextWidth)(const char *text);                                  /* 47 */
typedef int (*H3Fn_grfont_LineHeight)(int font);                                         /* 48 */
typedef void (*H3Fn_grtext_FormatCentered)(int xOffset, int y, const char *format, ...); /* 49 */
/* The colour stands before the format, unlike in slot 11, which has no colour at all. Being
   variadic, both leave the types of the remaining arguments unchecked. */
typedef int (*H3Fn_hud_AddColoredMessage)(uint32_t color, const char *format, ...);      /* 50 */
typedef int (*H3Fn_bitmap_Width)(int bitmap, int mipLevel);                              /* 51 */
typedef int (*H3Fn_bitmap_Height)(int bitmap, int mipLevel);                             /* 52 */
typedef void (*H3Fn_renderer_DrawBitmapAt)(int bitmap, int x, int y);                    /* 53 */
typedef int (*H3Fn_multi_SendModuleDataToServer)(const void *data, int length);          /* 54 */
typedef int (*H3Fn_hud_AddGameMessage)(const char *format, ...);                         /* 55 */
typedef void (*H3Fn_gamedll_ApiPlayerClearInventory)(int slot, int clearObjectFlags);    /* 56 */
typedef int (*H3Fn_hud_AddItem)(const H3HudItem *description); /* 57: the item slot, -1 none free */
/* 58: the bitmap in 640x480 HUD units, drawn count + 1 times; color -1 untinted. */
typedef void (*H3Fn_hud_DrawFrameBox)(int x, int y, int w, int h, int color, int alpha, int bitmap,
                                      int count);
typedef void (*H3Fn_hud_DrawFormattedText)(uint32_t color, int alpha, int saturation, int x, int y,
                                           const char *format, ...);    /* 59 */
typedef void (*H3Fn_multi_EndLevel)(void);                              /* 60 */
/* Pixels are 16 bits wide here, as in H3FrameBufferLock and in the source of slot 285, so index
   the result in pixels and not in bytes. */
typedef uint16_t *(*H3Fn_bitmap_Pixels)(int bitmap, int mipLevel);      /* 61 */
typedef int (*H3Fn_bitmap_Create)(int width, int height, int mipBytes); /* 62 */
/* The colour comes first, then the four edges. The last two are right and bottom and not a width
   and height: a box 10 wide at 100 ends at 110. */
typedef void (*H3Fn_renderer_FillRectangle)(uint32_t color, int left, int top, int right,
                                            int bottom);                                            /* 63 */
typedef int (*H3Fn_bitmap_MakeChunked)(int bitmap, H3ChunkedBitmap *chunked);                       /* 64 */
typedef void (*H3Fn_bitmap_FreeChunked)(H3ChunkedBitmap *chunked);                                  /* 65 */
typedef void (*H3Fn_renderer_DrawChunked)(const H3ChunkedBitmap *chunked, int x, int y, int alpha); /* 66 */
typedef void (*H3Fn_renderer_DrawChunkedScaled)(const H3ChunkedBitmap *chunked, int x, int y, int width,
                                                int height, int alpha); /* 67 */
/* 68: the open file (also through out), null when it cannot be opened; mode as fopen's. */
typedef struct CFILE *(*H3Fn_gamedll_ApiOpenFile)(const char *name, const char *mode, struct CFILE **out);
/* Ends a file that slot 68 opened, on early returns too. CFILE is the engine's type, so the C
   library's fclose cannot take it. */
typedef void (*H3Fn_cfile_CloseFile)(struct CFILE *file); /* 69 */
typedef int (*H3Fn_cfile_AtEnd)(struct CFILE *file);      /* 70 */
/* Three answers, so test for nonzero when either place will do. A comparison with 1 would miss a
   file that exists in an archive only. */
typedef int (*H3Fn_cfile_Exists)(const char *name);       /* 71: 0 none, 1 on disk, 2 in an archive */
typedef int (*H3Fn_cfile_ReadBlock)(void *buffer, int count, struct CFILE *file);             /* 72 */
/* Every 32-bit pattern is a possible value in a file, so the result alone cannot show that a read
   failed. The block reader in slot 72 has an int result apart from the data, and slot 70 tells
   whether the end was reached. */
typedef int32_t (*H3Fn_cfile_ReadInt32)(struct CFILE *file);                                  /* 73 */
typedef int16_t (*H3Fn_cfile_ReadInt16)(struct CFILE *file);                                  /* 74 */
typedef int (*H3Fn_cfile_ReadInt8)(struct CFILE *file);                                       /* 75 */
typedef float (*H3Fn_cfile_ReadFloat32)(struct CFILE *file);                                  /* 76 */
typedef double (*H3Fn_cfile_ReadFloat64)(struct CFILE *file);                                 /* 77 */
typedef int (*H3Fn_cfile_ReadLine)(char *buffer, int size, struct CFILE *file);               /* 78 */
typedef int (*H3Fn_cfile_WriteBlock)(const void *buffer, int count, struct CFILE *file);      /* 79 */
typedef int (*H3Fn_cfile_WriteLine)(struct CFILE *file, const char *text);                    /* 80 */
/* The number writers and the line writer take the file first, the block writer takes it last, and
   the readers take it last as well. */
typedef void (*H3Fn_cfile_WriteInt32)(struct CFILE *file, int32_t value);                     /* 81, 84 */
typedef void (*H3Fn_cfile_WriteInt16)(struct CFILE *file, int16_t value);                     /* 82 */
typedef void (*H3Fn_cfile_WriteInt8)(struct CFILE *file, int value);                          /* 83 */
typedef void (*H3Fn_cfile_WriteFloat64)(struct CFILE *file, double value);                    /* 85 */
/* The destination comes first, as with strcpy. Both are plain texts, so an exchange compiles and
   would overwrite the file that was to be copied. */
typedef int (*H3Fn_cfile_CopyTo)(const char *destination, const char *source, int copyTimes); /* 86 */
typedef int (*H3Fn_cfile_FilesDiffer)(const char *first, const char *second);                 /* 87 */
typedef void (*H3Fn_multi_DropPlayer)(int slot);                                              /* 88 */
/* 89: at most size - 1 characters and a zero. */
typedef void (*H3Fn_nw_AddressToText)(const NetworkAddress *address, char *text, int size);
typedef uint32_t (*H3Fn_nw_GetMyIP)(void); /* 90 */
/* 91: a table of count texts, freed with slot 92. */
typedef int (*H3Fn_loc_LoadTableFile)(const char *path, char ***table, int *count);
/* Takes the count that slot 91 stored, so keep the two together; the pointer alone does not say
   how many texts there are. */
typedef void (*H3Fn_loc_FreeTableFile)(char **table, int count); /* 92 */
/* 93: formatted into 128 characters; flags bit 0 centres it; drawn count + 1 times. */
typedef void (*H3Fn_hud_DrawTextBox)(int flags, int font, uint32_t color, int count, int x, int y,
                                     const char *format, ...);
typedef void (*H3Fn_player_DropItems)(H3Object *ship, int shieldAndEnergy, int everything); /* 94 */
/* 95: the view's angle in degrees; a negative value gives the default back. */
typedef void (*H3Fn_render_SetZoomAngle)(int degrees);
typedef H3Object *(*H3Fn_gamedll_ApiGetRootParent)(H3Object *obj, H3Object **out); /* 96 */
/* 97, 293: the dead flag, and of 0x1000000 and 0x2000000 those asked for. */
typedef void (*H3Fn_gamedll_ApiMarkObjectDead)(H3Object *obj, uint32_t flags);
typedef void (*H3Fn_gamedll_ApiSetGameFlag8)(void);                                /* 98 */
typedef int (*H3Fn_multi_FindWeaponById)(int id);                                  /* 100 */
typedef int (*H3Fn_MultiGetMatchChecksum)(int kind, int index);                    /* 101 */
typedef int (*H3Fn_weapon_IndexOfName)(const char *name);                          /* 102 */
/* Failure is 0 here, where the bitmap loader in slot 36 uses -1, so the two tests cannot be
   exchanged. A nonzero result is the number that slot 104 takes to remove the archive again. */
typedef int (*H3Fn_cfile_MountArchive)(const char *path);                          /* 103: 0 failed */
typedef void (*H3Fn_cfile_UnmountArchive)(int archive);                            /* 104 */
typedef void (*H3Fn_multi_RequestObserverMode)(int mode, int on, int objectIndex); /* 105 */
typedef int (*H3Fn_gametexture_LookupByName)(const char *name);                    /* 106 */
typedef int (*H3Fn_damage_HitPlayer)(H3Object *victim, H3Object *attacker, int type, float amount,
                                     int fromNetwork, int weapon, int playSound); /* 107 */
typedef int (*H3Fn_multi_FindGenericById)(int id);                                /* 108 */
/* 109-154, 174-186, 194-196, 203: the dialog functions, typed above (H3CreateWindowFn ...). */
typedef int (*H3Fn_newui_ModalLoop)(void);                                            /* 126 */
typedef int (*H3Fn_newui_ShowMessage)(const char *title, const char *text, int kind); /* 127 */
/* To replace the callback for a while, read the current one with slot 156 first and set it again
   afterwards. A module's callback must be gone from here before the module is unloaded, or the
   next frame jumps to code that no longer exists. */
typedef H3FrameCallback (*H3Fn_newui_SetFrameCallback)(H3FrameCallback callback);     /* 155 */
typedef void (*H3Fn_gamedll_ApiGetFrameCallback)(H3FrameCallback *out);               /* 156 */
/* Pairs with slot 158. A path that leaves early has to resume as well, or the controls stay
   suspended. */
typedef void (*H3Fn_controls_Suspend)(void);                                          /* 157 */
typedef void (*H3Fn_controls_Resume)(void);                                           /* 158 */
typedef int (*H3Fn_ui_CursorOn)(void);                                                /* 159 */
typedef int (*H3Fn_ui_CursorOff)(void);                                               /* 160 */
typedef void (*H3Fn_game_RunFrame)(void);                                             /* 161 */
typedef void (*H3Fn_dedicated_PrintF)(const char *format, ...);                       /* 162 */
/* 163: out takes H3_MAX_PATH characters; the parts end with a null; 0, or -1 (out emptied) when the
   path does not fit. */
typedef int (*H3Fn_ddio_JoinPath)(char *out, const char *base, const char *part, ...);
/* 164: each output may be null and takes at most size - 1 characters and a zero. */
typedef void (*H3Fn_ddio_SplitFullPath)(const char *path, char *directory, char *name, char *extension,
                                        int size);
typedef int (*H3Fn_gamedll_ApiPlay2dSound)(int sound, float volume); /* 165 */
typedef int (*H3Fn_gamedll_ApiEnsureSoundLoaded)(int sound);         /* 166 */
/* 167: the setting's bytes; *size holds the buffer's size and gets the length. */
typedef int (*H3Fn_gamedll_ApiReadSetting)(const char *name, void *buffer, int *size);
/* 168: a number of size bytes (1, 2 or 4). */
typedef int (*H3Fn_gamedll_ApiReadSettingTyped)(const char *name, void *destination, int size);
typedef int (*H3Fn_gamedll_ApiReadSettingFlag)(const char *name, int *out);                      /* 169 */
typedef int (*H3Fn_gamedll_ApiWriteSettingData)(const char *name, const char *text, int length); /* 170 */
typedef int (*H3Fn_gamedll_ApiWriteSettingInt)(const char *name, int32_t value);                 /* 171 */
typedef int (*H3Fn_gamedll_ApiAttachByPoints)(H3Object *parent, int parentPoint, H3Object *child,
                                              int childPoint, int extra);                 /* 172 */
/* Keep the handle between frames and not the object pointer. An object's slot can be reused, and
   the pointer would then lead to the new object, while the reuse count in the handle makes the
   change visible. Look at the result before using *out. */
typedef int (*H3Fn_gamedll_ApiObjectFromHandle)(h3_object_handle handle, H3Object **out); /* 173 */
typedef int (*H3Fn_pilotpics_NameById)(uint16_t id, char *out, int size);                 /* 187 */
typedef int (*H3Fn_pilotpics_LoadPicture)(uint16_t id);                   /* 188: a bitmap, -1 none */
typedef void (*H3Fn_renderer_DrawLine2D)(int x1, int y1, int x2, int y2); /* 189 */
typedef void (*H3Fn_renderer_SetSolidColor)(uint32_t color);              /* 190 */
typedef void (*H3Fn_multi_SetModuleFlag)(int flag, int on);               /* 191 */
typedef int (*H3Fn_player_PickStart)(int slot);                           /* 192 */
typedef void (*H3Fn_player_ResetState)(int slot, int inventoryMode);      /* 193 */
typedef uint32_t (*H3Fn_nw_InetAddr)(const char *text);                   /* 197 */
typedef void (*H3Fn_manage_UnloadAddonTables)(void);                      /* 198 */
typedef int (*H3Fn_manage_AddAddonTable)(const char *fileName);           /* 199 */
typedef int (*H3Fn_gamedll_ApiAttachByRadius)(H3Object *parent, int point, H3Object *child,
                                              float ratio);                            /* 204 */
typedef int (*H3Fn_gamedll_ApiDetachAll)(H3Object *parent);                            /* 205 */
typedef int (*H3Fn_gamedll_ApiDetachAtPoint)(H3Object *parent, int point);             /* 206 */
/* Takes the child, where the two functions above take the parent. All three are given an H3Object
   pointer, so passing the wrong one of the pair compiles. */
typedef int (*H3Fn_gamedll_ApiDetach)(H3Object *child);                                /* 207 */
typedef float (*H3Fn_vec_Magnitude)(const h3_vector *a);                               /* 208 */
/* The destination comes first, as in the other functions here that have a d. Nothing in the type
   promises that d may be the same vector as v, so give it storage of its own. */
typedef void (*H3Fn_vec_Rotate)(h3_vector *d, const h3_vector *v, const h3_matrix *m); /* 209 */
typedef void (*H3Fn_physics_Push)(H3Object *obj, const h3_vector *force);              /* 210 */
/* One matrix that is not const: the transposition happens in place. Copy the matrix beforehand if
   the original is still needed. */
typedef h3_matrix *(*H3Fn_mat_Transpose)(h3_matrix *m);                                /* 212 */
typedef void (*H3Fn_vec_Cross)(h3_vector *d, const h3_vector *a, const h3_vector *b);  /* 213 */
/* Changes its argument, which is not const. A vector of length 0 has no direction, so rule that
   out before relying on the outcome. */
typedef float (*H3Fn_vec_Normalize)(h3_vector *a);                                     /* 214 */
/* 215: a spin (angle units a second) as a unit axis and radians a second; 216 the other way. */
typedef void (*H3Fn_vec_ToRotationVector)(const h3_vector *spin, h3_vector *axis, float *rate);
typedef void (*H3Fn_vec_RotateByVector)(const h3_vector *axis, float rate, h3_vector *spin);
typedef float (*H3Fn_vec_FastMagnitude)(const h3_vector *a);                                       /* 217 */
typedef void (*H3Fn_mat_SetIdentity)(h3_matrix *m);                                                /* 218 */
typedef void (*H3Fn_gamedll_ApiZeroVector)(h3_vector *v);                                          /* 219 */
typedef void (*H3Fn_gamedll_ApiZeroAngles)(h3_angles *a);                                          /* 220 */
/* The transpose of a rotation matrix is its inverse, so slot 209 followed by this one with the
   same matrix gives the first vector back, apart from rounding. That holds only while the rows are
   of length 1 and at right angles. */
typedef void (*H3Fn_vec_RotateTransposed)(h3_vector *d, const h3_vector *v, const h3_matrix *m);   /* 221 */
/* The order of the factors matters: a times b is in general not b times a, and both orders
   compile. */
typedef void (*H3Fn_mat_Multiply)(h3_matrix *d, const h3_matrix *a, const h3_matrix *b);           /* 222 */
typedef void (*H3Fn_mat_MultiplyTransposed)(h3_matrix *d, const h3_matrix *a, const h3_matrix *b); /* 223 */
typedef float (*H3Fn_vec_Dot)(const h3_vector *a, const h3_vector *b);                             /* 224 */
typedef void (*H3Fn_vec_Sub)(h3_vector *d, const h3_vector *a, const h3_vector *b);                /* 225 */
typedef void (*H3Fn_vec_Add)(h3_vector *d, const h3_vector *a, const h3_vector *b);                /* 226 */
/* Works on its argument and returns a pointer, while slot 230 writes to a separate d and takes its
   source as const. */
typedef h3_vector *(*H3Fn_vec_DivideInt)(h3_vector *a, int n);                                     /* 227 */
typedef void (*H3Fn_vec_Scale)(h3_vector *d, const h3_vector *a, float s);                         /* 228 */
typedef void (*H3Fn_vec_ScaleAdd)(h3_vector *d, const h3_vector *a, const h3_vector *b, float s);  /* 229 */
typedef void (*H3Fn_vec_DivideFloat)(h3_vector *d, const h3_vector *a, float s);                   /* 230 */
typedef float (*H3Fn_vec_FastNormalize)(h3_vector *a);                                             /* 231 */
typedef void (*H3Fn_mat_Zero)(h3_matrix *m);                                                       /* 232 */
/* The order is pitch, heading, bank, so the fields of an h3_angles can be passed as they stand:
   a.p, a.h, a.b. */
typedef void (*H3Fn_mat_FromAngles)(h3_matrix *m, h3_angle p, h3_angle h, h3_angle b);             /* 233 */
typedef void (*H3Fn_mat_Orthogonalize)(h3_matrix *m);                                              /* 234 */
/* Forward comes first and right last, the reverse of the rows r, u, f in h3_matrix. All three are
   vector pointers, so arguments in row order compile and exchange two axes. */
typedef void (*H3Fn_mat_FromVectors)(h3_matrix *m, const h3_vector *forward, const h3_vector *up,
                                     const h3_vector *right);                                       /* 235 */
typedef void (*H3Fn_mat_FromForwardAndBank)(h3_matrix *m, const h3_vector *forward, h3_angle bank); /* 236 */
typedef void (*H3Fn_angle_SinCos)(h3_angle a, float *sine, float *cosine);                          /* 237 */
typedef float (*H3Fn_vec_Ratio)(float a, float b, float c, float d);                                /* 238 */
/* The order of the points decides which way the normal faces: exchanging two of them turns it
   round. Three points on one line have no normal. Slot 240 has the same parameters and also gives
   a number back. */
typedef void (*H3Fn_vec_PlaneNormal)(h3_vector *d, const h3_vector *p0, const h3_vector *p1,
                                     const h3_vector *p2); /* 239 */
typedef float (*H3Fn_vec_UnitPlaneNormal)(h3_vector *d, const h3_vector *p0, const h3_vector *p1,
                                          const h3_vector *p2);                                /* 240 */
typedef float (*H3Fn_vec_Distance)(const h3_vector *a, const h3_vector *b);                    /* 241 */
typedef float (*H3Fn_vec_FastDistance)(const h3_vector *a, const h3_vector *b);                /* 242 */
typedef float (*H3Fn_vec_UnitDelta)(h3_vector *d, const h3_vector *a, const h3_vector *b);     /* 243 */
typedef float (*H3Fn_vec_FastUnitDelta)(h3_vector *d, const h3_vector *a, const h3_vector *b); /* 244 */
typedef h3_angles *(*H3Fn_mat_ToAngles)(h3_angles *out, const h3_matrix *m);                   /* 245 */
typedef h3_angle (*H3Fn_vec_DeltaAngleNorm)(const h3_vector *a, const h3_vector *b,
                                            const h3_vector *normal); /* 246 */
typedef h3_angle (*H3Fn_vec_DeltaAngle)(const h3_vector *a, const h3_vector *b,
                                        const h3_vector *normal); /* 247 */
/* Positive on the side the normal points to and negative behind. With the point (0, 5, 0), the
   normal (0, 1, 0) and the plane point (0, 2, 0) it is 5 - 2 = 3. That is a true distance only if
   the normal has length 1. */
typedef float (*H3Fn_vec_PlaneDistance)(const h3_vector *point, const h3_vector *normal,
                                        const h3_vector *planePoint); /* 248 */
typedef float (*H3Fn_mat_Determinant)(const h3_matrix *m);            /* 249 */
typedef void (*H3Fn_mat_SetNegIdentity)(h3_matrix *m);                /* 250 */
/* Sine before cosine in each pair, and the pairs go pitch, bank, heading. That is not the order of
   h3_angles or of mat_FromAngles, and as all six are floats, a mix-up compiles. */
typedef void (*H3Fn_mat_FromSinCos)(h3_matrix *m, float sp, float cp, float sb, float cb, float sh,
                                    float ch);                                                   /* 251 */
typedef float (*H3Fn_vec_PolygonCentroid)(h3_vector *d, const h3_vector *points, int count);     /* 252 */
typedef void (*H3Fn_vec_Random)(h3_vector *d);                                                   /* 253 */
typedef float (*H3Fn_vec_BoundingSphere)(h3_vector *centre, const h3_vector *points, int count); /* 254 */
typedef float (*H3Fn_vec_FastPolygonCentroid)(h3_vector *d, const h3_vector *points, int count); /* 255 */
/* HUD units and pixels are different measures: on a screen 1,280 pixels wide, one of 640 units
   across is 2 pixels. Do not mix this width with pixel positions. */
typedef int (*H3Fn_hud_ScaledTextWidth)(const char *text);  /* 256: 640-wide HUD units */
typedef int (*H3Fn_hud_ScaledTextHeight)(const char *text); /* 257 */
/* 258: a cleared frame of that rectangle, ended by slot 259. */
typedef void (*H3Fn_gamedll_ApiBeginFrame)(int left, int top, int right, int bottom);
/* Closes the frame that slot 258 began. Every way out of the drawing code has to pass through it. */
typedef void (*H3Fn_game_EndFrame)(void);               /* 259 */
typedef void (*H3Fn_render_ResetRoomFrameStamps)(void); /* 260 */
typedef void (*H3Fn_game_RenderWorldView)(H3Object *viewer, const h3_vector *eye, int room,
                                          const h3_matrix *orient, float zoom, int rearView);     /* 261 */
typedef int (*H3Fn_ai_AlwaysFalse)(int a, int b, int c, int d);                                   /* 262 */
/* The renderer's mode setters return nothing, so the former setting is not handed back. A module
   that changes one has to know which value to put back for the drawing that follows. */
typedef void (*H3Fn_renderer_EnableDepthTest)(int on);                                            /* 263 */
typedef void (*H3Fn_renderer_SetShadeMode)(int mode);                                             /* 264 */
typedef void (*H3Fn_renderer_SetLightColorMode)(int mode);                                        /* 265 */
typedef void (*H3Fn_renderer_SetTextureMode)(int mode);                                           /* 266 */
/* points is an array of pointers to points and not an array of points, so polygons can share
   corners without copying them. */
typedef void (*H3Fn_renderer_DrawPolygon)(int bitmap, H3ViewPoint **points, int count, int kind); /* 267 */
typedef void (*H3Fn_renderer_SetMipmapping)(int on);                                              /* 268 */
typedef void (*H3Fn_renderer_EnableFog)(int on);                                                  /* 269 */
typedef void (*H3Fn_renderer_SetTextureFilter)(int bilinear);                                     /* 270 */
typedef void (*H3Fn_renderer_SetSecondTexture)(int lightmap);                                     /* 271 */
typedef void (*H3Fn_renderer_SetOverlayMode)(uint8_t mode);                                       /* 272 */
typedef void (*H3Fn_renderer_ClearToColor)(uint32_t color);                                       /* 273 */
typedef void (*H3Fn_renderer_PutPixel)(uint32_t color, int x, int y);                             /* 274 */
typedef int (*H3Fn_renderer_ReadPixel)(int x, int y);                                             /* 275 */
typedef void (*H3Fn_renderer_FillCircle)(uint32_t color, int x, int y, int radius);               /* 276 */
typedef void (*H3Fn_renderer_DrawCircle)(int x, int y, int radius);                               /* 277 */
typedef void (*H3Fn_renderer_SetBlendMode)(uint8_t mode);                                         /* 278 */
typedef void (*H3Fn_renderer_SetConstantAlpha)(int alpha);                                        /* 279 */
typedef void (*H3Fn_renderer_SetTextureWrap)(int wrap);                                           /* 280 */
typedef void (*H3Fn_renderer_SetDepthBias)(float bias);                                           /* 281 */
typedef void (*H3Fn_renderer_SetDepthWrite)(int on);                                              /* 282 */
typedef void (*H3Fn_renderer_LockFrameBuffer)(H3FrameBufferLock *lock);                           /* 283 */
typedef void (*H3Fn_renderer_UnlockFrameBuffer)(H3FrameBufferLock *lock);                         /* 284 */
/* The source position comes first, the size in the middle and the target position last. These six
   are all ints, so exchanged pairs compile. */
typedef void (*H3Fn_renderer_BlitToFrameBuffer)(int sx, int sy, int width, int height, int dx, int dy,
                                                const uint16_t *source, int sourcePitch); /* 285 */
typedef void (*H3Fn_renderer_DrawLine3D)(H3ViewPoint *p0, H3ViewPoint *p1);               /* 286 */
typedef int (*H3Fn_fvi_Cast)(const struct CastQuery *query, struct CastResult *result);   /* 287: hit type */
/* max is the capacity of list in entries and not in bytes. The three searches fill different
   element types: face and room pairs here, 32-bit cells in slot 289 and 16-bit numbers in slot
   290, so an array made for one cannot be handed to another. */
typedef int (*H3Fn_fvi_RoomsInSphere)(int startRoom, const h3_vector *centre, float radius,
                                      H3FaceRoomPair *list, int max); /* 288 */
typedef int (*H3Fn_fvi_CellsInSphere)(int cell, const h3_vector *centre, float radius, int32_t *list,
                                      int max); /* 289 */
/* The call ends in four truth values in a row, and place, max and the truth values are all ints.
   Check their order at each call, since the compiler cannot. */
typedef int (*H3Fn_fvi_ObjectsNearPoint)(const h3_vector *point, int place, float distance, int16_t *list,
                                         int max, int onlyLightmapped, int onlyPlayersOrAi, int anyType,
                                         int openPassagesOnly);                       /* 290 */
typedef int (*H3Fn_fvi_PointInRoom)(const h3_vector *point, int room, int secondTry); /* 291 */
typedef void (*H3Fn_gamedll_ApiMoveObject)(H3Object *obj, const h3_vector *pos, int room,
                                           const h3_matrix *orient); /* 292 */
typedef int (*H3Fn_taunts_IsAllowed)(void);                          /* 294 */
typedef void (*H3Fn_gamedll_ApiSetTauntsAllowed)(int allowed);       /* 295 */
/* 296: the rank's index, -1 without an online service; its name in text (at most size - 1 characters
   and a zero) when text is not null. */
typedef int (*H3Fn_multi_RankIndex)(int slot, char *text, int size);
/* An index obtained here goes back through slot 298. Test for -1 first, because the other effect
   functions take the number as an index. */
typedef int (*H3Fn_viseffect_AllocIndex)(void);                                      /* 297: -1 none free */
typedef void (*H3Fn_viseffect_ReleaseIndex)(int index);                              /* 298 */
/* Takes a pointer to the effect, while most of its neighbours take the index. */
typedef void (*H3Fn_viseffect_SetDefaults)(H3VisEffect *effect);                     /* 299 */
typedef int (*H3Fn_viseffect_New)(int type, int id, int room, const h3_vector *pos); /* 300 */
typedef void (*H3Fn_viseffect_LinkToRoom)(int index, int room);                      /* 301 */
typedef void (*H3Fn_viseffect_Unlink)(int index);                                    /* 302 */
typedef void (*H3Fn_viseffect_Relink)(int index, int room);                          /* 303 */
typedef void (*H3Fn_viseffect_Remove)(int index);                                    /* 304 */
typedef void (*H3Fn_viseffect_SpraySparks)(int count, const h3_vector *pos, int room, int id,
                                           float speedFactor); /* 305 */
typedef void (*H3Fn_viseffect_SprayHitSparks)(int count, const h3_vector *pos, int room, uint16_t color,
                                              float speedFactor); /* 306 */
/* The floats lifetime, size, drag and mass come in an order of their own, with size before drag
   and mass. H3Spewer has drag and mass first, so name the fields when passing values from one to
   the other and do not copy by position. */
typedef int (*H3Fn_viseffect_Spew)(int type, H3Object *parent, int id, int room, const h3_vector *pos,
                                   float lifetime, const h3_vector *velocity, uint32_t physFlags, float size,
                                   float drag, float mass, int asWeapon); /* 307 */
typedef void (*H3Fn_viseffect_SprayWeaponParticles)(int count, const h3_vector *pos, int room, int texture,
                                                    float size, float lifetime); /* 308 */
typedef void (*H3Fn_viseffect_ObjectFlames)(H3Object *obj);                      /* 309 */
typedef void (*H3Fn_objscript_Bind)(H3Object *obj, int sendEvents);              /* 310 */
/* Sets the viewpoint that the transform functions work from, so it comes before points are
   transformed. Keep position, orientation and zoom if the same view has to be set again. */
typedef void (*H3Fn_xform_BeginView)(const h3_vector *position, const h3_matrix *orientation,
                                     float zoom);                                                   /* 311 */
typedef void (*H3Fn_xform_ViewPosition)(h3_vector *out);                                            /* 313 */
typedef void (*H3Fn_xform_CopyScaledMatrix)(h3_matrix *out);                                        /* 314 */
typedef void (*H3Fn_xform_CopyViewMatrix)(h3_matrix *out);                                          /* 315 */
typedef void (*H3Fn_xform_EnterInstance)(const h3_vector *position, const h3_matrix *orientation);  /* 316 */
typedef void (*H3Fn_xform_EnterInstanceAngles)(const h3_vector *position, const h3_angles *angles); /* 317 */
/* Closes one call of slot 316 or 317. Instances nest, so the calls must balance, also on early
   returns; otherwise what is drawn next is placed relative to an object that is already finished. */
typedef void (*H3Fn_xform_LeaveInstance)(void);                                                     /* 318 */
typedef int (*H3Fn_xform_FacesViewer)(const h3_vector *point, const h3_vector *normal);             /* 319 */
typedef uint8_t (*H3Fn_xform_TransformPoint)(H3ViewPoint *out, const h3_vector *world);             /* 320 */
typedef void (*H3Fn_xform_PointToScreen)(H3ViewPoint *point);                                       /* 321 */
typedef float (*H3Fn_xform_PointDepth)(const h3_vector *world);                                     /* 322 */
typedef void (*H3Fn_xform_ScreenPointToRay)(h3_vector *out, int16_t sx, int16_t sy);                /* 323 */
typedef uint8_t (*H3Fn_xform_ComputeClipCodes)(H3ViewPoint *point);                                 /* 324 */
typedef void (*H3Fn_xform_ViewRightScaled)(h3_vector *out, float length);                           /* 325 */
typedef void (*H3Fn_xform_ViewUpScaled)(h3_vector *out, float length);                              /* 326 */
typedef void (*H3Fn_xform_ViewForwardScaled)(h3_vector *out, float length);                         /* 327 */
typedef void (*H3Fn_xform_DirectionToView)(h3_vector *out, const h3_vector *world);                 /* 328 */
typedef uint8_t (*H3Fn_xform_OffsetPoint)(H3ViewPoint *out, const H3ViewPoint *source,
                                          const h3_vector *offset); /* 329 */
/* The order is count, points, bitmap, kind, against bitmap, points, count, kind in slot 267. Count
   and bitmap are both ints, so a call moved from one to the other compiles with the two exchanged. */
typedef int (*H3Fn_xform_RenderPolygon)(int count, H3ViewPoint **points, int bitmap, int kind,
                                        const H3ClipCodePair *codes);                  /* 330 */
typedef void (*H3Fn_xform_DrawDisc)(uint32_t color, H3ViewPoint *point, float radius); /* 331 */
typedef void (*H3Fn_xform_RenderPolygonIfFacing)(int count, H3ViewPoint **points, int bitmap,
                                                 const h3_vector *normal, const h3_vector *point); /* 332 */
typedef void (*H3Fn_xform_DrawWorldLine)(uint32_t color, H3ViewPoint *p0, H3ViewPoint *p1);        /* 333 */
/* The sizes are half sizes, measured from the centre: a halfWidth of 2 draws 4 units across. The
   same goes for the rotated and the planar bitmap below. */
typedef void (*H3Fn_xform_DrawBillboard)(const h3_vector *position, float halfWidth, float halfHeight,
                                         int bitmap, int color); /* 334 */
typedef void (*H3Fn_xform_DrawBitmapRotated)(const h3_vector *position, h3_angle angle, float halfWidth,
                                             float halfHeight, int bitmap, int color); /* 335 */
typedef void (*H3Fn_xform_DrawSquareOutline)(H3ViewPoint *point, float halfSize);      /* 336 */
/* The plane is a setting and not part of a single draw call, so switch it off with enable 0 when
   the clipped drawing is done. */
typedef void (*H3Fn_xform_SetUserClipPlane)(int enable, const h3_vector *point,
                                            const h3_vector *normal); /* 337 */
typedef void (*H3Fn_xform_SetFarDistance)(float distance);            /* 338 */
/* 339: the clipped polygon's points; count and codes are updated. */
typedef H3ViewPoint **(*H3Fn_xform_ClipPolygon)(H3ViewPoint **source, int *count, H3ClipCodePair *codes);
/* Takes the points that slot 339 returned with the count that slot 339 updated, not the count
   passed in: a triangle cut by one plane can come back with four points. */
typedef void (*H3Fn_xform_ReleaseTempPoints)(H3ViewPoint **points, int count);    /* 340 */
typedef void (*H3Fn_xform_MatrixScaleFactors)(h3_vector *out);                    /* 341 */
typedef void (*H3Fn_xform_SetFanSplit)(int on);                                   /* 342 */
typedef void (*H3Fn_xform_DrawVertexColorLine)(H3ViewPoint *p0, H3ViewPoint *p1); /* 343 */
typedef void (*H3Fn_xform_DrawPlanarBitmap)(const h3_vector *position, const h3_vector *direction,
                                            h3_angle angle, float halfWidth, float halfHeight,
                                            int bitmap); /* 344 */
typedef void (*H3Fn_player_StopSounds)(int slot);        /* 345 */
typedef int (*H3Fn_args_Find)(const char *name);         /* 346: 1.., 0 absent */
/* 347: the weapon object's slot, negative when nothing was fired. */
typedef int (*H3Fn_weapon_ShootFromGunPoint)(H3Object *obj, int weapon, int gun, int forwardFromGun,
                                             int aimDirection);
typedef int (*H3Fn_weapon_LaunchShot)(const h3_vector *pos, const h3_vector *dir, H3Object *parent,
                                      int weapon);  /* 348 */
typedef void (*H3Fn_game_CycleSmallView)(int view); /* 349 */
/* 350-380: on an inventory of the player table (inventory, countermeasures). Keys are an object type
   and id, or a carried object's handle and -1. */
typedef int (*H3Fn_gamedll_ApiInventoryAddEntry)(H3Inventory *inv, int type, int id, int objectType,
                                                 int objectId, int flags, const char *name); /* 350 */
typedef int (*H3Fn_gamedll_ApiInventoryAddCarriedObject)(H3Inventory *inv, h3_object_handle handle, int flags,
                                                         const char *name); /* 351 */
typedef int (*H3Fn_gamedll_ApiInventoryAddWeaponCharge)(H3Inventory *inv, int weapon, int objectType,
                                                        int objectId, const char *name);       /* 352 */
/* A key has two halves. For a carried object pass its handle and -1; with another number as the
   second half, the handle would be read as an object type. The other functions with keyType and
   keyId follow the same rule. */
typedef int (*H3Fn_gamedll_ApiInventoryRemoveEntry)(H3Inventory *inv, int keyType, int keyId); /* 353 */
typedef int (*H3Fn_gamedll_ApiInventoryUseEntry)(H3Inventory *inv, int keyType, int keyId,
                                                 H3Object *user); /* 354 */
typedef int (*H3Fn_gamedll_ApiInventoryUseCarriedObject)(H3Inventory *inv, h3_object_handle handle,
                                                         H3Object *user);                   /* 355 */
typedef int (*H3Fn_gamedll_ApiInventoryEntryCount)(H3Inventory *inv);                       /* 356 */
typedef int (*H3Fn_gamedll_ApiInventoryHasEntry)(H3Inventory *inv, int keyType, int keyId); /* 357 */
/* 358: mode 0 everything, 1 a death's, 2 a reset's. */
typedef void (*H3Fn_gamedll_ApiInventoryRemoveByMode)(H3Inventory *inv, int clearObjectFlags, int mode);
typedef void (*H3Fn_gamedll_ApiInventorySelectFirst)(H3Inventory *inv);                  /* 359 */
typedef void (*H3Fn_gamedll_ApiInventorySelectNext)(H3Inventory *inv, int anyEntry);     /* 360 */
typedef void (*H3Fn_gamedll_ApiInventorySelectPrevious)(H3Inventory *inv, int anyEntry); /* 361 */
/* 362, 363: nonzero when the selection is a carried object; zeros when nothing is selected. */
typedef int (*H3Fn_gamedll_ApiInventorySelectedKey)(H3Inventory *inv, int *keyType, int *keyId);
typedef int (*H3Fn_gamedll_ApiInventorySelectedObjectKind)(H3Inventory *inv, int *objectType, int *objectId);
/* 364, 365: the selection's description and icon name; null when nothing is selected. */
typedef const char *(*H3Fn_gamedll_ApiInventorySelectedValueA)(H3Inventory *inv);
typedef const char *(*H3Fn_gamedll_ApiInventorySelectedValueB)(H3Inventory *inv);
typedef const char *(*H3Fn_gamedll_ApiInventorySelectedName)(H3Inventory *inv);                /* 366 */
typedef int (*H3Fn_gamedll_ApiInventorySelectedFlags)(H3Inventory *inv, int *flags, int *aux); /* 367 */
typedef int (*H3Fn_gamedll_ApiInventorySelectedAmount)(H3Inventory *inv);                      /* 368 */
typedef int (*H3Fn_gamedll_ApiInventoryIsFirstSelected)(H3Inventory *inv);                     /* 369 */
typedef int (*H3Fn_gamedll_ApiInventoryIsLastSelected)(H3Inventory *inv);                      /* 370 */
typedef void (*H3Fn_gamedll_ApiInventorySelectIndex)(H3Inventory *inv, int n);                 /* 371 */
typedef int (*H3Fn_gamedll_ApiInventorySelectEntry)(H3Inventory *inv, int keyType, int keyId); /* 372 */
typedef int (*H3Fn_gamedll_ApiInventoryUseSelected)(H3Inventory *inv, H3Object *user);         /* 373 */
typedef int (*H3Fn_gamedll_ApiInventorySelectedIndex)(H3Inventory *inv);              /* 374: -1 when empty */
typedef void (*H3Fn_gamedll_ApiInventorySkipToUsable)(H3Inventory *inv, int forward); /* 375 */
typedef int (*H3Fn_gamedll_ApiInventorySelectedUsable)(H3Inventory *inv);             /* 376, 377 */
typedef int (*H3Fn_gamedll_ApiInventoryAmountOf)(H3Inventory *inv, int keyType, int keyId);  /* 378 */
typedef int (*H3Fn_gamedll_ApiInventoryTrySelect)(H3Inventory *inv, int keyType, int keyId); /* 379 */
/* 380: up to n entries and the selection's position among them (-1 none); the entry count. */
typedef int (*H3Fn_gamedll_ApiInventoryListEntries)(H3Inventory *inv, H3InventoryListEntry *out, int n,
                                                    int *selected);

/* The data slots hold addresses; slots 200, 201 and 483 hold values. */
#define H3_MAX_PATH 260

/* The connection-module table: what its function slots pass and the type of every one of them. */

/* A library handle of the engine's loader: zero it before dll_Open fills it; dll_Close empties it. */
typedef struct H3DllHandle {
    /* dll_Close works on this record, so a second copy would still hold the old pointer after the
       library is closed. Keep one record per library and pass its address. */
    void *module;
} H3DllHandle;

/* The renderer's state as renderer_GetState copies it out; the menus use the screen size. */
typedef struct H3RendererState {
    /* A copy and not the live state: writing to it changes nothing in the renderer, and it grows
       stale. Fetch it again after a change of screen mode before laying out a menu by its screen
       size. */
    uint8_t initialized;
    uint8_t filtering;
    uint8_t depthTest;
    uint8_t fogOn;
    uint8_t mipmapping;
    /* The five bytes before it end at 5, so three bytes of padding bring this to 8. The same
       happens after blendMode at 20 and after constantAlpha at 44. */
    int32_t textureMode;
    int32_t lightColorMode;
    int32_t shadeMode;
    uint8_t blendMode;
    int32_t wrap;
    float fogStart, fogEnd;
    float depthNear, depthFar;
    uint8_t constantAlpha;
    uint32_t flatColor;
    uint32_t fogColor;
    int32_t texturing;
    /* The order is left, right, top, bottom, whereas H3HudRect and renderer_FillRectangle go left,
       top, right, bottom. Copy by name and not by position. */
    int32_t clipLeft, clipRight, clipTop, clipBottom;
    int32_t screenWidth, screenHeight;
} H3RendererState;

/* A mission's summary, of which mission_MultiplayerValue reads the multiplayer field. */
typedef struct H3MissionSummary {
    char name[32];
    char author[32];
    char description[128];
    /* The texts before it take 32 + 32 + 128 = 192 bytes. The three flag bytes end at 195, and one
       byte of padding brings levelCount to 196. */
    uint8_t multiplayer;
    uint8_t singlePlayer;
    uint8_t training;
    int32_t levelCount;
    /* Smaller than the 384 bytes of GameInfoRecord.keywords, so a copy from that one has to be cut
       to 299 characters and a zero. */
    char keywords[300];
} H3MissionSummary;

/* One enumerated DirectPlay session: its description as DirectPlay gives it, and its name. */
#define H3_DIRECTPLAY_SESSIONS 32
/* With the name size below this gives the block behind CAPI_DirectPlayModemNames: 15 * 200 = 3,000
   bytes. */
#define H3_DIRECTPLAY_MODEMS 15
/* Used for the modem names and for the session name alike, so changing it moves both and fails the
   280-byte assert. */
#define H3_DIRECTPLAY_NAME_SIZE 200
typedef struct H3DirectPlaySession {
    /* Raw bytes with an alignment of 1. Copy them into a properly typed variable with memcpy
       before reading numbers out of them, instead of casting the address. */
    uint8_t description[80];
    char name[H3_DIRECTPLAY_NAME_SIZE];
} H3DirectPlaySession;

/* A handler of a packet class: the bytes after the class byte, their count, the sender. */
typedef void (*H3PacketHandler)(const uint8_t *payload, int length, const NetworkAddress *from);
/* Commands of nw_AsyncGetHostByName: cancel, start, poll. A start answers 1; a poll 1 found (the address,
   in network byte order, is stored), 0 still looking, -1 no lookup or not found; cancel -2. */
#define H3_LOOKUP_CANCEL 1
/* Start once, then poll in later frames until the answer is not 0: the calls start, poll, poll,
   poll may answer 1, 0, 0, 1. As -1 from a poll also means that no lookup is running, polling
   without a start looks like a failed search. The variable for the address has to outlive the
   lookup. */
#define H3_LOOKUP_START 2
#define H3_LOOKUP_POLL 3

/* Slot by slot. Functions answering yes or no answer 1 or 0. */
typedef H3SetItemTextFn CAPI_multidll_ApiSetItemText_Fn;
/* The names follow a pattern that H3_CAPI builds by pasting: H3_CAPI(table, dll_Open) becomes
   ((CAPI_dll_Open_Fn)(table)[CAPI_dll_Open]). The subscript binds tighter than the cast, so the
   pointer is fetched first and then given its type. A new function slot needs both the enumerator
   and the typedef with _Fn. */
typedef H3CreateWindowFn CAPI_multidll_ApiCreatePictureWindow_Fn;
typedef H3DisposeWindowFn CAPI_multidll_ApiDisposeWindow_Fn;
typedef H3ObjectFn CAPI_multidll_ApiOpenWindow_Fn;
typedef H3ObjectFn CAPI_multidll_ApiCloseWindow_Fn;
typedef H3CreateLabelFn CAPI_multidll_ApiCreateLabel_Fn;
typedef H3CreateGadgetFn CAPI_multidll_ApiCreateEditBox_Fn;
typedef H3CreateButtonFn CAPI_multidll_ApiCreateButton_Fn;
typedef H3CreateGadgetFn CAPI_multidll_ApiCreateListBox_Fn;
typedef H3ObjectFn CAPI_multidll_ApiListRemoveAll_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListAddItem_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListRemoveItem_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListSelectItem_Fn;
typedef H3ListGetItemTextFn CAPI_multidll_ApiListGetItemText_Fn;
typedef H3ListGetSelectedFn CAPI_multidll_ApiListGetSelected_Fn;
typedef H3SetEditTextFn CAPI_multidll_ApiSetEditText_Fn;
typedef H3GetEditTextFn CAPI_multidll_ApiGetEditText_Fn;
/* The functions both tables hold have the one type. */
typedef H3Fn_gamedll_ApiWriteSettingData CAPI_gamedll_ApiWriteSettingData_Fn;
/* The size is read and written: with a 64-byte buffer and a setting of 6 bytes it goes in as 64
   and comes out as 6. Set it again before every call, or the next read is limited to 6 bytes. */
typedef H3Fn_gamedll_ApiReadSetting CAPI_gamedll_ApiReadSetting_Fn;
typedef H3Fn_newui_ModalLoop CAPI_newui_ModalLoop_Fn;
typedef H3Fn_newui_ShowMessage CAPI_newui_ShowMessage_Fn;
typedef H3VoidFn CAPI_multidll_ApiPumpMessages_Fn;
typedef H3Fn_util_EmptyFunction CAPI_util_EmptyFunction_Fn;
typedef H3Fn_loc_FreeTableFile CAPI_loc_FreeTableFile_Fn;
typedef H3Fn_loc_LoadTableFile CAPI_loc_LoadTableFile_Fn;
typedef H3CreateWindowFn CAPI_multidll_ApiCreateDialog_Fn;
/* Slots 33 to 35 have the same types as 9 to 11. The two groups belong to different creating
   functions, 32 and 8, and only the slot number keeps them apart. */
typedef H3DisposeWindowFn CAPI_multidll_ApiDisposeWindow_33_Fn;
typedef H3ObjectFn CAPI_multidll_ApiOpenWindow_34_Fn;
typedef H3ObjectFn CAPI_multidll_ApiCloseWindow_35_Fn;
/* Screen modes 0 none, 1 game, 2 menu, 3 movie; the mode before. */
typedef int (*CAPI_game_SetScreenMode_Fn)(int mode, int force);
typedef H3TimerSecondsFn CAPI_timer_Seconds_Fn;
typedef H3TryToJoinFn CAPI_multi_TryToJoin_Fn;
typedef void (*CAPI_multi_ResetPlayerTable_Fn)(const char *moduleName);
typedef void (*CAPI_renderer_GetState_Fn)(H3RendererState *state);
typedef H3ParseMissionFn CAPI_mission_ParseMsn_Fn;
/* The closing null has to be a pointer, such as (char *)0. A bare 0 is passed as a 32-bit int,
   which leaves half of the 64-bit pointer undefined, and the function may then run past the last
   part. */
typedef H3Fn_ddio_JoinPath CAPI_ddio_JoinPath_Fn;
typedef H3ListFirstFn CAPI_ddio_ListFirst_Fn;
typedef H3VoidFn CAPI_ddio_ListEnd_Fn;
typedef H3ListNextFn CAPI_ddio_ListNext_Fn;
typedef H3StartServerFn CAPI_multi_StartServer_Fn;
typedef void (*CAPI_mission_InfoScreen_Fn)(const char *title, const char *text, int flip);
typedef H3RequestGameListFn CAPI_multi_RequestGameList_Fn;
typedef H3Fn_nw_InetAddr CAPI_nw_InetAddr_Fn;
typedef H3CreateHotAreaFn CAPI_multidll_ApiCreateHotArea_Fn;
typedef H3DoUiFrameFn CAPI_multidll_ApiDoUiFrame_Fn;
typedef H3MissionNameFn CAPI_mission_DisplayName_Fn;
typedef H3ObjectFn CAPI_multidll_ApiDeleteObject_Fn;
typedef H3CreateTextItemFn CAPI_multidll_ApiCreateTextItem_Fn;
/* file and line are meant for the caller's place, __FILE__ and __LINE__. Memory from here goes
   back through slot 57. The size is an int, so check a product for overflow before passing it. */
typedef void *(*CAPI_mem_AllocTracked_Fn)(int size, const char *file, int line);
typedef H3FreeFn CAPI_mem_FreeTracked_Fn;
typedef H3ShowBusyPopupFn CAPI_multidll_ShowBusyPopup_Fn;
typedef H3HideBusyPopupFn CAPI_multidll_HideBusyPopup_Fn;
typedef H3CreateConsoleFn CAPI_multidll_ApiCreateConsole_Fn;
typedef H3ConsolePutsFn CAPI_multidll_ApiConsolePuts_Fn;
typedef H3ObjectFn CAPI_multidll_ApiActivateEdit_Fn;
typedef H3CreateGadgetFn CAPI_multidll_ApiCreatePlainEdit_Fn;
typedef H3CreateGadgetFn CAPI_multidll_ApiCreateList_Fn;
typedef H3ObjectFn CAPI_multidll_ApiListRemoveAll_65_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListAddItem_66_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListRemoveItem_67_Fn;
typedef H3ListItemFn CAPI_multidll_ApiListSelectItem_68_Fn;
typedef H3ListGetItemTextFn CAPI_multidll_ApiListGetItemText_69_Fn;
typedef H3ListGetSelectedFn CAPI_multidll_ApiListGetSelected_70_Fn;
typedef H3SetEditTextFn CAPI_multidll_ApiSetEditText_71_Fn;
typedef H3GetEditTextFn CAPI_multidll_ApiGetEditText_72_Fn;
typedef H3SuspendFrameCallbackFn CAPI_multidll_ApiSuspendFrameCallback_Fn;
/* The same type as for CAPI_multi_RequestGameList, with an address and a port, so a call sent to
   the wrong one of slots 48 and 74 compiles. */
typedef H3RequestGameListFn CAPI_multi_RequestGameInfo_Fn;
typedef H3SetEditMaxLengthFn CAPI_multidll_ApiSetEditMaxLength_Fn;
typedef H3SetBackgroundFn CAPI_multidll_ApiSetWindowBackground_Fn;
typedef H3FreeFn CAPI_multidll_ApiFree_Fn;
typedef H3RequestGameListIpxFn CAPI_multi_RequestGameListIpx_Fn;
typedef H3SetHotAreaItemsFn CAPI_multidll_ApiSetHotAreaItems_Fn;
/* Ship permissions of a slot (-1 every slot): allow or forbid a ship by name; may it fly that ship? */
typedef int (*CAPI_player_AllowShip_Fn)(int slot, const char *shipName, int allow);
/* Takes the ship's index, while the permission above is set by the ship's name. */
typedef int (*CAPI_player_IsShipIndexAllowed_Fn)(int slot, int ship);
/* DirectPlay: a connection by name (or address elements), the sessions (0, or a negative error), the
   modem names (into the buffer of *size bytes). */
typedef int (*CAPI_dp_Init_Fn)(const char *connectionName, const void *addressElements, int elementCount);
/* The return value is a status: 0 says that the search worked and not that nothing was found. How
   many sessions there are is in CAPI_DirectPlaySessionCount. */
typedef int32_t (*CAPI_dp_EnumSessions_Fn)(void);
typedef int (*CAPI_dp_GetModemNames_Fn)(char *buffer, int *size);
typedef H3ReadSettingIntFn CAPI_multidll_ApiReadSettingInt_Fn;
typedef H3Fn_gamedll_ApiWriteSettingInt CAPI_gamedll_ApiWriteSettingInt_Fn;
typedef H3VoidFn CAPI_game_SaveScreenshot_Fn;
typedef int (*CAPI_mission_MultiplayerValue_Fn)(const H3MissionSummary *summary);
typedef H3Fn_grtext_TextWidth CAPI_grtext_TextWidth_Fn;
typedef H3ObjectFn CAPI_multidll_ApiDisposeGadget_Fn;
typedef int (*CAPI_dp_CreateSession_Fn)(const char *sessionName);
typedef H3VoidFn CAPI_dp_Close_Fn;
typedef int (*CAPI_nw_AsyncGetHostByName_Fn)(uint32_t *address, int command, const char *hostName);
typedef H3Fn_dedicated_PrintF CAPI_dedicated_PrintF_Fn;
/* The connection speed the player set: 5 28K, 6 33K, 7 56K (and unknown), 8 ISDN, 9 cable, 12 fast. */
typedef int (*CAPI_nw_GetConnectionSpeed_Fn)(void);
typedef H3MenuFn CAPI_multiui_GameSetupDialog_Fn;
typedef H3MenuFn CAPI_multiui_SaveSettingsDialog_Fn;
typedef H3MenuFn CAPI_multiui_LoadSettingsDialog_Fn;
typedef H3ReadSettingsFileFn CAPI_multiui_ReadSettingsFile_Fn;
/* The sockets: every datagram waiting goes to the handler of its class; one datagram of a class byte
   and at most 1,499 bytes (1 sent, 0 not); a class's handler set, or cleared with the old one given. */
typedef void (*CAPI_nw_ReceivePackets_Fn)(void);
/* The class byte is passed apart from the payload, so 1,499 bytes of payload make a datagram of
   1,500. Longer data has to be split by the caller. A result of 1 means sent and not received: a
   datagram may be lost, doubled or overtaken. */
typedef int (*CAPI_nw_SendPacket_Fn)(uint8_t packetClass, const uint8_t *payload, int length,
                                     const NetworkAddress *to);
/* Gives back the handler it removes, which lets a module put the former one in place again when it
   is done. */
typedef H3PacketHandler (*CAPI_nw_UnregisterHandler_Fn)(int packetClass);
/* The handler comes first and the class second. Nothing is returned, so fetch the old handler with
   slot 102 before setting a new one if it is to be restored. Remove a module's handler before the
   module is unloaded, or the next packet of that class is delivered to code that is gone. */
typedef void (*CAPI_nw_RegisterHandler_Fn)(H3PacketHandler handler, int packetClass);
typedef H3CheckMissionFn CAPI_missiondl_CheckMission_Fn;
typedef H3OptionsDialogFn CAPI_multiui_OptionsDialog_Fn;
/* Libraries: opened at an absolute path, closed, a symbol (paramBytes 255 the plain name), the last error
   (taken, then 0). */
typedef int (*CAPI_dll_Close_Fn)(H3DllHandle *handle);
/* Reading the error also clears it. Call it once and keep the number; a second call, for a message
   say, answers 0. */
typedef int (*CAPI_dll_TakeError_Fn)(void);
/* The same call serves functions and data, so the caller casts the result. The address is good
   only until the library is closed. */
typedef void *(*CAPI_dll_LookupSymbol_Fn)(H3DllHandle *handle, const char *name, int paramBytes);
typedef int (*CAPI_dll_Open_Fn)(H3DllHandle *handle, const char *path, int reserved);
/* The pilot's name into a buffer of size bytes, cut to fit. */
typedef void (*CAPI_pilot_CurrentPilotName_Fn)(char *out, int size);
typedef H3VoidFn CAPI_multi_PruneGameList_Fn;
typedef H3MenuFn CAPI_multiui_AskStartLevel_Fn;
typedef H3MouselookAllowedFn CAPI_multiui_CheckMouselookAllowed_Fn;
typedef H3LoadNetgameMissionFn CAPI_multi_LoadNetgameMission_Fn;
typedef H3JoinWaitDialogFn CAPI_multiui_JoinWaitDialog_Fn;
typedef H3Fn_multi_RankIndex CAPI_multi_RankIndex_Fn;
typedef H3CheckGameModuleFn CAPI_missiondl_CheckGameModule_Fn;

/* A connection slot's function as its type: H3_CAPI(table, nw_SendPacket)(...). */
#define H3_CAPI(table, name) ((CAPI_##name##_Fn)(table)[CAPI_##name])

/* Layouts ---------------------------------------------------------------------------------------------- */

H3_NETMODULE_ASSERT(sizeof(void *) == 8, "modules are 64-bit");
/* Size alone would not notice two fields of equal width that changed places, hence the offsets
   below. The size matters by itself because slots are found by multiplying with it. */
H3_NETMODULE_ASSERT(sizeof(NetPlayer) == 1400, "NetPlayer is 1400 bytes");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, flags) == 16, "NetPlayer.flags");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, connection) == 20, "NetPlayer.connection");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, lastHeard) == 24, "NetPlayer.lastHeard");
/* The three fields before this one, from 28 to 36, are held in place as a group. An exchange of
   positionBytesSent and positionBytesReceived would pass, as both are int32_t. */
H3_NETMODULE_ASSERT(offsetof(NetPlayer, joinSerial) == 40, "NetPlayer.joinSerial");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, transferPeer) == 60, "NetPlayer.transferPeer");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, transferFile) == 64, "NetPlayer.transferFile");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, customFiles) == 72, "NetPlayer.customFiles");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, customFileProgress) == 1372, "NetPlayer.customFileProgress");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, joinState) == 1373, "NetPlayer.joinState");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, packetsPerSecond) == 1374, "NetPlayer.packetsPerSecond");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, directPlayPlayer) == 1376, "NetPlayer.directPlayPlayer");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, ping) == 1384, "NetPlayer.ping");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, lastPingSent) == 1388, "NetPlayer.lastPingSent");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, pictureId) == 1392, "NetPlayer.pictureId");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, packetLoss) == 1396, "NetPlayer.packetLoss");

/* The record contains no pointer, so its size does not depend on the width of one. */
H3_NETMODULE_ASSERT(sizeof(NetGame) == 276, "NetGame is 276 bytes");
H3_NETMODULE_ASSERT(offsetof(NetGame, gameName) == 2, "NetGame.gameName");
H3_NETMODULE_ASSERT(offsetof(NetGame, missionFile) == 34, "NetGame.missionFile");
H3_NETMODULE_ASSERT(offsetof(NetGame, missionTitle) == 66, "NetGame.missionTitle");
H3_NETMODULE_ASSERT(offsetof(NetGame, moduleName) == 116, "NetGame.moduleName");
H3_NETMODULE_ASSERT(offsetof(NetGame, configFile) == 148, "NetGame.configFile");
H3_NETMODULE_ASSERT(offsetof(NetGame, connectionName) == 183, "NetGame.connectionName");
H3_NETMODULE_ASSERT(offsetof(NetGame, serverAddress) == 220, "NetGame.serverAddress");
H3_NETMODULE_ASSERT(offsetof(NetGame, role) == 236, "NetGame.role");
H3_NETMODULE_ASSERT(offsetof(NetGame, serverLastHeard) == 240, "NetGame.serverLastHeard");
H3_NETMODULE_ASSERT(offsetof(NetGame, pps) == 244, "NetGame.pps");
H3_NETMODULE_ASSERT(offsetof(NetGame, flags) == 248, "NetGame.flags");
H3_NETMODULE_ASSERT(offsetof(NetGame, timeLimit) == 252, "NetGame.timeLimit");
H3_NETMODULE_ASSERT(offsetof(NetGame, killGoal) == 256, "NetGame.killGoal");
H3_NETMODULE_ASSERT(offsetof(NetGame, respawnTime) == 260, "NetGame.respawnTime");
H3_NETMODULE_ASSERT(offsetof(NetGame, maxPlayers) == 264, "NetGame.maxPlayers");
H3_NETMODULE_ASSERT(offsetof(NetGame, levelChecksum) == 268, "NetGame.levelChecksum");
H3_NETMODULE_ASSERT(offsetof(NetGame, difficulty) == 272, "NetGame.difficulty");

/* 32 bytes of fixed fields and 48 of data. Four of them come from the width of the pointer: with
   4-byte pointers the record would be 76 bytes. */
H3_NETMODULE_ASSERT(sizeof(GameEventRecord) == 80, "GameEventRecord is 80 bytes");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, acting) == 4, "GameEventRecord.acting");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, pointer) == 8, "GameEventRecord.pointer");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, result) == 20, "GameEventRecord.result");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, datum) == 24, "GameEventRecord.datum");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, argument) == 28, "GameEventRecord.argument");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, data) == 32, "GameEventRecord.data");

/* 1 + 3 + 4 + 4 + 32 + 384 = 428, with no padding from the compiler. */
H3_NETMODULE_ASSERT(sizeof(GameInfoRecord) == 428, "the information record is 428 bytes");
H3_NETMODULE_ASSERT(offsetof(GameInfoRecord, maxTeams) == 4, "GameInfoRecord.maxTeams");
H3_NETMODULE_ASSERT(offsetof(GameInfoRecord, minTeams) == 8, "GameInfoRecord.minTeams");
H3_NETMODULE_ASSERT(offsetof(GameInfoRecord, keywords) == 44, "GameInfoRecord.keywords");

H3_NETMODULE_ASSERT(sizeof(GameListEntry) == 188, "a game-list entry is 188 bytes");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, gameName) == 16, "GameListEntry.gameName");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, missionFile) == 48, "GameListEntry.missionFile");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, missionTitle) == 80, "GameListEntry.missionTitle");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, scriptName) == 130, "GameListEntry.scriptName");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, level) == 162, "GameListEntry.level");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, players) == 164, "GameListEntry.players");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, maxPlayers) == 166, "GameListEntry.maxPlayers");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, ping) == 168, "GameListEntry.ping");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, flags) == 172, "GameListEntry.flags");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, lastHeard) == 176, "GameListEntry.lastHeard");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, dedicated) == 180, "GameListEntry.dedicated");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, difficulty) == 181, "GameListEntry.difficulty");
H3_NETMODULE_ASSERT(offsetof(GameListEntry, serial) == 184, "GameListEntry.serial");

/* 10 + 69 = 79, an odd size that is possible only while all members are of type char. One int32_t
   added to the row would round it up to a multiple of 4 and move the rows after the first. */
H3_NETMODULE_ASSERT(sizeof(OnlinePlayerRow) == 79, "an online-player row is 79 bytes");
H3_NETMODULE_ASSERT(offsetof(OnlinePlayerRow, callsign) == 10, "OnlinePlayerRow.callsign");

H3_NETMODULE_ASSERT(sizeof(ScoreKillRecord) == 40, "the kill record is 40 bytes");
H3_NETMODULE_ASSERT(offsetof(ScoreKillRecord, victim) == 20, "ScoreKillRecord.victim");
/* 4 + 32 * 20 + 32 * 2 + 32 * 2 = 772. H3_MAX_NET_PLAYERS enters it three times, so another player
   limit changes this record as well as the length of the player table. */
H3_NETMODULE_ASSERT(sizeof(ScorePlayerList) == 772, "the player list is 772 bytes");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, callsigns) == 4, "ScorePlayerList.callsigns");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, deaths) == 644, "ScorePlayerList.deaths");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, kills) == 708, "ScorePlayerList.kills");

/* With u at 12 and f at 24, r is left with the first 12 bytes, so the order of the rows is settled
   too. */
H3_NETMODULE_ASSERT(sizeof(h3_vector) == 12 && sizeof(h3_matrix) == 36 && offsetof(h3_matrix, u) == 12 &&
                        offsetof(h3_matrix, f) == 24,
                    "vectors and matrices");
H3_NETMODULE_ASSERT(sizeof(h3_angles) == 6 && offsetof(h3_angles, h) == 2 && offsetof(h3_angles, b) == 4,
                    "angles");
/* The first field of each group stands for the group: x at 12 covers y and z as well, r at 40 the
   four colour values up to the end at 56. */
H3_NETMODULE_ASSERT(sizeof(H3ViewPoint) == 56 && offsetof(H3ViewPoint, codes) == 8 &&
                        offsetof(H3ViewPoint, x) == 12 && offsetof(H3ViewPoint, u) == 24 &&
                        offsetof(H3ViewPoint, lu) == 32 && offsetof(H3ViewPoint, r) == 40,
                    "H3ViewPoint");
H3_NETMODULE_ASSERT(sizeof(H3ChunkedBitmap) == 24 && offsetof(H3ChunkedBitmap, chunks) == 16,
                    "H3ChunkedBitmap");
/* The last field ends at 20. Four bytes of tail padding make the size a multiple of the pointer's
   alignment. */
H3_NETMODULE_ASSERT(sizeof(H3FrameBufferLock) == 24 && offsetof(H3FrameBufferLock, pixels) == 8 &&
                        offsetof(H3FrameBufferLock, pitch) == 16,
                    "H3FrameBufferLock");
/* countdown at 76 fixes the number of floats in front of it: handle ends at 48, and seven floats
   of 4 bytes reach 76. */
H3_NETMODULE_ASSERT(sizeof(H3Spewer) == 108 && offsetof(H3Spewer, at) == 4 &&
                        offsetof(H3Spewer, direction) == 16 && offsetof(H3Spewer, room) == 28 &&
                        offsetof(H3Spewer, handle) == 44 && offsetof(H3Spewer, countdown) == 76 &&
                        offsetof(H3Spewer, gun_direction) == 84 && offsetof(H3Spewer, gun_position) == 96,
                    "H3Spewer");
/* The offsets chosen are the places where the field width changes, since that is where padding
   could appear or vanish. */
H3_NETMODULE_ASSERT(sizeof(H3HudItem) == 88 && offsetof(H3HudItem, grscalex) == 16 &&
                        offsetof(H3HudItem, id) == 24 && offsetof(H3HudItem, stat) == 26 &&
                        offsetof(H3HudItem, alpha) == 30 && offsetof(H3HudItem, color) == 32 &&
                        offsetof(H3HudItem, render) == 40 && offsetof(H3HudItem, buffer_size) == 48 &&
                        offsetof(H3HudItem, value) == 56 && offsetof(H3HudItem, rects) == 64,
                    "H3HudItem");
H3_NETMODULE_ASSERT(sizeof(H3InventoryListEntry) == 24 && offsetof(H3InventoryListEntry, name) == 8 &&
                        offsetof(H3InventoryListEntry, count) == 16,
                    "H3InventoryListEntry");

/* Anchors at the ends of the runs: the last slot, the last data slot, the last function before the
   gap and one in between. A wrong number between two anchors passes here, so compare a changed
   line with its neighbours. */
H3_NETMODULE_ASSERT(GAPI_ScriptFunctionTable == 511 && GAPI_ObjectTypeInfos == 489 &&
                        GAPI_gamedll_ApiInventoryListEntries == 380 && GAPI_multidll_ApiGetEditText == 125,
                    "the game-module table's slots");
/* screenWidth at 76 and screenHeight after it end the record at 84. Fields added to the engine's
   state would have to change this number, since the function copies into memory the module
   provides. */
H3_NETMODULE_ASSERT(sizeof(H3RendererState) == 84, "the renderer state is 84 bytes");
H3_NETMODULE_ASSERT(offsetof(H3RendererState, textureMode) == 8, "H3RendererState.textureMode");
H3_NETMODULE_ASSERT(offsetof(H3RendererState, wrap) == 24, "H3RendererState.wrap");
H3_NETMODULE_ASSERT(offsetof(H3RendererState, constantAlpha) == 44, "H3RendererState.constantAlpha");
H3_NETMODULE_ASSERT(offsetof(H3RendererState, screenWidth) == 76, "H3RendererState.screenWidth");
/* 192 bytes of text, three flags, one byte of padding, 4 for levelCount and 300 of keywords make
   500. */
H3_NETMODULE_ASSERT(sizeof(H3MissionSummary) == 500, "a mission summary is 500 bytes");
H3_NETMODULE_ASSERT(offsetof(H3MissionSummary, multiplayer) == 192, "H3MissionSummary.multiplayer");
H3_NETMODULE_ASSERT(offsetof(H3MissionSummary, levelCount) == 196, "H3MissionSummary.levelCount");
H3_NETMODULE_ASSERT(offsetof(H3MissionSummary, keywords) == 200, "H3MissionSummary.keywords");
H3_NETMODULE_ASSERT(sizeof(H3DirectPlaySession) == 280, "a DirectPlay session is 280 bytes");
H3_NETMODULE_ASSERT(sizeof(H3DllHandle) == 8, "a library handle is a pointer");

/* The same kind of anchors for this table: its last slot, its last function and its first data
   slot after the gap. */
H3_NETMODULE_ASSERT(CAPI_ScoreReporting == 238 && CAPI_missiondl_CheckGameModule == 117 &&
                        CAPI_LocalSlot == 207,
                    "the connection-module table's slots");

#endif
