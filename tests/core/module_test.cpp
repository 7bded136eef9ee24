/*
 * Checks how the module loader turns a name into a file name, opens the file, looks up a function
 * and reports failures. Small libraries built beside the tests serve as the modules. A failed call
 * returns false or null and leaves a code that dll_TakeError hands out once, so the tests read it
 * straight after the call that set it. The relative-name test changes the working directory and
 * therefore runs in a process of its own.
 */
#include "core/modules/module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "testdir.h"

namespace {
// The probe's path without its extension: the loader adds ".so" for a bare or ".dll" name.
std::string probeStem() {
    std::string path = H3_PROBE_MODULE;
    // Cuts exactly three characters, so H3_PROBE_MODULE has to end in ".so".
    return path.substr(0, path.size() - 3);
}

class ModuleLoader : public ::testing::Test {
  protected:
    // Taking the error also clears it, so a code left by an earlier test cannot be mistaken for
    // this one's.
    void SetUp() override { dll_TakeError(); }
};
} // namespace

TEST(ModuleFileName, Extensions) {
    // A ".dll" ending in either case is replaced, while ".so", ".h3m" and ".H3C" stay. Only a dot
    // after the last slash or backslash counts: "/opt/v1.2/ivibe" has no extension and gains
    // ".so".
    struct Case {
        const char *name, *want;
    } cases[] = {
        {"gamedll", "gamedll.so"},
        {"x.so", "x.so"},
        {"X.DLL", "X.so"},
        {"glide2x.dll", "glide2x.so"},
        {"netgames\\mode.h3m", "netgames\\mode.h3m"},
        {"/opt/h3/conn.H3C", "/opt/h3/conn.H3C"},
        {"/opt/v1.2/ivibe", "/opt/v1.2/ivibe.so"},
        {"dir.d\\name", "dir.d\\name.so"},
    };
    for (const Case &c : cases) {
        char out[260];
        EXPECT_TRUE(dll_MakeFileName(c.name, out, sizeof out)) << c.name;
        EXPECT_STREQ(out, c.want) << c.name;
    }
    // A result that does not fit is refused, not cut into another file's name.
    char small[8] = "junk";
    // "gamedll.so" needs 11 bytes with its terminator and is refused; "game.so" needs exactly the
    // 8 there are.
    EXPECT_FALSE(dll_MakeFileName("gamedll", small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(dll_MakeFileName("game", small, sizeof small));
    EXPECT_STREQ(small, "game.so");
}

TEST_F(ModuleLoader, OpensBindsAndCalls) {
    // Engine paths may use backslashes and any case; the loader finds the file on disk.
    std::string engine = probeStem();
    for (char &c : engine)
        if (c == '/') c = '\\';
    std::string file = engine.substr(engine.rfind('\\') + 1);
    // Only the file name changes case; the folders keep theirs.
    for (char &c : file)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string shouted = engine.substr(0, engine.rfind('\\') + 1) + file + ".DLL";
    for (std::string name :
         {std::string(H3_PROBE_MODULE), probeStem(), probeStem() + ".dll", engine, shouted}) {
        DllHandle h;
        ASSERT_TRUE(dll_Open(&h, name.c_str(), 0)) << name;
        // Decorated lookups fail on this platform and fall through to the plain name.
        for (int bytes : {8, 0, 255, 0x1FF}) {
            auto add = reinterpret_cast<int (*)(int, int)>(dll_LookupSymbol(&h, "probe_Add", bytes));
            ASSERT_NE(add, nullptr) << name << " " << bytes;
            EXPECT_EQ(add(2, 3), 5);
        }
        // The fall-through to the plain name leaves no error code behind.
        EXPECT_EQ(dll_TakeError(), 0);
        EXPECT_TRUE(dll_Close(&h));
        EXPECT_EQ(h.module, nullptr);
    }
}

TEST_F(ModuleLoader, FailureCodes) {
    DllHandle h, empty;
    ASSERT_TRUE(dll_Open(&h, H3_PROBE_MODULE, 0));

    // The code tells the cases apart: 255 for a name that is missing or null, 4 for a handle with
    // nothing open, 5 for a null handle.
    EXPECT_EQ(dll_LookupSymbol(&h, "probe_Missing", 0), nullptr);
    EXPECT_EQ(dll_TakeError(), 255);
    EXPECT_EQ(dll_LookupSymbol(&h, nullptr, 0), nullptr);
    EXPECT_EQ(dll_TakeError(), 255);
    EXPECT_EQ(dll_LookupSymbol(&empty, "probe_Add", 0), nullptr);
    EXPECT_EQ(dll_TakeError(), 4);
    EXPECT_EQ(dll_LookupSymbol(nullptr, "probe_Add", 0), nullptr);
    EXPECT_EQ(dll_TakeError(), 5);
    EXPECT_TRUE(dll_Close(&h));

    EXPECT_FALSE(dll_Close(&empty));
    EXPECT_EQ(dll_TakeError(), 255);
    // The second read gives 0 because the first one took the code.
    EXPECT_EQ(dll_TakeError(), 0);
    EXPECT_FALSE(dll_Close(nullptr));
    EXPECT_EQ(dll_TakeError(), 5);

    EXPECT_FALSE(dll_Open(nullptr, H3_PROBE_MODULE, 0));
    EXPECT_EQ(dll_TakeError(), 5);
    h.module = reinterpret_cast<void *>(1);
    EXPECT_FALSE(dll_Open(&h, nullptr, 0));
    EXPECT_EQ(dll_TakeError(), 255);
}

TEST_F(ModuleLoader, OpenFailures) {
    std::string scratch = MakeScratchDir("h3module");
    ASSERT_FALSE(scratch.empty());
    const char *dir = scratch.c_str();
    std::string text = std::string(dir) + "/text.so";
    FILE *f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a library\n", f);
    std::fclose(f);

    struct Case {
        std::string name;
        int code;
    } cases[] = {
        {text, 1},
        {H3_PROBE_NEEDS_MODULE, 2},
        {std::string(dir) + "/absent", 255},
    };
    for (const Case &c : cases) {
        DllHandle h;
        // A made-up non-null pointer shows that a failed open clears the handle; starting from
        // null, the check below would prove nothing.
        h.module = reinterpret_cast<void *>(1);
        EXPECT_FALSE(dll_Open(&h, c.name.c_str(), 0)) << c.name;
        EXPECT_EQ(h.module, nullptr) << c.name;
        EXPECT_EQ(dll_TakeError(), c.code) << c.name;
    }
    std::remove(text.c_str());
    rmdir(dir);
}

// The probe exists under its bare and relative names in its own directory, but those are never
// searched for. The working directory changes, so this runs in a child.
TEST_F(ModuleLoader, RelativeNamesAreRefused) {
    std::string probe = H3_PROBE_MODULE;
    std::string folder = probe.substr(0, probe.rfind('/'));
    std::string file = probe.substr(probe.rfind('/') + 1);
    auto child = [&] {
        // Each exit status names the step that went wrong: 100 for the directory change, 101 for a
        // name that opened, 102 for a wrong error code. Status 0 needs both names refused with
        // 255.
        if (chdir(folder.c_str()) != 0) std::_Exit(100);
        int codes = 0;
        for (std::string name : {file, "./" + file}) {
            DllHandle h;
            if (dll_Open(&h, name.c_str(), 0)) std::_Exit(101);
            codes += dll_TakeError() == 255;
        }
        std::_Exit(codes == 2 ? 0 : 102);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
