// Text encodings and checksums: Base64, hexadecimal, checksums, special letters,
// full-width characters, non-printable characters and tool-tip ampersands.
#include "tul_i18n_int.h"
#include "tul_mem.h"
#include "tul_nls_int.h"
#include "tul_str.h"
#include "tul_str_enc_int.h"
#include "tul_str_int.h"
#include "tul_test_alloc.h"
#include "tul_test_locale.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using tul_test::LogFile;
using tul_test::reports;

namespace {

// Checks the text conversions both ways: Base64, hexadecimal, checksums, special letters,
// full-width characters and clean-up of labels. The Base64 tests go through two helpers that call
// the library, copy the result and free the library's buffer, and a slow bitwise encoder supplies
// the expected text for many lengths. Conversions that depend on the encoding need the locale set
// first and multibyte_mode() after it, as the language flags are shared state. Leak and
// heap-failure checks rely on the counting allocator being installed before the calls they
// measure.
std::string encode(const std::string &in)
{
    char *out = nullptr;
    EXPECT_EQ(tul__str_encode64(in.data(), &out, (int)in.size()), 0);
    std::string s = out != nullptr ? out : "<null>";
    tul__mem_free(out, 1, __FILE__, __LINE__);
    return s;
}

// Decodes exactly len bytes of text placed at the end of their own heap block, so a
// read past the length is an overflow that the sanitizer build catches.
int decode(const std::string &text, std::string *out)
{
    // The spare byte lies in front, so the text ends exactly with the block and no NUL follows it.
    // An empty text then starts one past the end, where even a single read is out of bounds.
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    char *start = exact.get() + 1;
    memcpy(start, text.data(), text.size());
    char *buf = nullptr;
    // Starting at -1 shows whether the call stores a length at all: a failure has to set it to 0.
    int n = -1;
    int st = tul__str_decode64(start, &buf, (int)text.size(), &n);
    // The length comes from n because decoded data may contain zero bytes.
    if (buf != nullptr)
        *out = std::string(buf, (size_t)n);
    else
        *out = "<null>";
    EXPECT_TRUE(st == 0 || (buf == nullptr && n == 0)) << "a failure hands out nothing";
    tul__mem_free(buf, 1, __FILE__, __LINE__);
    return st;
}

// Multibyte mode under a real locale, as the catalogues' start-up leaves it.
void multibyte_mode()
{
    // The string library and the catalogue keep separate language flags; both are cleared before
    // the letter codes are set up.
    tul__str_set_lang(0);
    tul__i18n_set_english(0);
    tul__str_special_letters_init();
}

} // namespace

