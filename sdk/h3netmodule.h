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

#define H3_NETMODULE_INTERFACE_VERSION 0x48334E01u

#ifdef __cplusplus
#define H3_NETMODULE_ASSERT(what, text) static_assert(what, text)
#define H3_NETMODULE_C extern "C"
#else
#define H3_NETMODULE_ASSERT(what, text) _Static_assert(what, text)
#define H3_NETMODULE_C
#endif
#define H3_NETMODULE_EXPORT H3_NETMODULE_C __attribute__((visibility("default")))

/* The engine's file handle; modules only pass it on. */
struct CFILE;

/* Records -------------------------------------------------------------------------------------------- */

#define H3_MAX_NET_PLAYERS 32
#define H3_NET_CUSTOM_FILES 5
#define H3_NET_PATH_SIZE 260

/* One per player slot, 32 of them one after another. */
typedef struct NetPlayer {
    NetworkAddress address;
    uint32_t flags; /* 0x01 in use, 0x02 the server's own slot, 0x08 online, 0x10 online slot released */
    int32_t connection;
    float lastHeard;
    float positionTime;
    int32_t positionBytesSent;
    int32_t positionBytesReceived;
    uint32_t joinSerial;
    int32_t transferKind;
    int32_t transferLength;
    int32_t transferDone;
    int32_t transferFileIndex;
    int32_t transferPeer;
    struct CFILE *transferFile;
    char customFiles[H3_NET_CUSTOM_FILES][H3_NET_PATH_SIZE];
    uint8_t customFileProgress;
    uint8_t joinState; /* 13 playing */
    uint8_t packetsPerSecond;
    uint32_t directPlayPlayer, directPlayEvent;
    float ping;
    float lastPingSent;
    uint16_t pictureId;
    float packetLoss;
} NetPlayer;

/* Game flag bits of NetGame.flags. */
#define H3_NETGAME_TIME_LIMIT 0x00001u
#define H3_NETGAME_KILL_GOAL 0x00002u
#define H3_NETGAME_LEAVE 0x00008u
#define H3_NETGAME_PEER_TO_PEER 0x00010u
#define H3_NETGAME_RANKING 0x20000u

typedef struct NetGame {
    uint16_t protocolVersion;
    char gameName[32];
    char missionFile[32];
    char missionTitle[50];
    char moduleName[32];
    char configFile[35];
    char connectionName[35];
    NetworkAddress serverAddress;
    uint8_t role; /* 0 client, 1 server */
    float serverLastHeard;
    uint8_t pps;
    uint32_t flags;
    int32_t timeLimit; /* minutes */
    int32_t killGoal;
    int32_t respawnTime;
    int32_t maxPlayers;
    int32_t levelChecksum;
    uint8_t difficulty;
} NetGame;

/* The record passed with every event. */
typedef struct GameEventRecord {
    int32_t subject; /* handle of the object the event is about */
    int32_t acting;  /* handle of the acting player's ship */
    void *pointer;   /* the event's pointer: a text, an address, a control record */
    int32_t value16; /* a further event value */
    int32_t result;  /* 0 before every call; the module's answer */
    union {
        int32_t i;
        float f;
    } datum;          /* the event's number: a key, an amount */
    int32_t argument; /* a player slot, a length, a weapon */
    uint8_t data[48]; /* the events relayed between machines carry their values here */
} GameEventRecord;

/* Filled by DLLGetGameInfo, zeroed by the engine first. */
#define H3_GAMEINFO_MAX_TEAMS 0x01
#define H3_GAMEINFO_MIN_TEAMS 0x02
#define H3_GAMEINFO_KEYWORDS 384
typedef struct GameInfoRecord {
    uint8_t flags;
    uint8_t unused_1[3];
    int32_t maxTeams;
    int32_t minTeams;
    uint8_t unused_12[32];
    char keywords[H3_GAMEINFO_KEYWORDS]; /* required mission keywords, separated by commas */
} GameInfoRecord;

/* One entry of the game list the engine keeps for connection modules. */
#define H3_GAME_LIST_SIZE 100
typedef struct GameListEntry {
    NetworkAddress address;
    char gameName[32];
    char missionFile[32];
    char missionTitle[50];
    char scriptName[32];
    uint16_t level;
    uint16_t players;
    uint16_t maxPlayers;
    float ping;
    uint32_t flags;
    float lastHeard;
    uint8_t dedicated;
    uint8_t difficulty;
    uint8_t unused_182[2];
    uint32_t serial;
} GameListEntry;

