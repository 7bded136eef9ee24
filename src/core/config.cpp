/*
 * Gives the shared settings their storage and the values they hold until assigned.
 */
#include "core/config.h"

#include "core/trace.h"

int PreferredRenderer = 5;
uint8_t DetailObjectComp = 1;
uint8_t SoundMixer = 0;
uint8_t SoundQuality = 0;

void init_LoadSettings() { trace_Record("init_LoadSettings"); }
void init_SaveSettings() { trace_Record("init_SaveSettings"); }
