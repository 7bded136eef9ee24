// The connection-module loader.
#pragma once

void multidll_Unload();
