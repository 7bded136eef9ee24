/*
 * Runs the dialog that edits one pilot's ship, logo, four taunts and message texts, and imports or
 * deletes the custom logo and taunt files it offers. Imported files carry a CRC in their name, as
 * in "name_1A2B3C4D.kgf", so importing the same thing again finds the file already there; the
 * lists show the name without it. The open dialog lives in the single Edit object, which the
 * callbacks, imports, deletions and preview gadgets share, so one dialog can be up at a time. In
 * the logo and taunt lists entry 0 is none and entry n stands for packed name n - 1. A chosen logo
 * goes straight into the first player's texture; OK keeps it there, and the other ways out put the
 * saved image back.
 */
#include "frontend/pilotconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "audio/audiotaunts.h"
#include "audio/streamaudio/streamplayer.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/localization.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuigadgets.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/pilotprofile.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uisystem.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"
#include "graphics/renderer/renderer.h"
#include "objects/player.h"
#include "objects/ship.h"

namespace {

// pilot_CustomGraphicsDir and pilot_CustomSoundsDir write up to this many bytes, so a buffer
// handed to them has to be at least this long.
constexpr int PathSize = 260;
// In bytes: 32 * 1024, matching the 32 that SizeWarningIfLarge puts into its text.
constexpr int SizeWarning = 32768;

// The dialog's results.
enum : int {
    ID_LIST = 19,
    ID_IMPORT_ANIMATED = 20,
    ID_IMPORT_LOGO = 21,
    // The taunt's list number is added to the first value of a range, so result 24 plays list 2
    // and result 31 deletes from list 2. No other result may be given a number inside 22..25 or
    // 29..32.
    ID_PLAY_TAUNT = 22, // 22..25
    ID_IMPORT_TAUNT = 26,
    ID_MESSAGES = 27,
    ID_DELETE_LOGO = 28,
    ID_DELETE_TAUNT = 29, // 29..32
};

// The bare name part of a path (after the last separator of either kind).
const char *BareName(const char *path) {
    // The result points into path and is good for as long as path is. A path with both kinds of
    // separator is cut at the later one: "a/b\c.wav" gives "c.wav".
    const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
    const char *last = std::max(slash, back);
    return last ? last + 1 : path;
}

// Paths may come back from the file layer with backslashes; it reads them either way.
bool ExistsOnDisk(const char *path) {
    // Existence is tested by opening the file for reading, so a file that cannot be opened counts
    // as missing.
    CFILE *f = cfile_OpenFile(path, "rb");
    if (!f) return false;
    cfile_CloseFile(f);
    return true;
}

// Gives -1 for a file that does not open, which SizeWarningIfLarge takes as small enough and
// passes over in silence.
long FileSize(const char *path) {
    CFILE *f = cfile_OpenFile(path, "rb");
    if (!f) return -1;
    long n = cfile_Length(f);
    cfile_CloseFile(f);
    return n;
}

// A bare name, one that names a file inside a directory and nothing outside it.
bool IsBareName(const char *name) {
    return name && name[0] && !std::strchr(name, '/') && !std::strchr(name, '\\') && std::strcmp(name, ".") &&
           std::strcmp(name, "..");
}

// Whether a listing of the wildcard holds the name.
bool Listed(const char *wildcard, const char *name) {
    char found[DDIO_MAX_PATH];
    bool listed = false;
    if (ddio_ListFirst(wildcard, found)) {
        do
            if (!strcasecmp(BareName(found), name)) listed = true;
        while (!listed && ddio_ListNext(found));
    }
    // Ends the listing even when the first search found nothing or the loop stopped early at a
    // match.
    ddio_ListEnd();
    return listed;
}

// Removes a file only when its name is bare and a listing of one of the wildcards shows it, so
// "notes.txt" in the logo directory is left alone. An empty directory has to be refused, as the
// path would otherwise become "/name".
bool DeleteListed(const char *directory, const char *const *wildcards, int count, const char *name) {
    if (!IsBareName(name) || !directory[0]) return false;
    char wildcard[PathSize];
    for (int i = 0; i < count; i++) {
        if (text_FormatBounded(wildcard, sizeof wildcard, "%s/%s", directory, wildcards[i]) < 0) continue;
        if (!Listed(wildcard, name)) continue;
        char path[PathSize];
        return text_FormatBounded(path, sizeof path, "%s/%s", directory, name) >= 0 && ddio_RemoveFile(path);
    }
    return false;
}

// Whether every frame a frame list names loads. The clip loader ends the program on a frame it cannot
// load, as a missing frame of the game's own data deserves; a list the player chose is refused instead.
bool FrameListLoads(const char *name) {
    CFILE *file = cfile_OpenFile(name, "rt");
    if (!file) return false;
    // Holds the list's own directory with its last backslash. Only backslashes are looked for,
    // because pilot_ImportAnimatedLogo has turned the slashes round before calling.
    char directory[PathSize] = "";
    if (const char *slash = std::strrchr(name, '\\')) {
        size_t n = static_cast<size_t>(slash - name) + 1;
        if (n < sizeof directory) {
            std::memcpy(directory, name, n);
            directory[n] = 0;
        }
    }
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // Tells whether a line leads out of the list's directory: a leading separator, a drive letter
    // with a colon, or a ".." between separators. "a\..\b.tga" is refused, while "a..b.tga" is an
    // ordinary name.
    auto outside = [](const char *line) {
        if (line[0] == '\\' || line[0] == '/' || (line[0] && line[1] == ':')) return true;
        for (const char *p = line; *p;) {
            const char *end = p;
            while (*end && *end != '\\' && *end != '/')
                end++;
            if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
            p = *end ? end + 1 : end;
        }
        return false;
    };
    bool ok = true;
    int frames = 0;
    char line[200];
    try {
        // Frames are counted as they load, and the check stops at the most a clip can hold or at
        // the first one that fails.
        while (ok && !cfile_AtEnd(file) && frames < VCLIP_MAX_FRAMES) {
            cfile_ReadLine(line, sizeof line, file);
            // Lines that do not start with a letter or digit are passed over, and so are those
            // whose second character is a semicolon or a blank.
            if (!alnum(line[0]) || line[1] == ';' || line[1] == ' ') continue;
            char path[PathSize];
            // A line with a backslash is used as it stands; another is taken to lie beside the
            // list. For the list "art\spin.ifl" the line "f1.tga" becomes "art\f1.tga".
            int n = std::strchr(line, '\\') ? std::snprintf(path, sizeof path, "%s", line)
                                            : std::snprintf(path, sizeof path, "%s%s", directory, line);
            // A path that was cut short, or one that leads outside, is not loaded at all and
            // counts as a failed frame.
            BitmapHandle frame =
                n > 0 && n < int(sizeof path) && !outside(line) ? bitmap_LoadFile(path, false, 0) : -1;
            if (frame < 1) {
                ok = false;
            } else {
                // The frame was loaded just to see whether it can be, so it is released at once;
                // vclip_LoadFrameList loads the frames again.
                bitmap_Release(frame);
                frames++;
            }
        }
    } catch (cfile_error *) {
    }
    cfile_CloseFile(file);
    // A read error ends the loop without failing the list; the frames checked by then decide. A
    // list that names no frame is refused.
    return ok && frames > 0;
}

// Animated logos are written as ".kaf" and still ones as ".kgf". The order here is the order in
// which the logo list shows the two groups.
const char *const LogoWildcards[2] = {"*.kaf", "*.kgf"};
const char *const TauntWildcards[1] = {"*.ksf"};

} // namespace

