/*
 * Makes things blow up: fireballs and smoke, deaths that end in debris, fragments and dropped
 * contents, blasts that hurt and push, expanding rings, and the lightning ball that drags objects
 * in. InitFireballs has to run before the drawing code, which reads the images it stores in the
 * Fireballs table. A dying object is counted down in fireball_DyingControl until fireball_BlowUp
 * ends it, with the DF_ flags choosing which effects, pieces and remains it leaves. Delayed
 * explosions, rings and screen flashes arrive through event callbacks that get their data as a raw
 * block. Functions that switch depth writing off switch it on again before they return.
 */
#include "objects/fireball.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "objects/gameevent.h"
#include "core/gamestate.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/simcalls.h"
#include "objects/damage.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/weapon.h"
#include "robots/weapondraw.h"
#include "view/cockpit.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/room.h"

// Indexed by the FB_ ids, so the order of the rows matters. The last column is filled by
// InitFireballs: a clip index for .kaf names, a bitmap handle for other images, and still 0 for
// NOIMAGE rows. When drawn by fireball_Render, type 1 rows behave as smoke and type 4 rows shrink
// over their life.
FireballInfo Fireballs[NUM_FIREBALLS] = {
    // name, type, size class, lifetime, size, bitmap
    {"ExplosionAA.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionBB.kaf", 0, 2, 0.9f, 2.0f, 0},
    {"explosionCC.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"explosionDD.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionE.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionFF.kaf", 0, 2, 1.0f, 1.0f, 0},
    {"explosionG.kaf", 0, 2, 1.0f, 2.0f, 0},
    {"smokepuff.kaf", 1, 2, 0.7f, 0.7f, 0},
    {"black_smoke.kaf", 1, 2, 0.7f, 1.0f, 0},
    {"BlastRingOrange.kgf", 2, 2, 1.0f, 1.0f, 0},
    {"smokepuff.kaf", 1, 2, 0.4f, 0.7f, 0},
    {"smokepuff.kaf", 0, 2, 0.7f, 3.0f, 0},
    {"explosionblast2.kgf", 0, 1, 0.7f, 0.7f, 0},
    {"black_smoke.kaf", 1, 2, 0.7f, 1.0f, 0},
    {"warp.kaf", 2, 1, 1.0f, 1.0f, 0},
    {"Hotspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"Coolspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"thrustball.kgf", 2, 2, 1.0f, 1.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"muzzleflash.kgf", 2, 2, 0.7f, 3.0f, 0},
    {"shiphit.kgf", 2, 1, 0.7f, 3.0f, 0},
    {"BlastRingBlue.kgf", 2, 2, 0.7f, 3.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"explosion.kaf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 0, 2, 1.0f, 2.0f, 0},
    {"LightningOriginA.kgf", 0, 2, 1.0f, 2.0f, 0},
    {"LightningOriginB.kgf", 0, 2, 1.0f, 2.0f, 0},
    {"Raindrop.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Puddle.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"InvulnerabilityHit.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"StarFlare6.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"HeadlightFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"StarFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"SunFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"Whiteball.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NapalmFire.kaf", 2, 3, 1.0f, 2.0f, 0},
    {"Rocklette1.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Rocklette2.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Whiteball.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"lg.kaf", 2, 2, 1.0f, 2.0f, 0},
    {"lg.kaf", 2, 2, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"ExplosionBlkShrk.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"Coolspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
};

namespace {

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}

bool Outdoors(int room) {
    return room_IsCell(room);
}

// Keeps a life fraction just under 1, so an object drawn at or past the end of its life still asks
// its clip for a moment inside the clip. Negative values pass through; fireball_Render raises them
// to 0 itself.
float Frac(float value) {
    return value >= 1.0f ? 0.99999f : value;
}

// Rounds down and clamps to 0..255: 229.5 gives 229, and a negative alpha gives 0.
int ConstAlpha(float a) {
    int v = static_cast<int>(std::floor(a));
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A clip row holds a clip index, not a bitmap handle, so its first frame is fetched instead; using
// the index directly would draw some unrelated bitmap. An id outside the table gives 0.
BitmapHandle RowBitmap(int id) {
    if (id < 0 || id >= NUM_FIREBALLS) return 0;
    if (fireball_RowIsClip(id)) return vclip_FrameAt(Fireballs[id].bitmap, 0);
    return Fireballs[id].bitmap;
}

// Height over width, to be multiplied into a drawing height: a 64 by 32 image gives 0.5. An image
// without a size counts as square, which also avoids dividing by zero.
float Aspect(BitmapHandle b) {
    int w = bitmap_Width(b), h = bitmap_Height(b);
    return w > 0 && h > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}

// Returns a model only when it has submodels and at least one subobject. Callers depend on that:
// they read submodel[0] and take random numbers modulo subobject_count without checking again.
PolyModel *ModelOf(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL) || obj->rend.pm.model_num < 0) return nullptr;
    PolyModel *pm = polymodel_Access(obj->rend.pm.model_num);
    return pm && pm->submodel && pm->subobject_count > 0 ? pm : nullptr;
}

// The id is an index into Object_info only for these four types. A fireball's id is a row of
// Fireballs and a weapon's an index into Weapons, so the type has to be checked before the entry
// is handed out. Null also covers free entries.
const ObjectTypeInfo *Definition(const Object *obj) {
    if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJ_TYPE_FREE) return nullptr;
    switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        return &Object_info[obj->id];
    default:
        return nullptr;
    }
}

bool ScoredType(int type) {
    return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// The three circles of the glow disc and the view each was built for.
struct GlowCircle {
    // No window is -1 wide, so the first draw with each slot builds its points.
    int width = -1, height = -1;
    float zoomX = 0, zoomY = 0;
    // Room for the largest circle; slots 1 and 2 use just the first 16 and 8 entries.
    Vector3 points[32];
};
// Indexed by the slot argument of fireball_DrawGlowDisc. Each slot has its own point count, so the
// circles cannot share one cache.
GlowCircle GlowCircles[3];

// The behind point of a moving object: half its size back along its motion.
Vector3 BehindPoint(const Object *obj) {
    // For an object of size 4 moving along +x, the result lies 2 units from its position towards
    // -x.
    Vector3 dir = obj->phys.velocity;
    vec_Normalize(&dir);
    Vector3 behind;
    vec_ScaleAdd(&behind, &obj->pos, &dir, -obj->size / 2);
    return behind;
}

// For rings and the lightning ball this field holds the full radius. The smoke column keeps its
// height in the same field.
float RingRadius(const Object *obj) {
    return obj->ctl.fireball.value;
}

} // namespace

// The table ----------------------------------------------------------------------------------------------

bool fireball_RowIsClip(int id) {
    // Decided by the last four letters of the name, in either case. The answer tells how the row's
    // bitmap field must be read, so renaming a row's file to another extension changes the meaning
    // of that field.
    if (id < 0 || id >= NUM_FIREBALLS) return false;
    size_t n = std::strlen(Fireballs[id].name);
    return n >= 4 && strcasecmp(Fireballs[id].name + n - 4, ".kaf") == 0;
}

void InitFireballs() {
    trace_Record("InitFireballs");
    for (int id = 0; id < NUM_FIREBALLS; id++) {
        FireballInfo &row = Fireballs[id];
        // These rows keep bitmap 0; they are drawn with an image from elsewhere, or not through
        // the table.
        if (strcasecmp(row.name, "NOIMAGE") == 0) continue;
        bool animated = false;
        int image = gametexture_LoadImageFile(row.name, &animated, row.size_class, false, false, 0);
        // A missing image stops the game here rather than leaving a bad index for the drawing
        // code.
        if (image < 0) err_Fatal("Couldn't load fireball %s in InitFireballs.", row.name);
        row.bitmap = static_cast<int16_t>(image);
    }
    // The grey spark is tinted by each effect's own colour. Its file is the cool spark's, which the loader
    // shares: the grey goes into a copy, or the cool sparks would turn grey too.
    BitmapHandle source = Fireballs[FB_GREY_SPARK].bitmap;
    // The conversion below works on 16-bit pixels with one opacity bit and five bits per channel,
    // so clips and other formats are left as they were loaded.
    if (!fireball_RowIsClip(FB_GREY_SPARK) && source > 0 && bitmap_Format(source) == PIXFMT_1555 &&
        bitmap_Pixels(source)) {
        int w = bitmap_Width(source), h = bitmap_Height(source);
        BitmapHandle grey = bitmap_Create(w, h, 0);
        // Without a copy the row stays on the shared image; the shared pixels must not be changed.
        if (grey <= 0) return;
        std::memcpy(bitmap_Pixels(grey), bitmap_Pixels(source),
                    sizeof(uint16_t) * static_cast<size_t>(w) * h);
        Fireballs[FB_GREY_SPARK].bitmap = static_cast<int16_t>(grey);
        uint16_t *pixels = bitmap_Pixels(grey);
        int count = bitmap_Width(grey) * bitmap_Height(grey);
        for (int i = 0; pixels && i < count; i++) {
            uint16_t c = pixels[i];
            // The top bit marks an opaque pixel. Transparent ones are zeroed whole, so no colour
            // stays behind in them.
            if (!(c & 0x8000)) {
                pixels[i] = 0;
                continue;
            }
            // Weighted brightness of the three 5-bit channels, as a fraction of 32. White has 31
            // in each, which gives 0.96875; times 255 and divided by 8 that becomes grey level 30.
            float x = (0.3f * ((c >> 10) & 31) + 0.59f * ((c >> 5) & 31) + 0.11f * (c & 31)) / 32.0f;
            int g = x > 1 ? 31 : static_cast<int>(std::floor(x * 255)) / 8;
            // Multiplying by 0x421 copies the 5-bit level into all three channels, and 0x8000 sets
            // the opaque bit: level 30 gives 0xFBDE.
            pixels[i] = static_cast<uint16_t>(g * 0x421 + 0x8000);
        }
        // The pixels were written after the bitmap was created, so it is marked as changed.
        Bitmaps[grey].flags |= BITMAP_DIRTY;
    }
}

// Uses the table's image when it is loaded, then an already loaded bitmap of that name, then the
// file. The result is never negative: a failed load gives 0.
BitmapHandle fireball_GlowImage() {
    BitmapHandle image = Fireballs[FB_THRUST_BALL].bitmap;
    if (image > 0) return image;
    image = bitmap_FindByName("thrustball.kgf");
    if (image <= 0) image = bitmap_LoadFile("thrustball.kgf", false, 0);
    return image < 0 ? 0 : image;
}

// Only the lowest bit counts, so a caller can pass a running counter and get the two images in
// turn.
BitmapHandle fireball_LightningBitmap(int which) {
    return RowBitmap(which & 1 ? FB_LIGHTNING_B : FB_LIGHTNING_A);
}

// The returned index belongs to Objects when asObject is true and to VisEffects when it is false,
// so callers must look in the matching array. Either way a negative result means nothing was made.
int fireball_Spawn(const Vector3 *pos, int id, int room, bool asObject) {
    if (id < 0 || id >= NUM_FIREBALLS || !pos) return -1;
    if (!asObject) return viseffect_New(1, id, room, pos);
    int slot = object_New(OBJ_FIREBALL, id, room, pos, nullptr, OBJECT_HANDLE_NONE);
    if (slot < 0) return -1;
    Object &obj = Objects[slot];
    obj.size = Fireballs[id].size;
    // The table's size and lifetime are applied to objects only; callers that want a certain size
    // for a visual effect set it after this returns.
    obj.flags |= OF_USES_LIFETIME;
    obj.life_left = obj.lifetime = Fireballs[id].lifetime;
    return slot;
}

// The results of these four pickers are rows of Fireballs. Above size 15 it is always row 4; at 15
// and below it is one of the three medium ones.
int fireball_ExplosionForSize(float size) {
    return size > 15.0f ? 4 : fireball_RandomMediumExplosion();
}
int fireball_RandomMediumExplosion() {
    static const int kinds[3] = {2, 0, 3};
    return kinds[rnd_Next() % 3];
}
int fireball_RandomSmallExplosion() {
    return rnd_Next() % 2 ? 1 : 6;
}
int fireball_RandomBuildingExplosion() {
    return rnd_Next() % 2 ? 0 : 5;
}

// Fireball objects ---------------------------------------------------------------------------------------

void fireball_Control(Object *obj) {
    // Runs before the life check, so the ball still pulls and sparks in the frame in which it
    // ends.
    if (obj->id == FB_LIGHTNING_BOLT) fireball_LightningObjectFrame(obj);
    if (obj->life_left <= 0) {
        if (obj->id == FB_LIGHTNING_BOLT) {
            // The bolt's end: a ring, a shake, its blast, sparks and a last explosion.
            float R = RingRadius(obj);
            // The ring is three times as wide outdoors. The last argument asks for the second,
            // flat ring whenever the first is left upright.
            fireball_AddBlastRing(&obj->pos, FB_BLAST_RING, 1.5f, Outdoors(obj->room) ? R * 3 : R, obj->room,
                                  true);
            if (PlayerObject) {
                float d = vec_FastDistance(&PlayerObject->pos, &obj->pos);
                // Falls from 1 at the ball to 0 at distance R, and a radius of zero gives 0
                // instead of a division by zero. With R 50 and the player 25 away this is 0.5, so
                // the shake is 50 for a viewer indoors and 125 for one outdoors.
                float e = d > R || !(R > 0) ? 0 : 1 - d / R;
                damage_AddShake(Outdoors(ViewerObject ? ViewerObject->room : -1) ? R * e * 5 : R * e * 2);
            }
            // The blast reads its strength from the object's own impact fields, so they must be
            // filled before the call. A radius of 50 gives force 100 and damage 150 at the centre.
            obj->impact_time = 0;
            obj->impact_size = R;
            obj->impact_force = 2 * R;
            obj->impact_player_damage = obj->impact_generic_damage = 3 * R;
            // The factor reduces damage to players only; in a network game they take a fifth,
            // while other objects take it in full.
            fireball_ApplyBlast(obj, obj->parent_handle, NetworkGame() ? 0.2f : 1.0f);
            viseffect_SpraySparks(200, &obj->pos, obj->room, -1, static_cast<float>(rnd_Next() % 2 + 2));
            int e = viseffect_New(1, FB_BLACK_SHARK, obj->room, &obj->pos);
            if (e >= 0) VisEffects[e].size = R;
        }
        obj->life_left = 0;
        obj->flags |= OF_DEAD;
    }
}

void fireball_Render(Object *obj) {
    if (obj->id == FB_BLAST_RING || obj->id == FB_LIGHTNING_BOLT) {
        // The orientation is reset before each draw, so the ball's ring stays in the world's x-y
        // plane whatever has turned the object.
        if (obj->id == FB_LIGHTNING_BOLT) {
            Matrix3 m;
            mat_SetIdentity(&m);
            object_SetMatrix(obj, &m);
        }
        fireball_DrawRingObject(obj);
        return;
    }
    if (obj->id == FB_SMOKE_COLUMN) {
        fireball_DrawSmokeColumn(obj);
        return;
    }
    if (obj->id >= NUM_FIREBALLS) return;
    const FireballInfo &row = Fireballs[obj->id];
    // The age comes from the creation time, not from life_left, so changing life_left alone does
    // not move the animation. A lifetime of zero counts as age 0.
    float frac = Frac(obj->lifetime > 0 ? (GameClock - obj->creation_time) / obj->lifetime : 0);
    if (frac < 0) frac = 0;
    float s = obj->size;
    // The slot gives neighbouring fireballs different starting angles, and the frame count turns
    // them slowly. The cast to 16 bits wraps the sum around the full circle.
    Angle16 angle = static_cast<Angle16>(5000 * object_Slot(obj) + 30 * FrameCount);
    BitmapHandle image;
    // For the two texture kinds this field holds a game texture index, while rings keep a bitmap
    // handle in it. It is checked before use because an object of another kind may hold anything
    // here.
    int texture = static_cast<int>(obj->ctl.fireball.image);
    bool validTexture = texture >= 0 && texture < MAX_TEXTURES && GameTextures[texture].used;
    if (obj->id == FB_TEXTURE_PUFF) {
        // An animated texture plays through once over the puff's life instead of running on the
        // game's clock.
        if (validTexture && (GameTextures[texture].flags & TF_ANIMATED))
            image = vclip_FrameAt(GameTextures[texture].image, frac);
        else
            image = validTexture ? GameTextures[texture].image : 0;
    } else if (obj->id == FB_TEXTURE_EXPLOSION) {
        // A still texture gets its motion from its size: it grows to full in the first fifth of
        // its life, holds until half, then shrinks to nothing. At 0.1 and at 0.75 it has half its
        // size. Animated textures keep their size.
        image = validTexture ? gametexture_CurrentBitmap(texture, 0, false) : 0;
        if (!validTexture || !(GameTextures[texture].flags & TF_ANIMATED))
            s *= frac < 0.5f ? std::min(5 * frac, 1.0f) : 1 - 2 * (frac - 0.5f);
    } else if (row.type == 4) {
        // Sparks shrink evenly, reaching zero size at the end of their life.
        s *= 1 - frac;
        image = RowBitmap(obj->id);
    } else {
        image = fireball_RowIsClip(obj->id) ? vclip_FrameAt(row.bitmap, frac) : row.bitmap;
    }
    bool smoke = row.type == 1;
    // Smoke swells after the first 30 percent of its life, up to 3.3 times its size at the end.
    if (smoke && frac > 0.3f) s *= 1 + (frac - 0.3f) * 1.4285715f * 2.3f;
    renderer_SetBlendMode(smoke || obj->id == FB_TEXTURE_EXPLOSION ? BLEND_CONST_TEX : BLEND_ADD_CONST_TEX);
    // Full strength for the first half of life, then an even fade to zero. At 0.75 a fireball is
    // drawn with alpha 114 and smoke with 38.
    float m = frac > 0.5f ? 1 - 2 * (frac - 0.5f) : 1;
    renderer_SetConstantAlpha(ConstAlpha(m * (smoke ? 76.5f : 229.5f)));
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetDepthBias(-2.0f);
    renderer_SetDepthWrite(false);
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetShadeMode(SHADE_NONE);
    // Applied after the growth above, so swollen smoke is limited as well. The height may still
    // pass 80 when the image is taller than wide.
    if (s > 80) s = 80;
    xform_DrawBitmapRotated(&obj->pos, angle, s, s * Aspect(image), image, -1);
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
}

// Draws an upright rectangle that turns to the viewer about the vertical axis only. Its base is
// centred on the object and its height comes from the control value.
void fireball_DrawSmokeColumn(Object *obj) {
    Matrix3 view;
    xform_CopyViewMatrix(&view);
    AngleSet angles;
    mat_ToAngles(&angles, &view);
    // Only the heading of the view is used; with pitch or bank the column would lean whenever the
    // viewer tilts.
    float c = angle_Cos(angles.h), s = angle_Sin(angles.h);
    float height = obj->ctl.fireball.value;
    // Half the width, so the column is 20 units wide.
    Vector3 side{10 * c, 0, 10 * s};
    Vector3 corners[4];
    vec_Sub(&corners[0], &obj->pos, &side);
    vec_Add(&corners[1], &obj->pos, &side);
    corners[2] = corners[1];
    corners[3] = corners[0];
    corners[2].y += height;
    corners[3].y += height;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ViewPoint points[4];
    ViewPoint *list[4];
    for (int i = 0; i < 4; i++) {
        points[i] = ViewPoint{};
        xform_TransformPoint(&points[i], &corners[i]);
        points[i].u = uv[i][0];
        points[i].v = uv[i][1];
        points[i].flags |= VP_TEXCOORD;
        list[i] = &points[i];
    }
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(102);
    BitmapHandle image = 0;
    int clip = Fireballs[FB_SMOKE_COLUMN].bitmap;
    if (fireball_RowIsClip(FB_SMOKE_COLUMN) && clip >= 0 && clip < MAX_VCLIPS && GameVClips[clip].used) {
        VClip &v = GameVClips[clip];
        // Frames may not be in memory yet, so they are loaded when the column is first drawn.
        if (!v.frames) vclip_LoadFrames(clip);
        // Shows one still frame, the fourth, or the last one of a shorter clip: a clip of two
        // frames uses index 1. Without frames the image stays 0.
        if (v.frames && v.num_frames > 0) image = v.frames[v.num_frames > 3 ? 3 : v.num_frames - 1];
    }
    xform_RenderPolygon(4, list, image, TEXKIND_BITMAP, nullptr);
}

// Builds a band of quads between an outer and an inner circle directly in view space, with one
// colour and a separate alpha for each circle. A ringScale of 0 collapses the inner circle to the
// centre, which gives a full disc. The caller is responsible for depth writing.
void fireball_DrawGlowDisc(const Vector3 *position, float red, float green, float blue, float innerAlpha,
                           float rimAlpha, float radius, float ringScale, bool additive, int slot) {
    // The slot picks both the cached circle and the number of points, so an unknown one falls back
    // to the finest circle.
    if (slot < 0 || slot > 2) slot = 0;
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetLightColorMode(LIGHT_RGB);
    // The components must lie in 0..1; a larger value would spill into the bits of the
    // neighbouring channel.
    renderer_SetSolidColor(static_cast<uint32_t>(static_cast<int>(red * 255) << 16 |
                                                 static_cast<int>(green * 255) << 8 |
                                                 static_cast<int>(blue * 255)));
    renderer_SetBlendMode(additive ? BLEND_ADD_VERTEX : BLEND_VERTEX);
    const int points = slot == 1 ? 16 : slot == 2 ? 8 : 32;
    GlowCircle &circle = GlowCircles[slot];
    Vector3 scale;
    xform_MatrixScaleFactors(&scale);
    // The points depend on the window and the zoom, so they are rebuilt when either differs from
    // the last draw with this slot. Views that alternate on one slot rebuild the circle at every
    // change.
    if (circle.width != XformWindowWidth || circle.height != XformWindowHeight || circle.zoomX != scale.x ||
        circle.zoomY != scale.y) {
        circle.width = XformWindowWidth;
        circle.height = XformWindowHeight;
        circle.zoomX = scale.x;
        circle.zoomY = scale.y;
        for (int i = 0; i < points; i++) {
            Angle16 a = static_cast<Angle16>(i * (65536 / points));
            // The view's scale factors are already multiplied in, because these points are added
            // to a centre that has been through the same scaling. Without them the circle would
            // come out as an ellipse.
            circle.points[i] = Vector3{angle_Cos(a) * scale.x, angle_Sin(a) * scale.y, 0};
        }
    }
    ViewPoint centre;
    // Only the centre goes through the transform. The other points are offsets from it at the same
    // depth, which keeps the disc facing the viewer.
    xform_TransformPoint(&centre, position);
    ViewPoint rim[32], inner[32];
    for (int i = 0; i < points; i++) {
        for (int ring = 0; ring < 2; ring++) {
            ViewPoint &p = ring ? inner[i] : rim[i];
            float k = ring ? radius * ringScale : radius;
            p = ViewPoint{};
            p.x = centre.x + circle.points[i].x * k;
            p.y = centre.y + circle.points[i].y * k;
            p.z = centre.z;
            // These points skip xform_TransformPoint, so their clip codes must be worked out here,
            // once x, y and z are set.
            xform_ComputeClipCodes(&p);
            p.r = red, p.g = green, p.b = blue, p.a = ring ? innerAlpha : rimAlpha;
            p.flags = VP_COLOR;
        }
    }
    for (int i = 0; i < points; i++) {
        int j = (i + 1) % points;
        ViewPoint *quad[4] = {&rim[i], &rim[j], &inner[j], &inner[i]};
        xform_RenderPolygon(4, quad, -1, TEXKIND_BITMAP, nullptr);
    }
}

void fireball_DrawGlow(const Vector3 *position, float red, float green, float blue, float centreAlpha,
                       float rimAlpha, float radius, bool additive, int slot) {
    // A glow is see-through, so it must not enter the depth buffer and hide what is drawn behind
    // it later.
    renderer_SetDepthWrite(false);
    fireball_DrawGlowDisc(position, red, green, blue, centreAlpha, rimAlpha, radius, 0, additive, slot);
    renderer_SetDepthWrite(true);
}

// Fills n points from start to end, both included, and pushes the inner ones sideways at random.
// The array must hold n entries. With n of 2 the result is a straight line.
void fireball_JaggedLinePoints(const Vector3 *start, const Vector3 *end, Vector3 *points, int n,
                               float amplitude, bool oneAxis) {
    if (n < 1) return;
    Vector3 d;
    vec_Sub(&d, end, start);
    float length = vec_FastMagnitude(&d);
    points[0] = *start;
    points[n - 1] = *end;
    // Two points need no inner ones, and a line without length has no direction to divide out.
    if (n - 1 <= 1 || !(length > 0)) return;
    float step = length / n;
    Vector3 dir;
    vec_Scale(&dir, &d, 1.0f / length);
    Matrix3 axes;
    mat_FromVectors(&axes, &dir, nullptr, nullptr);
    for (int k = 1; k <= n - 2; k++) {
        Vector3 p;
        vec_ScaleAdd(&p, start, &dir, step * k);
        // A random offset from -1 to 0.99 times the amplitude, across the line.
        vec_ScaleAdd(&p, &p, &axes.r, (rnd_Next() % 200 - 100) * 0.01f * amplitude);
        // With oneAxis the second offset is skipped, which keeps the whole line in one plane. It
        // also uses fewer random draws.
        if (!oneAxis) vec_ScaleAdd(&p, &p, &axes.u, (rnd_Next() % 200 - 100) * 0.01f * amplitude);
        points[k] = p;
    }
}

void fireball_FlashEventCallback(int, void *data) {
    trace_Record("fireball_FlashEventCallback");
    // The data is four floats: red, green, blue and alpha, as fireball_AddBlastRing packs them.
    if (!data) return;
    const float *tint = static_cast<const float *>(data);
    weapon_DrawScreenTint(tint[0], tint[1], tint[2], tint[3]);
}

// Deaths -------------------------------------------------------------------------------------------------

void fireball_BlowUp(Object *obj, float debrisSpeed, uint32_t flags) {
    // The order of the steps matters. Ring, blast and explosions need the full size, which
    // breaking into debris cuts down to the body's radius. Sound and contents look up the object's
    // definition by its type, so they come before the type may change to debris.
    trace_Record("fireball_BlowUp");
    obj->flags |= OF_DYING;
    if (flags & DF_RING) fireball_RingAtObject(obj);
    if (flags & (DF_EXPLODES | DF_BREAKS_UP)) {
        if (PlayerObject && obj->size > 0) {
            float d = vec_FastDistance(&PlayerObject->pos, &obj->pos);
            // The shake falls with distance and reaches zero exactly at 30 sizes, where the test
            // stops it. An object of size 6 at distance 60 gives 30 - 10 = 20.
            if (d / obj->size < 30) damage_AddShake(obj->size * 5 - d / 6);
        }
        fireball_StartBlast(obj, obj->handle);
    }
    if (!(flags & DF_SILENT)) fireball_PlayExplosionSound(obj);
    // Contents are made by the server or in a single-player game. A client gets them from the
    // server, and a demo being played back must not make its own.
    if ((obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER ||
         obj->type == OBJ_BUILDING) &&
        !(NetworkGame() && NetIsClient) && DemoState != DEMO_PLAYBACK)
        fireball_ReleaseContents(obj);
    int e = -1;
    if (flags & DF_EXPLODES) {
        // Both size bits: the larger scale.
        float scale = (flags & DF_SIZE_LARGE) ? 1.6f : (flags & DF_SIZE_MEDIUM) ? 1.0f : 0.5f;
        e = fireball_CreateSizedExplosion(obj, scale);
        fireball_SecondaryExplosions(obj, scale);
    }
    // Swapped after the explosions but before the break-up, so debris and fragments are cut from
    // the dying model.
    if ((obj->flags & OF_POLYGON_MODEL) && obj->rend.pm.dying_model_num != -1)
        obj->rend.pm.model_num = obj->rend.pm.dying_model_num;
    if (flags & DF_BREAKS_UP) fireball_BreakIntoDebris(obj, debrisSpeed, flags);
    if (flags & DF_EXPLODES) {
        // Fragments last about as long as the main explosion, or 2 seconds if it could not be
        // made. Inside rooms that time is halved.
        float t = e >= 0 ? VisEffects[e].life_left : 2.0f;
        if (!room_IsCell(obj->room) && obj->room >= 0) t /= 2;
        fireball_BreakIntoFragments(obj, debrisSpeed, t);
    }
    // The object itself stays in the world as still debris. Returning here keeps it from being
    // marked dead.
    if (flags & DF_BECOMES_DEBRIS) {
        object_ChangeControl(obj, CT_NONE);
        obj->type = OBJ_DEBRIS;
        obj->movement_type = MT_NONE;
        return;
    }
    // The object stays for two more seconds without control, and the lifetime flag then removes
    // it. The cloak fade runs over the same two seconds, so the two values must match.
    if (flags & DF_FADES) {
        if (obj->effect) {
            obj->effect->flags |= EF_CLOAK_FADING_IN;
            obj->effect->cloak_fade_left = obj->effect->cloak_fade_time = 2.0f;
        }
        obj->life_left = 2.0f;
        object_ChangeControl(obj, CT_NONE);
        obj->flags |= OF_USES_LIFETIME;
        return;
    }
    fireball_SpawnDeadModel(obj);
    obj->flags |= OF_DEAD;
}

// Called once a frame while the object dies. The delay in its control data both times the end and
// sets how strong the arcs have become.
void fireball_DyingControl(Object *obj) {
    DyingControl &dying = obj->ctl.dying;
    dying.death_delay -= FrameDuration;
    if (dying.death_delay < 0) {
        fireball_BlowUp(obj, 30.0f, dying.death_flags);
        // A killer of -1 means that no player earned the kill, so no score is given.
        if (dying.killer_player != -1 && ScoredType(obj->type))
            if (const ObjectTypeInfo *info = Definition(obj))
                player_AddScore(dying.killer_player, info->score);
        return;
    }
    uint32_t flags = dying.death_flags;
    if (flags & DF_ARCS) {
        // Runs from 1, with three seconds or more left, down to 0 at the end. At 1.5 seconds left
        // it is 0.5: a spark burst has a chance of 1 in 6 and holds 5 sparks, and the glow is 0.1.
        // At the end each roll succeeds, with 8 sparks.
        float d = std::min(1.0f, dying.death_delay / 3);
        if (obj->effect) {
            obj->effect->flags |= EF_HIT_EFFECT;
            obj->effect->hit_time = 1.0f;
            obj->effect->hit_value = (1 - d) * 0.2f;
        }
        if (GameClock - dying.last_arc_time > 0.01f) {
            int chance = static_cast<int>(std::floor(10 * d + 1));
            if (chance < 1) chance = 1;
            if (rnd_Next() % chance == 0)
                fireball_EmitModelSparks(obj, static_cast<int>(std::floor((1 - d) * 5 + 3)));
            // Set whether or not the roll succeeded, so the rolls themselves are at least 0.01
            // seconds apart.
            dying.last_arc_time = GameClock;
        }
    }
    if (flags & DF_FLAMES) {
        if (Outdoors(obj->room)) {
            // Outdoors the smoke starts behind the object and is made in each frame, so it forms a
            // trail.
            Vector3 behind = BehindPoint(obj);
            viseffect_New(1, VIS_BLACK_SMOKE, obj->room, &behind);
        }
        if (GameClock - dying.last_flame_time > 0.01f && rnd_Next() % 3 == 0) {
            if (!(obj->flags & OF_POLYGON_MODEL)) return;
            dying.last_flame_time = GameClock;
            PolyModel *pm = ModelOf(obj);
            if (pm && pm->submodel[0].nverts > 0 && pm->submodel[0].verts) {
                Vector3 at;
                // Picks a random vertex of the main body and turns it into a world position, so
                // the flames break out on the surface rather than at the centre.
                polymodel_SubobjPointToWorld(&at, pm, &obj->pos, &obj->orient, 0,
                                             &pm->submodel[0].verts[rnd_Next() % pm->submodel[0].nverts],
                                             nullptr);
                int e = viseffect_New(1, fireball_RandomSmallExplosion(), obj->room, &at);
                if (e >= 0) {
                    VisEffect &v = VisEffects[e];
                    // Adds between 0 and 2.85 units.
                    v.size += (rnd_Next() % 20) * 0.05f * 3;
                    // Half of the flames travel on with the object, taking over its velocity, mass
                    // and drag; the others stay where they broke out.
                    if (rnd_Next() % 2 == 1) {
                        v.movement = VMT_PHYSICS;
                        v.velocity = obj->phys.velocity;
                        v.mass = obj->phys.mass;
                        v.drag = obj->phys.drag;
                    }
                }
            }
        }
    }
    if (flags & DF_SMOKES) {
        if (GameClock - dying.last_smoke_time > 0.01f && rnd_Next() % 3 == 0) {
            // Stamped before the indoor roll, so a puff dropped there also starts a new wait.
            // Inside rooms about half of the puffs are left out.
            dying.last_smoke_time = GameClock;
            if (Outdoors(obj->room) || rnd_Next() % 2 == 0)
                viseffect_New(1, VIS_BLACK_SMOKE, obj->room, &obj->pos);
        }
    }
}

// The scaled size picks the picture, and twice that size is drawn. Size 10 at scale 1.6 gives 16,
// so row 4 is used and drawn at 32. Returns a VisEffects index, or a negative number if none was
// free.
int fireball_CreateSizedExplosion(Object *obj, float scale) {
    trace_Record("fireball_CreateSizedExplosion");
    int e = fireball_Spawn(&obj->pos, fireball_ExplosionForSize(scale * obj->size), obj->room, false);
    if (e >= 0) VisEffects[e].size = scale * obj->size * 2;
    return e;
}

void fireball_SecondaryExplosions(Object *obj, float scale) {
    float s = scale * obj->size;
    // One explosion for each full 15 units of scaled size, plus 0 to 3 at random, with 12 as the
    // limit. A scaled size of 32 gives 2 to 5, or 6 to 9 for an outdoor building.
    int base = static_cast<int>(std::floor(s * 0.06666667f));
    int n = base + rnd_Next() % 4;
    bool tower = obj->type == OBJ_BUILDING && Outdoors(obj->room);
    if (tower) n += 4;
    if (n > 12) n = 12;
    viseffect_SpraySparks(n, &obj->pos, obj->room, -1, 1.0f);
    for (int i = 0; i < n; i++) {
        FireballExplosionEvent ev{};
        ev.room = obj->room;
        float delay;
        if (tower) {
            ev.point = obj->pos;
            // On an outdoor building the explosions climb within one second and grow on the way.
            // With n of 8, the one at i 3 comes after 0.375 seconds, 0.5625 sizes up, at 0.75 of
            // the scaled size.
            ev.point.y += obj->size * 1.5f * i / n;
            delay = static_cast<float>(i) / n;
            ev.rise_speed = 60;
            ev.kind = fireball_RandomBuildingExplosion();
            ev.size = s * ((i + 1) / static_cast<float>(n) * 0.5f + 0.5f);
        } else {
            ev.point = obj->pos;
            // Up to half the object's size away on each axis, so the explosions stay around its
            // body.
            ev.point.x += ((rnd_Next() % 100) * 0.02f - 1) * obj->size * 0.5f;
            ev.point.y += ((rnd_Next() % 100) * 0.02f - 1) * obj->size * 0.5f;
            ev.point.z += ((rnd_Next() % 100) * 0.02f - 1) * obj->size * 0.5f;
            // Between 0.3 and 0.795 seconds, so these follow the main explosion instead of merging
            // with it.
            delay = (rnd_Next() % 100) * 0.005f + 0.3f;
            ev.rise_speed = 0;
            ev.size = s;
            // Only objects of at least 15 scaled units may show the largest explosion here, in
            // about half of the cases.
            if (base > 0)
                ev.kind = rnd_Next() % 2 == 1 ? 4 : fireball_RandomMediumExplosion();
            else
                ev.kind = fireball_RandomMediumExplosion();
        }
        gameevent_Create(0, -1, delay, &ev, sizeof ev, fireball_ExplosionEventCallback, -1);
    }
}

void fireball_ExplosionEventCallback(int, void *data) {
    if (!data) return;
    FireballExplosionEvent ev;
    std::memcpy(&ev, data, sizeof ev);
    int e = fireball_Spawn(&ev.point, ev.kind, ev.room, false);
    if (e < 0) return;
    SoundPosition at{&ev.point, nullptr, nullptr, ev.room};
    // Picks one of two sounds at even odds, since the random numbers run from 0 to 32767.
    GameSound.Start3dAtPosition(rnd_Next() < 16384 ? 3 : 2, 3, &at, 1.0f, 0, 0);
    VisEffect &v = VisEffects[e];
    v.size = ev.size;
    // A rising explosion gets a fixed velocity, so it climbs at an even speed; a rise speed of
    // zero leaves it in place.
    if (ev.rise_speed > 0.001f) {
        v.movement = VMT_PHYSICS;
        v.phys_flags = PHYS_FIXED_VELOCITY;
        v.velocity = Vector3{0, ev.rise_speed, 0};
    }
}

// Turns one subobject into an object of its own. The debris uses the same whole model at the same
// position and orientation, with just one part switched on, so the part appears exactly where it
// was. Returns null if there is no such part or no free object.
Object *fireball_MakeDebris(Object *obj, int sub, const Vector3 *direction, float speed, uint32_t flags) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    PolyModel *pm = ModelOf(obj);
    // The visible parts are a 32-bit mask, so a part numbered 32 or higher cannot be shown alone.
    if (!pm || sub < 0 || sub >= pm->subobject_count || sub >= 32) return nullptr;
    int slot = object_New(OBJ_DEBRIS, 0, obj->room, &obj->pos, &obj->orient, OBJECT_HANDLE_NONE);
    if (slot < 0) return nullptr;
    Object &d = Objects[slot];
    object_SetModel(&d, obj->rend.pm.model_num, -1);
    d.rend.pm.subobj_flags = 1u << sub;
    d.rend.pm.texture_override = obj->rend.pm.texture_override;
    Vector3 v;
    vec_Scale(&v, direction, speed);
    // Each component is limited separately, so an extreme speed may also change direction.
    for (float *c : {&v.x, &v.y, &v.z})
        *c = std::max(-100000.0f, std::min(100000.0f, *c));
    d.phys.velocity = v;
    d.phys.angular_velocity = obj->phys.angular_velocity;
    // A random spin of up to about 60000 either way on each axis replaces the copied one.
    d.phys.angular_velocity.x = (16383 - rnd_Next()) * 60000.0f / 16383;
    d.phys.angular_velocity.y = (16383 - rnd_Next()) * 60000.0f / 16383;
    d.phys.angular_velocity.z = (16383 - rnd_Next()) * 60000.0f / 16383;
    d.phys.torque = Vector3{0, 0, 0};
    d.size = pm->submodel[sub].radius * 0.5f;
    d.phys.mass = 40;
    d.phys.drag = 0.001f;
    d.phys.flags = PHYS_FIXED_SPIN | PHYS_GRAVITY | PHYS_BOUNCES;
    d.phys.restitution = 0.2f;
    // Sticking debris has no time limit and ends when its eight bounces are used up. Other debris
    // ends after two bounces or after 2 to 4.45 seconds, whichever comes first.
    if (flags & DF_DEBRIS_STICKS) {
        d.phys.flags |= PHYS_STICKS;
        d.phys.bounces_left = 8;
        d.flags &= ~OF_USES_LIFETIME;
    } else {
        d.phys.bounces_left = 2;
        d.flags |= OF_USES_LIFETIME;
        d.life_left = (rnd_Next() % 50) * 0.05f + 2.0f;
    }
    d.ctl.debris.death_flags = flags;
    // A time before the game's start, so the first smoke check in fireball_DebrisControl need not
    // wait.
    d.ctl.debris.debris_smoke_time = -1.0f;
    return &d;
}

