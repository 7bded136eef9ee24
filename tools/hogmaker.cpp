// hogmaker OUT.hog FILE...: packs files into a HOG2 archive, each under its own name without folders.
#include <cstdio>
#include <string>
#include <vector>

#include "writers/hog2writer.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hogmaker OUT.hog FILE...\n");
        return 2;
    }
    std::vector<std::string> files(argv + 2, argv + argc);
    std::string error;
    if (!h3writers::hog2_WriteFiles(argv[1], files, &error)) {
        std::fprintf(stderr, "hogmaker: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
