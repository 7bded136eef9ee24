// Mission and module download for a joining client.
#include "net/download/missiondl.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/app/appshell.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/discfile.h"
#include "core/localization.h"
#include "core/modules/moduletrust.h"
#include "frontend/newui.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/mission.h"
#include "net/download/filedownload.h"
#include "net/download/zip.h"
#include "net/moduledialog.h"
#include "net/multi.h"
#include "net/netrecords.h"

namespace {

// Numbers that loc_StringById turns into the text of the windows and messages below, so they have
// to agree with the string table it reads.
constexpr int TXT_OK = 3, TXT_CANCEL = 4, TXT_TITLE = 134, TXT_NO_DOWNLOAD = 423;
constexpr int TXT_HOURS = 424, TXT_MINUTES = 425, TXT_SECONDS = 426;
constexpr int TXT_LIST_NOTE = 414, TXT_LIST_PICK = 415, TXT_LIST_TOP = 416;
constexpr int TXT_LOCATION = 417, TXT_RECEIVED = 418, TXT_TOTAL = 419, TXT_ELAPSED = 420, TXT_LEFT = 421,
              TXT_RATE = 422, TXT_DOWNLOADING = 575;
constexpr uint32_t CONSOLE_GREEN = 0x00FF00;
// The request goes out at most five times with two seconds of waiting after each, so a silent
// server holds the caller for about ten seconds.
constexpr int REQUEST_TRIES = 5;
constexpr float REQUEST_WAIT = 2.0f;
constexpr float POLL_INTERVAL = 0.5f;
// Where game-type modules are fetched from unless "-h3mbaseurl" names another place.
constexpr const char *DEFAULT_MODULE_BASE_URL = "http://www.halvorn3.net/netgames/";

// ServerTable is refilled on each call of missiondl_LocationTable. ClientTable holds the last
// answer taken from a server and is cleared when the next one comes in.
MissionLocationTable ServerTable;
MissionLocationTable ClientTable;
// -1 while a request waits for its answer, 1 once ClientTable has been filled from one, 0 when
// nothing was asked or the wait ran out. missiondl_DoLocations takes a message only at -1.
int AnswerFlag = 0;
// When set, it picks the location in place of the list window.
MissiondlChooser Chooser = nullptr;
// Asked on each pass of the download loop; true stops the download just as the Cancel button does.
bool (*CancelCheck)() = nullptr;
// An empty host means a direct connection; the port is then not used.
char ProxyHost[200];
uint16_t ProxyPort = 0;
std::string ExtractLog;

// The casts to unsigned char matter: tolower has undefined behaviour for negative values other
// than EOF, and a plain char above 127 may be negative. The last comparison is true only if both
// strings end together, so "h3" does not equal "h3.mn3".
bool EqualNoCase(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool EndsWithNoCase(const char *text, const char *end) {
    size_t n = std::strlen(text), m = std::strlen(end);
    // The length test comes first, because with an end longer than the text the pointer would lie
    // before the start of the text.
    return n >= m && EqualNoCase(text + n - m, end);
}

// A name that stays inside the directory it is joined to.
bool BareFileName(const char *name) {
    // Separators and the colon are refused because they could lead to another directory or drive;
    // "." and ".." hold none of these characters and so need a test of their own.
    if (!name || !*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    return !std::strpbrk(name, "/\\:");
}

// With the reason when there is one (a time limit that passed).
void ShowNoDownload(const char *reason = nullptr) {
    std::string text = loc_StringById(TXT_NO_DOWNLOAD);
    if (reason) text += std::string("\n") + reason;
    newui_ShowMessage(loc_StringById(TXT_TITLE), text.c_str(), MSGBOX_OK);
}

// Low byte first, whatever the byte order of the machine: 300 is stored as 44, 1.
// missiondl_DoLocations puts the lengths together in the same order.
void Put16(uint8_t *p, int value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

// Returns a shared table that the next call overwrites. The clearing leaves an empty string in
// each location for which the mission has no URL.
const MissionLocationTable *missiondl_LocationTable() {
    std::memset(&ServerTable, 0, sizeof ServerTable);
    std::snprintf(ServerTable.name, sizeof ServerTable.name, "%s", Netgame->missionFile);
    for (int i = 0; i < MISSIONDL_LOCATIONS && i < MAX_MISSION_URLS; i++)
        std::snprintf(ServerTable.locations[i], MISSIONDL_LOCATION_SIZE, "%s", Current_mission.urls[i]);
    return &ServerTable;
}

MissionLocationTable *missiondl_ClientTable() {
    return &ClientTable;
}

int missiondl_AnswerFlag() {
    return AnswerFlag;
}

// Puts the client side back to its starting state. A request still waiting is dropped too, since
// with the flag at 0 a late answer is ignored.
void missiondl_Reset() {
    std::memset(&ClientTable, 0, sizeof ClientTable);
    AnswerFlag = 0;
    Chooser = nullptr;
    CancelCheck = nullptr;
    ProxyHost[0] = 0;
    ProxyPort = 0;
    ExtractLog.clear();
}

// Layout after the header: one byte of name length, the name, one byte of count, then for each
// location a 16-bit length and its text. Lengths include the closing zero, so "a.mn3" is sent as 6
// and six bytes, and an empty location takes three bytes in all. Returns the bytes used, or 0 when
// the buffer is null or too small; by then part of it may have been written.
int missiondl_BuildLocations(uint8_t *buffer, int size, const MissionLocationTable &table, int count) {
    int nameLength = static_cast<int>(strnlen(table.name, MISSIONDL_NAME_SIZE - 1)) + 1;
    // The length has to fit in one byte, so a longer name is cut to 254 characters and its closing
    // zero.
    if (nameLength > 255) nameLength = 255;
    int at = MULTI_HEADER_SIZE;
    // Checked before each variable part is written; at is the next free byte, so ending exactly at
    // size is allowed.
    auto room = [&](int n) { return at + n <= size; };
    if (!buffer || !room(1 + nameLength + 1)) return 0;
    buffer[0] = MSG_MISSION_LOCATIONS;
    buffer[at++] = static_cast<uint8_t>(nameLength);
    std::memcpy(buffer + at, table.name, nameLength - 1);
    buffer[at + nameLength - 1] = 0;
    at += nameLength;
    count = std::clamp(count, 0, MISSIONDL_LOCATIONS);
    buffer[at++] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; i++) {
        const char *location = table.locations[i];
        int length = static_cast<int>(strnlen(location, MISSIONDL_LOCATION_SIZE - 1)) + 1;
        if (!room(2 + length)) return 0;
        Put16(buffer + at, length);
        std::memcpy(buffer + at + 2, location, length - 1);
        buffer[at + 2 + length - 1] = 0;
        at += 2 + length;
    }
    // The total is known only now, so the size field in the header is filled in last.
    Put16(buffer + 1, at);
    return at;
}

namespace {

// The program's own missions hold "clang.wav": they are on the disc, not to be had from anywhere.
bool OwnMission() {
    // Without an open archive there is nothing to search, and the mission counts as one that may
    // be offered.
    if (Current_mission.archive <= 0) return false;
    char member[40];
    bool found = cfile_ArchiveFindFirst(Current_mission.archive, "clang.wav", member);
    // The search is ended whether or not the member was found.
    cfile_ArchiveFindEnd();
    return found;
}

} // namespace

// Answered by the server alone. For one of the program's own missions the answer still goes out,
// with a count of 0, so that the client learns at once that there is nothing to fetch and need not
// wait out its tries.
void missiondl_DoLocationsRequest(const uint8_t *, int, int, const NetworkAddress *from) {
    if (NetIsClient || !from) return;
    // One datagram: a table too long for it is not sent.
    uint8_t message[NW_QUEUE_DATA];
    int length = missiondl_BuildLocations(message, sizeof message, *missiondl_LocationTable(),
                                          OwnMission() ? 0 : MISSIONDL_LOCATIONS);
    if (length > 0) nw_Send(from, message, length);
}

// Reads what missiondl_BuildLocations writes, but trusts none of its lengths: each is compared
// with the bytes left before anything is copied. If the name or the count is cut short, the flag
// stays at -1 and a later answer can still be taken. If the message breaks off among the
// locations, those already read are kept and the answer counts.
void missiondl_DoLocations(const uint8_t *message, int length, int, const NetworkAddress *) {
    // Only an answer to a request that waits: the datagram layer takes it only from the server asked.
    if (AnswerFlag != -1 || !message) return;
    std::memset(&ClientTable, 0, sizeof ClientTable);
    int at = MULTI_HEADER_SIZE;
    // Gives -1 at the end of the message, which no byte can be, so a missing field is told apart
    // from a zero.
    auto byte = [&]() { return at < length ? message[at++] : -1; };
    int nameLength = byte();
    if (nameLength < 0 || nameLength > length - at) return;
    // The copy is cut to what the table holds, while the reading position below moves on by the
    // full length sent; otherwise the next field would be read from the middle of the name.
    int keep = std::min(nameLength, MISSIONDL_NAME_SIZE - 1);
    std::memcpy(ClientTable.name, message + at, keep);
    // The sender need not have closed the name with a zero. The search is bounded by what was
    // copied, and a zero is written at its end at the latest.
    ClientTable.name[strnlen(ClientTable.name, keep)] = 0;
    at += nameLength;
    int count = byte();
    if (count < 0) return;
    for (int i = 0; i < count; i++) {
        if (length - at < 2) break;
        int textLength = message[at] | message[at + 1] << 8;
        at += 2;
        if (textLength > length - at) break;
        // The count byte may announce up to 255 locations. Those beyond the table are stepped over
        // without being stored.
        if (i < MISSIONDL_LOCATIONS) {
            int n = std::min(textLength, MISSIONDL_LOCATION_SIZE - 1);
            std::memcpy(ClientTable.locations[i], message + at, n);
            ClientTable.locations[i][strnlen(ClientTable.locations[i], n)] = 0;
        }
        at += textLength;
    }
    AnswerFlag = 1;
}

// The address is set before the flag opens missiondl_DoLocations, so that the answer is expected
// from this server. Whoever calls this directly has to receive the datagrams and watch
// missiondl_AnswerFlag.
void missiondl_BeginRequest(const NetworkAddress *server) {
    multi_SetAskedAddress(server);
    AnswerFlag = -1;
}

// Blocks until the answer is in or the tries are used up. The result points to the shared
// ClientTable, which the next answer overwrites; null means no server or no answer.
const MissionLocationTable *missiondl_RequestLocations(const NetworkAddress *server) {
    if (!server) return nullptr;
    uint8_t request[MULTI_HEADER_SIZE] = {MSG_MISSION_LOCATIONS_REQUEST, MULTI_HEADER_SIZE, 0};
    missiondl_BeginRequest(server);
    static uint8_t datagram[NW_QUEUE_DATA];
    // A datagram can be lost in either direction, so the request is repeated. An answer to an
    // earlier try is as good as one to the last, since the flag does not tell them apart.
    for (int attempt = 0; attempt < REQUEST_TRIES && AnswerFlag == -1; attempt++) {
        nw_Send(server, request, sizeof request);
        float start = timer_Seconds();
        // The flag changes inside multi_ProcessDatagram, when the answer reaches
        // missiondl_DoLocations. Other datagrams are handled there as well and do not end the
        // wait.
        while (AnswerFlag == -1 && timer_Seconds() - start < REQUEST_WAIT) {
            NetworkAddress from{};
            int n = nw_Receive(datagram, &from);
            if (n > 0)
                multi_ProcessDatagram(datagram, n, &from);
            else
                timer_SleepMs(10);
        }
    }
    bool answered = AnswerFlag == 1;
    // Closes the request, so that an answer arriving after the last try cannot alter ClientTable.
    if (!answered) AnswerFlag = 0;
    return answered ? &ClientTable : nullptr;
}

// Returns 1 when the mission is there or has been fetched, otherwise 0. The cheap local searches
// come first; the server is asked, and the player after it, only when they find nothing.
int missiondl_CheckMission(const NetworkAddress *server, const char *missionFile) {
    if (!missionFile || !*missionFile) return 0;
    // These two are looked for on the disc alone; when they are not found there, no download is
    // tried.
    if (EqualNoCase(missionFile, "h3.mn3") || EqualNoCase(missionFile, "h3_2.mn3"))
        return app_FindDiscFile(missionFile) ? 1 : 0;
    char inMissions[DDIO_MAX_PATH];
    if (cfile_Exists(missionFile)) return 1;
    if (BareFileName(missionFile) &&
        ddio_JoinPath(inMissions, MissionsDirectory, missionFile, nullptr) == 0 && cfile_Exists(inMissions))
        return 1;
    const MissionLocationTable *table = missiondl_RequestLocations(server);
    if (!table) {
        ShowNoDownload();
        return 0;
    }
    int chosen = missiondl_ChooseLocation(table);
    if (chosen < 0) return 0;
    return missiondl_DownloadMission(table->locations[chosen], missionFile);
}

namespace {

// The list window: the position of the chosen location in the list, -1 for Cancel or a quit.
int ChooseInList(int count, const char *const *listed) {
    newuiDialog window;
    window.Build(0, 0, 512, 256, 0);
    newuiSheet *sheet = window.PageSheet();
    sheet->PutLabel(loc_StringById(TXT_LIST_TOP));
    sheet->PutLabel(loc_StringById(TXT_LIST_PICK));
    sheet->PutLabel(loc_StringById(TXT_LIST_NOTE));
    newuiArtList *list = sheet->PutList(480, 128, -1, UIF_LIST_UNSORTED);
    for (int i = 0; i < count; i++)
        list->InsertText(listed[i]);
    // With the first line chosen from the start, OK gives a valid position even if the player
    // touches nothing.
    list->ChooseIndex(0);
    sheet->PutButton(loc_StringById(TXT_OK), UIID_OK);
    sheet->PutButton(loc_StringById(TXT_CANCEL), UIID_CANCEL);
    window.Display();
    int result;
    // Any other result keeps the window open and runs it again.
    do
        result = window.RunModal();
    while (result != UIID_OK && result != UIID_CANCEL && result != UIID_QUIT);
    int position = result == UIID_OK ? list->ChosenIndex() : -1;
    window.Withdraw();
    window.Dispose();
    return position;
}

} // namespace

void missiondl_SetChooser(MissiondlChooser chooser) {
    Chooser = chooser;
}

// Returns an index into the table's locations, or -1 when there is none or none was chosen. Empty
// entries are left out of the list, so positions and indices can differ: with only entries 1 and 3
// filled, position 1 stands for index 3.
int missiondl_ChooseLocation(const MissionLocationTable *table) {
    if (!table) return -1;
    const char *listed[MISSIONDL_LOCATIONS];
    int index[MISSIONDL_LOCATIONS];
    int count = 0;
    for (int i = 0; i < MISSIONDL_LOCATIONS; i++)
        if (table->locations[i][0]) {
            listed[count] = table->locations[i];
            index[count++] = i;
        }
    if (count == 0) {
        ShowNoDownload();
        return -1;
    }
    // A chooser that was set goes before the window. With neither a chooser nor a way to ask, the
    // answer is -1, as if the player had cancelled.
    int position = Chooser ? Chooser(count, listed) : newui_CanAsk() ? ChooseInList(count, listed) : -1;
    // The position in the list stands for the table entry it shows.
    return position >= 0 && position < count ? index[position] : -1;
}

void missiondl_SetProxy(const char *host, uint16_t port) {
    std::snprintf(ProxyHost, sizeof ProxyHost, "%s", host ? host : "");
    ProxyPort = port;
}

void missiondl_SetCancelCheck(bool (*cancel)()) {
    CancelCheck = cancel;
}

// Builds the path the download is saved under. The name comes from the file asked for and not from
// the URL, which decides only whether the ending becomes ".zip". On failure out is left empty.
bool missiondl_Destination(std::string &out, const char *url, const char *file, const char *directory) {
    out.clear();
    if (!url || !BareFileName(file) || !directory) return false;
    std::string name = file;
    // Cuts at the first dot: "level.mn3" becomes "level.zip", and "my.level.mn3" becomes "my.zip".
    // A name without a dot is kept whole, because substr takes npos as "to the end".
    if (EndsWithNoCase(url, ".zip")) name = name.substr(0, name.find('.')) + ".zip";
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, directory, name.c_str(), nullptr) != 0) return false;
    out = path;
    return true;
}

namespace {

// The progress window: six lines of figures, the bar and Cancel.
class ProgressWindow {
  public:
    explicit ProgressWindow(const char *url) : Url(url) {
        Window.Build(loc_StringById(TXT_DOWNLOADING), 0, 0, 512, 256, 0);
        newuiSheet *sheet = Window.PageSheet();
        // The labels belong to the sheet; the window keeps pointers to their text, writes into
        // them in Show and makes the new text visible with PushToLive.
        for (char *&line : Lines)
            line = sheet->PutLiveLabel(LINE_SIZE);
        sheet->PutButton(loc_StringById(TXT_CANCEL), UIID_CANCEL);
        Window.Display();
        sheet->BuildLive();
        Bar.Build(&Window, 30, 150, 452, 35, 0);
    }
    // Undoes the constructor in reverse: the live sheet goes before the window is withdrawn and
    // disposed of.
    ~ProgressWindow() {
        Window.PageSheet()->DropLive();
        Window.Withdraw();
        Window.Dispose();
    }
    void Show(int received, int total, int elapsed, int left, int rate) {
        auto put = [](char *line, int text, const std::string &value) {
            std::snprintf(line, LINE_SIZE, "%s %s", loc_StringById(text), value.c_str());
        };
        put(Lines[0], TXT_LOCATION, missiondl_FitText(452, Url.c_str()));
        put(Lines[1], TXT_RECEIVED, std::to_string(received));
        put(Lines[2], TXT_TOTAL, std::to_string(total));
        put(Lines[3], TXT_ELAPSED, missiondl_DurationText(elapsed));
        put(Lines[4], TXT_LEFT, missiondl_FitText(211, missiondl_DurationText(left).c_str()));
        put(Lines[5], TXT_RATE, std::to_string(rate));
        Window.PageSheet()->PushToLive();
        // A total of 0 means the size is not known, so the bar stays empty and no division by zero
        // takes place. The fraction is held at 1 should more arrive than was announced.
        Bar.ShowFraction(total > 0 ? std::min(1.0f, static_cast<float>(received) / static_cast<float>(total))
                                   : 0);
    }
    // One frame of the window: true when Cancel was chosen (or the game must close).
    bool Cancelled() {
        int result = multidll_ApiDoUiFrame();
        return result == UIID_CANCEL || result == UIID_QUIT;
    }

