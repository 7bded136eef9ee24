/*
 * Keeps the 3D cockpit drawn around the local player's view, with its images, opening and closing
 * animation, shake on hits and lighting. Everything but the HUD images lives in the single Ckpt
 * record, which loading resets to closed. The start functions set the end points of an animation
 * and the hit function sets a shake; cockpit_Draw then advances both by one frame each time it
 * draws. A closed cockpit is not drawn, so nothing advances until an opening call changes the
 * state. The gauges are drawn between two passes over the model, and are switched on when opening
 * ends and off when closing begins.
 */
#include "view/cockpit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "core/clock.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/gauge.h"
#include "view/hud.h"
#include "view/objrender.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

namespace {

struct Cockpit {
    int state = COCKPIT_CLOSED;
    int ship = -1;
    int model = -1;
    int sound = COCKPIT_SOUND;
    // Seconds into the running animation, and the keyframes it runs between. At rest from equals
    // to and time is 0.
    float time = 0, from = 0, to = 0;
    // One bit per submodel: those drawn before the gauges and those drawn after them.
    uint32_t first_mask = 0, second_mask = 0;
    // Set while the animation or the shake changes the picture; it makes the gauges redraw.
    bool moving = false;
    bool redraw = false;
    Vector3 shake_dir{};
    float shake_magnitude = 0;
    // Which way the view is pushed along shake_dir this frame: -1, 0 or 1.
    int shake_sign = 0;
    float shake_phase = 0;
};
Cockpit Ckpt;

constexpr float SHAKE_MAX = 0.75f, SHAKE_STEP = 0.25f, SHAKE_END = 0.04f;

PolyModel *Model() {
    return Ckpt.model >= 0 ? polymodel_Get(Ckpt.model) : nullptr;
}

float Keyframes() {
    PolyModel *pm = Model();
    return pm ? static_cast<float>(pm->frame_count) : 0.0f;
}

// Names from info files follow the HUD file rule: a bare name part that fits its field.
bool BareName(const char *text) {
    size_t n = std::strlen(text);
    if (n == 0 || n >= COCKPIT_NAME_LENGTH) return false;
    return !std::strchr(text, '/') && !std::strchr(text, '\\') && !std::strstr(text, "..");
}

void Store(char *field, const char *value) {
    // A rejected value leaves the field as it was, so the default name stands.
    if (BareName(value)) std::snprintf(field, COCKPIT_NAME_LENGTH, "%s", value);
}

BitmapHandle LoadImage(const char *name) {
    if (!name[0]) return -1;
    BitmapHandle b = bitmap_LoadFile(name, false, 0);
    // A handle of 0 counts as a failed load too, and -1 is the one mark for "no image".
    return b > 0 ? b : -1;
}

void ReleaseImage(BitmapHandle &b) {
    if (b > 0) bitmap_Release(b);
    // Resetting the handle lets a second release pass without effect.
    b = -1;
}

// The mirrored point of an animation in progress: turning back takes as long as it took to get there.
void Mirror() {
    // Closing a quarter of the way into an opening sets time to three quarters, and with the ends
    // swapped that gives the same keyframe, so the model does not jump. At rest time is 0 and must
    // stay so, or the new animation would start at its end.
    if (Ckpt.time > 0) Ckpt.time = COCKPIT_ANIM_TIME - Ckpt.time;
}

void PlaySound() {
    GameSound.Start2d(Ckpt.sound, 0.5f, 0);
}

void BuildMasks(const PolyModel *pm) {
    Ckpt.first_mask = Ckpt.second_mask = 0;
    // The masks have 32 bits, so submodels from index 32 on fall into neither and are not drawn by
    // the two passes.
    for (int i = 0; i < pm->subobject_count && i < 32; i++) {
        uint32_t props = static_cast<uint32_t>(pm->submodel[i].flags);
        // Special submodels are left out of both masks.
        if (props & COCKPIT_SPECIAL_PROPS) continue;
        if (props & SOF_LAYER)
            Ckpt.second_mask |= 1u << i;
        else
            Ckpt.first_mask |= 1u << i;
    }
}

} // namespace

void cockpit_RequestGaugeRedraw() {
    trace_Record("cockpit_RequestGaugeRedraw");
    // The request stays pending until a cockpit_Draw gets as far as the gauges, which then clears
    // it.
    Ckpt.redraw = true;
}

bool cockpit_IsLoaded() {
    return Ckpt.model >= 0;
}
int cockpit_GetModelHandle() {
    return Ckpt.model;
}
PolyModel *cockpit_GetModel() {
    return Model();
}
int cockpit_GetState() {
    return Ckpt.state;
}

