// A log entry with its header line written to the log file (echo off) against
// a bare write(2) of the same bytes to a file of its own.
#include "tul_log.h"

#include "bench_reps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

std::string bench_dir;

void BM_tul_log_write(benchmark::State &state)
{
    std::string path = bench_dir + "/tul.log";
    unlink(path.c_str());
    tul__log_open(path.c_str(), "bench", 0, "bencher");
    tul__log_set_version(1, 2, 3, "01Jan2020", "12:00:00", "p1", "Linux");
    tul__log_disable_stdout();
    int i = 0;
    for (auto _ : state)
        tul__log_write("WARNING", "net %d has no driver on layer %s", i++, "top");
    tul__log_close(nullptr);
    unlink(path.c_str());
}

void BM_bare_write(benchmark::State &state)
{
    // The same bytes as one entry of the writer: header line and message.
    char entry[512];
    int len = 0;
    tul__log_set_version(1, 2, 3, "01Jan2020", "12:00:00", "p1", "Linux");
    tul__log_format_message("WARNING", "", entry, &len);
    len += snprintf(entry + len, sizeof(entry) - (size_t)len, "net %d has no driver on layer %s\n", 12345, "top");
    std::string path = bench_dir + "/bare.log";
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    long written = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, entry, (size_t)len));
        // Keep the file about as small as the writer keeps its own.
        written += len;
        if (written > 1000000) {
            benchmark::DoNotOptimize(ftruncate(fd, 0));
            written = 0;
        }
    }
    close(fd);
    unlink(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bench_log_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        return 1;
    bench_dir = tmpl;
    benchmark::RegisterBenchmark("tul_log_write", BM_tul_log_write);
    benchmark::RegisterBenchmark("bare_write", BM_bare_write);
    std::vector<char *> args = reps_args(argc, argv);
    int n = (int)args.size() - 1;
    benchmark::Initialize(&n, args.data());
    RepsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rmdir(bench_dir.c_str());
    reporter.print_ratio("tul_log_write", "bare_write", 1.5);
    return 0;
}