Object *fireball_ThrowDebris(Object *obj, int sub, float speed, uint32_t flags) {
    // Drawn one by one in a set order. A seeded death repeats only while the same draws come in
    // the same order, so adding or moving one changes all that follow.
    int r1 = rnd_Next(), r2 = rnd_Next(), r3 = rnd_Next();
    // The extra 6553.4 on y tilts the throws upwards: before normalizing, y runs from about -9831
    // to 22936, while x and z are centred on zero.
    Vector3 dir{static_cast<float>(16383 - r1), 16383 - r2 + 6553.4f, static_cast<float>(16383 - r3)};
    vec_FastNormalize(&dir);
    // Varies the speed by up to 5 percent either way.
    speed *= (16383 - rnd_Next()) / 16383.0f * 0.05f + 1;
    return fireball_MakeDebris(obj, sub, &dir, speed, flags);
}

void fireball_BreakIntoDebris(Object *obj, float speed, uint32_t flags) {
    PolyModel *pm = ModelOf(obj);
    // Part 0 is the body and is never thrown, so a model with a single part has nothing to lose.
    if (!pm || pm->subobject_count < 2) return;
    for (int k = 1; k < pm->subobject_count; k++)
        fireball_ThrowDebris(obj, k, speed, flags);
    // The body is all that is left, so the object shrinks to it. Fragments made after this use the
    // smaller size for their speed.
    obj->size = pm->submodel[0].radius;
}

