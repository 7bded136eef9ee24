/*
 * Adds the extras around an object: glows, bitmaps and text are drawn at once, while sparks are
 * created as visual effects with a lifetime of their own. render_DecorateObject picks the
 * decorations by object type, and each one makes its own tests and returns early when it does not
 * apply. Those that change depth writing, depth bias or texture wrapping put them back, whereas
 * blend, alpha and shade modes are left for the next drawer to set. The two textures found by name
 * are kept until render_ResetDecorations.
 */
#include "view/decoration.h"

#include <algorithm>
#include <cmath>

#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/math/fixangle.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "net/gamedll.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_lighting.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "view/postrender.h"
#include "view/render.h"
#include "world/fvi.h"

namespace {
// Effect flag: the object crackles with electrical sparks.
constexpr uint32_t EF_ELECTRIC_SPARKS = 0x10000;
// The game-type module's answer to this event is the colour of a player's name; negative hides it.
constexpr int EVT_GAME_NAME_COLOR = 1571;
constexpr int FB_SHIELD_HIT = 21;
constexpr int FB_INVULNERABLE_HIT = 32;

// The value -2 means not looked up yet. A negative result for a missing texture is kept too, so
// the search by name is not repeated for each object.
int GlowBallTexture = -2, TypingTexture = -2;

int CachedTexture(int *slot, const char *name) {
    if (*slot == -2) *slot = gametexture_LookupByName(name);
    return *slot;
}

// Gives 0 when there is no still image to show: the id is out of range or the row is a clip.
BitmapHandle FireballBitmap(int id) {
    if (id < 0 || id >= NUM_FIREBALLS) return 0;
    return fireball_RowIsClip(id) ? 0 : Fireballs[id].bitmap;
}

// Turns a width into the height that keeps the picture's proportions: a 64 by 32 bitmap gives 0.5.
// A bitmap without width counts as square.
float HeightOver(BitmapHandle b) {
    int w = bitmap_Width(b), h = bitmap_Height(b);
    return w > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}

bool Wobbling(const Object *obj) {
    return obj && obj->effect && (obj->effect->flags & EF_HIT_EFFECT);
}

bool Cloaked(const Object *obj) {
    return obj->effect && (obj->effect->flags & EF_CLOAKED);
}

// Callers use a result that is not negative as an index into the player tables; -1 means the
// object is no player ship.
int PlayerOf(const Object *obj) {
    return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS ? obj->id : -1;
}

// Another player, playing, not cloaked: one whose name or typing may show.
bool OtherPlayingShip(const Object *obj) {
    int p = PlayerOf(obj);
    if (p < 0 || p == LocalPlayer || !(GameModeFlags & GM_MULTI)) return false;
    if (NetPlayers[p].joinState != JOIN_STATE_PLAYING) return false;
    return !Cloaked(obj);
}

// The own ship sees the other one within the cone and with nothing between them but that ship's own faces.
bool SeenFromOwnShip(const Object *obj, float cone) {
    Object *own = player_Ship(LocalPlayer);
    if (!own) return false;
    Vector3 d;
    vec_Sub(&d, &obj->pos, &own->pos);
    // Two ships at the same spot have no direction between them, so the test fails.
    if (vec_Normalize(&d) <= 0) return false;
    // Both vectors have length one, so the product is the cosine of the angle off the ship's nose.
    // A larger cone value is therefore a narrower cone: 0.9 allows about 26 degrees to each side.
    if (vec_Dot(&d, &own->orient.f) < cone) return false;
    CastQuery q = fvi_Query(&own->pos, &obj->pos, own->room, 0, object_Slot(own), nullptr,
                            CQ_OBJECTS | CQ_IGNORE_POWERUPS | CQ_IGNORE_NON_SOLID);
    CastResult hit{};
    int type = fvi_Cast(&q, &hit);
    return type == HIT_NONE || (type == HIT_MODEL_FACE && hit.hit_object[0] == object_Slot(obj));
}

// A point behind the eye has no place on the screen and fails. A point beyond the sides still
// succeeds, with its clip codes left in p.
bool Project(const Vector3 *at, ViewPoint *p) {
    p->codes = xform_TransformPoint(p, at);
    if (p->codes & OUT_BEHIND) return false;
    xform_PointToScreen(p);
    return true;
}

// A spark crawling over a random sub-object of the model, between two of its faces.
void ModelSpark(Object *obj, int kind, int color) {
    PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    // A model without sub-objects, or a sub-object without faces, throws no sparks.
    if (!pm || pm->subobject_count <= 0 || !pm->submodel) return;
    int sub = render_Rand() % pm->subobject_count;
    const PolySubobject &so = pm->submodel[sub];
    // There is no second pick after a bad one, so a model with many skipped or empty sub-objects
    // sparks less often.
    if (polymodel_SubobjSkipped(pm, sub) || so.num_faces <= 0 || !so.faces) return;
    int e = viseffect_New(1, kind, obj->room, &obj->pos);
    if (e < 0) return;
    VisEffect &v = VisEffects[e];
    v.end = obj->pos;
    v.life_left = v.lifetime = 0.15f;
    v.size = 3;
    v.attach_handle = static_cast<int32_t>(obj->handle);
    v.attach_model = static_cast<uint16_t>(obj->rend.pm.model_num);
    v.attach_subobj = static_cast<uint8_t>(sub);
    // The spark runs between a vertex of each of two random faces.
    const PolyFace &a = so.faces[render_Rand() % so.num_faces];
    // Both picks may fall on the same face, and then the two ends share one vertex. Only the first
    // vertex of a face is used, with vertex 0 for a face that has none.
    const PolyFace &b = so.faces[render_Rand() % so.num_faces];
    v.attach_point = a.nverts > 0 && a.vertnums ? static_cast<uint16_t>(a.vertnums[0]) : 0;
    v.attach_point2 = b.nverts > 0 && b.vertnums ? static_cast<uint16_t>(b.vertnums[0]) : 0;
    v.flags = 97;
    // A negative colour keeps the one the new effect already has.
    if (color >= 0) v.light_color = static_cast<uint16_t>(color);
}
} // namespace

