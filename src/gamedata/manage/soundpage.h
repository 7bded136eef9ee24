// Sound pages: every named sound of the game, and the way other pages turn a sound name into an index.
#pragma once

#include "audio/soundtable.h"
#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"

struct SoundPage {
    SoundDef sound;
    char sample_name[PAGENAME_LEN];
};

bool soundpage_Read(CFILE *file, SoundPage &page);
bool soundpage_LoadFromTable(const char *name, SoundPage &page, int offset);
// The sound's index, loading its page from the table being read (from file's position, or the start).
int soundpage_FindOrLoad(const char *name, CFILE *file);
int soundpage_AllocAssign(SoundPage &page, CFILE *file);
bool soundpage_Assign(SoundPage &page, int index, CFILE *file);
void soundpage_HandleMain(CFILE *file, bool overwrite);
void soundpage_HandleLocal(CFILE *file);
