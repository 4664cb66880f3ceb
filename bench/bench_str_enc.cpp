// Base64 against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock on 1 MB and 64 MB of
// random bytes.  Our calls allocate their result, so the peer allocates its output
// with malloc in the timed loop too.
#include "tul_mem.h"
#include "tul_str.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Index 0 is the 1 MB set and index 1 the 64 MB set. Benchmarks receive that index through
// state.range(0), so Arg(0) and Arg(1) below choose the size.
std::vector<unsigned char> g_bytes[2];
std::string g_text[2];
const int g_sizes[2] = {1 << 20, 64 << 20};

void make_data()
{
    unsigned seed = 7;
    for (int k = 0; k < 2; k++) {
        g_bytes[k].resize((size_t)g_sizes[k]);
        // Bits 16 to 23 are used because the lowest byte of this generator repeats every 256
        // steps.
        for (unsigned char &b : g_bytes[k])
            b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
        // The encoded text is copied up to its terminating zero, then the encoder's buffer is
        // released. Both decoders later read this same text.
        char *t = nullptr;
        tul__str_encode64(g_bytes[k].data(), &t, g_sizes[k]);
        g_text[k] = t;
        tul__mem_free(t, 1, __FILE__, __LINE__);
    }
}

void BM_tul_encode(benchmark::State &state)
{
    int k = (int)state.range(0);
    for (auto _ : state) {
        char *out = nullptr;
        tul__str_encode64(g_bytes[k].data(), &out, g_sizes[k]);
        benchmark::DoNotOptimize(out);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_sizes[k]);
}

void BM_evp_encode(benchmark::State &state)
{
    int k = (int)state.range(0);
    for (auto _ : state) {
        // Base64 turns 3 bytes into 4 characters, rounded up, plus a zero. For 1048576 bytes this
        // allocates 349525 * 4 + 8 = 1398108, and EVP_EncodeBlock writes 1398104 + 1; the 8 covers
        // the rounding and the zero.
        unsigned char *out = (unsigned char *)malloc((size_t)g_sizes[k] / 3 * 4 + 8);
        EVP_EncodeBlock(out, g_bytes[k].data(), g_sizes[k]);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_sizes[k]);
}

void BM_tul_decode(benchmark::State &state)
{
    int k = (int)state.range(0);
    for (auto _ : state) {
        char *out = nullptr;
        int n = 0;
        tul__str_decode64(g_text[k].data(), &out, (int)g_text[k].size(), &n);
        benchmark::DoNotOptimize(out);
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
    // Throughput is counted in raw bytes, not in text characters, so the decode figures compare
    // directly with the encode ones.
    state.SetBytesProcessed((int64_t)state.iterations() * g_sizes[k]);
}

void BM_evp_decode(benchmark::State &state)
{
    int k = (int)state.range(0);
    for (auto _ : state) {
        // EVP_DecodeBlock writes 3 bytes for every 4 characters and does not shorten the result
        // for padding. A text of 1398104 characters yields 1048578 bytes, two more than were
        // encoded.
        unsigned char *out = (unsigned char *)malloc(g_text[k].size() / 4 * 3 + 8);
        EVP_DecodeBlock(out, (const unsigned char *)g_text[k].data(), (int)g_text[k].size());
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * g_sizes[k]);
}

} // namespace

int main(int argc, char **argv)
{
    make_data();
    benchmark::RegisterBenchmark("tul_encode64", BM_tul_encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EVP_EncodeBlock", BM_evp_encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tul_decode64", BM_tul_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EVP_DecodeBlock", BM_evp_decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char *pairs[][2] = {{"tul_encode64", "EVP_EncodeBlock"}, {"tul_decode64", "EVP_DecodeBlock"}};
    const char *sizes[] = {"/0", "/1"}, *names[] = {"1 MB", "64 MB"};
    for (const auto &p : pairs)
        for (int k = 0; k < 2; k++) {
            // The library appends the argument to the name, so the key is for example
            // "tul_encode64/0".
            std::string ours = std::string(p[0]) + sizes[k], peer = std::string(p[1]) + sizes[k];
            // A benchmark left out by a filter on the command line has no entry. Testing count
            // first skips its ratio, and the last test prevents a division by zero.
            if (reporter.ns.count(ours) && reporter.ns.count(peer) && reporter.ns[peer] > 0)
                printf("ratio %s / %s, %s: %.2f (target <= 1.0)\n", p[0], p[1], names[k],
                       reporter.ns[ours] / reporter.ns[peer]);
        }
    return 0;
}
