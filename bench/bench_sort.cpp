// Handle tables against the standard containers, in the same process:
//   hash table add / find of 1,000,000 random keys   vs std::unordered_map<uint32_t,int>
//   text table add / find of 200,000 mixed-case names vs std::unordered_map<std::string,int>
//                                                       on lower-cased keys (lowering included)
//   index table sort / find                          vs std::sort + std::equal_range
// The ratios (ours / peer) are printed at the end.
#include "tul_sort.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int k_hash_keys = 1000000;
constexpr int k_names = 200000;
constexpr int k_pairs = 1000000;

// Both sides of each pair read these same vectors. They are filled once, before the first
// benchmark runs, and must not change afterwards.
std::vector<uint32_t> hash_keys;
std::vector<std::string> names;      // mixed case, as callers pass them
std::vector<int> pair_keys;

// The fixed seed repeats the same data on every run of a build. One generator feeds all three
// sets, so an extra draw in an early loop shifts all the values after it.
void make_data()
{
    std::mt19937 rng(12345);
    hash_keys.resize(k_hash_keys);
    for (auto &k : hash_keys)
        k = rng();
    const char *parts[] = {"Net", "GND", "Vcc", "Clk", "Data", "Addr", "Reset", "Pad"};
    names.reserve(k_names);
    // The index at the end keeps the names distinct even once they are lower-cased: "NET_5_17" and
    // "net_5_18" still differ in their last part. Each name therefore owns one entry, whose value
    // is its index.
    for (int i = 0; i < k_names; i++) {
        std::string s = std::string(parts[rng() % 8]) + "_" + std::to_string(rng() % 100000) + "_" + std::to_string(i);
        for (char &c : s)
            if (rng() % 2)
                c = (char)toupper((unsigned char)c);
        names.push_back(s);
    }
    pair_keys.resize(k_pairs);
    // The remainder is 0 to 3999999, so keys run from -2000000 to 1999999. A million draws from
    // four million values repeat some keys: a lookup meets about 1.25 matches on average.
    for (auto &k : pair_keys)
        k = (int)(rng() % 4000000u) - 2000000;
}

