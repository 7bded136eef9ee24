// The results screen after a level: in single player the level's statistics typed out line by line,
// waiting for the player; in a network game the game-type module's page for a fixed time.
#pragma once

#include <cstdint>

constexpr int RESULTS_LINES = 20;
constexpr int RESULTS_TEXT = 100;

struct ResultsLine {
    char label[RESULTS_TEXT];
    char value[RESULTS_TEXT];
    int shown;      // label characters shown this frame
    char held;      // the character the cut holds back, 0 for none
    uint8_t played; // the value's sound has been started
};

struct ResultsPage {
    ResultsLine lines[RESULTS_LINES];
    bool completed;
    char title[RESULTS_TEXT];
    char subtitle[RESULTS_TEXT];
    float start;
    int revealed;
    int paintSound;   // the running "paint in" handle, -1 when none
    int paintInIndex; // the sounds' indices, -1 when missing
    int chunkIndex;
};
extern ResultsPage Results;

// False when the player left with Esc; true otherwise, and at once on a dedicated server.
bool results_Show(bool completed);
void results_BuildStats();
void results_Draw();
