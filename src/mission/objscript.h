// Script bindings of the objects and the level.
#pragma once

// TODO: script binding comes with missions and scripting.
void objscript_UnbindAll();

struct Object;
// Frees the script instances bound to the object; with sendEvent the destroyed event is raised first.
void objscript_Unbind(Object *obj, bool sendEvent);
