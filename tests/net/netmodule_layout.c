/* The module header as a C module sees it: it must compile as C with its asserts, and the sizes a C
   compiler gives must be the ones the engine uses. */
#include "h3netmodule.h"

size_t netmodule_CLayout(int which) {
    switch (which) {
    case 0:
        return sizeof(NetPlayer);
    case 1:
        return sizeof(NetGame);
    case 2:
        return sizeof(GameEventRecord);
    case 3:
        return sizeof(GameInfoRecord);
    case 4:
        return sizeof(GameListEntry);
    case 5:
        return sizeof(ScorePlayerList);
    case 6:
        return offsetof(NetGame, difficulty);
    case 7:
        return offsetof(NetPlayer, packetLoss);
    case 8:
        return offsetof(GameEventRecord, data);
    case 9:
        return (size_t)GAPI_ScriptFunctionTable + (size_t)CAPI_ScoreReporting;
    case 10:
        return sizeof(OnlinePlayerRow);
    default:
        return 0;
    }
}

/* The records the game-module table's functions pass, as C lays them out. */
size_t netmodule_CGameTypes(int which) {
    switch (which) {
    case 0:
        return sizeof(h3_vector);
    case 1:
        return sizeof(h3_matrix);
    case 2:
        return offsetof(h3_matrix, f);
    case 3:
        return sizeof(h3_angles);
    case 4:
        return offsetof(h3_angles, b);
    case 5:
        return sizeof(H3ViewPoint);
    case 6:
        return offsetof(H3ViewPoint, lu);
    case 7:
        return sizeof(H3Spewer);
    case 8:
        return offsetof(H3Spewer, gun_position);
    case 9:
        return sizeof(H3HudItem);
    case 10:
        return offsetof(H3HudItem, rects);
    case 11:
        return sizeof(H3InventoryListEntry);
    case 12:
        return sizeof(H3ChunkedBitmap);
    case 13:
        return sizeof(H3FrameBufferLock);
    case 14:
        return sizeof(H3FaceRoomPair);
    case 15:
        return sizeof(h3_object_handle);
    default:
        return 0;
    }
}

/* The records the connection-module table's functions pass, as C lays them out. */
size_t netmodule_CConnectionTypes(int which) {
    switch (which) {
    case 0:
        return sizeof(H3RendererState);
    case 1:
        return offsetof(H3RendererState, screenWidth);
    case 2:
        return sizeof(H3MissionSummary);
    case 3:
        return offsetof(H3MissionSummary, levelCount);
    case 4:
        return sizeof(H3DllHandle);
    case 5:
        return sizeof(H3DirectPlaySession);
    case 6:
        return offsetof(H3DirectPlaySession, name);
    default:
        return 0;
    }
}
