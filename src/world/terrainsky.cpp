// The sky over the terrain: a dome of 16 columns by 6 rings around the viewer, textured or shaded from
// the sky colour to the horizon, the stars and the satellites.
#include <cmath>

#include "core/errors/error.h"
#include "core/clock.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/weather.h"
#include "core/gamestate.h"
#include "world/terrain.h"

namespace {

// View-space copy of Sky.domePoints, refilled at the start of each terrain_DrawSky. DrawBand,
// DrawTexturedDome and DrawFlash read it instead of transforming points again, so they may only
// run after that fill.
Vector3 ViewDome[SKY_DOME_COLUMNS * SKY_DOME_RINGS];
// View-space star positions of the last main view that drew stars. DrawStars measures from them
// how far a star has moved across the view.
Vector3 PreviousStars[MAX_STARS];
// False until a main view has filled PreviousStars, and again after new stars are made. Without it
// the first frame would draw streaks from positions that belong to no earlier frame.
bool PreviousStarsValid = false;

// Unit vector for a pitch and heading in 65536ths of a turn. The cast wraps, so pitch 49152 and
// pitch -16384 give the same direction, a quarter turn from level.
Vector3 Forward(int pitch, int heading) {
    Matrix3 m;
    mat_FromAngles(&m, static_cast<Angle16>(pitch), static_cast<Angle16>(heading), 0);
    return m.f;
}

// The column wraps, so column 16 is column 0 and callers can pass j + 1 for the last column to
// close the ring. The ring is not wrapped and must stay in 0 to 5.
int DomeIndex(int ring, int column) {
    return ring * SKY_DOME_COLUMNS + (column % SKY_DOME_COLUMNS);
}

// Unpacks a 0xRRGGBB colour to 0..1 floats. It adds its flag to those already set, so it must
// follow ViewPointAt, which clears them.
void SetColour(ViewPoint *p, uint32_t colour, float alpha) {
    p->r = ((colour >> 16) & 0xFF) / 255.0f;
    p->g = ((colour >> 8) & 0xFF) / 255.0f;
    p->b = (colour & 0xFF) / 255.0f;
    p->a = alpha;
    p->flags |= VP_COLOR;
}

// Takes a point that is already in view space, so no matrix is applied here. Flags restart at
// zero, and callers add colour, texture or intensity flags afterwards.
void ViewPointAt(ViewPoint *p, const Vector3 &view) {
    p->x = view.x;
    p->y = view.y;
    p->z = view.z;
    p->flags = 0;
    xform_ComputeClipCodes(p);
}

// Draws the lowest strip of the dome, between rings 4 and 5. The first two corners lie on ring 4
// and take the sky colour, the last two on ring 5 take the horizon colour, and the renderer blends
// between them.
void DrawBand() {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetBlendMode(BLEND_OPAQUE);
    for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
        ViewPoint pts[4];
        ViewPoint *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
        int idx[4] = {DomeIndex(4, j), DomeIndex(4, j + 1), DomeIndex(5, j + 1), DomeIndex(5, j)};
        for (int k = 0; k < 4; k++) {
            ViewPointAt(&pts[k], ViewDome[idx[k]]);
            SetColour(&pts[k], k < 2 ? Sky.skyColor : Sky.horizonColor, 1.0f);
        }
        xform_RenderPolygon(4, list, -1, TEXKIND_BITMAP, nullptr);
    }
}

// Rings 0 to 4 carry the texture; the strip below has no texture coordinates and is left to
// DrawBand. Ring 0 is a single point repeated for 16 columns, so the cap is made of triangles and
// the three rows under it of quads.
void DrawTexturedDome() {
    int bitmap = gametexture_CurrentBitmap(Sky.texture, 0, false);
    renderer_SetTextureWrap(WRAP_REPEAT);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetBlendMode(BLEND_TEX);
    xform_SetFanSplit(true);
    auto point = [](ViewPoint *p, int ring, int column) {
        ViewPointAt(p, ViewDome[DomeIndex(ring, column)]);
        p->u = Sky.domeU[DomeIndex(ring, column)];
        p->v = Sky.domeV[DomeIndex(ring, column)];
        // In the intensity light mode the brightness travels in r; 1 shows the texture at full
        // strength.
        p->r = 1.0f;
        p->flags |= VP_TEXCOORD | VP_INTENSITY;
    };
    for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
        ViewPoint t[3];
        ViewPoint *tl[3] = {&t[0], &t[1], &t[2]};
        point(&t[0], 0, j);
        point(&t[1], 1, j + 1);
        point(&t[2], 1, j);
        xform_RenderPolygon(3, tl, bitmap, TEXKIND_BITMAP, nullptr);
        for (int k = 1; k <= 3; k++) {
            ViewPoint q[4];
            ViewPoint *ql[4] = {&q[0], &q[1], &q[2], &q[3]};
            point(&q[0], k, j);
            point(&q[1], k, j + 1);
            point(&q[2], k + 1, j + 1);
            point(&q[3], k + 1, j);
            xform_RenderPolygon(4, ql, bitmap, TEXKIND_BITMAP, nullptr);
        }
    }
    xform_SetFanSplit(false);
    DrawBand();
}

