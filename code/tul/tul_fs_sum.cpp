// Summaries of files and trees: a byte checksum, the oldest and newest time stamps
// of a tree, the sum of a directory's modification times, a sampled 7-bit test, a
// printable hexadecimal dump and the Base64 text of a whole file.
//
// Files are read in bounded pieces, whatever their size: 64 KiB for the checksum,
// 5000-byte samples every 25000 bytes for the text test, 100 lines (at most 1600
// bytes) at a time for the dump.  The dump's text goes into one block sized
// beforehand from the file's size; the walk never reads past that size, so a file
// that grows meanwhile cannot overrun it.
//
// One line of the dump, width 16 (the cells split in halves by one more blank):
//
//   "     16  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
//    |%7d|  | %02X and a blank per byte .. |  | .. three blanks past the data |  bytes
//
// After every 8th line one more line feed follows.  The halves are multiples of
// width / 2 positions; a line of width 1 has no halves and takes the extra blank
// after its one position, as a line of width 2 or 3 does after each.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "plat_io.h"
#include "tul_fs.h"
#include "tul_fs_int.h"
#include "tul_hold_int.h"
#include "tul_i18n_int.h"
#include "tul_str_enc_int.h"
#include "tul_str_list.h"
#include "tul_unix.h"
#include "tul_unix_walk_int.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t sum_piece = 65536;        // one read of the checksum
constexpr size_t ascii_sample = 5000;      // bytes examined at each sample
constexpr int64_t ascii_stride = 20000;    // bytes skipped between two samples
constexpr int dump_chunk_lines = 100;      // lines of the dump read at a time
constexpr int dump_max_width = 16;
constexpr size_t dump_lookahead = 3;       // bytes a character may reach into the next piece
constexpr size_t walk_path_size = 4097;    // a path the system can still examine, and the NUL

// ---- oldest and newest time ----------------------------------------------------------

struct time_walk {
    int kind;                  // 0 access, 1 modification, 2 change
    int32_t oldest, newest;    // low 32 bits of the times, compared signed
    char path[walk_path_size]; // the entry visited, grown and cut back by the walk
};

// Visits w.path (len bytes) and, for a directory, every entry below it.  Links are
// taken at their target's time but never entered.
int visit_time(time_walk &w, size_t len)
{
    struct stat st;
    int result = stat(w.path, &st);
    if (!TUL_FS_SYSCHECK(result != -1, "stat", w.path))
        return TUL_FS_STAT_FAIL;
    int64_t atime = 0, mtime = 0, ctime = 0;
    TUL_CALL(tul__unix_file_info(w.path, nullptr, nullptr, &atime, &mtime, &ctime));
    int64_t t;
    switch (w.kind) {
    case 0: t = atime; break;
    case 1: t = mtime; break;
    case 2: t = ctime; break;
    default:
        TUL_REPORT_TEXT("mode & 0");
        return TUL_FS_FAIL;
    }
    int32_t t32 = (int32_t)(uint32_t)t;
    if (t32 > w.newest)
        w.newest = t32;
    if (t32 < w.oldest)
        w.oldest = t32;

    struct stat lst;
    if (lstat(w.path, &lst) != 0 || !S_ISDIR(lst.st_mode))
        return 0;
    tul_unix_names names;
    int err = 0;
    int r = tul_unix_read_names(w.path, &names, &err);
    if (r == TUL_UNIX_NAMES_NO_MEMORY)
        return TUL_FS_ALLOC_FAIL;
    if (r != TUL_UNIX_NAMES_OK) {
        errno = err;
        tul_fs_sys_fail("dir != ((void *)0)", "opendir", w.path, TUL_SRC, __LINE__);
        return TUL_FS_OPENDIR_FAIL;
    }
    int status = 0;
    for (int i = 0; i < names.count && status == 0; i++) {
        size_t nlen = strlen(names.names[i]);
        // A longer path cannot be examined by the system either.
        if (!TUL_CHECK(len + 1 + nlen < sizeof(w.path))) {
            status = TUL_FS_FAIL;
            break;
        }
        w.path[len] = '/';
        memcpy(w.path + len + 1, names.names[i], nlen + 1);
        status = visit_time(w, len + 1 + nlen);
    }
    w.path[len] = '\0';
    tul_unix_names_free(&names);
    return status;
}

// ---- dump --------------------------------------------------------------------------

