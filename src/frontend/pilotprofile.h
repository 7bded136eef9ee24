// Pilot profiles and pilot files: one player's persistent settings, progress and bindings, kept in a ".plt"
// file in the base directory.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int PILOT_FILE_VERSION = 43;
// The oldest version the full reader takes; older files are read by pilot_ReadLegacy (version 18 only).
constexpr int PILOT_OLDEST_VERSION = 32;
constexpr int PILOT_LEGACY_VERSION = 18;
constexpr int PILOT_NAME_LENGTH = 19;
constexpr int PILOT_MEDIA_LENGTH = 34;
constexpr int PILOT_MACRO_COUNT = 8;
constexpr int PILOT_MACRO_LENGTH = 60;
constexpr int PILOT_CONTROL_BINDINGS = 73;
constexpr int PILOT_MISSION_NAME_SIZE = 35;
constexpr int PILOT_WEAPON_ORDERS = 10;

// One mission the pilot has started.
struct PilotMissionRecord {
    uint8_t highest_level = 0;
    uint32_t ship_mask = 0; // the allowed ships that go with the highest level
    bool finished = false;
    char name[PILOT_MISSION_NAME_SIZE] = {};
    int32_t play_count = 0;
    int32_t second_counter = 0;
};

// One control function's bindings as the pilot keeps them, in the controller's packing.
struct PilotControlRecord {
    int id = -1; // no binding kept
    int source_kinds[2] = {0, 0};
    uint32_t binding = 0xFFFF0000u;
    uint8_t flags[2] = {0, 0};
};

// Results of PilotProfile::WriteFile and PilotProfile::ReadFile.
enum : int {
    PILOT_OK = 0,
    PILOT_NO_FILE_NAME = 1,
    PILOT_EXISTS = 2,  // writing: the file exists and the exists check was asked for
    PILOT_NO_FILE = 2, // reading: no such file
    PILOT_CANNOT_OPEN = 3,
    PILOT_FILE_ERROR = 4,
    PILOT_OTHER_ERROR = 5,
    PILOT_TOO_NEW = 6,
};

class PilotProfile {
  public:
    PilotProfile();
    ~PilotProfile();
    PilotProfile(const PilotProfile &other);
    PilotProfile &operator=(const PilotProfile &other);

    void Wipe(bool restoreDefaults);
    void SetDefaults();

    void ChangeFileName(const char *name);
    void FileName(char *out, int size) const;
    void RenamePilot(const char *name);
    // Copies the name (empty when none); 0 when out is null, else its length.
    int PilotName(char *out, int size) const;
    void ChooseShip(const char *name);
    void ShipName(char *out, int size) const;
    // Each argument given replaces its field.
    void ChangeMedia(const char *logo, const char *taunt1, const char *taunt2, const int16_t *picture,
                     const char *taunt3 = nullptr, const char *taunt4 = nullptr);
    // Each destination given gets a copy (an absent file gives an empty text); texts take 35 bytes.
    void MediaFiles(char *logo, char *taunt1, char *taunt2, int16_t *picture, char *taunt3 = nullptr,
                    char *taunt4 = nullptr) const;
    void ChangeDifficulty(int difficulty);
    int DifficultyLevel() const { return difficulty; }
    void ChangeProfanityFilter(bool on);
    void ChangeAudioTaunts(bool on);
    bool ProfanityFilter() const { return profanityFilter; }
    bool AudioTaunts() const { return audioTaunts; }
    // Null stores "GB"; does not mark the pilot changed.
    void ChangeGuideBotName(const char *name);
    void GuideBotName(char *out, int size) const;
    // Absent arguments are left; a mode other than 0 or 2 is ignored.
    void ChangeHudSettings(const int *mode, const int *mask1, const int *mask2, const int *width,
                           const int *height);
    void HudSettings(int *mode, int *mask1, int *mask2, int *width, int *height) const;

    // The mission records; none of these marks the pilot changed.
    void AppendMission(const PilotMissionRecord &record);
    void ReplaceMission(int index, const PilotMissionRecord &record);
    void MissionAt(int index, PilotMissionRecord *out) const;
    int MissionIndex(const char *name) const;
    int MissionCount() const { return missionCount; }

    void SetChanged() { changed = true; }
    bool Changed() const { return changed; }
    int FileVersion() const { return fileVersion; }
    // Takes the weapon orders, game options and key ramp from the running game.
    void CaptureSettings();

    int WriteFile(bool checkExists);
    int ReadFile(bool skipControls, bool unused = false);
    // ReadFile on a file opened for reading.
    int ReadOpenFile(CFILE *file, bool skipControls);
    // The version-18 reader on an open file; throws what the file readers throw.
    void ReadLegacyBody(CFILE *file, bool applyControls);

    int16_t weaponOrders[2 * PILOT_WEAPON_ORDERS];
    bool gameOptions[3];
    char macros[PILOT_MACRO_COUNT][PILOT_MACRO_LENGTH];
    PilotControlRecord bindings[PILOT_CONTROL_BINDINGS];
    float mouseSensitivity[2];
    float joystickSensitivity[6];
    float keyRamp;
    // Bit 0 joysticks, bit 1 mouse.
    int controlFlags;
    bool mouseLook;
    // Whether the left (slot 0) and right (slot 2) small views show the rear view at level start.
    bool leftRearView;
    bool rightRearView;

  private:
    void CopyFrom(const PilotProfile &other);
    void ReadControlRecords(CFILE *file, bool apply);
    void ReadControls(CFILE *file, bool apply, bool haveKeyRamp, bool haveMouseLook);

    bool changed = false;
    int fileVersion = 0;
    char *fileName = nullptr;
    char *pilotName = nullptr;
    char *logo = nullptr;
    char *ship = nullptr;
    char *taunts[4] = {};
    char *guideBot = nullptr;
    int16_t pictureId = -1;
    uint8_t difficulty = 1;
    uint8_t hudMode = 2;
    bool profanityFilter = true;
    bool audioTaunts = false;
    uint16_t hudMask1 = 0;
    uint16_t hudMask2 = 0x3FFE;
    int windowWidth = 640, windowHeight = 480;
    int missionCount = 0;
    PilotMissionRecord *missions = nullptr;
};

// The running game's three toggles that the pilot keeps (the options menu's game options 1 to 3).
extern bool GameOptions[3];

extern PilotProfile CurrentPilot;

void pilot_ResetProfile(PilotProfile *pilot);
bool pilot_CaptureGameSettings(PilotProfile *pilot);
// Reads the pilot's file (on a dedicated server, the fixed server pilot). A file that cannot be read is
// reported with its message and leaves the pilot with defaults and no file name; returns the result.
int pilot_ReadProfile(PilotProfile *pilot, bool applyControls, bool unused = false);
int pilot_ReadLegacy(PilotProfile *pilot, bool applyControls, bool unused = false);
// Always writes (nothing on a dedicated server); the WriteFile result.
int pilot_WriteProfile(PilotProfile *pilot, bool checkExists);
void pilot_ServerProfile(PilotProfile *pilot);

// Where a pilot file that cannot be read is reported; stderr until a dialog toolkit takes it.
using PilotMessageFunc = void (*)(const char *text);
extern PilotMessageFunc PilotMessage;
// Where the lines about pilot files left unread go (stderr).
extern PilotMessageFunc PilotLog;
// The text of the last report (tests).
const char *pilot_LastMessage();
void pilot_ClearLastMessage();
