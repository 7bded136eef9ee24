/*
 * Plays a theme by interpreting small section programs. ReadThemeFile allocates the pools that
 * StoreString and AddSection fill, and Begin lets Tick run. SelectSection puts a section in
 * next_section, Tick moves it to running_section when the change is due, and RunProgram feeds its
 * instructions to Execute until one ends the frame's run. A section becomes playing_section when
 * its stream starts, and switch points and ends go back to the game through the event ring.
 */
#include "audio/music/sequencer.h"

#include <cstring>

#include "core/mem/mem.h"

ThemeSequencer theme_sequencer;

void MusicStreamSlot::Reset(ThemeSequencer *o) {
    owner = o;
    volume = 1.0f;
    stream_finished = false;
    stream_failed = false;
    player.CloseFile();
}

void MusicStreamSlot::SetVolume(float v) {
    volume = v;
    player.SetVolume(v);
}

ThemeSequencer::ThemeSequencer() {
    for (MusicStreamSlot &s : slots)
        s.owner = this;
}

ThemeSequencer::~ThemeSequencer() {
    DropTheme();
}

bool ThemeSequencer::ReadThemeFile(const char *fileName) {
    if (!fileName || !fileName[0]) return false;
    DropTheme();
    running = false;
    current_slot = 0;
    for (MusicStreamSlot &s : slots)
        s.Reset(this);
    code_pool = static_cast<uint8_t *>(mem_malloc(THEME_CODE_POOL));
    string_pool = static_cast<char *>(mem_malloc(THEME_STRING_POOL));
    code_fill = 0;
    string_fill = 0;
    section_head = section_tail = nullptr;
    section_count = 0;
    tracks.Allocate(KMF_MAX_STREAMS);
    running_section = next_section = playing_section = nullptr;
    event_read = event_write = 0;
    region = -1;
    loudness = 1.0f;
    // Set before compiling, so that DropTheme frees the pools even when the compiler returns
    // false.
    loaded = true;
    return kmflex_CompileTheme(this, fileName);
}

void ThemeSequencer::DropTheme() {
    if (!loaded) return;
    running_section = next_section = playing_section = nullptr;
    FreeSections();
    tracks.Free();
    mem_free(code_pool);
    mem_free(string_pool);
    code_pool = nullptr;
    string_pool = nullptr;
    code_fill = string_fill = 0;
    for (MusicStreamSlot &s : slots)
        s.Reset(this);
    loaded = false;
}

void ThemeSequencer::Begin() {
    running = true;
    current_slot = 0;
    std::memset(registers, 0, sizeof registers);
}

void ThemeSequencer::Halt() {
    running = false;
    for (MusicStreamSlot &s : slots)
        s.Reset(this);
}

void ThemeSequencer::SetLoudness(float v) {
    loudness = v;
    for (MusicStreamSlot &s : slots)
        s.SetVolume(v);
}

void ThemeSequencer::SetRegister(int index, int16_t value) {
    if (index >= 0 && index < THEME_REGISTERS) registers[index] = value;
}

void ThemeSequencer::PauseStreams() {
    for (MusicStreamSlot &s : slots)
        s.player.Pause();
}

void ThemeSequencer::ResumeStreams() {
    for (MusicStreamSlot &s : slots)
        s.player.Resume();
}

const char *ThemeSequencer::PlayingInfo(int32_t *loops) const {
    if (!playing_section) {
        if (loops) *loops = 0;
        return nullptr;
    }
    const MusicStreamSlot *slot = playing_section->slot;
    if (loops) *loops = slot ? slot->player.Loops() : 0;
    return playing_section->playing_file;
}

// Takes the first section of that region and type and also rewinds it. Because finished is set,
// selecting the section already running makes the next Tick start it again from position 0.
ThemeSection *ThemeSequencer::FindSection(int r, int songType) {
    for (ThemeSection *s = section_head; s; s = s->next) {
        if (s->region != r || s->song_type != songType) continue;
        s->position = 0;
        s->last_position = -1;
        s->compare_result = s->compare_base = s->loop_count = s->counter = 0;
        s->stream_name = nullptr;
        s->slot = s->previous_slot = nullptr;
        s->playing_file = s->loaded_file = nullptr;
        s->condition = s->immediate = s->finish_requested = s->stream_failed = false;
        s->finished = true;
        return s;
    }
    return nullptr;
}

// When the region is -1 or has no such section, next_section ends up null, which also cancels a
// selection not yet taken up.
void ThemeSequencer::SelectSection(int songType, bool atSwitchPoint) {
    next_section = region < 0 ? nullptr : FindSection(region, songType);
    if (!next_section) return;
    next_section->finish_requested = false;
    next_section->immediate = !atSwitchPoint;
    next_section->slot = &slots[current_slot];
}

bool ThemeSequencer::TakeEvent(ThemeEvent *out) {
    if (event_read == event_write) return false;
    *out = events[event_read];
    event_read = static_cast<int16_t>((event_read + 1) % THEME_EVENT_RING);
    return true;
}

