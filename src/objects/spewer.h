// Particle spewers.
#pragma once

void spewer_ResetAll();
void spewer_RunFrame();