/* The online-player table the connection module reads for the ranking: per slot, the player's online id
   (text, at most 9 characters) and the call sign behind it. */
typedef struct OnlinePlayerRow {
    char id[10];
    char callsign[69];
} OnlinePlayerRow;

/* Score events: the records of the kill and of the player list. */
typedef struct ScoreKillRecord {
    char killer[20];
    char victim[20];
} ScoreKillRecord;
typedef struct ScorePlayerList {
    int32_t count;
    char callsigns[H3_MAX_NET_PLAYERS][20];
    int16_t deaths[H3_MAX_NET_PLAYERS];
    int16_t kills[H3_MAX_NET_PLAYERS];
} ScorePlayerList;

/* Events ----------------------------------------------------------------------------------------------- */

/* Sent to a game-type module's DLLGameCall. */
enum {
    H3_EVT_PLAYER_KILLED = 1280,
    H3_EVT_PLAYER_EXPLODES = 1281,
    H3_EVT_COLLIDE = 1282,
    H3_EVT_OBJECT_MOVED = 1283,
    H3_EVT_PLAYER_ENTERED = 1284,
    H3_EVT_PLAYER_LEFT = 1285,
    H3_EVT_GAME_STARTS = 1286,
    H3_EVT_LEVEL_STARTS = 1288,
    H3_EVT_DAMAGED = 1296,
    H3_EVT_ASK_JOIN = 1297,
    H3_EVT_CONTROLS = 1298,
    H3_EVT_WALL_HIT = 1299,
    H3_EVT_OBJECT_MOVED_2 = 1300,
    H3_EVT_DEAD_REMOVED = 1301,
    H3_EVT_OBJECT_DAMAGED = 1302,
    H3_EVT_ASK_TEAM = 1303,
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
#define H3_ENTRY_GAME_INIT "DLLGameInit"
#define H3_ENTRY_GAME_CALL "DLLGameCall"
#define H3_ENTRY_GAME_CLOSE "DLLGameClose"
#define H3_ENTRY_GAME_INFO "DLLGetGameInfo"
#define H3_ENTRY_MULTI_INIT "DLLMultiInit"
#define H3_ENTRY_MULTI_CALL "DLLMultiCall"
#define H3_ENTRY_MULTI_CLOSE "DLLMultiClose"
#define H3_ENTRY_MULTI_SCORE "DLLMultiScoreEvent"

#define H3_GAME_API_SLOTS 512
#define H3_CONNECTION_API_SLOTS 239

/* The engine's fillers: a module calls them with its own table. */
typedef void (*GameModuleApiFiller)(void **table);
typedef void **(*ConnectionModuleApiFiller)(void **table);

typedef void (*DLLGameInitFn)(GameModuleApiFiller filler, uint8_t *ok, int teams);
typedef void (*DLLGameCallFn)(int event, GameEventRecord *record);
typedef void (*DLLGameCloseFn)(void);
typedef void (*DLLGetGameInfoFn)(GameInfoRecord *info);
typedef void (*DLLMultiInitFn)(ConnectionModuleApiFiller filler);
typedef int32_t (*DLLMultiCallFn)(int event);
typedef void (*DLLMultiCloseFn)(void);
typedef int32_t (*DLLMultiScoreEventFn)(int event, void *data);

/* The game-module table: slot numbers. Slots 381-460 and 490-510 are not written. */
enum GameModuleApi {
    GAPI_Objects = 0,
    GAPI_Rooms = 1,
    GAPI_TerrainCells = 2,
    GAPI_Players = 3,
    GAPI_NetGame = 4,
    GAPI_NetPlayers = 5,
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
    GAPI_cfile_WriteFloat32 = 84,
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
    GAPI_LocalSlot = 461,
    GAPI_HighestRoomIndex = 462,
    GAPI_GameViewWidth = 463,
    GAPI_GameViewHeight = 464,
    GAPI_Fonts = 465,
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
    GAPI_VisEffects = 483,
    GAPI_HighestVisEffectIndex = 484,
    GAPI_NextLevelNumber = 485,
    GAPI_CurrentLevelInfo = 486,
    GAPI_CommandLineOptions = 487,
    GAPI_SmallViews = 488,
    GAPI_ObjectTypeInfos = 489,
    GAPI_ScriptFunctionTable = 511,
};

/* The connection-module table: slot numbers. Slots 118-206 are not written; 235 holds the game port as
   a value. */
enum ConnectionModuleApi {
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
    CAPI_LocalSlot = 207,
    CAPI_OnlineIdentity = 208,
    CAPI_OnlineServiceFlag = 209,
    CAPI_GameModeFlags = 210,
    CAPI_None211 = 211,
    CAPI_BaseDirectory = 212,
    CAPI_ModuleAnswer = 213,
    CAPI_OnlinePlayerTable = 214,
    CAPI_GameListCount = 215,
    CAPI_GameList = 216,
    CAPI_newui_PictureAlpha = 217,
    CAPI_ModuleInfoLine1 = 218,
    CAPI_ModuleInfoLine2 = 219,
    CAPI_ModuleInfoLine3 = 220,
    CAPI_ModuleInfoLine4 = 221,
    CAPI_OnlineLoginName = 222,
    CAPI_OnlinePassword = 223,
    CAPI_AutoConnectAddress = 224,
    CAPI_AutoConnectPort = 225,
    CAPI_DirectPlaySessionCount = 226,
    CAPI_DirectPlaySessions = 227,
    CAPI_DirectPlayObject = 228,
    CAPI_DirectPlayMode = 229,
    CAPI_DirectPlayModemNames = 230,
    CAPI_DirectPlayModemCount = 231,
    CAPI_DedicatedServerFlag = 232,
    CAPI_UdpSocketOpen = 233,
    CAPI_IpxSocketOpen = 234,
    CAPI_NetworkPort = 235,
    CAPI_GameListChanged = 236,
    CAPI_OnlineLobbyName = 237,
    CAPI_ScoreReporting = 238,
};

/* Signatures of the table's functions that modules call. Windows, gadgets and items are the engine's
   objects, opaque to modules. */
typedef void H3UiObject;
typedef void H3UiItem;
typedef int (*H3PrintfFn)(const char *format, ...);
typedef void (*H3VoidFn)(void);
typedef float (*H3TimerSecondsFn)(void);
typedef int (*H3TryToJoinFn)(const NetworkAddress *server);
/* 1 when the mission (the game-type module) is here or was fetched, else 0. */
typedef int (*H3CheckMissionFn)(const NetworkAddress *server, const char *missionFile);
typedef int (*H3CheckGameModuleFn)(const char *moduleFile);
typedef void (*H3StartServerFn)(int ignored, const char *moduleName, int teams);
typedef int (*H3RequestGameListFn)(uint32_t address, uint16_t port);
typedef int (*H3RequestGameListIpxFn)(const NetworkAddress *address);
typedef uint32_t (*H3InetAddrFn)(const char *text);
typedef void (*H3AddressToTextFn)(const NetworkAddress *address, char *text);
typedef void (*H3GameEventRelayFn)(int event, int subject, int actor, int destination,
                                   GameEventRecord *record);
typedef int (*H3ReadSettingIntFn)(const char *name, int32_t *destination);
typedef int (*H3ShowMessageFn)(const char *title, const char *text, int flags);

typedef H3UiObject *(*H3CreateWindowFn)(int x, int y, int w, int h, int flags);
typedef H3UiObject *(*H3CreateLabelFn)(H3UiObject *window, H3UiItem *item, int x, int y, int flags);
typedef H3UiObject *(*H3CreateGadgetFn)(H3UiObject *window, int id, int x, int y, int w, int h, int flags);
typedef H3UiObject *(*H3CreateButtonFn)(H3UiObject *window, int id, H3UiItem *item, int x, int y, int w,
                                        int h, int flags);
typedef H3UiObject *(*H3CreateHotAreaFn)(H3UiObject *window, int id, int hotkey, H3UiItem *item,
                                         H3UiItem *highlighted, int x, int y, int w, int h, int flags);
typedef H3UiObject *(*H3CreateConsoleFn)(H3UiObject *window, int id, int x, int y, int font, int columns,
                                         int rows, int flags);
typedef H3UiObject *(*H3CreateSliderFn)(H3UiObject *window, int id, int x, int y, int flags);
typedef H3UiItem *(*H3CreateTextItemFn)(const char *text, uint32_t colour, int kind);
typedef H3UiItem *(*H3CreateBitmapItemFn)(int bitmap, uint8_t alpha);
typedef void (*H3SetItemTextFn)(H3UiItem *item, const char *text, uint32_t colour);
typedef void (*H3SetLabelItemFn)(H3UiObject *label, H3UiItem *item);
typedef void (*H3SetHotAreaItemsFn)(H3UiObject *area, H3UiItem *highlighted, H3UiItem *item);
typedef void (*H3SetCheckBoxFn)(H3UiObject *box, int checked);
typedef int (*H3IsCheckBoxCheckedFn)(H3UiObject *box);
typedef void (*H3SetEditTextFn)(H3UiObject *edit, const char *text);
typedef void (*H3GetEditTextFn)(H3UiObject *edit, char *buffer, int size);
typedef void (*H3SetEditMaxLengthFn)(H3UiObject *edit, int length);
typedef void (*H3ObjectFn)(H3UiObject *object);
typedef void (*H3ListItemFn)(H3UiObject *list, H3UiItem *item);
typedef int (*H3ListGetSelectedFn)(H3UiObject *list);
typedef void (*H3ListSetSelectedFn)(H3UiObject *list, int index);
typedef const char *(*H3ListGetItemTextFn)(H3UiObject *list, int index);
typedef void (*H3ConsolePutsFn)(H3UiObject *console, const char *text);
typedef void (*H3SliderIntFn)(H3UiObject *slider, int value);
typedef int (*H3SliderQueryFn)(H3UiObject *slider);
typedef void (*H3SliderHookFn)(H3UiObject *slider, void (*callback)(int position));
typedef void (*H3SliderCallbackFn)(H3UiObject *slider, void (*callback)(int position, void *user),
                                   void *user);
typedef void (*H3GetGadgetRectFn)(H3UiObject *gadget, int *x, int *y, int *w, int *h);
typedef int (*H3ItemSizeFn)(H3UiItem *item);
typedef void (*H3SetBackgroundFn)(H3UiObject *window, const char *file);
typedef int (*H3DisposeWindowFn)(H3UiObject *window);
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
typedef int (*H3ListFirstFn)(const char *wildcard, char *name);
typedef int (*H3ListNextFn)(char *name);

/* Layouts ---------------------------------------------------------------------------------------------- */

H3_NETMODULE_ASSERT(sizeof(void *) == 8, "modules are 64-bit");
H3_NETMODULE_ASSERT(sizeof(NetPlayer) == 1400, "NetPlayer is 1400 bytes");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, flags) == 16, "NetPlayer.flags");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, connection) == 20, "NetPlayer.connection");
H3_NETMODULE_ASSERT(offsetof(NetPlayer, lastHeard) == 24, "NetPlayer.lastHeard");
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

