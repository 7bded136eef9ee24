#include "core/cfile/cfile.h"

#include <cstring>

#include "core/mem/mem.h"

CFILE *cfile_OpenFile(const char *name, const char *mode) {
    char sysmode[3] = {mode[0], mode[0] == 'w' ? (mode[1] ? mode[1] : 'b') : 'b', 0};
    FILE *f = std::fopen(name, sysmode);
    if (!f)
        return nullptr;
    CFILE *cf = static_cast<CFILE *>(mem_malloc(sizeof(CFILE)));
    cf->name = mem_strdup(name);
    cf->file = f;
    cf->lib_handle = -1;
    cf->size = 0;
    cf->lib_offset = 0;
    cf->position = 0;
    cf->flags = (mode[0] == 'w' ? CF_WRITING : 0) | (mode[1] == 't' ? CF_TEXT : 0);
    return cf;
}

void cfile_CloseFile(CFILE *file) {
    if (!file)
        return;
    std::fclose(file->file);
    mem_free(file->name);
    mem_free(file);
}

int cfile_WriteLine(CFILE *file, const char *text) {
    size_t n = std::strlen(text);
    std::fwrite(text, 1, n, file->file);
    std::fputc((file->flags & CF_TEXT) ? '\n' : 0, file->file);
    file->position += static_cast<int>(n) + 1;
    return static_cast<int>(n) + 1;
}
