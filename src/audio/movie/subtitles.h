// Movie subtitles: with "-subtitles", a ".msb" file beside each full-screen movie gives lines of
// "start end text" (frame numbers); "#End" closes the file. A line that does not parse, or a file
// without "#End", loads nothing.
#pragma once

#include <cstdint>

struct CFILE;

struct SubtitleEntry {
    int32_t start;
    int32_t end;
    char *text;
};
constexpr int MAX_SUBTITLES = 500;
extern SubtitleEntry Subtitles[MAX_SUBTITLES];
extern int SubtitleCount;

void subtitle_LoadForMovie(const char *movieName);
void subtitle_Close();
void subtitle_ParseFile(CFILE *file);
// Reads the next non-empty line; an empty one at the end of the file.
void subtitle_ReadLine(CFILE *file, char *buffer, int size);
// The position after the number, or null when the text holds none.
const char *subtitle_ReadNumber(const char *text, int32_t *number);
// The position after the end mark when the line begins with it (without regard to case), else null.
const char *subtitle_IsEndMark(const char *line, const char *endText);
const char *subtitle_SkipSpaces(const char *text);
void subtitle_Free();
// The entry whose start and end enclose the frame, or null.
const SubtitleEntry *subtitle_ForFrame(int frame);
// The idle hook of full-screen movies: draws the frame's subtitle centred low in the small UI font.
void subtitle_Draw(int left, int top, int frame);
