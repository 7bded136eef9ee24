// Four gadgets of the older library dressed in the frame art (the art table, not the bitmap cache): a
// stretch button of left, middle and right pieces, a tiled edit box, a tiled list and a tiled slider. They
// behave as their bases and only size and draw themselves from pieces; the pieces are theirs, the bitmaps
// the art table's.
#pragma once

#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"

class newuiStretchButton : public UIPushButton {
  public:
    ~newuiStretchButton() override;
    void Build(UIPanel *window, int id, UIResItem *item, int x, int y, int w, int h, int flags);
    int MiddleCount() const { return Middles; }

    void Layout() override;
    void Paint() override;

  private:
    void FreePieces();
    // Up, down and highlighted; left, middle and right of each.
    UIImageItem *Pieces[3][3] = {};
    int Middles = 0;
};

class newuiTileEdit : public UIEdit {
  public:
    ~newuiTileEdit() override;
    // The height is the left piece's; h is not used.
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    int CentreCount() const { return Centres; }

    void Paint() override;

  private:
    void FreePieces();
    UIImageItem *Left = nullptr, *Centre = nullptr, *Right = nullptr;
    int Centres = 0;
};

class newuiTileList : public UIChoiceList {
  public:
    ~newuiTileList() override;
    void Build(UIPanel *window, int id, int x, int y, int w, int h, int flags);
    int Columns() const { return Cols; }
    int Rows() const { return RowCount; }

    void Paint() override;

  private:
    void FreePieces();
    // Top-left, top, top-right, right, bottom-right, bottom, bottom-left, left, centre.
    UIImageItem *Pieces[9] = {};
    int Cols = 0, RowCount = 0;
};

class newuiTileSlider : public UITrackBar {
  public:
    void Build(UIPanel *window, int id, int x, int y, int flags);
};