std::string lowered(const std::string &s)
{
    std::string r = s;
    // The cast matters because tolower accepts only EOF or values that fit an unsigned char; a
    // negative char would be undefined.
    for (char &c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

/* ----------------------------------------------------------------- hash tables */

void BM_hash_add_tul(benchmark::State &state)
{
    // Creating and destroying the table is part of the timed work, matching the peer, whose map is
    // built and torn down in every pass.
    for (auto _ : state) {
        int hd;
        tul__sort_hcreate(k_hash_keys, k_hash_keys, &hd);
        tul_byte found;
        for (uint32_t k : hash_keys)
            tul__sort_hadd(hd, k, (int)k, 1, &found, nullptr);
        tul__sort_hdestroy(hd);
    }
}

void BM_hash_add_std(benchmark::State &state)
{
    for (auto _ : state) {
        std::unordered_map<uint32_t, int> m;
        // Reserving room for all keys up front avoids rehashing during the inserts, as the other
        // side is also told the key count when it is created.
        m.reserve(k_hash_keys);
        // Random 32-bit keys can repeat, and emplace then keeps the first entry. The stored value
        // is derived from the key, so a repeat would have brought the same value anyway.
        for (uint32_t k : hash_keys)
            m.emplace(k, (int)k);
        benchmark::DoNotOptimize(m.size());
    }
}

void BM_hash_find_tul(benchmark::State &state)
{
    // The table is filled before the timed loop, so only the lookups are measured. They use the
    // keys that were added, in the same order, so this measures hits and not misses.
    int hd;
    tul__sort_hcreate(k_hash_keys, k_hash_keys, &hd);
    tul_byte found;
    for (uint32_t k : hash_keys)
        tul__sort_hadd(hd, k, (int)k, 1, &found, nullptr);
    for (auto _ : state) {
        // The sum makes each result count, so the compiler cannot drop the lookups. A million
        // values of up to 2^31 in size reach about 2.1e15, which needs a 64-bit long.
        long sum = 0;
        for (uint32_t k : hash_keys) {
            int v = 0;
            // The call that adds entries also does the finding: the fourth argument is 0 here
            // instead of 1, and the last one receives the value.
            tul__sort_hadd(hd, k, 0, 0, &found, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    tul__sort_hdestroy(hd);
}

void BM_hash_find_std(benchmark::State &state)
{
    std::unordered_map<uint32_t, int> m;
    m.reserve(k_hash_keys);
    for (uint32_t k : hash_keys)
        m.emplace(k, (int)k);
    for (auto _ : state) {
        long sum = 0;
        for (uint32_t k : hash_keys) {
            auto it = m.find(k);
            if (it != m.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

/* ----------------------------------------------------------------- text tables */

void BM_text_add_tul(benchmark::State &state)
{
    for (auto _ : state) {
        int td;
        tul__sort_tcreate(&td, "bench", k_names, 0);
        for (int i = 0; i < k_names; i++)
            tul__sort_tadd(td, names[i].c_str(), i);
        tul__sort_tdestroy(td);
    }
}

void BM_text_add_std(benchmark::State &state)
{
    for (auto _ : state) {
        std::unordered_map<std::string, int> m;
        m.reserve(k_names);
        // The lowered key is a temporary string made for each insert, and its cost belongs to the
        // measurement.
        for (int i = 0; i < k_names; i++)
            m[lowered(names[i])] = i;
        benchmark::DoNotOptimize(m.size());
    }
}

void BM_text_find_tul(benchmark::State &state)
{
    int td;
    tul__sort_tcreate(&td, "bench", k_names, 0);
    for (int i = 0; i < k_names; i++)
        tul__sort_tadd(td, names[i].c_str(), i);
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &s : names) {
            int v = 0;
            tul_byte found;
            tul__sort_tfind(td, s.c_str(), &v, &found);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    tul__sort_tdestroy(td);
}

void BM_text_find_std(benchmark::State &state)
{
    std::unordered_map<std::string, int> m;
    m.reserve(k_names);
    for (int i = 0; i < k_names; i++)
        m[lowered(names[i])] = i;
    // The probe lives outside the loops so that it keeps its capacity. Lowering a name then
    // allocates only when the name outgrows the buffer, whereas lowered() would build a new string
    // for every lookup.
    std::string probe;
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &s : names) {
            probe.assign(s);
            for (char &c : probe)
                c = (char)tolower((unsigned char)c);
            auto it = m.find(probe);
            if (it != m.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

/* ---------------------------------------------------------------- index tables */

void BM_index_sort_tul(benchmark::State &state)
{
    for (auto _ : state) {
        int id;
        tul__sort_icreate(k_pairs, &id);
        // Pairs go in unsorted and are sorted once at the end, so the time covers filling as well
        // as sorting, as it does in the peer.
        for (int i = 0; i < k_pairs; i++)
            tul__sort_iadd(id, pair_keys[i], i);
        tul__sort_isort(id);
        tul__sort_idestroy(id);
    }
}

void BM_index_sort_std(benchmark::State &state)
{
    std::vector<std::pair<int, int>> v;
    for (auto _ : state) {
        // clear() keeps the capacity, so the vector's storage is allocated in the first pass only.
        v.clear();
        v.reserve(k_pairs);
        for (int i = 0; i < k_pairs; i++)
            v.emplace_back(pair_keys[i], i);
        // Only the key is compared, and std::sort is not stable, so pairs with equal keys end up
        // in no particular order.
        std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_index_find_tul(benchmark::State &state)
{
    int id;
    tul__sort_icreate(k_pairs, &id);
    for (int i = 0; i < k_pairs; i++)
        tul__sort_iadd(id, pair_keys[i], i);
    tul__sort_isort(id);
    tul_sort_ind_list list;
    // One list serves all the lookups, and its num is read right after each of them. It is
    // destructed once the timed loop is over.
    tul__sort_ind_list_construct(&list, 16, 16);
    for (auto _ : state) {
        // A key stored c times is also looked up c times and finds c matches each time, so it adds
        // c * c: keys 5, 5, 9 give 2 + 2 + 1 = 5.
        long sum = 0;
        for (int k : pair_keys) {
            tul__sort_ifind(id, k, 0, 0, &list);
            sum += list.num;
        }
        benchmark::DoNotOptimize(sum);
    }
    tul__sort_ind_list_destruct(&list);
    tul__sort_idestroy(id);
}

void BM_index_find_std(benchmark::State &state)
{
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < k_pairs; i++)
        v.emplace_back(pair_keys[i], i);
    std::sort(v.begin(), v.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<int> out;
    out.reserve(16);
    for (auto _ : state) {
        long sum = 0;
        for (int k : pair_keys) {
            // The comparison must be the one the vector was sorted by, or the binary search has no
            // valid order to rely on. It ignores the 0 in the probe pair.
            auto r = std::equal_range(v.begin(), v.end(), std::make_pair(k, 0),
                                      [](const auto &a, const auto &b) { return a.first < b.first; });
            // Copying the matches out gives the peer a result list to fill as well. The vector
            // keeps its capacity, so up to 16 matches need no allocation.
            out.clear();
            for (auto it = r.first; it != r.second; ++it)
                out.push_back(it->second);
            sum += (long)out.size();
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

int main(int argc, char **argv)
{
    make_data();
    const char *ops[] = {"hash_add", "hash_find", "text_add", "text_find", "index_sort", "index_find"};
    // Row i belongs to ops[i], with our function first and the peer second. A new row also needs
    // an entry in ops and targets, and a higher bound in both loops.
    void (*fns[][2])(benchmark::State &) = {
        {BM_hash_add_tul, BM_hash_add_std},   {BM_hash_find_tul, BM_hash_find_std},
        {BM_text_add_tul, BM_text_add_std},   {BM_text_find_tul, BM_text_find_std},
        {BM_index_sort_tul, BM_index_sort_std}, {BM_index_find_tul, BM_index_find_std},
    };
    for (int i = 0; i < 6; i++) {
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/tul").c_str(), fns[i][0])->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/std").c_str(), fns[i][1])->Unit(benchmark::kMillisecond);
    }
    bench_initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio (tul / std), ms per pass (median of repetitions):\n");
    // Indexed like ops: 1.0 goes to hash_find and index_find, and the other four pass 0.
    const double targets[] = {0, 1.0, 0, 0, 0, 1.0};
    for (int i = 0; i < 6; i++)
        reporter.print_ratio(ops[i], std::string(ops[i]) + "/tul", std::string(ops[i]) + "/std", targets[i]);
    benchmark::Shutdown();
    return 0;
}
