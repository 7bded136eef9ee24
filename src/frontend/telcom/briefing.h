// The run-time of level briefings: the parsed statements become TelCom pages and effects, which the player
// then pages through.
#pragma once

#include <cstdint>

struct TelComState;

bool briefing_Run(const char *file, TelComState *state);
bool briefing_ShowScreens(TelComState *state);
// The parse with the run-time's callbacks, one TelCom frame a line: the pages of the screens, not yet shown.
// False when the file cannot be read.
bool briefing_BuildPages(const char *file, TelComState *state);
bool briefing_FlagsMatch(uint32_t set, uint32_t notSet);
// out holds at least 16 characters.
void briefing_FormatLevelTag(char *out, int tag);
// True with *out a new heap text (delete[]) when a tag was replaced.
bool briefing_ReplaceLevelTags(const char *text, char **out);
