// Tracked allocation against the C runtime's malloc/free, same process, same
// sizes and thread counts; the ratio (tracked / runtime) is printed at the end.
#include "tul_mem.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

void BM_tracked(benchmark::State &state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        auto *p = static_cast<char *>(tul__mem_malloc(n, 1, "bench", 1));
        p[0] = 1;
        benchmark::DoNotOptimize(p);
        tul__mem_free(p, 1, "bench", 2);
    }
}

void BM_glibc(benchmark::State &state)
{
    const size_t n = (size_t)state.range(0);
    for (auto _ : state) {
        auto *p = static_cast<char *>(malloc(n));
        p[0] = 1;
        benchmark::DoNotOptimize(p);
        free(p);
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int n : {16, 64, 256, 4096})
        b->Arg(n);
}

BENCHMARK(BM_glibc)->Apply(sizes)->Threads(1)->UseRealTime();
BENCHMARK(BM_tracked)->Apply(sizes)->Threads(1)->UseRealTime();
BENCHMARK(BM_glibc)->Apply(sizes)->Threads(8)->UseRealTime();
BENCHMARK(BM_tracked)->Apply(sizes)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    std::printf("\nmalloc+free, tracked / glibc (targets: 1 thread <= 1.3, 8 threads <= 2.0)\n");
    for (int threads : {1, 8})
        for (int n : {16, 64, 256, 4096}) {
            std::string tail = "/" + std::to_string(n) + "/real_time/threads:" + std::to_string(threads);
            auto ours = rep.ns.find("BM_tracked" + tail);
            auto peer = rep.ns.find("BM_glibc" + tail);
            if (ours == rep.ns.end() || peer == rep.ns.end() || peer->second <= 0)
                continue;
            std::printf("  size %5d, %d thread%s: %6.2f ns vs %6.2f ns  ratio %.2f\n", n, threads,
                        threads == 1 ? " " : "s", ours->second, peer->second, ours->second / peer->second);
        }
    return 0;
}
