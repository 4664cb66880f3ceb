// Compressed buffers (header, members, verification) and gzip buffers (header parsing,
// trailer, interchange with zlib's own gzip streams).
#include "tul_compress.h"
#include "tul_log.h"

#include "tul_test_alloc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using tul_test::fail_after;
using tul_test::live_blocks;
using Bytes = std::vector<unsigned char>;
using Reports = std::vector<std::string>;

namespace {

// The base class counts allocations and collects the library's failure reports. take() hands over
// the reports gathered since the last take(), so a test that provokes failures has to drain them
// before it checks the next batch. TearDown then requires that no counted block is still held,
// which makes each test a leak check too, including those that take failure paths.
class Compress : public tul_test::CountedAlloc {
protected:
    Compress() : CountedAlloc("code/tul/tul_compress") {}
    void TearDown() override { EXPECT_EQ(live_blocks, 0); }
};

// Text-like data (words and line feeds) or random bytes.
Bytes sample(size_t n, bool random, unsigned seed = 1)
{
    // The generator is seeded by the caller, so the same size, kind and seed give the same bytes
    // on each run.
    std::mt19937 gen(seed);
    Bytes b(n);
    static const char words[] = "alpha beta gamma delta pad via trace net\n";
    // The text index moves 7 places per byte plus a jitter of 0 to 2, wrapped at the 41 characters
    // of words. For i = 6 that is 42 to 44, so index 1 to 3. Subtracting 1 from sizeof keeps the
    // closing zero out of the data.
    for (size_t i = 0; i < n; i++)
        b[i] = random ? (unsigned char)gen() : (unsigned char)words[(i * 7 + gen() % 3) % (sizeof(words) - 1)];
    return b;
}

// With no status pointer the write is expected to succeed. A test that wants a failure passes
// status and judges the code itself, and gets back an empty buffer.
Bytes write_cb(const Bytes &in, int level = -1, int verify = 1, int *status = nullptr)
{
    // The room is the input plus a fifth plus 2048, so data that does not shrink still fits along
    // with its header and stream framing. An input of 1 byte gets 2049.
    Bytes out(in.size() + in.size() / 5 + 2048);
    int len = -1;
    int st = tul__compress_gzip_buffer(level, verify, in.data(), (int)in.size(), (int)out.size(), out.data(), &len);
    if (status != nullptr)
        *status = st;
    else
        EXPECT_EQ(st, 0);
    out.resize(st == 0 ? (size_t)len : 0);
    return out;
}

// There is no status path here, so use it just for inputs that must succeed. Tests of refused
// writes call the library directly.
Bytes write_gz(const Bytes &in, int level = -1)
{
    Bytes out(in.size() + in.size() / 5 + 2048);
    int len = -1;
    EXPECT_EQ(tul__compress_write_gzbuffer(level, in.data(), (int)in.size(), (int)out.size(), out.data(), &len), 0);
    out.resize((size_t)len);
    return out;
}

// The uncompressed sizes of the zlib members behind a header of header_len bytes.
std::vector<size_t> member_sizes(const Bytes &buf, size_t header_len)
{
    std::vector<size_t> sizes;
    size_t pos = header_len;
    // Larger than the biggest member the piece rule allows (81919 bytes), so a single inflate call
    // with Z_FINISH can reach the end of a member.
    Bytes scratch(200000);
    while (pos < buf.size()) {
        z_stream s{};
        inflateInit(&s);
        // zlib declares next_in without const by default, though inflate does not change the
        // input.
        s.next_in = const_cast<Bytef *>(buf.data() + pos);
        s.avail_in = (uInt)(buf.size() - pos);
        s.next_out = scratch.data();
        s.avail_out = (uInt)scratch.size();
        EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
        sizes.push_back(s.total_out);
        // total_in is the compressed length of the member just read, which is the only way to find
        // the next one, as the members carry no length of their own.
        pos += s.total_in;
        inflateEnd(&s);
    }
    return sizes;
}

} // namespace