  private:
    static constexpr int LINE_SIZE = 400;
    std::string Url;
    newuiFramedWindow Window;
    char *Lines[6] = {};
    UIProgressBar Bar;
};

} // namespace

// Runs one download to its end and blocks meanwhile: 1 when the file is there (for a zip, when the
// expected file came out of it), 0 on a refusal, an error or a cancel. FileDownload works on its
// own thread; this loop polls it, draws the window and watches for a cancel.
int missiondl_DownloadTo(const char *url, const char *file, const char *directory) {
    std::string destination;
    if (!missiondl_Destination(destination, url, file, directory)) return 0;
    // The download writes through the system's own file calls.
    char systemPath[DDIO_MAX_PATH];
    if (!ddio_SystemPath(systemPath, sizeof systemPath, destination.c_str())) return 0;
    bool zip = EndsWithNoCase(url, ".zip");
    float start = timer_Seconds();
    std::unique_ptr<FileDownload> download =
        ProxyHost[0] ? std::make_unique<FileDownload>(url, systemPath, ProxyHost, ProxyPort)
                     : std::make_unique<FileDownload>(url, systemPath);
    std::unique_ptr<ProgressWindow> window = newui_CanAsk() ? std::make_unique<ProgressWindow>(url) : nullptr;
    // Far enough in the past for the first pass to poll and fill the window at once.
    float lastPoll = -1e9f;
    int result = -1;
    while (result < 0) {
        float now = timer_Seconds();
        // The figures change twice a second, while the window's frames below run on every pass and
        // keep Cancel responsive. The polling is also what enforces the time limits, since IsError
        // checks them.
        if (now - lastPoll >= POLL_INTERVAL) {
            lastPoll = now;
            if (download->IsReceived()) {
                // Destroying the download joins its thread, so the worker is gone before the file
                // is recorded and unpacked. The progress window closes before the extraction opens
                // its own.
                download.reset();
                window.reset();
                // Whatever came from the network is remembered, so that code in it is not run untrusted.
                trust_RecordDownload(systemPath);
                result = zip ? missiondl_ExtractZip(destination.c_str(), file) : 1;
                break;
            }
            if (download->IsError()) {
                const char *reason = download->TimedOut();
                download.reset();
                window.reset();
                ShowNoDownload(reason);
                ddio_RemoveFile(destination.c_str());
                result = 0;
                break;
            }
            int received = download->BytesReceived(), total = download->TotalBytes();
            int elapsed = static_cast<int>(now - start);
            // Bytes per second, averaged over the whole download. Elapsed time is in whole
            // seconds, so the rate stays 0 during the first one and nothing is divided by zero.
            // With 300000 of 900000 bytes after 10 seconds, the rate is 30000 and 20 seconds are
            // left.
            int rate = received > 0 && elapsed > 0 ? received / elapsed : 0;
            int left = total > 0 && rate > 0 && total > received ? (total - received) / rate : 0;
            if (window) window->Show(received, total, elapsed, left, rate);
        }
        bool cancel = window ? window->Cancelled() : false;
        // A window's frame is run by Cancelled; without a window this pause keeps the loop from
        // using the processor without rest.
        if (!window) timer_SleepMs(10);
        if (cancel || (CancelCheck && CancelCheck())) {
            // Abort returns once the worker has ended, so nothing writes to the partial file any
            // more when it is removed.
            download->Abort();
            download.reset();
            window.reset();
            ddio_RemoveFile(destination.c_str());
            result = 0;
            break;
        }
    }
    return result;
}

int missiondl_DownloadMission(const char *url, const char *missionFile) {
    return missiondl_DownloadTo(url, missionFile, MissionsDirectory);
}

int missiondl_DownloadModule(const char *url, const char *moduleFile) {
    char directory[DDIO_MAX_PATH];
    if (ddio_JoinPath(directory, BaseDirectory, "Netgames", nullptr) != 0) return 0;
    // Made before the download starts, because the worker creates its file directly in this
    // directory.
    ddio_MakeDir(directory);
    return missiondl_DownloadTo(url, moduleFile, directory);
}

// The option counts only when a value follows it. Spaces become underscores and the whole URL,
// base included, is put in lower case, so "My Game.h3m" is asked for as "my_game.h3m"; a server
// that tells case apart has to store its files that way.
std::string missiondl_ModuleUrl(const char *moduleFile) {
    int option = args_Find("-h3mbaseurl");
    std::string url = option && args_Value(option + 1)[0] ? args_Value(option + 1) : DEFAULT_MODULE_BASE_URL;
    url += moduleFile ? moduleFile : "";
    for (char &c : url) {
        if (c == ' ') c = '_';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return url;
}

// Like missiondl_CheckMission, but the address is worked out from the module's name, so neither
// the server nor the player is asked.
int missiondl_CheckGameModule(const char *moduleFile) {
    if (!moduleFile || !*moduleFile) return 0;
    if (cfile_Exists(moduleFile)) return 1;
    char path[DDIO_MAX_PATH];
    if (BareFileName(moduleFile) &&
        ddio_JoinPath(path, BaseDirectory, "Netgames", moduleFile, nullptr) == 0 && cfile_Exists(path))
        return 1;
    return missiondl_DownloadModule(missiondl_ModuleUrl(moduleFile).c_str(), moduleFile);
}

bool missiondl_TargetPath(std::string &out, const char *directory, const char *entryName) {
    out.clear();
    if (!directory || !entryName) return false;
    const char *last = entryName;
    for (const char *p = entryName; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
    if (!*last || !std::strcmp(last, ".") || !std::strcmp(last, "..") || std::strchr(last, ':')) return false;
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, directory, last, nullptr) != 0) return false;
    out = path;
    return true;
}

namespace {

// Archives from strangers: a name that climbs ("..") or starts at a root or a drive, or that uses
// backslashes, is refused whole rather than cut to its last part.
bool SafeEntryName(const char *name) {
    if (!name || !*name || name[0] == '/' || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    // Goes through the parts between slashes and refuses one that is exactly "..": "a/../b" fails
    // on its second part, while "a..b" passes. A slash at the end leaves an empty rest, which ends
    // the loop.
    for (const char *part = name; *part;) {
        const char *end = std::strchr(part, '/');
        size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!end) break;
        part = end + 1;
    }
    return true;
}

const char *LastPart(const char *name) {
    const char *last = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

// The extraction's window: a console of green lines, shown while the archive is unpacked.
class ConsoleWindow {
  public:
    ConsoleWindow() {
        Window.Build(nullptr, 0, 0, 384, 288, 0);
        Window.Display();
        Console.Build(&Window, -1, 20, 20, SMALL_UI_FONT, 35, 18, 0);
    }
    ~ConsoleWindow() {
        Window.Withdraw();
        Window.Dispose();
    }
    void Put(const char *text) { Console.AppendText(CONSOLE_GREEN, text); }
    void Redraw() {
        newui_StepFrame();
        renderer_Flip();
    }
    UIConsole *Lines() { return &Console; }

  private:
    newuiFramedWindow Window;
    UIConsole Console;
};
// The window of the running extraction, or null when there is none. It does not own the window, so
// missiondl_ExtractZip clears it before the window is destroyed.
ConsoleWindow *Shown = nullptr;

// The attribute lets the compiler check the arguments against the format string.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The text is kept even without a window, for missiondl_ExtractLog. One call adds at most 511
    // characters; vsnprintf cuts the rest.
    ExtractLog += line;
    if (Shown) Shown->Put(line);
}

void Redraw() {
    if (Shown) Shown->Redraw();
}

} // namespace

const std::string &missiondl_ExtractLog() {
    return ExtractLog;
}

// Unpacks beside the archive. Returns 1 only if the expected file was unpacked in this run and its
// checksum agreed; an entry that is skipped, even because the player keeps the old file, does not
// count. Other entries that fail do not stop the loop.
int missiondl_ExtractZip(const char *archivePath, const char *expectedFile) {
    ExtractLog.clear();
    if (!archivePath || !cfile_Exists(archivePath)) return 0;
    char directory[DDIO_MAX_PATH];
    char archiveSystemPath[DDIO_MAX_PATH];
    if (!ddio_ParentPath(directory, archivePath) ||
        !ddio_SystemPath(archiveSystemPath, sizeof archiveSystemPath, archivePath))
        return 0;
    ZipArchive archive;
    // Two kinds of failure: an archive refused for a stated reason is reported and deleted, while
    // one that could not be opened otherwise is left where it is.
    if (!archive.Open(archiveSystemPath)) {
        // Refused before a byte of it was unpacked; there is nothing in it to keep.
        if (const char *why = archive.RefusedFor()) {
            Log("%s holds %s: nothing is unpacked.\n", LastPart(archivePath), why);
            newui_ShowMessage(loc_StringById(TXT_TITLE), ExtractLog.c_str(), MSGBOX_OK);
            ddio_RemoveFile(archivePath);
        }
        return 0;
    }
    std::unique_ptr<ConsoleWindow> window = newui_CanAsk() ? std::make_unique<ConsoleWindow>() : nullptr;
    Shown = window.get();
    int result = 0;
    while (const ZipEntry *entry = archive.NextEntry()) {
        // Directories and empty files have a checksum of 0; there is nothing in them to unpack.
        if (entry->crc32 == 0) continue;
        // Unpacking blocks the main loop, so the system's messages are handled here between
        // entries.
        if (GameApp) GameApp->PumpMessages();
        // In the zip format 0 is stored and 8 is deflate.
        if (entry->method != 0 && entry->method != 8) {
            Log("Unsupported compression!!\n");
            continue;
        }
        const char *name = entry->name ? entry->name : "";
        Log("%s %s...", entry->method == 8 ? "Inflating" : "Extracting", LastPart(name));
        std::string target;
        // Both tests are needed: missiondl_TargetPath alone would cut "../a.mn3" down to a.mn3 and
        // accept it, and SafeEntryName lets a directory entry with a slash at its end through.
        if (!SafeEntryName(name) || !missiondl_TargetPath(target, directory, name)) {
            Log("[Skipped] \n");
            continue;
        }
        if (cfile_Exists(target.c_str())) {
            char question[DDIO_MAX_PATH + 64];
            std::snprintf(question, sizeof question, "%s already exists. Overwrite?", target.c_str());
            if (!newui_ShowMessage("Confirm", question, MSGBOX_YESNO)) {
                Log("[Skipped] \n");
                continue;
            }
            if (!ddio_RemoveFile(target.c_str())) {
                Log("[Unable to Write] \n");
                continue;
            }
            Log("[Overwriting] ");
        }
        Redraw();
        char systemPath[DDIO_MAX_PATH];
        if (!ddio_SystemPath(systemPath, sizeof systemPath, target.c_str())) {
            Log("[Skipped] \n");
            continue;
        }
        int code = archive.ExtractEntry(entry, systemPath);
        // Negative codes are errors. What was written up to then is removed, so that a cut file is
        // not taken for a whole one later.
        if (code < 0) {
            if (code == ZIP_WRITE_FAILED)
                Log("\nError writing to file (Out of space?)");
            else
                Log("\nError %d extracting file", code);
            ddio_RemoveFile(target.c_str());
        } else if (static_cast<uint32_t>(cfile_Crc32OfFile(target.c_str())) == entry->crc32) {
            Log("CRC OK");
            trust_RecordDownload(systemPath);
            if (expectedFile && ZipArchive::NameMatches(name, expectedFile)) result = 1;
        } else {
            Log("CRC FAIL!");
            ddio_RemoveFile(target.c_str());
        }
        Log("\n");
        Redraw();
    }
    // Closed before the question, since the archive may be deleted right after it.
    archive.Close();
    if (newui_ShowMessage("Confirm", "Do you want to delete the zip file? It is no longer needed.",
                          MSGBOX_YESNO))
        ddio_RemoveFile(archivePath);
    Shown = nullptr;
    return result;
}

// Adds characters until the text is at least width wide and includes the one that reaches it: with
// characters 10 wide and a width of 35, four are kept. Text that stays narrower comes back whole.
// The measure can be passed in, which makes the function usable without a font.
std::string missiondl_FitText(int width, const char *text, int (*measure)(const char *)) {
    if (!text) return {};
    if (!measure) measure = grtext_TextWidth;
    std::string cut;
    for (const char *p = text; *p; p++) {
        cut += *p;
        if (measure(cut.c_str()) >= width) return cut;
    }
    return cut;
}

// Parts that are zero are left out, and each part shown starts with a space: 3725 gives 1 hour, 2
// minutes and 5 seconds, and 3600 gives the hour alone. Zero or less gives an empty text, which is
// how an unknown time left appears.
std::string missiondl_DurationText(int seconds) {
    if (seconds <= 0) return {};
    int hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
    std::string out;
    if (hours) out += " " + std::to_string(hours) + loc_StringById(TXT_HOURS);
    if (minutes) out += " " + std::to_string(minutes) + loc_StringById(TXT_MINUTES);
    if (rest) out += " " + std::to_string(rest) + loc_StringById(TXT_SECONDS);
    return out;
}
