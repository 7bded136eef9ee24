/*
 * Runs the automap screen, a three-dimensional view of the known rooms with the ship, other
 * players and markers, flown with the flight controls. automap_Screen allocates the shared
 * buffers, installs automap_DrawScreen as the screen callback, loops until the screen is left and
 * then frees them. Each drawn frame lists the rooms, draws them in their light-map colours, adds
 * terrain if asked for, then players, markers and legend, and last moves AutomapCamera for the
 * next frame. The marks in AutomapRooms decide what is known and outlast the screen.
 */
#include "frontend/telcom/automap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/clock.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/math/fixangle.h"
#include "core/trace.h"
#include "frontend/telcom/telcom.h"
#include "frontend/telcom/telcomdraw.h"
#include "frontend/telcom/telcomeffects.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/object.h"
#include "objects/player.h"
#include "view/render.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/terrain.h"

// One mark per room: 0 for unknown, else revealed or visited. A visited room is listed for
// drawing; a revealed mark by itself just makes the portals into that room count as known.
uint8_t AutomapRooms[AUTOMAP_ROOMS];
AutomapView AutomapCamera = {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0};
int16_t AutomapListed[AUTOMAP_ROOMS];
int AutomapListedCount;
uint8_t AutomapListedFlags[AUTOMAP_ROOMS];
// One byte per face, freed by automap_FreeRoomDetail. A null entry is allowed: automap_DrawRoom
// then takes the room's faces as normal size.
uint8_t *AutomapRoomDetail[AUTOMAP_ROOMS];
ViewPoint *AutomapPoints;
int AutomapShipModel = -1;
float AutomapRedTable[32], AutomapGreenTable[32], AutomapBlueTable[32];
int AutomapSelectedMarkerId = -1;

