// The current pilot, its mission progress, and the pilot selection dialog's working parts.
#pragma once

#include <string>
#include <vector>

#include "frontend/pilotprofile.h"

// The file name of the pilot chosen last ("Default_pilot" in the settings), one blank when none.
extern char DefaultPilotName[260];

// Sets up the current pilot and registers its writing and freeing at exit.
void pilot_InitCurrent();
void pilot_ShutdownCurrent();
// Brings the current pilot's record of the running single-player mission up to date and writes the pilot;
// with registerOnly the record is only made.
void pilot_RecordMissionProgress(bool registerOnly);
void pilot_NoteMissionPlayed(PilotProfile *pilot, const char *mission);
int pilot_HighestLevel(PilotProfile *pilot, const char *mission);
uint32_t pilot_StoredShipMask(PilotProfile *pilot, const char *mission);
// Copies the current pilot's name (empty when none); out holds 20 bytes.
void pilot_CurrentPilotName(char *out);

// The pilot selection dialog ------------------------------------------------------------------------------

// One pilot file of the base directory and the name of the pilot in it.
struct PilotListEntry {
    std::string file;
    std::string name;
};

// The boxes the dialog asks the player through; each may be null, and then answers as a cancelled box.
struct PilotDialogBoxes {
    // The text edited in place (at most size - 1 characters); false when cancelled.
    bool (*askText)(const char *title, char *text, int size);
    // Kind 1 a notice, 3 a Yes/No question (true for Yes).
    bool (*showMessage)(const char *title, const char *text, int kind);
    // The index of the entry picked from the pilot names, or -1 for Cancel.
    int (*pickFile)(const char *title, const std::vector<std::string> &names);
    // The controller configuration on its controller (87) or keyboard (88) page.
    void (*controllerMenu)(int page);
    // The pilot configuration dialog.
    bool (*editPilot)(PilotProfile *pilot);
    // The face picture dialog.
    void (*facePicture)(PilotProfile *pilot);
};
extern PilotDialogBoxes PilotBoxes;

// What the dialog shows and edits while it is up.
struct PilotDialogState {
    std::vector<PilotListEntry> list;
    int selected = -1;
    bool firstSelection = true;
    bool building = false;
    int page = 80;
    // The settings page's values.
    int difficulty = 1;
    bool profanityFilter = true;
    bool audioTaunts = false;
    std::string shownName;
    // The pilot file the dialog started with (empty when none existed).
    std::string startingFile;
};
extern PilotDialogState PilotDialog;
// The pilot selected in the list while the dialog is up, and the dialogs' scratch pilot.
extern PilotProfile WorkingPilot;
extern PilotProfile ScratchPilot;

// The dialog's results besides OK (238) and Cancel (239).
enum : int {
    PILOTDLG_LIST = 80,
    PILOTDLG_ACTIVATED = 81,
    PILOTDLG_DELETE = 82,
    PILOTDLG_CREATE = 83,
    PILOTDLG_SETTINGS = 84,
    PILOTDLG_EDIT = 85,
    PILOTDLG_PICTURE = 86,
    PILOTDLG_CONTROLLER = 87,
    PILOTDLG_KEYBOARD = 88,
    PILOTDLG_COPY = 89,
};

void pilot_ChoosePilotDialog();
// The dialog without its window: opening, one result acted on (true when the dialog closes), closing.
void pilot_DialogOpen();
bool pilot_DialogAct(int result);
void pilot_DialogClose();

// The pilot files of the base directory in name order: kind 0 ".plt", 1 ".plt" then ".pld", 2 ".pld";
// a name equal to `excluded` (case ignored) is skipped, and so is a file that does not read.
std::vector<PilotListEntry> pilot_ListFiles(const char *excluded, int kind);
// Lists kind 0 into the dialog, selecting the index, then the entry of `file` when it is listed.
void pilot_FillPilotList(int index, const char *file);
void pilot_ListSelect(int index);
bool pilot_CreatePilot(PilotProfile *pilot, bool insist);
void pilot_OfferControlPresets(PilotProfile *pilot);
bool pilot_PickPilotFile(PilotProfile *pilot, bool preset, const std::vector<PilotListEntry> &files);
bool pilot_CopyControls(const PilotProfile *from, PilotProfile *to);
bool pilot_DeletePilotFile(PilotProfile *pilot);
// The characters a file name cannot hold become "_"; leading blanks go.
void pilot_CleanFileName(char *text);
