// Ratios that hold on a busy machine: each benchmark runs in several repetitions,
// interleaved at random with the others, and the ratio is taken of the medians.
// Used by the benchmarks whose pairs are close enough for the load to decide them.
#pragma once

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MedianReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[r.run_name.function_name] = r.GetAdjustedRealTime();
        RatioReporter::ReportRuns(runs);
    }
    // The median of a benchmark, else its single run's time.
    double ns_of(const std::string &name)
    {
        if (median.count(name))
            return median[name];
        return ns.count(name) ? ns[name] : 0;
    }
    std::map<std::string, double> median;
};

// Without arguments: 5 interleaved repetitions, medians only.
inline std::vector<char *> median_args(int argc, char **argv)
{
    static char reps[] = "--benchmark_repetitions=5";
    static char mix[] = "--benchmark_enable_random_interleaving=true";
    static char only[] = "--benchmark_report_aggregates_only=true";
    std::vector<char *> args(argv, argv + argc);
    if (argc == 1) {
        args.push_back(reps);
        args.push_back(mix);
        args.push_back(only);
    }
    args.push_back(nullptr);
    return args;
}