void render_ResetDecorations() {
    GlowBallTexture = TypingTexture = -2;
}

void render_PowerupHalo(Object *obj) {
    if (!RenderDetail.powerupHalos || obj->render_type == RT_NONE || Wobbling(ViewerObject) || !ViewerObject)
        return;
    // The angle wraps round in 16 bits, so 600 units a frame make one pulse in about 109 frames.
    // The slot's share puts neighbouring powerups out of step.
    Angle16 a = static_cast<Angle16>(FrameCount * 600 + object_Slot(obj) * 5000);
    // Swings between 0.5 and 1.5 and is added to the glow's radius.
    float pulse = (angle_Sin(a) + 1) * 0.5f + 0.5f;
    float d = vec_Distance(&ViewerObject->pos, &obj->pos);
    // The negated test also turns away a NaN distance. The same form is used for the other
    // thresholds in these functions.
    if (!(d >= 40)) return;
    float strength = 1;
    // The halo dies away with the powerup: 2 left to live gives a strength of 0.4.
    if ((obj->flags & OF_USES_LIFETIME) && obj->life_left < 5) strength = obj->life_left * 0.2f;
    // From 40 to 70 units the halo fades in with distance, so it does not pop up at the limit: 55
    // units gives half strength. Multiplying keeps the end-of-life fade as well.
    if (d < 70) strength *= (d - 40) / 30;
    float r = 1, g = 1, b = 1;
    if (const LightInfo *l = object_GetLightInfo(obj)) {
        r = l->red_light1;
        g = l->green_light1;
        b = l->blue_light1;
    }
    fireball_DrawGlow(&obj->pos, r, g, b, strength * 0.3f, 0, obj->size * 0.5f + pulse, true, 0);
}

// Throws up to seven short-lived sparks at a time, tinted with the object's light colour, or white
// when it has no light info.
void render_PowerupSparkles(Object *obj) {
    if (!SparklesOn || GamePaused || obj->render_type != RT_POLYOBJ || GlowTimer < 1.0f / 30.0f) return;
    if (RenderMirrorPass && !render_SphereVisible(&obj->pos, obj->size, nullptr)) return;
    int n = render_Rand() % 8;
    uint16_t color = 0x7FFF;
    if (const LightInfo *l = object_GetLightInfo(obj)) {
        auto c = [](float v) {
            // Cuts a channel down to five bits, so that three of them fit in 16: 1.0 becomes 255
            // and then 31, 0.5 becomes 127 and then 15.
            return static_cast<uint16_t>(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255) >> 3);
        };
        color = static_cast<uint16_t>(c(l->red_light1) << 10 | c(l->green_light1) << 5 | c(l->blue_light1));
    }
    for (int i = 0; i < n; i++) {
        int k = render_Rand() % 10;
        // Of ten sparks, one on average is hot, one is cool and eight take the tint.
        int kind = k == 0 ? VIS_HOT_SPARK : k == 1 ? VIS_COOL_SPARK : VIS_TINTED_SPARK;
        // The y part runs from -80 to 19, so most sparks start on the negative y side, the way
        // their velocity and gravity take them.
        Vector3 d{static_cast<float>(render_Rand() % 100 - 50), static_cast<float>(render_Rand() % 100 - 80),
                  static_cast<float>(render_Rand() % 100 - 50)};
        vec_Normalize(&d);
        Vector3 at;
        vec_ScaleAdd(&at, &obj->last_pos, &d, obj->size * 0.3f);
        int e = viseffect_New(1, kind, obj->room, &at);
        if (e < 0) continue;
        VisEffect &v = VisEffects[e];
        Vector3 vel{static_cast<float>(render_Rand() % 50 - 25),
                    static_cast<float>(-(render_Rand() % 20) - 10),
                    static_cast<float>(render_Rand() % 50 - 25)};
        vec_Normalize(&vel);
        // The direction has length one by now, so this factor is the speed, 3 to 6.
        vec_Scale(&v.velocity, &vel, static_cast<float>(render_Rand() % 4 + 3));
        v.movement = VMT_PHYSICS;
        v.flags |= VF_LIFETIME;
        v.phys_flags |= PHYS_GRAVITY | PHYS_NO_COLLISIONS;
        v.mass = 1000;
        v.drag = 0.2f;
        v.size = (render_Rand() % 10) * 0.008f + 0.05f;
        v.light_color = color;
    }
}

