#include "net/updates.h"

#include "core/trace.h"

void multi_RespawnPowerups() {
    trace_Record("multi_RespawnPowerups");
}
void multi_SendPowerupPositions() {
    trace_Record("multi_SendPowerupPositions");
}
void multi_UpdateFireRooms() {
    trace_Record("multi_UpdateFireRooms");
}
void multi_CollectMovingObjects(int) {
    trace_Record("multi_CollectMovingObjects");
}
void multi_SendPlayerUpdates(int) {
    trace_Record("multi_SendPlayerUpdates");
}
void multi_SendObjectUpdates(int) {
    trace_Record("multi_SendObjectUpdates");
}
void multi_SendConnectionSpeedRequest(int) {
    trace_Record("multi_SendConnectionSpeedRequest");
}
