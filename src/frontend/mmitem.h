// The main menu's items: glowing captions whose glow brightens and dims through a small ring of pending
// animation events, and the window that owns them.
#pragma once

#include <cstdint>

#include "frontend/ui/uiwindow.h"

// The animation events of an item.
enum mmItemEvent : int { MMEVENT_NONE = 0, MMEVENT_RESET = 1, MMEVENT_BRIGHTEN = 2, MMEVENT_DIM = 3 };

constexpr int MM_EVENT_RING = 8;
// The pause between two steps of a brighten or dim, seconds.
constexpr float MM_GLOW_STEP = 0.075f;

class mmItem : public UIControl {
  public:
    ~mmItem() override;
    void Build(int id, int hotkey, int x, int y, const char *caption, int flags, int firstEvent);
    // Queues an event; an event pushed into a full ring is dropped (false).
    bool QueueEffect(int event);

    void Layout() override;
    void FocusLost() override;
    void FocusGained() override;
    void Paint() override;
    void ButtonPressed(int button) override;
    void ButtonReleased(int button) override;
    void Teardown() override;
    void Tick() override {}
    void Choose() override;

    const char *Text() const { return TextCopy; }
    int GlowAlpha() const { return Alpha; }
    int GlowPasses() const { return Passes; }
    int CurrentEvent() const { return Current; }
    // Events waiting in the ring.
    int Pending() const { return (Write - Read + MM_EVENT_RING) % MM_EVENT_RING; }

  private:
    char *TextCopy = nullptr;
    uint16_t Alpha = 0;
    int16_t Passes = 0;
    int Current = MMEVENT_NONE;
    int Ring[MM_EVENT_RING] = {};
    uint16_t Read = 0, Write = 0;
    uint32_t Color = 0xFFFFFF;
    float Delay = 0;
    float LastStep = 0;
};

// The window the items build themselves in and play their sounds through; none clears it.
void mm_SetItemPanel(UIPanel *panel);
UIPanel *mm_ItemPanel();

// The two menu sounds, looked up when the menu loads (-1 none).
extern int MenuSoundEnter, MenuSoundSelect;
// Plays a menu sound; with wait, returns once it stopped or 5 seconds passed.
void mm_PlayMenuSound(int sound, bool wait);
