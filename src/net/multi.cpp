#include "net/multi.h"

#include "core/trace.h"

// TODO: the message protocol comes with multiplayer and networking.
uint32_t NetGameFlags = 0;
bool NetIsClient = false;
int LocalJoinState = JOIN_STATE_PLAYING;

void multi_DoFrame() { trace_Record("multi_DoFrame"); }
void multi_SendEndPlayerDeath() { trace_Record("multi_SendEndPlayerDeath"); }
