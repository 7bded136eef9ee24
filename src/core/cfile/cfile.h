// The file layer: every file the program reads or writes, from disk or from a HOG2 archive member.
#pragma once

#include <cstdio>

struct CFILE {
    char *name;
    FILE *file;
    int lib_handle;
    int size;
    int lib_offset;
    int position;
    int flags;
};

enum : int { CF_TEXT = 1, CF_WRITING = 2 };

// TODO: search directories, archives, typed reads and writes, cfile_error, text reading, seek, copy
// and CRC come with the file layer. Until then only plain paths are opened.
CFILE *cfile_OpenFile(const char *name, const char *mode);
void cfile_CloseFile(CFILE *file);
int cfile_WriteLine(CFILE *file, const char *text);