// A directory whose path does not fit is left empty, and nothing is listed or deleted in it.
void pilot_CustomGraphicsDir(char *out) {
    if (text_FormatBounded(out, PathSize, "%s/custom/graphics", BaseDirectory) < 0) out[0] = 0;
}
void pilot_CustomSoundsDir(char *out) {
    if (text_FormatBounded(out, PathSize, "%s/custom/sounds", BaseDirectory) < 0) out[0] = 0;
}

// Reads exactly eight digits of either case: "0000001F" gives 31. A shorter text stops at its
// terminator and gives 0. Eight zeros give 0 as well, so a caller cannot tell that value from a
// failure.
uint32_t pilot_ParseHex8(const char *text) {
    if (!text) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 8; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return 0;
        value = value << 4 | uint32_t(digit);
    }
    return value;
}

// Copies the path and cuts the tag out of the copy. In "logo_1A2B3C4D.kgf" the base is 13 long, so
// the underscore is looked for at 13 - 9 = 4, and ".kgf" is moved there to give "logo.kgf". A name
// without a proper tag is copied unchanged.
void pilot_StripCrcTag(const char *path, char *out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", path ? path : "");
    char *name = const_cast<char *>(BareName(out));
    char *dot = std::strrchr(name, '.');
    size_t baseLength = dot ? size_t(dot - name) : std::strlen(name);
    // The length is tested first, because the unsigned subtraction would wrap round for a base
    // shorter than 9.
    if (baseLength < 9 || name[baseLength - 9] != '_') return;
    const char *digits = name + baseLength - 8;
    for (int i = 0; i < 8; i++)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return;
    // A tag of eight zeros is not taken as one and stays in the name.
    if (pilot_ParseHex8(digits) == 0) return;
    // The ranges can overlap, so memmove is needed; the extra byte brings the terminator along.
    std::memmove(name + baseLength - 9, name + baseLength, std::strlen(name + baseLength) + 1);
}

// The CRC comes from the contents of file and the text from name, which lets a temporary file be
// tagged under its real name. False means a missing file or an out too small for the whole result.
bool pilot_CrcTaggedNameFor(const char *file, const char *name, char *out, int size) {
    if (!file || !name || !out || size <= 0 || !ExistsOnDisk(file)) return false;
    uint32_t crc = static_cast<uint32_t>(cfile_Crc32OfFile(file));
    char untagged[PathSize];
    // An old tag goes first, so a file that is imported again does not collect two:
    // "logo_11111111.kgf" with the CRC 1A2B3C4D becomes "logo_1A2B3C4D.kgf".
    pilot_StripCrcTag(BareName(name), untagged, sizeof untagged);
    char *dot = std::strrchr(untagged, '.');
    // The extension is copied before the name is cut at the dot, since both are in the same
    // buffer.
    std::string extension = dot ? dot : "";
    if (dot) *dot = 0;
    int n = std::snprintf(out, static_cast<size_t>(size), "%s_%08X%s", untagged, crc, extension.c_str());
    return n > 0 && n < size;
}

bool pilot_CrcTaggedName(const char *file, char *out, int size) {
    return pilot_CrcTaggedNameFor(file, file, out, size);
}

// Stores the names one after another, each with its terminator. The result is the room all of them
// need, even with a null or short buffer. "a.ksf" and "bb.ksf" need 6 + 7 = 13 bytes; a buffer of
// 10 takes the first, count becomes 1 and 13 is returned.
int pilot_ListFilesPacked(const char *wildcard, char *buffer, int size, int *count) {
    int needed = 0, packed = 0, used = 0;
    char found[DDIO_MAX_PATH];
    if (ddio_ListFirst(wildcard, found)) {
        do {
            const char *name = BareName(found);
            int length = static_cast<int>(std::strlen(name)) + 1;
            needed += length;
            // Only whole names go in: the count says how many the buffer holds.
            if (buffer && used + length <= size) {
                std::memcpy(buffer + used, name, static_cast<size_t>(length));
                used += length;
                packed++;
            }
        } while (ddio_ListNext(found));
    }
    ddio_ListEnd();
    if (count) *count = packed;
    return needed;
}

// Gives the size pilot_ListFilesPacked would return without storing names; here count is the
// number of files found.
int pilot_CountFilesPacked(const char *wildcard, int *count) {
    int needed = 0, n = 0;
    char found[DDIO_MAX_PATH];
    if (ddio_ListFirst(wildcard, found)) {
        do {
            needed += static_cast<int>(std::strlen(BareName(found))) + 1;
            n++;
        } while (ddio_ListNext(found));
    }
    ddio_ListEnd();
    if (count) *count = n;
    return needed;
}

// Steps over n terminators from the start. Count has to be the number of names really in the
// buffer, as nothing else stops the walk. The result points into the buffer and is lost when that
// is filled again.
const char *pilot_PackedNameAt(int n, const char *buffer, int count) {
    if (!buffer || n < 0 || n >= count) return nullptr;
    const char *p = buffer;
    for (int i = 0; i < n; i++)
        p += std::strlen(p) + 1;
    return p;
}

