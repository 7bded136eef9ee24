/*
 * Keeps the current pilot's mission records in its profile file and runs the dialog that lists,
 * creates, deletes and chooses pilot files. The dialog's logic works on the shared PilotDialog
 * state and asks the player through the function pointers in PilotBoxes, so it can run without its
 * window. pilot_ChoosePilotDialog puts the window around it: for a menu result, the gadget values
 * go into PilotDialog, pilot_DialogAct acts on them, and the state goes back to the gadgets.
 * WorkingPilot is the selected list entry with edits not yet written, ScratchPilot serves single
 * actions, and CurrentPilot is the pilot the game plays with. pilot_DialogOpen has to run before
 * the first pilot_DialogAct, and pilot_DialogClose after the last.
 */
#include "frontend/pilot.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/audiotaunts.h"
#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/controls/controls.h"
#include "core/ddio/winfile.h"
#include "core/errors/exithandlers.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/ctlconfig.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuisheet.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilotconfig.h"
#include "frontend/pilotpics.h"
#include "frontend/ui/uilist.h"
#include "core/gamestate.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "mission/cheat.h"
#include "mission/mission.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/weapon.h"

char DefaultPilotName[260] = " ";

// The profile is reset before the exit handler is registered, because the handler writes whatever
// CurrentPilot holds at that moment.
void pilot_InitCurrent() {
    trace_Record("pilot_InitCurrent");
    pilot_ResetProfile(&CurrentPilot);
    exit_Register(pilot_ShutdownCurrent);
}

// The write has to come before the wipe, which would otherwise clear the data that is to be saved.
void pilot_ShutdownCurrent() {
    CurrentPilot.WriteFile(false);
    CurrentPilot.Wipe(false);
}

// The record is found by mission name and made when missing. Multiplayer games return before
// anything is touched, so nothing is written for them.
void pilot_RecordMissionProgress(bool registerOnly) {
    trace_Record("pilot_RecordMissionProgress");
    if (GameModeFlags & GM_MULTI) return;
    const MissionState &m = Current_mission;
    int index = CurrentPilot.MissionIndex(m.name);
    // The index is looked up a second time after the append. It can still be negative if the
    // record was not taken, which is why the update below tests it again.
    if (index < 0) {
        PilotMissionRecord fresh;
        fresh.ship_mask = DefaultShipMask;
        std::snprintf(fresh.name, sizeof fresh.name, "%.*s", int(sizeof fresh.name) - 1, m.name);
        CurrentPilot.AppendMission(fresh);
        index = CurrentPilot.MissionIndex(m.name);
    }
    if (!registerOnly && index >= 0) {
        PilotMissionRecord record;
        CurrentPilot.MissionAt(index, &record);
        // Levels count from 1 here, while the array counts from 0. The first level flagged final
        // ends the mission: with 5 levels and the flag on index 2, endLevel is 3. Without level
        // data or a flag it stays at num_levels.
        int endLevel = m.num_levels;
        for (int i = 0; m.levels && i < m.num_levels; i++)
            if (m.levels[i].flags & LVLFLAG_FINAL) {
                endLevel = i + 1;
                break;
            }
        // The last level does not raise highest_level; it sets finished below instead. With
        // endLevel 3 and a stored 1, playing level 2 stores 2, and playing level 3 leaves the 2
        // and marks the mission finished. The ship mask is stored in the same step, so it belongs
        // to the highest level reached.
        if (m.cur_level > record.highest_level && !CheatUsed && m.cur_level < endLevel) {
            record.highest_level = uint8_t(m.cur_level);
            record.ship_mask = Players[0].allowed_ships;
        }
        if (m.cur_level == endLevel) record.finished = true;
        CurrentPilot.ReplaceMission(index, record);
    }
    // The profile is written in both modes, so a freshly made record reaches the file even with
    // registerOnly.
    pilot_WriteProfile(&CurrentPilot, false);
}

// The record is fetched into a local, changed and put back with ReplaceMission; changing the local
// alone would have no effect on the profile. A mission without a record is not counted, since
// pilot_RecordMissionProgress is what makes records.
void pilot_NoteMissionPlayed(PilotProfile *pilot, const char *mission) {
    if (!pilot) return;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    record.play_count++;
    pilot->ReplaceMission(index, record);
    pilot_WriteProfile(pilot, false);
}

// The two failures give different answers: 1 when there is no pilot, 0 when the pilot has no
// record of the mission.
int pilot_HighestLevel(PilotProfile *pilot, const char *mission) {
    if (!pilot) return 1;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return 0;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    return record.highest_level;
}

