/*
 * Builds button, edit box, list and slider gadgets out of small art pieces and paints them by
 * laying those pieces side by side. The button, edit box and list first free any pieces they hold,
 * fetch new ones through Piece, and count how many repeating pieces cover the requested span. The
 * gadget's size is then rounded up to that whole number, so its edges meet the art exactly. Their
 * Paint methods walk the same pieces with the stored counts, so the counts and pieces must come
 * from the same Build or Layout.
 */
#include "frontend/newui/newuitiled.h"

#include "frontend/newui/newuicore.h"

namespace {

// The caller owns the returned item and must delete it. The chunked marker is tested before the
// plain handle; a place with neither still gives an item, just one with no bitmap set. Chunked art
// is passed by address, so it stays in the table.
UIImageItem *Piece(int place) {
    UIImageItem *item = new UIImageItem;
    const newuiArtPlace &p = newuiArtTable[place];
    if (p.handle == NEWUI_ART_CHUNKED)
        item->SetChunked(const_cast<ChunkedBitmap *>(&p.chunked));
    else if (p.handle > 0)
        item->SetBitmap(p.handle);
    return item;
}

// A null item counts as 0 wide, so the sums below need no checks of their own.
int WidthOf(UIImageItem *item) {
    return item ? item->PixelWidth() : 0;
}
int HeightOf(UIImageItem *item) {
    return item ? item->PixelHeight() : 0;
}

// Whole pieces needed to cover a span, none for a span of 0 or less.
int PiecesFor(int span, int piece) {
    // A piece of width 0 would divide by zero below, so it gives no pieces. Otherwise the division
    // rounds up: a span of 100 with pieces of 32 gives 131 / 32 = 4.
    if (span <= 0 || piece <= 0) return 0;
    return (span + piece - 1) / piece;
}

// The art places of the stretch button: left, middle, right for up, down and highlighted.
constexpr int StretchPlaces[3][3] = {{30, 27, 33}, {31, 28, 34}, {32, 29, 35}};

} // namespace

// Stretch button --------------------------------------------------------------------------------------------
newuiStretchButton::~newuiStretchButton() {
    FreePieces();
}

// Clearing each pointer after the delete lets Build and the destructor both call this without
// freeing a piece twice.
void newuiStretchButton::FreePieces() {
    for (auto &look : Pieces)
        for (UIImageItem *&p : look) {
            delete p;
            p = nullptr;
        }
}

void newuiStretchButton::Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h,
                               int flags) {
    FreePieces();
    for (int look = 0; look < 3; look++)
        for (int k = 0; k < 3; k++)
            Pieces[look][k] = Piece(StretchPlaces[look][k]);
    // UIF_AUTOSIZE is added whatever the caller passes, which makes Layout take the width from the
    // label rather than from w.
    UIPushButton::Build(window, id, item, x, y, w, h, flags | UIF_AUTOSIZE);
}

// The up pieces alone set the measurements, and Paint uses the resulting Middles for the pressed
// and highlighted looks too. The three looks therefore need matching piece widths, or the button's
// drawn width changes with its state.
void newuiStretchButton::Layout() {
    UIImageItem **up = Pieces[0];
    if (Flags & UIF_AUTOSIZE) {
        UIResItem *item = StateItems[State & 3];
        // The 10 extra pixels leave room around the label; a state without an item counts as an
        // empty label.
        W = (item ? item->PixelWidth() : 0) + 10;
    }
    int lw = WidthOf(up[0]), mw = WidthOf(up[1]), rw = WidthOf(up[2]);
    // With a label of 70, W is 80; ends of 10 and middles of 16 leave 60 to cover, so 4 middles
    // are used and W becomes 84.
    Middles = PiecesFor(W - lw - rw, mw);
    W = Middles * mw + lw + rw;
    H = 25;
    UIControl::Layout();
}

void newuiStretchButton::Paint() {
    // States other than highlighted and pressed fall back to the up look.
    int look = State == UI_BTN_HIGHLIGHT ? 2 : State == UI_BTN_PRESSED ? 1 : 0;
    UIImageItem **set = Pieces[look];
    int x = 0;
    ui_Image(set[0], x, 0, 255);
    x += WidthOf(set[0]);
    for (int i = 0; i < Middles; i++) {
        ui_Image(set[1], x, 0, 255);
        x += WidthOf(set[1]);
    }
    ui_Image(set[2], x, 0, 255);
    // The mask keeps the index within 0 to 3. The label is drawn after the pieces so that it lies
    // on top, centred by halves.
    if (UIResItem *item = StateItems[State & 3])
        item->PaintAt(W / 2 - item->PixelWidth() / 2, H / 2 - item->PixelHeight() / 2, UI_DRAW_PLAIN);
}

// Tiled edit box --------------------------------------------------------------------------------------------
newuiTileEdit::~newuiTileEdit() {
    FreePieces();
}