// Flies on until its time or its bounces are used up, then plays the ending its death flags ask
// for.
void fireball_DebrisControl(Object *obj) {
    uint32_t flags = obj->ctl.debris.death_flags;
    if (obj->life_left <= 0 || obj->phys.bounces_left <= 0) {
        if (flags & DF_DEBRIS_EXPLODES) {
            GameSound.Start3dOnObjectWithPriority(42, 2, obj->handle, 1.0f, 0, 0);
            fireball_CreateSizedExplosion(obj, 1.0f);
        }
        if (flags & DF_DEBRIS_RING) fireball_RingAtObject(obj);
        // Sticking debris loses its control code and stays where it is, so this ending is not run
        // again; other debris is removed.
        if (flags & DF_DEBRIS_STICKS)
            object_ChangeControl(obj, CT_NONE);
        else
            obj->flags |= OF_DEAD;
        return;
    }
    if ((flags & DF_DEBRIS_SMOKES) && GameClock - obj->ctl.debris.debris_smoke_time > 0.015f) {
        // Every other check or so, at random: the trail has gaps.
        if (rnd_Next() % 2 == 1) {
            int e = viseffect_New(1, VIS_BLACK_SMOKE, obj->room, &obj->pos);
            if (e >= 0) VisEffects[e].size = obj->size * 0.5f;
            // Stamped only when a puff was made, so a failed roll is tried again on the next call.
            obj->ctl.debris.debris_smoke_time = GameClock;
        }
    }
}

