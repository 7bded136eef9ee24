#include "net/multiui.h"

#include "core/trace.h"

char AutoConnectAddress[AUTOCONNECT_ADDRESS_SIZE] = {};
char AutoConnectPort[AUTOCONNECT_PORT_SIZE] = {};

// TODO: the multiplayer menus and connection services come with multiplayer.
int multiui_ConnectionMenu() {
    trace_Record("multiui_ConnectionMenu");
    return 0;
}
int multiui_StartQuillmarOnline() {
    trace_Record("multiui_StartQuillmarOnline");
    return 0;
}
int multiui_StartDirectIp() {
    trace_Record("multiui_StartDirectIp");
    return 0;
}
int multiui_StartSecondService() {
    trace_Record("multiui_StartSecondService");
    return 0;
}
int multiui_ModuleValue() {
    return 0;
}
