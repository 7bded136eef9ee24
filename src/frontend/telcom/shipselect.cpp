/*
 * Matches the local player's allowed ships against a table of three names and, when two or three
 * match, runs a modal screen with one button per match. shipsel_FindShips must come before
 * shipsel_CreateButtons, because it marks the entries available and the latter fills in their
 * effect numbers. The button callback turns a focused button into the preview, which the draw
 * callback renders from shared state. The final choice is read from the button that has the focus,
 * not from the preview, so it has to be taken before the pages are cleared.
 */
#include "frontend/telcom/shipselect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/ddio/input.h"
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
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/player.h"
#include "objects/ship.h"

// Entry i always goes with Art[i]; its effect stays -1 until shipsel_CreateButtons has made the
// button.
ShipSelectButton ShipSelectButtons[SHIPSEL_BUTTONS];
int ShipSelectCount;
ShipSelectPreview ShipSelectView = {-1, -1, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

namespace {

constexpr uint32_t SCREEN_BLUE = 0x311E96;
constexpr int MAX_DESCRIPTION = 512;

// first_string is the first of eight consecutive string ids, one per description line: the second
// button uses 858 to 865, and the third starts right after at 866.
struct ShipArt {
    const char *name;
    const char *normal;
    const char *lit;
    int first_string;
};
// The third button's pictures are named for the Ridaro; it stands for the Rizuve-ZAV.
const ShipArt Art[SHIPSEL_BUTTONS] = {
    {"Zivo-VU", "SS Rera button.kgf", "SS Lit Rera button.kgf", 850},
    {"Darerev", "SS Darerev button.kgf", "SS Lit Darerev button.kgf", 858},
    {"Rizuve-ZAV", "SS Ridaro button.kgf", "SS Lit Ridaro button.kgf", 866},
};

// Screen events of the hold keys.
enum : int { EVENT_PREVIOUS = 19, EVENT_NEXT = 20, EVENT_ACCEPT = 21 };

void AddText(int monitor, int left, int right, int top, int bottom) {
    TelComTextDesc text{};
    text.flags = TDF_BOX | TDF_FONT | TDF_COLOR;
    text.left = left, text.right = right, text.top = top, text.bottom = bottom;
    text.font = 1;
    text.color = 0xFFFFFF;
    telcom_AddTextEffect(&text, telcom_FormatText("%s", loc_StringById(319)), monitor, 0, TELCOM_NO_ID);
}

int ButtonOfEffect(int effect) {
    for (int i = 0; i < SHIPSEL_BUTTONS; i++)
        if (ShipSelectButtons[i].available && ShipSelectButtons[i].effect == effect) return i;
    return -1;
}

// Checks the range only, not whether the slot is in use.
bool ShipValid(int ship) {
    return ship >= 0 && ship < MAX_SHIPS;
}

} // namespace

void shipsel_Reset() {
    for (ShipSelectButton &b : ShipSelectButtons)
        b = {0, 0, -1};
    ShipSelectCount = 0;
    ShipSelectView = {-1, -1, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// Ships are taken in index order and the first match keeps the button. If slots 4 and 9 were both
// allowed and named "Darerev", button 1 would get ship 4 and the count would rise by one. Names
// match without regard to case, and the length limit stops the comparison at the end of the name
// field.
int shipsel_FindShips() {
    for (ShipSelectButton &b : ShipSelectButtons)
        b = {0, 0, -1};
    ShipSelectCount = 0;
    for (int s = 0; s < MAX_SHIPS; s++) {
        if (!Ships[s].used || !player_IsShipIndexAllowed(LocalPlayer, s)) continue;
        for (int i = 0; i < SHIPSEL_BUTTONS; i++) {
            if (ShipSelectButtons[i].available ||
                strncasecmp(Ships[s].name, Art[i].name, sizeof Ships[s].name) != 0)
                continue;
            ShipSelectButtons[i] = {1, s, -1};
            ShipSelectCount++;
        }
    }
    return ShipSelectCount;
}

void shipsel_CreateButtons() {
    const TelComMonitor &m = Telcom.monitors[0];
    TelComBitmapDesc group{};
    std::snprintf(group.file, sizeof group.file, "%s",
                  ShipSelectCount == 2 ? "SS 2 button group.kgf" : "SS 3 button group.kgf");
    group.given = TBF_POSITION;
    // The group picture is placed relative to the monitor, while the buttons below use screen
    // positions. Subtracting the monitor's corner makes the two line up: with a left edge of 60, x
    // becomes 105.
    group.x = 165 - m.left;
    group.y = 360 - m.top;
    telcom_AddBitmapEffect(&group, 0, 0, TELCOM_NO_ID);

    int x = 168;
    for (int i = 0; i < SHIPSEL_BUTTONS; i++) {
        ShipSelectButton &b = ShipSelectButtons[i];
        if (!b.available) continue;
        TelComButtonDesc d{};
        std::snprintf(d.files[TCB_NORMAL], sizeof d.files[0], "%s", Art[i].normal);
        std::snprintf(d.files[TCB_FOCUSED], sizeof d.files[0], "%s", Art[i].lit);
        // MoveFocus posts a click to a button with the focus-activate flag, so moving along the
        // row with the keys also changes the preview.
        d.flags = TC_BUTF_GLOW | TC_BUTF_FOCUS_ACTIVATE;
        d.type = TC_BUT_CALLBACK;
        d.callback = shipsel_OnShipButton;
        d.click = TC_CLICK_RELEASE;
        d.tab_stop = 1;
        d.sibling_id = d.target_id = -1;
        d.x = x;
        d.y = 362;
        b.effect = telcom_AddButtonEffect(&d, 0, 0, TELCOM_NO_ID);
        // The width is zero before the call, so a positive value was filled in while the button
        // was made. The next button overlaps this one by two pixels: a width of 70 moves x from
        // 168 to 236. Without a width the step is 10.
        x += d.width > 0 ? d.width - 2 : 10;
    }
}

// Works in two steps: a call for an unfocused button only asks for the focus, and the preview
// changes on a call made while the button has it. Choosing the ship already shown does nothing.
// The orientation is left alone, so a new model goes on from the angle of the last one.
void shipsel_OnShipButton(int effect) {
    if (effect < 0 || effect >= MAX_TELCOM_EFFECTS) return;
    if (!TelcomEffects[effect].focus) {
        telcom_FocusEffect(effect);
        return;
    }
    int button = ButtonOfEffect(effect);
    if (button < 0 || button == ShipSelectView.selected) return;
    // The first selection of a visit is silent; later ones click.
    bool before = ShipSelectView.selected != -1;
    ShipSelectView.selected = button;
    int ship = ShipSelectButtons[button].ship;
    int model = ShipValid(ship) ? Ships[ship].model_handle : -1;
    // A bad ship, handle or unused model slot gives -1, and shipsel_Draw then shows neither model
    // nor text.
    ShipSelectView.model = model >= 0 && model < MAX_POLY_MODELS && PolyModels[model].used ? model : -1;
    if (ShipSelectView.model >= 0) {
        polymodel_PageIn(ShipSelectView.model, -1, nullptr);
        const PolyModel &pm = PolyModels[ShipSelectView.model];
        float radius = pm.rest_radius > 0 ? pm.rest_radius : pm.header_rad;
        // Larger models are viewed from further away: radius 10 at zoom 0.5 gives 10 / 0.5 + 6 =
        // 26.
        ShipSelectView.distance = radius / (RenderZoom > 0 ? RenderZoom : 1.0f) + 6.0f;
    }
    // The stop is needed because telcom_PlaySound does not restart a sound that is still playing.
    telcom_StopSound(TCSND_CLICK);
    if (before) telcom_PlaySound(TCSND_CLICK);
}

int shipsel_SelectedShip() {
    for (const ShipSelectButton &b : ShipSelectButtons)
        if (b.available && b.effect >= 0 && b.effect < MAX_TELCOM_EFFECTS && TelcomEffects[b.effect].focus)
            return b.ship;
    return ShipSelectButtons[0].ship;
}

void shipsel_Draw() {
    if (ShipSelectView.model < 0 || ShipSelectView.selected < 0) return;
    // Draws the text queued so far before the model, apart from the text queued below.
    grtext_DrawAll();
    Game.beginFrame(325, 142, 535, 280, false, true);
    Vector3 eye{0, 0, -ShipSelectView.distance};
    Matrix3 identity;
    mat_SetIdentity(&identity);
    xform_BeginView(&eye, &identity, RenderZoom);
    // Turns by 5460 units a second, about 12 seconds for a full turn of 65536. A frame of 0.04
    // seconds adds 218 units, roughly 1.2 degrees.
    Matrix3 turn, turned;
    mat_FromAngles(&turn, 0,
                   static_cast<Angle16>(static_cast<int>(TelcomFrame.frame_time * 5460.0f) & 0xFFFF), 0);
    mat_Multiply(&turned, &turn, &ShipSelectView.orientation);
    ShipSelectView.orientation = turned;
    // The matrix is multiplied by itself frame after frame, so rounding errors would slowly skew
    // the model without this.
    mat_Orthogonalize(&ShipSelectView.orientation);
    Vector3 light{0, -1, -1};
    vec_Normalize(&light);
    Vector3 centre{0, 0, 0};
    renderer_EnableDepthTest(true);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(255);
    polymodel_DrawDirectionalLit(&centre, &ShipSelectView.orientation, ShipSelectView.model, nullptr, 0,
                                 &light, 0.7f, 0.7f, 0.7f, 0xFFFFFFFFu, false, true);
    Game.endFrame();

    const TelComMonitor &m = Telcom.monitors[0];
    const ShipSelectButton &b = ShipSelectButtons[ShipSelectView.selected];
    // Saved here and queued again at the end, so that text drawn after this callback keeps its own
    // style.
    int font = grtext_CurrentFont(), color = grtext_CurrentColor(), alpha = grtext_CurrentAlpha();
    grtext_QueueFont(BBRIEFING_FONT);
    grtext_QueueColor(0xFFFFFF);
    grtext_QueueAlpha(255);
    const char *name = ShipValid(b.ship) ? Ships[b.ship].name : "";
    // The name may fill its field without a terminator, so the copy limits the read and has one
    // byte more.
    char shown[sizeof Ships[0].name + 1];
    std::snprintf(shown, sizeof shown, "%.*s", static_cast<int>(sizeof Ships[0].name), name);
    int big = BBRIEFING_FONT >= 0 ? grfont_LineHeight(BBRIEFING_FONT) : 0;
    // Centres the name on the point (375, 263) of the monitor: a text 100 wide starts at 325.
    grtext_QueueString(m.left + 375 - grtext_TextWidth(shown) / 2, m.top + 263 - big / 2, shown);

    grtext_QueueFont(BRIEFING_FONT);
    int line = BRIEFING_FONT >= 0 ? grfont_LineHeight(BRIEFING_FONT) : 0;
    int y = 130;
    char wrapped[MAX_DESCRIPTION], one[MAX_DESCRIPTION];
    // The description ends at the line that reaches y 280: later strings are not drawn below it.
    bool full = false;
    for (int s = 0; s < SHIPSEL_DESCRIPTION_LINES && !full; s++) {
        char source[MAX_DESCRIPTION];
        std::snprintf(source, sizeof source, "%s",
                      loc_StringById(Art[ShipSelectView.selected].first_string + s));
        grtext_WrapText(source, wrapped, 210, BRIEFING_FONT);
        if (!source[0]) wrapped[0] = 0;
        for (const char *p = wrapped; p && *p;) {
            p = grtext_NextLine(p, one);
            grtext_QueueString(115, y, one);
            if (y + line >= 280) {
                full = true;
                break;
            }
            y += line;
        }
        // Leaves a blank row after each string; an empty string adds just this row.
        y += line;
    }
    grtext_QueueFont(font);
    grtext_QueueColor(color);
    grtext_QueueAlpha(alpha);
    grtext_DrawAll();
}

void telcom_ShipSelect(TelComState *state) {
    trace_Record("telcom_ShipSelect");
    int count = shipsel_FindShips();
    PlayerRecord &player = Players[LocalPlayer];
    if (count != 2 && count != 3) {
        // Takes the lowest allowed bit: 0x0C gives ship 2. With no bit set the player's ship stays
        // as it was.
        for (int s = 0; s < MAX_SHIPS; s++)
            if (player.allowed_ships & (1u << s)) {
                player.ship = s;
                break;
            }
        return;
    }
    ShipSelectView = {-1, -1, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    telcom_BeginScreen(0);
    TelComBitmapDesc background{};
    std::snprintf(background.file, sizeof background.file, "SS Background.kgf");
    background.given = TBF_POSITION;
    telcom_AddBitmapEffect(&background, 0, 0, TELCOM_NO_ID);
    AddText(0, 5, 380, 33, 68);
    shipsel_CreateButtons();
    TelComFillDesc fill{};
    fill.given = TFF_COLOR;
    fill.color = SCREEN_BLUE;
    telcom_AddFillEffect(&fill, 1, 0, TELCOM_NO_ID);
    AddText(1, 65, 380, 5, 50);
    telcom_EndScreen();
    telcom_ShowPage(0);
    telcom_SetScreenCallback(shipsel_Draw);
    // telcom_ScreenLoop leaves running at 0 when its screens are done, and this loop would end at
    // once without setting it again.
    state->running = 1;
    state->current_screen = TCSCREEN_SHIPSELECT;

    // Starts on the ship the player already has. If no button stands for it, nothing is selected
    // here.
    for (const ShipSelectButton &b : ShipSelectButtons) {
        if (!b.available || b.ship != player.ship || b.effect < 0) continue;
        if (TelcomEffects[b.effect].focus)
            shipsel_OnShipButton(b.effect);
        else
            telcom_FocusEffect(b.effect);
        break;
    }

    telcom_ClearHoldKeys();
    telcom_AddHoldKey(KEY_LEFT, EVENT_PREVIOUS);
    telcom_AddHoldKey(KEY_RIGHT, EVENT_NEXT);
    telcom_AddHoldKey(KEY_ENTER, EVENT_ACCEPT);
    bool last = false;
    while (!last) {
        GameSound.FrameStart(TelcomInGame);
        // Tested before the poll, so the closing pass still polls, draws and finishes its sound
        // frame.
        if (state->running != 1 || state->current_screen != TCSCREEN_SHIPSELECT) last = true;
        telcom_PollInput(state);
        TelComEvent event;
        while (telcom_NextScreenEvent(&event)) {
            // The arrows become Tab presses, which the next poll handles.
            if (event.event == EVENT_PREVIOUS) telcom_PostSystemEvent(TCSYS_PRESS_BUTTON, TCBUT_SHIFT_TAB, 0);
            if (event.event == EVENT_NEXT) telcom_PostSystemEvent(TCSYS_PRESS_BUTTON, TCBUT_TAB, 0);
            if (event.event == EVENT_ACCEPT) state->running = 0;
        }
        telcom_DrawFrame(true, false, 1);
        if (GameApp) GameApp->PumpMessages();
        if (telcom_EscapeDown()) state->running = 0;
        GameSound.FrameFinish();
    }
    state->running = 0;
    // Read before the page goes: clearing it takes the focus with the buttons.
    int chosen = shipsel_SelectedShip();
    telcom_ClearScreens(false);
    telcom_ShowPage(TELCOM_POWER_PAGE);
    telcom_SetScreenCallback(nullptr);
    player.ship = chosen;
    telcom_ClearHoldKeys();
}
