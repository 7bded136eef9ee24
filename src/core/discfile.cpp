#include "core/discfile.h"

#include <cstdio>
#include <sys/stat.h>

#include "core/init.h"
#include "core/misc/error.h"
#include "core/trace.h"

const char *app_FindDiscFile(const char *name) {
    trace_Record("app_FindDiscFile");
    static char path[300];
    if (!name || !name[0])
        return nullptr;
    if (text_FormatBounded(path, sizeof path, "%s/%s", BaseDirectory, name) < 0)
        return nullptr;
    struct stat st;
    return stat(path, &st) == 0 ? path : nullptr;
}
