// The command-line option table: the words of the command line, looked up by name.
#pragma once

constexpr int MAX_ARGS = 30;
constexpr int MAX_ARG_LENGTH = 100;

extern char GameArgs[MAX_ARGS][MAX_ARG_LENGTH];

// Splits the line into the table; words past the table's end are dropped, long words cut to 99 bytes.
void args_Gather(const char *commandLine);
// Index (1..count) of the first word equal to the name without regard to case; 0 when absent.
int args_Find(const char *name);
// The word at an index; the empty word for an index outside the table.
const char *args_Value(int index);
// The number of entries the gatherer filled (the index after the last one).
int args_Count();
// Empties the table (tests).
void args_Reset();
