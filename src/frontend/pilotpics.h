// The pilot picture library: face pictures in "PPics.Hog", filed by first name in the index "PPics.idx".
#pragma once

bool pilotpics_Open();
void pilotpics_Close();
