// String comparisons and search against their glibc peers, in the same process:
// natural order against strverscmp (qsort of 100,000 file-like names), the
// case-blind compare against strcasecmp, and the search against strstr.
#include "tul_str.h"

#include "bench_reps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::vector<std::string> g_names;
std::vector<std::pair<std::string, std::string>> g_pairs;
std::vector<std::string> g_haystacks;

void make_data()
{
    // File-like names: a few stems, numbers of varying width, some leading zeros.
    static const char *stems[] = {"img_", "frame", "report-2023-", "layer", "net_", "Drill", "file"};
    unsigned seed = 12345;
    // The multiplication wraps modulo 2^32, and the low 8 bits are dropped because they repeat
    // quickly: taken raw, rnd() % 4 would cycle every four draws. Results lie in 0 to 16777215.
    auto rnd = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    char buf[128];
    for (int i = 0; i < 100000; i++) {
        const char *stem = stems[rnd() % 7];
        switch (rnd() % 4) {
        case 0: snprintf(buf, sizeof buf, "%s%u.png", stem, rnd() % 100000); break;
        // This case supplies the leading zeros: 42 is written as "00042".
        case 1: snprintf(buf, sizeof buf, "%s%05u_v%u.gbr", stem, rnd() % 10000, rnd() % 20); break;
        case 2: snprintf(buf, sizeof buf, "%s%u/%s%u.txt", stem, rnd() % 100, stem, rnd() % 1000); break;
        default: snprintf(buf, sizeof buf, "%s%u-%u", stem, rnd() % 13, rnd() % 1000000); break;
        }
        g_names.push_back(buf);
    }
    // Pairs equal but for case (the whole text is compared) and pairs that differ late.
    for (int i = 0; i < 1000; i++) {
        std::string a = "Design/Centre/Layer_" + std::to_string(i) + "_Top.Gerber";
        std::string b = a;
        for (char &c : b)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        // For i = 0, 3, ..., 999, that is 334 pairs, the last letter becomes 'X' against 'r'.
        // These differ even when case is ignored, but only at the final character.
        if (i % 3 == 0)
            b.back() = 'X';
        g_pairs.emplace_back(a, b);
    }
    for (int i = 0; i < 1000; i++) {
        std::string h;
        while (h.size() < 200)
            h += "component R" + std::to_string(i * 7 + (int)h.size()) + " value 10k; ";
        // Even-numbered texts hold the searched word at their very end, so a search must cross 200
        // or more characters to reach it. The odd ones end in a miss, which scans everything.
        if (i % 2 == 0)
            h += "footprint=SOT23";
        g_haystacks.push_back(h);
    }
}

int cmp_tul(const void *a, const void *b)
{
    // qsort passes pointers to the array elements, which are themselves const char pointers, hence
    // the one dereference before comparing.
    return tul__str_numeric_compare(*(const char *const *)a, *(const char *const *)b);
}

int cmp_glibc(const void *a, const void *b) { return strverscmp(*(const char *const *)a, *(const char *const *)b); }

void sort_names(benchmark::State &state, int (*cmp)(const void *, const void *))
{
    // The pointers refer into g_names, which must not change while they are in use. This array
    // stays unsorted as the source for each pass.
    std::vector<const char *> base;
    for (const std::string &s : g_names)
        base.push_back(s.c_str());
    std::vector<const char *> work;
    for (auto _ : state) {
        // Without a new copy, every pass after the first would sort names already in order. The
        // copy is timed, equally for both comparators.
        work = base;
        qsort(work.data(), work.size(), sizeof work[0], cmp);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_tul_numeric_compare(benchmark::State &state) { sort_names(state, cmp_tul); }
void BM_strverscmp(benchmark::State &state) { sort_names(state, cmp_glibc); }

// Taking the function as a template argument gives each comparison its own benchmark function with
// the signature that registration expects. One iteration covers all 1000 pairs.
template <int (*Cmp)(const char *, const char *)>
void BM_cmp_nc(benchmark::State &state)
{
    for (auto _ : state)
        for (const auto &p : g_pairs)
            benchmark::DoNotOptimize(Cmp(p.first.c_str(), p.second.c_str()));
}

template <char *(*Find)(const char *, const char *)>
void BM_find(benchmark::State &state)
{
    for (auto _ : state)
        for (const std::string &h : g_haystacks)
            benchmark::DoNotOptimize(Find(h.c_str(), "footprint=SOT"));
}

// In C++ strstr is overloaded, and the overload for const text returns a const pointer, which does
// not fit BM_find's parameter type. The wrapper supplies the exact signature.
char *glibc_strstr(const char *h, const char *n) { return (char *)strstr(h, n); }

} // namespace

int main(int argc, char **argv)
{
    make_data();
    benchmark::RegisterBenchmark("tul_numeric_compare", BM_tul_numeric_compare)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("strverscmp", BM_strverscmp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tul_cmp_nc", BM_cmp_nc<tul__str_cmp_nc>);
    benchmark::RegisterBenchmark("strcasecmp", BM_cmp_nc<strcasecmp>);
    benchmark::RegisterBenchmark("tul_str", BM_find<tul__str_str>);
    benchmark::RegisterBenchmark("strstr", BM_find<glibc_strstr>);
    std::vector<char *> args = reps_args(argc, argv);
    // The vector's last element is left out of the argument count. Initialize receives the count
    // by pointer, as it removes the flags it recognises.
    int n = (int)args.size() - 1;
    benchmark::Initialize(&n, args.data());
    RepsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The names must match the registered ones exactly, as the reporter looks the results up by
    // them.
    reporter.print_ratio("tul_numeric_compare", "strverscmp", 1.0);
    reporter.print_ratio("tul_cmp_nc", "strcasecmp", 1.2);
    reporter.print_ratio("tul_str", "strstr", 1.2);
    return 0;
}