// The header is "%s%s %d# " and the pieces follow the 64K/16K rule.
TEST_F(Compress, PiecesFollowTheSixtyFourAndSixteenKilobyteRule)
{
    // A piece takes 65536 bytes unless fewer than 16384 would be left over, in which case the rest
    // joins the last piece. So 81919 (65536 + 16383) stays one member, while 81920 splits into
    // 65536 and 16384. 212991 less two full pieces leaves 81919, again one member.
    struct Case {
        size_t n;
        std::vector<size_t> members;
    } cases[] = {
        {1, {1}},
        {65536, {65536}},
        {65537, {65537}},
        {81919, {81919}},
        {81920, {65536, 16384}},
        {150000, {65536, 65536, 18928}},
        {212991, {65536, 65536, 81919}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        Bytes in = sample(c.n, false);
        Bytes out = write_cb(in);
        // The number is the uncompressed size in plain decimal without padding, so the header is
        // 31 bytes plus the digits, and the first member's offset depends on the size.
        std::string header = "#@COMPRESSED BUFFER VER01.00 " + std::to_string(c.n) + "# ";
        ASSERT_GE(out.size(), header.size());
        EXPECT_EQ(std::string(out.begin(), out.begin() + (long)header.size()), header);
        EXPECT_EQ(member_sizes(out, header.size()), c.members);
    }
    EXPECT_TRUE(take().empty());
}

TEST_F(Compress, HeaderOfTwelveHundredThirtyFourBytesIsThirtyFiveLong)
{
    Bytes out = write_cb(sample(1234, false));
    EXPECT_EQ(std::string(out.begin(), out.begin() + 35), "#@COMPRESSED BUFFER VER01.00 1234# ");
    EXPECT_EQ(out[35], 0x78); // the first member's zlib header starts right after the space
}

// Round trips in both kinds of data over sizes around the piece limits, at every level
// the writer takes; negative levels mean 6.
TEST_F(Compress, RoundTripsAtEveryLevelAndSize)
{
    for (bool random : {false, true})
        for (size_t n : {1, 2, 100, 16383, 16384, 65535, 65536, 65537, 81919, 81920, 81921, 200000, 1000003})
            for (int level : {-7, -1, 0, 1, 6, 8}) {
                // At 1000003 bytes the piece rule gives fifteen members of 65536 and a last one of
                // 16963.
                if (n > 200000 && level != 1)
                    continue; // one large input is enough to cross many members
                SCOPED_TRACE(testing::Message() << n << (random ? " random" : " text") << " level " << level);
                // Seeding with the size gives each length its own data.
                Bytes in = sample(n, random, (unsigned)n);
                Bytes out = write_cb(in, level, 1);
                // The output is exactly n bytes, so this also proves that the reader accepts an
                // exact fit.
                Bytes back(n);
                int len = -1;
                ASSERT_EQ(tul__compress_gunzip_buffer(out.data(), (int)out.size(), (int)back.size(), back.data(), &len), 0);
                ASSERT_EQ((size_t)len, n);
                EXPECT_TRUE(back == in);
            }
    // Levels -1 and -7 give the same bytes as level 6.
    Bytes in = sample(5000, false);
    EXPECT_EQ(write_cb(in, -1), write_cb(in, 6));
    EXPECT_EQ(write_cb(in, -7), write_cb(in, 6));
    EXPECT_TRUE(take().empty());
}

TEST_F(Compress, LevelNineAndAboveAreRefused)
{
    Bytes in = sample(100, false);
    // 9 is the first refused level; the round-trip test covers 8 as the highest accepted one.
    for (int level : {9, 10}) {
        int st = 0;
        write_cb(in, level, 1, &st);
        EXPECT_EQ(st, TUL_COMPRESS_FAIL);
        Bytes out(300);
        int len = -1;
        EXPECT_EQ(tul__compress_write_gzbuffer(level, in.data(), 100, 300, out.data(), &len), TUL_COMPRESS_FAIL);
        // A refused write leaves the caller's length untouched.
        EXPECT_EQ(len, -1);
    }
    // Two levels times two writers, with one report from each call.
    EXPECT_EQ(take(), Reports(4, "level >= 0 && level < 9"));
}

// An empty input makes a header with length 0 and one empty stream, which the reader
// refuses: verification then fails the write.
TEST_F(Compress, EmptyInputIsWrittenButNotReadBack)
{
    Bytes out(100);
    int len = -1;
    // Verification is off here, so the writer succeeds and the odd buffer can be looked at. The
    // same input with verification on fails further down.
    ASSERT_EQ(tul__compress_gzip_buffer(-1, 0, "", 0, 100, out.data(), &len), 0);
    std::string header = "#@COMPRESSED BUFFER VER01.00 0# ";
    EXPECT_EQ(std::string(out.begin(), out.begin() + (long)header.size()), header);
    out.resize((size_t)len);
    EXPECT_EQ(member_sizes(out, header.size()), std::vector<size_t>{0});
    Bytes back(10);
    int blen = -1;
    EXPECT_EQ(tul__compress_gunzip_buffer(out.data(), len, 10, back.data(), &blen), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"length > 0"});
    int st = 0;
    write_cb(Bytes(), -1, 1, &st);
    EXPECT_EQ(st, TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), (Reports{"length > 0"}));
}

