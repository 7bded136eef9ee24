// The pilot picture library: face pictures in the archive "PPics.Hog", filed under common first names in
// its index "PPics.idx". A pilot file keeps only the chosen picture's 16-bit id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PilotProfile;

constexpr int PILOTPICS_MAX_COUNT = 65535;
constexpr int PILOTPICS_NAME_LENGTH = 19;

// True when the library is open (a second call answers at once); registers pilotpics_Close at exit.
bool pilotpics_Open();
void pilotpics_Close();
bool pilotpics_IsOpen();
int pilotpics_CountForName(const char *name);
// Iterate the ids filed under a name: false with id -1 at the end.
bool pilotpics_FindFirst(const char *name, int *id);
bool pilotpics_FindNext(int *id);
void pilotpics_EndFind();
// Copies the name filed with the id (at most size - 1 characters).
bool pilotpics_NameById(uint16_t id, char *out, int size);
// A bitmap handle; 0 when the picture cannot be loaded, -1 when the library is closed or the id unknown.
int pilotpics_LoadPicture(uint16_t id);
// The record number of an id, or -1.
int pilotpics_FindById(uint16_t id);
// The index-file position of the id's record, or -1.
int pilotpics_RecordById(uint16_t id);
// The index-file position of the first record of a name, or -1.
int pilotpics_FindName(const char *name);

// The picture dialog's list: entry 0 is "no picture" (id -1), then one entry per picture of the pilot's
// name; `selected` is the entry of the pilot's current picture (0 when none).
struct PilotPictureList {
    std::vector<std::string> texts;
    std::vector<int> ids;
    int selected = 0;
};
PilotPictureList pilot_PictureEntries(const PilotProfile &pilot);
// Lets the player choose the pilot's picture; with none filed under the pilot's name the pilot gets none.
void pilot_FacePictureDialog(PilotProfile *pilot);
// The picture dialog's list moved to the entry: shows its picture, or the blank one (and entry 0) for an
// entry without a picture that loads.
void pilot_PictureSelect(int index);
