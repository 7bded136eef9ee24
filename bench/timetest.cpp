// The time test of the sample demo ("halvorn3 -timetest", 640 x 480, uncapped) on the three renderers that
// draw into a window: OpenGL (Mesa's, off screen), -direct3d and -glide, one after the other on the same
// build and display, each reporting the frames per second of its fps.txt. The Direct3D figure should be
// at least half the OpenGL one, and the Glide figure at least 0.8 of the Direct3D one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The sample data set and the first-start settings, made once for every run.
struct Setup {
    fs::path root, data;
    bool ready = false;
    Setup() {
        const char *tmp = std::getenv("TMPDIR");
        root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("h3timetest-bench-" + std::to_string(getpid()));
        data = root / "data";
        fs::remove_all(root);
        fs::create_directories(root);
        // The content tool builds the data set with its recorded demo.
        if (std::system(("'" H3_MKCONTENT "' '" + data.string() + "' >/dev/null 2>&1").c_str()) != 0 ||
            !fs::is_regular_file(data / "demo" / "gg.dem")) {
            std::fprintf(stderr, "timetest bench: the sample data set was not built\n");
            return;
        }
        ready = std::system((Environment() + "'" H3_SEED "' >/dev/null").c_str()) == 0;
    }
    ~Setup() { fs::remove_all(root); }
    std::string Environment() const {
        return "cd '" + root.string() + "' && XDG_CONFIG_HOME='" + (root / "config").string() +
               "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ";
    }
    // The average of one time test on the renderer's option, or 0 when it did not run.
    double Run(const char *renderer) const {
        fs::remove(data / "fps.txt");
        std::string line = Environment() + "'" H3_BINARY "' -setdir '" + data.string() + "' -timetest " +
                           renderer + " -framecap 100000 </dev/null >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0) return 0;
        std::ifstream report(data / "fps.txt");
        double fps = 0;
        report >> fps;
        return fps;
    }
};

void BM_TimeTestOpenGlDirect3DGlide(benchmark::State &state) {
    static Setup setup;
    if (!setup.ready) {
        state.SkipWithError("no data set or settings");
        return;
    }
    double gl = 0, d3d = 0, glide = 0;
    for (auto _ : state) {
        gl = setup.Run("");
        d3d = setup.Run("-direct3d");
        glide = setup.Run("-glide");
    }
    if (gl <= 0 || d3d <= 0 || glide <= 0) state.SkipWithError("a time test did not run");
    state.counters["opengl_fps"] = gl;
    state.counters["direct3d_fps"] = d3d;
    state.counters["glide_fps"] = glide;
    state.counters["direct3d_per_opengl"] = gl > 0 ? d3d / gl : 0;
    state.counters["glide_per_direct3d"] = d3d > 0 ? glide / d3d : 0;
    double load[3] = {};
    if (getloadavg(load, 3) > 0) state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_TimeTestOpenGlDirect3DGlide)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
