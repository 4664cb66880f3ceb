// The error module's self-contained services: the extended error text, the
// error sound switch and the runtime's error text.
#include "tul_err.h"
#include "tul_err_int.h"
#include "tul_log.h"
#include "tul_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using tul_test::Capture;
using tul_test::strip_headers;

TEST(ErrExt, RecordAddAndAskByCode)
{
    EXPECT_EQ(tul__err_ext_get(-1), nullptr); // nothing recorded yet
    tul__err_ext(5, "x %d", 7);
    tul__err_ext_add(-1, "y");
    EXPECT_STREQ(tul__err_ext_get(5), "x 7\ny");
    EXPECT_EQ(tul__err_ext_get(6), nullptr);
    tul__err_ext_add(9, "z%s", "!"); // an explicit code moves the text to that code
    EXPECT_EQ(tul__err_ext_get(5), nullptr);
    EXPECT_STREQ(tul__err_ext_get(9), "x 7\ny\nz!");
    tul__err_ext(3, "fresh");  // replaces, not adds
    EXPECT_STREQ(tul__err_ext_get(3), "fresh");
    tul__err_ext_reset();
    EXPECT_EQ(tul__err_ext_get(3), nullptr);
    EXPECT_EQ(tul__err_ext_get(-1), nullptr);
    tul__err_ext_add(4, "alone"); // after a reset the new part stands alone
    EXPECT_STREQ(tul__err_ext_get(4), "alone");
}

TEST(ErrExt, MessageKeysShowTheirDefaultAndLeftoverKeysAreReported)
{
    Capture cap;
    tul__err_ext(12, "@$@#tul_x@$@#GENERAL@$@#3@$@#bad name %s", "n1");
    EXPECT_STREQ(tul__err_ext_get(12), "bad name n1");
    EXPECT_EQ(cap.err(), "");
    tul__err_ext(13, "%s", "@$@#tul_x@$@#GENERAL@$@#4@$@#raw");
    cap.stop();
    EXPECT_STREQ(tul__err_ext_get(13), "@$@#tul_x@$@#GENERAL@$@#4@$@#raw");
    EXPECT_NE(strip_headers(cap.err()).find("(p == ((void *)0)) at code/tul/tul_err "), std::string::npos)
        << cap.err();
}

TEST(ErrExt, BadFormatIsReportedAndChangesNothing)
{
    tul__err_ext(1, "kept");
    Capture cap;
    tul__err_ext(2, nullptr);
    tul__err_ext_add(2, (const char *)1000);
    cap.stop();
    EXPECT_STREQ(tul__err_ext_get(1), "kept");
    std::string err = strip_headers(cap.err());
    EXPECT_NE(err.find("(((ullong)(fmt) > 1000)) at code/tul/tul_err "), std::string::npos) << err;
}

// A part is formatted into 10,000 bytes, the joined text into 20,000.
TEST(ErrExt, LongTextsAreCut)
{
    std::string big(15000, 'a');
    tul__err_ext(1, "%s", big.c_str());
    EXPECT_EQ(std::string(tul__err_ext_get(1)), std::string(9999, 'a'));
    std::string b(15000, 'b');
    tul__err_ext_add(-1, "%s", b.c_str());
    std::string joined = tul__err_ext_get(1);
    EXPECT_EQ(joined.size(), 19999u);
    EXPECT_EQ(joined, std::string(9999, 'a') + "\n" + std::string(9999, 'b'));
    tul__err_ext_add(-1, "%s", b.c_str());
    joined = tul__err_ext_get(1);
    EXPECT_EQ(joined.size(), 19999u);
    EXPECT_EQ(joined.substr(0, 9999), std::string(9999, 'a'));
}

TEST(ErrSound, FlagSwitchesTheSound)
{
    int start = tul_err_sound_requests();
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 1);
    tul__err_sound_enable(0);
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 1);
    tul__err_sound_enable(1);
    tul__err_sound();
    EXPECT_EQ(tul_err_sound_requests(), start + 2);
}

TEST(ErrUnix, TextOfTheCurrentErrorNumber)
{
    errno = ENOENT;
    EXPECT_STREQ(tul__err_unix(), "No such file or directory");
    errno = EACCES;
    EXPECT_STREQ(tul__err_unix(), "Permission denied");
}
