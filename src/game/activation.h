// What the game does when its window loses the foreground and when it comes back.
#pragma once

// Tear down the game's devices when the window loses the foreground and build them again when it comes
// back (only once start-up has finished).
void app_Deactivate();
void app_Activate();