// Readers refuse what does not fit, what is not theirs, and every cut of a buffer.
TEST_F(Compress, ReaderRefusesSmallOutputPlainTextAndEveryTruncation)
{
    Bytes in = sample(3000, false);
    Bytes out = write_cb(in);
    Bytes back(3000);
    // An unlikely start value, checked after the three refusals below to show that a failed read
    // does not store a length.
    int len = -7;
    // One byte short of the 3000 that the header states. The report shows that the size is
    // compared with the room before the data is judged.
    EXPECT_EQ(tul__compress_gunzip_buffer(out.data(), (int)out.size(), 2999, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"orig_buffer_size <= decp_buffer_alloc"});
    const char plain[] = "just some text, not a compressed buffer";
    EXPECT_EQ(tul__compress_gunzip_buffer(plain, (int)strlen(plain), 3000, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"compressed"});
    EXPECT_EQ(tul__compress_gunzip_buffer(out.data(), 0, 3000, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"cnt < comp_buffer_length"});
    EXPECT_EQ(len, -7);

    // Every cut: copied into a block of exactly that size, so a read past it is caught.
    for (size_t cut = 1; cut < out.size(); cut++) {
        SCOPED_TRACE(cut);
        Bytes part(out.begin(), out.begin() + (long)cut);
        EXPECT_EQ(tul__compress_gunzip_buffer(part.data(), (int)cut, 3000, back.data(), &len), TUL_COMPRESS_FAIL);
        // The number of reports is checked and not their text, since a cut in the header and a cut
        // in a stream trip different checks.
        EXPECT_EQ(take().size(), 1u);
    }
}