namespace {

constexpr uint32_t SCREEN_BLUE = 0x311E96;
// The view's depth beyond which small faces, and the nearer depth beyond which tiny ones, are left out.
constexpr float NORMAL_ONLY_DEPTH = 600.0f;
constexpr float NO_TINY_DEPTH = 300.0f;
constexpr float TERRAIN_DISTANCE = 4800.0f;
constexpr float TERRAIN_PIXEL_ERROR = 31.0f;
constexpr int DETAIL_POLYGON_POINTS = 64;

TelComState *Screen = &Telcom;
bool TablesBuilt = false;

void BuildTables() {
    if (TablesBuilt) return;
    for (int i = 0; i < 32; i++)
        AutomapRedTable[i] = AutomapGreenTable[i] = AutomapBlueTable[i] = static_cast<float>(i) / 31.0f;
    TablesBuilt = true;
}

bool RoomInUse(int room) {
    return room >= 0 && room < AUTOMAP_ROOMS && room < MAX_ROOMS && room <= highest_room && Rooms[room].used;
}

float Fraction(float v) {
    return v - std::floor(v);
}

// Brings an angle into one turn, for example -100 to 65436. A tiny negative value can round up to
// 65536 itself; the 0xFFFF mask in automap_MoveView turns that into 0.
float WrapAngle(float a) {
    a = std::fmod(a, 65536.0f);
    return a < 0 ? a + 65536.0f : a;
}

Object *LocalShip() {
    int slot = Players[LocalPlayer].object_index;
    if (slot >= 0 && slot < MAX_OBJECTS && Objects[slot].type != OBJ_NONE) return &Objects[slot];
    return PlayerObject;
}

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// The light-map texel under a face corner as a vertex colour; false when the face has no readable map.
bool LightmapColor(const RoomFace &face, int corner, ViewPoint *p) {
    if (!(face.flags & FACEF_LIGHTMAP) || !LightmapInfos || face.lightmap_info >= MAX_LIGHTMAP_INFOS)
        return false;
    const LightmapInfo &info = LightmapInfos[face.lightmap_info];
    if (!info.use_count) return false;
    LightmapHandle lm = static_cast<LightmapHandle>(info.lightmap);
    const uint16_t *px = lightmap_Pixels(lm);
    int w = lightmap_Width(lm), h = lightmap_Height(lm);
    if (!px || w <= 0 || h <= 0 || !face.uvs) return false;
    float fx = face.uvs[corner].lm_u * static_cast<float>(w),
          fy = face.uvs[corner].lm_v * static_cast<float>(h);
    // Scaling a coordinate of 1.0 by a width of 16 gives 16, one past the last texel, so it is
    // clamped to 15. A value that is not finite has no defined integer conversion and takes texel
    // 0.
    int x = std::isfinite(fx) ? std::clamp(static_cast<int>(fx), 0, w - 1) : 0;
    int y = std::isfinite(fy) ? std::clamp(static_cast<int>(fy), 0, h - 1) : 0;
    uint16_t t = px[y * w + x];
    // Texels hold five bits each of red, green and blue from the top down, with bit 15 ignored:
    // 0x7C00 gives red 1.0 and no green or blue.
    p->r = AutomapRedTable[(t >> 10) & 31];
    p->g = AutomapGreenTable[(t >> 5) & 31];
    p->b = AutomapBlueTable[t & 31];
    p->a = 1.0f;
    return true;
}

void DrawMarkerDisc(const Object &marker, bool selected, float now) {
    // The size grows to twice its start over each second and then snaps back: 9 to 18 for the
    // selected marker, 2.5 to 5 for the others.
    float f = Fraction(now);
    if (selected)
        fireball_DrawGlow(&marker.pos, 0, 1, 1, 1, 0, 9.0f + 9.0f * f, true, 0);
    else
        fireball_DrawGlow(&marker.pos, 1, 0, 1, 1, 0, 2.5f + 2.5f * f, true, 0);
}

void DrawShip(const Object *ship) {
    if (!ship || AutomapShipModel < 0) return;
    polymodel_DrawUniformLit(&ship->pos, &ship->orient, AutomapShipModel, nullptr, 0, 1, 1, 1, 0xFFFFFFFFu,
                             false, true);
}

// A text centred on the main monitor, drawn as it stands.
void Centred(int y, const char *text) {
    const TelComMonitor &m = Screen->monitors[0];
    int x = m.left + (m.right - m.left - grtext_TextWidth(text)) / 2;
    grtext_QueueString(x, y, text);
}

} // namespace

void automap_ClearVisited() {
    trace_Record("automap_ClearVisited");
    std::memset(AutomapRooms, 0, sizeof AutomapRooms);
}

void automap_MarkVisited(int room) {
    if (room >= 0 && room < AUTOMAP_ROOMS) AutomapRooms[room] = AUTOMAP_VISITED;
}

void automap_MarkRevealed(int room) {
    // Only an unknown room changes, so a visited room is never lowered to revealed.
    if (room >= 0 && room < AUTOMAP_ROOMS && AutomapRooms[room] == 0) AutomapRooms[room] = AUTOMAP_REVEALED;
}

bool automap_AllocPoints() {
    if (!AutomapPoints) AutomapPoints = new (std::nothrow) ViewPoint[AUTOMAP_MAX_POINTS];
    return AutomapPoints != nullptr;
}

void automap_FreePoints() {
    delete[] AutomapPoints;
    AutomapPoints = nullptr;
}

void automap_Reset() {
    automap_FreeRoomDetail();
    automap_FreePoints();
    if (AutomapShipModel >= 0) polymodel_Release(AutomapShipModel);
    AutomapShipModel = -1;
    AutomapCamera = {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0};
    AutomapListedCount = 0;
    std::memset(AutomapListedFlags, 0, sizeof AutomapListedFlags);
    AutomapSelectedMarkerId = -1;
    Screen = &Telcom;
}

