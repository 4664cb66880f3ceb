// Number and date texts, tokens and replacement against their standard peers, in the
// same process:
//   int2str         vs std::to_chars            (mixed magnitudes)
//   get_double_adv  vs strtod                   ("123.456e-2 "-like texts)
//   double2str      vs snprintf("%.*f")         (2 and 6 decimals)
//   date2time_t     vs strptime + mktime        (layout 4, "2024/03/05")
//   replace_subst   vs a std::string find-and-replace loop, on 10 MB
//   tul__str_tok    vs strtok_r                 (a line of 200 comma-separated words)
// Each pair runs several repetitions; the ratio printed is of the medians, with the
// spread (smallest and largest ratio of single repetitions).
#include "tul_mem.h"
#include "tul_str.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The first three vectors hold 4096 entries each, a power of two, so the benchmarks wrap their
// index with & 4095. Changing the count means changing that mask too.
std::vector<int> ints;
std::vector<std::string> doubles_text;
std::vector<double> doubles;
std::string big_text;
std::string token_line;

void make_data()
{
    std::mt19937 rng(42);
    for (int i = 0; i < 4096; i++) {
        int mag = (int)(rng() % 10);
        int v = (int)(rng() % 1000000000u);
        // Divides 9 - mag times, so the result has at most mag digits: with mag 3, 123456789
        // shrinks to 123. With mag 0 it is always 0.
        for (int k = 9; k > mag; k--)
            v /= 10;
        ints.push_back(rng() % 2 ? v : -v);
        char buf[64];
        double d = (double)(rng() % 1000000) / 1000.0;
        // About two thirds are plain decimals and the rest have an exponent: 123.456 becomes
        // "123.4560 next" or "1.235e+02 next". The word behind it makes the parser find the
        // number's end itself.
        snprintf(buf, sizeof buf, rng() % 3 ? "%.4f next" : "%.3e next", d);
        doubles_text.push_back(buf);
        doubles.push_back(d * (rng() % 2 ? 1 : -1));
    }
    big_text.reserve(10 << 20);
    while (big_text.size() < (10u << 20))
        big_text += "net_" + std::to_string(rng() % 100000) + " -> pad$1 ; ";
    // The line ends with a comma, so nothing but an empty text follows the last word.
    for (int i = 0; i < 200; i++)
        token_line += "word" + std::to_string(i) + ",";
}

void BM_int2str_tul(benchmark::State &st)
{
    char out[16];
    size_t i = 0;
    for (auto _ : st) {
        tul__str_int2str(ints[i++ & 4095], out, nullptr);
        benchmark::DoNotOptimize(out);
    }
}
void BM_int2str_std(benchmark::State &st)
{
    char out[16];
    size_t i = 0;
    for (auto _ : st) {
        // to_chars writes no terminating zero, so the limit leaves one byte of the buffer for it.
        // The longest int, "-2147483648", takes 11 characters, so the conversion always fits.
        auto r = std::to_chars(out, out + 15, ints[i++ & 4095]);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(out);
    }
}

void BM_get_double_tul(benchmark::State &st)
{
    size_t i = 0;
    double v;
    const char *rest;
    for (auto _ : st) {
        tul__str_get_double_adv(doubles_text[i++ & 4095].c_str(), &v, &rest);
        benchmark::DoNotOptimize(v);
    }
}
void BM_get_double_std(benchmark::State &st)
{
    size_t i = 0;
    char *end;
    for (auto _ : st) {
        double v = strtod(doubles_text[i++ & 4095].c_str(), &end);
        benchmark::DoNotOptimize(v);
    }
}

void BM_double2str_tul(benchmark::State &st)
{
    size_t i = 0;
    char out[TUL_STR_NUM_SIZE];
    for (auto _ : st) {
        // Odd entries get 2 decimals and even ones 6. The table length is even, so an entry keeps
        // its precision each time round. The index is used twice here, which is why it advances in
        // a separate statement.
        tul__str_double2str(doubles[i & 4095], (i & 1) ? 2 : 6, 0, out);
        i++;
        benchmark::DoNotOptimize(out);
    }
}
void BM_double2str_std(benchmark::State &st)
{
    size_t i = 0;
    char out[TUL_STR_NUM_SIZE];
    for (auto _ : st) {
        snprintf(out, sizeof out, "%.*f", (i & 1) ? 2 : 6, doubles[i & 4095]);
        i++;
        benchmark::DoNotOptimize(out);
    }
}

