// Wildcards and regular expressions against their peers, in the same process:
// tul__str_cmp_w against fnmatch(FNM_CASEFOLD) on file-like names, and
// tul__regexp_exec against POSIX regexec and std::regex_search on a 1 MB subject
// for a literal-prefixed, a first-character and a must pattern.  A pathological
// pattern shows the step budget ending the search (regexec, which does not
// backtrack, is its peer; std::regex is left out there, it would not finish).
#include "tul_log.h"
#include "tul_mem.h"
#include "tul_regexp.h"
#include "tul_str.h"

#include "bench_median.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>
#include <regex.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_names;
std::string g_subject;
std::string g_patho_subject;

// One search in both syntaxes. The key is appended to tul_exec_, regexec_ and std_regex_, and the
// pairs in main spell out the resulting names.
struct Pattern {
    const char *key;    // benchmark name part
    const char *ours;   // our syntax
    const char *posix;  // ERE
};

// A match near the subject's end, so that every engine scans it all.
const Pattern kPatterns[] = {
    {"literal", "needle[0-9]+x", "needle[0-9]+x"},
    {"firstchar", "#[0-9][0-9]*;", "#[0-9][0-9]*;"},
    {"must", ".*[0-9]needle", ".*[0-9]needle"},
};
// A run of a's splits into ones and twos in many ways: three a's in 3 ways, forty in 165,580,141.
// The subject has no c, so every split fails and a plain backtracking search would try them all.
const Pattern kPatho = {"patho", "^(a|aa)*c$", "^(a|aa)*c$"};

// Some of these differ from the names in case only: "*.GBR" has to match the generated .gbr names,
// so both matchers must fold case.
const char *const kWilds[] = {"*.GBR", "layer*_v1*", "img_*.png", "*report*2023*", "Drill*"};

// Must run before the benchmarks, which read these globals through pointers. The seed is a
// constant, so no run depends on the clock.
void make_data()
{
    static const char *stems[] = {"img_", "frame", "report-2023-", "layer", "net_", "Drill", "file"};
    unsigned seed = 777;
    // A linear congruential generator; unsigned overflow wraps as intended. The low 8 bits are
    // dropped because they repeat after a short period, leaving 24 bits.
    auto rnd = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    char buf[128];
    for (int i = 0; i < 20000; i++) {
        const char *stem = stems[rnd() % 7];
        // Three name shapes, such as img_512.png, layer00042_v1.gbr and file7-1234.TXT. Versions
        // run from 0 to 19, so "_v1*" accepts v1 and v10 to v19.
        switch (rnd() % 3) {
        case 0: snprintf(buf, sizeof buf, "%s%u.png", stem, rnd() % 100000); break;
        case 1: snprintf(buf, sizeof buf, "%s%05u_v%u.gbr", stem, rnd() % 10000, rnd() % 20); break;
        default: snprintf(buf, sizeof buf, "%s%u-%u.TXT", stem, rnd() % 13, rnd() % 1000000); break;
        }
        g_names.push_back(buf);
    }
    static const char *words[] = {"component", "value", "footprint", "pad", "net", "layer", "drill", "via"};
    // In the filler a number is always followed by a space, and neither "#" nor "needle" occurs,
    // so none of the patterns can match early.
    while (g_subject.size() < (1u << 20))
        g_subject += std::string(words[rnd() % 8]) + " " + std::to_string(rnd() % 1000) + " ";
    // Holds the only match of each pattern: "#12;" for firstchar, "needle42x" for literal, and
    // "7needle" to end the must pattern.
    g_subject += "#12; 7needle42x";
    g_patho_subject = std::string(40, 'a') + "b";
}

// One iteration compares all 20,000 names with the five wildcards, 100,000 calls. The name comes
// first here, whereas fnmatch takes the pattern first.
void BM_cmp_w(benchmark::State &state)
{
    for (auto _ : state)
        for (const char *w : kWilds)
            for (const std::string &n : g_names)
                benchmark::DoNotOptimize(tul__str_cmp_w(n.c_str(), w));
}

void BM_fnmatch(benchmark::State &state)
{
    for (auto _ : state)
        for (const char *w : kWilds)
            for (const std::string &n : g_names)
                benchmark::DoNotOptimize(fnmatch(w, n.c_str(), FNM_CASEFOLD));
}