int automap_Screen(TelComState *state) {
    automap_AllocPoints();
    Screen = state;
    TelcomAutomapMarker = -1;
    telcom_EnableButton(TCBUT_ALL, false);
    for (int b : {TCBUT_F1, TCBUT_F2, TCBUT_F3, TCBUT_ENTER, TCBUT_SYSRQ})
        telcom_EnableButton(b, true);
    for (int b = TCBUT_MARKER1; b < TCBUT_MARKER1 + MAX_PLAYER_MARKERS; b++)
        telcom_EnableButton(b, true);

    automap_ComputeRoomDetail();
    AutomapShipModel = polymodel_LoadByName("automapship.kof", 0);
    automap_ResetView();
    Object *ship = LocalShip();
    // With a negative room number the ship is in none of the rooms, so the map starts with outside
    // rooms and terrain shown.
    if (ship && ship->room < 0) TelcomAutomapShowAll = true;

    telcom_BeginScreen(0);
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = SCREEN_BLUE;
    telcom_AddFillEffect(&fill, 0, 0, TELCOM_NO_ID);
    telcom_AddFillEffect(&fill, 1, 0, TELCOM_NO_ID);
    TelComTextDesc text{};
    text.flags = TDF_BOX | TDF_FONT | TDF_COLOR;
    text.left = 65, text.right = 380, text.top = 2, text.bottom = 50;
    text.font = 1;
    text.color = 0xFFFFFF;
    telcom_AddTextEffect(&text, telcom_FormatText("%s", loc_StringById(176)), 1, 0, TELCOM_NO_ID);
    telcom_EndScreen();
    telcom_ShowPage(0);
    telcom_SetScreenCallback(automap_DrawScreen);

    controls_Resume();
    bool last = false;
    while (!last) {
        GameSound.FrameStart(TelcomInGame);
        // The exit test comes before the frame, so after running drops or another screen is
        // chosen, one more frame is polled and drawn before the loop ends.
        if (!state->running || state->current_screen != TCSCREEN_AUTOMAP) last = true;
        telcom_PollInput(state);
        telcom_DrawFrame(true, false, 1);
        if (GameApp) GameApp->PumpMessages();
        if (telcom_EscapeDown()) state->running = 0;
        ControlValue value{};
        // Esc and the automap key clear running, while picking another screen changes
        // current_screen; either ends this loop.
        if (Controller && Controller->ReadFunction(AutomapKey, &value) && value.value > 0) state->running = 0;
        GameSound.FrameFinish();
    }

    controls_Suspend();
    telcom_ClearScreens(false);
    telcom_ShowPage(TELCOM_POWER_PAGE);
    // The callback goes before the buffers and the ship model are released, because
    // automap_DrawScreen uses them.
    telcom_SetScreenCallback(nullptr);
    automap_FreeRoomDetail();
    if (AutomapShipModel >= 0) polymodel_Release(AutomapShipModel);
    AutomapShipModel = -1;
    telcom_EnableButton(TCBUT_ALL, true);
    telcom_EnableButton(TCBUT_F1, false);
    automap_FreePoints();
    return 1;
}

// Sorts the faces of each used room by area once per visit, so that automap_DrawRoom can skip
// small ones at a distance without measuring them. The old arrays are freed first, so repeated
// calls don't leak them.
void automap_ComputeRoomDetail() {
    automap_FreeRoomDetail();
    Vector3 corners[DETAIL_POLYGON_POINTS];
    for (int r = 0; r < AUTOMAP_ROOMS; r++) {
        if (!RoomInUse(r)) continue;
        const Room &room = Rooms[r];
        if (room.face_count <= 0 || !room.faces) continue;
        uint8_t *detail = new (std::nothrow) uint8_t[static_cast<size_t>(room.face_count)];
        if (!detail) continue;
        for (int f = 0; f < room.face_count; f++) {
            const RoomFace &face = room.faces[f];
            int n = 0;
            for (int k = 0; k < face.vertex_count && n < DETAIL_POLYGON_POINTS; k++) {
                int v = face.vertex_indices ? face.vertex_indices[k] : -1;
                if (v >= 0 && v < room.vertex_count) corners[n++] = room.verts[v];
            }
            Vector3 centre;
            // An area of 59 is tiny, 100 small and 120 normal. Fewer than three valid corners give
            // area 0, hence tiny, and corners past the 64th don't count.
            float area = n >= 3 ? vec_FastPolygonCentroid(&centre, corners, n) : 0.0f;
            detail[f] = area < 60 ? AUTOMAP_FACE_TINY : area < 120 ? AUTOMAP_FACE_SMALL : AUTOMAP_FACE_NORMAL;
        }
        AutomapRoomDetail[r] = detail;
    }
}

