// Compressed buffers, the Blowfish data path and protected files against their peers,
// in the same process:
//   compressed-buffer write (no verify)  vs one raw zlib deflate stream, level 6, memory level 9
//   compressed-buffer read               vs raw inflate of that stream
//     on 1 MB and 64 MB of text and of random bytes
//   Blowfish ECB over 1 MB               vs OpenSSL BF_ecb_encrypt, 8 bytes a call
//   protected write / read of 50 MB of text, compressed, byte form
//                                        vs zlib + BF_ecb_encrypt + write(2) done directly,
//                                           with the same fsync and rename a safe save needs
// The ratios (ours / peer) are printed at the end.
#include "tul_compress.h"
#include "tul_crypt.h"
#include "tul_crypt_int.h"
#include "tul_fs.h"
#include "tul_log.h"
#include "tul_mem.h"

#include "bench_ratio.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Returns exactly n bytes. The fixed seed repeats the data in every run and makes the 1 MB sets
// the beginning of the 64 MB ones. Random bytes hardly compress, while text drawn from ten words
// compresses well.
Bytes make(size_t n, bool random)
{
    std::mt19937 gen(7);
    Bytes b(n);
    static const char *words[] = {"net", "pad", "via", "trace", "GND", "VCC", "clk", "layer", "drill", "x=12.5"};
    size_t i = 0;
    while (i < n) {
        if (random) {
            b[i++] = (unsigned char)gen();
            continue;
        }
        const char *w = words[gen() % 10];
        // The bound is tested at every byte, so the last word may be cut short but never runs past
        // n.
        while (*w && i < n)
            b[i++] = (unsigned char)*w++;
        if (i < n)
            b[i++] = gen() % 8 == 0 ? '\n' : ' ';
    }
    return b;
}

// One data set with its buffers. The write benchmarks leave the compressed bytes and their length
// in ours and peer, and the read benchmarks start from them, so a set must be written before it is
// read. Both readers share out as scratch space.
struct Data {
    Bytes in, ours, peer, out;
    int ours_len = 0;
    size_t peer_len = 0;
};
Data sets[4]; // text 1 MB, random 1 MB, text 64 MB, random 64 MB
// Runs parallel to sets: the same index picks the data and its benchmark name.
const char *set_names[4] = {"text_1MB", "random_1MB", "text_64MB", "random_64MB"};

// Compresses in a single deflate call, so out must already have room for the whole stream; nothing
// supplies more space along the way. Returns the stream's length, not out's size.
size_t deflate_raw(const Bytes &in, Bytes &out)
{
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    // zlib declares next_in without const by default, but deflate only reads from it.
    s.next_in = const_cast<Bytef *>(in.data());
    s.avail_in = (uInt)in.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    size_t n = s.total_out;
    deflateEnd(&s);
    return n;
}

// Inflate stops at the end of the stream, so len may count extra bytes behind it.
// BM_prot_read_direct depends on this when it passes a padded file.
size_t inflate_raw(const Bytes &in, size_t len, Bytes &out)
{
    z_stream s{};
    inflateInit2(&s, 15);
    s.next_in = const_cast<Bytef *>(in.data());
    s.avail_in = (uInt)len;
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    inflate(&s, Z_FINISH);
    size_t n = s.total_out;
    inflateEnd(&s);
    return n;
}

