#include "robots/weapondraw.h"

#include "graphics/3d/viewpoint.h"
#include "graphics/renderer/renderer.h"

void weapon_DrawScreenTint(float red, float green, float blue, float alpha) {
    auto byte = [](float v) {
        int b = static_cast<int>(v * 255.0f);
        return b < 0 ? 0 : b > 255 ? 255 : b;
    };
    uint32_t color = static_cast<uint32_t>(byte(red) << 16 | byte(green) << 8 | byte(blue));
    int width = 0, height = 0;
    renderer_GetViewportSize(&width, &height);
    renderer_EnableDepthTest(false);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(byte(alpha));
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetSolidColor(color);
    ViewPoint corners[4] = {};
    const float xs[4] = {0, float(width), float(width), 0}, ys[4] = {0, 0, float(height), float(height)};
    ViewPoint *list[4];
    for (int i = 0; i < 4; i++) {
        corners[i].sx = xs[i];
        corners[i].sy = ys[i];
        corners[i].z = 1.0f;
        corners[i].flags = VP_SCREEN_DONE;
        list[i] = &corners[i];
    }
    renderer_DrawPolygon(0, list, 4, 0);
    renderer_EnableDepthTest(true);
}
