#include "core/ddio/serial.h"

#include "core/trace.h"

void serialout_Open(int) {
    trace_Record("serialout_Open");
}
void serialout_SendGameState(int) {
    trace_Record("serialout_SendGameState");
}
void serialout_SendControls(const PlayerControls *) {
    trace_Record("serialout_SendControls");
}
