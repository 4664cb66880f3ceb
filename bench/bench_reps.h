// Ratios from several repetitions: each benchmark runs repeatedly, interleaved at
// random with its peer, and a pair's ratio is printed as the median of the
// per-repetition ratios with their spread, so that one noisy run does not decide.
#pragma once

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Keeps every repetition's real time per iteration, by benchmark name.
class RepsReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                reps[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        RatioReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> reps;

    // "ratio ours / peer: median M (P..Q over N repetitions, target <= T)"; false
    // when either benchmark did not run.
    bool print_ratio(const char *ours, const char *peer, double target) const
    {
        auto o = reps.find(ours), p = reps.find(peer);
        if (o == reps.end() || p == reps.end() || o->second.empty() || p->second.empty())
            return false;
        size_t n = std::min(o->second.size(), p->second.size());
        std::vector<double> ratios;
        for (size_t i = 0; i < n; i++)
            if (p->second[i] > 0)
                ratios.push_back(o->second[i] / p->second[i]);
        if (ratios.empty())
            return false;
        std::sort(ratios.begin(), ratios.end());
        double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                          : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
        printf("ratio %s / %s: median %.2f (%.2f..%.2f over %zu repetitions, target <= %.1f)\n", ours, peer, median,
               ratios.front(), ratios.back(), ratios.size(), target);
        return true;
    }
};

// The command line with repetitions (9) and random interleaving unless given.
inline std::vector<char *> reps_args(int argc, char **argv)
{
    static char reps[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char quiet[] = "--benchmark_report_aggregates_only=false";
    std::vector<char *> args(argv, argv + argc);
    bool has_reps = false;
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            has_reps = true;
    if (!has_reps) {
        args.push_back(reps);
        args.push_back(interleave);
        args.push_back(quiet);
    }
    args.push_back(nullptr);
    return args;
}