// Builds this frame's turn about the vertical axis. 182.04444 is 65536 / 360, so rotateRate is in
// degrees a second: 10 degrees a second over a frame of 0.05 s gives 91 angle units. Callers apply
// it to stored positions, so the turns add up from frame to frame.
void HeadingTurn(Matrix3 *m) {
    float turn = FrameDuration * Sky.rotateRate * 182.04444f;
    mat_FromAngles(m, 0, static_cast<Angle16>(static_cast<int>(turn)), 0);
    mat_Orthogonalize(m);
}

// Stars are rotated by the view but not moved by the viewer's position, so flying never brings one
// closer. A slow star is drawn as a dot, a fast one as a streak that fades towards where it came
// from.
void DrawStars(const Matrix3 *view) {
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetBlendMode(BLEND_VERTEX);
    renderer_EnableDepthTest(false);
    // Stars lie at 500 times the sky radius, 1,250,000 units for a radius of 2500, far past the
    // 60000 put back at the end. The limit has to be raised before any clip codes are computed.
    xform_SetFarDistance(6000000.0f);
    // Only the main view turns the stars; otherwise a second view drawn in the same frame would
    // turn them again.
    if (RenderingMainView && (Sky.flags & TSF_ROTATE_STARS) && Sky.rotateRate > 0) {
        Matrix3 turn;
        HeadingTurn(&turn);
        for (Vector3 &s : Sky.starPositions) {
            Vector3 w = s;
            vec_Rotate(&s, &w, &turn);
        }
    }
    for (int i = 0; i < MAX_STARS; i++) {
        Vector3 v;
        vec_Rotate(&v, &Sky.starPositions[i], view);
        ViewPoint p;
        ViewPointAt(&p, v);
        float g = 0;
        // Without a valid previous position g stays 0 and the star falls through to the dot.
        if (RenderingMainView && PreviousStarsValid) {
            Vector3 d{v.x - PreviousStars[i].x, v.y - PreviousStars[i].y, v.z - PreviousStars[i].z};
            g = vec_Magnitude(&d);
        }
        uint32_t colour = Sky.starColors[i];
        renderer_SetSolidColor(colour);
        // The movement sets the streak. At g = 18000, f is 0.2, the tail is 13500 long and the
        // head brightness is 0.4 * 0.2 + 0.6 = 0.68. From g = 90000 on, f stays at 1 and the tail
        // at 67500; the head never drops below 0.6.
        if (g > 9000) {
            float f = g / 90000 > 1 ? 1 : g / 90000;
            Vector3 back{PreviousStars[i].x - v.x, PreviousStars[i].y - v.y, PreviousStars[i].z - v.z};
            vec_Normalize(&back);
            ViewPoint tail;
            ViewPointAt(
                &tail, Vector3{v.x + back.x * f * 67500, v.y + back.y * f * 67500, v.z + back.z * f * 67500});
            SetColour(&p, colour, 1);
            SetColour(&tail, colour, 0);
            float head = 1 - 4 * f > 0 ? 1 - 4 * f : 0;
            // Replaces the colour SetColour just stored, because r now has to hold an intensity.
            // The star's own colour was handed over with renderer_SetSolidColor.
            p.r = p.g = p.b = 0.4f * head + 0.6f;
            p.flags |= VP_INTENSITY;
            tail.r = 0;
            tail.flags |= VP_INTENSITY;
            xform_DrawVertexColorLine(&p, &tail);
        } else if (!p.codes) {
            p.r = 1;
            p.flags |= VP_INTENSITY;
            xform_PointToScreen(&p);
            ViewPoint q = p;
            q.sx += 1;
            renderer_DrawLine2D(static_cast<int>(p.sx), static_cast<int>(p.sy), static_cast<int>(q.sx),
                                static_cast<int>(q.sy));
        }
        // Other views must not store their positions, or the next main view would measure the
        // difference between two cameras and streak the stars.
        if (RenderingMainView) PreviousStars[i] = v;
    }
    if (RenderingMainView) PreviousStarsValid = true;
    renderer_EnableDepthTest(true);
    xform_SetFarDistance(60000.0f);
}

