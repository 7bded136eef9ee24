// Robot AI.
#pragma once

#include "objects/player.h"

struct Object;

constexpr int AIE_GUIDEBOT_COMMAND = 16;

// A command to a robot: {kind, command, data}.
struct AiCommand {
    int kind;
    int command;
    void *data;
};

// Robots counted by the AI this frame (for the music); cleared at the start of every rendered frame.
extern int AiFrameRobotCount;
// Each player's guide-bot, or its carried object.
extern int GuideBotHandles[MAX_PLAYERS];

// The last event delivered and its command record.
// TODO: goes when the AI receives events itself.
extern int AiLastEvent;
extern AiCommand AiLastCommand;

void ai_NotifyAllFrame();
void ai_DeliverEvent(Object *obj, int event, void *record);
// Clears the AI's per-frame counts.
void ai_ClearFrameCounts();
// Level start: the robots and the per-player guide-bot handles.
void ai_SetUpLevelRobots();

struct AiSettings;
// A new robot's AI record from its definition's AI defaults.
void ai_SetupRecord(Object *obj, const AiSettings *defaults);
// The animation state the AI record is in; -1 without one.
int ai_CurrentAnimState(const Object *obj);