CockpitView cockpit_View() {
    return CockpitView{Ckpt.state,       Ckpt.model,      Ckpt.time,
                       Ckpt.from,        Ckpt.to,         Ckpt.first_mask,
                       Ckpt.second_mask, Ckpt.moving,     Ckpt.shake_magnitude,
                       Ckpt.shake_sign,  Ckpt.shake_phase};
}

int cockpit_FindSubmodelWithFlag(uint32_t bits) {
    PolyModel *pm = Model();
    if (!pm || !pm->submodel) return -1;
    // All the given bits must be set in one submodel; the first match wins.
    for (int i = 0; i < pm->subobject_count; i++)
        if ((static_cast<uint32_t>(pm->submodel[i].flags) & bits) == bits) return i;
    return -1;
}

// Returns true for the cockpit's own keys, even when the value is refused or info is null. With
// null info nothing is stored.
bool cockpit_InfoKeyword(const char *key, const char *value, void *data) {
    auto *info = static_cast<CockpitInfo *>(data);
    // The cockpit's own keys are compared exactly; only the shield images' ending ignores case.
    if (std::strncmp(key, "shieldimg", 9) == 0) {
        for (int i = 0; i < 5; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "shieldimg%d", i);
            if (strcasecmp(key, name) == 0 && info) Store(info->shield_rings[i], value);
        }
        return true;
    }
    char *field = nullptr;
    char ignored[COCKPIT_NAME_LENGTH];
    if (!std::strcmp(key, "ckptmodel"))
        field = info ? info->model : ignored;
    else if (!std::strcmp(key, "shipimg"))
        field = info ? info->ship : ignored;
    else if (!std::strcmp(key, "afterburnimg"))
        field = info ? info->afterburner : ignored;
    else if (!std::strcmp(key, "energyimg"))
        field = info ? info->energy : ignored;
    else if (!std::strcmp(key, "invpulseimg"))
        field = info ? info->invulnerable : ignored;
    else if (!std::strcmp(key, "fullhudinf")) {
        // The full HUD's file name goes straight to the global, and only on a read with info, so
        // reopening the cockpit does not change it.
        if (info && BareName(value)) std::snprintf(HudFileName, sizeof HudFileName, "%s", value);
        return true;
    } else
        return false;
    if (info) Store(field, value);
    return true;
}

void cockpit_ReadInfoFile(const ShipInfo *ship, CockpitInfo *info) {
    if (info) {
        // The model name has no default: it stays empty unless the file gives one, and
        // cockpit_Load then stops after the images.
        std::memset(info, 0, sizeof *info);
        // File names count from 1 while slots and keys count from 0: slot 0, key shieldimg0,
        // defaults to shieldring01.kgf.
        for (int i = 0; i < 5; i++)
            std::snprintf(info->shield_rings[i], COCKPIT_NAME_LENGTH, "shieldring%02d.kgf", i + 1);
        std::snprintf(info->ship, COCKPIT_NAME_LENGTH, "%s", "hudship.kgf");
        std::snprintf(info->afterburner, COCKPIT_NAME_LENGTH, "%s", "hudburn.kgf");
        std::snprintf(info->energy, COCKPIT_NAME_LENGTH, "%s", "hudenergy.kgf");
        std::snprintf(info->invulnerable, COCKPIT_NAME_LENGTH, "%s", "shieldinv.kgf");
    }
    if (!ship) return;
    char name[COCKPIT_NAME_LENGTH];
    std::snprintf(name, sizeof name, "%s", ship->cockpit_name);
    if (!BareName(name)) return;
    hud_ReadConfigFile(name, cockpit_InfoKeyword, info);
}

void cockpit_Load(int ship) {
    trace_Record("cockpit_Load");
    // Images can be loaded for a ship without a cockpit model, so the ship image is tested as well
    // as the model.
    if (Ckpt.model >= 0 || HudBitmaps.ship >= 0) cockpit_Free();
    if (ship < 0 || ship >= MAX_SHIPS) return;
    CockpitInfo info;
    cockpit_ReadInfoFile(&Ships[ship], &info);
    for (int i = 0; i < 5; i++)
        HudBitmaps.shield_rings[i] = LoadImage(info.shield_rings[i]);
    HudBitmaps.ship = LoadImage(info.ship);
    HudBitmaps.energy = LoadImage(info.energy);
    HudBitmaps.afterburner = LoadImage(info.afterburner);
    HudBitmaps.invulnerable = LoadImage(info.invulnerable);
    if (!info.model[0]) return;
    int model = polymodel_LoadByName(info.model, 0);
    if (model < 0) return;
    PolyModel *pm = polymodel_Get(model);
    if (!pm || !pm->submodel) {
        polymodel_Release(model);
        return;
    }
    // Reset only once the model is known to be usable; the cockpit starts closed, with no
    // animation or shake.
    Ckpt = Cockpit{};
    Ckpt.model = model;
    Ckpt.ship = ship;
    BuildMasks(pm);
    gauge_Init(COCKPIT_GAUGES);
    // The cockpit's reticle comes from its own file, read when it opens.
    hud_FreeReticle();
}

