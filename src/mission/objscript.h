// Script bindings of the objects and the level.
#pragma once

// TODO: script binding comes with missions and scripting.
void objscript_UnbindAll();