TEST_F(Compress, ReaderRefusesAMissingMemberAndABadHeaderLength)
{
    Bytes in = sample(100000, true);
    Bytes out = write_cb(in);
    const size_t header = 37; // "#@COMPRESSED BUFFER VER01.00 100000# "
    std::vector<size_t> sizes = member_sizes(out, header);
    // 100000 - 65536 leaves 34464, which is at least 16384 and so forms a second member.
    ASSERT_EQ(sizes, (std::vector<size_t>{65536, 34464}));
    // Find the first member's end and drop what follows.
    z_stream s{};
    inflateInit(&s);
    Bytes scratch(70000);
    s.next_in = out.data() + header;
    s.avail_in = (uInt)(out.size() - header);
    s.next_out = scratch.data();
    s.avail_out = (uInt)scratch.size();
    ASSERT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    // total_in counts from the start of the stream, so the header length has to be added to get an
    // offset into the buffer.
    size_t first_end = header + s.total_in;
    inflateEnd(&s);
    Bytes back(100000);
    int len = -1;
    // The cut falls on a member boundary, so what remains is a complete stream and inflating it
    // gives no error. The shortfall shows when the sum of the members, 65536, is compared with the
    // 100000 in the header.
    EXPECT_EQ(tul__compress_gunzip_buffer(out.data(), (int)first_end, 100000, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"total == orig_buffer_size"});
    // A header that claims more than the members hold.
    std::string h = "#@COMPRESSED BUFFER VER01.00 100001# ";
    Bytes more(h.begin(), h.end());
    more.insert(more.end(), out.begin() + (long)header, out.end());
    EXPECT_EQ(tul__compress_gunzip_buffer(more.data(), (int)more.size(), 100001, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"total == orig_buffer_size"});
    // Header fields that do not read.
    for (const char *bad : {"#@COMPRESSED BUFFER VER", "#@COMPRESSED BUFFER VER01.00 x# ",
                            "#@COMPRESSED BUFFER VER01.00 99999999999# "}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tul__compress_gunzip_buffer(bad, (int)strlen(bad), 100, back.data(), &len), TUL_COMPRESS_FAIL);
        EXPECT_EQ(take(), Reports{"fields == 2"});
    }
}

TEST_F(Compress, WritersNeverWritePastTheirOutputAndReportACutStream)
{
    // Random bytes do not compress, so the full output is longer than the input and each room
    // tried below is too small.
    Bytes in = sample(20000, true);
    Bytes full = write_cb(in, -1, 0);
    Bytes gz = write_gz(in);
    // The header for 20000 is 36 bytes, so 0, 10 and 35 end inside it, 35 by a single byte. The
    // last room is one byte short of a complete buffer, where the cut hits the end of the stream.
    for (size_t room : {(size_t)0, (size_t)10, (size_t)35, full.size() - 1}) {
        SCOPED_TRACE(room);
        // A room of 0 still gets a one-byte block, so the writer sees a usable pointer and the
        // refusal comes from the length.
        Bytes out(room > 0 ? room : 1);
        int len = -1;
        EXPECT_EQ(tul__compress_gzip_buffer(-1, 0, in.data(), 20000, (int)room, out.data(), &len), TUL_COMPRESS_FAIL);
        EXPECT_EQ(len, -1);
        take();
    }
    // A gzip buffer spends 10 bytes on its header and 8 on its trailer. Room for 17 cannot hold
    // these, and 18 holds them with nothing left for the data.
    for (size_t room : {(size_t)17, (size_t)18, gz.size() - 1}) {
        SCOPED_TRACE(room);
        Bytes out(room);
        int len = -1;
        EXPECT_EQ(tul__compress_write_gzbuffer(-1, in.data(), 20000, (int)room, out.data(), &len), TUL_COMPRESS_FAIL);
        EXPECT_EQ(len, -1);
        take();
    }
}