// Answers like pilot_HighestLevel: a mask of 1 without a pilot, 0 without a record, otherwise the
// mask saved with the highest level.
uint32_t pilot_StoredShipMask(PilotProfile *pilot, const char *mission) {
    if (!pilot) return 1;
    int index = pilot->MissionIndex(mission);
    if (index < 0) return 0;
    PilotMissionRecord record;
    pilot->MissionAt(index, &record);
    return record.ship_mask;
}

// A null out is ignored; otherwise the buffer has to hold PILOT_NAME_LENGTH + 1 bytes, terminator
// included.
void pilot_CurrentPilotName(char *out) {
    if (out) CurrentPilot.PilotName(out, PILOT_NAME_LENGTH + 1);
}

// The pilot selection dialog ------------------------------------------------------------------------------

namespace {
// Declared here because PilotBoxes below takes its address, while the body stands with the window
// code at the end.
int PickWindow(const char *title, const std::vector<std::string> &names);

// The text box edits at most size - 1 characters, so the terminator always fits.
bool AskTextBox(const char *title, char *text, int size) {
    // A size of 1 has room for the terminator alone, so it counts as a cancelled box and nothing
    // is asked.
    return size > 1 && newui_AskText(title, text, size - 1, true);
}

// The controller (87) or keyboard (88) button opens the binding pages on its page.
void OpenControllerMenu(int result) {
    ctlconfig_ControllerMenu(result == PILOTDLG_KEYBOARD ? CTLCONFIG_PAGE_KEYBOARD
                                                         : CTLCONFIG_PAGE_CONTROLLER);
}
} // namespace

// The initial boxes are the real windows. The initializer goes by position, so its order has to
// follow the fields of PilotDialogBoxes.
PilotDialogBoxes PilotBoxes = {AskTextBox,         newui_ShowMessage,     PickWindow,
                               OpenControllerMenu, pilot_EditPilotDialog, pilot_FacePictureDialog};

PilotDialogState PilotDialog;
// Edits made to this profile stay in memory until pilot_ListSelect runs next and writes them. An
// action that reads the same file into another profile therefore calls pilot_ListSelect first.
PilotProfile WorkingPilot;
// Creating, deleting, copying and picking a preset each overwrite this profile, so its contents
// hold good just within one action.
PilotProfile ScratchPilot;