int pilot_ListTauntFiles(char *buffer, int size, int *count) {
    char dir[PathSize], wildcard[PathSize];
    pilot_CustomSoundsDir(dir);
    text_FormatBounded(wildcard, sizeof wildcard, "%s/*.ksf", dir);
    return pilot_ListFilesPacked(wildcard, buffer, size, count);
}

bool pilot_DeleteLogoFile(const char *name) {
    char dir[PathSize];
    pilot_CustomGraphicsDir(dir);
    return DeleteListed(dir, LogoWildcards, 2, name);
}

bool pilot_DeleteTauntFile(const char *name) {
    char dir[PathSize];
    pilot_CustomSoundsDir(dir);
    return DeleteListed(dir, TauntWildcards, 1, name);
}

// Turns a picture into a 64 by 64 ".kgf" in the custom graphics directory and returns its path in
// out. The converted picture goes to a temporary file first, because its CRC has to be known
// before the final name can be made.
bool pilot_ImportLogoImage(const char *source, char *out, int size) {
    if (!source || !out || size <= 0 || !ExistsOnDisk(source)) return false;
    BitmapHandle picture = bitmap_LoadFile(source, false, 0);
    if (picture < 0) return false;
    bitmap_Resize(picture, 64, 64);
    // A unique file of the program's own temporary directory, gone again on every way out.
    char temp[DDIO_MAX_PATH];
    if (!ddio_TempFileName(TempDirectory, "h3i", temp)) {
        bitmap_Release(picture);
        return false;
    }
    bool saved = bitmap_SaveKgf(temp, picture) > 0;
    bitmap_Release(picture);
    bool ok = false;
    char tagged[PathSize], target[PathSize], dir[PathSize];
    pilot_CustomGraphicsDir(dir);
    char base[PathSize];
    // The final name takes the source's base name with the new extension, so "face.tga" is tagged
    // as "face.kgf".
    std::snprintf(base, sizeof base, "%s", BareName(source));
    if (char *dot = std::strrchr(base, '.')) *dot = 0;
    std::strncat(base, ".kgf", sizeof base - std::strlen(base) - 1);
    if (saved && pilot_CrcTaggedNameFor(temp, base, tagged, sizeof tagged) &&
        text_FormatBounded(target, sizeof target, "%s/%s", dir, tagged) >= 0) {
        ddio_MakeDir(dir);
        // The same picture imported before is there already under the same tag.
        BitmapHandle again = ExistsOnDisk(target) ? -1 : bitmap_LoadFile(temp, false, 0);
        // A target that was there before counts as success. Otherwise the picture is saved from
        // the temporary copy, and a save that fails takes its partial file away again.
        ok = ExistsOnDisk(target);
        if (again >= 0) {
            ok = bitmap_SaveKgf(target, again) > 0;
            bitmap_Release(again);
            if (!ok) ddio_RemoveFile(target);
        }
    }
    // Runs for success and failure alike, so it has to stay before the return that follows.
    ddio_RemoveFile(temp);
    if (!ok) return false;
    std::snprintf(out, static_cast<size_t>(size), "%s", target);
    return true;
}

// The dialog ------------------------------------------------------------------------------------------------

class ShipPreview : public UILabel {
  public:
    void Paint() override;
};

class LogoPreview : public UILabel {
  public:
    ~LogoPreview() override = default;
    void Paint() override;
    // Says what Handle is: an index into GameVClips when set, a bitmap handle when not. Both have
    // to be changed together.
    uint8_t Animated = 0;
    // -1 means no logo, and then just the frame is painted.
    int Handle = -1;
    // The time the logo was chosen, from which the animation counts its frames.
    float Start = 0;
};

