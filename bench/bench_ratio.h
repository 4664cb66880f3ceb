// Ratios of our operation to its peer, from several repetitions.
//
// These machines are noisy: one run of a pair can be off by a third.  So every
// benchmark runs each operation several times, interleaved at random with the
// others (Google Benchmark's repetitions), takes the ratio ours / peer of each
// pair of repetitions, and prints the median ratio with its spread (10th and
// 90th percentile):
//
//     int main(int argc, char **argv)
//     {
//         ... register ...
//         bench_initialize(&argc, argv);           // 7 interleaved repetitions unless told
//         RatioReporter rep;
//         benchmark::RunSpecifiedBenchmarks(&rep);
//         rep.print_ratio("16 bytes, 1 thread", "tracked/16/threads:1", "glibc/16/threads:1", 1.3);
//     }
//
// prints
//
//     16 bytes, 1 thread     11.20 vs 10.10  ratio 1.11 (1.05-1.19, 7 runs each), fastest 1.09  target <= 1.30
//
// "fastest" is the ratio of the two fastest runs: interference from other work
// on the machine only ever adds time, so on a loaded machine it is the steadier
// figure; the target is judged on the median.
//
// The console shows the aggregates only (mean, median, spread of each benchmark).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Adds the defaults (7 repetitions, random interleaving) to the command line
// unless it names them itself, then initialises the library.
inline void bench_initialize(int *argc, char **argv, int repetitions = 7)
{
    static std::vector<std::string> extra;
    static std::vector<char *> args;
    bool reps = false, interleave = false;
    for (int i = 1; i < *argc; i++) {
        reps = reps || strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        interleave = interleave || strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!reps)
        extra.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    if (!interleave)
        extra.push_back("--benchmark_enable_random_interleaving=true");
    args.assign(argv, argv + *argc);
    for (std::string &e : extra)
        args.push_back(e.data());
    args.push_back(nullptr);
    int n = (int)args.size() - 1;
    benchmark::Initialize(&n, args.data());
    *argc = n;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration) {
                // Wall time where the benchmark asked for it (threads), else the
                // time the process had the processor: steadier on a busy machine.
                double t = r.run_name.time_type.empty() ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
                times[r.benchmark_name()].push_back(t);
                ns[r.benchmark_name()] = median_of(times[r.benchmark_name()]);
                if (r.repetitions <= 1)
                    shown.push_back(r);
            } else {
                shown.push_back(r);
            }
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Time per iteration of every repetition, by benchmark name, in run order
    // (wall time for benchmarks that use it, processor time for the others).
    std::map<std::string, std::vector<double>> times;
    // The median of those times.
    std::map<std::string, double> ns;

    struct ratio {
        double median = 0, low = 0, high = 0; // of ours / peer: median, 10th and 90th percentile
        double ours = 0, peer = 0;             // median times
        double best = 0;                       // fastest of ours / fastest of the peer
        int runs = 0;                          // repetitions of each (0: a name was not run)
    };

    // Every repetition of ours against every repetition of the peer: the runs
    // are interleaved at random, so no one pairing is fairer than another, and
    // the median of all the ratios is not moved by one slow run on either side.
    ratio ratio_of(const std::string &ours, const std::string &peer) const
    {
        ratio r;
        auto a = times.find(ours), b = times.find(peer);
        if (a == times.end() || b == times.end())
            return r;
        std::vector<double> q;
        for (double x : a->second)
            for (double y : b->second)
                if (y > 0)
                    q.push_back(x / y);
        if (q.empty())
            return r;
        std::sort(q.begin(), q.end());
        r.median = median_of(q);
        r.low = q[(q.size() - 1) / 10];
        r.high = q[q.size() - 1 - (q.size() - 1) / 10];
        r.best = *std::min_element(a->second.begin(), a->second.end()) /
                 *std::min_element(b->second.begin(), b->second.end());
        r.ours = median_of(a->second);
        r.peer = median_of(b->second);
        r.runs = (int)std::min(a->second.size(), b->second.size());
        return r;
    }

    // One line: both median times, the median ratio and its spread, the target
    // (0: none).  Returns the ratio (0 when a name was not run).
    double print_ratio(const char *label, const std::string &ours, const std::string &peer, double target = 0) const
    {
        ratio r = ratio_of(ours, peer);
        if (r.runs == 0)
            return 0;
        std::printf("  %-34s %10.2f vs %10.2f  ratio %5.2f (%.2f-%.2f, %d runs each), fastest %.2f", label, r.ours,
                    r.peer, r.median, r.low, r.high, r.runs, r.best);
        if (target > 0)
            std::printf("  target <= %.2f%s", target, r.median <= target ? "" : "  MISSED");
        std::printf("\n");
        return r.median;
    }

    static double median_of(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};
