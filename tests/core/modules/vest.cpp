// A stand-in vest module for the vest tests: it keeps what it was given for the test to read.
#include <cstring>

#include "vestapi.h"

namespace {
int InitResult = 1;
int Inits = 0, Shutdowns = 0;
VestInitInfo InitInfo = {};
VestFrameRecord Records[16];
int RecordCount = 0;
} // namespace

extern "C" int IntelliVIBE_Initialize(VestInitInfo *info) {
    Inits++;
    InitInfo = *info;
    return InitResult;
}
extern "C" void IntelliVIBE_Shutdown() {
    Shutdowns++;
}
extern "C" void IntelliVIBE_DoQuaterFrame(const VestFrameRecord *record) {
    if (RecordCount < 16) std::memcpy(&Records[RecordCount], record, sizeof *record);
    RecordCount++;
}

// For the tests.
extern "C" void vest_Reset(int initResult) {
    InitResult = initResult;
    Inits = Shutdowns = RecordCount = 0;
}
extern "C" int vest_Count(int which) {
    return which == 0 ? Inits : which == 1 ? Shutdowns : RecordCount;
}
extern "C" void *vest_InitInfo(int i) {
    return i == 0 ? InitInfo.window : InitInfo.instance;
}
extern "C" const unsigned char *vest_Record(int i) {
    return reinterpret_cast<const unsigned char *>(&Records[i]);
}