// Whether a byte is shown as itself in the character column of English mode.
bool dump_shown(unsigned char c) { return !(c < 32 || (c >= 128 && c <= 160) || c == 255); }

struct dump_out {
    char *buf;          // the caller's text, cap bytes
    size_t cap;
    size_t len;         // text so far (the NUL follows)
    int lines;          // lines written
    int longest;        // the longest line with its line feeds
    int skip;           // character positions already shown by the previous character
};

inline bool dump_put(dump_out &o, char c)
{
    if (o.len + 1 >= o.cap)
        return false;
    o.buf[o.len++] = c;
    return true;
}

// Writes the line at start holding n bytes of data (n <= width) from p; avail bytes
// follow p in the piece (the line's own and the look-ahead).  False when the block
// would overflow, which its size rules out.
bool dump_line(dump_out &o, int64_t start, const unsigned char *p, int n, size_t avail, int width,
               bool english)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t line_start = o.len;
    char head[32];
    int hn = snprintf(head, sizeof(head), "%7d  ", (int)start);
    if (hn < 0 || o.len + (size_t)hn + 1 >= o.cap)
        return false;
    memcpy(o.buf + o.len, head, (size_t)hn);
    o.len += (size_t)hn;
    int half = width / 2 > 0 ? width / 2 : 1;
    bool ok = true;
    for (int i = 0; i < width && ok; i++) {
        if (i < n)
            ok = dump_put(o, hex[p[i] >> 4]) && dump_put(o, hex[p[i] & 15]) && dump_put(o, ' ');
        else
            ok = dump_put(o, ' ') && dump_put(o, ' ') && dump_put(o, ' ');
        if (ok && (i + 1) % half == 0)
            ok = dump_put(o, ' ');
    }
    for (int i = 0; i < n && ok; i++) {
        unsigned char c = p[i];
        if (o.skip > 0) {
            o.skip--;
            ok = dump_put(o, '.');
        } else if (english || c < 128) {
            ok = dump_put(o, dump_shown(c) ? (char)c : '.');
        } else {
            // A character of several bytes is shown whole; its other bytes' positions,
            // on this line or the next, show '.'.
            char ch[dump_lookahead + 2] = {};
            size_t k = avail - (size_t)i < dump_lookahead + 1 ? avail - (size_t)i : dump_lookahead + 1;
            memcpy(ch, p + i, k);
            int l = tul__i18n_len(ch);
            if (l >= 2 && (size_t)l <= k) {
                for (int j = 0; j < l && ok; j++)
                    ok = dump_put(o, ch[j]);
                o.skip = l - 1;
            } else {
                ok = dump_put(o, '.');
            }
        }
    }
    ok = ok && dump_put(o, '\n');
    o.lines++;
    if (ok && o.lines % 8 == 0)
        ok = dump_put(o, '\n');
    if (!ok)
        return false;
    int line_len = (int)(o.len - line_start);
    if (line_len > o.longest)
        o.longest = line_len;
    return true;
}

} // namespace

extern "C" {

TUL_API int tul__fs_file_checksum(const char *path, unsigned int *checksum_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(checksum_p));
    signed char *buf = (signed char *)TUL_MALLOC(sum_piece);
    held_block hold(buf);
    if (!TUL_CHECK((buf) != TUL_NULL))
        return TUL_FS_ALLOC_FAIL;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd >= 0, "open", path))
        return TUL_FS_OPEN_READ_FAIL;
    uint32_t sum = 0;
    ssize_t actual;
    for (;;) {
        actual = read(fd, buf, sum_piece);
        if (actual < 0 && errno == EINTR)
            continue;
        if (actual <= 0)
            break;
        for (ssize_t i = 0; i < actual; i++)
            sum += (uint32_t)(int32_t)buf[i];
    }
    if (!TUL_CHECK(actual == 0)) {
        TUL_SYSFAIL("read");
        close(fd);
        return TUL_FS_READ_FAIL;
    }
    close(fd);
    *checksum_p = sum;
    return 0;
}

