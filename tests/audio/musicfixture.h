// Themes and their streams made in code, played on the sound library's fake device one frame at a time:
// the stream service, the music, then a tenth of a second mixed (kind 0).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/music/music.h"
#include "audio/music/sequencer.h"
#include "core/cfile/cfile.h"
#include "samples.h"
#include "testdir.h"
#include "writers/kmfwriter.h"
#include "writers/ksfwriter.h"

// A tone that is never near zero, so that silence in the output shows a gap.
inline std::vector<int16_t> MusicTone(size_t n, double step) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<int16_t>(6000 + 2500 * std::sin(static_cast<double>(i) * step));
    return s;
}

class MusicDevice : public FakeSound {
  protected:
    static constexpr int FRAME = 2205;

    void SetUp() override {
        FakeSound::SetUp();
        dir = TestDirectory("music");
        std::filesystem::create_directories(dir);
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.string().c_str(), nullptr));
        ASSERT_TRUE(Open(0));
        stream_AttachSoundLib(&ll);
    }
    void TearDown() override {
        music_FinishTheme();
        music_ChangeVolume(1.0f);
        music_Allow(false);
        seq.DropTheme();
        stream_CloseAll();
        stream_AttachSoundLib(nullptr);
        cfile_ClearSearchDirs();
        FakeSound::TearDown();
        std::filesystem::remove_all(dir);
    }
    // A 16-bit mono stream of that many samples in the search directory.
    void Stream(const char *name, size_t samples, double step = 0.05) {
        ASSERT_TRUE(
            h3writers::ksf_Write((dir / name).string(), h3writers::ksf_Encode(MusicTone(samples, step)), {}));
    }
    std::string Theme(const h3writers::KmfTheme &theme, const char *name = "t.kmf") {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(h3writers::kmf_Write(path, theme));
        return path;
    }
    // Left channel of a frame's mixing.
    std::vector<int16_t> MixFrame() {
        std::vector<int16_t> out = Mix(FRAME), left(FRAME);
        for (int i = 0; i < FRAME; i++)
            left[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i)];
        return left;
    }
    // One frame of the sequencer alone.
    std::vector<int16_t> SeqFrame() {
        stream_ServiceAll();
        seq.Tick(0.1f);
        return MixFrame();
    }
    // One frame of the game's music.
    std::vector<int16_t> GameFrame(MusicMoodRecord &mood) {
        stream_ServiceAll();
        mood.frameTime = 0.1f;
        music_Tick(&mood);
        return MixFrame();
    }

    std::filesystem::path dir;
    ThemeSequencer seq;
};
