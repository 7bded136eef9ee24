// The music sequencer and the game's music on writer-made themes and ksf streams, on the fake device.
#include <gtest/gtest.h>

#include <algorithm>

#include "musicfixture.h"

using namespace h3writers;

namespace {

// Works on the test's own seq and leaves the music_ calls out of it. Run only queues the idle
// section, which is why it checks next_section; the tests read running_section after they have
// ticked.
class Sequencer : public MusicDevice {
  protected:
    // Compiles the theme into the test's own sequencer and starts the idle section of region 0.
    void Run(const KmfTheme &theme) {
        // A failed ASSERT returns from Run alone, so the calling test goes on with whatever state
        // seq is left in.
        ASSERT_TRUE(seq.ReadThemeFile(Theme(theme).c_str()));
        seq.Begin();
        seq.SetRegion(0);
        seq.SelectSection(SONG_IDLE, false);
        ASSERT_NE(seq.next_section, nullptr);
    }
    // Wraps the lines in a single region with a single idle section. Each stream name serves
    // twice: "a" becomes the item "a.ksf$a", the file before the dollar sign and the name that
    // llpt asks for after it.
    static KmfTheme Idle(std::vector<KmfLine> body, std::vector<std::string> streams = {}) {
        KmfTheme t;
        for (const std::string &s : streams)
            t.Item("stream", s + ".ksf$" + s);
        t.Item("region").Item("section", "idle");
        for (KmfLine &l : body)
            t.Line(std::move(l));
        t.Item("endsection").Item("endregion");
        return t;
    }
    // Counting empties the ring, so a second call straight afterwards gives 0.
    int Events() {
        int n = 0;
        ThemeEvent e;
        while (seq.TakeEvent(&e))
            n++;
        return n;
    }
};

TEST_F(Sequencer, AnIfiLineThatDoesNotMatchSkipsThroughItsEndif) {
    struct Case {
        const char *seti;
        int counterAfterTwoFrames;
    };
    // With seti 1 the ifi 2 line is skipped whole and only the last inci counts: 1 + 1 = 2. With
    // seti 2 it runs: 7, then 8 from its own inci, then 9 from the one after it.
    for (const Case c : {Case{"1", 2}, Case{"2", 9}}) {
        Run(Idle({{{"seti", c.seti}}, {{"ifi", "2"}, {"seti", "7"}, {"inci"}}, {{"inci"}}, {{"wait"}}}));
        seq.Tick(0.1f);
        seq.Tick(0.1f);
        ASSERT_NE(seq.running_section, nullptr);
        EXPECT_EQ(seq.running_section->counter, c.counterAfterTwoFrames) << c.seti;
        EXPECT_FALSE(seq.running_section->condition) << "cleared at the end of every run";
        // The next case compiles its theme into the same seq, so this one is dropped first.
        seq.DropTheme();
    }
}

TEST_F(Sequencer, AStreamThatCannotOpenRaisesSwitchPointsAndAFourthEventIsLost) {
    // No Stream call writes gone.ksf, so the name is in the theme's table while the file behind it
    // does not exist.
    Run(Idle({{{"lplc", "1"}, {"llpt", "gone"}, {"play"}}, {{"label", "w"}, {"bnif", "w"}}, {{"goto", "w"}}},
             {"gone"}));
    for (int i = 0; i < 3; i++)
        SeqFrame();
    EXPECT_TRUE(seq.running_section->stream_failed);
    EXPECT_EQ(seq.PlayingInfo(nullptr), std::string("gone.ksf")) << "the failed play goes on at once";
    // bnif raises a switch point every other frame and moves on.
    for (int i = 0; i < 8; i++)
        SeqFrame();
    ThemeEvent e;
    // Eight frames with a switch point every other frame raise four events, one more than fits.
    // One is taken here and Events finds the other two.
    ASSERT_TRUE(seq.TakeEvent(&e));
    EXPECT_EQ(e.code, THEME_EVENT_SWITCH);
    EXPECT_EQ(e.song_type, SONG_IDLE);
    EXPECT_EQ(Events(), 2) << "the ring holds three";
    SeqFrame();
    SeqFrame();
    // The ring was emptied above, so the one event that these two frames raise is kept.
    EXPECT_EQ(Events(), 1);
}

TEST_F(Sequencer, AStreamNotInTheTableStartsTheOneInTheSlotAgain) {
    Stream("a.ksf", 3000);
    // The theme lists only "a", so llpt "nothere" finds no entry and loaded_file ends up null. The
    // play after it still acts on the slot, which holds a.
    Run(Idle({{{"lplc", "1"}, {"llpt", "a"}, {"play"}},
              {{"label", "w"}, {"bnif", "w"}},
              {{"llpt", "nothere"}, {"play"}},
              {{"label", "v"}, {"bnif", "v"}}},
             {"a"}));
    SeqFrame();
    SeqFrame();
    // The reference stays on this one player, so start_count is followed on the same object
    // through the restart.
    StreamPlayer &a = seq.slots[seq.current_slot].player;
    EXPECT_NE(a.State(), STREAM_CLOSED);
    EXPECT_EQ(a.start_count, 1);
    int frames = 0;
    // The limit of 20 frames makes a restart that never comes fail at the check below and not hang
    // the test.
    while (a.start_count < 2 && frames++ < 20)
        SeqFrame();
    EXPECT_EQ(a.start_count, 2) << "started again once it was idle";
    EXPECT_EQ(seq.running_section->loaded_file, nullptr);
    EXPECT_EQ(seq.PlayingInfo(nullptr), nullptr);
    // A player that is loaded but not playing is in STREAM_READY, so this tells a real second
    // start from a mere reload.
    EXPECT_NE(a.State(), STREAM_READY);
}

// The second stream is loaded beside the first and starts itself in the frame the first one stops.
TEST_F(Sequencer, AHandOverStartsTheSecondSlotInTheFrameTheFirstStops) {
    Stream("a.ksf", 30000, 0.05);
    Stream("b.ksf", 30000, 0.11);
    Run(Idle({{{"lplc", "1"}, {"llpt", "a"}, {"play"}},
              {{"label", "w"}, {"bnif", "w"}},
              {{"llpt", "b"}, {"play"}},
              {{"label", "v"}, {"bnif", "v"}}},
             {"a", "b"}));
    // Loaded in the first frame, started in the second.
    std::vector<int16_t> out = SeqFrame();
    SeqFrame();
    MusicStreamSlot *first = seq.running_section->slot;
    // The stream that follows is expected in whichever of the two slots the first one did not
    // take.
    MusicStreamSlot *second = &seq.slots[first == &seq.slots[0] ? 1 : 0];
    int stoppedAt = -1, startedAt = -1;
    // The frame is spelled out so that the states can be read between its steps. The first slot is
    // read after the service and before the tick, the second after the tick; equal numbers
    // therefore mean that the tick answered the stop within the same frame.
    for (int frame = 1; frame < 60 && startedAt < 0; frame++) {
        stream_ServiceAll();
        if (stoppedAt < 0 && first->player.State() == STREAM_READY) stoppedAt = frame;
        seq.Tick(0.1f);
        const int16_t s = second->player.State();
        // A stream whose last data is already buffered goes straight to STREAM_ENDING, so that
        // state counts as started too.
        if (s == STREAM_PLAYING || s == STREAM_ENDING) startedAt = frame;
        const std::vector<int16_t> step = MixFrame();
        out.insert(out.end(), step.begin(), step.end());
    }
    // Both numbers begin at -1. Without this check the equality below would also hold if neither
    // the stop nor the start had been seen.
    ASSERT_GT(stoppedAt, 0);
    EXPECT_EQ(startedAt, stoppedAt);
    EXPECT_EQ(seq.running_section->slot, second);
    EXPECT_EQ(first->player.State(), STREAM_CLOSED) << "the old slot is closed once stopped";
    EXPECT_EQ(seq.PlayingInfo(nullptr), std::string("b.ksf"));
    // From the first sound to the end, no silence as long as a frame.
    const auto begin = std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
    // A run falls back to 0 at the first value that is not zero, so single zero crossings of the
    // tone do not add up to a gap.
    int run = 0, longest = 0;
    for (auto it = begin; it != out.end(); ++it) {
        run = *it == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, FRAME);
    EXPECT_GT(static_cast<int>(out.end() - begin), 30000);
}

// The game's music over a theme of two regions.
class GameMusic : public MusicDevice {
  protected:
    void SetUp() override {
        MusicDevice::SetUp();
        Stream("a.ksf", 26000);
        Stream("b.ksf", 26000, 0.09);
        Stream("s.ksf", 8000, 0.2);
        KmfTheme t;
        // Region 0 plays a when idle and has a death section with s.ksf, which the theme knows as
        // "sting". Region 1 plays b and has an idle section only. The bnif loops keep raising the
        // switch points at which a region request can be taken.
        t.Item("stream", "a.ksf$a").Item("stream", "b.ksf$b").Item("stream", "s.ksf$sting");
        t.Item("region").Item("section", "idle");
        t.Line({{"lplc", "0"}, {"llpt", "a"}, {"play"}}).Line({{"label", "w"}, {"bnif", "w"}});
        t.Item("endsection");
        t.Item("section", "death").Line({{"lplc", "1"}, {"llpt", "sting"}, {"play"}}).Item("endsection");
        t.Item("endregion");
        t.Item("region").Item("section", "idle");
        t.Line({{"lplc", "0"}, {"llpt", "b"}, {"play"}}).Line({{"label", "w"}, {"bnif", "w"}});
        t.Item("endsection").Item("endregion");
        path = Theme(t);
        music_Allow(true);
    }
    // PlayingInfo gives null when nothing is loaded, and a std::string must not be built from
    // null, so that case becomes an empty string.
    std::string Playing() {
        const char *f = theme_sequencer.PlayingInfo(nullptr);
        return f ? f : "";
    }