TUL_API int tul__fs_dir_time(const char *path, int time_kind, int *oldest_p, int *newest_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path));
    size_t len = strlen(path);
    TUL_GUARD(TUL_FS_FAIL, len < walk_path_size);
    // The walk's record holds a path of 4 KiB: it lives in a tracked block, not on the stack.
    time_walk *walk = (time_walk *)TUL_MALLOC(sizeof(time_walk));
    held_block hold(walk);
    if (!TUL_CHECK((walk) != TUL_NULL))
        return TUL_FS_ALLOC_FAIL;
    time_walk &w = *walk;
    w.kind = time_kind;
    w.oldest = (int32_t)(uint32_t)(int64_t)time(nullptr);
    w.newest = 0;
    memcpy(w.path, path, len + 1);
    int status = visit_time(w, len);
    if (status != 0)
        return status;
    if (TUL_PTR_OK(oldest_p))
        *oldest_p = w.oldest;
    if (TUL_PTR_OK(newest_p))
        *newest_p = w.newest;
    return 0;
}

TUL_API int tul__fs_get_dir_datesum(const char *path, unsigned int *datesum_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(datesum_p));
    *datesum_p = (unsigned int)-1;
    int kind = 0;
    TUL_CALL(tul__unix_path_is_dir(path, &kind));
    if (kind != 2) {
        *datesum_p = 0;
        return 0;
    }
    char **list = nullptr;
    int num = 0;
    TUL_CALL(tul__fs_dir(path, "*", &list, &num, 0));
    uint32_t sum = 0;
    int status = 0;
    char entry[1024];
    for (int i = 0; i < num && status == 0; i++) {
        // The listing's path is below 512 bytes and a name below 256: it always fits.
        snprintf(entry, sizeof(entry), "%s/%s", path, list[i]);
        int64_t mtime = 0;
        status = tul__unix_file_info(entry, nullptr, nullptr, nullptr, &mtime, nullptr);
        sum += (uint32_t)mtime;
    }
    tul__str_list_text_free(list, num);
    if (status != 0) {
        TUL_TRACE();
        return status;
    }
    *datesum_p = sum;
    return 0;
}

TUL_API int tul__fs_is_ascii_file(const char *path, tul_byte *is_ascii)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(is_ascii));
    *is_ascii = 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return TUL_FS_NOT_REGULAR;
    // The size is taken in 64 bits with the type: a file past 2 GiB is sampled as well.
    int64_t remaining = (int64_t)st.st_size;
    if (remaining == 0) {
        *is_ascii = 1;
        return 0;
    }
    unsigned char *buf = (unsigned char *)TUL_MALLOC(ascii_sample);
    held_block hold(buf);
    if (!TUL_CHECK((buf) != TUL_NULL))
        return TUL_FS_ALLOC_FAIL;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tul__log_write("ERROR", "@$@#tul_fs@$@#GENERAL@$@#4006@$@#unable to open file - %s", path);
        return TUL_FS_OPEN_READ_FAIL;
    }
    for (;;) {
        // A read that fails counts as a sample without high bytes.
        ssize_t n = plat_read_full(fd, (char *)buf, ascii_sample);
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] >= 128) {
                close(fd);
                return 0;
            }
        }
        if (remaining <= ascii_stride || remaining - ascii_stride <= (int64_t)ascii_sample)
            break;
        if (lseek(fd, (off_t)ascii_stride, SEEK_CUR) < 0)
            break;
        remaining -= ascii_stride;
    }
    close(fd);
    *is_ascii = 1;
    return 0;
}