// Compiles once before the loop, so only the search is timed. The pattern and subject are held by
// pointer and must outlive the registration; main passes globals.
void BM_tul_exec(benchmark::State &state, const Pattern *p, const std::string *subject)
{
    tul_regexp *re = nullptr;
    if (tul__regexp_comp(p->ours, &re) != 0) {
        state.SkipWithError("does not compile");
        return;
    }
    tul_byte ok = 0;
    for (auto _ : state) {
        tul__regexp_exec(re, subject->c_str(), &ok);
        benchmark::DoNotOptimize(ok);
    }
    // The result of the last search, shown beside the time so that the engines' answers can be
    // compared. The three ordinary patterns should give 1, the pathological one 0.
    state.counters["match"] = ok;
    // The compiled expression belongs to the caller and is released through the library's own
    // allocator.
    tul__mem_free(re, 1, "bench", __LINE__);
}

void BM_regexec(benchmark::State &state, const Pattern *p, const std::string *subject)
{
    regex_t re;
    if (regcomp(&re, p->posix, REG_EXTENDED) != 0) {
        state.SkipWithError("does not compile");
        return;
    }
    // Ten slots ask for the whole match and up to nine groups, so regexec has to work out
    // positions and not just a yes or no.
    regmatch_t m[10];
    int r = 0;
    for (auto _ : state) {
        r = regexec(&re, subject->c_str(), 10, m, 0);
        benchmark::DoNotOptimize(r);
    }
    // regexec returns 0 for a match, so the test turns it into the same 1 or 0 as the other
    // engines.
    state.counters["match"] = r == 0;
    regfree(&re);
}

void BM_std_regex(benchmark::State &state, const Pattern *p, const std::string *subject)
{
    // The extended grammar reads the same ERE text as regcomp. A bad pattern throws here instead
    // of returning a code.
    std::regex re(p->posix, std::regex::extended);
    bool found = false;
    for (auto _ : state) {
        found = std::regex_search(*subject, re);
        benchmark::DoNotOptimize(found);
    }
    state.counters["match"] = found;
}

void drop_entry(int, const char *, const char *, va_list) {}

} // namespace

int main(int argc, char **argv)
{
    make_data();
    // The budget's report at every pathological run would flood the console.
    tul__log_set_log_cb(drop_entry);
    benchmark::RegisterBenchmark("tul_cmp_w", BM_cmp_w)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fnmatch_casefold", BM_fnmatch)->Unit(benchmark::kMillisecond);
    // The loop variable is a reference, so &p points into the static table and stays valid when
    // the benchmark runs later.
    for (const Pattern &p : kPatterns) {
        std::string k = p.key;
        benchmark::RegisterBenchmark(("tul_exec_" + k).c_str(), BM_tul_exec, &p, &g_subject)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("regexec_" + k).c_str(), BM_regexec, &p, &g_subject)
            ->Unit(benchmark::kMillisecond);
        // libstdc++'s matcher recurses per character under ".*": not on a 1 MB subject.
        if (std::strncmp(p.posix, ".*", 2) != 0)
            benchmark::RegisterBenchmark(("std_regex_" + k).c_str(), BM_std_regex, &p, &g_subject)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("tul_exec_patho", BM_tul_exec, &kPatho, &g_patho_subject)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("regexec_patho", BM_regexec, &kPatho, &g_patho_subject)
        ->Unit(benchmark::kMillisecond);
    std::vector<char *> args = median_args(argc, argv);
    int nargs = (int)args.size() - 1;
    benchmark::Initialize(&nargs, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The names must equal the registered ones exactly, because the medians are looked up by name.
    struct Pair {
        const char *ours, *peer;
        double target; // 0: no target
    } pairs[] = {
        {"tul_cmp_w", "fnmatch_casefold", 1.0},
        {"tul_exec_literal", "regexec_literal", 0.5},
        {"tul_exec_literal", "std_regex_literal", 0},
        {"tul_exec_firstchar", "regexec_firstchar", 0},
        {"tul_exec_firstchar", "std_regex_firstchar", 0},
        {"tul_exec_must", "regexec_must", 0},
        {"tul_exec_patho", "regexec_patho", 0},
    };
    for (const Pair &p : pairs) {
        double ours = reporter.ns_of(p.ours), peer = reporter.ns_of(p.peer);
        // A pair is passed over when either side has no time, which also keeps the division from a
        // zero peer.
        if (ours <= 0 || peer <= 0)
            continue;
        // Below 1 ours is faster: 2 ms against 5 ms gives 0.40, which meets a target of 0.5.
        double r = ours / peer;
        if (p.target > 0)
            printf("ratio %s / %s: %.2f (target <= %.1f)\n", p.ours, p.peer, r, p.target);
        else
            printf("ratio %s / %s: %.3f\n", p.ours, p.peer, r);
    }
    if (reporter.ns_of("tul_exec_patho") > 0)
        printf("pathological pattern ended by the step budget after %.1f ms\n", reporter.ns_of("tul_exec_patho"));
    return 0;
}