void BM_write_tul(benchmark::State &st, int k)
{
    Data &d = sets[k];
    for (auto _ : st) {
        // The int casts hold for the largest set: 64 MB plus a fifth plus 4,096 is 80,534,732
        // bytes.
        tul__compress_gzip_buffer(6, 0, d.in.data(), (int)d.in.size(), (int)d.ours.size(), d.ours.data(), &d.ours_len);
        benchmark::DoNotOptimize(d.ours_len);
    }
}
// The assignment inside DoNotOptimize also records the length that BM_read_zlib needs.
void BM_write_zlib(benchmark::State &st, int k)
{
    Data &d = sets[k];
    for (auto _ : st)
        benchmark::DoNotOptimize(d.peer_len = deflate_raw(d.in, d.peer));
}
void BM_read_tul(benchmark::State &st, int k)
{
    Data &d = sets[k];
    int len = 0;
    for (auto _ : st) {
        tul__compress_gunzip_buffer(d.ours.data(), d.ours_len, (int)d.out.size(), d.out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
    // Checked once after the loop, outside the timing. A read that fails or stops early shows up
    // as a wrong length.
    if ((size_t)len != d.in.size())
        st.SkipWithError("read back the wrong length");
}
void BM_read_zlib(benchmark::State &st, int k)
{
    Data &d = sets[k];
    for (auto _ : st)
        benchmark::DoNotOptimize(inflate_raw(d.peer, d.peer_len, d.out));
}

/* ---------------------------------------------------------------- Blowfish */

Bytes bf_data = make(1 << 20, true);
const unsigned char bf_key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// The starting tables get pseudo-random words. Blowfish does the same number of steps whatever the
// tables hold, so the speed can be compared although the output differs from OpenSSL's.
void BM_bf_tul(benchmark::State &st)
{
    tul_bf_state init, ks;
    std::mt19937 gen(3);
    for (auto &w : init.p)
        w = gen();
    for (auto &box : init.s)
        for (auto &w : box)
            w = gen();
    // The key schedule is computed once, before the loop, so only the data path is timed.
    tul_bf_set_key(&ks, &init, bf_key, sizeof bf_key);
    for (auto _ : st) {
        // Encrypts in place, so each iteration works on the previous one's output; the amount of
        // work stays the same.
        tul_bf_encrypt(&ks, bf_data.data(), bf_data.data(), bf_data.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)bf_data.size());
}
// BF_ecb_encrypt handles one 8-byte block a call, which makes 131,072 calls for 1 MB. The size
// must stay a multiple of 8, or the last call would run past the buffer.
void BM_bf_openssl(benchmark::State &st)
{
    BF_KEY key;
    BF_set_key(&key, sizeof bf_key, bf_key);
    for (auto _ : st) {
        for (size_t i = 0; i < bf_data.size(); i += 8)
            BF_ecb_encrypt(bf_data.data() + i, bf_data.data() + i, &key, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)bf_data.size());
}

/* ---------------------------------------------------------------- protected files */

Bytes job = make(50u << 20, false);
// Set by main before the benchmarks run. Both sides keep their files here, so they write to the
// same file system.
std::string bench_dir;

// Every iteration replaces the same file, and the last one stays behind for BM_prot_read_tul.
void BM_prot_write_tul(benchmark::State &st)
{
    std::string f = bench_dir + "/job_tul";
    for (auto _ : st)
        if (tul__fs_write_protected_file(0, 0x400, 0, job.data(), (int)job.size(), f.c_str(), 0) != 0)
            st.SkipWithError("write failed");
}
void BM_prot_read_tul(benchmark::State &st)
{
    std::string f = bench_dir + "/job_tul";
    for (auto _ : st) {
        char *buf = nullptr;
        unsigned len = 0;
        tul_byte ok = 0;
        tul__fs_read_protected_file(0, 0, 0, f.c_str(), &buf, &len, &ok);
        // Flag and length are both tested; the contents are not compared.
        if (!ok || len != job.size())
            st.SkipWithError("read failed");
        // The caller owns the buffer the read hands out. It is freed in each iteration, since
        // otherwise every pass would keep another 50 MB.
        tul__mem_free(buf, 1, "bench", 0);
    }
}

// The direct path: one zlib stream, Blowfish over it, one write, fsync, rename.
void BM_prot_write_direct(benchmark::State &st)
{
    // The temporary file sits beside its target because rename cannot cross file systems.
    std::string f = bench_dir + "/job_direct", tmp = f + ".tmp";
    BF_KEY key;
    BF_set_key(&key, sizeof bf_key, bf_key);
    for (auto _ : st) {
        // A fresh buffer starts as zeros, which supply the padding below. Its allocation counts in
        // the time.
        Bytes out(job.size() + job.size() / 5 + 4096);
        size_t n = deflate_raw(job, out);
        // Rounds up to whole cipher blocks: 13 becomes 16, and 16 stays 16.
        n = (n + 7) & ~(size_t)7;
        for (size_t i = 0; i < n; i += 8)
            BF_ecb_encrypt(out.data() + i, out.data() + i, &key, BF_ENCRYPT);
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The data is synced before the rename, so that after a crash the final name does not
        // stand for contents that never reached the disk.
        if (write(fd, out.data(), n) != (ssize_t)n || fsync(fd) != 0)
            st.SkipWithError("write failed");
        close(fd);
        rename(tmp.c_str(), f.c_str());
    }
}
void BM_prot_read_direct(benchmark::State &st)
{
    std::string f = bench_dir + "/job_direct";
    BF_KEY key;
    BF_set_key(&key, sizeof bf_key, bf_key);
    for (auto _ : st) {
        int fd = open(f.c_str(), O_RDONLY);
        off_t size = lseek(fd, 0, SEEK_END);
        // Measuring the size moved the offset to the end; without going back, read would return
        // nothing.
        lseek(fd, 0, SEEK_SET);
        Bytes in((size_t)size), out(job.size() + 16);
        if (read(fd, in.data(), in.size()) != (ssize_t)size)
            st.SkipWithError("read failed");
        close(fd);
        // The condition keeps a block from reaching past the end: with 20 bytes it handles offsets
        // 0 and 8 and leaves the last four alone.
        for (size_t i = 0; i + 8 <= in.size(); i += 8)
            BF_ecb_encrypt(in.data() + i, in.data() + i, &key, BF_DECRYPT);
        benchmark::DoNotOptimize(inflate_raw(in, in.size(), out));
    }
}

void drop_entry(int, const char *, const char *, va_list) {}

} // namespace

int main(int argc, char **argv)
{
    // The library's "write file" lines would mix with the table.
    tul__log_set_log_cb(drop_entry);
    char dir[] = "bench_prot_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    bench_dir = dir;
    // A value the caller has set is kept. The default must be in place before the first protected
    // file is written.
    if (getenv("KELTO_CRYPT_PARAMS") == nullptr) {
        // The bundled example table, from the source tree beside the build directory.
        char exe[4096];
        // readlink adds no terminator and returns -1 on failure, so one byte is held back and a
        // failure becomes an empty string.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = '\0';
        std::string p = exe;
        // For /src/build/bench_prot this gives
        // /src/build/../examples/install/e100/all/crypt_params.
        p = p.substr(0, p.rfind('/')) + "/../examples/install/e100/all/crypt_params";
        setenv("KELTO_CRYPT_PARAMS", p.c_str(), 1);
    }
    for (int k = 0; k < 4; k++) {
        Data &d = sets[k];
        // The index encodes the set: 0 and 1 are small, odd ones are random. So k = 2 is 64 MB of
        // text, as set_names says.
        d.in = make(k < 2 ? (1u << 20) : (64u << 20), k % 2 == 1);
        // Incompressible input grows slightly when deflated, so the output needs more room than
        // the input. For 1 MB this reserves 1,262,387 bytes.
        d.ours.assign(d.in.size() + d.in.size() / 5 + 4096, 0);
        d.peer.assign(d.ours.size(), 0);
        d.out.assign(d.in.size() + 16, 0);
    }
    // Base names for the ratio table. Each must be registered with both a /tul and a /peer suffix
    // to get a line.
    std::vector<std::string> ops;
    for (int k = 0; k < 4; k++) {
        std::string w = std::string("write_") + set_names[k], r = std::string("read_") + set_names[k];
        // Writes are registered ahead of the reads that consume their output.
        benchmark::RegisterBenchmark((w + "/tul").c_str(), BM_write_tul, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((w + "/peer").c_str(), BM_write_zlib, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((r + "/tul").c_str(), BM_read_tul, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((r + "/peer").c_str(), BM_read_zlib, k)->Unit(benchmark::kMillisecond);
        ops.push_back(w);
        ops.push_back(r);
    }
    benchmark::RegisterBenchmark("blowfish_1MB/tul", BM_bf_tul)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("blowfish_1MB/peer", BM_bf_openssl)->Unit(benchmark::kMillisecond);
    ops.push_back("blowfish_1MB");
    benchmark::RegisterBenchmark("protected_write_50MB/tul", BM_prot_write_tul)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("protected_write_50MB/peer", BM_prot_write_direct)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("protected_read_50MB/tul", BM_prot_read_tul)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("protected_read_50MB/peer", BM_prot_read_direct)->Unit(benchmark::kMillisecond);
    ops.push_back("protected_write_50MB");
    ops.push_back("protected_read_50MB");

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nratio (tul / peer):\n");
    for (const std::string &op : ops) {
        // A name that did not run reads as 0 here and its pair is left out. No benchmark asks for
        // real time, so RatioReporter's medians are processor time and waiting for the disk is not
        // part of the ratio.
        double a = reporter.ns[op + "/tul"], b = reporter.ns[op + "/peer"];
        if (a > 0 && b > 0)
            printf("  %-22s %.2fx\n", op.c_str(), a / b);
    }
    benchmark::Shutdown();
    std::string cleanup = bench_dir + "/job_tul";
    unlink(cleanup.c_str());
    cleanup = bench_dir + "/job_direct";
    unlink(cleanup.c_str());
    // rmdir removes only an empty directory, hence the two unlinks first.
    rmdir(bench_dir.c_str());
    return 0;
}
