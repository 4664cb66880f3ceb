// Name maps against the standard containers, in the same process:
//   read a map file of 50,000 pairs      vs fgets, a split at "|" and two
//                                           std::unordered_map<std::string,std::string>
//                                           on lower-cased keys (one per direction)
//   look up 50,000 mixed-case old names  vs std::unordered_map::find (lowering included)
//   look up 50,000 new names backwards   vs the same on the reverse map
// The ratios (ours / peer) are printed at the end.
#include "tul_map.h"
#include "tul_map_int.h"
#include "tul_mem.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int k_pairs = 50000;

// Entries with the same index belong together: olds[i] maps to news[i].
std::vector<std::string> olds, news; // as callers pass them: mixed case
std::string map_path;

void make_data()
{
    // The fixed seed gives the same names in each run, so ratios from different runs rest on the
    // same data.
    std::mt19937 rng(4242);
    const char *parts[] = {"Net", "Layer", "Pin", "Cell", "Port", "Via", "Bus", "Pad"};
    for (int i = 0; i < k_pairs; i++) {
        // The trailing index keeps the names distinct even when case is ignored, so no pair
        // replaces another in either direction.
        std::string o = std::string(parts[rng() % 8]) + "_" + std::to_string(rng() % 100000) + "_" + std::to_string(i);
        // The new name is made before the letters of the old one are raised. It keeps the plain
        // spelling, for example renamed_Net_123_5 beside an old name such as NEt_123_5.
        std::string n = "renamed_" + o;
        for (char &c : o)
            if (rng() % 2)
                c = (char)toupper((unsigned char)c);
        olds.push_back(o);
        news.push_back(n);
    }
    char tmpl[] = "/tmp/bench_map_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        abort();
    // mkstemp has created the file and thereby reserved its name. The descriptor is not needed, as
    // the file is opened again by name below.
    close(fd);
    map_path = tmpl;
    FILE *f = fopen(map_path.c_str(), "w");
    // The names contain neither "|" nor a newline, so a line splits in one way.
    for (int i = 0; i < k_pairs; i++)
        fprintf(f, "%s|%s\n", olds[i].c_str(), news[i].c_str());
    fclose(f);
}

std::string lowered(const std::string &s)
{
    std::string r = s;
    for (char &c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

// Keys are lowered while values keep their spelling: forward leads from old to new names, backward
// from new to old.
struct std_map {
    std::unordered_map<std::string, std::string> forward, backward;
};

// The peer's reader: whole lines, one split at "|", both directions indexed.
void std_read(std_map *m)
{
    FILE *f = fopen(map_path.c_str(), "r");
    char line[1000];
    // Reserving room for the pairs up front spares the peer from rehashing while it fills.
    m->forward.reserve(k_pairs);
    m->backward.reserve(k_pairs);
    // A line longer than the buffer would arrive in pieces, but the pairs from make_data are far
    // shorter than 1000 characters.
    while (fgets(line, sizeof(line), f) != nullptr) {
        std::string s(line);
        // The newline has to go, or it would become part of the new name and of the backward key.
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        size_t bar = s.find('|');
        if (bar == std::string::npos)
            continue;
        std::string o = s.substr(0, bar), n = s.substr(bar + 1);
        // For a repeated name, emplace would keep the first pair and the assignment below the last
        // one. The generated names are distinct, so the two maps agree here.
        m->forward.emplace(lowered(o), n);
        m->backward[lowered(n)] = o;
    }
    fclose(f);
}

// Returns a map that the caller must release with tul_drop. A failed read aborts, since the
// timings would mean nothing without the data.
tul_map *tul_read()
{
    tul_map *map = nullptr;
    if (tul__map_read_map("bench", map_path.c_str(), &map, 1) != 0)
        abort();
    return map;
}

// Two steps: the map's contents first, while the structure can still be reached, then the
// structure itself.
void tul_drop(tul_map *map)
{
    tul__map_free_map(map);
    tul__mem_free(map, 1, __FILE__, __LINE__);
}

// A pass covers both reading and releasing. The peer's pass does too, because its maps are
// destroyed at the end of the loop body.
void BM_read_tul(benchmark::State &state)
{
    for (auto _ : state)
        tul_drop(tul_read());
}

void BM_read_std(benchmark::State &state)
{
    for (auto _ : state) {
        std_map m;
        std_read(&m);
        benchmark::DoNotOptimize(m.forward.size());
    }
}

void BM_find_tul(benchmark::State &state)
{
    // The map is read before the loop starts, so the lookups alone are timed.
    tul_map *map = tul_read();
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &s : olds) {
            // Reset to null before each lookup, so that an earlier hit cannot be counted for a
            // name that is not found.
            const char *v = nullptr;
            tul__map_find_value(map, s.c_str(), &v);
            // Counting the hits gives the loop a result that DoNotOptimize can keep alive, and the
            // peer does the same.
            sum += v != nullptr;
        }
        benchmark::DoNotOptimize(sum);
    }
    tul_drop(map);
}

void BM_find_std(benchmark::State &state)
{
    std_map m;
    std_read(&m);
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &s : olds)
            sum += m.forward.find(lowered(s)) != m.forward.end();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_back_tul(benchmark::State &state)
{
    tul_map *map = tul_read();
    for (auto _ : state) {
        long sum = 0;
        // The new names were written to the file in this same spelling, while the peer still
        // lowers them because its keys are lowered.
        for (const std::string &s : news) {
            const char *o = nullptr;
            tul_map_find_name(map, s.c_str(), &o);
            sum += o != nullptr;
        }
        benchmark::DoNotOptimize(sum);
    }
    tul_drop(map);
}

void BM_back_std(benchmark::State &state)
{
    std_map m;
    std_read(&m);
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &s : news)
            sum += m.backward.find(lowered(s)) != m.backward.end();
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

int main(int argc, char **argv)
{
    make_data();
    const char *ops[] = {"read", "find", "find_back"};
    // Rows follow the order of ops, with ours before the peer. The registration loop pairs names
    // and functions by position.
    void (*fns[][2])(benchmark::State &) = {
        {BM_read_tul, BM_read_std}, {BM_find_tul, BM_find_std}, {BM_back_tul, BM_back_std}};
    for (int i = 0; i < 3; i++) {
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/tul").c_str(), fns[i][0])->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/std").c_str(), fns[i][1])->Unit(benchmark::kMillisecond);
    }
    bench_initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio (tul / std), ms per pass (median of repetitions), %d pairs:\n", k_pairs);
    for (int i = 0; i < 3; i++)
        reporter.print_ratio(ops[i], std::string(ops[i]) + "/tul", std::string(ops[i]) + "/std", 0);
    benchmark::Shutdown();
    // The file is removed after the runs, because the benchmarks read it again by name.
    unlink(map_path.c_str());
    return 0;
}