// A soft quad in the sky colour around a satellite in front of the viewer, square to the view.
void DrawFlare(const Vector3 &at, float halfWidth, float halfHeight) {
    ViewPoint centre;
    xform_TransformPoint(&centre, &at);
    // A satellite behind the viewer gets no flare.
    if (centre.z <= 0) return;
    AngleSet angles;
    mat_ToAngles(&angles, &XformViewMatrix);
    // The corner offsets are turned by the view's bank, then multiplied by the matrix scale
    // factors because they are added to a centre that has already been transformed. Sharing the
    // centre's z keeps the quad flat to the view.
    float sb = angle_Sin(angles.b), cb = angle_Cos(angles.b);
    Vector3 scale;
    xform_MatrixScaleFactors(&scale);
    const float corner[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    ViewPoint v[4];
    ViewPoint *list[4];
    for (int k = 0; k < 4; k++) {
        float x = corner[k][0] * halfWidth, y = corner[k][1] * halfHeight;
        v[k] = ViewPoint{};
        v[k].x = centre.x + (x * cb - y * sb) * scale.x;
        v[k].y = centre.y + (x * sb + y * cb) * scale.y;
        v[k].z = centre.z;
        xform_ComputeClipCodes(&v[k]);
        SetColour(&v[k], Sky.skyColor, 0.4f);
        list[k] = &v[k];
    }
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_TEX_VERTEX);
    renderer_SetTextureMode(TEXMODE_NONE);
    xform_RenderPolygon(4, list, -1, TEXKIND_BITMAP, nullptr);
}

// Satellites keep their direction from the viewer but are drawn at a fixed three sky radii, so
// their apparent size does not change with distance.
void DrawSatellites(const Vector3 *viewer) {
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    for (int i = 0; i < Sky.satelliteCount && i < MAX_SATELLITES; i++) {
        int bitmap = gametexture_CurrentBitmap(Sky.satelliteTextures[i], 0, false);
        Vector3 dir{Sky.satellitePositions[i].x - viewer->x, Sky.satellitePositions[i].y - viewer->y,
                    Sky.satellitePositions[i].z - viewer->z};
        // A viewer exactly at the satellite's position has no direction to it, so it is skipped.
        if (vec_Normalize(&dir) <= 0) continue;
        float reach = Sky.radius * 3;
        Vector3 at{viewer->x + dir.x * reach, viewer->y + dir.y * reach, viewer->z + dir.z * reach};
        float colour[3] = {Sky.satelliteRed[i], Sky.satelliteGreen[i], Sky.satelliteBlue[i]};
        // Scales the glow colour down by its largest part so none exceeds 1 while the hue stays:
        // 2, 1, 0.5 becomes 1, 0.5, 0.25. Colours already within 1 are left alone.
        float top = std::fmax(colour[0], std::fmax(colour[1], colour[2]));
        if (top > 1)
            for (float &c : colour)
                c /= top;
        if (Sky.satelliteFlags[i] & 0x01) {
            renderer_SetDepthWrite(false);
            fireball_DrawGlowDisc(&at, colour[0], colour[1], colour[2], 0.4f, 0, Sky.satelliteSizes[i] * 1.2f,
                                  0.3f, false, 0);
            renderer_SetDepthWrite(true);
        }
        // The texture number is checked against the table before it is used as an index; one
        // outside it gets the plain blend and, below, an alpha of 1.
        bool additive = Sky.satelliteTextures[i] >= 0 && Sky.satelliteTextures[i] < MAX_TEXTURES &&
                        (GameTextures[Sky.satelliteTextures[i]].flags & 0x200000);
        renderer_SetBlendMode(additive ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
        renderer_SetShadeMode(SHADE_NONE);
        float alpha = Sky.satelliteTextures[i] >= 0 && Sky.satelliteTextures[i] < MAX_TEXTURES
                          ? GameTextures[Sky.satelliteTextures[i]].alpha
                          : 1.0f;
        renderer_SetConstantAlpha(static_cast<int>(alpha * 255));
        xform_SetFanSplit(true);
        float w = Sky.satelliteSizes[i], h = w;
        // Keeps the bitmap's proportions: size 500 with a bitmap of 128 by 64 gives a height of
        // 250. A bitmap without a width stays square.
        if (bitmap >= 0 && bitmap_Width(bitmap) > 0) h = w * bitmap_Height(bitmap) / bitmap_Width(bitmap);
        xform_DrawPlanarBitmap(&at, &dir, 0, w, h, bitmap);
        xform_SetFanSplit(false);
        if (RendererHardware && (Sky.satelliteFlags[i] & 0x02)) DrawFlare(at, w, h);
    }
}

// Adds a pale blue light over rings 0 to 4, using the same triangles and quads as the textured
// dome. The strip down to ring 5 is not lit.
void DrawFlash() {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    auto point = [](ViewPoint *p, int ring, int column) {
        ViewPointAt(p, ViewDome[DomeIndex(ring, column)]);
        p->r = 0.8f, p->g = 0.8f, p->b = 1.0f, p->a = 0.3f;
        p->flags |= VP_COLOR;
    };
    for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
        ViewPoint t[3];
        ViewPoint *tl[3] = {&t[0], &t[1], &t[2]};
        point(&t[0], 0, j);
        point(&t[1], 1, j + 1);
        point(&t[2], 1, j);
        xform_RenderPolygon(3, tl, -1, TEXKIND_BITMAP, nullptr);
        for (int k = 1; k <= 3; k++) {
            ViewPoint q[4];
            ViewPoint *ql[4] = {&q[0], &q[1], &q[2], &q[3]};
            point(&q[0], k, j);
            point(&q[1], k, j + 1);
            point(&q[2], k + 1, j + 1);
            point(&q[3], k + 1, j);
            xform_RenderPolygon(4, ql, -1, TEXKIND_BITMAP, nullptr);
        }
    }
}

