/* A game type as an author outside the project would write one: C against the module header alone. It
   fills its table and, asked by the test, calls one function of each family through it. */
#include <string.h>

#include "h3netmodule.h"

#define EXPORT H3_NETMODULE_EXPORT

EXPORT const uint32_t H3NetModuleVersion = H3_NETMODULE_INTERFACE_VERSION;

static void *Table[H3_GAME_API_SLOTS];

#define CALL(name) ((H3Fn_##name)Table[GAPI_##name])

EXPORT void DLLGameInit(GameModuleApiFiller filler, uint8_t *ok, int teams) {
    (void)teams;
    /* Slots the engine does not write stay as the module left them. */
    for (int i = 0; i < H3_GAME_API_SLOTS; i++)
        Table[i] = (void *)&Table[i];
    filler(Table);
    *ok = 1;
}

EXPORT void DLLGameCall(int event, GameEventRecord *record) {
    (void)event;
    (void)record;
}

EXPORT void DLLGameClose(void) {}

EXPORT void DLLGetGameInfo(GameInfoRecord *info) {
    info->flags = H3_GAMEINFO_MAX_TEAMS;
    info->maxTeams = 2;
}

EXPORT void *const *gametable_Table(void) {
    return Table;
}

EXPORT float gametable_Magnitude(void) {
    h3_vector v = {3, 4, 0};
    return CALL(vec_Magnitude)(&v);
}

/* A turn of a quarter about the up axis twice over: a half turn. */
EXPORT void gametable_MatrixProduct(h3_matrix *out) {
    h3_matrix quarter = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    CALL(mat_Multiply)(out, &quarter, &quarter);
}

/* Writes the values, reads them back; the number of values that came back equal. */
EXPORT int gametable_FileRoundTrip(const char *path, int32_t number, double real, const char *line) {
    struct CFILE *file = NULL;
    if (!CALL(gamedll_ApiOpenFile)(path, "wb", &file) || !file) return -1;
    CALL(cfile_WriteInt32)(file, number);
    ((H3Fn_cfile_WriteInt32)Table[GAPI_cfile_WriteInt32_84])(file, number + 1);
    CALL(cfile_WriteFloat64)(file, real);
    CALL(cfile_WriteLine)(file, line);
    CALL(cfile_CloseFile)(file);
    if (CALL(cfile_Exists)(path) == 0) return -2;
    file = CALL(gamedll_ApiOpenFile)(path, "rb", NULL);
    if (!file) return -3;
    int same = 0;
    same += CALL(cfile_ReadInt32)(file) == number;
    same += CALL(cfile_ReadInt32)(file) == number + 1;
    same += CALL(cfile_ReadFloat64)(file) == real;
    char back[64];
    CALL(cfile_ReadLine)(back, sizeof back, file);
    same += strcmp(back, line) == 0;
    same += CALL(cfile_AtEnd)(file) != 0;
    CALL(cfile_CloseFile)(file);
    return same;
}

/* Writes a number and a text setting and reads them back. */
EXPORT int gametable_Settings(const char *name, int32_t value, int32_t *number, char *text, int size) {
    if (!CALL(gamedll_ApiWriteSettingInt)(name, value)) return 0;
    if (!CALL(gamedll_ApiReadSettingTyped)(name, number, 4)) return 0;
    if (!CALL(gamedll_ApiWriteSettingData)("GameTableText", "teams", 6)) return 0;
    return CALL(gamedll_ApiReadSetting)("GameTableText", text, &size);
}

EXPORT H3Object *gametable_Object(h3_object_handle handle) {
    H3Object *obj = (H3Object *)&Table; /* must be overwritten either way */
    if (!CALL(gamedll_ApiObjectFromHandle)(handle, &obj)) return NULL;
    return obj;
}

/* Adds an item to the player's inventory twice; its count and the entries held. */
EXPORT int gametable_Inventory(int slot, int type, int id, int *entries) {
    const H3PlayerRecord *players = (const H3PlayerRecord *)Table[GAPI_Players];
    CALL(gamedll_ApiPlayerAddItem)(slot, type, id);
    CALL(gamedll_ApiInventoryAddEntry)(players[slot].inventory, type, id, -1, -1, 0, NULL);
    *entries = CALL(gamedll_ApiInventoryEntryCount)(players[slot].inventory);
    return CALL(gamedll_ApiPlayerItemAmount)(slot, type, id);
}

EXPORT int gametable_HudMessage(const char *who, int points) {
    return CALL(hud_AddMessage)("%s scores %d", who, points);
}

/* Two teams; the points go to the team, whose new total is the answer. */
EXPORT int gametable_Teams(int team, int points) {
    CALL(player_SetTeamCount)(2);
    return CALL(player_AddTeamScore)(team, points);
}