void render_ShieldHitGlow(Object *obj) {
    int p = PlayerOf(obj);
    if (p < 0 || obj == ViewerObject) return;
    // A flash of 20 or more counts as full. The alpha below tops out at 102 of 255, so the ship
    // shows through the glow: a flash of 10 gives level 0.5 and alpha 51.
    float level = std::min(Players[p].shield_flash * 0.05f, 1.0f);
    if (!(level >= 0.001f)) return;
    BitmapHandle bm = FireballBitmap(FB_SHIELD_HIT);
    // The bitmap is centred inside the ship, where the hull would hide it. A bias of the ship's
    // own size brings it to the front and must be undone afterwards, or later drawing would be
    // shifted too.
    renderer_SetDepthBias(-obj->size);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetDepthWrite(false);
    renderer_SetConstantAlpha(static_cast<uint8_t>(level * 102));
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    xform_DrawBitmapRotated(&obj->pos, 0, obj->size, obj->size * HeightOver(bm), bm, -1);
    renderer_SetDepthWrite(true);
    renderer_SetDepthBias(0);
}

void render_PlayerOrbs(Object *obj) {
    int p = PlayerOf(obj);
    if (p < 0) return;
    // The cap keeps the loop within the lights a player record holds, whatever count it carries.
    int n = std::min<int>(Players[p].orbit_count, PLAYER_ORBIT_LIGHTS);
    if (n <= 0) return;
    int t = CachedTexture(&GlowBallTexture, "WhiteGlowingBall");
    BitmapHandle bm = t >= 0 ? gametexture_CurrentBitmap(t, 0, false) : 0;
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetConstantAlpha(76);
    // Without depth writing, overlapping balls add up instead of cutting each other out.
    renderer_SetDepthWrite(false);
    auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255); };
    for (int i = 0; i < n; i++) {
        Vector3 at;
        player_OrbitPosition(&at, p, i);
        const PlayerRecord &pr = Players[p];
        int color =
            channel(pr.orbit_red[i]) << 16 | channel(pr.orbit_green[i]) << 8 | channel(pr.orbit_blue[i]);
        xform_DrawBillboard(&at, obj->size * 0.25f, obj->size * 0.25f * HeightOver(bm), bm, color);
    }
    renderer_SetDepthWrite(true);
}

// The cheap tests and the game module's answer come before the ray cast, which is the costly step
// and runs only for a name that may be shown.
void render_PlayerName(Object *obj) {
    if (!OtherPlayingShip(obj) || !(MultiNameCone > 0)) return;
    GameModuleEventData.me_handle = static_cast<int>(obj->handle);
    // Set beforehand so that a module which leaves the event unanswered hides the name.
    GameModuleEventData.key = -1;
    gamedll_CallEvent(EVT_GAME_NAME_COLOR, &GameModuleEventData);
    int color = GameModuleEventData.key;
    if (color < 0) return;
    if (!SeenFromOwnShip(obj, MultiNameCone)) return;
    ViewPoint p;
    if (!Project(&obj->pos, &p)) return;
    grtext_QueueFont(HUD_FONT);
    grtext_QueueColor(color);
    // The x position is given from the middle of the window: column 400 in a window 640 wide
    // becomes 80.
    grtext_FormatCentered(static_cast<int>(p.sx) - XformWindowWidth / 2, static_cast<int>(p.sy), "%s",
                          Players[PlayerOf(obj)].callsign);
    grtext_DrawAll();
}

