// Theme files: the text of a music theme compiled into the sequencer's sections, code and stream names.
#pragma once

#include <cstdint>

class ThemeSequencer;

// Stream names to the files that hold them. Entries are heap copies.
class TrackTable {
  public:
    TrackTable() = default;
    ~TrackTable();
    TrackTable(const TrackTable &) = delete;
    TrackTable &operator=(const TrackTable &) = delete;

    // Allocates both arrays once and empties the table.
    void Allocate(int capacity);
    void Free();
    void Clear();
    // False when not allocated or full.
    bool Add(const char *file, const char *name);
    // The file of the first entry named exactly so; none for none.
    const char *FileFor(const char *name) const;
    int16_t Count() const { return count_; }
    int16_t Capacity() const { return capacity_; }

  private:
    char **files_ = nullptr;
    char **names_ = nullptr;
    int16_t count_ = 0;
    int16_t capacity_ = 0;
    bool allocated_ = false;
};

// Keyword indices of a theme line.
enum : int {
    KMF_STREAM,
    KMF_SECTION,
    KMF_PLAY,
    KMF_ENDSECTION,
    KMF_LABEL,
    KMF_COMPARE,
    KMF_LCMP,
    KMF_LLPT,
    KMF_LPLC,
    KMF_INCI,
    KMF_SETI,
    KMF_IFI,
    KMF_REGION,
    KMF_ENDREGION,
    KMF_Q2,
    KMF_BLT,
    KMF_BGT,
    KMF_BEQ,
    KMF_BNIF,
    KMF_GOTO,
    KMF_WAIT,
    KMF_KEYWORDS
};

constexpr int KMF_MAX_SECTION_CODE = 1280;
constexpr int KMF_MAX_LABELS = 256;
constexpr int KMF_MAX_STREAMS = 64;

// The keyword's index, exactly and with case, or -1.
int kmflex_MatchKeyword(const char *word);
// False for no name, a file that cannot be opened or a first line other than "[theme file]"; true
// otherwise, whatever its lines held (bad items are skipped with the rest of their line).
bool kmflex_CompileTheme(ThemeSequencer *sequencer, const char *fileName);