void cockpit_Free() {
    trace_Record("cockpit_Free");
    gauge_Free();
    if (Ckpt.model >= 0) polymodel_Release(Ckpt.model);
    for (BitmapHandle &b : HudBitmaps.shield_rings)
        ReleaseImage(b);
    ReleaseImage(HudBitmaps.ship);
    ReleaseImage(HudBitmaps.energy);
    ReleaseImage(HudBitmaps.afterburner);
    ReleaseImage(HudBitmaps.invulnerable);
    Ckpt = Cockpit{};
}

void cockpit_StartOpening() {
    trace_Record("cockpit_StartOpening");
    if (!cockpit_IsLoaded()) return;
    float frames = Keyframes();
    if (frames < Ckpt.from) return;
    // Must be set here: cockpit_Draw returns early for a closed cockpit, so the animation would
    // never take its first step.
    Ckpt.state = COCKPIT_MOVING;
    Ckpt.from = 0;
    Ckpt.to = frames;
    Mirror();
    PlaySound();
    if (Ckpt.ship >= 0) cockpit_ReadInfoFile(&Ships[Ckpt.ship], nullptr);
}

void cockpit_StartClosing() {
    trace_Record("cockpit_StartClosing");
    if (!cockpit_IsLoaded() || Ckpt.from < 0) return;
    Ckpt.to = 0;
    Ckpt.from = Keyframes();
    Mirror();
    // Gauges go off as closing begins, but come on only when opening has finished.
    gauge_DisableMask(COCKPIT_ALL_GAUGES);
    PlaySound();
}

void cockpit_OpenNow() {
    trace_Record("cockpit_OpenNow");
    if (!cockpit_IsLoaded()) return;
    Ckpt.time = 0;
    Ckpt.state = COCKPIT_OPEN;
    // Equal ends make the next animation step return the last keyframe at once.
    Ckpt.from = Ckpt.to = Keyframes();
    gauge_EnableMask(COCKPIT_ALL_GAUGES);
    if (Ckpt.ship >= 0) cockpit_ReadInfoFile(&Ships[Ckpt.ship], nullptr);
}

void cockpit_CloseNow() {
    trace_Record("cockpit_CloseNow");
    Ckpt.time = 0;
    Ckpt.state = COCKPIT_CLOSED;
    Ckpt.from = Ckpt.to = 0;
    gauge_DisableMask(COCKPIT_ALL_GAUGES);
}

// Returns the keyframe for this frame and then moves time on by FrameDuration, so it should run
// once per drawn frame. Moving stays true on the frame that reaches the end, giving the gauges one
// more redraw, and drops on the next call.
float cockpit_AnimationStep() {
    float key = Ckpt.from + (Ckpt.to - Ckpt.from) * Ckpt.time / COCKPIT_ANIM_TIME;
    if (Ckpt.from == Ckpt.to) {
        Ckpt.moving = false;
        return key;
    }
    bool opening = Ckpt.to > Ckpt.from;
    if ((opening && key >= Ckpt.to) || (!opening && key <= Ckpt.to)) {
        // Time returns to 0 and the ends are made equal, which is the rest state that Mirror and
        // the next start rely on.
        Ckpt.time = 0;
        Ckpt.from = Ckpt.to;
    }
    Ckpt.moving = true;
    if (Ckpt.from != Ckpt.to) Ckpt.time += FrameDuration;
    float frames = Keyframes();
    if (Ckpt.from == Ckpt.to && Ckpt.to == frames) {
        gauge_EnableMask(COCKPIT_ALL_GAUGES);
        Ckpt.state = COCKPIT_OPEN;
    } else if (Ckpt.from == Ckpt.to && Ckpt.to == 0) {
        Ckpt.state = COCKPIT_CLOSED;
    } else {
        Ckpt.state = COCKPIT_MOVING;
    }
    return key;
}

void cockpit_ShakeOnHit(float magnitude, const Vector3 *direction) {
    // A NaN would fail the comparison below and come out as a full-strength shake.
    if (!std::isfinite(magnitude)) return;
    Ckpt.shake_magnitude = magnitude < SHAKE_MAX ? magnitude : SHAKE_MAX;
    // Without a direction the last one is kept.
    if (direction) Ckpt.shake_dir = *direction;
    Ckpt.shake_sign = 0;
    Ckpt.shake_phase = 0;
}

