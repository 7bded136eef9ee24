// The pilot configuration dialog: the ship shown turning with the pilot's logo on it, the logo and the four
// audio taunts chosen from the files imported into the custom directories, the imports (pictures, frame
// lists and WAV files, each stored under a name tagged with the CRC-32 of its contents), and the eight
// message texts.
#pragma once

#include <cstdint>

class PilotProfile;

// The dialog for the pilot; true when OK closed it.
bool pilot_EditPilotDialog(PilotProfile *pilot);
// The eight message texts; OK copies them into the pilot.
void pilot_MessageTextsDialog(PilotProfile *pilot);

// The custom directories under the base directory ("custom/graphics", "custom/sounds"); out holds 260.
void pilot_CustomGraphicsDir(char *out);
void pilot_CustomSoundsDir(char *out);

// Loads the picture, makes it 64 x 64 and stores it as a kgf in the custom graphics directory under its
// base name tagged with the CRC of the stored picture; the target's full path into out. False, with nothing
// left behind, when the picture cannot be read or stored.
bool pilot_ImportLogoImage(const char *source, char *out, int size);
// The imports behind the dialog's buttons, given the file the player chose: a frame list stored as a kaf
// clip, a WAV file converted to a taunt, each under its CRC-tagged name; the outcome is shown in a box.
bool pilot_ImportAnimatedLogo(const char *frameList);
bool pilot_ImportTaunt(const char *wav);
// The bare name of the file (which must exist on disk) with the CRC tag of its contents in place of any
// old one; the second form tags another name with the file's CRC.
bool pilot_CrcTaggedName(const char *file, char *out, int size);
bool pilot_CrcTaggedNameFor(const char *file, const char *name, char *out, int size);
// The path with the tag of its base name removed: "_" and eight hexadecimal digits that do not all read 0.
void pilot_StripCrcTag(const char *path, char *out, int size);
// Eight hexadecimal digits as a number; 0 when the text does not start with eight of them.
uint32_t pilot_ParseHex8(const char *text);

// The bare names of the files matching the wildcard (a path with "*" in its name), packed one after another
// each ended by a zero, as many as fit in the buffer; *count gets how many were packed. Returns the bytes
// every name needs, so that a caller whose buffer was too small can grow it and pack again.
int pilot_ListFilesPacked(const char *wildcard, char *buffer, int size, int *count);
// The bytes every matching name needs packed, and how many names match.
int pilot_CountFilesPacked(const char *wildcard, int *count);
// Name n of a buffer holding count packed names; null outside them.
const char *pilot_PackedNameAt(int n, const char *buffer, int count);
// The "*.ksf" names of the custom sounds directory, packed; as pilot_ListFilesPacked.
int pilot_ListTauntFiles(char *buffer, int size, int *count);
// Deletes a listed file of the custom graphics or sounds directory: a bare name that a listing of the
// directory holds, nothing else. True when it was deleted.
bool pilot_DeleteLogoFile(const char *name);
bool pilot_DeleteTauntFile(const char *name);

// The dialog's lists, refilled from the directories with the pilot's choice selected (while it is up).
void pilot_FillLogoList();
void pilot_FillTauntLists();
