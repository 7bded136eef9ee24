// The pilot configuration dialog and the binding pages of the controller menu laid out on the sample data
// set's art, font and texts: no gadget lies over another (the help lines, the rows of both columns and the
// option tabs included), and a row's caption ends before its buttons.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "content/strings.h"
#include "frontend/newui/newuibutton.h"
#include "frontend/pilotconfig.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "optionsfixture.h"

namespace {

struct Box {
    std::string what;
    int x, y, w, h;
};

bool Overlap(const Box &a, const Box &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string Describe(const Box &b) {
    char text[160];
    std::snprintf(text, sizeof text, "%s at %d, %d (%d x %d)", b.what.c_str(), b.x, b.y, b.w, b.h);
    return text;
}

// Every pair of boxes that overlap, one line each.
std::vector<std::string> Overlaps(const std::vector<Box> &boxes) {
    std::vector<std::string> found;
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++)
            if (Overlap(boxes[i], boxes[j])) found.push_back(Describe(boxes[i]) + " / " + Describe(boxes[j]));
    return found;
}

std::string Named(UIControl *g) {
    char text[64];
    std::snprintf(text, sizeof text, "gadget %d", g->Id);
    return text;
}

// The gadgets of the window on top that the player sees, in window coordinates; the arrows of lists and
// combo boxes are parts of them.
std::vector<Box> GadgetBoxes() {
    std::vector<Box> boxes;
    for (UIControl *g = DialogStage::Top()->FirstGadget; g; g = g->Next)
        if (g->W > 0 && g->H > 0 && !dynamic_cast<newuiSymbolButton *>(g))
            boxes.push_back({Named(g), g->X, g->Y, g->W, g->H});
    return boxes;
}

class DialogLayout : public OptionsHarness {
  protected:
    ShipInfo SavedShips[2];
    std::vector<std::string> Found;
    bool Looked = false;

    void SetUp() override {
        OptionsHarness::SetUp();
        if (HasFatalFailure()) return;
        // The sample's own texts in place of the numbered ones: their widths are what must fit.
        ASSERT_TRUE(h3writers::SaveBytes(Dir + "/h3.str", h3content::content_MainStringTable()));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        for (int i = 0; i < 2; i++)
            SavedShips[i] = Ships[i];
    }
    void TearDown() override {
        for (int i = 0; i < 2; i++)
            Ships[i] = SavedShips[i];
        OptionsHarness::TearDown();
    }
};

TEST_F(DialogLayout, ThePilotDialogsGadgetsAndPreviewsLieClearOfEachOther) {
    Ships[0] = ShipInfo{};
    Ships[1] = ShipInfo{};
    std::snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro-GL");
    Ships[0].used = 1;
    Ships[0].model_handle = -1;
    PilotProfile pilot;
    pilot.ChooseShip("Pyro-GL");
    ScriptIdle(2);
    ScriptDo([this] {
        std::vector<Box> boxes = GadgetBoxes();
        Looked = boxes.size() > 20;
        Found = Overlaps(boxes);
    });
    DialogStage::ClickGadget(UIID_CANCEL);
    EXPECT_FALSE(pilot_EditPilotDialog(&pilot));
    EXPECT_TRUE(Looked) << "the dialog's gadgets were seen";
    for (const std::string &line : Found)
        ADD_FAILURE() << line;
}

// The bitmaps an art item is drawn from: its own, or the pieces it was cut into.
std::set<int> HandlesOf(std::initializer_list<UIImageItem *> items) {
    std::set<int> handles;
    for (UIImageItem *item : items) {
        if (!item) continue;
        if (!item->IsChunked()) handles.insert(item->Bitmap());
        const ChunkedBitmap *c = item->ChunkedRecord();
        for (int i = 0; c && item->IsChunked() && i < c->columns * c->rows; i++)
            handles.insert(c->chunks[i]);
    }
    return handles;
}

// The first frame drawn: each function row paints its tiny button, the mark on it and its caption, then
// its first binding button. Whatever the row drew before that button must end where the button starts.
std::vector<std::string> CaptionsRunningIntoButtons(const std::vector<RecordedCall> &calls,
                                                    const std::set<int> &tiny, const std::set<int> &small,
                                                    int *rows) {
    std::vector<std::string> found;
    auto in = [](const std::set<int> &set, const RecordedCall &c) {
        return c.op == "DrawPolygon" && set.count(static_cast<int>(c.args[0])) > 0;
    };
    auto span = [](const RecordedCall &c, float *left, float *right) {
        for (const ViewPoint &p : c.points) {
            *left = std::min(*left, p.sx);
            *right = std::max(*right, p.sx);
        }
    };
    *rows = 0;
    size_t end = 0;
    while (end < calls.size() && calls[end].op != "Flip")
        end++;
    for (size_t i = 0; i < end; i++) {
        if (!in(tiny, calls[i])) continue;
        float drawnLeft = 1e9f, drawnRight = -1e9f, buttonLeft = 1e9f, unused = -1e9f;
        size_t j = i;
        for (; j < end && !in(small, calls[j]); j++)
            if (calls[j].op == "DrawPolygon") span(calls[j], &drawnLeft, &drawnRight);
        for (; j < end && in(small, calls[j]); j++)
            span(calls[j], &buttonLeft, &unused);
        (*rows)++;
        if (drawnRight > buttonLeft + 0.5f) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "a row's caption reaches x %.0f of the row, its first button starts at %.0f",
                          drawnRight, buttonLeft);
            found.push_back(line);
        }
        i = j;
    }
    return found;
}