void fireball_BreakIntoFragments(Object *obj, float, float t) {
    PolyModel *pm = ModelOf(obj);
    if (!pm || polymodel_SubobjSkipped(pm, 0)) return;
    const PolySubobject &so = pm->submodel[0];
    if (so.num_faces <= 0 || !so.faces) return;
    int faces[10];
    int count;
    // Larger bodies give ten random picks, and the same face may come up twice. Bodies with nine
    // faces or fewer give each face once.
    if (so.num_faces > 9) {
        count = 10;
        for (int &f : faces)
            f = rnd_Next() % so.num_faces;
    } else {
        count = so.num_faces;
        for (int i = 0; i < count; i++)
            faces[i] = i;
    }
    // The time is divided by below, so zero, negative and invalid values are replaced.
    if (!(t > 0)) t = 2.0f;
    for (int i = 0; i < count; i++) {
        const PolyFace &face = so.faces[faces[i]];
        // A fragment holds four points, so only the first four corners of a larger face are used.
        int n = std::min<int>(face.nverts, 4);
        if (n <= 0) continue;
        Vector3 verts[4], c{0, 0, 0};
        for (int k = 0; k < n; k++) {
            int vi = face.vertnums[k];
            // A vertex number outside the model counts as the model's origin instead of reading
            // past the array.
            Vector3 local = vi >= 0 && vi < so.nverts ? so.verts[vi] : Vector3{0, 0, 0};
            vec_RotateTransposed(&verts[k], &local, &obj->orient);
            vec_Add(&c, &c, &verts[k]);
        }
        vec_Scale(&c, &c, 1.0f / n);
        Vector3 at;
        vec_Add(&at, &obj->pos, &c);
        int slot =
            object_New(OBJ_FRAGMENT, obj->rend.pm.model_num, obj->room, &at, nullptr, OBJECT_HANDLE_NONE);
        // Without a free object the remaining fragments are given up too.
        if (slot < 0) return;
        Object &f = Objects[slot];
        FragmentControl &fc = f.ctl.fragment;
        fc.frag_state = 0;
        fc.frag_face = static_cast<int16_t>(faces[i]);
        // The corners are stored relative to their centre. A triangle repeats its last corner, so
        // all four points are filled.
        for (int k = 0; k < 4; k++)
            vec_Sub(&fc.frag_points[k], &verts[k < n ? k : n - 1], &c);
        fc.frag_offset = c;
        Matrix3 id;
        mat_SetIdentity(&id);
        // The corners are already turned into world directions, so the object starts unturned; the
        // parent's orientation would turn them twice.
        object_SetMatrix(&f, &id);
        Vector3 dir = c;
        vec_Normalize(&dir);
        // Adds an outward speed, away from the object's centre, that covers four sizes in the time
        // t. Size 5 and 2 seconds give 10 units a second.
        vec_ScaleAdd(&f.phys.velocity, &obj->phys.velocity, &dir, 4 * obj->size / t);
        // The spin is taken from the velocity before either is varied; the two lines below then
        // change each by up to 20 percent on its own.
        vec_Scale(&f.phys.angular_velocity, &f.phys.velocity, 400);
        vec_Scale(&f.phys.velocity, &f.phys.velocity, 1 + (rnd_Next() % 100 - 50) * 0.02f * 0.2f);
        vec_Scale(&f.phys.angular_velocity, &f.phys.angular_velocity,
                  1 + (rnd_Next() % 100 - 50) * 0.02f * 0.2f);
        f.phys.torque = Vector3{0, 0, 0};
        f.size = 0.5f;
        f.phys.mass = 2500;
        f.phys.drag = 0.01f;
        f.phys.flags |= PHYS_FIXED_SPIN | PHYS_GRAVITY | PHYS_BOUNCES;
        f.phys.bounces_left = 0;
        f.movement_type = MT_PHYSICS;
        object_ChangeControl(&f, CT_FRAGMENT);
        f.render_type = RT_FRAGMENT;
        // Up to 0.4 seconds either way, so the pieces do not vanish together. Those in slots
        // divisible by 14 may last as much as one second longer.
        float life = t + (rnd_Next() % 9 - 4) * 0.1f;
        if (slot % 14 == 0) life += (rnd_Next() % 3) * 0.5f;
        f.life_left = f.lifetime = life;
        f.flags |= OF_USES_LIFETIME;
    }
}

