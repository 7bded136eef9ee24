// The object side of the script system: binding objects to their scripts and announcing them.
#pragma once

struct Object;

// Binds the object; with sendEvents an AI-controlled object then receives 273 (AI set-up) and every
// object 260 (created).
void objscript_Bind(Object *obj, bool sendEvents);
// Unless onlyFreeing, the object first receives 261 (destroyed) with its first data byte 0; then its
// scripts are unbound.
void objscript_Unbind(Object *obj, bool onlyFreeing);
// Level start: binds and announces every object in use that has no scripts yet, in slot order.
void objscript_BindAll();
// Level end: unbinds every object without events, then the level receives its end and its module is
// closed.
void objscript_UnbindAll();