void automap_FreeRoomDetail() {
    for (uint8_t *&detail : AutomapRoomDetail) {
        delete[] detail;
        detail = nullptr;
    }
}

// Puts the view 10 units behind the ship along its forward axis, or leaves it alone without a
// ship. The matrix is built level from the heading; the ship's pitch is stored and enters the
// matrix when automap_MoveView next rebuilds it.
void automap_ResetView() {
    const Object *ship = LocalShip();
    if (!ship) return;
    const Matrix3 &o = ship->orient;
    AutomapCamera.position = {ship->pos.x - 10 * o.f.x, ship->pos.y - 10 * o.f.y, ship->pos.z - 10 * o.f.z};
    AngleSet angles;
    mat_ToAngles(&angles, &o);
    AutomapCamera.pitch = angles.p;
    AutomapCamera.heading = angles.h;
    mat_FromAngles(&AutomapCamera.orientation, 0, angles.h, 0);
}

void automap_DrawScreen() {
    const TelComMonitor &m = Screen->monitors[0];
    Game.beginFrame(m.left, m.top, m.right, m.bottom, false, true);
    xform_BeginView(&AutomapCamera.position, &AutomapCamera.orientation, RenderZoom);
    // The view has already begun, so a reset or levelling asked for here shows in the next frame,
    // after automap_MoveView has rebuilt the matrix. Both requests are cleared once served.
    if (TelcomAutomapResetView) {
        automap_ResetView();
        TelcomAutomapResetView = false;
    }
    if (TelcomAutomapLevelHeading) {
        AutomapCamera.pitch = 0;
        TelcomAutomapLevelHeading = false;
    }

    renderer_SetBlendMode(BLEND_VERTEX);
    renderer_SetTextureFilter(true);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_EnableDepthTest(true);
    // Terrain is drawn out to TERRAIN_DISTANCE, so the depth range is set to match when it is
    // shown.
    if (TelcomAutomapShowAll) renderer_SetDepthRange(0, TERRAIN_DISTANCE * xform_ViewDistanceFactor());

    const Object *ship = LocalShip();
    automap_CollectRooms(ship ? ship->room : -1);
    for (int i = 0; i < AutomapListedCount; i++)
        automap_DrawRoom(AutomapListed[i]);
    if (TelcomAutomapShowAll) automap_DrawTerrain();

    renderer_SetTextureFilter(true);
    automap_DrawPlayersAndMarkers();
    Game.endFrame();
    renderer_SetTextureFilter(false);
    automap_DrawLegend();
    automap_MoveView();
}

void automap_CollectRooms(int currentRoom) {
    std::memset(AutomapListedFlags, 0, sizeof AutomapListedFlags);
    AutomapListedCount = 0;
    // The ship's room goes first and needs no visited mark. Room 0 and -1 skip this step, though
    // room 0 can still be listed below.
    if (currentRoom > 0 && RoomInUse(currentRoom)) {
        AutomapListed[AutomapListedCount++] = static_cast<int16_t>(currentRoom);
        AutomapListedFlags[currentRoom] = 1;
    }
    for (int r = 0; r < AUTOMAP_ROOMS; r++) {
        if (!RoomInUse(r) || AutomapListedFlags[r]) continue;
        // Outside rooms are listed even when unvisited, but automap_DrawRoom drops them unless
        // TelcomAutomapShowAll is set.
        if (AutomapRooms[r] != AUTOMAP_VISITED && !(Rooms[r].flags & ROOMF_OUTSIDE)) continue;
        AutomapListed[AutomapListedCount++] = static_cast<int16_t>(r);
        AutomapListedFlags[r] = 1;
    }
}