    std::string path;
    // Carries values both ways through GameFrame: the tests set playerDead, robotCount and
    // levelStarted, and read back songType and quietTime. It starts zeroed, which means alive and
    // no robots.
    MusicMoodRecord mood{};
};

TEST_F(GameMusic, AThemeBegunAtVolumeZeroWaitsForTheVolume) {
    music_ChangeVolume(0.0f);
    music_BeginTheme(path.c_str());
    EXPECT_FALSE(music_Active());
    // A frame at volume zero must leave the theme unstarted. It is the change to 0.7 below that
    // makes the music active, without a second music_BeginTheme.
    GameFrame(mood);
    EXPECT_EQ(theme_sequencer.running_section, nullptr);
    music_ChangeVolume(0.7f);
    EXPECT_TRUE(music_Active());
    GameFrame(mood);
    GameFrame(mood);
    ASSERT_NE(theme_sequencer.running_section, nullptr);
    EXPECT_EQ(theme_sequencer.running_section->song_type, SONG_IDLE);
    EXPECT_EQ(theme_sequencer.running_section->region, 0);
    EXPECT_EQ(mood.songType, SONG_IDLE);
    EXPECT_EQ(Playing(), "a.ksf");
    EXPECT_FLOAT_EQ(theme_sequencer.slots[theme_sequencer.current_slot].player.volume, 0.7f);
    music_ChangeVolume(0.0f);
    EXPECT_FALSE(music_Active());
    // Turning the volume to zero closes both slots at once; no frame is needed in between.
    EXPECT_EQ(theme_sequencer.slots[0].player.State(), STREAM_CLOSED);
    EXPECT_EQ(theme_sequencer.slots[1].player.State(), STREAM_CLOSED);
}

TEST_F(GameMusic, ARegionRequestIsTakenAtTheNextSwitchPoint) {
    music_BeginTheme(path.c_str());
    ASSERT_TRUE(music_Active());
    GameFrame(mood);
    GameFrame(mood);
    EXPECT_EQ(music_CurrentRegion(), 0);
    music_RequestRegion(0, false);
    EXPECT_EQ(music_RequestedRegion(), -1) << "the region it is in";
    // Past the loop-start switch point, then ask.
    for (int i = 0; i < 3; i++)
        GameFrame(mood);
    music_RequestRegion(1, false);
    EXPECT_EQ(music_RequestedRegion(), 1);
    // Counts the frames the request waits. The loop gives up after 60, and the region check after
    // it then fails.
    int frames = 0;
    bool heardA = false;
    while (music_CurrentRegion() != 1 && frames++ < 60) {
        GameFrame(mood);
        // Remembers that a was still playing while the request was pending, since by the end of
        // the loop b has replaced it.
        heardA = heardA || Playing() == "a.ksf";
    }
    EXPECT_GT(frames, 3) << "not at once";
    EXPECT_TRUE(heardA);
    EXPECT_EQ(music_CurrentRegion(), 1);
    EXPECT_EQ(music_RequestedRegion(), -1);
    EXPECT_EQ(Playing(), "b.ksf");
    // With now, at once.
    music_RequestRegion(0, true);
    // Two frames are enough here, where the request without now had to wait for more than three.
    GameFrame(mood);
    GameFrame(mood);
    EXPECT_EQ(Playing(), "a.ksf");
    EXPECT_EQ(music_CurrentRegion(), 0);
}

TEST_F(GameMusic, ARequestIsTakenWhenTheIdleSectionEnds) {
    // This idle section has no bnif loop, so the request can only be taken when a has played out
    // and the section ends. The theme gets its own file name, which leaves the fixture's theme as
    // it is.
    KmfTheme t;
    t.Item("stream", "a.ksf$a").Item("stream", "b.ksf$b");
    t.Item("region")
        .Item("section", "idle")
        .Line({{"lplc", "1"}, {"llpt", "a"}, {"play"}})
        .Item("endsection");
    t.Item("endregion");
    t.Item("region").Item("section", "idle").Line({{"lplc", "0"}, {"llpt", "b"}, {"play"}}).Item("wait");
    t.Item("endsection").Item("endregion");
    music_BeginTheme(Theme(t, "ends.kmf").c_str());
    GameFrame(mood);
    music_RequestRegion(1, false);
    int frames = 0;
    while (music_CurrentRegion() != 1 && frames++ < 60)
        GameFrame(mood);
    EXPECT_GT(frames, 5);
    EXPECT_EQ(Playing(), "b.ksf");
    EXPECT_EQ(music_SongType(), SONG_IDLE);
}

TEST_F(GameMusic, DeathSwitchesToTheStingAtOnceAndLivingBackToIdle) {
    music_BeginTheme(path.c_str());
    for (int i = 0; i < 30; i++)
        GameFrame(mood);
    // Each frame adds 0.1 s, so thirty of them make about 3 s of quiet.
    EXPECT_GT(mood.quietTime, 2.5f);
    mood.playerDead = 1;
    GameFrame(mood);
    EXPECT_EQ(mood.songType, SONG_DEATH);
    // The song type changes in the frame that sees the death; the sting is looked for one frame
    // later.
    GameFrame(mood);
    EXPECT_EQ(Playing(), "s.ksf");
    EXPECT_EQ(theme_sequencer.slots[theme_sequencer.current_slot].player.start_count, 1);
    EXPECT_EQ(theme_sequencer.slots[1 - theme_sequencer.current_slot].player.State(), STREAM_CLOSED)
        << "the idle stream is cut";
    for (int i = 0; i < 20; i++)
        GameFrame(mood);
    EXPECT_EQ(mood.songType, SONG_DEATH);
    mood.playerDead = 0;
    GameFrame(mood);
    EXPECT_EQ(mood.songType, SONG_IDLE);
    GameFrame(mood);
    EXPECT_EQ(Playing(), "a.ksf");
    // Two frames have passed since playerDead was cleared, yet only one step of 0.1 s is counted:
    // the frame that returns to idle starts from 0.
    EXPECT_NEAR(mood.quietTime, 0.1f, 1e-4) << "the quiet time starts again";
}

TEST_F(GameMusic, RegisterFiveCountsWholeQuietSeconds) {
    music_BeginTheme(path.c_str());
    struct Step {
        int frames;
        uint8_t robots;
        uint8_t starting;
        int register5;
    };
    // The steps run in order on one theme, so each starts from the quiet time the last one left.
    // Eleven frames make 1.1 s, which is past one whole second and gives 1.
    const Step steps[] = {
        {25, 0, 0, 2}, // 2.5 s
        {1, 1, 0, 0},  // fighting starts
        {30, 1, 0, 0}, // and goes on: no quiet
        {11, 0, 0, 1}, // it stops: counting from 0 again
        {1, 0, 1, 0},  // a level start resets it
    };
    for (const Step &s : steps) {
        mood.robotCount = s.robots;
        mood.levelStarted = s.starting;
        for (int i = 0; i < s.frames; i++)
            GameFrame(mood);
        EXPECT_EQ(theme_sequencer.registers[5], s.register5) << s.frames << " " << int(s.robots);
        EXPECT_EQ(theme_sequencer.registers[1], 0);
    }
}

TEST_F(GameMusic, AMissingThemeLeavesMusicInactiveAndFinishingDropsIt) {
    // No file of this name is written. The failed begin must leave songType untouched and must not
    // keep the real theme below from loading.
    music_BeginTheme((dir / "absent.kmf").string().c_str());
    EXPECT_FALSE(music_Active());
    GameFrame(mood);
    EXPECT_EQ(mood.songType, 0);
    music_BeginTheme(path.c_str());
    GameFrame(mood);
    GameFrame(mood);
    EXPECT_EQ(Playing(), "a.ksf");
    music_FinishTheme();
    EXPECT_FALSE(music_Active());
    EXPECT_FALSE(theme_sequencer.loaded);
    EXPECT_EQ(theme_sequencer.PlayingInfo(nullptr), nullptr);
    EXPECT_EQ(theme_sequencer.slots[0].player.State(), STREAM_CLOSED);
    EXPECT_EQ(theme_sequencer.slots[1].player.State(), STREAM_CLOSED);
}

} // namespace