void BM_date_tul(benchmark::State &st)
{
    int64_t t;
    for (auto _ : st) {
        tul__str_date2time_t("2024/03/05", 4, &t);
        benchmark::DoNotOptimize(t);
    }
}
void BM_date_std(benchmark::State &st)
{
    for (auto _ : st) {
        struct tm tm;
        // The layout holds only a date, so the hours, minutes and seconds that mktime reads must
        // already be zero. The result is local midnight.
        memset(&tm, 0, sizeof tm);
        strptime("2024/03/05", "%Y/%m/%d", &tm);
        tm.tm_isdst = 0;
        time_t t = mktime(&tm);
        benchmark::DoNotOptimize(t);
    }
}

void BM_replace_tul(benchmark::State &st)
{
    for (auto _ : st) {
        char *out = nullptr;
        // The result is a new allocation on each pass, so it is released inside the loop; the
        // peer's string likewise dies with each pass.
        tul__str_replace_subst(big_text.c_str(), "pad$1", "PAD_ONE", &out);
        benchmark::DoNotOptimize(out);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
}
void BM_replace_std(benchmark::State &st)
{
    for (auto _ : st) {
        std::string out;
        out.reserve(big_text.size());
        size_t from = 0;
        // The 5 is the length of "pad$1" and must follow any change to it. In "net_1 -> pad$1 ; "
        // the text before the hit is copied, then the replacement, and the search resumes at " ;
        // ".
        for (size_t hit; (hit = big_text.find("pad$1", from)) != std::string::npos; from = hit + 5) {
            out.append(big_text, from, hit - from);
            out += "PAD_ONE";
        }
        out.append(big_text, from, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_tok_tul(benchmark::State &st)
{
    std::vector<char> buf(token_line.size() + 1);
    for (auto _ : st) {
        // Tokenising overwrites separators with zeros, so each pass needs a new copy of the line.
        // The buffer has one byte more than the text, for the terminating zero.
        memcpy(buf.data(), token_line.c_str(), buf.size());
        char *prev = nullptr;
        // The loop stops at null and also when the same pointer comes back twice, so a tokeniser
        // that no longer advances cannot keep it running.
        for (char *t = tul__str_tok(buf.data(), ','); t != nullptr && t != prev; t = tul__str_tok(nullptr, ','))
            prev = t;
        benchmark::DoNotOptimize(prev);
    }
}
void BM_tok_std(benchmark::State &st)
{
    std::vector<char> buf(token_line.size() + 1);
    for (auto _ : st) {
        memcpy(buf.data(), token_line.c_str(), buf.size());
        char *save = nullptr, *last = nullptr;
        for (char *t = strtok_r(buf.data(), ",", &save); t != nullptr; t = strtok_r(nullptr, ",", &save))
            last = t;
        benchmark::DoNotOptimize(last);
    }
}

// Keeps every repetition's time per iteration by name.
class RepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With several repetitions the library also reports aggregates such as the mean and
        // median. Only real iteration runs are kept, or the aggregates would count as further
        // samples.
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                reps[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> reps;
};

// Takes a copy, since sorting the caller's samples would break their pairing by repetition. With
// an even count it returns the upper of the middle two: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    make_data();
    struct Pair {
        const char *name;
        void (*tul)(benchmark::State &);
        void (*peer)(benchmark::State &);
    } pairs[] = {
        {"int2str", BM_int2str_tul, BM_int2str_std},
        {"get_double_adv", BM_get_double_tul, BM_get_double_std},
        {"double2str", BM_double2str_tul, BM_double2str_std},
        {"date2time_t", BM_date_tul, BM_date_std},
        {"replace_subst", BM_replace_tul, BM_replace_std},
        {"str_tok", BM_tok_tul, BM_tok_std},
    };
    for (const Pair &p : pairs) {
        benchmark::RegisterBenchmark((std::string(p.name) + "/tul").c_str(), p.tul)->Repetitions(5);
        benchmark::RegisterBenchmark((std::string(p.name) + "/peer").c_str(), p.peer)->Repetitions(5);
    }
    benchmark::Initialize(&argc, argv);
    RepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio (tul / peer), median of 5 repetitions [spread]:\n");
    for (const Pair &p : pairs) {
        // Looking up a benchmark that did not run creates an empty list, which the test below
        // skips.
        const auto &a = reporter.reps[std::string(p.name) + "/tul"];
        const auto &b = reporter.reps[std::string(p.name) + "/peer"];
        if (a.empty() || b.empty())
            continue;
        // Repetition i of one side is divided by repetition i of the other. Times 10 and 12
        // against 10 and 8 give 1.0 and 1.5, which become the two ends of the spread.
        double lo = 1e300, hi = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            lo = std::min(lo, a[i] / b[i]);
            hi = std::max(hi, a[i] / b[i]);
        }
        printf("  %-15s %.2fx  [%.2f - %.2f]\n", p.name, median(a) / median(b), lo, hi);
    }
    benchmark::Shutdown();
    return 0;
}