// Draws one piece of a bolt as a bright line inside a ribbon 20 units wide. The six corners run
// round the ribbon with both ends of the centre line at alpha 1 and the outer corners at 0, so the
// light fades sideways.
void BoltSegment(const Vector3 &p, const Vector3 &q, const Vector3 &right) {
    ViewPoint a, b;
    xform_TransformPoint(&a, &p);
    xform_TransformPoint(&b, &q);
    // A shared clip code means both ends are off the same side of the view, so the piece is
    // dropped.
    if (a.codes & b.codes) return;
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    SetColour(&a, 0x3366FF, 1);
    SetColour(&b, 0x3366FF, 1);
    xform_DrawVertexColorLine(&a, &b);
    Vector3 w[6] = {{p.x - 10 * right.x, p.y - 10 * right.y, p.z - 10 * right.z},
                    p,
                    {p.x + 10 * right.x, p.y + 10 * right.y, p.z + 10 * right.z},
                    {q.x + 10 * right.x, q.y + 10 * right.y, q.z + 10 * right.z},
                    q,
                    {q.x - 10 * right.x, q.y - 10 * right.y, q.z - 10 * right.z}};
    const float alpha[6] = {0, 1, 0, 0, 1, 0};
    ViewPoint v[6];
    ViewPoint *list[6];
    for (int i = 0; i < 6; i++) {
        xform_TransformPoint(&v[i], &w[i]);
        v[i].r = 0.2f, v[i].g = 0.4f, v[i].b = 1.0f, v[i].a = alpha[i];
        v[i].flags |= VP_COLOR;
        list[i] = &v[i];
    }
    xform_RenderPolygon(6, list, -1, TEXKIND_BITMAP, nullptr);
}

