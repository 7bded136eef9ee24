// Ambient sounds of the viewer's room.
#pragma once

void ambient_Frame();
