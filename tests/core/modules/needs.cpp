// A module that needs a library its loader cannot find (built without a search path to it).
extern "C" int probe_Base();
extern "C" int probe_Needs() {
    return probe_Base() + 1;
}