namespace {

// Set afresh when the dialog opens and again when it closes, so its null pointers and -1 handles
// mean that nothing is there to update.
struct EditState {
    PilotProfile *pilot = nullptr;
    // Names packed as pilot_ListFilesPacked leaves them. Pointers from pilot_PackedNameAt lead
    // into these buffers and go bad when the lists are filled again.
    std::vector<char> logoNames, tauntNames;
    int logoCount = 0, tauntCount = 0;
    // Turns an index of the ship drop list into an index of Ships. The two differ as soon as an
    // unused ship is skipped.
    int shipMap[MAX_SHIPS] = {};
    int shipCount = 0;
    newuiArtCombo *ships = nullptr;
    newuiArtList *logos = nullptr;
    newuiArtCombo *taunts[4] = {};
    // The file name of the logo now shown, empty for none. OK stores this text in the pilot.
    char logo[PathSize] = {};
    // The first player's logo texture as it was at opening, and the image the preview loaded (its own).
    int texture = -1;
    uint32_t savedFlags = 0;
    int savedImage = -1;
    // Belongs to the dialog until OK leaves it to the texture; loadedAnimated tells which release
    // function fits it.
    int loaded = -1;
    bool loadedAnimated = false;
    // The turning ship.
    int model = -1;
    float distance = 0;
    Matrix3 orient{};
    float lastTime = 0;
    LogoPreview *logoPreview = nullptr;
};
EditState Edit;

const char *ComboText(newuiArtCombo *combo, char *buffer, int size) {
    buffer[0] = 0;
    if (combo) combo->CopyChosenText(buffer, size);
    return buffer;
}

// Sets the handle to -1 so that a second call does nothing. The player's texture may still refer
// to the released image, so the caller has to give it another right after.
void ReleaseLoaded() {
    if (Edit.loaded < 0) return;
    if (Edit.loadedAnimated)
        vclip_Release(Edit.loaded);
    else
        bitmap_Release(Edit.loaded);
    Edit.loaded = -1;
    Edit.loadedAnimated = false;
}

// Gives the texture back the image it had at opening. It does not release the preview's own image;
// the callers do that first with ReleaseLoaded.
void ShowNoLogo() {
    Edit.logo[0] = 0;
    if (Edit.logoPreview) Edit.logoPreview->Handle = -1;
    if (Edit.texture >= 0) {
        GameTextures[Edit.texture].flags = Edit.savedFlags;
        GameTextures[Edit.texture].image = Edit.savedImage;
    }
}

// The packed names of the wildcards of the directory, in order, into the buffer; the count of names.
int PackDirectory(const char *dir, const char *const *wildcards, int n, std::vector<char> &buffer) {
    char wildcard[PathSize];
    // Leaves one zero byte in the buffer, so it has valid data even when the directory's path is
    // empty or no file matches.
    buffer.assign(1, 0);
    if (!dir[0]) return 0;
    int needed = 0, count = 0;
    for (int i = 0; i < n; i++) {
        text_FormatBounded(wildcard, sizeof wildcard, "%s/%s", dir, wildcards[i]);
        // The first pass adds up the room needed by the wildcards together, the second packs the
        // names into a buffer of that size.
        needed += pilot_CountFilesPacked(wildcard, nullptr);
    }
    buffer.assign(static_cast<size_t>(needed) + 1, 0);
    int used = 0;
    for (int i = 0; i < n; i++) {
        text_FormatBounded(wildcard, sizeof wildcard, "%s/%s", dir, wildcards[i]);
        int packed = 0;
        // Each wildcard's names go in right behind those of the one before, with the room still
        // left as the limit.
        pilot_ListFilesPacked(wildcard, buffer.data() + used, needed - used, &packed);
        // Only what went in is walked: a file that came since the count is left out.
        for (int k = 0; k < packed; k++)
            used += static_cast<int>(std::strlen(buffer.data() + used)) + 1;
        count += packed;
    }
    return count;
}

// Gives the text shown in a list: "logo_1A2B3C4D.kgf" becomes "logo".
void ListText(const char *name, char *out, int size) {
    pilot_StripCrcTag(name, out, size);
    if (char *dot = std::strrchr(out, '.')) *dot = 0;
}

// Fills one list from Edit.tauntNames, which has to be packed already. A chosen file that is no
// longer among the names falls back to entry 0.
void FillTauntList(newuiArtCombo *combo, const char *chosen) {
    if (!combo) return;
    combo->ClearTexts();
    combo->InsertText(loc_StringById(368));
    int select = 0;
    char text[PathSize];
    for (int i = 0; i < Edit.tauntCount; i++) {
        const char *name = pilot_PackedNameAt(i, Edit.tauntNames.data(), Edit.tauntCount);
        ListText(name, text, sizeof text);
        combo->InsertText(text);
        if (chosen && chosen[0] && !strcasecmp(name, chosen)) select = i + 1;
    }
    combo->ChooseIndex(select);
}

// The file name behind a taunt list's chosen entry, none for entry 0.
const char *ChosenTaunt(int list) {
    newuiArtCombo *combo = Edit.taunts[list];
    int index = combo ? combo->ChosenIndex() : 0;
    return index > 0 ? pilot_PackedNameAt(index - 1, Edit.tauntNames.data(), Edit.tauntCount) : nullptr;
}

void Notice(int title, int text) {
    newui_ShowMessage(loc_StringById(title), loc_StringById(text), MSGBOX_OK);
}
void SizeWarningIfLarge(const char *path) {
    if (FileSize(path) <= SizeWarning) return;
    char text[256];
    loc_Format(text, sizeof text, 678, 32);
    newui_ShowMessage(loc_StringById(676), text, MSGBOX_OK);
}

} // namespace

void pilot_LogoChosen(int index) {
    const char *file =
        index > 0 ? pilot_PackedNameAt(index - 1, Edit.logoNames.data(), Edit.logoCount) : nullptr;
    // Choosing the logo already shown changes nothing, so it is not loaded a second time.
    if ((file ? file : std::string()) == std::string(Edit.logo)) return;
    // From here until the texture gets its new or saved image it still refers to the released one,
    // so nothing may be drawn in between.
    ReleaseLoaded();
    if (!file) {
        ShowNoLogo();
        return;
    }
    char dir[PathSize], path[PathSize];
    pilot_CustomGraphicsDir(dir);
    text_FormatBounded(path, sizeof path, "%s/%s", dir, file);
    bool animated = false;
    int handle = gametexture_LoadImageFile(path, &animated, SIZE_CLASS_64, false, false, 0);
    if (handle < 0) {
        ShowNoLogo();
        return;
    }
    Edit.loaded = handle;
    Edit.loadedAnimated = animated;
    // The name is taken over after the load succeeded; a file that fails leaves Edit.logo empty
    // through ShowNoLogo.
    std::snprintf(Edit.logo, sizeof Edit.logo, "%s", file);
    if (Edit.texture >= 0) {
        TextureInfo &t = GameTextures[Edit.texture];
        // The flags have to fit the new image: TF_ANIMATED just when the handle is a clip, and the
        // size flag for 64 in place of the one for 32.
        t.flags = animated ? t.flags | TF_ANIMATED : t.flags & ~uint32_t(TF_ANIMATED);
        t.flags = (t.flags & ~uint32_t(TF_TEXTURE_32)) | TF_TEXTURE_64;
        t.image = handle;
    }
    if (Edit.logoPreview) {
        Edit.logoPreview->Handle = handle;
        Edit.logoPreview->Animated = animated;
        Edit.logoPreview->Start = timer_Seconds();
    }
}

// Brings in the chosen ship's model and works out how far away to draw it. An index out of range,
// such as the -1 passed when no ship was found, is ignored.
void pilot_ShipChosen(int index) {
    if (index < 0 || index >= Edit.shipCount) return;
    const ShipInfo &ship = Ships[Edit.shipMap[index]];
    // Stored before the test, so choosing a ship without a model clears the preview and does not
    // leave the former ship in it.
    Edit.model = ship.model_handle;
    if (Edit.model < 0) return;
    newui_WaitStrip(true, nullptr);
    float size = 0;
    polymodel_PageIn(Edit.model, OBJ_PLAYER, &size);
    newui_WaitStrip(false, nullptr);
    // 0.726 is the zoom ShipPreview::Paint gives to its view, so larger models are drawn from
    // farther off. A size of 7.26 gives 10 + 5 = 15.
    Edit.distance = size / 0.726f + 5.0f;
}

// Nothing has to happen when a taunt is chosen, because the lists are read when OK, Play or Delete
// needs them.
void pilot_TauntChosen1(int) {}
void pilot_TauntChosen2(int) {}
void pilot_TauntChosen3(int) {}
void pilot_TauntChosen4(int) {}

