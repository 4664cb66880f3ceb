// A progress step in an inner loop (a step of one unit with advance, in a frame of a
// run that reports every 1000 units) against a plain counter that an application would
// update itself, with the same "enough moved to show it" test before the display.
#include "tul_com_prog.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <climits>

namespace {

constexpr int kUnits = 1 << 30;
constexpr int kEvery = 1000;
long g_displayed = 0;

int display(const char *, int64_t, tul_byte, double, double, const char *, tul_byte, tul_byte, tul_byte, tul_byte *)
{
    g_displayed++;
    return 0;
}

// Reached through a pointer that the compiler cannot see through, as the tracker's is.
int (*volatile g_display)(const char *, int64_t, tul_byte, double, double, const char *, tul_byte, tul_byte,
                          tul_byte, tul_byte *) = display;

void BM_tul_step(benchmark::State &state)
{
    tul__com_progress_unwind(0);
    tul_byte stop = 0;
    tul__com_progress_frame_open("Job", 2, __FILE__, __LINE__, &stop);
    tul__com_progress_step_open("Job", 1, 0, __FILE__, __LINE__, &stop);
    tul__com_progress_frame_open("Rows", kUnits, __FILE__, __LINE__, &stop);
    for (auto _ : state)
        tul__com_progress_step_open("Rows", 1, 1, __FILE__, __LINE__, &stop);
    tul__com_progress_frame_close(nullptr, __FILE__, __LINE__, &stop);
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_plain_counter(benchmark::State &state)
{
    double done = 0, last_shown = 0;
    const double scale = (double)(kUnits / 2) / kUnits;
    tul_byte stop = 0;
    for (auto _ : state) {
        done += scale;
        benchmark::DoNotOptimize(done);
        if (done - last_shown >= kEvery) {
            last_shown = done;
            g_display("Rows", 0, 0, done, kUnits, "", 0, 0, 0, &stop);
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    // Reports after 1000 units or an hour: the figure is the step, not the display.
    if (tul__com_progress_init(display, 0, 0, 3600, kEvery, kUnits) != 0)
        return 1;
    benchmark::RegisterBenchmark("tul_step", BM_tul_step);
    benchmark::RegisterBenchmark("plain_counter", BM_plain_counter);
    bench_initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    rep.print_ratio("step with advance", "tul_step", "plain_counter", 4.0);
    return 0;
}
