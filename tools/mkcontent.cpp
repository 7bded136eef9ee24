// mkcontent DATA_DIR: builds the sample data set the game runs on into DATA_DIR, then records its sample
// demo on it.
#include <cstdio>
#include <string>

#include "content/content.h"
#include "content/demos.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkcontent DATA_DIR\n");
        return 2;
    }
    std::string error;
    if (!h3content::content_Build(argv[1], &error) || !h3content::content_RecordSampleDemo(argv[1], &error)) {
        std::fprintf(stderr, "mkcontent: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
