// File summaries of a 16 MB file (in the page cache): the checksum against a plain
// read loop adding the same signed bytes in pieces of the same size, and the Base64
// text of the file against reading it whole and OpenSSL's EVP_EncodeBlock.  Both
// peers allocate what ours allocates, so the ratio is the cost of our layers.
#include "tul_fs.h"
#include "tul_mem.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 16 << 20 is 16777216 bytes. The throughput figures and the peer's buffers are computed from it,
// so the file must have exactly this size.
constexpr int g_size = 16 << 20;
std::string g_path;

void make_file()
{
    char dir[] = "/tmp/bench_fs_sum_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        abort();
    g_path = std::string(dir) + "/data";
    std::vector<unsigned char> bytes((size_t)g_size);
    // The fixed seed gives the same bytes in each run. A byte is taken from bits 16 to 23 of the
    // generator's state, since its low bits repeat after short periods.
    unsigned seed = 11;
    for (unsigned char &b : bytes)
        b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
    FILE *f = fopen(g_path.c_str(), "wb");
    // fclose is tested too, because buffered bytes may be written out there and a full disk would
    // show up no earlier.
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
        abort();
}

// Cuts the path at its last slash to get back the directory that mkdtemp made. The file goes
// first, as rmdir needs an empty directory.
void remove_file()
{
    unlink(g_path.c_str());
    rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
}

void BM_tul_checksum(benchmark::State &state)
{
    for (auto _ : state) {
        unsigned sum = 0;
        if (tul__fs_file_checksum(g_path.c_str(), &sum) != 0)
            state.SkipWithError("checksum failed");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_size);
}

// The buffer is allocated and the file opened anew in each pass, so that these costs are timed
// here as well.
void BM_read_loop_checksum(benchmark::State &state)
{
    for (auto _ : state) {
        char *buf = (char *)malloc(65536);
        int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned sum = 0;
        ssize_t n;
        // Bytes are added with their sign, modulo 2 to the 32nd: 0x01 followed by 0xFF adds 1 and
        // then -1, which leaves 0. Without the signed char cast the result would depend on whether
        // plain char is signed.
        while ((n = read(fd, buf, 65536)) > 0)
            for (ssize_t i = 0; i < n; i++)
                sum += (unsigned)(int)(signed char)buf[i];
        close(fd);
        free(buf);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_size);
}

// A pass ends by releasing the text with tul__mem_free, so memory does not pile up over the
// iterations.
void BM_tul_encode64(benchmark::State &state)
{
    for (auto _ : state) {
        char *text = nullptr;
        if (tul__fs_encode64(g_path.c_str(), &text) != 0)
            state.SkipWithError("encode64 failed");
        benchmark::DoNotOptimize(text);
        tul__mem_free(text, 1, __FILE__, __LINE__);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_size);
}

void BM_read_evp_encode(benchmark::State &state)
{
    for (auto _ : state) {
        unsigned char *buf = (unsigned char *)malloc((size_t)g_size);
        int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t got = 0;
        ssize_t n;
        // The size test comes first, so n is not read before it is set and read is not asked for 0
        // bytes once the buffer is full.
        while (got < (size_t)g_size && (n = read(fd, buf + got, (size_t)g_size - got)) > 0)
            got += (size_t)n;
        close(fd);
        // Base64 turns 3 bytes into 4 characters and rounds up. 16777216 / 3 * 4 is 22369620, the
        // last byte needs 4 more and the terminator 1, so 22369625 bytes are used of the 22369628
        // allocated.
        unsigned char *out = (unsigned char *)malloc((size_t)g_size / 3 * 4 + 8);
        EVP_EncodeBlock(out, buf, (int)got);
        benchmark::DoNotOptimize(out);
        free(out);
        free(buf);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_size);
}

} // namespace

int main(int argc, char **argv)
{
    make_file();
    benchmark::RegisterBenchmark("tul_checksum", BM_tul_checksum)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read_loop_checksum", BM_read_loop_checksum)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tul_encode64", BM_tul_encode64)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read_EVP_EncodeBlock", BM_read_evp_encode)->Unit(benchmark::kMillisecond);
    bench_initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    rep.print_ratio("checksum, 16 MB", "tul_checksum", "read_loop_checksum", 1.1);
    rep.print_ratio("Base64 of a file, 16 MB", "tul_encode64", "read_EVP_EncodeBlock", 1.5);
    // The file must outlast the runs, since the benchmarks open it by name in each pass.
    remove_file();
    return 0;
}
