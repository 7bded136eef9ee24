// The bridge to the outside AI library.
#pragma once

// TODO: the bridge comes with robots.
void soar_StartLevel();
void soar_EndLevel();
