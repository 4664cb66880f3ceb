// The error catalogue: tul__err_get against std::unordered_map<int, const char *>
// over the codes of a 10,000-entry ALL_ERRS file, and the load of that file against
// a plain line reader filling an unordered_map with the same texts.
#include "tul_err.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int num_codes = 10000;
fs::path g_dir;
std::vector<int> g_codes;           // codes to look up, in a scattered order
// g_map points into these strings, so the vector must not grow or change once the map is filled.
std::vector<std::string> g_texts;   // the peer's texts
std::unordered_map<int, const char *> g_map;

void make_file()
{
    char tmpl[] = "/tmp/bench_err_XXXXXX";
    g_dir = mkdtemp(tmpl);
    std::ofstream f(g_dir / "ALL_ERRS");
    for (int i = 0; i < num_codes; i++) {
        // A module uses 100 codes out of a block of 1000, so codes do not collide: i = 0 gives
        // 1001, 99 gives 1100, 100 gives 2001 and 9999 gives 100100.
        int code = 1000 * (i / 100 + 1) + i % 100 + 1;
        std::string text = "failure number " + std::to_string(i) + " of its module, see the log";
        f << "$tul_m" << i / 100 << " $" << code << " " << text << "\n";
        g_texts.push_back(text);
        g_codes.push_back(code);
    }
    f.close();
    // This is a separate loop because adding to g_texts could move strings whose c_str() is
    // already in the map. It must also come before the shuffle, while index i still pairs a code
    // with its text.
    for (int i = 0; i < num_codes; i++)
        g_map[g_codes[i]] = g_texts[i].c_str();
    unsigned seed = 99;
    // Fisher-Yates shuffle with a fixed seed, so runs share one lookup order. The shift by 8 drops
    // the low bits, which are the least random in this kind of generator, and unsigned arithmetic
    // may wrap freely.
    for (int i = num_codes - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        std::swap(g_codes[i], g_codes[(seed >> 8) % (unsigned)(i + 1)]);
    }
}

void BM_tul_err_get(benchmark::State &state)
{
    for (auto _ : state)
        for (int c : g_codes)
            benchmark::DoNotOptimize(tul__err_get(c, nullptr));
    state.SetItemsProcessed((int64_t)state.iterations() * num_codes);
}

void BM_unordered_map(benchmark::State &state)
{
    for (auto _ : state)
        for (int c : g_codes) {
            auto it = g_map.find(c);
            benchmark::DoNotOptimize(it != g_map.end() ? it->second : nullptr);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * num_codes);
}

void BM_tul_err_read(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tul__err_read(g_dir.c_str(), "*"));
}

void BM_line_reader(benchmark::State &state)
{
    for (auto _ : state) {
        std::unordered_map<int, std::string> m;
        FILE *fp = fopen((g_dir / "ALL_ERRS").c_str(), "r");
        char line[500], mod[100];
        int code = 0;
        while (fgets(line, sizeof line, fp) != nullptr)
            if (sscanf(line, "$%99s $%d", mod, &code) == 2) {
                // The text starts after the second blank: in "$tul_m0 $1001 failure number 0" that
                // is at "failure". The newline kept by fgets stays at its end.
                const char *t = strchr(strchr(line, ' ') + 1, ' ');
                m.emplace(code, t != nullptr ? t + 1 : "");
            }
        fclose(fp);
        benchmark::DoNotOptimize(m.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    make_file();
    // The load comes before the benchmarks because the lookups need a filled catalogue. Looking up
    // one code as well catches a load that returns 0 without having stored it.
    if (tul__err_read(g_dir.c_str(), "*") != 0 || tul__err_get(g_codes[0], nullptr) == nullptr) {
        fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }
    benchmark::RegisterBenchmark("tul_err_get", BM_tul_err_get);
    benchmark::RegisterBenchmark("unordered_map_find", BM_unordered_map);
    // Each read adds to the catalogue (as a second read does): a bounded count.
    benchmark::RegisterBenchmark("tul_err_read_10000", BM_tul_err_read)->Iterations(40)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("line_reader_10000", BM_line_reader)->Iterations(40)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The library adds "/iterations:40" to the name of a benchmark with a fixed count, so the
    // names here must carry it and follow a change of that count.
    struct {
        const char *ours, *peer;
        const char *target;
    } pairs[] = {{"tul_err_get", "unordered_map_find", " (target <= 1.0)"},
                 {"tul_err_read_10000/iterations:40", "line_reader_10000/iterations:40", ""}};
    // count() is tested first, since operator[] would insert a zero for a benchmark that did not
    // run.
    for (const auto &p : pairs)
        if (reporter.ns.count(p.ours) && reporter.ns.count(p.peer) && reporter.ns[p.peer] > 0)
            printf("ratio %s / %s: %.2f%s\n", p.ours, p.peer, reporter.ns[p.ours] / reporter.ns[p.peer], p.target);
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