namespace {

// Looks up both strings by number. Without a message box it returns false, the same as a question
// answered No.
bool Message(int title, int text, int kind = 1) {
    return PilotBoxes.showMessage &&
           PilotBoxes.showMessage(loc_StringById(title), loc_StringById(text), kind);
}

std::string FileOf(const PilotProfile &pilot) {
    char name[DDIO_MAX_PATH];
    pilot.FileName(name, sizeof name);
    return name;
}

std::string NameOf(const PilotProfile &pilot) {
    char name[PILOT_NAME_LENGTH + 1];
    pilot.PilotName(name, sizeof name);
    return name;
}

// Looks in the base directory alone. cfile_Exists has to answer exactly 1; another nonzero answer
// counts as not found.
bool PilotFileExists(const std::string &file) {
    if (file.empty()) return false;
    char path[DDIO_MAX_PATH];
    return ddio_JoinPath(path, BaseDirectory, file.c_str(), nullptr) == 0 && cfile_Exists(path) == 1;
}

// Reading a pilot applies its weapon orders, options and media switches to the game; a pilot read only
// to be listed must leave the game as it was.
struct GameSettingsKeeper {
    int primary[PILOT_WEAPON_ORDERS], secondary[PILOT_WEAPON_ORDERS];
    // The constructor copies the whole of GameOptions into this array, so the two have to keep the
    // same number of elements.
    bool options[3];
    float keyRamp;
    bool taunts;
    PilotMessageFunc message;
    // The constructor takes the snapshot and the destructor puts it back, so the settings return
    // on every way out of the scope that holds the object.
    GameSettingsKeeper() {
        for (int i = 0; i < PILOT_WEAPON_ORDERS; i++) {
            primary[i] = weapon_PrimaryOrderEntry(i);
            secondary[i] = weapon_SecondaryOrderEntry(i);
        }
        std::copy(std::begin(GameOptions), std::end(GameOptions), options);
        keyRamp = KeyRampTime;
        taunts = taunts_IsAllowed();
        message = PilotMessage;
        // A file that does not read is left out of the list with a log line, not a box.
        PilotMessage = PilotLog;
    }
    ~GameSettingsKeeper() {
        for (int i = 0; i < PILOT_WEAPON_ORDERS; i++) {
            weapon_SetPrimaryOrderEntry(i, primary[i]);
            weapon_SetSecondaryOrderEntry(i, secondary[i]);
        }
        std::copy(std::begin(options), std::end(options), GameOptions);
        KeyRampTime = keyRamp;
        taunts_SetAllowed(taunts);
        // The word filter has no saved copy; it is set again from the current pilot's own setting.
        // CurrentPilot therefore has to be loaded before pilots are listed if its setting is to
        // apply.
        grtext_EnableWordFilter(CurrentPilot.ProfanityFilter());
        PilotMessage = message;
    }
};

// Strips blanks and tabs at both ends. For "  Ann " first is 2 and last is 4, so substr(2, 3)
// gives "Ann". Text of nothing but blanks finds no first character and becomes empty.
void Trim(std::string &text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Records the wanted page without touching the window; pilot_ChoosePilotDialog reads it and
// switches the menu.
void ShowPage(int page) {
    PilotDialog.page = page;
}

} // namespace

// Works in place: " a:b" becomes "a_b". Text made up of blanks ends up empty, so a caller has to
// test the result before adding an extension.
void pilot_CleanFileName(char *text) {
    if (!text) return;
    for (char *p = text; *p; p++)
        if (std::strchr("\"*/:<>?\\|", *p)) *p = '_';
    size_t blanks = std::strspn(text, " ");
    // Source and destination overlap, which memmove allows and memcpy does not. The extra byte
    // carries the terminator along.
    std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

// The files of one pattern are sorted among themselves, which puts the ".plt" names before the
// ".pld" names for kind 1. A kind outside 0 to 2 matches no pattern and gives an empty list.
std::vector<PilotListEntry> pilot_ListFiles(const char *excluded, int kind) {
    std::vector<PilotListEntry> out;
    std::vector<const char *> patterns;
    if (kind == 0 || kind == 1) patterns.push_back("*.plt");
    if (kind == 1 || kind == 2) patterns.push_back("*.pld");
    // Has to be in place before the first pilot is read and to live until the function returns,
    // since each read changes the game's settings.
    GameSettingsKeeper keep;
    for (const char *pattern : patterns) {
        char wildcard[DDIO_MAX_PATH], name[DDIO_MAX_PATH];
        if (ddio_JoinPath(wildcard, BaseDirectory, pattern, nullptr) != 0) continue;
        std::vector<std::string> files;
        for (bool more = ddio_ListFirst(wildcard, name); more; more = ddio_ListNext(name))
            if (!excluded || strcasecmp(name, excluded) != 0) files.push_back(name);
        // The names are collected and the listing is ended before the first file is opened for
        // reading.
        ddio_ListEnd();
        std::sort(files.begin(), files.end(), [](const std::string &a, const std::string &b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        for (const std::string &file : files) {
            // A new profile for each file, so nothing read from one pilot carries over to the
            // next.
            PilotProfile pilot;
            pilot.ChangeFileName(file.c_str());
            int result = pilot_ReadProfile(&pilot, false);
            if (result != PILOT_OK) {
                if (PilotLog) {
                    char line[400];
                    std::snprintf(line, sizeof line, "The pilot file %s is left out of the list (%d)",
                                  file.c_str(), result);
                    PilotLog(line);
                }
                continue;
            }
            out.push_back({file, NameOf(pilot)});
        }
    }
    return out;
}

void pilot_FillPilotList(int index, const char *file) {
    PilotDialog.list = pilot_ListFiles(nullptr, 0);
    const int count = int(PilotDialog.list.size());
    // The index is pulled into range: with 3 pilots, 7 selects entry 2, and INT32_MAX selects the
    // last. An empty list gives -1, which callers have to rule out before using it as an index.
    PilotDialog.selected = count ? std::clamp(index, 0, count - 1) : -1;
    if (file)
        for (int i = 0; i < count; i++)
            if (strcasecmp(PilotDialog.list[size_t(i)].file.c_str(), file) == 0) PilotDialog.selected = i;
}

// Writes the previously selected pilot with the settings page's values, then loads the new one and
// takes its values over. Calling it with the index already selected is useful too: it flushes the
// page to the file and reads it back. While the dialog is being built or the list is empty it does
// nothing.
void pilot_ListSelect(int index) {
    PilotDialogState &d = PilotDialog;
    if (d.list.empty() || d.building) return;
    index = std::clamp(index, 0, int(d.list.size()) - 1);
    // Before the first selection the page values are just the defaults of PilotDialogState and
    // belong to no pilot, so they must not be written into one.
    if (!d.firstSelection) {
        // A pilot whose file was just deleted is not written here; writing it would bring the file
        // back.
        if (PilotFileExists(FileOf(WorkingPilot))) {
            WorkingPilot.ChangeDifficulty(d.difficulty);
            WorkingPilot.ChangeProfanityFilter(d.profanityFilter);
            WorkingPilot.ChangeAudioTaunts(d.audioTaunts);
            pilot_WriteProfile(&WorkingPilot, false);
        }
        WorkingPilot.Wipe(true);
    }
    WorkingPilot.ChangeFileName(d.list[size_t(index)].file.c_str());
    pilot_ReadProfile(&WorkingPilot, false);
    d.difficulty = WorkingPilot.DifficultyLevel();
    d.profanityFilter = WorkingPilot.ProfanityFilter();
    d.audioTaunts = WorkingPilot.AudioTaunts();
    // The page's name label holds 64 bytes including the terminator, hence 63 characters.
    d.shownName = NameOf(WorkingPilot).substr(0, 63);
    d.selected = index;
    d.firstSelection = false;
}

// Asks for a name until a file is written, and returns true only then. Cancelling ends it unless
// insist is set, and a disk error ends it even then.
bool pilot_CreatePilot(PilotProfile *pilot, bool insist) {
    // Without a box to ask in, no name can come.
    if (!PilotBoxes.askText) return false;
    for (;;) {
        char typed[PILOT_NAME_LENGTH + 1] = "";
        if (!PilotBoxes.askText(loc_StringById(33), typed, sizeof typed)) {
            // Insisting gives way only to the player's quit (a closed window, the system's end).
            if (insist && !AppQuitRequested) continue;
            return false;
        }
        // A refused name starts the loop over, so the profile is cleared on each attempt before it
        // is filled.
        pilot->Wipe(true);
        std::string name = typed;
        Trim(name);
        char file[DDIO_MAX_PATH];
        std::snprintf(file, sizeof file, "%s", name.c_str());
        // The pilot keeps the name as typed and just the file name is cleaned: "A/B" stays the
        // pilot's name while the file becomes "A_B.plt".
        pilot_CleanFileName(file);
        if (name.empty() || !file[0]) {
            Message(17, 36);
            continue;
        }
        pilot->RenamePilot(name.c_str());
        std::strncat(file, ".plt", sizeof file - std::strlen(file) - 1);
        pilot->ChangeFileName(file);
        // The new profile takes over the bindings the controller reports after the rebuild, one
        // record per entry of ControlFunctionDefs in the same order. Without a controller this
        // step is left out.
        if (Controller) {
            controls_Rebuild();
            for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++) {
                PilotControlRecord &b = pilot->bindings[i];
                b.id = ControlFunctionDefs[i].id;
                Controller->GetBinding(b.id, b.source_kinds, &b.binding, b.flags);
            }
        }
        // Trouble with the name asks again, trouble with the disk gives up. The continue
        // statements act on the surrounding for loop, since a switch has no continue of its own.
        switch (pilot_WriteProfile(pilot, true)) {
        case PILOT_OK:
            return true;
        case PILOT_NO_FILE_NAME:
            Message(17, 36);
            continue;
        case PILOT_EXISTS:
            Message(17, 37);
            continue;
        case PILOT_CANNOT_OPEN:
            Message(34, 35);
            return false;
        case PILOT_FILE_ERROR:
            Message(34, 747);
            return false;
        default:
            Message(34, 748);
            return false;
        }
    }
}

// The box shows names and answers with an index into files, so both lists have to stay in the same
// order. True means that an entry was picked, and preset changes just the title.
bool pilot_PickPilotFile(PilotProfile *pilot, bool preset, const std::vector<PilotListEntry> &files) {
    if (files.empty() || !PilotBoxes.pickFile) return false;
    std::vector<std::string> names;
    for (const PilotListEntry &e : files)
        names.push_back(e.name);
    int picked = PilotBoxes.pickFile(loc_StringById(preset ? 44 : 38), names);
    if (picked < 0 || picked >= int(files.size())) return false;
    pilot->ChangeFileName(files[size_t(picked)].file.c_str());
    pilot_ReadProfile(pilot, false);
    return true;
}

// Without preset files the player is not asked. The controls are copied in memory; for
// WorkingPilot they reach the file at the next pilot_ListSelect.
void pilot_OfferControlPresets(PilotProfile *pilot) {
    std::vector<PilotListEntry> presets = pilot_ListFiles(nullptr, 2);
    if (presets.empty()) return;
    if (pilot_PickPilotFile(&ScratchPilot, true, presets) && PilotFileExists(FileOf(ScratchPilot)))
        pilot_CopyControls(&ScratchPilot, pilot);
}

bool pilot_CopyControls(const PilotProfile *from, PilotProfile *to) {
    if (!from || !to) return false;
    // A source whose name is empty or a single blank counts as no pilot, and the target stays as
    // it was.
    const std::string name = NameOf(*from);
    if (name.empty() || name == " ") return false;
    std::copy(std::begin(from->bindings), std::end(from->bindings), to->bindings);
    std::copy(std::begin(from->mouseSensitivity), std::end(from->mouseSensitivity), to->mouseSensitivity);
    std::copy(std::begin(from->joystickSensitivity), std::end(from->joystickSensitivity),
              to->joystickSensitivity);
    to->keyRamp = from->keyRamp;
    to->controlFlags = from->controlFlags;
    to->mouseLook = from->mouseLook;
    // The fields above are assigned directly and not through the profile's own methods, so the
    // profile has to be marked as changed here.
    to->SetChanged();
    return true;
}

bool pilot_DeletePilotFile(PilotProfile *pilot) {
    if (!pilot) return false;
    char file[DDIO_MAX_PATH];
    pilot->FileName(file, sizeof file);
    // A profile without a file name gets one built from its pilot name, by the same cleaning and
    // extension that pilot_CreatePilot uses.
    if (!file[0]) {
        pilot->PilotName(file, PILOT_NAME_LENGTH + 1);
        pilot_CleanFileName(file);
        if (!file[0]) return false;
        std::strncat(file, ".plt", sizeof file - std::strlen(file) - 1);
    }
    char path[DDIO_MAX_PATH];
    return ddio_JoinPath(path, BaseDirectory, file, nullptr) == 0 && ddio_RemoveFile(path);
}

void pilot_DialogOpen() {
    PilotDialog = PilotDialogState{};
    PilotDialog.building = true;
    // The current pilot is loaded before any listing, because both the restored word filter and
    // the starting file further down are taken from it.
    if (PilotFileExists(DefaultPilotName)) {
        CurrentPilot.ChangeFileName(DefaultPilotName);
        pilot_ReadProfile(&CurrentPilot, false);
    }
    ShowPage(PILOTDLG_LIST);
    PilotDialog.building = false;
    // With no pilot on disk one has to be made, and the dialog then starts on its settings page.
    // If that fails, the list stays empty and the list page is shown.
    if (pilot_ListFiles(nullptr, 0).empty() && pilot_CreatePilot(&ScratchPilot, true)) {
        pilot_FillPilotList(INT32_MAX, nullptr);
        pilot_ListSelect(PilotDialog.selected);
        pilot_OfferControlPresets(&WorkingPilot);
        ShowPage(PILOTDLG_SETTINGS);
    }
    const std::string current = FileOf(CurrentPilot);
    pilot_FillPilotList(std::max(PilotDialog.selected, 0), current.c_str());
    // Stays empty when the current pilot has no file. Cancel uses this name to go back to the
    // pilot the dialog started with.
    if (PilotFileExists(current)) PilotDialog.startingFile = current;
    // After a first pilot was created above, this is a second selection, and it also writes the
    // preset controls copied into WorkingPilot.
    if (!PilotDialog.list.empty()) pilot_ListSelect(PilotDialog.selected);
}

// Acts on one menu result. True comes back for a choice made with OK or by activating an entry,
// and for a Cancel that could return to the starting pilot.
bool pilot_DialogAct(int result) {
    PilotDialogState &d = PilotDialog;
    const bool havePilots = !d.list.empty();
    switch (result) {
    case PILOTDLG_ACTIVATED:
    case 238: {
        if (!havePilots) {
            Message(17, 18);
            ShowPage(PILOTDLG_LIST);
            return false;
        }
        // Selecting the entry again writes the settings page to the file, which CurrentPilot then
        // reads. Without it the game would get the settings from before the edits.
        pilot_ListSelect(d.selected);
        const std::string file = d.list[size_t(d.selected)].file;
        CurrentPilot.ChangeFileName(file.c_str());
        pilot_ReadProfile(&CurrentPilot, true);
        std::snprintf(DefaultPilotName, sizeof DefaultPilotName, "%s", file.c_str());
        return true;
    }
    case PILOTDLG_DELETE: {
        if (!havePilots) return false;
        // The position is kept so that the entry after the deleted one moves into its place.
        // Deleting the last of 3 entries gives position 2, which the refill pulls back to 1.
        const int position = d.selected;
        ScratchPilot.Wipe(true);
        ScratchPilot.ChangeFileName(d.list[size_t(position)].file.c_str());
        // The pilot is read so that the question can show its name, which can differ from its file
        // name.
        pilot_ReadProfile(&ScratchPilot, false);
        char question[200];
        loc_Format(question, sizeof question, 19, NameOf(ScratchPilot).c_str());
        if (PilotBoxes.showMessage && PilotBoxes.showMessage(loc_StringById(20), question, 3))
            pilot_DeletePilotFile(&ScratchPilot);
        pilot_FillPilotList(position, nullptr);
        if (!d.list.empty()) pilot_ListSelect(d.selected);
        return false;
    }
    case PILOTDLG_CREATE:
        // When there is no pilot at all the player has to make one, so an empty list turns into
        // insist.
        if (pilot_CreatePilot(&ScratchPilot, !havePilots)) {
            const std::string file = FileOf(ScratchPilot);
            pilot_FillPilotList(d.selected, file.c_str());
            // Saves the settings of the pilot selected so far, then loads the new one. The presets
            // offered next therefore go into the new pilot.
            pilot_ListSelect(d.selected);
            pilot_OfferControlPresets(&WorkingPilot);
            ShowPage(PILOTDLG_SETTINGS);
        } else {
            if (havePilots) pilot_FillPilotList(d.selected, nullptr);
            ShowPage(PILOTDLG_LIST);
        }
        return false;
    case PILOTDLG_SETTINGS:
        ShowPage(havePilots ? PILOTDLG_SETTINGS : PILOTDLG_LIST);
        return false;
    case PILOTDLG_EDIT:
        // The edits go into WorkingPilot in memory and are written when a later action calls
        // pilot_ListSelect.
        if (PilotBoxes.editPilot) PilotBoxes.editPilot(&WorkingPilot);
        return false;
    case PILOTDLG_PICTURE:
        if (pilotpics_CountForName(NameOf(WorkingPilot).c_str()) > 0 && PilotBoxes.facePicture) {
            PilotBoxes.facePicture(&WorkingPilot);
        } else {
            // Without a picture for this name, or without a box to choose one in, the picture
            // number is set to -1 and a notice is shown.
            int16_t none = -1;
            WorkingPilot.ChangeMedia(nullptr, nullptr, nullptr, &none);
            Message(17, 682);
        }
        return false;
    case PILOTDLG_CONTROLLER:
    case PILOTDLG_KEYBOARD:
        if (!havePilots) return false;
        // The binding pages work on the current pilot, so the selected one is first written with
        // its page values and then read into CurrentPilot.
        pilot_ListSelect(d.selected);
        CurrentPilot.ChangeFileName(d.list[size_t(d.selected)].file.c_str());
        pilot_ReadProfile(&CurrentPilot, true);
        if (PilotBoxes.controllerMenu) PilotBoxes.controllerMenu(result);
        pilot_WriteProfile(&CurrentPilot, false);
        // WorkingPilot still holds the bindings from before the change. Unless it is read again,
        // the next pilot_ListSelect would write them over the new ones.
        pilot_ReadProfile(&WorkingPilot, false);
        return false;
    case PILOTDLG_COPY: {
        const std::string own = FileOf(WorkingPilot);
        // Kind 1 offers other pilots as well as preset files; the selected pilot's own file is
        // kept out of the list.
        std::vector<PilotListEntry> others = pilot_ListFiles(own.c_str(), 1);
        if (others.empty()) {
            Message(17, 761);
        } else if (pilot_PickPilotFile(&ScratchPilot, false, others)) {
            if (strcasecmp(FileOf(ScratchPilot).c_str(), own.c_str()) == 0)
                Message(30, 31);
            else
                pilot_CopyControls(&ScratchPilot, &WorkingPilot);
        }
        pilot_FillPilotList(d.selected, nullptr);
        return false;
    }
    case 239:
        // The page values are written before going back, so Cancel undoes the choice of pilot but
        // not the edits to settings.
        if (havePilots) pilot_ListSelect(d.selected);
        if (havePilots && PilotFileExists(d.startingFile)) {
            CurrentPilot.ChangeFileName(d.startingFile.c_str());
            pilot_ReadProfile(&CurrentPilot, true);
            return true;
        }
        // Cancel is refused when there is no starting pilot to return to. One text is for a
        // starting file that has gone since, the other for when there was none or no pilot is
        // left.
        Message(17, havePilots && !d.startingFile.empty() ? 666 : 18);
        return false;
    default:
        return false;
    }
}

void pilot_DialogClose() {
    PilotDialog.list.clear();
    // The difficulty comes from the pilot finally in force, whichever way the dialog ended.
    GameDifficulty = CurrentPilot.DifficultyLevel();
}

// The dialog's window ----------------------------------------------------------------------------------

namespace {

// The menu's live parts while the dialog is up.
struct PilotMenuParts {
    newuiPanedMenu *menu = nullptr;
    newuiArtList *list = nullptr;
    newuiSheet *settings = nullptr;
    // These four point at values kept by the settings sheet. BuildMenu fills them, and they are
    // good just while the menu exists.
    int32_t *difficulty = nullptr;
    uint8_t *filter = nullptr;
    uint8_t *taunts = nullptr;
    char *name = nullptr;
} Menu;

void PageToDialog() {
    if (!Menu.settings) return;
    // Once the sheet is built, the player's changes are in its gadgets and have to be pulled
    // before the values are read. Before that, the values are still those DialogToPage stored.
    if (Menu.settings->Built()) Menu.settings->PullFromLive();
    PilotDialog.difficulty = *Menu.difficulty;
    PilotDialog.profanityFilter = *Menu.filter != 0;
    PilotDialog.audioTaunts = *Menu.taunts != 0;
}

void DialogToPage() {
    if (!Menu.settings) return;
    *Menu.difficulty = std::clamp(PilotDialog.difficulty, 0, 4);
    *Menu.filter = PilotDialog.profanityFilter;
    *Menu.taunts = PilotDialog.audioTaunts;
    // The 64 has to match the size given to PutLiveLabel in BuildMenu.
    std::snprintf(Menu.name, 64, "%s", PilotDialog.shownName.c_str());
    if (Menu.settings->Built()) Menu.settings->PushToLive();
}

void FillListGadget() {
    if (!Menu.list) return;
    Menu.list->ClearTexts();
    for (const PilotListEntry &e : PilotDialog.list)
        Menu.list->InsertText(e.name.c_str());
    if (PilotDialog.selected >= 0) Menu.list->ChooseIndex(PilotDialog.selected);
}

// The order matters: the page's values are pulled first, because pilot_ListSelect writes them to
// the pilot being left, and then the new pilot's values are shown. The entry already selected
// needs none of this.
void ListMoved(int index) {
    if (index == PilotDialog.selected) return;
    PageToDialog();
    pilot_ListSelect(index);
    DialogToPage();
}

void FocusList(newuiPanedMenu *menu, int id, void *) {
    if (id == PILOTDLG_LIST && Menu.list) menu->SetFocusGadget(Menu.list);
}

// Below each group's label its first gadget stands this much lower than the label's line alone would put
// it: the small font's letters fill the line to its bottom row but one, and a plate right under them makes
// the label read as that gadget's title. Each group still ends above the next label.
constexpr int GROUP_GAP = 3;

void BuildMenu(newuiPanedMenu &menu) {
    Menu = PilotMenuParts{};
    Menu.menu = &menu;
    menu.BuildMedium();
    newuiSheet *pilots = menu.AddSheetOption(PILOTDLG_LIST, loc_StringById(16), 4);
    pilots->PutLabel("", 6, 18);
    // The list stays unsorted because its indexes are used directly as indexes into
    // PilotDialog.list.
    Menu.list = pilots->PutList(232, 168, PILOTDLG_ACTIVATED, UIF_LIST_UNSORTED);
    Menu.list->SetSelectCallback(ListMoved);
    newuiSheet *s = menu.AddSheetOption(PILOTDLG_SETTINGS, loc_StringById(2), 24);
    Menu.settings = s;
    Menu.name = s->PutLiveLabel(64);
    s->PutLabel(loc_StringById(21), 55, 12, 0, GROUP_GAP);
    // The first option and the four added below give choices 0 to 4, the range DialogToPage clamps
    // the difficulty to.
    Menu.difficulty = s->PutFirstOption(loc_StringById(22));
    for (int text = 23; text <= 26; text++)
        s->PutOption(loc_StringById(text));
    s->PutLabel(loc_StringById(757), 55, 93, 0, GROUP_GAP);
    s->PutWideButton(loc_StringById(27), PILOTDLG_COPY);
    s->PutWideButton(loc_StringById(28), PILOTDLG_KEYBOARD);
    s->PutWideButton(loc_StringById(29), PILOTDLG_CONTROLLER);
    s->PutLabel(loc_StringById(758), 55, 150, 0, GROUP_GAP);
    s->PutWideButton(loc_StringById(667), PILOTDLG_PICTURE);
    s->PutWideButton(loc_StringById(328), PILOTDLG_EDIT);
    s->PutLabel(loc_StringById(759), 55, 195, 0, GROUP_GAP);
    Menu.filter = s->PutWideToggle(loc_StringById(760), false);
    Menu.taunts = s->PutWideToggle(loc_StringById(836), false);
    menu.AddOption(PILOTDLG_CREATE, loc_StringById(664));
    menu.AddOption(PILOTDLG_DELETE, loc_StringById(1));
    menu.AddOption(238, loc_StringById(3));
    menu.AddOption(239, loc_StringById(4));
    menu.SetShowCallback(FocusList, nullptr);
}

} // namespace

void pilot_ChoosePilotDialog() {
    newuiPanedMenu menu;
    // The menu is built before the dialog opens, since FillListGadget and DialogToPage do nothing
    // until Menu is filled.
    BuildMenu(menu);
    pilot_DialogOpen();
    FillListGadget();
    DialogToPage();
    menu.SetPendingOption(PilotDialog.page);
    newui_WaitStrip(false, nullptr);
    menu.Display();
    for (;;) {
        int shown = PilotDialog.page;
        int result = menu.ProcessOptions();
        // The end-of-level request closes every screen.
        if (result == -2) break;
        // The gadget values go into the state before the action, which may write them to a file.
        // Afterwards the list and page are filled again, since the action may have changed either.
        PageToDialog();
        if (!PilotDialog.list.empty() && Menu.list->Count()) PilotDialog.selected = Menu.list->ChosenIndex();
        bool done = pilot_DialogAct(result);
        FillListGadget();
        DialogToPage();
        if (done) break;
        // The page is set again when the action moved to another one, or when the player asked for
        // one of the two pages and may have been sent elsewhere.
        if (PilotDialog.page != shown || result == PILOTDLG_SETTINGS || result == PILOTDLG_LIST)
            menu.SetPendingOption(PilotDialog.page);
    }
    pilot_DialogClose();
    menu.Withdraw();
    menu.Dispose();
    // The pointers in Menu lead into the menu just disposed of. Clearing them makes the helper
    // functions do nothing until the next dialog.
    Menu = PilotMenuParts{};
}

namespace {
// The pick window: the listed pilots' names, the first chosen; OK or an activated entry picks.
int PickWindow(const char *title, const std::vector<std::string> &names) {
    if (names.empty()) return -1;
    newuiFramedWindow window;
    window.Build(title, 0, 0, 384, 288, 0);
    newuiSheet *sheet = window.PageSheet();
    // Each positioned label starts again at its offset, so the three lines of the sentence go one under
    // the other, each below the last by the height its text takes.
    for (int i = 0, y = 0; i < 3; i++) {
        const char *text = loc_StringById(668 + i);
        sheet->PutLabel(text, 57, y);
        y += UITextItem(SMALL_UI_FONT, text, 0, 255).PixelHeight();
    }
    sheet->PutLabel(nullptr, 7, 40);
    // Unsorted again, because the returned index has to fit the caller's names. 19 is the result
    // of activating an entry.
    newuiArtList *list = sheet->PutList(284, 100, 19, UIF_LIST_UNSORTED);
    for (const std::string &name : names)
        list->InsertText(name.c_str());
    list->ChooseIndex(0);
    sheet->PutLabel(nullptr, 80, 180, 1);
    sheet->PutButton(loc_StringById(3), 238);
    sheet->PutButton(loc_StringById(4), 239);
    window.Display();
    int result;
    do
        result = window.RunModal();
    while (result != 238 && result != 19 && result != 239 && result != -2);
    // The choice is read before the window is disposed of, as the list goes with it.
    int picked = result == 238 || result == 19 ? list->ChosenIndex() : -1;
    window.Withdraw();
    window.Dispose();
    return picked >= 0 && picked < int(names.size()) ? picked : -1;
}
} // namespace