void cockpit_ShakeStep() {
    if (Ckpt.shake_magnitude > SHAKE_END) {
        Ckpt.shake_phase += FrameDuration;
        if (Ckpt.shake_phase > SHAKE_STEP) {
            Ckpt.shake_phase = 0;
            // Strength halves each time the phase passes SHAKE_STEP: 0.75, 0.375, 0.1875, 0.094,
            // 0.047, then 0.023, which is below SHAKE_END and ends the shake.
            Ckpt.shake_magnitude *= 0.5f;
        }
        // One full turn per step, faster at first: phase 0.05 gives 0.05 / 0.15, a third of a
        // turn, and phase 0.25 gives 0.25 / 0.25, a whole one.
        float turn = Ckpt.shake_phase * 65536.0f / (SHAKE_STEP - (SHAKE_STEP - Ckpt.shake_phase) * 0.5f);
        float s = angle_Sin(static_cast<Angle16>(static_cast<int>(turn)));
        // The sine is cut to three values, so the view jumps between two sides and the middle
        // instead of gliding.
        Ckpt.shake_sign = s > 0.5f ? 1 : s < -0.5f ? -1 : 0;
        Ckpt.moving = true;
    } else if (Ckpt.shake_magnitude > 0) {
        Ckpt.shake_magnitude = 0;
        Ckpt.shake_sign = 0;
        // One last redraw puts the gauges back at the unshaken place.
        Ckpt.moving = true;
    }
}

void cockpit_Draw() {
    PolyModel *pm = Model();
    if (Ckpt.state == COCKPIT_CLOSED || !pm || !ViewerObject) return;
    int viewer = cockpit_FindSubmodelWithFlag(SOF_VIEWER);
    if (viewer < 0) return;
    const Object *eye = ViewerObject;
    // The sign was set by the previous frame's cockpit_ShakeStep, which runs further down.
    float m = Ckpt.shake_magnitude * static_cast<float>(Ckpt.shake_sign);
    Vector3 off = pm->submodel[viewer].offset;
    off.x += Ckpt.shake_dir.x * m;
    off.y += Ckpt.shake_dir.y * m;
    off.z -= Ckpt.shake_dir.z * m * 1.1f;
    const Matrix3 &o = eye->orient;
    Vector3 pos{eye->pos.x + o.r.x * off.x + o.u.x * off.y + o.f.x * off.z,
                eye->pos.y + o.r.y * off.x + o.u.y * off.y + o.f.y * off.z,
                eye->pos.z + o.r.z * off.x + o.u.z * off.y + o.f.z * off.z};
    // Right and forward are both negated, a half turn about the up axis, so the model faces
    // against the eye's direction.
    Matrix3 orient{{-o.r.x, -o.r.y, -o.r.z}, o.u, {-o.f.x, -o.f.y, -o.f.z}};
    Vector3 lightDir{-o.u.x, -o.u.y, -o.u.z};

    float r = 1, g = 1, b = 1;
    const Object *ship = player_Ship(LocalPlayer);
    if (!(Players[LocalPlayer].flags & PF_HEADLIGHT) && ship) {
        if (room_IsCell(ship->room)) {
            r = g = b = terrain_LightAtPoint(&ship->pos, room_CellOf(ship->room));
        } else if (ship->room >= 0 && ship->room < MAX_ROOMS) {
            render_SampleRoomLight(&ship->pos, &Rooms[ship->room], &r, &g, &b);
        }
        // Room light is raised to at least 0.1 and scaled by 0.8: darkness gives 0.08 and full
        // light 0.8, which leaves room for the effect light added below before the cap at 1.
        auto finish = [](float v) { return (v < 0.1f ? 0.1f : v) * 0.8f; };
        r = finish(r), g = finish(g), b = finish(b);
        // A shot or a flare near the ship lights the cockpit as it lights the ship.
        if (ship->effect) {
            r += ship->effect->light_sum[0];
            g += ship->effect->light_sum[1];
            b += ship->effect->light_sum[2];
        }
        r = r > 1 ? 1 : r, g = g > 1 ? 1 : g, b = b > 1 ? 1 : b;
    }

    float key = cockpit_AnimationStep();
    float values[MAX_SUBOBJECTS] = {};
    polymodel_FrameKeyValues(key, values, pm);
    // Has to follow cockpit_AnimationStep, which clears moving at rest; the shake then sets it
    // again for the gauges.
    cockpit_ShakeStep();

    renderer_EnableDepthTest(false);
    polymodel_DrawDirectionalLit(&pos, &orient, Ckpt.model, values, 0, &lightDir, r, g, b, Ckpt.first_mask,
                                 false, true);
    gauge_RenderAll(&pos, &orient, values, Ckpt.moving || Ckpt.redraw, false);
    // With no depth test the drawing order decides what covers what, so the layer submodels end up
    // over the gauges.
    renderer_EnableDepthTest(false);
    polymodel_DrawDirectionalLit(&pos, &orient, Ckpt.model, values, 0, &lightDir, r, g, b, Ckpt.second_mask,
                                 false, true);
    Ckpt.redraw = false;
}
