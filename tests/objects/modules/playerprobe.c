/* A module as a game type would be: built against the sdk header alone, it reads and writes player
   records in the table the engine hands it. */
#include <stdio.h>
#include <string.h>

#include "h3player.h"

int h3probe_InterfaceVersion(void) {
    return H3_MODULE_INTERFACE_VERSION;
}

/* What the module reads of record p, as one line of numbers the test compares. */
int h3probe_Describe(const H3PlayerRecord *table, int p, char *out, int size) {
    const H3PlayerRecord *r = &table[p];
    int n = 0;
    char buffer[512];
    n = snprintf(buffer, sizeof buffer, "%s|%d|%u|%d|%.2f|%u|%d|%d|%d|%.2f|%.2f|%u|%d|%d|%p|%p", r->callsign,
                 r->ship, r->flags, r->score, r->energy, r->keys, r->team, r->ammo[10], r->secondary,
                 r->orbit_blue[2], r->damage_scale_b, r->allowed_ships, r->control_mask, r->deaths_this_level,
                 (void *)r->inventory, (void *)r->guided_weapon);
    if (n < 0 || n >= size) return -1;
    memcpy(out, buffer, (size_t)n + 1);
    return n;
}

/* A game type sets the score and its damage factor. */
void h3probe_Write(H3PlayerRecord *table, int p) {
    table[p].score = 4242;
    table[p].damage_scale = 0.25f;
    table[p].last_hit_dir[1] = -1.0f;
    table[p].deaths_this_level = 9;
}
