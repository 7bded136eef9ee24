/* What the sample levels' script modules share: the module's entry points that do the same in every level,
 * the function table the game hands over, and the level script's greeting and ending. */
#ifndef H3_SAMPLE_LEVELSCRIPT_H
#define H3_SAMPLE_LEVELSCRIPT_H

#include "scriptapi.h"

#define EXPORT __attribute__((visibility("default")))

/* The white-out between the goal and the level's end, in seconds. */
#define EXIT_DELAY 3.0f

/* The game's functions, by their slots; NULL outside InitializeDLL and ShutdownDLL. */
extern void **Table;

/* A caption and its longer form on the HUD, for every player. */
void Welcome(const char *message, const char *message2);
/* The level's goal is complete: the view fades to white over the text and the level ends with it, or it
 * ends at once where the game has no canned cinematics. */
void GoalComplete(const char *text);

#endif