// Places a bolt 4000 units from the viewer and walks it downwards in random steps, drawing each
// through BoltSegment. It leaves the constant alpha at 127; terrain_DrawSky sets it back to 255.
void DrawBolt(const Vector3 *viewer, const Matrix3 *view) {
    AngleSet angles;
    mat_ToAngles(&angles, view);
    // The random part covers -15000 to just under 15000 angle units, about 82 degrees to either
    // side of the view's heading.
    int heading = angles.h + static_cast<int>((rnd_Next() % 1000 - 500) * 0.002f * 15000);
    Matrix3 frame;
    mat_FromAngles(&frame, 0, static_cast<Angle16>(heading), 0);
    Vector3 start{viewer->x + frame.f.x * 4000, viewer->y + frame.f.y * 4000, viewer->z + frame.f.z * 4000};
    start.y += 800 + rnd_Next() % 100;
    float floor = static_cast<float>(rnd_Next() % 400) - 2 * viewer->y;
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetConstantAlpha(127);
    renderer_SetShadeMode(SHADE_NONE);
    // Two times in three a lightning bitmap 300 to 499 units wide is drawn at the starting point,
    // its height following the bitmap's proportions.
    if (rnd_Next() % 3) {
        int w = rnd_Next() % 200 + 300;
        BitmapHandle bitmap = fireball_LightningBitmap(rnd_Next() & 1);
        float h = static_cast<float>(w);
        if (bitmap_Width(bitmap) > 0)
            h = w * static_cast<float>(bitmap_Height(bitmap)) / bitmap_Width(bitmap);
        xform_DrawBitmapRotated(&start, 0, static_cast<float>(w), h, bitmap, -1);
    }
    Vector3 right = view->r;
    struct Branch {
        Vector3 at;
        int splits;
    };
    // Splits are rare and limited to two a branch, so the walk never holds many branches.
    Branch stack[64];
    int top = 0;
    stack[top++] = Branch{start, 0};
    while (top > 0) {
        Branch b = stack[--top];
        for (;;) {
            float side = (rnd_Next() % 200 - 100) * 0.01f * 70;
            // Each step drops 30 to 129 units, and the frame has no pitch or bank, so down is
            // truly vertical. That steady loss of height is what brings the inner loop to its end
            // at the floor.
            float down = (rnd_Next() % 100 * 0.01f + 0.3f) * 100;
            Vector3 next{b.at.x + frame.r.x * side - frame.u.x * down,
                         b.at.y + frame.r.y * side - frame.u.y * down,
                         b.at.z + frame.r.z * side - frame.u.z * down};
            BoltSegment(b.at, next, right);
            b.at = next;
            if (next.y < floor) break;
            // The new branch inherits the raised count. The main walk can split twice, its first
            // branch once more and the others not at all, so a bolt has at most four walks.
            if (rnd_Next() % 8 == 0 && b.splits <= 1 && top < 64) {
                b.splits++;
                stack[top++] = Branch{next, b.splits};
            }
        }
    }
}

} // namespace