H3_NETMODULE_ASSERT(sizeof(GameEventRecord) == 80, "GameEventRecord is 80 bytes");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, acting) == 4, "GameEventRecord.acting");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, pointer) == 8, "GameEventRecord.pointer");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, result) == 20, "GameEventRecord.result");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, datum) == 24, "GameEventRecord.datum");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, argument) == 28, "GameEventRecord.argument");
H3_NETMODULE_ASSERT(offsetof(GameEventRecord, data) == 32, "GameEventRecord.data");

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

H3_NETMODULE_ASSERT(sizeof(OnlinePlayerRow) == 79, "an online-player row is 79 bytes");
H3_NETMODULE_ASSERT(offsetof(OnlinePlayerRow, callsign) == 10, "OnlinePlayerRow.callsign");

H3_NETMODULE_ASSERT(sizeof(ScoreKillRecord) == 40, "the kill record is 40 bytes");
H3_NETMODULE_ASSERT(offsetof(ScoreKillRecord, victim) == 20, "ScoreKillRecord.victim");
H3_NETMODULE_ASSERT(sizeof(ScorePlayerList) == 772, "the player list is 772 bytes");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, callsigns) == 4, "ScorePlayerList.callsigns");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, deaths) == 644, "ScorePlayerList.deaths");
H3_NETMODULE_ASSERT(offsetof(ScorePlayerList, kills) == 708, "ScorePlayerList.kills");

H3_NETMODULE_ASSERT(GAPI_ScriptFunctionTable == 511 && GAPI_ObjectTypeInfos == 489 &&
                        GAPI_gamedll_ApiInventoryListEntries == 380 && GAPI_multidll_ApiGetEditText == 125,
                    "the game-module table's slots");
H3_NETMODULE_ASSERT(CAPI_ScoreReporting == 238 && CAPI_missiondl_CheckGameModule == 117 &&
                        CAPI_LocalSlot == 207,
                    "the connection-module table's slots");

#endif
