// The tree walk against nftw, in the same process: tul__fs_parse_dir (records with
// sizes and times, links not followed) and nftw(FTW_PHYS) summing sizes, on a tree
// of 20,000 entries (100 directories of 199 files each) built for the run.
#include "tul_fs.h"
#include "tul_mem.h"

#include "bench_median.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_root;
// nftw passes no user data to its callback, so the totals have to be globals.
int64_t g_nftw_total = 0;
int g_nftw_count = 0;

bool make_tree()
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/tul_bench_walk_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return false;
    g_root = tmpl;
    for (int d = 0; d < 100; d++) {
        std::string dir = g_root + "/dir" + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0)
            return false;
        for (int f = 0; f < 199; f++) {
            std::string file = dir + "/file" + std::to_string(f) + ".gbr";
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            // Files 0, 7, ..., 196 get one byte, 29 in each directory; the others stay empty.
            if (f % 7 == 0 && write(fd, "x", 1) != 1) {
                close(fd);
                return false;
            }
            close(fd);
        }
    }
    return true;
}

// Runs for the root and the directories too, so a full walk counts 1 + 100 + 19900 = 20001, and
// directory sizes enter the sum. Returning anything but 0 would end the walk.
int count_entry(const char *, const struct stat *st, int, struct FTW *)
{
    g_nftw_total += st->st_size;
    g_nftw_count++;
    return 0;
}

void BM_tul_parse_dir(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        // The call takes a writable path, so each pass hands it a copy and g_root stays as it was.
        std::string path = g_root;
        tul_parse_dir *table = nullptr;
        n = 0;
        if (tul__fs_parse_dir(path.data(), &table, &n) != 0)
            state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(table);
        if (table != nullptr)
            tul__mem_free(table, 1, "bench", __LINE__);
    }
    state.counters["entries"] = n;
}

void BM_nftw(benchmark::State &state)
{
    for (auto _ : state) {
        // Without the reset the totals would add up over all passes.
        g_nftw_total = 0;
        g_nftw_count = 0;
        // 64 limits how many directories nftw holds open at once; this tree is only two levels
        // deep.
        nftw(g_root.c_str(), count_entry, 64, FTW_PHYS);
        benchmark::DoNotOptimize(g_nftw_total);
    }
    state.counters["entries"] = g_nftw_count;
}

} // namespace

int main(int argc, char **argv)
{
    if (!make_tree()) {
        fprintf(stderr, "bench_walk: the tree could not be built\n");
        return 1;
    }
    benchmark::RegisterBenchmark("tul_parse_dir", BM_tul_parse_dir)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("nftw", BM_nftw)->Unit(benchmark::kMillisecond);
    std::vector<char *> args = median_args(argc, argv);
    int nargs = (int)args.size() - 1;
    benchmark::Initialize(&nargs, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The tree may go only after all runs are done. With an error code, a failed removal does not
    // throw, and the ratio is still printed.
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    double ours = reporter.ns_of("tul_parse_dir"), peer = reporter.ns_of("nftw");
    if (ours > 0 && peer > 0)
        printf("ratio tul_parse_dir / nftw: %.2f (target <= 1.5)\n", ours / peer);
    return 0;
}
