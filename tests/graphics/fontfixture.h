// A font table over a recording renderer (OpenGL's slot, which receives every text state call) and a
// fresh directory that the file layer searches for bare font names. Fatal errors throw FontFatal.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/cfile/cfile.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "renderfixture.h"
#include "writers/fontwriter.h"
#include "testdir.h"

struct FontFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FontTest : public RendererFixture {
  protected:
    std::string dir_;

    void SetUp() override {
        RendererFixture::SetUp();
        err_SetFatalHook([](const char *message) { throw FontFatal(message); });
        dir_ = MakeScratchDir("h3font");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(cfile_AddSearchDir(dir_.c_str(), nullptr));
        grfont_InitTable();
        Start(DRIVER_OPENGL);
        grtext_SetClipWindow(0, 0, 640, 480, 4);
        grtext_ClearQueue();
    }
    void TearDown() override {
        grtext_ClearQueue();
        grtext_EnableWordFilter(false);
        grfont_CloseAll();
        RendererFixture::TearDown();
        err_SetFatalHook(nullptr);
        err_Reset();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir_);
    }

    RecordingBackend &Gl() { return Of(DRIVER_OPENGL); }

    std::string Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(h3writers::SaveBytes(path, bytes));
        return path;
    }
    FontHandle Open(const std::string &name, const h3writers::FontFile &font) {
        return grfont_OpenFont(Put(name, h3writers::WriteFont(font)).c_str());
    }

    // A 1-bit font of solid glyphs first .. last, each w × h (a width table when widths is given).
    static h3writers::FontFile Solid(int first, int last, int w, int h, std::vector<int> widths = {}) {
        h3writers::FontFile f;
        f.first = first;
        f.last = last;
        f.maxWidth = w;
        f.height = h;
        if (!widths.empty()) {
            f.flags |= 0x02;
            f.widths = widths;
        }
        for (int ch = first; ch <= last; ch++) {
            int cw = widths.empty() ? w : widths[ch - first];
            h3writers::AppendMonoGlyph(f.glyphs, std::vector<std::string>(h, std::string(cw, '#')));
        }
        return f;
    }

    // What a message of a fatal error says, or "" when the call returned.
    template <typename F> static std::string FatalOf(F &&call) {
        try {
            call();
        } catch (const FontFatal &e) {
            return e.what();
        }
        return "";
    }
};