TEST(StrBase64, EncodesByRfc4648)
{
    // The first three inputs leave 0, 2 and 1 bytes over after full groups, giving no, one and two
    // '='. The bytes 00 FF FE reach '/' and '+' and show that a zero byte does not end the input.
    struct {
        std::string in, out;
    } cases[] = {
        {"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""},
        {std::string("\0\xff\xfe", 3), "AP/+"}, {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encode(c.in), c.out) << c.in;
    // 256 bytes are 85 groups and one byte over, so the round trip meets every byte value and ends
    // in a padded group.
    std::string all;
    for (int i = 0; i < 256; i++)
        all += (char)i;
    std::string back;
    EXPECT_EQ(decode(encode(all), &back), 0);
    EXPECT_EQ(back, all);
}

namespace {

// Base64 six bits at a time, the slow way: the oracle for the encoder's wide steps.
std::string bitwise_base64(const unsigned char *p, size_t n)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; i++) {
        // At most 4 bits wait from the byte before, so 16 bits hold all that is still needed and
        // older ones may drop out.
        acc = (acc << 8 | p[i]) & 0xFFFF;
        for (bits += 8; bits >= 6; bits -= 6)
            out += alphabet[(acc >> (bits - 6)) & 63];
    }
    // Leftover bits are filled with zeros on the right: "M" (4D) first gives 19, 'T', and its last
    // two bits 01 become 010000 = 16, 'Q', before "==" is added.
    if (bits > 0)
        out += alphabet[(acc << (6 - bits)) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

} // namespace

TEST(StrBase64, EveryLengthAcrossTheWideStepsMatchesABitwiseEncoding)
{
    // The encoder takes 12 bytes, then 6, then 3 at a time, with loads of 8 bytes;
    // each input ends its own heap block, so a load past it is an overflow that the
    // sanitizer build catches.
    unsigned seed = 3;
    // The range covers every mix of steps and remainders; 23, for example, is 12 + 6 + 3 and a
    // padded rest of 2.
    for (int len = 0; len <= 100; len++) {
        SCOPED_TRACE(len);
        std::unique_ptr<unsigned char[]> in(new unsigned char[len + 1]);
        unsigned char *start = in.get() + 1;
        // The fixed seed makes each run use the same bytes. They come from bits 16 to 23 because
        // the low bits of such a generator repeat after short cycles.
        for (int i = 0; i < len; i++)
            start[i] = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 16);
        char *out = nullptr;
        ASSERT_EQ(tul__str_encode64(start, &out, len), 0);
        EXPECT_EQ(std::string(out), bitwise_base64(start, (size_t)len));
        tul__mem_free(out, 1, __FILE__, __LINE__);
    }
}

TEST(StrBase64, DecodesGroupsWithinTheGivenLength)
{
    // Status 1 stands for malformed input and hands out no buffer, even when whole groups came
    // before: "TWFuTW" yields nothing of "Man". Empty input is a success with an empty buffer, not
    // a null one.
    struct {
        std::string in;
        int status;
        std::string out;
    } cases[] = {
        {"TWE=", 0, "Ma"},
        {"TQ==", 0, "M"},
        {"TWFu", 0, "Man"},
        {std::string("TWFu\0QUJD", 8), 0, "Man"}, // a NUL at a group's start ends it
        {"TWE=QUJD", 0, "Ma"},                   // a short group ends decoding
        {"", 0, ""},
        {"TWFuTW", 1, "<null>"},                 // the length ends inside a group
        {std::string("TW\0u", 4), 1, "<null>"},  // a NUL inside a group
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string out;
        EXPECT_EQ(decode(c.in, &out), c.status);
        EXPECT_EQ(out, c.out);
    }
}

TEST(StrBase64, IllegalCharacterIsLoggedAndFreesTheBuffer)
{
    tul_test::use_counting_alloc();
    // The reports' message key uses the catalogue's module buffers: all of them made first.
    for (int i = 0; i < 100; i++)
        tul__nls_nlst("@$@#tul_str@$@#GENERAL@$@#579@$@#Illegal character '%c' in input buf.\n");
    std::string out;
    LogFile log;
    // Read after the loop above, so that blocks made for the catalogue do not count. An equal
    // number at the end means each failed decode released its output buffer.
    long live = tul_test::live_blocks;
    EXPECT_EQ(decode("TW!=", &out), 1);
    EXPECT_EQ(decode("TW\x80u", &out), 1);
    // Three characters end inside a group, which is reported by the group check and not as an
    // illegal character.
    EXPECT_EQ(decode("TWF", &out), 1);
    EXPECT_EQ(tul_test::live_blocks, live);
    EXPECT_EQ(reports(log), "Illegal character '!' in input buf.\n"
                            "Illegal character '\x80' in input buf.\n"
                            "(i == 0) at code/tul/tul_str N\n");
}

TEST(StrBase64, GuardsAndSizes)
{
    LogFile log;
    EXPECT_EQ(tul__str_decode64("TWFu", nullptr, 4, nullptr), 1);
    // A marker that is never dereferenced: encode must leave it alone when it refuses the size,
    // while decode must replace it with null.
    char *out = (char *)1;
    EXPECT_EQ(tul__str_encode64("x", &out, -3), 2);
    EXPECT_EQ(out, (char *)1);
    int n = 5;
    EXPECT_EQ(tul__str_decode64("TWFu", &out, -6, &n), 2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reports(log), "(((ullong)(out_buf_p) > 1000)) at code/tul/tul_str N\n"
                            "(cur_size > 0) at code/tul/tul_str N\n"
                            "(cur_size > 0) at code/tul/tul_str N\n");
}

TEST(StrBase64, HeapFailureGivesTwo)
{
    tul_test::use_counting_alloc();
    tul_test::fail_after = 0;
    char *out = nullptr;
    int n = 0;
    EXPECT_EQ(tul__str_encode64("abc", &out, 3), 2);
    // Armed a second time so that the decoder's own allocation is the one that fails.
    tul_test::fail_after = 0;
    EXPECT_EQ(tul__str_decode64("TWFu", &out, 4, &n), 2);
    EXPECT_EQ(out, nullptr);
}

TEST(StrHex, ToAndFrom)
{
    char out[16];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(tul__str_to_hex("AZ", out, 6), 1);
    EXPECT_STREQ(out, "415a");
    memset(out, 'x', sizeof out);
    // The text "415a" with its NUL takes 5 bytes, yet 5 is refused and 6 accepted; callers must
    // pass a size above 2 * length + 1.
    EXPECT_EQ(tul__str_to_hex("AZ", out, 5), 0);
    EXPECT_EQ(out[0], 'x'); // untouched
    EXPECT_EQ(tul__str_to_hex("", out, 16), 0);
    EXPECT_EQ(tul__str_to_hex(nullptr, out, 16), 0);
    // The byte must be taken as unsigned: sign extension would print more than two digits.
    EXPECT_EQ(tul__str_to_hex("\xff", out, 16), 1);
    EXPECT_STREQ(out, "ff");

    // The size is held against the hex text and its NUL, not against the decoded bytes: "415a"
    // needs 5 although "AZ" takes 3. An odd digit is shifted up, so "415" gives 41 and 50, "AP".
    struct {
        const char *hex;
        int size, result;
        std::string out;
    } cases[] = {
        {"415a", 5, 1, "AZ"},
        {"415a", 4, 0, ""},
        {"FF", 16, 1, std::string("\0", 1)}, // upper-case digits read as 0
        {"415", 16, 1, "AP"},                // a lone last digit is the high half
        {"4g", 16, 1, "@"},                  // any other character counts as 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        memset(out, 'x', sizeof out);
        EXPECT_EQ(tul__str_from_hex(c.hex, out, c.size), c.result);
        EXPECT_EQ(std::string(out, c.out.empty() ? 0 : c.out.size()), c.out);
        // The result is ended even on refusal, where index 0 must be NUL; the opposite direction
        // leaves its buffer untouched.
        EXPECT_EQ(out[c.out.size()], '\0');
    }
    EXPECT_EQ(tul__str_from_hex("", out, 16), 0);
}

TEST(StrChecksum, WeightedPlainAndLowered)
{
    int cs = 0;
    EXPECT_EQ(tul__str_checksum("ab", &cs), 0);
    // Each byte is multiplied by a weight for its position: 679 + 32438 = 33117.
    EXPECT_EQ(cs, 7 * 97 + 331 * 98);
    // Byte 10 takes the first weight again; bytes from 0x80 count negative.
    EXPECT_EQ(tul__str_checksum("aaaaaaaaaab", &cs), 0);
    EXPECT_EQ(cs, 97 * (7 + 331 + 551 + 747 + 991 + 2121 + 3331 + 7701 + 8701 + 9703) + 7 * 98);
    EXPECT_EQ(tul__str_checksum("\xff", &cs), 0);
    EXPECT_EQ(cs, -7);
    EXPECT_EQ(tul__str_checksum("", &cs), 0);
    EXPECT_EQ(cs, 0);
    // Long texts wrap in 32 bits (no signed overflow under the sanitizers).
    std::string big(200000, '\x7f');
    EXPECT_EQ(tul__str_checksum(big.c_str(), &cs), 0);
    // 200000 bytes are 20000 rounds of the ten weights, whose sum is 34184. The full product,
    // 86827360000, exceeds 32 bits, so only its low 32 bits are compared.
    EXPECT_EQ((uint32_t)cs, (uint32_t)(20000ull * 127 * 34184));
    // No weights here, just the sum of signed bytes, with FF counting as -1.
    EXPECT_EQ(tul__str_checksum_buf("ab\xff"), 97 + 98 - 1);
    EXPECT_EQ(tul__str_checksum_lc("AB"), tul__str_checksum_buf("ab"));
    EXPECT_EQ(tul__str_checksum_buf(""), 0);

    LogFile log;
    EXPECT_EQ(tul__str_checksum("ab", nullptr), 1);
    EXPECT_EQ(reports(log), "(((ullong)(buf) > 1000) && ((ullong)(cs_p) > 1000)) at code/tul/tul_str N\n");
}

TEST(StrSpecialLetters, EnglishModeRoundTrip)
{
    // Each one-byte letter becomes two characters, so an output buffer may need twice the input
    // length plus the NUL.
    char out[32];
    EXPECT_EQ(tul__str_translate_special_letters("1\xb5" "F", out), 0);
    EXPECT_STREQ(out, "1[<F");
    EXPECT_EQ(tul__str_reverse_special_letters("1[<F", out), 0);
    EXPECT_STREQ(out, "1\xb5" "F");
    EXPECT_EQ(tul__str_translate_special_letters("\xa4\xd8\xd7\xb5\xb1", out), 0);
    EXPECT_STREQ(out, "[:[{[}[<[>");
    // A '[' followed by no known mark, or by the end of the text, is copied as it is.
    EXPECT_EQ(tul__str_reverse_special_letters("[:[{[}[<[>[x[", out), 0);
    EXPECT_STREQ(out, "\xa4\xd8\xd7\xb5\xb1[x[");
    EXPECT_EQ(tul__str_translate_special_letters("", out), 0);
    EXPECT_STREQ(out, "");
}

TEST(StrSpecialLetters, CodesFollowTheEncoding)
{
    struct {
        const char *locale;
        const char *ohm, *plus_minus;
    } cases[] = {
        {"ja_JP.SJIS", "\x83\xb6", "\x81\x7d"},  {"ko_KR.eucKR", "\xa6\xb8", "\xa1\xbe"},
        {"zh_CN.GB2312", "\xa6\xb8", "\xa1\xc0"}, {"zh_TW.BIG5", "\xa3\x5b", "\xa1\xd3"},
        {"ja_JP.eucJP", "[:", "[>"}, // other encodings keep the text forms
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        TUL_USE_LOCALE(c.locale);
        // Must follow the locale change: the letter codes set up here have to match the encoding
        // of this case. For ja_JP.eucJP the expected codes are the text forms themselves, so both
        // directions leave the text as it is.
        multibyte_mode();
        char out[32];
        std::string in = std::string("a") + c.ohm + c.plus_minus;
        EXPECT_EQ(tul__str_translate_special_letters(in.c_str(), out), 0);
        EXPECT_STREQ(out, "a[:[>");
        EXPECT_EQ(tul__str_reverse_special_letters("a[:[>", out), 0);
        EXPECT_EQ(std::string(out), in);
        // The one-byte English code is no special letter in a multibyte encoding.
        EXPECT_EQ(tul__str_translate_special_letters("\xb5", out), 0);
        EXPECT_STRNE(out, "[<");
    }
}

TEST(StrKanji, FullWidthToAsciiPerEncoding)
{
    // Every converted pair shrinks to one byte in place, so 8 bytes become "AA0 ". Full-width
    // small letters come out as capitals, while the ASCII 'x' keeps its case. The Big5 row crosses
    // a gap in the code table: 'v' is A2 FE and 'w' is A3 40.
    struct {
        const char *locale;
        std::string in, out;
    } cases[] = {
        {"ja_JP.SJIS", "\x82\x60\x82\x81\x82\x4f\x81\x40", "AA0 "},
        {"ja_JP.SJIS", "x\x82\x79\x82\x9a\x82\xa0", "xZZ\x82\xa0"}, // hiragana stays
        {"ja_JP.eucJP", "\xa3\xc1\xa3\xe1\xa3\xb0\xa1\xa1", "AA0 "},
        {"ko_KR.eucKR", "\xa3\xda\xa3\xfa", "ZZ"},
        {"zh_TW.BIG5", "\xa2\xcf\xa2\xe9\xa2\xfe\xa3\x40\xa3\x43", "AAVWZ"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale + (": " + c.out));
        TUL_USE_LOCALE(c.locale);
        multibyte_mode();
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in.c_str());
        int len = -1;
        EXPECT_EQ(tul__str_kanji2ascii(buf, &len), 0);
        EXPECT_EQ(std::string(buf), c.out);
        EXPECT_EQ(len, (int)c.out.size());
    }
    tul__str_set_eng();
    char buf[] = "\x82\x60";
    int len = -1;
    EXPECT_EQ(tul__str_kanji2ascii(buf, &len), 0); // English mode leaves the text alone
    EXPECT_STREQ(buf, "\x82\x60");
}