TEST_F(Compress, TestBufferTellsCompressedFromPlain)
{
    // Both start values are ones the call would not produce here. Plain text must set the flag to
    // 0 and return 0, yet leave the length alone.
    tul_byte flag = 7;
    int len = -5;
    EXPECT_EQ(tul__compress_test_buffer("plain text", &flag, &len), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(len, -5);
    EXPECT_EQ(tul__compress_test_buffer("", &flag, &len), 0);
    EXPECT_EQ(flag, 0);
    Bytes out = write_cb(sample(4321, false));
    // The call is given no buffer length, so the data is closed with a zero as a C string would
    // be.
    out.push_back(0);
    EXPECT_EQ(tul__compress_test_buffer(out.data(), &flag, &len), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(len, 4321);
}

/* ---------------------------------------------------------------- gzip buffers */

TEST_F(Compress, GzipBufferLayoutAndCheck)
{
    Bytes in = sample(70000, false);
    Bytes gz = write_gz(in);
    // The writer stores no flags, no time and a zero OS byte, so equal input at one level does not
    // differ by when it was written.
    const unsigned char head[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(gz.data(), head, 10), 0);
    uLong crc = crc32(0, in.data(), (uInt)in.size());
    const unsigned char *t = gz.data() + gz.size() - 8;
    // The trailer is little endian, first the CRC and then the size. The top byte is widened
    // before the shift because shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | (uLong)t[3] << 24, crc);
    // 70000 is 0x11170, stored as 70 11 01 00. Its top byte is zero, so int arithmetic is enough
    // here.
    EXPECT_EQ(t[4] | t[5] << 8 | t[6] << 16 | t[7] << 24, 70000);
    int orig = 0;
    EXPECT_EQ(tul__compress_gzbuffer_orig_size(gz.data(), (int)gz.size(), &orig), 0);
    EXPECT_EQ(orig, 70000);

    unsigned char b[19] = {0x1F, 0x8B};
    // 18 bytes is just the header and trailer with no data between them, so a buffer must be
    // longer than that to count as gzip. Only the length differs between this call and the next.
    EXPECT_EQ(tul__compress_gzbuffer_check(b, 18), 0);
    EXPECT_EQ(tul__compress_gzbuffer_check(b, 19), 1);
    b[1] = 0x8C;
    EXPECT_EQ(tul__compress_gzbuffer_check(b, 19), 0);

    EXPECT_EQ(tul__compress_gzbuffer_orig_size(gz.data(), 3, &orig), TUL_COMPRESS_FAIL);
    Bytes none(40, 0x55);
    EXPECT_EQ(tul__compress_gzbuffer_orig_size(none.data(), 40, &orig), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), (Reports{"comp_buffer_length >= 4", "header_found"}));
}

TEST_F(Compress, GzipRoundTripsAndInterchangesWithZlib)
{
    for (bool random : {false, true})
        for (size_t n : {0, 1, 1000, 65536, 65537, 300000}) {
            SCOPED_TRACE(n);
            Bytes in = sample(n, random);
            Bytes gz = write_gz(in);
            // The extra byte keeps the output block non-empty when n is 0.
            Bytes back(n + 1);
            int len = -1;
            ASSERT_EQ(tul__compress_read_gzbuffer(gz.data(), (int)gz.size(), (int)back.size(), back.data(), &len), 0);
            ASSERT_EQ((size_t)len, n);
            back.resize(n);
            EXPECT_TRUE(back == in);
            // zlib's gzip reader takes ours ...
            Bytes z(n + 1);
            uLongf zl = (uLongf)z.size();
            z_stream s{};
            // Window bits of 15 plus 16 tell zlib to expect the gzip wrapper. Z_STREAM_END below
            // then also means that zlib has matched the CRC and size in our trailer.
            inflateInit2(&s, 16 + 15);
            s.next_in = gz.data();
            s.avail_in = (uInt)gz.size();
            s.next_out = z.data();
            s.avail_out = (uInt)z.size();
            EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
            zl = s.total_out;
            inflateEnd(&s);
            EXPECT_EQ(zl, n);
            // ... and ours takes zlib's gzip writer's, which carries an OS byte and a time.
            z_stream w{};
            deflateInit2(&w, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
            // deflateBound is asked after the init call, so it knows the wrapper and settings in
            // use, and one deflate with Z_FINISH can complete the stream.
            Bytes zg(deflateBound(&w, (uLong)n) + 32);
            w.next_in = in.data();
            w.avail_in = (uInt)n;
            w.next_out = zg.data();
            w.avail_out = (uInt)zg.size();
            EXPECT_EQ(deflate(&w, Z_FINISH), Z_STREAM_END);
            zg.resize(w.total_out);
            deflateEnd(&w);
            ASSERT_EQ(tul__compress_read_gzbuffer(zg.data(), (int)zg.size(), (int)back.size() + 1, back.data(), &len), 0);
            EXPECT_EQ((size_t)len, n);
        }
    EXPECT_TRUE(take().empty());
}

// Header fields by flag: name and comment are skipped, unknown flags and methods refused.
TEST_F(Compress, GzipHeaderFieldsAreParsed)
{
    Bytes in = sample(5000, false);
    Bytes gz = write_gz(in);
    // Drops the fixed 10-byte header but keeps the deflate data and trailer, so each variant built
    // below differs in its header alone.
    Bytes body(gz.begin() + 10, gz.end());
    auto with_header = [&](Bytes h) {
        h.insert(h.end(), body.begin(), body.end());
        return h;
    };
    Bytes back(6000);
    int len = -1;
    // The flags announce four optional parts, which follow in a fixed order: an extra field of
    // length 3 (x, y, z), a name ending in zero, a comment ending in zero, and a two-byte header
    // check. The last holds filler values and the read succeeds, so the reader steps over it
    // without comparing.
    Bytes named = with_header({0x1F, 0x8B, 8, 0x08 | 0x10 | 0x04 | 0x02, 1, 2, 3, 4, 0, 3, 3, 0, 'x', 'y', 'z',
                               'n', 'a', 'm', 'e', 0, 'c', 0, 0xAA, 0xBB});
    EXPECT_EQ(tul__compress_read_gzbuffer(named.data(), (int)named.size(), 6000, back.data(), &len), 0);
    EXPECT_EQ(len, 5000);
    for (Bytes h : {Bytes{0x1F, 0x8B, 8, 0x20, 0, 0, 0, 0, 0, 0}, Bytes{0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 0}}) {
        Bytes bad = with_header(h);
        EXPECT_EQ(tul__compress_read_gzbuffer(bad.data(), (int)bad.size(), 6000, back.data(), &len), TUL_COMPRESS_FAIL);
    }
    // An unknown flag or method gives a failure code without a report, unlike the cut headers that
    // follow.
    EXPECT_TRUE(take().empty());
    // The extra field claims 50 bytes but 2 are there.
    Bytes extra_cut = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 0, 50, 0, 1, 2};
    EXPECT_EQ(tul__compress_read_gzbuffer(extra_cut.data(), (int)extra_cut.size(), 6000, back.data(), &len),
              TUL_COMPRESS_FAIL);
    // The name flag is set and the buffer ends right where the name should start.
    Bytes name_cut = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(tul__compress_read_gzbuffer(name_cut.data(), (int)name_cut.size(), 6000, back.data(), &len),
              TUL_COMPRESS_FAIL);
    EXPECT_EQ(tul__compress_read_gzbuffer(name_cut.data(), 9, 6000, back.data(), &len), TUL_COMPRESS_FAIL);
    // Three refusals leave two reports, so one of the cut fields is refused quietly. The second
    // report belongs to the 9-byte call, one short of the fixed header.
    EXPECT_EQ(take(), (Reports{"strm->avail_in > 0", "comp_buffer_length >= ((4 + 1 + 1) + 4)"}));
}

// A wrong trailer is recorded quietly and the data still comes back.
TEST_F(Compress, GzipTrailerMismatchIsLoggedNotFatal)
{
    Bytes in = sample(5000, false);
    Bytes back(6000);
    int len = -1;
    Bytes bad_len = write_gz(in);
    // The last byte is the top byte of the stored size, so flipping its low bit turns 5000 into
    // 16782216.
    bad_len[bad_len.size() - 1] ^= 1;
    EXPECT_EQ(tul__compress_read_gzbuffer(bad_len.data(), (int)bad_len.size(), 6000, back.data(), &len), 0);
    EXPECT_EQ(len, 5000);
    EXPECT_EQ(take(), Reports{"member_size_calc == member_size_stored"});
    Bytes bad_crc = write_gz(in);
    // Eight bytes from the end is the first byte of the CRC. The size stays right, so just the CRC
    // check reports.
    bad_crc[bad_crc.size() - 8] ^= 1;
    EXPECT_EQ(tul__compress_read_gzbuffer(bad_crc.data(), (int)bad_crc.size(), 6000, back.data(), &len), 0);
    EXPECT_EQ(take(), Reports{"member_crc_calc == member_crc_stored"});
}

// Concatenated members are read one after the other; anything else behind a trailer,
// and every cut, is refused.
TEST_F(Compress, GzipMembersTrailingBytesAndTruncation)
{
    Bytes a = sample(3000, false, 1), b = sample(2000, true, 2);
    Bytes ga = write_gz(a), gb = write_gz(b);
    Bytes both = ga;
    both.insert(both.end(), gb.begin(), gb.end());
    Bytes back(6000);
    int len = -1;
    // The length returned is the sum over both members, 3000 + 2000, with the second placed
    // directly behind the first.
    ASSERT_EQ(tul__compress_read_gzbuffer(both.data(), (int)both.size(), 6000, back.data(), &len), 0);
    ASSERT_EQ(len, 5000);
    EXPECT_TRUE(Bytes(back.begin(), back.begin() + 3000) == a);
    EXPECT_TRUE(Bytes(back.begin() + 3000, back.begin() + 5000) == b);
    Bytes trailing = ga;
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(tul__compress_read_gzbuffer(trailing.data(), (int)trailing.size(), 6000, back.data(), &len),
              TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"next_member"});
    for (size_t cut = 1; cut < ga.size(); cut++) {
        SCOPED_TRACE(cut);
        Bytes part(ga.begin(), ga.begin() + (long)cut);
        EXPECT_EQ(tul__compress_read_gzbuffer(part.data(), (int)cut, 6000, back.data(), &len), TUL_COMPRESS_FAIL);
        // Drains the reports of this cut. Their text depends on where the cut falls, so it is not
        // compared, and they must not leak into the exact check after the loop.
        take();
    }
    // Too small an output is a failure, not a short success.
    EXPECT_EQ(tul__compress_read_gzbuffer(ga.data(), (int)ga.size(), 2999, back.data(), &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(take(), Reports{"status == Z_STREAM_END"});
}

TEST_F(Compress, HeapFailuresGiveTheAllocationCode)
{
    Bytes in = sample(70000, false);
    Bytes out(100000);
    int len = -1;
    // 0 makes the very next allocation fail, a positive n lets n of them pass first, and -1
    // switches the failures off.
    fail_after = 0;
    EXPECT_EQ(tul__compress_gzip_buffer(-1, 1, in.data(), 70000, 100000, out.data(), &len), TUL_COMPRESS_ALLOC_FAIL);
    fail_after = 0;
    EXPECT_EQ(tul__compress_write_gzbuffer(-1, in.data(), 70000, 100000, out.data(), &len), TUL_COMPRESS_ALLOC_FAIL);
    fail_after = -1;
    EXPECT_EQ(len, -1);
    // Each later allocation: the verification buffers.
    for (long n = 1; n < 12; n++) {
        fail_after = n;
        int st = tul__compress_gzip_buffer(-1, 1, in.data(), 70000, 100000, out.data(), &len);
        fail_after = -1;
        EXPECT_TRUE(st == 0 || st == TUL_COMPRESS_ALLOC_FAIL) << n << " " << st;
    }
    take();
}

TEST_F(Compress, PointerGuards)
{
    int len = 0;
    unsigned char b[64];
    tul_byte f;
    EXPECT_EQ(tul__compress_gzip_buffer(-1, 0, b, 1, 64, nullptr, &len), TUL_COMPRESS_FAIL);
    // The guard asks for addresses above 1000, so 1000 itself is the highest value it refuses.
    EXPECT_EQ(tul__compress_read_gzbuffer(b, 20, 64, (void *)1000, &len), TUL_COMPRESS_FAIL);
    EXPECT_EQ(tul__compress_gzbuffer_orig_size(b, 20, nullptr), TUL_COMPRESS_FAIL);
    EXPECT_EQ(tul__compress_test_buffer(b, &f, nullptr), TUL_COMPRESS_FAIL);
    // A null buffer is answered with "not gzip" and not with a failure code, as this call returns
    // a yes or no.
    EXPECT_EQ(tul__compress_gzbuffer_check(nullptr, 100), 0);
    Reports r = take();
    // An assert, because the lines below index into the reports.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], "((ullong)(comp_buffer) > 1000) && ((ullong)(decp_buffer) > 1000) && "
                    "((ullong)(decp_buffer_length) > 1000)");
    EXPECT_EQ(r[2], "((ullong)(comp_buffer) > 1000) && ((ullong)(orig_buffer_length) > 1000)");
}

/* ---------------------------------------------------------------- fault injection */

#include "tul_fault.h"

namespace {

using tul_test::Fx;

// At 150000 bytes the piece rule gives three members, so a failing allocation can also strike
// after earlier members have been handled. The operations below share this input and do not change
// it.
Bytes fault_in = sample(150000, false, 11);
// Holds the buffer that a setup function produced, with its length in c.n. The reading operations
// depend on both, so setup has to run first.
Bytes fault_out(200000);

void make_cb(Fx &c)
{
    // Verification is off, so setup does no reading of its own.
    tul__compress_gzip_buffer(-1, 0, fault_in.data(), (int)fault_in.size(), (int)fault_out.size(), fault_out.data(), &c.n);
}
void make_gz(Fx &c)
{
    tul__compress_write_gzbuffer(-1, fault_in.data(), (int)fault_in.size(), (int)fault_out.size(), fault_out.data(), &c.n);
}
// Shared by both reading operations; gz must match the setup function that filled fault_out.
int read_back(Fx &c, bool gz)
{
    Bytes back(fault_in.size());
    int len = 0;
    int st = gz ? tul__compress_read_gzbuffer(fault_out.data(), c.n, (int)back.size(), back.data(), &len)
                : tul__compress_gunzip_buffer(fault_out.data(), c.n, (int)back.size(), back.data(), &len);
    // The status travels with a full comparison of the data, so a read that claims success with
    // partial content can be told from a whole one.
    return TUL_WHOLE(st, back == fault_in);
}

} // namespace

// The writing operations need no setup and write to a local buffer, which leaves fault_out to the
// reading ones. Those are paired with the setup function for their own format.
TUL_OOM_OPS(compress,
    {"gzip_buffer_verified", nullptr,
     [](Fx &c) {
         Bytes out(200000);
         int st = tul__compress_gzip_buffer(-1, 1, fault_in.data(), (int)fault_in.size(), (int)out.size(), out.data(), &c.n);
         return TUL_WHOLE(st, c.n > 0);
     }, nullptr},
    {"gunzip_buffer", make_cb, [](Fx &c) { return read_back(c, false); }, nullptr},
    {"write_gzbuffer_verified", nullptr,
     [](Fx &c) {
         Bytes out(200000);
         int st = tul__compress_write_gzbuffer(-1, fault_in.data(), (int)fault_in.size(), (int)out.size(), out.data(), &c.n);
         // 18 bytes is the bare gzip header and trailer, so a whole result has to be longer.
         return TUL_WHOLE(st, c.n > 18);
     }, nullptr},
    {"read_gzbuffer", make_gz, [](Fx &c) { return read_back(c, true); }, nullptr},
);