// Reads the directory again after an import or a deletion and selects the logo that was shown.
void pilot_FillLogoList() {
    char dir[PathSize];
    pilot_CustomGraphicsDir(dir);
    Edit.logoCount = PackDirectory(dir, LogoWildcards, 2, Edit.logoNames);
    if (!Edit.logos) return;
    Edit.logos->ClearTexts();
    Edit.logos->InsertText(loc_StringById(368));
    int select = 0;
    char text[PathSize];
    for (int i = 0; i < Edit.logoCount; i++) {
        const char *name = pilot_PackedNameAt(i, Edit.logoNames.data(), Edit.logoCount);
        ListText(name, text, sizeof text);
        Edit.logos->InsertText(text);
        if (Edit.logo[0] && !strcasecmp(name, Edit.logo)) select = i + 1;
    }
    Edit.logos->ChooseIndex(select);
    // Reached when no logo was shown or its file has gone; either way the preview and the texture
    // go back to having no chosen logo.
    if (select == 0) {
        ReleaseLoaded();
        ShowNoLogo();
    }
}

void pilot_FillTauntLists() {
    char dir[PathSize];
    pilot_CustomSoundsDir(dir);
    // The choices shown stay chosen across a refill.
    char chosen[4][PathSize] = {};
    for (int i = 0; i < 4; i++)
        if (const char *c = Edit.taunts[i] ? ChosenTaunt(i) : nullptr)
            std::snprintf(chosen[i], PathSize, "%s", c);
    // Replaces the buffer the chosen names point into, which is why they were copied out before.
    // The four lists share that buffer, so they are refilled together.
    Edit.tauntCount = PackDirectory(dir, TauntWildcards, 1, Edit.tauntNames);
    for (int i = 0; i < 4; i++)
        FillTauntList(Edit.taunts[i], chosen[i]);
}

void ShipPreview::Paint() {
    stream_ServiceAll();
    // The ship stands at the origin and the eye is moved back along z by the distance
    // pilot_ShipChosen worked out.
    Vector3 eye{0, 0, -Edit.distance};
    Matrix3 view;
    mat_SetIdentity(&view);
    xform_BeginView(&eye, &view, 0.726f);
    if (Edit.model >= 0) {
        float now = timer_Seconds();
        float elapsed = now - Edit.lastTime;
        Edit.lastTime = now;
        Matrix3 turn;
        // The turn follows the clock, not the number of paints. With 65536 units to a full turn,
        // 5460 a second is about 30 degrees, so half a second turns the ship by 2730 units or 15
        // degrees.
        mat_FromAngles(&turn, 0, static_cast<Angle16>(static_cast<int>(elapsed * 5460.0f) & 0xFFFF), 0);
        Matrix3 turned = mat_Product(Edit.orient, turn);
        // Rounding errors add up as the matrix is multiplied again on each paint; this keeps it a
        // plain rotation.
        mat_Orthogonalize(&turned);
        Edit.orient = turned;
        Vector3 light{0, -1, -1};
        vec_Normalize(&light);
        renderer_EnableDepthTest(true);
        renderer_SetConstantAlpha(255);
        // The ship wears the custom texture just when the dialog has loaded a logo and the player
        // has a texture to hold it.
        bool logo = Edit.loaded >= 0 && Edit.texture >= 0;
        if (logo) {
            ModelDrawEffect effect{};
            effect.flags = MDE_CUSTOM_TEXTURE;
            effect.custom_texture = Edit.texture;
            polymodel_SetDrawEffect(&effect);
        }
        Vector3 at{0, 0, 0};
        polymodel_DrawDirectionalLit(&at, &Edit.orient, Edit.model, nullptr, 0, &light, 0.8f, 0.8f, 0.8f,
                                     0xFFFFFFFFu, logo, true);
        renderer_EnableDepthTest(false);
    }
    UILabel::Paint();
}

void LogoPreview::Paint() {
    if (Handle >= 0) {
        int bitmap = Handle;
        if (Animated) {
            const VClip &clip = GameVClips[Handle];
            // Kept at 1 or more, because the next line divides by it.
            int frames = clip.num_frames > 0 ? clip.num_frames : 1;
            // Ten frames a second, starting over at the end: 2.5 seconds into a clip of 8 frames
            // gives 25 % 8 = frame 1.
            int frame = static_cast<int>((timer_Seconds() - Start) * 10.0f) % frames;
            bitmap = clip.frames && clip.num_frames > 0 ? clip.frames[frame] : -1;
        }
        if (bitmap >= 0) {
            // The ship drawn before leaves its own shading and lighting; the logo is drawn as a plain
            // picture.
            renderer_SetOverlayMode(OVERLAY_NONE);
            renderer_SetShadeMode(SHADE_NONE);
            renderer_SetLightColorMode(LIGHT_INTENSITY);
            renderer_EnableDepthTest(false);
            renderer_SetBlendMode(BLEND_CONST_TEX);
            renderer_SetConstantAlpha(255);
            renderer_SetTextureFilter(false);
            renderer_DrawBitmapRect(5, 5, 36, 36, bitmap, 0, 0, 1, 1, 1.0f, -1, nullptr);
        }
    }
    // The label and the outline are painted after the logo, and also when there is none.
    UILabel::Paint();
    ui_Outline(0x28FF28, 0, 0, W - 1, H - 1);
}

namespace {

void ImportLogo() {
    char path[PathSize] = {};
    // The buffer goes in holding the directory to start from and comes back holding the chosen
    // file.
    std::snprintf(path, sizeof path, "%s", BaseDirectory);
    if (!newui_FileDialog(false, path, loc_StringById(323), "*.kgf;*.tga;*.pcx;*.iff", 1)) return;
    char target[PathSize];
    if (!pilot_ImportLogoImage(path, target, sizeof target)) {
        Notice(134, 325);
        return;
    }
    pilot_FillLogoList();
}

void ImportAnimatedLogo() {
    char path[PathSize] = {};
    std::snprintf(path, sizeof path, "%s", BaseDirectory);
    // Failures are not reported here, as pilot_ImportAnimatedLogo shows its own notices; the same
    // goes for pilot_ImportTaunt below.
    if (newui_FileDialog(false, path, loc_StringById(323), "*.ifl", 1)) pilot_ImportAnimatedLogo(path);
}

void ImportTaunt() {
    char path[PathSize] = {};
    std::snprintf(path, sizeof path, "%s", BaseDirectory);
    if (newui_FileDialog(false, path, loc_StringById(323), "*.wav", 1)) pilot_ImportTaunt(path);
}

} // namespace

