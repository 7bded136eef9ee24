// The connection-module loader.
#pragma once

void multidll_Unload();
void multidll_Call(int event);