void newuiTileEdit::FreePieces() {
    delete Left;
    delete Centre;
    delete Right;
    Left = Centre = Right = nullptr;
}

void newuiTileEdit::Build(UIPanel *window, int id, int x, int y, int w, int, int flags) {
    FreePieces();
    Left = Piece(15);
    Centre = Piece(16);
    Right = Piece(17);
    int lw = WidthOf(Left), cw = WidthOf(Centre), rw = WidthOf(Right);
    // For w = 100, ends of 20 and centres of 16, the 60 left over needs 4 centres, and the box
    // becomes 104 wide.
    Centres = PiecesFor(w - lw - rw, cw);
    int width = Centres * cw + lw + rw;
    UIEdit::Build(window, id, x, y, width, HeightOf(Left), flags);
    // Text may run over the inner half of each end piece. In the 104-pixel example it spans 10 to
    // 94. The final width is used, not the requested w.
    SetTextArea(lw / 2, width - rw / 2, 0);
}

void newuiTileEdit::Paint() {
    int x = 0;
    ui_Image(Left, x, 0, 255);
    x += WidthOf(Left);
    for (int i = 0; i < Centres; i++) {
        ui_Image(Centre, x, 0, 255);
        x += WidthOf(Centre);
    }
    ui_Image(Right, x, 0, 255);
    // The text goes on after the tiles, which would otherwise cover it.
    DrawText();
}

// Tiled list ------------------------------------------------------------------------------------------------
newuiTileList::~newuiTileList() {
    FreePieces();
}

void newuiTileList::FreePieces() {
    for (UIImageItem *&p : Pieces) {
        delete p;
        p = nullptr;
    }
}

void newuiTileList::Build(UIPanel *window, int id, int x, int y, int w, int h, int flags) {
    FreePieces();
    // Places 18 to 25 hold top-left, top-right, bottom-right, bottom-left, top, right, bottom, left.
    const int order[8] = {18, 22, 19, 23, 20, 24, 21, 25};
    // The table stores corners and edges apart, while Pieces runs clockwise from the top-left
    // corner; order maps one to the other.
    for (int i = 0; i < 8; i++)
        Pieces[i] = Piece(order[i]);
    Pieces[8] = Piece(26);
    int tlw = WidthOf(Pieces[0]), tw = WidthOf(Pieces[1]), trw = WidthOf(Pieces[2]);
    int tlh = HeightOf(Pieces[0]), blh = HeightOf(Pieces[6]), lh = HeightOf(Pieces[7]);
    Cols = PiecesFor(w - tlw - trw, tw);
    // With h = 200, corners of 16 and side pieces of 32, 168 pixels remain, so 6 rows are used and
    // the height grows to 224.
    RowCount = PiecesFor(h - tlh - blh, lh);
    int width = Cols * tw + tlw + trw, height = RowCount * lh + tlh + blh;
    UIChoiceList::Build(window, id, x, y, width, height, flags);
    // Text starts halfway into the frame's left and top edges, and the clip mirrors those insets
    // on the right and bottom.
    int left = WidthOf(Pieces[7]) / 2, top = HeightOf(Pieces[1]) / 2;
    SetTextMargins(left, top);
    SetTextClip(left, top, width - left, height - top);
}

void newuiTileList::Paint() {
    // Draws one strip of the frame: an end piece, Cols middles, an end piece. Cols was counted
    // from the top piece's width, so the centre and bottom pieces must be as wide for the strips
    // to line up.
    auto row = [&](int y, UIImageItem *first, UIImageItem *middle, UIImageItem *last) {
        int x = 0;
        ui_Image(first, x, y, 255);
        x += WidthOf(first);
        for (int i = 0; i < Cols; i++) {
            ui_Image(middle, x, y, 255);
            x += WidthOf(middle);
        }
        ui_Image(last, x, y, 255);
    };
    int y = 0;
    row(y, Pieces[0], Pieces[1], Pieces[2]);
    y += HeightOf(Pieces[0]);
    for (int r = 0; r < RowCount; r++) {
        row(y, Pieces[7], Pieces[8], Pieces[3]);
        y += HeightOf(Pieces[7]);
    }
    row(y, Pieces[6], Pieces[5], Pieces[4]);
    // The base paints last, so the entries appear over the tiles.
    UIChoiceList::Paint();
}

// Tiled slider ----------------------------------------------------------------------------------------------
void newuiTileSlider::Build(UIPanel *window, int id, int x, int y, int flags) {
    UITrackBar::Build(window, id, x, y, 5, 5, flags);
    UIImageItem *knob = Piece(NEWUI_ART_SLIDER), *bar = Piece(NEWUI_ART_SLIDERBAR);
    ReplaceKnob(knob);
    ReplaceBar(bar);
    delete knob;
    delete bar;
    // The bar was built at a nominal 5 by 5 before its art was in place, so the layout is done
    // again with the new knob and bar.
    Layout();
}