// Tests the room's bounding box against the view. One corner inside settles it at once, and depth
// is then the smallest among the corners tested so far, not of all eight.
bool automap_RoomVisible(int room, float *depth) {
    *depth = 90000000.0f;
    if (!RoomInUse(room)) return false;
    Vector3 corners[8];
    render_MakeBoxCorners(corners, &Rooms[room].box_min, &Rooms[room].box_max);
    ClipCodes common = 0xFF;
    for (const Vector3 &c : corners) {
        ViewPoint p;
        ClipCodes codes = xform_TransformPoint(&p, &c);
        *depth = std::min(*depth, p.z);
        if (codes == 0) return true;
        common &= codes;
    }
    // A bit left in common means that all eight corners lie outside the same edge, so the box
    // can't be seen. Corners with codes 1 and 3 leave 1, hidden; codes 1 and 2 leave 0, and the
    // room is drawn though it may still be off screen.
    return common == 0;
}

void automap_DrawRoom(int room) {
    if (!RoomInUse(room) || !AutomapPoints) return;
    BuildTables();
    const Room &r = Rooms[room];
    if ((r.flags & ROOMF_OUTSIDE) && !TelcomAutomapShowAll) return;
    if (r.vertex_count > AUTOMAP_MAX_POINTS || r.vertex_count <= 0 || !r.verts) return;
    float depth;
    if (!automap_RoomVisible(room, &depth)) return;
    // Each vertex is transformed once and shared by the faces that use it. Points with clip codes
    // are not projected here.
    for (int v = 0; v < r.vertex_count; v++) {
        ViewPoint &p = AutomapPoints[v];
        p.flags = 0;
        p.codes = xform_TransformPoint(&p, &r.verts[v]);
        if (!p.codes) xform_PointToScreen(&p);
    }
    const Vector3 eye = XformViewPosition;
    const uint8_t *detail = AutomapRoomDetail[room];
    float pulse = Fraction(timer_Seconds());
    ViewPoint *list[MAX_VERTS_PER_FACE];
    for (int f = 0; f < r.face_count; f++) {
        const RoomFace &face = r.faces[f];
        int n = face.vertex_count;
        if (n < 3 || n > MAX_VERTS_PER_FACE || !face.vertex_indices) continue;
        bool bad = false;
        for (int k = 0; k < n && !bad; k++)
            bad = face.vertex_indices[k] < 0 || face.vertex_indices[k] >= r.vertex_count;
        if (bad) continue;
        const Vector3 &first = r.verts[face.vertex_indices[0]];
        // The direction from the eye to the face is compared with the normal; a positive product
        // means the face looks away. With the eye at the origin, a face at z 10 with normal (0, 0,
        // -1) gives -10 and is kept.
        Vector3 toFace{first.x - eye.x, first.y - eye.y, first.z - eye.z};
        if (toFace.x * face.normal.x + toFace.y * face.normal.y + toFace.z * face.normal.z > 0) continue;

        bool portal = face.portal >= 0 && face.portal < r.portal_count && r.portals;
        bool pulsing = false;
        if (portal) {
            // A portal to a known room is left open so that one can see through. One to an unknown
            // room is filled and pulses from black towards white each second, unless that room has
            // ROOMF_MESSAGE, when it stays black.
            int next = r.portals[face.portal].connected_room;
            bool known = next >= 0 && next < AUTOMAP_ROOMS && AutomapRooms[next] != 0;
            if (known) continue;
            pulsing = !(next >= 0 && next < MAX_ROOMS && (Rooms[next].flags & ROOMF_MESSAGE));
        }
        uint8_t level = detail ? detail[f] : static_cast<uint8_t>(AUTOMAP_FACE_NORMAL);
        // At depth 400 tiny faces are gone and small ones remain; at 700 only normal ones are
        // drawn.
        if (depth > NORMAL_ONLY_DEPTH && level != AUTOMAP_FACE_NORMAL) continue;
        if (depth > NO_TINY_DEPTH && level == AUTOMAP_FACE_TINY) continue;

        ClipCodePair codes{0, 0xFF};
        for (int k = 0; k < n; k++) {
            ViewPoint *p = &AutomapPoints[face.vertex_indices[k]];
            // Vertices are shared between faces, so the colour is set again for each face just
            // before it is drawn. A face that is no portal and has no readable light map comes out
            // black.
            if (portal || !LightmapColor(face, k, p)) {
                float grey = pulsing ? pulse : 0.0f;
                p->r = p->g = p->b = grey;
                p->a = 1.0f;
            }
            p->flags |= VP_COLOR;
            codes.or_codes |= p->codes;
            codes.and_codes &= p->codes;
            list[k] = p;
        }
        // A renderer that fills untextured polygons in one colour (the software one) takes the first
        // corner's.
        const ViewPoint &c = *list[0];
        renderer_SetSolidColor(static_cast<uint32_t>(static_cast<int>(c.r * 255) << 16 |
                                                     static_cast<int>(c.g * 255) << 8 |
                                                     static_cast<int>(c.b * 255)));
        xform_RenderPolygon(n, list, -1, TEXKIND_BITMAP, &codes);
    }
}

