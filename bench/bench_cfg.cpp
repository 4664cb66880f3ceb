// Parameter lookup by name against std::unordered_map, in the same process:
//   tul__cfg_get of every registered name (mixed case)     200 and 2,000 parameters
//   the table's own case-blind scan (what the index stands beside)
//   std::unordered_map<std::string, int32_t> on case-folded keys (folding included)
// The ratios (ours / peer) are printed at the end.
#include "tul_cfg.h"
#include "tul_cfg_int.h"
#include "bench_ratio.h"

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The registry's rows are built from pointers into these strings, so setup leaves the vector alone
// once it has taken them.
std::vector<std::string> names;   // as callers spell them
std::vector<std::string> queries; // the same names in other cases, shuffled
std::unordered_map<std::string, int32_t> peer;

std::string folded(const std::string &s)
{
    std::string r = s;
    for (char &c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

// Rebuilds the registry and the peer map for n parameters. The fixed seed gives the three
// benchmarks of one size the same names and query order, so their times can be compared. It runs
// before the timed loop and is not measured.
void setup(int n)
{
    // The registry is freed before names is cleared, because its rows were built from pointers
    // into those strings.
    tul__cfg_free();
    names.clear();
    queries.clear();
    peer.clear();
    std::mt19937 rng(7);
    const char *parts[] = {"iol", "kiv", "drc", "net", "pad", "via", "ent", "plot"};
    std::vector<tul_cfg_prm> table;
    // The trailing index keeps names distinct when the random parts coincide, as in
    // net_param_123_5 and net_param_123_9. All names are in place before the next loop takes
    // c_str(), since growth of the vector could move the characters.
    for (int i = 0; i < n; i++)
        names.push_back(std::string(parts[rng() % 8]) + "_param_" + std::to_string(rng() % 100000) + "_" +
                        std::to_string(i));
    for (const std::string &s : names) {
        tul_cfg_prm p{};
        p.type = TUL_CFG_INT;
        p.name = s.c_str();
        p.def_val = "1";
        p.hi = 10;
        p.loc_mask = 15;
        table.push_back(p);
        peer[folded(s)] = 1;
        // Raises about half the letters. Digits and underscores stay as they are, so folding a
        // query gives back the key stored in peer.
        std::string q = s;
        for (char &c : q)
            if (rng() % 2)
                c = (char)toupper((unsigned char)c);
        queries.push_back(q);
    }
    std::shuffle(queries.begin(), queries.end(), rng);
    tul__cfg_add_prms(table.data(), n);
}

void BM_get_tul(benchmark::State &state)
{
    setup((int)state.range(0));
    for (auto _ : state)
        for (const std::string &q : queries) {
            int32_t v = 0;
            tul_byte found = 0;
            tul__cfg_get(q.c_str(), &v, &found);
            benchmark::DoNotOptimize(v);
        }
}

void BM_get_scan(benchmark::State &state)
{
    setup((int)state.range(0));
    for (auto _ : state)
        for (const std::string &q : queries)
            benchmark::DoNotOptimize(tul_cfg_find_linear(q.c_str()));
}

void BM_get_std(benchmark::State &state)
{
    setup((int)state.range(0));
    for (auto _ : state)
        for (const std::string &q : queries) {
            // Folding builds a new string per lookup and is timed, since this map compares keys
            // exactly.
            auto it = peer.find(folded(q));
            int32_t v = it != peer.end() ? it->second : 0;
            benchmark::DoNotOptimize(v);
        }
}

} // namespace

int main(int argc, char **argv)
{
    for (int n : {200, 2000}) {
        std::string s = std::to_string(n);
        benchmark::RegisterBenchmark(("get_" + s + "/tul").c_str(), BM_get_tul)->Arg(n);
        benchmark::RegisterBenchmark(("get_" + s + "/scan").c_str(), BM_get_scan)->Arg(n);
        benchmark::RegisterBenchmark(("get_" + s + "/std").c_str(), BM_get_std)->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Matches the start of a name, because the library appends the argument: get_200/tul runs as
    // get_200/tul/200. The slash after the number keeps get_200/ from matching get_2000/. The
    // result is 0 when no name matches.
    auto time_of = [&](const std::string &prefix) {
        for (const auto &kv : reporter.ns)
            if (kv.first.rfind(prefix, 0) == 0)
                return kv.second;
        return 0.0;
    };
    printf("\nratio (ours / std::unordered_map, case-folded key):\n");
    for (int n : {200, 2000}) {
        std::string s = std::to_string(n);
        double tul = time_of("get_" + s + "/tul"), scan = time_of("get_" + s + "/scan"), peer_ns = time_of("get_" + s + "/std");
        if (peer_ns > 0)
            printf("  %5d parameters: tul__cfg_get %.2fx, case-blind scan alone %.2fx\n", n, tul / peer_ns,
                   scan / peer_ns);
    }
    tul__cfg_free();
    benchmark::Shutdown();
    return 0;
}