TEST(StrKanji, PortableAsciiReplacesWhatIsLeft)
{
    TUL_USE_LOCALE("ja_JP.SJIS");
    multibyte_mode();
    char out[32];
    // 83 B6 becomes "[:", 82 60 becomes "A", and hiragana 82 A0, which has no ASCII form, becomes
    // one '?' for the character, not one per byte.
    EXPECT_EQ(tul__str_translate_replace_special_letters("\x83\xb6\x82\x60\x82\xa0!", out), 0);
    EXPECT_STREQ(out, "[:A?!");
}

// Each call stores a newly allocated string that the caller must free, so the first one is
// released before the pointer is reused.
TEST(StrSign, CopyrightByMode)
{
    char *s = nullptr;
    tul__str_get_copyright_sign(&s);
    EXPECT_STREQ(s, "\xa9");
    tul__mem_free(s, 1, __FILE__, __LINE__);
    tul__str_set_lang(0);
    tul__str_get_copyright_sign(&s);
    EXPECT_STREQ(s, "(c)");
    tul__mem_free(s, 1, __FILE__, __LINE__);
}

TEST(StrNonprint, BlanksAndReplacement)
{
    // The newline survives while 01 and 7F turn into blanks; the next text shows that a tab is
    // kept as well.
    char a[] = "a\x01" "b\nc\x7f";
    EXPECT_EQ(tul__str_nonprint2space(a), 0);
    EXPECT_STREQ(a, "a b\nc ");
    char b[] = "a\x01\tb\n\x02";
    EXPECT_EQ(tul__str_nonprint2char(b, '_'), 0);
    EXPECT_STREQ(b, "a_\tb\n_");
    // In Shift_JIS a two-byte character is printable and stays whole.
    TUL_USE_LOCALE("ja_JP.SJIS");
    multibyte_mode();
    char c[] = "\x82\xa0\x01" SJ_HYO;
    EXPECT_EQ(tul__str_nonprint2space(c), 0);
    EXPECT_STREQ(c, "\x82\xa0 " SJ_HYO);
}

// Dropping the first '&' turns "&&" into one visible ampersand. The size must hold the input with
// its NUL, not the shorter result: "a&b&c" is refused at 5, though "ab&c" would fit, and accepted
// at 6.
TEST(StrQtTip, FirstAmpersandGoes)
{
    struct {
        const char *in;
        int size, result;
        const char *out;
    } cases[] = {
        {"&File", 16, 0, "File"}, {"Save && Exit", 16, 0, "Save & Exit"}, {"a&b&c", 16, 0, "ab&c"},
        {"plain", 16, 0, "plain"}, {"a&b&c", 5, 1, ""},                   {"a&b&c", 6, 0, "ab&c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        char out[16] = "";
        EXPECT_EQ(tul__str_adjust_qt_tip(c.in, out, c.size), c.result);
        EXPECT_STREQ(out, c.out);
    }
}