void automap_DrawTerrain() {
    // These globals are replaced for the map's long, coarse view and restored at the end, so an
    // early return in between would leave the map's settings behind. The far distance is not saved
    // but set to 60000 afterwards.
    float distance = RenderDetail.terrainDistance, error = RenderDetail.pixelError;
    int checksum = occlusionChecksum;
    RenderDetail.terrainDistance = TERRAIN_DISTANCE;
    RenderDetail.pixelError = TERRAIN_PIXEL_ERROR;
    occlusionChecksum = -1;
    xform_SetFarDistance(TERRAIN_DISTANCE * xform_ViewDistanceFactor());
    Vector3 viewer = XformViewPosition;
    Matrix3 view = XformScaledMatrix;
    int n = terrain_CollectVisibleCells(&viewer, &view);
    if (n > 0) terrain_DrawCells(n, true);
    xform_SetFarDistance(60000.0f);
    RenderDetail.terrainDistance = distance;
    RenderDetail.pixelError = error;
    occlusionChecksum = checksum;
}

void automap_DrawPlayersAndMarkers() {
    float now = timer_Seconds();
    // Changes four times a second: at 1.30 seconds the product is cut to 5, odd, and the ship is
    // drawn; at 1.50 it is 6 and the ship is hidden.
    bool blink = (static_cast<int>(now * 4) & 1) != 0;
    const Object *ship = LocalShip();
    if (Multiplayer()) {
        for (int p = 0; p < MAX_PLAYERS; p++) {
            int slot = Players[p].object_index;
            if (slot < 0 || slot >= MAX_OBJECTS) continue;
            const Object &o = Objects[slot];
            if (p == LocalPlayer) {
                if (blink) DrawShip(&o);
                continue;
            }
            bool shown = (o.type == OBJ_PLAYER && o.render_type == RT_POLYOBJ) || o.type == OBJ_OBSERVER;
            if (shown) fireball_DrawGlow(&o.pos, 1, 1, 0.5f, 1, 0, 3.0f, true, 0);
        }
    } else if (blink) {
        DrawShip(ship);
    }
    // Cleared on each frame, so the legend drops the message as soon as no marker matches.
    AutomapSelectedMarkerId = -1;
    if (!ship) return;
    // In multiplayer each player has two marker numbers: player 3 owns ids 6 and 7, which become 0
    // and 1 here. In single player the id is used as it is.
    int first = Multiplayer() ? 2 * LocalPlayer : 0;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &o = Objects[i];
        if (o.type != OBJ_MARKER || o.parent_handle != ship->handle) continue;
        int number = static_cast<int>(o.id) - first;
        bool selected = TelcomAutomapMarker >= 0 && number == TelcomAutomapMarker;
        if (selected) AutomapSelectedMarkerId = o.id;
        DrawMarkerDisc(o, selected, now);
    }
}