// Checks that the frames load, builds a clip from them and writes it as a ".kaf" under a tagged
// name. Once the clip is loaded, each way out has to release it.
bool pilot_ImportAnimatedLogo(const char *frameList) {
    char path[PathSize];
    std::snprintf(path, sizeof path, "%s", frameList);
    // The clip loader finds the frames beside the list through a backslash path.
    for (char *p = path; *p; p++)
        if (*p == '/') *p = '\\';
    if (!FrameListLoads(path)) {
        Notice(134, 325);
        return false;
    }
    int clip = vclip_LoadFrameList(path, SIZE_CLASS_64, false, 0);
    if (clip < 0) return false;
    char tagged[PathSize], dir[PathSize], target[PathSize];
    if (!pilot_CrcTaggedName(path, tagged, sizeof tagged)) {
        vclip_Release(clip);
        return false;
    }
    // The tag is the CRC of the frame list file. Its extension is cut off here so that
    // "spin_1A2B3C4D.ifl" becomes "spin_1A2B3C4D.kaf" below.
    if (char *dot = std::strrchr(tagged, '.')) *dot = 0;
    pilot_CustomGraphicsDir(dir);
    ddio_MakeDir(dir);
    if (text_FormatBounded(target, sizeof target, "%s/%s.kaf", dir, tagged) < 0) {
        vclip_Release(clip);
        Notice(134, 325);
        return false;
    }
    // A file already there under this name counts as written and is not touched again.
    bool existed = ExistsOnDisk(target);
    bool written = existed || vclip_WriteFile(clip, target) > 0;
    if (written) {
        Notice(324, 326);
    } else {
        if (!existed) ddio_RemoveFile(target);
        Notice(134, 325);
    }
    vclip_Release(clip);
    if (written) SizeWarningIfLarge(target);
    pilot_FillLogoList();
    return written;
}

// Converts the wave into an untagged ".ksf" in the sounds directory, copies that to its tagged
// name and removes the untagged one. "hey.wav" passes through "hey.ksf" to "hey_1A2B3C4D.ksf". The
// detour is needed because the CRC is that of the converted file.
bool pilot_ImportTaunt(const char *wav) {
    const char *path = wav;
    char dir[PathSize], base[PathSize], converted[PathSize];
    pilot_CustomSoundsDir(dir);
    ddio_MakeDir(dir);
    std::snprintf(base, sizeof base, "%s", BareName(path));
    if (char *dot = std::strrchr(base, '.')) *dot = 0;
    if (!dir[0] || text_FormatBounded(converted, sizeof converted, "%s/%s.ksf", dir, base) < 0) {
        Notice(134, 680);
        return false;
    }
    if (!taunts_ConvertWave(path, converted)) {
        newui_ShowMessage(loc_StringById(134), taunts_ErrorMessage(taunts_LastErrorCode()), MSGBOX_OK);
        // A failed conversion can leave part of a file behind; the later failures remove the
        // converted file in the same way.
        ddio_RemoveFile(converted);
        return false;
    }
    SizeWarningIfLarge(converted);
    char tagged[PathSize], target[PathSize];
    if (!pilot_CrcTaggedName(converted, tagged, sizeof tagged)) {
        Notice(134, 681);
        ddio_RemoveFile(converted);
        return false;
    }
    if (text_FormatBounded(target, sizeof target, "%s/%s", dir, tagged) < 0) {
        Notice(134, 681);
        ddio_RemoveFile(converted);
        return false;
    }
    bool existed = ExistsOnDisk(target);
    bool copied = existed || cfile_CopyTo(target, converted, false);
    // Takes away what a failed copy left, so the lists do not offer a broken taunt.
    if (!copied) ddio_RemoveFile(target);
    Notice(copied ? 324 : 134, copied ? 679 : 680);
    ddio_RemoveFile(converted);
    // Comes after the untagged file is removed; otherwise the lists would show the taunt twice.
    if (copied) pilot_FillTauntLists();
    return copied;
}

namespace {

// Taunts are allowed for the length of the call, so the player can hear one here even with taunts
// switched off, and the former setting is put back after. The entry for none plays nothing.
void PlayTaunt(int list) {
    const char *name = ChosenTaunt(list);
    if (!name) return;
    char dir[PathSize], path[PathSize];
    pilot_CustomSoundsDir(dir);
    text_FormatBounded(path, sizeof path, "%s/%s", dir, name);
    bool was = taunts_IsAllowed();
    taunts_SetAllowed(true);
    taunts_PlayStream(path);
    taunts_SetAllowed(was);
}

// Asks before deleting the chosen entry's file; true when it went.
bool ConfirmDelete(const char *text) {
    char question[256];
    loc_Format(question, sizeof question, 19, text);
    return newui_ShowMessage(loc_StringById(20), question, MSGBOX_YESNO);
}

void DeleteLogo() {
    int index = Edit.logos ? Edit.logos->ChosenIndex() : 0;
    const char *name =
        index > 0 ? pilot_PackedNameAt(index - 1, Edit.logoNames.data(), Edit.logoCount) : nullptr;
    if (!name) return;
    char text[PathSize];
    ListText(name, text, sizeof text);
    if (!ConfirmDelete(text)) return;
    std::string file = name;
    // When the logo to delete is the one shown, the preview and texture let go of its image before
    // the file is removed.
    if (!strcasecmp(file.c_str(), Edit.logo)) {
        ReleaseLoaded();
        ShowNoLogo();
    }
    pilot_DeleteLogoFile(file.c_str());
    pilot_FillLogoList();
}

void DeleteTaunt(int list) {
    const char *name = ChosenTaunt(list);
    if (!name) return;
    char text[PathSize];
    ListText(name, text, sizeof text);
    if (!ConfirmDelete(text)) return;
    std::string file = name;
    pilot_DeleteTauntFile(file.c_str());
    // The refill also puts a list that had the deleted taunt chosen back to none, because its name
    // is no longer found.
    pilot_FillTauntLists();
}

} // namespace