TEST_F(DialogLayout, TheBindingPagesRowsCaptionsAndHelpLieClearOfEachOther) {
    Controller = ctl_CreateMapper(NUM_CONTROL_FUNCTIONS, ControlFunctionDefs);
    ASSERT_NE(Controller, nullptr);
    UIImageItem *art[4] = {newui_LoadBitmap("TinyButton.kgf"), newui_LoadBitmap("TinyButtonLit.kgf"),
                           newui_LoadBitmap("SmallButton.kgf"), newui_LoadBitmap("SmallButtonLit.kgf")};
    const std::set<int> tiny = HandlesOf({art[0], art[1]}), small = HandlesOf({art[2], art[3]});
    ASSERT_FALSE(tiny.empty() || small.empty());
    // The controller page, then the keyboard page: each looked at as built and as drawn.
    const int tabs[] = {11, 10};
    int looked = 0, drawnRows = 0;
    for (int tab : tabs) {
        OnPage(tab, [&looked, this](newuiPanedMenu *menu, newuiSheet *) {
            std::vector<Box> boxes;
            int rows = 0;
            // The option tabs along the bottom too.
            for (UIControl *g = menu->FirstGadget; g; g = g->Next) {
                if (g->W <= 0 || g->H <= 0) continue;
                boxes.push_back({Named(g), g->X, g->Y, g->W, g->H});
                rows += g->Id >= 4096 && g->Id < 4608;
            }
            looked += rows > 30;
            for (const std::string &line : Overlaps(boxes))
                Found.push_back(line);
            Rec.Clear();
        });
        ScriptIdle();
        ScriptDo([this, &tiny, &small, &drawnRows] {
            int rows = 0;
            for (const std::string &line : CaptionsRunningIntoButtons(Rec.Calls, tiny, small, &rows))
                Found.push_back(line);
            drawnRows += rows;
        });
        if (tab == 11) OnPage(11, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 10); });
    }
    OnPage(AnyPage, [](newuiPanedMenu *menu, newuiSheet *) { ClickTab(menu, 239); });
    ctlconfig_ControllerMenu(CTLCONFIG_PAGE_CONTROLLER);
    for (UIImageItem *item : art)
        newui_ReleaseBitmap(item);
    EXPECT_LT(IdleSleeps, MaxIdleSleeps) << "the menu was left";
    EXPECT_EQ(looked, 2) << "both binding pages were seen";
    EXPECT_GT(drawnRows, 60) << "the rows of both pages were drawn";
    for (const std::string &line : Found)
        ADD_FAILURE() << line;
}

} // namespace