void ThemeSequencer::RaiseEvent(uint8_t code, const ThemeSection *section) {
    // One entry stays unused to tell full from empty, so the ring of 4 holds 3 events: with read
    // at 0 and write at 3, after is 0 and the event is dropped.
    const int16_t after = static_cast<int16_t>((event_write + 1) % THEME_EVENT_RING);
    if (after == event_read) return; // full: the event is lost
    events[event_write].code = code;
    events[event_write].song_type = section->song_type;
    event_write = after;
}

void ThemeSequencer::Tick(float) {
    if (!running) return;
    for (int i = 0; i < 2; i++)
        if (i != current_slot && slots[i].player.State() == STREAM_READY) slots[i].player.CloseFile();

    ThemeSection *run = running_section;
    // A change is due when nothing runs, when the new section is immediate, or when the running
    // one has finished. Otherwise the request below leaves THEME_BNIF to finish the running
    // section.
    const bool change =
        (!run && next_section) || (next_section && next_section->immediate) || (run && run->finished);
    if (change && next_section) {
        // The new program inherits the slot still sounding, so its THEME_PLAY can cut that stream
        // or wait for it.
        if (run) next_section->slot = run->slot;
        running_section = next_section;
        running_section->finished = false;
        running_section->finish_requested = false;
        next_section = nullptr;
    } else if (run && next_section && !run->finish_requested) {
        // The running program ends at its next switch point.
        run->finish_requested = true;
    }
    if (running_section) RunProgram(running_section);
}

// Runs instructions from position until Execute returns false. An instruction that can move
// position backwards also returns false, so a loop in a program is spread over frames and cannot
// hang the game.
void ThemeSequencer::RunProgram(ThemeSection *s) {
    for (;;) {
        const int16_t at = s->position;
        ThemeInstruction in;
        // A program never runs outside its own section.
        if (at < 0 || at >= s->count || !s->code)
            in.opcode = THEME_ENDSECTION;
        else
            in = s->code[at];
        // Moved on before executing: branches overwrite it, and waiting instructions put at back
        // to be tried again next frame.
        s->position = static_cast<int16_t>(at + 1);
        s->last_position = s->position;
        if (!Execute(s, in, at)) break;
        if (s != running_section) break;
    }
    s->condition = false;
}

namespace {
bool StoppedOrClosed(const MusicStreamSlot *slot) {
    if (!slot) return true;
    const int16_t state = slot->player.State();
    return state == STREAM_READY || state == STREAM_CLOSED;
}
} // namespace

bool ThemeSequencer::Execute(ThemeSection *s, const ThemeInstruction &in, int16_t at) {
    const int16_t value = static_cast<int16_t>(in.operand);
    StreamPlayer *player = s->slot ? &s->slot->player : nullptr;
    switch (in.opcode) {
    // Opcodes up to 20 share their numbers with the KMF_ keywords. These are stream, section,
    // label, region, endregion and q2, which do nothing at run time.
    case 0:
    case 1:
    case 4:
    case 12:
    case 13:
    case 14:
        return true;
    // Opens the named stream in the other slot and leaves starting it to THEME_PLAY_START. From
    // slot 0 it opens in slot 1, and slot 0 becomes previous_slot, still sounding unless the
    // section is immediate.
    case THEME_PLAY: {
        const char *file = tracks.FileFor(s->stream_name);
        s->loaded_file = file;
        if (!file) return false;
        s->previous_slot = s->slot;
        s->stream_failed = false;
        if (s->immediate && player) player->CloseFile();
        current_slot = 1 - current_slot;
        s->slot = &slots[current_slot];
        StreamPlayer &p = s->slot->player;
        if (!p.OpenFile(file, 0)) s->stream_failed = true;
        p.SetLoops(s->loop_count);
        p.SetVolume(loudness);
        s->finished = false;
        return false;
    }
    case THEME_ENDSECTION:
        // A stream that never opened has stopped as surely as one that played out.
        if (!StoppedOrClosed(s->slot)) {
            s->position = at;
            return false;
        }
        RaiseEvent(THEME_EVENT_ENDED, s);
        s->finished = true;
        if (running_section == s) running_section = nullptr;
        playing_section = nullptr;
        return false;
    // Compares with the base of an earlier THEME_LCMP, 0 if none. With base 30 and a register of
    // 42 the result is 12, so THEME_BGT jumps and THEME_BLT does not.
    case THEME_COMPARE:
        if (value >= 0 && value < THEME_REGISTERS)
            s->compare_result = static_cast<int16_t>(registers[value] - s->compare_base);
        return true;
    case THEME_LCMP:
        s->compare_base = value;
        return true;
    case THEME_LLPT:
        s->stream_name = PoolString(in.operand);
        return true;
    case THEME_LPLC:
        s->loop_count = value;
        return true;
    case THEME_INCI:
        s->counter = static_cast<int16_t>(s->counter + 1);
        return true;
    case THEME_SETI:
        s->counter = value;
        return true;
    // Goes on when the counter matches; otherwise it jumps past the next THEME_ENDIF, without
    // regard to nesting. With an endif at 7 the program continues at 8; with none it continues at
    // count, which runs as endsection.
    case THEME_IFI: {
        s->condition = s->counter == value;
        if (s->condition) return true;
        int16_t p = s->position;
        while (p >= 0 && p < s->count && s->code[p].opcode != THEME_ENDIF)
            p++;
        s->position = p < s->count ? static_cast<int16_t>(p + 1) : s->count;
        return true;
    }
    case THEME_BLT:
        if (s->compare_result < 0) s->position = value;
        return false;
    case THEME_BGT:
        if (s->compare_result > 0) s->position = value;
        return false;
    case THEME_BEQ:
        if (s->compare_result == 0) s->position = value;
        return false;
    // A marker raises the switch event and keeps the program here. Next frame the game can answer
    // with a new section, Tick sets finish_requested, and this instruction halts the stream unless
    // another marker has come; the following Tick changes sections. With neither, it jumps to the
    // operand while the stream goes on and falls through once it has ended.
    case THEME_BNIF: {
        const bool marker = player && player->ConsumeMarker();
        if (marker || s->stream_failed) {
            RaiseEvent(THEME_EVENT_SWITCH, s);
            if (!s->stream_failed) s->position = at;
        } else if (s->finish_requested) {
            if (player) player->Halt(true);
            s->finished = true;
            s->finish_requested = false;
        } else if (player) {
            const int16_t state = player->State();
            if (player->IsDecoding() || (state != STREAM_ENDING && state != STREAM_READY))
                s->position = value;
        }
        return false;
    }
    case THEME_GOTO:
        s->position = value;
        return false;
    case THEME_WAIT:
        if (!(value == 1 && s->slot && s->slot->stream_finished && !s->slot->stream_failed)) s->position = at;
        return false;
    // Unless immediate or failed, waits until the new player is idle and the previous stream has
    // stopped, so the two do not overlap. PlayingInfo reports this section from here on.
    case THEME_PLAY_START:
        if (!s->immediate && !s->stream_failed) {
            if (!player || !player->IsIdle() || !StoppedOrClosed(s->previous_slot)) {
                s->position = at;
                return false;
            }
        }
        s->immediate = false;
        s->playing_file = s->loaded_file;
        playing_section = s;
        if (!s->stream_failed && (!player || !player->BeginPlayback(false))) s->stream_failed = true;
        return false;
    case THEME_ENDIF:
        s->condition = false;
        return false;
    default:
        return false;
    }
}