// Builds the window, shows the pilot's present choices, and handles results until OK, Cancel or
// quit. The pilot's ship, logo and taunts are changed on OK alone, and only then is true returned.
// Without a pilot, or when no box can be shown, it returns false at once.
bool pilot_EditPilotDialog(PilotProfile *pilot) {
    trace_Record("pilot_EditPilotDialog");
    if (!pilot || !newui_CanAsk()) return false;
    newui_WaitStrip(true, nullptr);
    Edit = EditState{};
    Edit.pilot = pilot;
    char logo[PathSize] = {}, taunts[4][PathSize] = {};
    pilot->MediaFiles(logo, taunts[0], taunts[1], nullptr, taunts[2], taunts[3]);
    std::snprintf(Edit.logo, sizeof Edit.logo, "%s", logo);
    mat_SetIdentity(&Edit.orient);
    // 0x8000 is half of a full turn of 65536 units, so the ship starts turned round by 180
    // degrees.
    mat_FromAngles(&Edit.orient, 0, 0x8000, 0);
    Edit.lastTime = timer_Seconds();
    Edit.texture = Players[0].custom_texture;
    // A texture number out of range counts as none. The logo is then shown in its own preview but
    // not on the ship.
    if (Edit.texture >= MAX_TEXTURES) Edit.texture = -1;
    if (Edit.texture >= 0) {
        // Saved before a logo is chosen, as choosing one overwrites both values in the texture.
        Edit.savedFlags = GameTextures[Edit.texture].flags;
        Edit.savedImage = GameTextures[Edit.texture].image;
    }

    newuiFramedWindow window;
    window.Build(loc_StringById(808), 0, 0, 512, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    sheet->PutLabel(loc_StringById(5), 0, 0);
    Edit.ships = sheet->PutDropList(ID_LIST);
    sheet->PutLabel(loc_StringById(322), 0, 36);
    Edit.logos = sheet->PutList(200, 96, ID_LIST, UIF_LIST_UNSORTED);
    // The logo's Delete stands 10 pixels below 230, 130, where it would lie over the ship's preview.
    sheet->PutLabel(nullptr, 230, 140, 1);
    sheet->PutButton(loc_StringById(1), ID_DELETE_LOGO);
    const int tauntLabels[4] = {674, 675, 41, 42};
    for (int i = 0; i < 4; i++) {
        // The rows are 37 pixels apart, so the third label stands at 155 + 74 = 229. The buttons
        // below use the same step to stay level with their lists.
        sheet->PutLabel(loc_StringById(tauntLabels[i]), 0, 155 + 37 * i);
        Edit.taunts[i] = sheet->PutDropList();
    }
    // Each taunt's Delete stands under its Play: beside it, the first two would lie under the column of
    // import buttons at 250, 170 and the last under OK and Cancel.
    for (int i = 0; i < 4; i++) {
        sheet->PutLabel(nullptr, 170, 163 + 37 * i, 1);
        sheet->PutButton(loc_StringById(672), ID_PLAY_TAUNT + i);
        sheet->PutLabel(nullptr, 170, 177 + 37 * i, 1);
        sheet->PutButton(loc_StringById(1), ID_DELETE_TAUNT + i);
    }
    // The taunt lists start from the pilot's taunts.
    Edit.tauntCount = 0;
    {
        // pilot_FillTauntLists is not used here: it keeps what the lists show, and they are still
        // empty, while the pilot's own taunts have to be selected.
        char dir[PathSize];
        pilot_CustomSoundsDir(dir);
        Edit.tauntCount = PackDirectory(dir, TauntWildcards, 1, Edit.tauntNames);
        for (int i = 0; i < 4; i++)
            FillTauntList(Edit.taunts[i], taunts[i]);
    }
    Edit.taunts[0]->SetSelectCallback(pilot_TauntChosen1);
    Edit.taunts[1]->SetSelectCallback(pilot_TauntChosen2);
    Edit.taunts[2]->SetSelectCallback(pilot_TauntChosen3);
    Edit.taunts[3]->SetSelectCallback(pilot_TauntChosen4);

    char shipName[64] = {};
    pilot->ShipName(shipName, sizeof shipName);
    int shipChosen = -1, zivo = -1;
    for (int s = 0; s < MAX_SHIPS; s++) {
        if (!Ships[s].used) continue;
        // Recorded together with the inserted name, so that the list index and the map stay in
        // step.
        Edit.shipMap[Edit.shipCount] = s;
        Edit.ships->InsertText(Ships[s].name);
        if (!strcasecmp(Ships[s].name, shipName)) shipChosen = Edit.shipCount;
        if (!strcasecmp(Ships[s].name, "Zivo-VU")) zivo = Edit.shipCount;
        Edit.shipCount++;
    }
    // The pilot's ship is not among those in use. The player is told, and "Zivo-VU" takes its
    // place if it is there; otherwise no ship is chosen.
    if (shipChosen < 0) {
        newui_ShowMessage(loc_StringById(676), loc_StringById(677), MSGBOX_OK);
        shipChosen = zivo;
    }
    if (shipChosen >= 0) Edit.ships->ChooseIndex(shipChosen);
    Edit.ships->SetSelectCallback(pilot_ShipChosen);

    auto *ship = new ShipPreview;
    ship->Build(&window, nullptr, 290, 50, 180, 140, 0);
    Edit.logoPreview = new LogoPreview;
    Edit.logoPreview->Build(&window, nullptr, 220, 53, 42, 42, 0);
    // The pilot's logo is shown as if chosen.
    std::string pilotLogo = Edit.logo;
    // Cleared so that pilot_LogoChosen below sees a change. With the name left in place it would
    // return early and load no image.
    Edit.logo[0] = 0;
    Edit.logos->SetSelectCallback(pilot_LogoChosen);
    {
        char dir[PathSize];
        pilot_CustomGraphicsDir(dir);
        Edit.logoCount = PackDirectory(dir, LogoWildcards, 2, Edit.logoNames);
        Edit.logos->InsertText(loc_StringById(368));
        char text[PathSize];
        int select = 0;
        for (int i = 0; i < Edit.logoCount; i++) {
            const char *name = pilot_PackedNameAt(i, Edit.logoNames.data(), Edit.logoCount);
            ListText(name, text, sizeof text);
            Edit.logos->InsertText(text);
            if (!pilotLogo.empty() && !strcasecmp(name, pilotLogo.c_str())) select = i + 1;
        }
        Edit.logos->ChooseIndex(select);
        // Called directly, so the logo is loaded whether or not ChooseIndex runs the callback. If
        // it did, this call finds the name unchanged and returns.
        pilot_LogoChosen(select);
    }
    pilot_ShipChosen(shipChosen);
    sheet->PutLabel(nullptr, 250, 170);
    sheet->PutWideButton(loc_StringById(671), ID_IMPORT_LOGO);
    sheet->PutWideButton(loc_StringById(318), ID_IMPORT_ANIMATED);
    sheet->PutWideButton(loc_StringById(446), ID_MESSAGES);
    sheet->PutWideButton(loc_StringById(673), ID_IMPORT_TAUNT);
    sheet->PutLabel(nullptr, 260, 281, 1);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
    newui_WaitStrip(false, nullptr);
    window.Display();
    int result;
    for (;;) {
        result = window.RunModal();
        // These three results leave the loop; the others carry out an action and the dialog goes
        // on.
        if (result == UIID_OK || result == UIID_CANCEL || result == UIID_QUIT) break;
        switch (result) {
        case ID_IMPORT_LOGO:
            ImportLogo();
            break;
        case ID_IMPORT_ANIMATED:
            ImportAnimatedLogo();
            break;
        case ID_IMPORT_TAUNT:
            ImportTaunt();
            break;
        case ID_MESSAGES:
            pilot_MessageTextsDialog(pilot);
            break;
        case ID_DELETE_LOGO:
            DeleteLogo();
            break;
        default:
            if (result >= ID_PLAY_TAUNT && result < ID_PLAY_TAUNT + 4) PlayTaunt(result - ID_PLAY_TAUNT);
            if (result >= ID_DELETE_TAUNT && result < ID_DELETE_TAUNT + 4)
                DeleteTaunt(result - ID_DELETE_TAUNT);
            break;
        }
    }
    bool ok = result == UIID_OK;
    if (ok) {
        char text[64];
        // With no ship in the list there is no name to take, and the pilot keeps the one stored.
        if (Edit.ships->Count() > 0) pilot->ChooseShip(ComboText(Edit.ships, text, sizeof text));
        const char *chosen[4];
        for (int i = 0; i < 4; i++)
            chosen[i] = ChosenTaunt(i);
        // An empty text stands for no file. The fourth argument is where pilot_DialogAct passes
        // the picture number; this dialog does not edit it and passes null.
        pilot->ChangeMedia(Edit.logo, chosen[0] ? chosen[0] : "", chosen[1] ? chosen[1] : "", nullptr,
                           chosen[2] ? chosen[2] : "", chosen[3] ? chosen[3] : "");
        if (Edit.texture >= 0) {
            TextureInfo &t = GameTextures[Edit.texture];
            // OK with no logo loaded: the texture gets image 0 and is marked as a still picture of
            // size 64.
            if (Edit.loaded < 0) {
                t.flags = (t.flags | TF_TEXTURE_64) & ~uint32_t(TF_TEXTURE_32 | TF_ANIMATED);
                t.image = 0;
            } else if (Edit.savedImage > 0 && Edit.savedImage != Edit.loaded) {
                // The texture keeps the logo shown; the image it had is no longer needed.
                if (Edit.savedFlags & TF_ANIMATED)
                    vclip_Release(Edit.savedImage);
                else
                    bitmap_Release(Edit.savedImage);
            }
        }
        // The image stays loaded for the texture, so the handle is dropped without a release.
        Edit.loaded = -1;
    } else {
        // The texture gets its former image back before the preview's image is released, so it is
        // not left referring to a released one.
        if (Edit.texture >= 0) {
            GameTextures[Edit.texture].flags = Edit.savedFlags;
            GameTextures[Edit.texture].image = Edit.savedImage;
        }
        ReleaseLoaded();
    }
    // The choices in the lists have been read by now, as the gadgets go with the window.
    window.Withdraw();
    window.Dispose();
    // The previews are the dialog's own gadgets, not the sheet's.
    LogoPreview *logoPreview = Edit.logoPreview;
    delete ship;
    delete logoPreview;
    // Clears the pointers to the disposed gadgets, so a later pilot_FillLogoList or
    // pilot_FillTauntLists finds none to fill.
    Edit = EditState{};
    return ok;
}

// Edits the pilot's message texts in a window of its own. OK writes straight into the pilot, so
// the new texts stay even if the pilot dialog behind it is then cancelled.
void pilot_MessageTextsDialog(PilotProfile *pilot) {
    if (!pilot) return;
    newuiFramedWindow window;
    window.Build(loc_StringById(446), 0, 0, 512, 384, 0);
    newuiSheet *sheet = window.PageSheet();
    char *texts[PILOT_MACRO_COUNT] = {};
    for (int i = 0; i < PILOT_MACRO_COUNT; i++) {
        sheet->PutLabel(nullptr, 10, 10 + 32 * i, 1);
        sheet->PutPrintfLabel("%s%d", loc_StringById(447), i + 1);
        // The entry returns its edit buffer. It takes PILOT_MACRO_LENGTH - 1 characters, which
        // leaves room for the terminator in the copies both ways.
        texts[i] = sheet->PutEntry(nullptr, PILOT_MACRO_LENGTH - 1, 400);
        std::snprintf(texts[i], PILOT_MACRO_LENGTH, "%s", pilot->macros[i]);
    }
    sheet->PutLabel(nullptr, 302, 284, 1);
    sheet->PutButton(loc_StringById(3), UIID_OK);
    sheet->PutButton(loc_StringById(4), UIID_CANCEL);
    window.Display();
    int result;
    do
        result = window.RunModal();
    while (result != UIID_OK && result != UIID_CANCEL && result != UIID_QUIT);
    // The texts are copied back before the window is disposed of, because the buffers belong to
    // its entries. Cancel and quit leave the pilot as it was.
    if (result == UIID_OK) {
        for (int i = 0; i < PILOT_MACRO_COUNT; i++)
            std::snprintf(pilot->macros[i], PILOT_MACRO_LENGTH, "%s", texts[i]);
        // The macros are written directly, so the profile has to be told that it changed.
        pilot->SetChanged();
    }
    window.Withdraw();
    window.Dispose();
}
