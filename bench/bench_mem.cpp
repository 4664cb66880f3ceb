// Tracked allocation against the C runtime's malloc/free, same process, same
// sizes and thread counts; the ratios (tracked / runtime) are printed at the end.
//
//   own:   each thread allocates and frees its own blocks (1 and 8 threads)
//   mixed: 8 threads; each block goes through a mailbox to the next thread,
//          which frees it when it gets there first, so about half the frees
//          come from another thread than the allocation
#include "tul_mem.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void *tracked_alloc(size_t n) { return tul__mem_malloc((int64_t)n, 1, "bench", 1); }
void tracked_free(void *p) { tul__mem_free(p, 1, "bench", 2); }
void *glibc_alloc(size_t n) { return malloc(n); }
void glibc_free(void *p) { free(p); }

template <void *(*alloc)(size_t), void (*release)(void *)>
void BM_own(benchmark::State &state)
{
    const size_t n = (size_t)state.range(0);
    for (auto _ : state) {
        auto *p = static_cast<char *>(alloc(n));
        p[0] = 1;
        benchmark::DoNotOptimize(p);
        release(p);
    }
}

constexpr int k_threads = 8;
struct alignas(64) mailbox {
    std::atomic<void *> p{nullptr};
};
mailbox boxes[k_threads];

template <void *(*alloc)(size_t), void (*release)(void *)>
void BM_mixed(benchmark::State &state)
{
    const size_t n = (size_t)state.range(0);
    const int t = state.thread_index(), next = (t + 1) % state.threads();
    for (auto _ : state) {
        auto *a = static_cast<char *>(alloc(n));
        auto *b = static_cast<char *>(alloc(n));
        a[0] = b[0] = 1;
        benchmark::DoNotOptimize(a);
        release(a);
        // b goes to the next thread; what it did not take yet comes back here.
        if (void *back = boxes[next].p.exchange(b, std::memory_order_acq_rel))
            release(back);
        if (void *got = boxes[t].p.exchange(nullptr, std::memory_order_acq_rel))
            release(got);
    }
}

template <void (*release)(void *)>
void drain(const benchmark::State &)
{
    for (mailbox &m : boxes)
        if (void *p = m.p.exchange(nullptr))
            release(p);
}

const int k_sizes[] = {16, 64, 256, 4096};

void sizes(benchmark::internal::Benchmark *b)
{
    for (int n : k_sizes)
        b->Arg(n);
}

// One thread: processor time, steadier on a busy machine; several: wall time.
BENCHMARK(BM_own<glibc_alloc, glibc_free>)->Name("glibc")->Apply(sizes)->Threads(1);
BENCHMARK(BM_own<tracked_alloc, tracked_free>)->Name("tracked")->Apply(sizes)->Threads(1);
BENCHMARK(BM_own<glibc_alloc, glibc_free>)->Name("glibc")->Apply(sizes)->Threads(k_threads)->UseRealTime();
BENCHMARK(BM_own<tracked_alloc, tracked_free>)->Name("tracked")->Apply(sizes)->Threads(k_threads)->UseRealTime();
BENCHMARK(BM_mixed<glibc_alloc, glibc_free>)
    ->Name("glibc_mixed")->Arg(64)->Threads(k_threads)->UseRealTime()->Teardown(drain<glibc_free>);
BENCHMARK(BM_mixed<tracked_alloc, tracked_free>)
    ->Name("tracked_mixed")->Arg(64)->Threads(k_threads)->UseRealTime()->Teardown(drain<tracked_free>);

} // namespace

int main(int argc, char **argv)
{
    bench_initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    std::printf("\nmalloc+free, tracked / glibc, ns per operation (median of repetitions)\n");
    for (int threads : {1, k_threads})
        for (int n : k_sizes) {
            std::string tail = "/" + std::to_string(n) + (threads == 1 ? "" : "/real_time") + "/threads:" +
                               std::to_string(threads);
            std::string label = std::to_string(n) + " bytes, " + std::to_string(threads) + " thread" +
                                (threads == 1 ? "" : "s");
            rep.print_ratio(label.c_str(), "tracked" + tail, "glibc" + tail, threads == 1 ? 1.3 : 2.0);
        }
    std::string tail = "/64/real_time/threads:" + std::to_string(k_threads);
    rep.print_ratio("64 bytes, 8 threads, mixed frees", "tracked_mixed" + tail, "glibc_mixed" + tail);
    return 0;
}
