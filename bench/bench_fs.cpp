// File-module reads against their plain peers, in the same process:
//   tul__fs_read_line over 80-character lines (20 MB)   vs getline(3) on the same stream
//   tul__fs_read_line of one 50 MB line                  vs getline(3)
//   tul__fs_file_read of a 50 MB file                    vs open + fstat + read(2) into malloc
// The ratios (ours / peer) are printed at the end.
#include "tul_fs.h"
#include "tul_mem.h"
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir, lines_file, long_file;

void make_files()
{
    const char *tmp = getenv("TMPDIR");
    // The process id keeps runs that overlap in time from sharing files.
    dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_fs_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    lines_file = dir + "/lines";
    long_file = dir + "/long";
    // 79 characters and the newline make 80 bytes, and the loop below writes 20971520 / 80 =
    // 262144 such lines.
    std::string line(79, 'x');
    line += '\n';
    FILE *f = fopen(lines_file.c_str(), "w");
    for (int i = 0; i < 20 * 1024 * 1024 / 80; i++)
        fwrite(line.data(), 1, line.size(), f);
    fclose(f);
    // Without a newline the 52428800 bytes form a single line that ends with the file.
    std::string big(50 * 1024 * 1024, 'y');
    f = fopen(long_file.c_str(), "w");
    fwrite(big.data(), 1, big.size(), f);
    fclose(f);
}

// Reads the file line by line, opening and closing it inside the timed pass. The buffer and its
// size carry over from call to call and are released once after the loop. An empty text ends the
// loop just as a non-zero return does; neither test file contains an empty line.
void read_tul(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        FILE *fp = tul__fs_fopen(path.c_str(), "r", "bench", __LINE__);
        char *line = nullptr;
        int size = 0;
        size_t total = 0;
        while (tul__fs_read_line(fp, &line, &size) == 0 && line[0] != '\0')
            total += 1;
        tul__mem_free(line, 1, "bench", __LINE__);
        tul__fs_fclose(fp, "bench", __LINE__);
        benchmark::DoNotOptimize(total);
    }
}

// getline allocates when it is given a null pointer and enlarges the buffer when a line needs it,
// so one free after the loop is enough. It returns -1 at the end of the file, which stops the
// count.
void read_getline(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        FILE *fp = fopen(path.c_str(), "rb");
        char *line = nullptr;
        size_t cap = 0;
        size_t total = 0;
        while (getline(&line, &cap, fp) > 0)
            total += 1;
        free(line);
        fclose(fp);
        benchmark::DoNotOptimize(total);
    }
}

void BM_lines_tul(benchmark::State &s) { read_tul(s, lines_file); }
void BM_lines_std(benchmark::State &s) { read_getline(s, lines_file); }
void BM_long_tul(benchmark::State &s) { read_tul(s, long_file); }
void BM_long_std(benchmark::State &s) { read_getline(s, long_file); }

// The buffer comes from the reader and is released by the caller with tul__mem_free. Both happen
// inside the timed pass, as malloc and free do in the peer.
void BM_whole_tul(benchmark::State &state)
{
    for (auto _ : state) {
        char *buf = nullptr;
        int len = 0;
        tul__fs_file_read(long_file.c_str(), &buf, &len);
        benchmark::DoNotOptimize(buf);
        tul__mem_free(buf, 1, "bench", __LINE__);
    }
}

void BM_whole_std(benchmark::State &state)
{
    for (auto _ : state) {
        int fd = open(long_file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        fstat(fd, &st);
        char *buf = (char *)malloc((size_t)st.st_size);
        size_t got = 0;
        // read may deliver fewer bytes than asked for, so the loop goes on at offset got. The
        // break on 0 or an error keeps it from spinning if the file ends before the size that
        // fstat gave.
        while (got < (size_t)st.st_size) {
            ssize_t n = read(fd, buf + got, (size_t)st.st_size - got);
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        close(fd);
        benchmark::DoNotOptimize(buf);
        free(buf);
    }
}

} // namespace

int main(int argc, char **argv)
{
    make_files();
    const char *ops[] = {"lines80", "line50MB", "whole50MB"};
    // Rows follow the order of ops, and ours stands before the peer in a row. The registration
    // loop takes both names and functions by these positions, so a new operation needs an entry in
    // both tables and a higher loop bound.
    void (*fns[][2])(benchmark::State &) = {
        {BM_lines_tul, BM_lines_std}, {BM_long_tul, BM_long_std}, {BM_whole_tul, BM_whole_std}};
    for (int i = 0; i < 3; i++) {
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/tul").c_str(), fns[i][0])->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(ops[i]) + "/std").c_str(), fns[i][1])->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio (tul / peer: getline, getline, read(2)):\n");
    for (const char *op : ops) {
        // operator[] gives 0 for a benchmark that did not run, and the test below then leaves out
        // the pair.
        double a = reporter.ns[std::string(op) + "/tul"], b = reporter.ns[std::string(op) + "/std"];
        if (a > 0 && b > 0)
            printf("  %-10s %.2fx\n", op, a / b);
    }
    // rmdir works on an empty directory, so the files go first.
    unlink(lines_file.c_str());
    unlink(long_file.c_str());
    rmdir(dir.c_str());
    benchmark::Shutdown();
    return 0;
}
