// The command-line option table: the words of the command line, looked up by name.
#pragma once

// The longest word kept whole: a path as long as the system allows. Longer words are cut.
constexpr int MAX_ARG_LENGTH = 4096;

// Splits the line into the table, from entry 1 on; the table grows to hold every word.
void args_Gather(const char *commandLine);
// Index (1..count) of the first word equal to the name without regard to case; 0 when absent.
int args_Find(const char *name);
// The word at an index; the empty word for an index outside the table.
const char *args_Value(int index);
// The number of entries the gatherer filled (the index after the last one).
int args_Count();
// The words as a table of texts, entry 0 empty and a null after the last; valid until the next gather.
const char *const *args_Words();
// Empties the table (tests).
void args_Reset();