void render_TypingIndicator(Object *obj) {
    if (!OtherPlayingShip(obj) || !(PlayerTypingMask & (1u << PlayerOf(obj)))) return;
    int t = CachedTexture(&TypingTexture, "TypingIndicator");
    if (t < 0) return;
    if (!ViewerObject || vec_Distance(&ViewerObject->pos, &obj->pos) > 800) return;
    if (!SeenFromOwnShip(obj, std::tan(0.17444444f))) return;
    ViewPoint c;
    if (!Project(&obj->pos, &c)) return;
    BitmapHandle bm = gametexture_CurrentBitmap(t, 0, false);
    // The icon keeps its bitmap's size up to 32 pixels a side.
    float w = static_cast<float>(std::min(bitmap_Width(bm), 32)),
          h = static_cast<float>(std::min(bitmap_Height(bm), 32));
    ViewPoint q[4];
    ViewPoint *list[4];
    // The corners are offsets in screen pixels, so the icon stays the same size at any distance.
    // The extra 5 moves it a little down from the ship's centre.
    const float xs[4] = {-w / 2, w / 2, w / 2, -w / 2},
                ys[4] = {-h / 2 + 5, -h / 2 + 5, h / 2 + 5, h / 2 + 5};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        q[i] = c;
        q[i].sx = c.sx + xs[i];
        q[i].sy = c.sy + ys[i];
        q[i].u = us[i];
        q[i].v = vs[i];
        // The screen position is already final, so the corners are marked as projected and carry
        // no clip codes from the centre point.
        q[i].codes = 0;
        q[i].flags = VP_SCREEN_DONE | VP_TEXCOORD;
        list[i] = &q[i];
    }
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(200);
    // Clamping stops the icon's edges from picking up texels from the opposite side.
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    ClipCodePair codes{0, 0};
    xform_RenderPolygon(4, list, bm, TEXKIND_BITMAP, &codes);
    renderer_SetTextureWrap(WRAP_REPEAT);
}

void render_InvulnerabilityFlash(Object *obj) {
    int p = PlayerOf(obj);
    if (p < 0 || obj == ViewerObject || !(Players[p].flags & PF_INVULNERABLE)) return;
    float level = Players[p].hit_flash;
    if (!(level >= 0.05f)) return;
    Vector3 dir = Players[p].last_hit_dir;
    Vector3 at;
    vec_ScaleAdd(&at, &obj->pos, &dir, obj->size);
    if (!(vec_Magnitude(&dir) >= 1)) return;
    vec_Normalize(&dir);
    BitmapHandle bm = FireballBitmap(FB_INVULNERABLE_HIT);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetDepthWrite(false);
    // The alpha tops out at 153, so even a full flash is partly transparent; a hit_flash of 0.5
    // gives 76.
    renderer_SetConstantAlpha(static_cast<uint8_t>(std::min(level, 1.0f) * 153));
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    // The bitmap is laid out by the hit direction and not turned to the eye, so it looks like a
    // patch on a shell around the ship.
    xform_DrawPlanarBitmap(&at, &dir, 0, 3, 3, bm);
    renderer_SetDepthWrite(true);
}

// Players are measured against 100 shields, other objects against the hit points of their info
// entry. An object without such a maximum throws no sparks.
void render_DamageSparks(Object *obj) {
    float most = 0;
    if (obj->type == OBJ_PLAYER)
        most = 100;
    else if (obj->id < MAX_OBJECT_IDS)
        most = static_cast<float>(Object_info[obj->id].hit_points);
    if (!(most > 0)) return;
    float ratio = obj->shields / most;
    if (!(ratio < 0.3f) || obj->shields < 0) return;
    // The chance rises as shields fall: about one call in 19 just below 30 percent, one in 8 at
    // zero. It is rolled once a call, so more frames mean more sparks.
    int k = std::max(1, static_cast<int>(20 - (1 - ratio * 3.3333f) * 12));
    if (render_Rand() % k != 0) return;
    ModelSpark(obj, VIS_JAGGED_LINE, -1);
}

void render_ElectricSparks(Object *obj) {
    if (!obj->effect || !(obj->effect->flags & EF_ELECTRIC_SPARKS)) return;
    // The odds are themselves random, from one in 4 to one in 19, which makes the crackle uneven.
    int k = std::max(1, static_cast<int>(20 - (1 - (render_Rand() % 32767) / 32767.0f) * 16));
    if (render_Rand() % k != 0) return;
    ModelSpark(obj, VIS_COLORED_LINE, 6117);
}

// A player ship gets its own group first and then the sparks it shares with robots. A building
// sparks only when it has an ai.
void render_DecorateObject(Object *obj) {
    if (obj->type == OBJ_POWERUP) {
        render_PowerupHalo(obj);
        render_PowerupSparkles(obj);
    } else if (obj->type == OBJ_PLAYER) {
        render_ShieldHitGlow(obj);
        render_PlayerOrbs(obj);
        render_PlayerName(obj);
        render_TypingIndicator(obj);
        render_InvulnerabilityFlash(obj);
    }
    if (obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER || (obj->type == OBJ_BUILDING && obj->ai)) {
        render_DamageSparks(obj);
        render_ElectricSparks(obj);
    }
}
