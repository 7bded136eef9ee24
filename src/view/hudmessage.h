// HUD messages: the three message lines, word wrap, timed texts with their queue, the chat input and its
// recipients, and the two message logs with their windows.
#pragma once

#include <cstdint>

struct CFILE;
struct HudRect;

constexpr int HUD_MESSAGE_LINES = 3;
constexpr int HUD_MESSAGE_LENGTH = 200;
constexpr int HUD_MESSAGE_FORMAT = 400;
constexpr int HUD_INPUT_LENGTH = 80;
constexpr int HUD_TEXT_QUEUE = 3;

// The message lines (tests read them).
struct HudMessageLines {
    char text[HUD_MESSAGE_LINES][HUD_MESSAGE_LENGTH];
    uint8_t kind[HUD_MESSAGE_LINES]; // 0 normal, 1 game message
    uint32_t color[HUD_MESSAGE_LINES];
    int count;
    float oldest_time;
    int scroll;
    bool paused;
    float pause_time;
};
extern HudMessageLines HudMessages;

// The text the last hud_AddMessage formatted.
extern char HudLastMessage[HUD_MESSAGE_FORMAT];

// Messages -----------------------------------------------------------------------------------------------
bool hud_AddMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool hud_AddColoredMessage(uint32_t color, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool hud_AddPlayerMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool hud_AddPlayerColoredMessage(uint32_t color, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
bool hud_AddGameMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Colour -1 is the default green.
bool hud_AddWrappedMessage(const char *text, int color);
bool hud_AddMessageLine(const char *text, int color);
void hud_ResetMessages();
void hud_PauseMessageTimer();
void hud_ResumeMessageTimer();
void hud_DrawMessages();
void hud_UpdateMessages();
void hud_ClearMessageRects();

// The four remembered rectangles of the message lines, the input line, the timed text and the cursor.
HudRect *hud_MessageRects(int which);

// Timed texts --------------------------------------------------------------------------------------------
// Flags: bit 0 fades out in the last half second, bit 1 types the text out. Time 10000 stays until the
// next one. A sound below 0 plays none.
void hud_ShowTextItem(uint32_t color, int x, int y, float time, int flags, int sound, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
void hud_NextTextItem();
void hud_ClearTextItems();
// The slot of the current timed text and of its typing cursor, 255 none; the texts waiting.
int hud_TimedTextSlot();
int hud_TimedCursorSlot();
int hud_TimedTextsWaiting();

// Message input ------------------------------------------------------------------------------------------
// 0 not typing, 1 to everyone, 2 to the team.
extern int HudInputMode;
// The marker placer shares the input.
extern bool HudMarkerInput;
void hud_StartMessageInput();
void hud_StartTeamMessageInput();
void hud_StartMarkerMessageInput();
// The key, or 0 when the key split the message and sent its first part.
int hud_MessageInputKey(int key);
// The text after the address; recipient -1 everyone, -2..-5 a team, 0..31 a slot.
const char *hud_FindMessageRecipient(const char *text, int *recipient);
void hud_SendTypedMessage();
// Cuts the input at its last blank; the remainder (with the address) goes to out, of size bytes.
int hud_SplitTypedMessage(char *out, int size);

// Message logs -------------------------------------------------------------------------------------------
class HudMessageLog {
  public:
    static constexpr int DEFAULT_CAPACITY = 64;
    explicit HudMessageLog(int capacity = DEFAULT_CAPACITY) : capacity_(capacity > 0 ? capacity : 64) {}
    ~HudMessageLog() { Clear(); }
    HudMessageLog(const HudMessageLog &) = delete;
    HudMessageLog &operator=(const HudMessageLog &) = delete;
    bool Add(const char *text, int level = 0, int hours = 0, int minutes = 0, int seconds = 0);
    void Clear();
    const char *GetLine(int index) const;
    int Count() const { return count_; }

  private:
    int count_ = 0;
    int capacity_;
    char **lines_ = nullptr;
};

class HudMessageWindow {
  public:
    ~HudMessageWindow() { Close(); }
    bool Open(const char *title, int x, int y, int width, int height);
    void Close();
    void Bind(HudMessageLog *log) { log_ = log; }
    void Draw();
    void ScrollStep();
    bool IsOpen() const { return open_; }
    int BottomLine() const { return bottom_; }
    int TotalLines() const { return total_; }
    int RowCount() const { return row_count_; }
    int TextSize() const { return text_size_; }
    // The first character of visible row i.
    const char *Row(int i) const { return i >= 0 && i < row_count_ ? rows_[i] : nullptr; }

  private:
    void Build();
    void LinesStart(int bottom);

    HudMessageLog *log_ = nullptr;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int bottom_ = 0;
    int text_size_ = 0;
    int built_count_ = 0;
    int total_ = 0;
    bool open_ = false;
    char *text_ = nullptr;
    char title_[32] = {};
    const char **rows_ = nullptr;
    int row_count_ = 0;
    float scroll_ = 0;
};

extern HudMessageLog GameMessageLog, HudMessageLogLines;
extern HudMessageWindow GameMessageWindow, HudLogWindow;

void hud_LogHudMessage(const char *text);
void hud_LogGameMessage(const char *text);
void hud_ClearMessageLogs();
void hud_ToggleMessageLogWindow();
void hud_ToggleGameMessageWindow();
void hud_CloseGameLogWindow();
void hud_CloseHudLogWindow();
void hud_SaveMessageLog(CFILE *file);
// False on a negative count; a short read raises the file layer's error.
bool hud_LoadMessageLog(CFILE *file);
