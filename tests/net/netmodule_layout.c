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
