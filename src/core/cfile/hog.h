// HOG2 archives: the file layer's side of mounted archives (the public calls are in cfile.h).
#pragma once

#include <cstdio>

struct CFILE;

// Looks for the name in every mounted archive, newest first.
CFILE *open_file_in_lib(const char *name);
// A member's stream on close: kept as its archive's cached stream when that is empty, else closed.
void hog_ReleaseStream(int handle, FILE *stream);
// The order of an archive's directory: A-Z lowered, then bytes compared unsigned.
int hog_CompareNames(const char *a, const char *b);