void automap_DrawLegend() {
    const TelComMonitor &m = Screen->monitors[0];
    grtext_QueueFont(BRIEFING_FONT);
    int line = BRIEFING_FONT >= 0 ? grfont_LineHeight(BRIEFING_FONT) : 0;
    int top = m.bottom - 3 * line;
    renderer_FillRectangleAlpha(0, 192, m.left, top, m.right, m.bottom);
    grtext_QueueColor(0xFFFFFF);
    grtext_QueueAlpha(250);
    char text[256];
    Centred(top, loc_Format(text, sizeof text, 698, loc_StringById(TelcomAutomapShowAll ? 502 : 501)));
    Centred(top + line, loc_StringById(699));

    grtext_QueueFont(HUD_FONT);
    grtext_QueueColor(0x00FF00);
    int hudLine = HUD_FONT >= 0 ? grfont_LineHeight(HUD_FONT) : 0;
    Centred(m.top + 2, level_name);
    if (AutomapSelectedMarkerId >= 0 && AutomapSelectedMarkerId < MAX_MARKER_MESSAGES) {
        char heading[64];
        const char *message = MarkerMessages[AutomapSelectedMarkerId];
        // The message is measured with a limit and printed with that length, so it need not end in
        // a zero byte. heading is a buffer of its own because the same call writes to text.
        snprintf(text, sizeof text, "%s: %.*s",
                 loc_Format(heading, sizeof heading, 770, TelcomAutomapMarker + 1),
                 static_cast<int>(strnlen(message, MARKER_MESSAGE_LENGTH)), message);
        Centred(m.top + 2 + hudLine, text);
    }
}

void automap_MoveView() {
    float dt = TelcomFrame.frame_time;
    // FrameDuration holds the TelCom's frame time only while the controls are read; the game's
    // value is put back right after.
    float saved = FrameDuration;
    FrameDuration = dt;
    controls_Poll();
    PlayerControls c;
    controls_ReadAnalog(&c);
    FrameDuration = saved;
    AutomapView &v = AutomapCamera;
    const Matrix3 &o = v.orientation;
    // A control value of 1 moves the view 200 units a second, so a frame of 0.05 seconds covers
    // 10. Movement follows the matrix from before this frame's turn.
    float f = c.forward_thrust * dt * 200, u = c.vertical_slide * dt * 200, s = c.side_slide * dt * 200;
    v.position.x += o.f.x * f + o.u.x * u + o.r.x * s;
    v.position.y += o.f.y * f + o.u.y * u + o.r.y * s;
    v.position.z += o.f.z * f + o.u.z * u + o.r.z * s;
    // 16380 a second is just under a quarter turn out of 65536; a frame of 0.05 seconds adds 819.
    v.pitch = WrapAngle(v.pitch + c.pitch * dt * 16380);
    v.heading = WrapAngle(v.heading + c.heading * dt * 16380);
    mat_FromAngles(&v.orientation, static_cast<Angle16>(static_cast<int>(v.pitch) & 0xFFFF),
                   static_cast<Angle16>(static_cast<int>(v.heading) & 0xFFFF), 0);
    mat_Orthogonalize(&v.orientation);
}