// Drops what the definition lists in its two entries. Bit 0x1 leaves out the first entry if the
// player already has that weapon; bit 0x2 makes the second entry a substitute, used when the first
// gave nothing.
void fireball_ReleaseContents(Object *obj) {
    const ObjectTypeInfo *info = Definition(obj);
    if (!info) return;
    uint8_t flags = info->f_dspew;
    bool entry0 = (flags & 0x1) != 0;
    if (entry0 && NetworkGame()) {
        // With several players there is no single one whose weapons could decide, so the ownership
        // test is replaced by the substitute rule.
        flags = static_cast<uint8_t>((flags & ~0x1) | 0x2);
        entry0 = false;
    }
    bool skip0 = false;
    if (entry0 && !NetworkGame()) {
        int def = info->dspew[0];
        if (def >= 0 && def < MAX_OBJECT_IDS && Object_info[def].type == OBJ_POWERUP) {
            const PlayerRecord &p0 = Players[0];
            if (p0.ship >= 0 && p0.ship < MAX_SHIPS)
                for (int slot = 0; slot < MAX_WBS_PER_OBJ; slot++)
                    if (Ships[p0.ship].spew_powerup[slot] == def && (p0.weapon_flags & (1u << slot)))
                        skip0 = true;
        }
    }
    int made0 = 0;
    for (int entry = 0; entry < 2; entry++) {
        if (entry == 0 && skip0) continue;
        // Also lets the second entry through when the first was skipped or lost all its rolls.
        if (entry == 1 && (flags & 0x2) && made0 > 0) continue;
        int def = info->dspew[entry];
        if (def < 0 || def >= MAX_OBJECT_IDS || Object_info[def].type == OBJ_TYPE_FREE) continue;
        for (int i = 0; i < info->dspew_number[entry]; i++) {
            // Each copy is rolled separately, and the percent field is a fraction: 0.5 gives the
            // limit 16383, which half of the 32768 possible numbers meet, and 1.0 always succeeds.
            if (!(rnd_Next() <= static_cast<int>(std::floor(info->dspew_percent[entry] * 32767)))) continue;
            int slot =
                object_New(Object_info[def].type, def, obj->room, &obj->pos, nullptr, OBJECT_HANDLE_NONE);
            if (slot < 0) return;
            Object &item = Objects[slot];
            // Up to 17.5 units a second either way on each axis, so the items scatter.
            item.phys.velocity.x = (rnd_Next() / 32767.0f - 0.5f) * 35;
            item.phys.velocity.z = (rnd_Next() / 32767.0f - 0.5f) * 35;
            item.phys.velocity.y = (rnd_Next() / 32767.0f - 0.5f) * 35;
            SimScript.bind(&item, true);
            // The server has to announce the item, because clients do not release contents
            // themselves.
            if (NetworkGame() && !NetIsClient) SimNet.sendObject(&item, false, false);
            if (entry == 0) made0++;
        }
    }
}

