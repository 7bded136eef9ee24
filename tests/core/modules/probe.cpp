// A module for the loader's tests: one function to bind and call.
extern "C" int probe_Add(int a, int b) {
    return a + b;
}
