// The music sequencer: runs the program of the selected section of a theme once a frame, loading its
// streams alternately into two slots so that the next one is primed while the current one finishes, and
// reports switch points and section ends to the game through a small ring of events.
#pragma once

#include <cstdint>

#include "audio/music/kmflex.h"
#include "audio/streamaudio/streamplayer.h"

class ThemeSequencer;

// Song types of a section.
enum : int16_t {
    SONG_NONE = 0,
    SONG_INTRO = 1,
    SONG_IDLE = 2,
    SONG_COMBAT = 3,
    SONG_DEATH = 4,
    SONG_IDLE_COMBAT = 5,
    SONG_COMBAT_IDLE = 6
};

// Opcodes of a section's program.
enum : uint8_t {
    THEME_PLAY = 2,
    THEME_ENDSECTION = 3,
    THEME_COMPARE = 5,
    THEME_LCMP = 6,
    THEME_LLPT = 7,
    THEME_LPLC = 8,
    THEME_INCI = 9,
    THEME_SETI = 10,
    THEME_IFI = 11,
    THEME_BLT = 15,
    THEME_BGT = 16,
    THEME_BEQ = 17,
    THEME_BNIF = 18,
    THEME_GOTO = 19,
    THEME_WAIT = 20,
    THEME_PLAY_START = 200,
    THEME_ENDIF = 201
};

// Event codes.
enum : uint8_t { THEME_EVENT_SWITCH = 124, THEME_EVENT_ENDED = 128 };

// Eight bytes: the opcode, three unused, and the operand. A stream name's operand is its offset in the
// string pool (a pointer does not fit in 32 bits here).
struct ThemeInstruction {
    uint8_t opcode = 0;
    uint8_t unused[3] = {};
    int32_t operand = 0;
};
static_assert(sizeof(ThemeInstruction) == 8);

struct ThemeEvent {
    uint8_t code = 0;
    int32_t song_type = 0;
};

struct MusicStreamSlot {
    void Reset(ThemeSequencer *owner);
    void SetVolume(float v);

    ThemeSequencer *owner = nullptr;
    float volume = 1.0f;
    StreamPlayer player;
    // Tested by `wait finished`; nothing raises them.
    bool stream_finished = false;
    bool stream_failed = false;
};

struct ThemeSection {
    MusicStreamSlot *slot = nullptr;
    MusicStreamSlot *previous_slot = nullptr;
    const char *playing_file = nullptr;
    const char *loaded_file = nullptr;
    int16_t region = 0;
    int16_t song_type = -1;
    const ThemeInstruction *code = nullptr;
    // Instructions in code; a position at or past it runs as endsection.
    int16_t count = 0;
    int16_t last_position = -1;
    int16_t position = 0;
    int16_t compare_result = 0;
    int16_t compare_base = 0;
    int16_t loop_count = 0;
    int16_t counter = 0;
    const char *stream_name = nullptr;
    bool finish_requested = false;
    bool condition = false;
    bool immediate = false;
    bool finished = false;
    bool stream_failed = false;
    ThemeSection *next = nullptr;
};

constexpr int THEME_REGISTERS = 16;
constexpr int THEME_CODE_POOL = 10240;
constexpr int THEME_STRING_POOL = 2048;
constexpr int THEME_EVENT_RING = 4;

class ThemeSequencer {
  public:
    ThemeSequencer();
    ~ThemeSequencer();
    ThemeSequencer(const ThemeSequencer &) = delete;
    ThemeSequencer &operator=(const ThemeSequencer &) = delete;

    bool ReadThemeFile(const char *fileName);
    void DropTheme();
    void Begin();
    void Halt();
    void SetLoudness(float v);
    void Tick(float frameTime);
    void RunProgram(ThemeSection *section);
    void SelectSection(int songType, bool atSwitchPoint);
    ThemeSection *FindSection(int region, int songType);
    void PauseStreams();
    void ResumeStreams();
    void SetRegister(int index, int16_t value);
    void SetRegion(int16_t r) { region = r; }
    int16_t Region() const { return region; }
    const char *PlayingInfo(int32_t *loops) const;
    // The next event into out; false when the ring is empty.
    bool TakeEvent(ThemeEvent *out);

    // For the compiler.
    const ThemeInstruction *StoreCode(int count, const ThemeInstruction *code);
    const char *StoreString(const char *text);
    // Resolves a string operand; none when it lies outside what the pool holds.
    const char *PoolString(int32_t offset) const;
    ThemeSection *AddSection(int16_t sectionRegion, int16_t songType, int count,
                             const ThemeInstruction *code);
    void FreeSections();

    int16_t registers[THEME_REGISTERS] = {};
    ThemeSection *running_section = nullptr;
    ThemeSection *next_section = nullptr;
    ThemeSection *playing_section = nullptr;
    MusicStreamSlot slots[2];
    bool running = false;
    bool loaded = false;
    int32_t current_slot = 0;
    float loudness = 1.0f;
    TrackTable tracks;
    ThemeSection *section_head = nullptr;
    ThemeSection *section_tail = nullptr;
    int32_t section_count = 0;
    int16_t region = -1;
    uint8_t *code_pool = nullptr;
    int32_t code_fill = 0;
    char *string_pool = nullptr;
    int32_t string_fill = 0;
    ThemeEvent events[THEME_EVENT_RING];
    int16_t event_read = 0;
    int16_t event_write = 0;

  private:
    void RaiseEvent(uint8_t code, const ThemeSection *section);
    // Executes one instruction; false when the frame's run ends with it.
    bool Execute(ThemeSection *s, const ThemeInstruction &in, int16_t at);
};

extern ThemeSequencer theme_sequencer;