// Leaves a wreck for the robots listed here, matched by definition name in either case. Other
// objects, and robots whose wreck has no definition, leave nothing.
void fireball_SpawnDeadModel(Object *obj) {
    static const char *const table[4][2] = {{"swatter", "swatter(deadmodel)"},
                                            {"Hangturret", "Securityturret(DEAD)"},
                                            {"Lance", "Lance(DEAD)"},
                                            {"L10 swatter", "swatter(deadmodel)"}};
    if (obj->type != OBJ_ROBOT) return;
    const ObjectTypeInfo *info = Definition(obj);
    if (!info) return;
    for (const auto &row : table) {
        if (strcasecmp(info->name, row[0]) != 0) continue;
        int def = objinfo_IndexByName(row[1]);
        if (def < 0) return;
        Vector3 robotPoint, normal, rest{0, 0, 0};
        physics_ModelPointNormal(&robotPoint, &normal, obj, 0);
        PolyModel *pm = polymodel_Access(Object_info[def].render_handle);
        // A wreck without ground points keeps the zero offset, so its origin is placed on the
        // robot's point.
        if (pm && pm->n_ground > 0 && pm->ground_slots) rest = pm->ground_slots[0].pnt;
        Vector3 turned, at;
        vec_RotateTransposed(&turned, &rest, &obj->orient);
        // Moves the wreck so that its first ground point, turned as the robot is, falls on the
        // robot's point. Using the robot's position instead would let the wreck float or sink when
        // the two models have different origins.
        vec_Sub(&at, &robotPoint, &turned);
        int slot = object_New(Object_info[def].type, def, obj->room, &at, &obj->orient, OBJECT_HANDLE_NONE);
        if (slot >= 0) SimScript.bind(&Objects[slot], true);
        return;
    }
}

// Doors have a fixed sound. Otherwise the definition decides: 0 means none was set and the type
// picks one, and -1 means silence, for which -1 is returned.
int fireball_PlayExplosionSound(Object *obj) {
    trace_Record("fireball_PlayExplosionSound");
    int sound;
    const ObjectTypeInfo *info = Definition(obj);
    if (obj->type == OBJ_DOOR)
        sound = 2;
    else if (info && info->explode_sound != 0) {
        if (info->explode_sound == -1) return -1;
        sound = info->explode_sound;
    } else if (obj->type == OBJ_BUILDING)
        sound = 4;
    else
        sound = rnd_Next() < 16384 ? 3 : 2;
    return GameSound.Start3dOnObjectWithPriority(sound, 3, obj->handle, 1.0f, 0, 0);
}

// Draws short arcs between two random vertices of one random part. They are attached by object
// handle and vertex number rather than by position, so they can follow the object as it moves.
// Parts without vertices are skipped, so fewer than count may appear.
void fireball_EmitModelSparks(Object *obj, int count) {
    PolyModel *pm = ModelOf(obj);
    if (!pm) return;
    for (int i = 0; i < count; i++) {
        int k = rnd_Next() % pm->subobject_count;
        const PolySubobject &so = pm->submodel[k];
        if (so.nverts <= 0) continue;
        int e = viseffect_New(1, VIS_JAGGED_LINE, obj->room, &obj->pos);
        if (e < 0) continue;
        VisEffect &v = VisEffects[e];
        v.life_left = v.lifetime = 1.0f;
        v.end = obj->pos;
        v.velocity.x = 0.15f;
        v.velocity.y = 3.0f;
        v.attach_handle = obj->handle;
        v.attach_subobj = static_cast<uint8_t>(k);
        v.attach_point = static_cast<uint16_t>(rnd_Next() % so.nverts);
        v.attach_point2 = static_cast<uint16_t>(rnd_Next() % so.nverts);
        v.attach_model = static_cast<uint16_t>(obj->rend.pm.model_num);
        v.flags = VF_LIFETIME | VF_RAMP | VF_ATTACHED;
    }
}

// Blasts and rings ---------------------------------------------------------------------------------------

void fireball_StartBlast(Object *source, int attackerHandle) {
    trace_Record("fireball_StartBlast");
    // Without an impact time the blast acts at once. Otherwise a blast object is made whose reach
    // grows over that time.
    if (source->impact_time <= 0) {
        fireball_ApplyBlast(source, attackerHandle, 1.0f);
        return;
    }
    Object *root = object_FromHandle(attackerHandle);
    // The blast belongs to the root of the attacker's parents, so a blast from a shot is credited
    // to whoever fired it.
    if (root) root = object_GetRootParent(root);
    int slot = object_New(OBJ_BLAST, 0, source->room, &source->pos, nullptr,
                          root ? root->handle : OBJECT_HANDLE_NONE);
    if (slot < 0) return;
    Object &b = Objects[slot];
    b.control_type = CT_NONE;
    b.movement_type = MT_BLAST;
    b.render_type = RT_NONE;
    // One bit for each object slot. A reused object could still hold the marks of an older blast,
    // and those targets would be spared.
    std::memset(b.blast_hits, 0, sizeof b.blast_hits);
    // Life and impact time are equal, so the blast object ends as its reach arrives at the full
    // size.
    b.life_left = source->impact_time;
    b.impact_size = source->impact_size;
    b.impact_time = source->impact_time;
    b.impact_player_damage = source->impact_player_damage;
    b.impact_generic_damage = source->impact_generic_damage;
    b.impact_force = source->impact_force;
    b.flags |= OF_USES_LIFETIME;
}

// Pushes and hurts what lies within reach and in clear view of the source, with strength falling
// evenly to zero at the full radius. For a blast object it is meant to be called again as the
// reach grows. The factor changes the damage to players only.
void fireball_ApplyBlast(Object *source, int attackerHandle, float factor) {
    trace_Record("fireball_ApplyBlast");
    float Dp = source->impact_player_damage, Dg = source->impact_generic_damage;
    float R = source->impact_size, F = source->impact_force;
    // The strength is divided by the radius below, so a blast without one does nothing.
    if (!(R > 0)) return;
    float r = R;
    bool blastObject = source->type == OBJ_BLAST;
    if (blastObject && source->impact_time > 0) {
        // The reach grows evenly with the blast's age: with a size of 40 and an impact time of
        // 0.5, it is 20 after a quarter of a second.
        r = (GameClock - source->creation_time) / source->impact_time * R;
        if (r > R) r = R;
    }
    Object *attacker = object_FromHandle(attackerHandle);
    Object *sourceRoot = object_GetRootParent(source);
    int sourceSlot = object_Slot(source);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &o = Objects[i];
        switch (o.type) {
        case OBJ_ROBOT:
        case OBJ_PLAYER:
        case OBJ_WEAPON:
        case OBJ_CLUTTER:
        case OBJ_BUILDING:
        case OBJ_DOOR:
            break;
        default:
            continue;
        }
        if (i == sourceSlot || (o.flags & OF_DEAD)) continue;
        // The ignore flags are part of the physics data, so they are read only for objects that
        // move by physics or by walking.
        if (o.movement_type == MT_PHYSICS || o.movement_type == MT_WALKING) {
            if (o.phys.flags & PHYS_IGNORES_BLASTS) continue;
            if ((o.phys.flags & PHYS_IGNORES_OWN_BLASTS) && object_GetRootParent(&o) == sourceRoot) continue;
        }
        float d;
        // Models are measured from the centre and radius of their rest sphere, other objects and
        // weapons from position and size. The distance is to the surface, so big targets are
        // reached sooner.
        if ((o.flags & OF_POLYGON_MODEL) && o.type != OBJ_WEAPON && o.type != OBJ_POWERUP &&
            o.type != OBJ_DEBRIS) {
            Vector3 centre;
            vec_Add(&centre, &o.pos, &o.rest_sphere_offset);
            PolyModel *pm = polymodel_Get(o.rend.pm.model_num);
            float radius = pm ? pm->rest_radius : o.size;
            d = vec_FastDistance(&centre, &source->pos) - radius;
        } else {
            d = vec_FastDistance(&o.pos, &source->pos) - o.size;
        }
        // A source inside the target counts as distance zero and gives full strength.
        if (d < 0) d = 0;
        if (d > r) continue;
        // A blast object hits each target once, though it stays in reach for many frames. Slot 13
        // is byte 1, bit 5. The mark is set before the view tests, so a target shielded at that
        // moment is not tried again by this blast.
        if (blastObject) {
            uint8_t bit = static_cast<uint8_t>(1u << (i & 7));
            if (source->blast_hits[i >> 3] & bit) continue;
            source->blast_hits[i >> 3] |= bit;
        }
        if (!boa_RoomVisibleFrom(o.room, source->room)) continue;
        Vector3 dir;
        vec_Sub(&dir, &o.pos, &source->pos);
        vec_FastNormalize(&dir);
        Vector3 from;
        // The cast starts slightly towards the target instead of exactly at the source.
        vec_ScaleAdd(&from, &source->pos, &dir, 0.05f);
        CastQuery q = fvi_Query(&from, &o.pos, source->room, 0.0f, sourceSlot, nullptr,
                                CQ_OBJECTS | CQ_BACKFACES_INSIDE | CQ_ONLY_DOORS | CQ_NO_END_ROOM);
        CastResult hit{};
        if (fvi_Cast(&q, &hit) != HIT_NONE) continue;
        float D = o.type == OBJ_PLAYER ? Dp : Dg;
        // Scaled by the full radius, not the present reach. With 100 damage, radius 40 and
        // distance 10, the target takes 75; at the edge it takes none.
        float damage = D - d / R * D;
        float f = F - d / R * F;
        Vector3 push = dir;
        vec_Scale(&push, &push, o.type == OBJ_CLUTTER ? f / 2 : f);
        // Walking objects take damage but are not pushed.
        if (o.movement_type == MT_PHYSICS) physics_Push(&o, &push);
        if (damage != 0 && DemoState != DEMO_PLAYBACK) {
            if (o.type == OBJ_PLAYER) {
                // Type 4 is DT_BLAST_PLAYER; the objects below use 2, DT_BLAST_OBJECT.
                damage_HitPlayer(&o, attacker, 4, damage * factor, false, -1, true);
                if (&o == PlayerObject) {
                    Vector3 n = push;
                    vec_Normalize(&n);
                    cockpit_ShakeOnHit(damage * 0.005f, &n);
                }
            } else if (o.type != OBJ_WEAPON) {
                damage_HitObject(&o, attacker, 2, damage, false, -1);
            }
        }
    }
}

