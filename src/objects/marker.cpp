#include "objects/marker.h"

#include <cstring>

#include "core/gamestate.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"

int marker_model = -1;
char MarkerMessages[MAX_MARKER_MESSAGES][MARKER_MESSAGE_LENGTH];
int32_t marker_input_mode = 0;

void marker_LoadModel() {
    marker_model = polymodel_LoadByName("marker.kof", 0);
}

void marker_ResetInputMode() {
    marker_input_mode = 0;
}

void marker_Place(const char *text) {
    Object *ship = PlayerObject;
    if (!ship || ship->type != OBJ_PLAYER || !text) return;
    if (GameModeFlags & GM_MULTI) {
        SimNet.sendDropMarker(text);
        return;
    }
    if (LocalPlayer < 0 || LocalPlayer >= MAX_PLAYERS) return;
    PlayerRecord &player = Players[LocalPlayer];
    int id;
    if (player.marker_count < MAX_PLAYER_MARKERS) {
        id = player.marker_count < 0 ? 0 : player.marker_count;
        player.marker_count = static_cast<int16_t>(id + 1);
    } else {
        // The oldest of the player's markers gives up its place and its number.
        int oldest = -1;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type != OBJ_MARKER || o.parent_handle != ship->handle) continue;
            if (oldest < 0 || o.creation_time < Objects[oldest].creation_time) oldest = i;
        }
        // Every marker gone by other means: there is nothing to replace and no number to reuse.
        if (oldest < 0) return;
        id = Objects[oldest].id;
        object_Remove(oldest);
    }
    if (object_New(OBJ_MARKER, id, ship->room, &ship->pos, &ship->orient, ship->handle) < 0) return;
    // Outside network games the local player is number 0.
    int entry = id + 2 * LocalPlayer;
    if (entry < 0 || entry >= MAX_MARKER_MESSAGES) return;
    std::strncpy(MarkerMessages[entry], text, MARKER_MESSAGE_LENGTH - 1);
    MarkerMessages[entry][MARKER_MESSAGE_LENGTH - 1] = 0;
}
