// The results screen after a level.
#pragma once

// TODO: the results screen comes with the front end.
void results_Show(int kind);