// Makes a ring and, when nothing stands between it and the viewer, a white screen flash. Returns
// the slot of the first ring, or -1 without a viewer or a free object; a second ring is not
// reported.
int fireball_AddBlastRing(const Vector3 *pos, int id, float lifetime, float radius, int room,
                          bool forceSecond) {
    trace_Record("fireball_AddBlastRing");
    if (!ViewerObject) return -1;
    CastQuery q = fvi_Query(&ViewerObject->pos, pos, ViewerObject->room, 0.01f, -1, nullptr, CQ_NO_END_ROOM);
    CastResult hit{};
    if (fvi_Cast(&q, &hit) == HIT_NONE) {
        const float tint[4] = {1.0f, 1.0f, 1.0f, 0.8f};
        gameevent_Create(GEK_RENDER, -1, 0, tint, sizeof tint, fireball_FlashEventCallback, -1);
    }
    int slot = object_New(OBJ_FIREBALL, id, room, pos, nullptr, OBJECT_HANDLE_NONE);
    if (slot < 0) return -1;
    Object &ring = Objects[slot];
    ring.size = radius;
    ring.flags |= OF_USES_LIFETIME;
    ring.life_left = ring.lifetime = lifetime;
    // The drawing code grows the ring from this value, not from the object's size.
    ring.ctl.fireball.value = radius;
    ring.ctl.fireball.image = RowBitmap(id);
    // Half of the time the ring is laid flat. Otherwise it stands upright and mostly gets a flat
    // second ring; in one of three such cases it stays alone, unless forceSecond is set.
    if (rnd_Next() % 2 == 1) {
        Matrix3 m;
        mat_SetIdentity(&m);
        object_SetMatrix(&ring, &m);
        if (rnd_Next() % 3 == 0 && !forceSecond) return slot;
        fireball_OrientRing(pos, id, lifetime, radius, room, -1, true);
    } else {
        fireball_OrientRing(pos, id, lifetime, radius, room, slot, true);
    }
    return slot;
}

// Turns a ring, either a given one or a new one when the slot is -1, and gives it the blue image
// and half of the lifetime. keepFlat rules out turning it to the viewer.
void fireball_OrientRing(const Vector3 *pos, int id, float lifetime, float radius, int room, int ring,
                         bool keepFlat) {
    if (!ViewerObject) return;
    if (ring == -1) {
        ring = object_New(OBJ_FIREBALL, id, room, pos, nullptr, OBJECT_HANDLE_NONE);
        if (ring < 0) return;
        Objects[ring].size = 1.0f;
        Objects[ring].flags |= OF_USES_LIFETIME;
        Objects[ring].ctl.fireball.value = radius;
    }
    if (ring < 0 || ring >= MAX_OBJECTS) return;
    Object &o = Objects[ring];
    Matrix3 m;
    // The number is drawn even when keepFlat decides. Swapping the two tests would change how many
    // draws are used, and with that the outcome of a seeded death.
    if (rnd_Next() % 2 == 0 && !keepFlat) {
        Vector3 dir;
        vec_Sub(&dir, &ViewerObject->pos, pos);
        vec_FastNormalize(&dir);
        // A viewer at the ring's own position gives no direction to turn to.
        if (vec_FastMagnitude(&dir) < 0.5f) return;
        mat_FromVectors(&m, &dir, nullptr, nullptr);
    } else {
        // These axes lay the ring in the horizontal plane, with its forward axis pointing straight
        // up.
        m.r = Vector3{1, 0, 0};
        m.u = Vector3{0, 0, -1};
        m.f = Vector3{0, 1, 0};
    }
    object_SetMatrix(&o, &m);
    o.life_left = o.lifetime = lifetime * 0.5f;
    o.ctl.fireball.image = RowBitmap(FB_BLUE_RING);
}

// Three sizes wide outdoors, where rings are seen from further away, and one size inside rooms.
int fireball_RingAtObject(Object *obj) {
    float radius = Outdoors(obj->room) ? obj->size * 3 : obj->size;
    return fireball_AddBlastRing(&obj->pos, FB_BLAST_RING, 1.5f, radius, obj->room, false);
}

void fireball_RingEventCallback(int, void *data) {
    trace_Record("fireball_RingEventCallback");
    if (!data) return;
    FireballRingEvent ev;
    // Copied into a local of the right type before its fields are read. The radius follows the
    // same indoor and outdoor rule as fireball_RingAtObject.
    std::memcpy(&ev, data, sizeof ev);
    float radius = Outdoors(ev.room) ? ev.size * 3 : ev.size;
    fireball_AddBlastRing(&ev.pos, FB_BLAST_RING, 1.5f, radius, ev.room, false);
}

// Draws a central flash and a textured band around it. Both are worked out from the share of life
// that has passed; an object without a lifetime is not drawn, since that share could not be
// computed.
void fireball_DrawRingObject(Object *obj) {
    if (!(obj->lifetime > 0)) return;
    float f = (obj->lifetime - obj->life_left) / obj->lifetime;
    float ringRadius = RingRadius(obj);
    // The lightning ball's ring closes in on the centre while a blast ring spreads out.
    float R = obj->id == FB_LIGHTNING_BOLT ? (1 - f) * ringRadius : f * ringRadius;
    if (f > 1) f = 1;
    float q;
    int a;
    // The flash grows to full in the first tenth of life, then shrinks and is gone at about 77
    // percent. At 0.05 and at 0.5 the factors are 0.5 and 0.4.
    if (f < 0.1f) {
        q = 10 * f;
        a = 20 * FrameCount;
    } else {
        q = 1 - (f - 0.1f) * 1.5f;
        if (q < 0) q = 0;
        a = 550 * FrameCount;
    }
    float g = q * ringRadius;
    if (obj->id == FB_LIGHTNING_BOLT) {
        renderer_SetDepthBias(-R / 2);
        fireball_DrawGlow(&obj->pos, 0.3f, 0.5f, 1.0f, 0.9f, 0, g, true, 0);
        // The glow has set its own shading and blend modes and switched depth writing back on, so
        // the whole state for the ring is set after it.
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        renderer_SetConstantAlpha(ConstAlpha(q * 255));
        renderer_SetDepthWrite(false);
    } else {
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        renderer_SetConstantAlpha(ConstAlpha(q * 255));
        renderer_SetDepthWrite(false);
        renderer_SetDepthBias(-R / 2);
        BitmapHandle flash = RowBitmap(FB_RING_FLASH);
        xform_DrawBitmapRotated(&obj->pos, static_cast<Angle16>(a), g, g * Aspect(flash), flash, -1);
    }
    // Rises quickly to 0.6 in the first fifth of life and then slowly to 1 at the end; at 0.6 it
    // is 0.8. It turns the ring and fades it, since the outer edge is drawn with alpha 1 - e.
    float e = f < 0.2f ? 3 * f : (f - 0.2f) * 1.25f * 0.4f + 0.6f;
    if (e > 1) e = 1;
    renderer_SetBlendMode(BLEND_ADD_TEX_VERTEX);
    renderer_SetConstantAlpha(255);
    // After doubling, the inner edge at R / 2 lies on the ring's radius and the outer edge at
    // twice that.
    R *= 2;
    int base = static_cast<int>(e * 65536);
    ViewPoint outer[20], inner[20];
    for (int k = 0; k < 20; k++) {
        // Twenty steps of 3276 make 65520, 16 short of a full turn. The last quad joins point 19
        // to point 0, so no gap shows.
        Angle16 t = static_cast<Angle16>(base + 3276 * k);
        float c = angle_Cos(t), s = angle_Sin(t);
        Vector3 dir{obj->orient.r.x * c + obj->orient.u.x * s, obj->orient.r.y * c + obj->orient.u.y * s,
                    obj->orient.r.z * c + obj->orient.u.z * s};
        Vector3 p;
        vec_ScaleAdd(&p, &obj->pos, &dir, R / 2);
        inner[k] = ViewPoint{};
        xform_TransformPoint(&inner[k], &p);
        // Transparent at the inner edge, so the band fades in from the centre outwards.
        inner[k].a = 0;
        vec_ScaleAdd(&p, &obj->pos, &dir, R);
        outer[k] = ViewPoint{};
        xform_TransformPoint(&outer[k], &p);
        outer[k].a = 1 - e;
        for (ViewPoint *vp : {&inner[k], &outer[k]}) {
            vp->r = vp->g = vp->b = 1;
            vp->flags |= VP_COLOR;
        }
    }
    BitmapHandle bitmap = static_cast<BitmapHandle>(obj->ctl.fireball.image);
    for (int k = 0; k < 20; k++) {
        int j = (k + 1) % 20;
        // The points are copied because neighbouring quads share them but need different texture
        // coordinates. Each quad shows the whole image.
        ViewPoint quad[4] = {outer[k], outer[j], inner[j], inner[k]};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        ViewPoint *list[4];
        for (int i = 0; i < 4; i++) {
            quad[i].u = uv[i][0];
            quad[i].v = uv[i][1];
            quad[i].flags |= VP_TEXCOORD;
            list[i] = &quad[i];
        }
        xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, nullptr);
    }
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
}

