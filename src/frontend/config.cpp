#include "frontend/config.h"

#include "core/trace.h"
#include "view/render.h"

void config_RunOptions() {
    trace_Record("config_RunOptions");
}

int PredefDetailSetting = 1;
bool ShipSounds = true;
int DifficultyLevel = 2;

namespace {
// Distance, pixel error; specular, dynamic lighting, fast headlight, mirrors, fog, coronas, procedurals,
// powerup halos, scorch marks, weapon coronas; level start, spare; object complexity.
const DetailSettings Presets[4] = {
    {1280.0f, 25.0f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {1440.0f, 18.0f, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0},
    {1600.0f, 12.0f, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0},
    {1920.0f, 10.0f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 0},
};
} // namespace

// TODO: the options menu itself comes with the front end.
void config_SetDetailPreset(int preset) {
    if (preset >= 0 && preset <= 3) RenderDetail = Presets[preset];
    PredefDetailSetting = preset;
}
