/*
 * Compiles a text theme script into a ThemeSequencer's instructions, pooled strings and track
 * table. The file is read twice: the first pass only counts instructions to learn where each label
 * lies, the second emits them, so a branch can name a label further down. Both passes must
 * therefore count the same number of instructions for a keyword, and a change to one needs the
 * matching change in the other. Code gathers in a buffer for one section and goes to the sequencer
 * at "endsection", while streams go straight into the track table, which must have been allocated
 * beforehand.
 */
#include "audio/music/kmflex.h"

#include <cstring>

#include "audio/music/sequencer.h"
#include "core/cfile/keyword.h"
#include "core/mem/mem.h"

TrackTable::~TrackTable() {
    Free();
}

// Takes the capacity only while nothing is allocated; otherwise it just empties the table and
// keeps the old size. Zero still allocates one slot, but Add then refuses everything.
void TrackTable::Allocate(int capacity) {
    if (!allocated_) {
        if (capacity < 0) capacity = 0;
        if (capacity > 0x7FFF) capacity = 0x7FFF;
        files_ =
            static_cast<char **>(mem_malloc(sizeof(char *) * static_cast<size_t>(capacity ? capacity : 1)));
        names_ =
            static_cast<char **>(mem_malloc(sizeof(char *) * static_cast<size_t>(capacity ? capacity : 1)));
        capacity_ = static_cast<int16_t>(capacity);
        allocated_ = true;
    } else {
        Clear();
    }
    count_ = 0;
}

void TrackTable::Clear() {
    for (int i = 0; i < count_; i++) {
        mem_free(files_[i]);
        mem_free(names_[i]);
    }
    count_ = 0;
}

void TrackTable::Free() {
    if (!allocated_) return;
    Clear();
    mem_free(files_);
    mem_free(names_);
    files_ = names_ = nullptr;
    capacity_ = 0;
    allocated_ = false;
}

// Keeps its own copies, which Clear releases. Names are not checked for duplicates, and FileFor
// returns the first match, so the earlier entry wins.
bool TrackTable::Add(const char *file, const char *name) {
    if (!allocated_ || count_ >= capacity_ || !file || !name) return false;
    files_[count_] = mem_strdup(file);
    names_[count_] = mem_strdup(name);
    count_++;
    return true;
}

const char *TrackTable::FileFor(const char *name) const {
    if (!name) return nullptr;
    for (int i = 0; i < count_; i++)
        if (std::strcmp(names_[i], name) == 0) return files_[i];
    return nullptr;
}

