#include "net/multiui.h"

#include "core/trace.h"

#include <cstdio>
#include <cstring>

#include "core/args.h"
#include "net/multidll.h"

char AutoConnectAddress[AUTOCONNECT_ADDRESS_SIZE] = {};
char AutoConnectPort[AUTOCONNECT_PORT_SIZE] = {};

// TODO: the multiplayer menus and the other connection services come with the multiplayer menus.
int multiui_ConnectionMenu() {
    trace_Record("multiui_ConnectionMenu");
    return 0;
}
int multiui_StartQuillmarOnline() {
    trace_Record("multiui_StartQuillmarOnline");
    return 0;
}
namespace {
// The address and port texts from "ip" and "port", or from an option's value "ADDRESS[:PORT]"; false,
// the texts left as they were, when neither is on the command line; false also when a text does not fit.
bool TakeAddress(const char *option) {
    if (int ip = args_Find("ip")) {
        AutoConnectPort[0] = 0;
        const char *address = args_Value(ip + 1);
        if (std::strlen(address) >= AUTOCONNECT_ADDRESS_SIZE) return false;
        std::snprintf(AutoConnectAddress, AUTOCONNECT_ADDRESS_SIZE, "%s", address);
        if (int port = args_Find("port")) {
            const char *text = args_Value(port + 1);
            if (std::strlen(text) >= AUTOCONNECT_PORT_SIZE) return false;
            std::snprintf(AutoConnectPort, AUTOCONNECT_PORT_SIZE, "%s", text);
        }
        return true;
    }
    int at = args_Find(option);
    if (!at) return false;
    const char *value = args_Value(at + 1);
    const char *colon = std::strchr(value, ':');
    size_t length = colon ? static_cast<size_t>(colon - value) : std::strlen(value);
    if (length >= AUTOCONNECT_ADDRESS_SIZE || (colon && std::strlen(colon + 1) >= AUTOCONNECT_PORT_SIZE))
        return false;
    std::memcpy(AutoConnectAddress, value, length);
    AutoConnectAddress[length] = 0;
    std::snprintf(AutoConnectPort, AUTOCONNECT_PORT_SIZE, "%s", colon ? colon + 1 : "");
    return true;
}
} // namespace

int multiui_StartDirectIp() {
    trace_Record("multiui_StartDirectIp");
    MultiModuleGoAhead = 0;
    if (!TakeAddress("-directip")) return 0;
    if (!multidll_Load("Direct TCP~IP")) return 0;
    multidll_Call(6);
    return MultiModuleGoAhead;
}
int multiui_StartSecondService() {
    trace_Record("multiui_StartSecondService");
    return 0;
}
int multiui_ModuleValue() {
    return 0;
}