// Takes the next free bytes of the pool, which are given back with the whole theme. Sizes are
// multiples of 8, which keeps code aligned; 10240 bytes hold 1280 instructions for all sections
// together.
const ThemeInstruction *ThemeSequencer::StoreCode(int count, const ThemeInstruction *code) {
    if (!code_pool || count < 0) return nullptr;
    const int bytes = count * static_cast<int>(sizeof(ThemeInstruction));
    if (bytes > THEME_CODE_POOL - code_fill) return nullptr;
    auto *at = reinterpret_cast<ThemeInstruction *>(code_pool + code_fill);
    if (bytes) std::memcpy(static_cast<void *>(at), code, static_cast<size_t>(bytes));
    code_fill += bytes;
    return at;
}

// The ending zero is stored too: a first string of 5 letters takes offsets 0 to 5 and the next
// starts at 6.
const char *ThemeSequencer::StoreString(const char *text) {
    if (!string_pool || !text) return nullptr;
    const int n = static_cast<int>(std::strlen(text)) + 1;
    if (n > THEME_STRING_POOL - string_fill) return nullptr;
    char *at = string_pool + string_fill;
    std::memcpy(at, text, static_cast<size_t>(n));
    string_fill += n;
    return at;
}

const char *ThemeSequencer::PoolString(int32_t offset) const {
    if (!string_pool || offset < 0 || offset >= string_fill) return nullptr;
    return string_pool + offset;
}

// Appends at the tail, so FindSection prefers the section added first. Null means the program is
// too long or does not fit in the pool, and no section was allocated.
ThemeSection *ThemeSequencer::AddSection(int16_t sectionRegion, int16_t songType, int count,
                                         const ThemeInstruction *code) {
    if (count < 0 || count > KMF_MAX_SECTION_CODE) return nullptr;
    const ThemeInstruction *stored = StoreCode(count, code);
    if (!stored) return nullptr;
    auto *s = static_cast<ThemeSection *>(mem_malloc(sizeof(ThemeSection)));
    new (s) ThemeSection();
    s->region = sectionRegion;
    s->song_type = songType;
    s->code = stored;
    s->count = static_cast<int16_t>(count);
    if (section_tail)
        section_tail->next = s;
    else
        section_head = s;
    section_tail = s;
    section_count++;
    return s;
}

void ThemeSequencer::FreeSections() {
    while (section_head) {
        ThemeSection *next = section_head->next;
        section_head->~ThemeSection();
        mem_free(section_head);
        section_head = next;
    }
    section_tail = nullptr;
    section_count = 0;
    running_section = next_section = playing_section = nullptr;
}