// The ball's work is done by fireball_LightningObjectFrame in each frame and by fireball_Control
// at its end. The parent is stored because the final blast is credited to it.
int fireball_CreateLightningObject(const Vector3 *pos, int room, float radius, float lifetime,
                                   int parentHandle) {
    trace_Record("fireball_CreateLightningObject");
    int slot = fireball_Spawn(pos, FB_LIGHTNING_BOLT, room, true);
    if (slot < 0) return -1;
    Object &o = Objects[slot];
    // A placeholder until the first frame sets the size to the radius.
    o.size = 1.0f;
    o.life_left = o.lifetime = lifetime;
    o.ctl.fireball.value = radius;
    o.ctl.fireball.image = RowBitmap(FB_BLUE_RING);
    o.parent_handle = parentHandle;
    return slot;
}

namespace {

// The beam is given the ball's full lifetime, so it is meant to be made when the ball starts.
// Returns -1 if no effect was free.
int BoltBeam(const Object *obj, const Vector3 &to, int width, uint8_t tile, const Vector3 &velocity,
             uint16_t color, uint16_t flags) {
    int e = viseffect_New(1, VIS_TEXTURED_BEAM, obj->room, &obj->pos);
    if (e < 0) return -1;
    VisEffect &v = VisEffects[e];
    v.end = to;
    v.life_left = v.lifetime = obj->lifetime;
    v.custom_handle = static_cast<int16_t>(gametexture_LookupByName("ThickLineLightning"));
    v.width = static_cast<uint8_t>(width);
    v.texture_flag = tile;
    v.velocity = velocity;
    v.light_color = color;
    v.flags = flags;
    v.size = 50;
    return e;
}

// A random number from -1 to 0.98 in steps of 0.02.
float Jitter() {
    return (rnd_Next() % 100 - 50) * 0.02f;
}

// Tells which objects the ball can drag. They must move by physics, and a building also needs an
// AI.
bool Pulled(const Object &o) {
    if (o.movement_type != MT_PHYSICS) return false;
    switch (o.type) {
    case OBJ_PLAYER:
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
        return true;
    case OBJ_BUILDING:
        return o.ai != nullptr;
    case OBJ_WEAPON:
        // Weapons whose definition says a lightning's pull takes them.
        return o.id < MAX_WEAPONS && (Weapons[o.id].flags & 0x8);
    default:
        return false;
    }
}

} // namespace

// One frame of the ball: it shakes the view, sparks, makes its beams once, and drags in objects up
// to twice its radius away. The pull grows from nothing to full strength over its life.
void fireball_LightningObjectFrame(Object *obj) {
    float R = RingRadius(obj);
    float g = obj->lifetime > 0 ? 1 - obj->life_left / obj->lifetime : 1;
    obj->size = R;
    // The same curve that shrinks the flash in fireball_DrawRingObject, so the small arcs below
    // draw in together with it.
    float s = obj->lifetime > 0 ? 1 - ((obj->lifetime - obj->life_left) / obj->lifetime - 0.1f) * 1.5f : 0;
    if (s < 0) s = 0;
    // Set rather than added, so the shake holds one level instead of building up frame by frame.
    damage_SetShake(25);
    float dv = ViewerObject ? vec_FastDistance(&ViewerObject->pos, &obj->pos) : 0;
    viseffect_SpraySparks(3, &obj->pos, obj->room, -1, 2.0f);
    // The flag also serves as the mark that the first frame is done. The flare and the beams last
    // as long as the ball, so making them again would pile them up.
    if (!(obj->flags & OF_CLIENT_MAY_REMOVE)) {
        obj->flags |= OF_CLIENT_MAY_REMOVE;
        int flare = viseffect_New(1, VIS_SUN_FLARE, obj->room, &obj->pos);
        if (flare >= 0) {
            VisEffect &v = VisEffects[flare];
            v.size = R * 0.25f;
            v.life_left = v.lifetime = obj->lifetime;
            v.flags = VF_LIFETIME | VF_FIXED_END;
        }
        if (Outdoors(obj->room)) {
            // No beam is made when the viewer is within 5 units of the ball.
            if (dv > 5) {
                Vector3 top = obj->pos;
                top.y += 700;
                BoltBeam(obj, top, 70, 0, Vector3{2, 1, 3}, 0xB25F, VF_LIFETIME | VF_FIXED_END);
            }
        } else {
            // From here the draws depend only on the clock in hundredths of a second: 12.5 gives
            // seed 1250. This restarts the shared random sequence, so later draws elsewhere are
            // affected too.
            rnd_Seed(static_cast<int>(std::floor(GameClock * 100)));
            // Rays that end within 2 units are tried again; after five such, the next is taken as it is.
            int rejected = 0;
            for (int bolt = 0; bolt < 3; bolt++) {
                Vector3 hitPoint = obj->pos;
                for (;;) {
                    Vector3 n{Jitter() + 0.1f, Jitter(), Jitter()};
                    vec_Normalize(&n);
                    Vector3 end;
                    vec_ScaleAdd(&end, &obj->pos, &n, 1000);
                    CastQuery q = fvi_Query(&obj->pos, &end, obj->room, 0.0f, object_Slot(obj), nullptr,
                                            CQ_OBJECTS | CQ_ONLY_LIGHTMAPPED);
                    CastResult hit{};
                    // The far end is filled in first, so the point has a usable value if the cast
                    // leaves it alone.
                    hit.hit_point = end;
                    fvi_Cast(&q, &hit);
                    if (vec_Distance(&hit.hit_point, &obj->pos) >= 2) {
                        hitPoint = hit.hit_point;
                        rejected = 0;
                        break;
                    }
                    // The count is kept when a short ray is accepted, so in a tight spot the next
                    // bolt takes its first short ray at once. This is what ends the loop.
                    if (rejected >= 5) {
                        hitPoint = hit.hit_point;
                        break;
                    }
                    rejected++;
                }
                BoltBeam(obj, hitPoint, 25, 1, Vector3{2, 1, 0.5f}, 0x325F,
                         VF_LIFETIME | VF_FIXED_END | VF_FOLLOWS_VIEWER);
            }
        }
    }
    if (dv > 5) {
        for (int i = 0; i < 3; i++) {
            int e = viseffect_New(1, VIS_JAGGED_LINE, obj->room, &obj->pos);
            if (e < 0) continue;
            VisEffect &v = VisEffects[e];
            // These arcs last one frame and are made anew in the next, which makes them flicker.
            v.life_left = v.lifetime = FrameDuration;
            v.end = obj->pos;
            v.end.x += Jitter() * s * R;
            v.end.y += Jitter() * s * R;
            v.end.z += Jitter() * s * R;
            v.velocity = Vector3{2, 0.25f, 0};
            v.flags = VF_LIFETIME;
            v.size = 100;
        }
    }
    int self = object_Slot(obj);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &o = Objects[i];
        if (i == self || (o.flags & OF_DEAD) || !Pulled(o)) continue;
        // The distance to the surface, measured as in fireball_ApplyBlast.
        float d;
        if ((o.flags & OF_POLYGON_MODEL) && o.type != OBJ_WEAPON && o.type != OBJ_POWERUP &&
            o.type != OBJ_DEBRIS) {
            Vector3 centre;
            vec_Add(&centre, &o.pos, &o.rest_sphere_offset);
            PolyModel *pm = polymodel_Get(o.rend.pm.model_num);
            d = vec_FastDistance(&centre, &obj->pos) - (pm ? pm->rest_radius : o.size);
        } else {
            d = vec_FastDistance(&o.pos, &obj->pos) - o.size;
        }
        if (d < 0) d = 0;
        // Tested before the division by R on the next line.
        if (!(R > 0) || d > 2 * R) continue;
        // With R 50, an object 50 away and half of the life gone, this is 0.5 * 0.5 * 30 = 7.5.
        float q = std::min(500.0f, (1 - d / (2 * R)) * g * 30);
        Vector3 pull;
        vec_FastUnitDelta(&pull, &o.pos, &obj->pos);
        vec_Scale(&pull, &pull, -q);
        // Heavier objects are pulled harder to make up for their mass: 7.5 on a mass of 4 becomes
        // 150. At a mass of 1 or less the pull is used as it is.
        if (o.phys.mass > 1) vec_Scale(&pull, &pull, o.phys.mass * 5);
        // In a network game powerups are not pushed here, though they still get the arc and the
        // target below.
        if (!(o.type == OBJ_POWERUP && NetworkGame())) physics_Push(&o, &pull);
        // The viewer's own object gets no arc or sparks, which would start right at the eye.
        if (&o != ViewerObject) {
            int e = viseffect_New(1, VIS_JAGGED_LINE, obj->room, &obj->pos);
            if (e >= 0) {
                VisEffect &v = VisEffects[e];
                v.end = o.pos;
                v.life_left = v.lifetime = FrameDuration;
                v.velocity = Vector3{1.0f, 0.25f, 0};
                v.flags = VF_LIFETIME | VF_NO_DEPTH_BIAS;
                v.size = d;
            }
            if (rnd_Next() % 8 == 0)
                viseffect_SpraySparks(rnd_Next() % 3, &o.pos, o.room, -1,
                                      static_cast<float>(rnd_Next() % 2 + 2));
        }
        // Renewed in each frame while the object is in reach, with the ball's position as the
        // target.
        o.phys.flags |= PHYS_TO_TARGET;
        o.phys.target_position = obj->pos;
    }
}