namespace {

// The order matters: an index in this table is compared with the KMF_ constants and, for plain
// instructions, stored as the opcode.
const char *const Keywords[KMF_KEYWORDS] = {"stream", "section",   "play", "endsection", "label", "compare",
                                            "lcmp",   "llpt",      "lplc", "inci",       "seti",  "ifi",
                                            "region", "endregion", "q2",   "blt",        "bgt",   "beq",
                                            "bnif",   "goto",      "wait"};

// A section's type is the index plus one: "intro" is 1 and "combat_idle" is 6.
const char *const SongTypes[] = {"intro", "idle", "combat", "death", "idle_combat", "combat_idle"};

constexpr const char *HEADER = "[theme file]";
constexpr size_t VALUE_SIZE = 256;

struct Label {
    char *name;
    int16_t position;
    int16_t region;
};

// Decimal with an optional sign; leading digits only, saturated, then kept in 16 bits as the file format
// keeps them.
int16_t Number(const char *text) {
    while (*text == ' ' || *text == '\t')
        text++;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (v < 1000000000LL) v = v * 10 + (*text - '0');
    if (negative) v = -v;
    // Only the low 16 bits survive, so 40000 becomes -25536.
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// "r" and a register 0 to 15, nothing else.
bool Register(const char *text, int *out) {
    if (text[0] != 'r' || !text[1]) return false;
    int n = 0;
    for (const char *p = text + 1; *p; p++) {
        // The range test comes before the next digit is added, so a long number cannot overflow:
        // "r160" reaches 16 and is refused at the 0.
        if (*p < '0' || *p > '9' || n > 15) return false;
        n = n * 10 + (*p - '0');
    }
    if (n > 15) return false;
    *out = n;
    return true;
}

// A file name the file layer takes as it stands, never a way out of the search path.
bool BareName(const char *file) {
    return !std::strchr(file, '/') && !std::strchr(file, '\\') && !std::strstr(file, "..");
}

bool IsBranch(int k) {
    return k == KMF_BLT || k == KMF_BGT || k == KMF_BEQ || k == KMF_BNIF || k == KMF_GOTO;
}

class Compiler {
  public:
    explicit Compiler(ThemeSequencer *seq) : seq_(seq) {}
    ~Compiler() {
        for (int i = 0; i < labelCount_; i++)
            mem_free(labels_[i].name);
    }
    bool Run(const char *fileName);

  private:
    bool Open(KeywordReader &reader, const char *fileName) {
        return reader.Open(fileName, HEADER, kmflex_MatchKeyword);
    }
    void PassLabels(KeywordReader &reader);
    void PassCode(KeywordReader &reader);
    // False when the rest of the line is to be skipped.
    bool Item(int keyword, const char *value, bool *lineHasIfi);
    // Returns false and drops the instruction when the section buffer is full. position_ is both
    // the next free slot and the length passed to AddSection.
    bool Emit(uint8_t opcode, int32_t operand) {
        if (position_ < 0 || position_ >= KMF_MAX_SECTION_CODE) return false;
        buffer_[position_].opcode = opcode;
        buffer_[position_].operand = operand;
        position_++;
        return true;
    }
    // Looks only at labels of the current region, so regions may reuse names. The result is an
    // instruction index counted from the start of a section.
    int FindLabel(const char *name) const {
        for (int i = 0; i < labelCount_; i++)
            if (labels_[i].region == region_ && std::strcmp(labels_[i].name, name) == 0)
                return labels_[i].position;
        return -1;
    }

    ThemeSequencer *seq_;
    Label labels_[KMF_MAX_LABELS] = {};
    int labelCount_ = 0;
    ThemeInstruction buffer_[KMF_MAX_SECTION_CODE];
    int position_ = 0;
    int region_ = 0;
    bool inRegion_ = false;
    int16_t type_ = -1;
};

void Compiler::PassLabels(KeywordReader &reader) {
    char value[VALUE_SIZE];
    int position = 0;
    int region = 0;
    while (reader.NextLine()) {
        bool ifi = false;
        for (;;) {
            const int k = reader.ParseLine(value, sizeof value);
            if (k == KW_DEFINED_SYMBOL) continue;
            if (k < 0 || k >= KMF_KEYWORDS) break;
            switch (k) {
            case KMF_SECTION:
            case KMF_REGION:
                position = 0;
                break;
            // Counts two because Item emits a pair of instructions for this keyword.
            case KMF_PLAY:
                position += 2;
                break;
            case KMF_IFI:
                position++;
                ifi = true;
                break;
            case KMF_LABEL:
                if (labelCount_ < KMF_MAX_LABELS) {
                    labels_[labelCount_].name = mem_strdup(value);
                    labels_[labelCount_].position = static_cast<int16_t>(position);
                    labels_[labelCount_].region = static_cast<int16_t>(region);
                    labelCount_++;
                }
                break;
            case KMF_ENDREGION:
                region++;
                break;
            case KMF_STREAM:
            case KMF_Q2:
                break;
            default:
                position++;
                break;
            }
            // Counts beyond what a section can hold place no label anyone can reach.
            if (position > 0x7FFF) position = 0x7FFF;
        }
        // Room for the endif that PassCode adds after the line, one however many ifi it holds:
        // with an ifi at 0 and a seti at 1, the endif is 2 and the next line starts at 3.
        if (ifi && position < 0x7FFF) position++;
    }
}

bool Compiler::Item(int k, const char *value, bool *lineHasIfi) {
    switch (k) {
    case KMF_STREAM: {
        // The value is a file and a track name joined by a dollar sign: "a.wav$calm" maps "calm"
        // to "a.wav".
        const char *dollar = std::strchr(value, '$');
        if (!dollar) return false;
        char file[VALUE_SIZE];
        const size_t n = static_cast<size_t>(dollar - value);
        std::memcpy(file, value, n);
        file[n] = 0;
        if (!BareName(file)) return false;
        seq_->tracks.Add(file, dollar + 1); // a full table drops the stream silently
        return true;
    }
    case KMF_REGION:
        if (inRegion_) return false;
        inRegion_ = true;
        position_ = 0;
        return true;
    case KMF_ENDREGION:
        inRegion_ = false;
        region_++;
        return true;
    case KMF_SECTION:
        if (!inRegion_) return false;
        for (size_t i = 0; i < sizeof SongTypes / sizeof SongTypes[0]; i++)
            if (std::strcmp(value, SongTypes[i]) == 0) type_ = static_cast<int16_t>(i + 1);
        position_ = 0;
        return true;
    case KMF_LABEL:
    case KMF_Q2:
        return true;
    case KMF_ENDSECTION: {
        // A full buffer leaves no room for the endsection, but running off a section's end ends it too.
        Emit(THEME_ENDSECTION, 0);
        if (!seq_->AddSection(static_cast<int16_t>(region_), type_, position_, buffer_)) return false;
        type_ = -1;
        return true;
    }
    default:
        break;
    }
    // Checked before the operand is worked out, so a full buffer does not let llpt store a string
    // no instruction would use.
    if (position_ >= KMF_MAX_SECTION_CODE) return false;
    int32_t operand = 0;
    uint8_t opcode = static_cast<uint8_t>(k);
    switch (k) {
    case KMF_COMPARE: {
        int r = 0;
        if (!Register(value, &r)) return false;
        operand = r;
        break;
    }
    case KMF_LCMP:
    case KMF_LPLC:
    case KMF_SETI:
    case KMF_IFI:
        operand = Number(value);
        break;
    case KMF_LLPT: {
        const char *stored = seq_->StoreString(value);
        if (!stored) return false;
        // The operand is the string's offset in the pool, as a pointer need not fit in 32 bits.
        operand = static_cast<int32_t>(stored - seq_->string_pool);
        break;
    }
    case KMF_WAIT:
        operand = std::strcmp(value, "finished") == 0 ? 1 : 0;
        break;
    case KMF_PLAY:
        Emit(THEME_PLAY, 0);
        Emit(THEME_PLAY_START, 0);
        return true;
    default:
        // Branch operands are label positions; an unknown label drops the branch and the rest of
        // its line. The other keyword that lands here, inci, keeps operand 0.
        if (IsBranch(k)) {
            const int at = FindLabel(value);
            if (at < 0) return false;
            operand = at;
        }
        break;
    }
    Emit(opcode, operand);
    if (k == KMF_IFI) *lineHasIfi = true;
    return true;
}

void Compiler::PassCode(KeywordReader &reader) {
    char value[VALUE_SIZE];
    type_ = -1;
    region_ = 0;
    position_ = 0;
    inRegion_ = false;
    while (reader.NextLine()) {
        bool ifi = false;
        for (;;) {
            const int k = reader.ParseLine(value, sizeof value);
            if (k == KW_DEFINED_SYMBOL) continue;
            if (k < 0 || k >= KMF_KEYWORDS) break;
            // A rejected item ends the line, but an ifi already emitted on it still gets its endif
            // below.
            if (!Item(k, value, &ifi)) break;
        }
        if (ifi) Emit(THEME_ENDIF, 0);
    }
}

// Empties the track table and resets the fills first, so the former theme is gone even if the file
// fails to open. True means only that the file opened for both passes; skipped lines are not
// reported.
bool Compiler::Run(const char *fileName) {
    seq_->tracks.Clear();
    seq_->code_fill = 0;
    seq_->string_fill = 0;
    {
        // Scoped so that this reader is destroyed before the second one opens the same file.
        KeywordReader reader;
        if (!Open(reader, fileName)) return false;
        PassLabels(reader);
    }
    KeywordReader reader;
    if (!Open(reader, fileName)) return false;
    PassCode(reader);
    return true;
}

} // namespace

int kmflex_MatchKeyword(const char *word) {
    if (!word) return -1;
    for (int i = 0; i < KMF_KEYWORDS; i++)
        if (std::strcmp(word, Keywords[i]) == 0) return i;
    return -1;
}

bool kmflex_CompileTheme(ThemeSequencer *sequencer, const char *fileName) {
    if (!sequencer || !fileName || !fileName[0]) return false;
    // The compile buffer and label table are large for the stack of a frame.
    auto *compiler = static_cast<Compiler *>(mem_malloc(sizeof(Compiler)));
    // Built in place in raw memory, so the destructor has to be called by hand before mem_free, or
    // the label names would leak.
    new (compiler) Compiler(sequencer);
    const bool ok = compiler->Run(fileName);
    compiler->~Compiler();
    mem_free(compiler);
    return ok;
}
