// What the machine the tests run on can give, found without the project's own code: a test may skip for
// what the machine lacks, never because the project's code failed at something the machine can do.
#pragma once

#include <gtest/gtest.h>

#include <glob.h>

#include <cstdlib>
#include <cstring>

// Mesa's software driver gives SDL's off-screen video an OpenGL context; where it is installed, a context
// that could not be had is the project's fault. CI installs it, so there it is never a reason to skip.
inline bool machine_HasOffscreenGl() {
    if (const char *ci = std::getenv("CI"); ci && std::strcmp(ci, "true") == 0) return true;
    static const int has = [] {
        for (const char *pattern : {"/usr/lib/*/dri/swrast_dri.so", "/usr/lib/*/dri/kms_swrast_dri.so",
                                    "/usr/lib/dri/swrast_dri.so"}) {
            glob_t found{};
            bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
            globfree(&found);
            if (any) return 1;
        }
        return 0;
    }();
    return has != 0;
}

// Ends the test when `ready` is false: a failure where the machine has OpenGL, else a skip.
#define REQUIRE_OPENGL(ready)                                                                                \
    do {                                                                                                     \
        if (!(ready)) {                                                                                      \
            if (machine_HasOffscreenGl()) FAIL() << "no OpenGL context although the machine can give one";   \
            GTEST_SKIP() << "no OpenGL context can be had here";                                             \
        }                                                                                                    \
    } while (0)
