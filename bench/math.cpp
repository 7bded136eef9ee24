// The table sine and the fast magnitude exist to beat the library calls they stand in for; these
// measure by how much on this machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/errors/error.h"
#include "core/math/vecmat.h"

namespace {
std::vector<Vector3> vectors() {
    rnd_Seed(1);
    std::vector<Vector3> v(1024);
    for (Vector3 &p : v)
        vec_Random(&p);
    return v;
}
} // namespace

static void BM_AngleSin(benchmark::State &state) {
    angle_InitTables();
    Angle16 a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(angle_Sin(a));
        a += 0x0123;
    }
}
BENCHMARK(BM_AngleSin);

static void BM_Sinf(benchmark::State &state) {
    Angle16 a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sinf(a * (6.2831853f / 65536)));
        a += 0x0123;
    }
}
BENCHMARK(BM_Sinf);

static void BM_VecFastMagnitude(benchmark::State &state) {
    std::vector<Vector3> v = vectors();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vec_FastMagnitude(&v[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_VecFastMagnitude);

static void BM_VecMagnitude(benchmark::State &state) {
    std::vector<Vector3> v = vectors();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vec_Magnitude(&v[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_VecMagnitude);
