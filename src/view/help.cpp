/*
 * Shows a modal window of game keys and what they do, its texts taken by string number from a
 * table. The rows are counted first, so the left pass (keys) and the right pass (meanings) place
 * the same number of labels. The hotkey and the button share one result, and the window is run
 * again until that result comes back.
 */
#include "view/help.h"

#include "core/localization.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"

namespace {

// String numbers of the rows: a key, then what it does. The table ends at the first number of 0 or less.
const int KeyTexts[][2] = {
    {105, 106}, {354, 355}, {356, 357}, {103, 104}, {101, 102}, {358, 359}, {390, 391},
    {397, 398}, {894, 893}, {892, 891}, {738, 739}, {745, 746}, {109, 110}, {107, 108},
    {99, 100},  {360, 361}, {362, 363}, {111, 114}, {112, 116}, {736, 737}, {734, 735},
};
constexpr int TableRows = sizeof KeyTexts / sizeof KeyTexts[0];

constexpr int CloseResult = 239;
constexpr int KeyF1 = 59;

int RowCount() {
    int rows = 0;
    while (rows < TableRows && KeyTexts[rows][0] > 0 && KeyTexts[rows][1] > 0)
        rows++;
    return rows;
}

} // namespace

void help_ShowKeysWindow() {
    trace_Record("help_ShowKeysWindow");
    if (!newui_CanAsk()) return;
    int rows = RowCount();

    newuiFramedWindow window;
    window.Build(loc_StringById(98), 0, 0, 448, 384, 0);
    window.AddHotkey(KeyF1, CloseResult);
    newuiSheet *sheet = window.PageSheet();
    for (int column = 0; column < 2; column++) {
        sheet->PutLabel(nullptr, column == 0 ? 30 : 130, 10);
        for (int row = 0; row < rows; row++)
            sheet->PutPrintfLabel("%s", loc_StringById(KeyTexts[row][column]));
    }
    sheet->PutLabel(nullptr, 288, 288);
    sheet->PutButton(loc_StringById(3), CloseResult);

    window.Display();
    int result;
    // Other results just run the window again; -2 ends the loop too, and both ways lead to the
    // same Withdraw and Dispose.
    do {
        result = window.RunModal();
    } while (result != CloseResult && result != -2);
    window.Withdraw();
    window.Dispose();
}
