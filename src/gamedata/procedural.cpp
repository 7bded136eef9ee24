#include "gamedata/procedural.h"

uint16_t ProcDefaultPalette[256];

namespace {

// Black to blue over the low values, then through pink to white over the high ones.
void BuildDefaultPalette() {
    for (int i = 0; i < 128; i++) {
        float f = static_cast<float>(i) / 127.0f;
        ProcDefaultPalette[i] =
            static_cast<uint16_t>(0x8000 | static_cast<int>(16 * f) << 5 | static_cast<int>(31 * f));
    }
    for (int k = 0; k < 128; k++) {
        float f = static_cast<float>(k) / 127.0f;
        ProcDefaultPalette[128 + k] = static_cast<uint16_t>(0x8000 | static_cast<int>(31 * f) << 10 |
                                                            static_cast<int>(16 + 15 * f) << 5 | 31);
    }
}

} // namespace

// TODO: the eye picture, the particle pool and the water-light tables come with the procedural updates.
void proc_Init() {
    BuildDefaultPalette();
}
