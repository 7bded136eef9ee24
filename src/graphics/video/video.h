// The display library: display modes and the screen the software renderer and movies draw to.
#pragma once

bool video_Init(void *app, const char *subsystem);
void video_Close();
