#include "gamedata/model/polymodel.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "core/trace.h"

namespace {
// TODO: sub-objects, points, textures and the kof reader come with polygon models; until then a slot
// holds the model's name and its uses.
struct ModelSlot {
    char name[36];
    int uses;
};
ModelSlot Models[MAX_POLY_MODELS];
} // namespace

PolyModel PolyModels[MAX_POLY_MODELS];

PolyModel *polymodel_Get(int model) {
    if (model < 0 || model >= MAX_POLY_MODELS || Models[model].uses <= 0) return nullptr;
    return &PolyModels[model];
}

void polymodel_ClearAll() {
    trace_Record("polymodel_ClearAll");
    std::memset(Models, 0, sizeof Models);
    std::memset(PolyModels, 0, sizeof PolyModels);
}
void polymodel_PageIn(int) {
    trace_Record("polymodel_PageIn");
}
void polymodel_FreeData(int) {
    trace_Record("polymodel_FreeData");
}

int polymodel_LookupByName(const char *name) {
    for (int i = 0; i < MAX_POLY_MODELS; i++)
        if (Models[i].uses > 0 && strcasecmp(Models[i].name, name) == 0) return i;
    return -1;
}

int polymodel_LoadByName(const char *path, int deferRead) {
    char file[DDIO_MAX_PATH], ext[DDIO_MAX_PATH], name[36];
    ddio_SplitFullPath(path, nullptr, file, ext);
    std::snprintf(name, sizeof name, "%.30s%.5s", file, ext);
    int found = polymodel_LookupByName(name);
    if (found >= 0) {
        Models[found].uses++;
        return found;
    }
    if (!deferRead) {
        CFILE *f = cfile_OpenFile(path, "rb");
        if (!f) return -1;
        cfile_CloseFile(f);
    }
    for (int i = 0; i < MAX_POLY_MODELS; i++) {
        if (Models[i].uses) continue;
        std::strcpy(Models[i].name, name);
        Models[i].uses = 1;
        return i;
    }
    return -1;
}

void polymodel_Release(int model) {
    if (model < 0 || model >= MAX_POLY_MODELS || Models[model].uses <= 0) return;
    if (--Models[model].uses == 0) {
        Models[model].name[0] = 0;
        PolyModels[model] = PolyModel{};
    }
}

int polymodel_UseCount(int model) {
    if (model < 0 || model >= MAX_POLY_MODELS) return 0;
    return Models[model].uses;
}
