// Particle spewers.
#pragma once

void spewer_ResetAll();
void spewer_RunFrame();

struct Object;
// A fragment's frame (control type 16).
// TODO: comes with spewers and fragments; until then the call is traced.
void fragment_Control(Object *obj);
