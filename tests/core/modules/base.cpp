// Supplies the 41 to which probe_Needs adds one.
extern "C" int probe_Base() {
    return 41;
}
