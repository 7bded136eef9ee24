// Fetching a mission or a game-type module a client lacks before it joins: the server is asked where its
// mission can be downloaded, the player picks a location, the file is downloaded and, when it is a ZIP
// archive, unpacked beside it. Everything here comes from strangers (the server's answer, the URLs, the
// archive): no entry of an archive is written outside its directory.
#pragma once

#include <cstdint>
#include <string>

#include "net/networking/networking.h"

constexpr int MISSIONDL_LOCATIONS = 5;
constexpr int MISSIONDL_LOCATION_SIZE = 300; // at most 299 characters
constexpr int MISSIONDL_NAME_SIZE = 260;
constexpr int MSG_MISSION_LOCATIONS_REQUEST = 96;
constexpr int MSG_MISSION_LOCATIONS = 97;

struct MissionLocationTable {
    char name[MISSIONDL_NAME_SIZE];
    char locations[MISSIONDL_LOCATIONS][MISSIONDL_LOCATION_SIZE];
};

// The server's table: the current mission's file name and its "URL" lines.
const MissionLocationTable *missiondl_LocationTable();
// The client's table and its answer flag (-1 waiting, 1 answered, 0 nobody asked).
MissionLocationTable *missiondl_ClientTable();
int missiondl_AnswerFlag();
// Forgets the client's table and any waiting request (tests).
void missiondl_Reset();

// Receivers of the two messages.
void missiondl_DoLocationsRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void missiondl_DoLocations(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// The MissionLocations message for a table into buffer (size bytes) with its first count locations (the
// server sends 5, or 0 for the program's own missions); its length, 0 when it does not fit.
int missiondl_BuildLocations(uint8_t *buffer, int size, const MissionLocationTable &table,
                             int count = MISSIONDL_LOCATIONS);
// Waits for an answer from that server: answers are taken only from it and only while one waits.
void missiondl_BeginRequest(const NetworkAddress *server);
// Asks the server up to 5 times, 2 s each: the client's table once it answered, else null.
const MissionLocationTable *missiondl_RequestLocations(const NetworkAddress *server);

// Connection-module callbacks: 1 when the mission (module) is there or was fetched, else 0.
int missiondl_CheckMission(const NetworkAddress *server, const char *missionFile);
int missiondl_CheckGameModule(const char *moduleFile);
// The URL a module is fetched from: the base URL ("-h3mbaseurl", else the default) and the module name
// with its blanks as "_", all in lower case.
std::string missiondl_ModuleUrl(const char *moduleFile);

// The player's choice among the table's non-empty locations: the index in the table, -1 none.
int missiondl_ChooseLocation(const MissionLocationTable *table);
// Until the dialog is drawn, the choice comes from here (tests): the position in the list shown, or -1.
using MissiondlChooser = int (*)(int count, const char *const *locations);
void missiondl_SetChooser(MissiondlChooser chooser);

// One download into the missions directory / the "Netgames" directory: 1 when the file arrived (and, for
// a ZIP, the expected file came out of it), else 0.
int missiondl_DownloadMission(const char *url, const char *missionFile);
int missiondl_DownloadModule(const char *url, const char *moduleFile);
// The same into any directory.
int missiondl_DownloadTo(const char *url, const char *file, const char *directory);
// Where a download of the URL under the file name goes in the directory; false when the name is no bare
// file name.
bool missiondl_Destination(std::string &out, const char *url, const char *file, const char *directory);
// The proxy downloads go through (host empty: none).
void missiondl_SetProxy(const char *host, uint16_t port);
// Whether a running download is cancelled, asked every pass (tests; null never).
void missiondl_SetCancelCheck(bool (*cancel)());

// Unpacks the archive into its own directory: 1 when the expected file came out with a good CRC.
int missiondl_ExtractZip(const char *archivePath, const char *expectedFile);
// The console lines of the last extraction.
const std::string &missiondl_ExtractLog();
// out = directory joined with the entry name's last part; false (no target) for an empty, "." or ".."
// last part or one holding ":".
bool missiondl_TargetPath(std::string &out, const char *directory, const char *entryName);
// The shortest beginning of the text whose width reaches the width (the whole text when narrower); the
// width of a text in the current font unless a measure is given.
std::string missiondl_FitText(int width, const char *text, int (*measure)(const char *) = nullptr);
// " <h><424> <m><425> <s><426>" of the non-zero parts; empty for 0.
std::string missiondl_DurationText(int seconds);