// Rebuilds the dome for a new radius. With randomise false the stars and satellites keep their
// places; with it true both are made anew, and the star colours use Sky.horizonColor, which must
// be set beforehand.
void terrain_BuildSky(float radius, int flags, bool randomise) {
    Sky.radius = radius;
    Sky.flags = flags;
    for (int h = 0; h < SKY_DOME_RINGS; h++)
        for (int i = 0; i < SKY_DOME_COLUMNS; i++) {
            // Six rings at steps of 3276 run from a quarter turn (-16384) to almost level (-4).
            // Sixteen columns of 4096 make the full circle.
            Vector3 f = Forward(3276 * h - 16384, i * 4096);
            Vector3 &p = Sky.domePoints[DomeIndex(h, i)];
            p = Vector3{f.x * 1250, f.y * 1250, f.z * 1250};
            // Only the height depends on the radius: 2500 shifts the dome by -350, 3700 by -50.
            // Its size stays at 1250.
            p.y = p.y - 350 + (radius - 2500) * 0.25f;
        }
    for (int k = 0; k < SKY_DOME_RINGS - 1; k++)
        for (int i = 0; i < SKY_DOME_COLUMNS; i++) {
            Angle16 a = static_cast<Angle16>(i * 4096);
            // Maps the dome flat onto the texture: ring 0 is the centre, ring 4 the circle
            // touching its edges. Ring 2 at column 0 gets u 0.75 and v 0.5. Being planar, it has
            // no seam where the columns wrap.
            Sky.domeU[DomeIndex(k, i)] = (angle_Cos(a) * k / 4 + 1) * 0.5f;
            Sky.domeV[DomeIndex(k, i)] = (angle_Sin(a) * k / 4 + 1) * 0.5f;
        }
    if (!randomise) return;
    PreviousStarsValid = false;
    int cap = 0;
    int rh = (Sky.horizonColor >> 16) & 0xFF, gh = (Sky.horizonColor >> 8) & 0xFF,
        bh = Sky.horizonColor & 0xFF;
    for (int s = 0; s < MAX_STARS; s++) {
        int l = rnd_Next() % 16334;
        // l counts angle units from the pole where ring 0 lies. At most 76 stars may fall within
        // 6000 units (33 degrees) of it; later ones are drawn again until they land outside, which
        // stops a cluster there.
        if (l < 6000) {
            if (cap <= 75)
                cap++;
            else
                while (l < 6000)
                    l = rnd_Next() % 16334;
        }
        int a = rnd_Next();
        int heading = (a * rnd_Next()) % 65536;
        int pitch = (l + 49152) % 65336;
        Vector3 f = Forward(pitch, heading);
        float scale = radius * 500;
        Sky.starPositions[s] = Vector3{f.x * scale, f.y * scale, f.z * scale};
        // k is twice the sine of the star's elevation, held to 0.2..1. From 30 degrees up a star
        // has its own colour; lower ones mix with the horizon: at k = 0.2 a horizon red of 55
        // gives about 95.
        float k = 2 * Sky.starPositions[s].y / scale;
        if (k > 1) k = 1;
        if (k < 0.2f) k = 0.2f;
        int v = rnd_Next() % 6;
        // Half the values of v leave the star white; 3 lowers green and blue, 4 green only, 5 blue
        // only.
        int g = v == 3 || v == 4 ? 200 : 255, b = v == 3 || v == 5 ? 200 : 255;
        int red = static_cast<int>((1 - k) * rh + k * 255);
        int green = static_cast<int>(g * k + (1 - k) * gh);
        int blue = static_cast<int>(b * k + (1 - k) * bh);
        Sky.starColors[s] = static_cast<uint32_t>(red << 16 | green << 8 | blue);
    }
    for (int s = 0; s < MAX_SATELLITES; s++) {
        // Gives 53248 to 61414, which is 67.5 to about 22.6 degrees from level, so satellites
        // start neither at the pole nor at the horizon.
        int pitch = (rnd_Next() % 8167 + 53248) % 65336;
        int a = rnd_Next();
        int heading = (a * rnd_Next()) % 65536;
        Vector3 f = Forward(pitch, heading);
        Sky.satellitePositions[s] = Vector3{f.x * radius * 3, f.y * radius * 3, f.z * radius * 3};
        Sky.satelliteSizes[s] = 500;
    }
}

// Draws back to front: dome, stars, satellites, then lightning. The stored dome is turned first,
// in the main view only, and then copied to view space for the drawing methods.
void terrain_DrawSky(const Vector3 *viewer, const Matrix3 *view) {
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_EnableDepthTest(false);
    renderer_SetDepthWrite(false);
    if (RenderingMainView && (Sky.flags & TSF_ROTATE_SKY) && Sky.rotateRate > 0) {
        Matrix3 turn;
        HeadingTurn(&turn);
        for (Vector3 &p : Sky.domePoints) {
            Vector3 w = p;
            vec_Rotate(&p, &w, &turn);
        }
    }
    for (int i = 0; i < SKY_DOME_COLUMNS * SKY_DOME_RINGS; i++) {
        Vector3 w = Sky.domePoints[i];
        // The dome follows the viewer sideways but sinks by half the viewer's height, so at a
        // height of 400 it sits 200 lower.
        w.y -= 0.5f * viewer->y;
        vec_Rotate(&ViewDome[i], &w, view);
    }
    if (!Sky.textured) {
        // With equal colours the strip would show no gradient, so an untextured sky draws no dome
        // at all.
        if (Sky.skyColor != Sky.horizonColor) DrawBand();
    } else {
        DrawTexturedDome();
    }
    if (Sky.flags & TSF_STARS) DrawStars(view);
    if ((Sky.flags & TSF_SATELLITES) && Sky.satelliteCount > 0) DrawSatellites(viewer);
    if (weather_flags & WEATHER_LIGHTNING) {
        // State 1 flashes and moves to 2; the next call then draws the bolt and returns to 0. The
        // else keeps flash and bolt out of the same call.
        if (lightning_state == 2) {
            DrawBolt(viewer, &XformViewMatrix);
            lightning_state = 0;
        } else if (lightning_state == 1) {
            DrawFlash();
            lightning_state = 2;
        }
    }
    renderer_SetConstantAlpha(255);
    renderer_EnableDepthTest(true);
}
