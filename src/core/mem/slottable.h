// Slot tables: the fixed-size global tables of named records (doors, megacells, ships, weapons, sounds,
// object definitions) hand out, take back and look up their records by one set of rules, so that a table
// differs from the others only in its records, its first free index and the defaults a new record gets.
#pragma once

#include <strings.h>

template <class Record> class SlotTable {
  public:
    using UsedFn = bool (*)(const Record &);

    // count, when given, is the table's own count of records in use, kept up to date by Allocate and Free.
    // used tells a record in use from a free one; without it, the record's used field does.
    constexpr SlotTable(Record *records, int size, int first, int *count, UsedFn used = nullptr)
        : records_(records), size_(size), first_(first), count_(count), used_(used) {}

    bool InUse(int index) const { return index >= 0 && index < size_ && IsUsed(records_[index]); }

    // The first record from the first free index on that is not in use; take(record) marks it used and gives
    // it its defaults. -1 when none is free.
    template <class Take> int Allocate(Take &&take) const {
        for (int i = first_; i < size_; i++) {
            if (IsUsed(records_[i])) continue;
            take(records_[i]);
            if (count_) ++*count_;
            return i;
        }
        return -1;
    }

    // A record in use is given to release(record), which marks it free; an index out of range or a free
    // record is left alone, so a second release of the same record does not count twice. True when one was
    // released.
    template <class Release> bool Free(int index, Release &&release) const {
        if (!InUse(index)) return false;
        release(records_[index]);
        if (count_) --*count_;
        return true;
    }

    // The same, for a record whose used field says it is in use: it is marked free and loses its name.
    bool Free(int index) const requires requires(Record &r) { r.used = 0; }
    {
        return Free(index, [](Record &r) {
            r.used = 0;
            r.name[0] = 0;
        });
    }

    // The first record in use whose name equals name without regard to case; -1 when none (or no name).
    int FindByName(const char *name) const {
        if (!name) return -1;
        for (int i = 0; i < size_; i++)
            if (IsUsed(records_[i]) && strcasecmp(records_[i].name, name) == 0) return i;
        return -1;
    }

    // The records in use, counted.
    int Count() const {
        int n = 0;
        for (int i = 0; i < size_; i++)
            n += IsUsed(records_[i]) ? 1 : 0;
        return n;
    }

    // The highest index in use; -1 when none is.
    int Highest() const {
        for (int i = size_ - 1; i >= 0; i--)
            if (IsUsed(records_[i])) return i;
        return -1;
    }

  private:
    bool IsUsed(const Record &r) const {
        if constexpr (requires { r.used; }) {
            if (!used_) return r.used != 0;
        }
        return used_(r);
    }

    Record *records_;
    int size_;
    int first_;
    int *count_;
    UsedFn used_;
};
