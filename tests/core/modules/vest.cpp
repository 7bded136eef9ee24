// A stand-in vest module for the vest tests: it keeps what it was given for the test to read.
#include <cstring>

namespace {
int InitResult = 1;
int Inits = 0, Shutdowns = 0;
void *InitInfo[2] = {};
unsigned char Records[16][80];
int RecordCount = 0;
} // namespace

extern "C" int IntelliVIBE_Initialize(void **info) {
    Inits++;
    InitInfo[0] = info[0];
    InitInfo[1] = info[1];
    return InitResult;
}
extern "C" void IntelliVIBE_Shutdown() {
    Shutdowns++;
}
extern "C" void IntelliVIBE_DoQuaterFrame(const unsigned char *record) {
    if (RecordCount < 16) std::memcpy(Records[RecordCount], record, 80);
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
    return InitInfo[i];
}
extern "C" const unsigned char *vest_Record(int i) {
    return Records[i];
}
