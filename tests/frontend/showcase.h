// A window holding one of each gadget of the older UI library, for the pictures and the random drive.
#pragma once

#include <string>
#include <vector>

#include "frontend/ui/uiconsole.h"
#include "frontend/ui/uiedit.h"
#include "frontend/ui/uigadgets.h"
#include "frontend/ui/uilist.h"
#include "frontend/ui/uiwindow.h"

// Puts one window with its gadgets in a known state, so that pictures of it and random input start
// from the same place. Build makes the window first because each gadget takes its address as
// parent, then lays them out at fixed coordinates and fills them with fixed text. Dispose
// withdraws the window before disposing of it, and makes no call on the single gadgets.
struct Showcase {
    UIPanel Window;
    UITextItem Text{"PUSH", 0xE0E0E0, 255};
    UITextItem Normal{"HOT AREA", 0x80C0FF, 255}, Lit{"HOT AREA", 0xFFFFFF, 255};
    UIRectItem Backdrop{0x202838, 255};
    UIPushButton Button, Cancel;
    UIOptionButton Radio[2];
    UIToggleButton Check;
    UILabel Label;
    UIFitLabel Fit;
    UIProgressBar Progress;
    UIHotArea Hot;
    UITrackBar Track;
    UIChoiceList List;
    std::vector<UITextItem> Entries;
    UIConsole Console;
    UIEdit Edit, Number;

    void Build(FontHandle font) {
        Window.Build(0, 0, 600, 440, UIW_CENTER);
        // The background in place after the window's Build is deleted before its pointer is
        // overwritten. A clone goes in, because a pointer held there may be deleted and Backdrop
        // is a member.
        delete Window.Background;
        Window.Background = Backdrop.Clone();
        Button.Build(&Window, 1, &Text, 20, 20, 100, 24, 0);
        UITextItem cancel("CANCEL");
        Cancel.Build(&Window, 239, &cancel, 130, 20, 100, 24, 0);
        UITextItem r0("FIRST"), r1("SECOND"), check("CHECK");
        Radio[0].Build(&Window, nullptr, 2, &r0, 20, 60, 120, 20, 0);
        Radio[1].Build(&Window, &Radio[0], 3, &r1, 20, 84, 120, 20, 0);
        Check.Build(&Window, 4, &check, 20, 112, 120, 20, 0);
        UITextItem label("LABEL", 0xFFFF80, 255), fit("FITTED", 0x80FF80, 255);
        Label.Build(&Window, &label, 20, 140, 100, 16, UIF_BORDER);
        Fit.BuildAt(&Window, &fit, 130, 140, 0);
        Progress.Build(&Window, 20, 166, 202, 12, 0);
        Progress.ShowFraction(0.4f);
        Hot.Build(&Window, 5, 0, &Normal, &Lit, 20, 190, 1, 1, UIF_AUTOSIZE);
        Track.Build(&Window, 6, 20, 214, 216, 16, 0);
        Track.SetSteps(10);
        Track.Position = 3;
        List.Build(&Window, 7, 260, 20, 200, 120, UIF_BORDER);
        const char *names[] = {"DELTA", "ALPHA", "ECHO",   "BRAVO", "FOXTROT", "CHARLIE", "GOLF",
                               "HOTEL", "INDIA", "JULIET", "KILO",  "LIMA",    "MIKE"};
        Entries.clear();
        Entries.reserve(std::size(names));
        for (const char *n : names)
            Entries.emplace_back(n, 0xC0C0FF, 255);
        // The addresses are taken in a second loop, once the vector has its final thirteen items,
        // so no growth can move an item already handed to the list.
        for (UITextItem &e : Entries)
            List.InsertEntry(&e);
        List.ChooseIndex(1);
        Console.Build(&Window, 8, 260, 160, font, 30, 5, UIF_BORDER);
        Console.AppendText(0xFFFFFF, "CONSOLE LINE ONE");
        // The text brings its own line break, and its 47 characters exceed the 30 passed to the
        // console's Build.
        Console.AppendText(0x40FF40, "\nA GREEN LINE THAT IS LONG ENOUGH TO WRAP AROUND");
        Edit.Build(&Window, 9, 20, 250, 200, 20, UIF_BORDER);
        Edit.AssignText("EDIT ME");
        Number.Build(&Window, 10, 20, 280, 100, 20, static_cast<int>(UIF_BORDER) | UIF_EDIT_DIGITS);
        Number.SetMaxLength(6);
        Number.AssignText("42");
    }
    void Dispose() {
        Window.Withdraw();
        Window.Dispose();
    }
};