TUL_API int tul__fs_binary_dump(const char *path, int first_offset, int last_offset, int bytes_per_line,
                                char **fbuf_p, int *max_line_length_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path) && TUL_PTR_OK(fbuf_p) && TUL_PTR_OK(max_line_length_p));
    *max_line_length_p = 0;
    int64_t first = first_offset < 0 ? 0 : first_offset;
    int64_t last = last_offset; // negative: no limit
    int width = bytes_per_line < 0 || bytes_per_line > dump_max_width ? dump_max_width
                : bytes_per_line == 0                              ? 1
                                                                   : bytes_per_line;
    int size = tul__fs_file_size(path);
    if (size < 0) {
        tul__log_write("ERROR", "@$@#tul_fs@$@#GENERAL@$@#4123@$@#file not found - %s", path);
        return TUL_FS_NOT_FOUND;
    }
    int64_t actual = ((int64_t)size + ((int64_t)size / width + 1) * 20) * 4;
    if (!TUL_CHECK(actual > 0))
        return TUL_FS_ALLOC_FAIL;
    char *out_buf = (char *)TUL_MALLOC(actual);
    held_block hold(out_buf);
    if (!TUL_CHECK((out_buf) != TUL_NULL))
        return TUL_FS_ALLOC_FAIL;
    memset(out_buf, ' ', (size_t)actual);
    out_buf[0] = '\0';
    FILE *fp = tul__fs_fopen(path, "r", TUL_SRC, __LINE__);
    if (fp == nullptr) {
        tul__log_write("ERROR", "@$@#tul_fs@$@#GENERAL@$@#4137@$@#unable to open file - %s", path);
        return TUL_FS_OPEN_READ_FAIL;
    }

    bool english = tul__i18n_english() != 0;
    size_t chunk = (size_t)dump_chunk_lines * (size_t)width;
    size_t look = english ? 0 : dump_lookahead;
    unsigned char piece[dump_chunk_lines * dump_max_width + dump_lookahead];
    dump_out o = {out_buf, (size_t)actual, 0, 0, 0, 0};
    int64_t base = 0;  // file offset of piece[0]
    size_t have = 0;   // bytes in piece (the look-ahead of the last piece kept at its front)
    int status = 0;
    bool done = false;
    while (!done && status == 0) {
        // Never past the size taken: the block was sized for it.
        int64_t left = (int64_t)size - base;
        size_t want = (int64_t)(chunk + look) < left ? chunk + look : (size_t)left;
        while (have < want) {
            size_t n = fread(piece + have, 1, want - have, fp);
            if (n == 0)
                break;
            have += n;
        }
        if (!TUL_CHECK(ferror(fp) == 0)) {
            TUL_SYSFAIL("read");
            status = TUL_FS_READ_FAIL;
            break;
        }
        size_t lines_bytes = have < chunk ? have : chunk;
        if (lines_bytes == 0)
            break;
        for (size_t off = 0; off < lines_bytes; off += (size_t)width) {
            int64_t start = base + (int64_t)off;
            if (last >= 0 && start > last) {
                done = true;
                break;
            }
            if (start + width <= first)
                continue;
            size_t n = have - off < (size_t)width ? have - off : (size_t)width;
            if (!TUL_CHECK_TEXT(dump_line(o, start, piece + off, (int)n, have - off, width, english),
                                "o.len < o.cap")) {
                status = TUL_FS_FAIL;
                break;
            }
        }
        // Lines are left when the look-ahead holds some, or the file more.
        if (have <= chunk && (have < chunk || base + (int64_t)have >= (int64_t)size))
            break;
        memmove(piece, piece + chunk, have - chunk);
        have -= chunk;
        base += (int64_t)chunk;
    }
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    if (status != 0)
        return status;
    o.buf[o.len] = '\0';
    *fbuf_p = (char *)hold.release();
    *max_line_length_p = o.longest;
    return 0;
}

TUL_API int tul__fs_encode64(const char *path, char **encoded_file_p)
{
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(encoded_file_p));
    *encoded_file_p = nullptr;
    TUL_GUARD(TUL_FS_FAIL, TUL_PTR_OK(path));
    int size = tul__fs_file_size(path);
    if (size == -1) {
        tul__log_write("INTERNAL", "@$@#tul_fs@$@#GENERAL@$@#4463@$@#File %s does not exist", path);
        return TUL_FS_OPEN_READ_FAIL;
    }
    if (size == 0) {
        char *file_str = (char *)TUL_MALLOC(1);
        if (!TUL_CHECK((file_str) != TUL_NULL))
            return TUL_FS_ALLOC_FAIL;
        file_str[0] = '\0';
        *encoded_file_p = file_str;
        return 0;
    }
    char *file_str = (char *)TUL_MALLOC(size);
    held_block hold(file_str);
    if (!TUL_CHECK((file_str) != TUL_NULL))
        return TUL_FS_ALLOC_FAIL;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (!TUL_FS_SYSCHECK(fd >= 0, "open", path))
        return TUL_FS_OPEN_READ_FAIL;
    ssize_t actual = plat_read_full(fd, file_str, (size_t)size);
    close(fd);
    if (!TUL_CHECK(actual == size)) {
        TUL_SYSFAIL("read");
        return TUL_FS_READ_FAIL;
    }
    // The caller is promised the text only, so its block is the text's size.
    TUL_CALL(tul__str_encode64_fit(file_str, encoded_file_p, size));
    return 0;
}

} // extern "C"
