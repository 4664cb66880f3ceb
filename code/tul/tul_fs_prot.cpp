// Protected files and binary files, each written and read in one call.
//
// A protected file is one encrypted buffer; its plaintext is the caller's data or a
// compressed buffer of it:
//
//     write:  data --compress (verified)--> [compressed] --encrypt--> temp file --rename--> name
//                                                                          [--gzip--> name.gz]
//     read:   name (or name.gz --gunzip--> 0600 temp) --decrypt--> plaintext --[decompress]--> caller
//
// The reader tells compressed plaintext by its magic text.  A failure on the way shows to
// the caller only as a cleared success flag; the log holds the reason.
//
// Files are replaced whole (temporary file in the target's directory, fsync, checked
// close, rename), so a failure at any point leaves the old file as it was.
#define TUL_SRC "code/tul/tul_fs"
#include "tul_frame.h"
#include "tul_compress.h"
#include "tul_crypt.h"
#include "tul_crypt_int.h"
#include "tul_fs.h"
#include "tul_fs_prot_int.h"
#include "tul_hold_int.h"
#include "tul_nls.h"
#include "tul_unix.h"

#include "plat_fsync.h"
#include "plat_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The general failure status; the three codes below it mark a short read, a refused or failed
// block for compression work, and a failed method check.
constexpr int fs_fail = TUL_FS_FAIL;
constexpr int fs_read_fail = 2009;
constexpr int fs_comp_alloc_fail = 2019;
// The only non-zero status that either protected-file reader returns; their other failures come
// back as status 0 with the success flag cleared.
constexpr int fs_set_mismatch = 2022;
// Sizes are worked out in 64 bits and held against this limit before they are narrowed to the int
// that the crypt and compress calls take.
constexpr int64_t max_int = INT_MAX;

// The directory part of path ("." without one), into a 513-byte buffer.
void dir_of(const char *path, char *dir)
{
    // Examples: "a" gives ".", "/a" gives "/", "/x/a" gives "/x". The temporary file must lie in
    // this directory because rename cannot cross file systems.
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
        return;
    }
    // A slash in first position is itself the directory, so one character is kept; a length of 0
    // would give an empty name.
    size_t n = slash == path ? 1 : (size_t)(slash - path);
    memcpy(dir, path, n);
    dir[n] = '\0';
}

// Whether path + suffix fits a 513-byte field; a cut name would name another file.
bool with_suffix(const char *file_name, const char *suffix, char *comp_path)
{
    // 512 characters and the NUL fill the field: with ".gz" a name of 509 characters passes and
    // one of 510 is refused.
    if (!TUL_CHECK_TEXT(strlen(file_name) + strlen(suffix) <= 512,
                        "((file_name)?(int)strlen(file_name):0) <= (sizeof(comp_path)-1)"))
        return false;
    snprintf(comp_path, 513, "%s%s", file_name, suffix);
    return true;
}

// Writes len bytes of data as the whole new content of path.  2001 on any failure,
// with the short write logged under the given message key.
int write_whole(const char *path, const void *data, int64_t len, const char *short_write_key)
{
    // From here on each early return leaves the clean-up to the destructor of f, which closes and
    // deletes the temporary file.
    tul_fs_new_file f;
    TUL_CALL(tul_fs_new_file_open(&f, path));
    tul__log_write_severity(2, "write file - %s\n", path);
    // The bytes go straight to the descriptor, past the stream's buffer. Empty content skips the
    // write but is still committed, so the target becomes an empty file.
    if (len > 0 && plat_write_all(fileno(f.fp), data, (size_t)len) != len) {
        TUL_SYSFAIL("write");
        tul__log_write("ERROR", tul__nls_nlst(short_write_key), path);
        return fs_fail;
    }
    TUL_CALL(tul_fs_new_file_commit(&f));
    return 0;
}

// Reads the whole file of size bytes into a zero-filled tracked block of size + extra.
int read_whole(const char *path, const char *shown_name, int64_t size, int64_t extra, const char *short_read_key,
               held_block *buf)
{
    FILE *fp = tul__fs_fopen(path, "rb", TUL_SRC, __LINE__);
    if (fp == nullptr) {
        TUL_REPORT(fp != TUL_NULL);
        return fs_fail;
    }
    tul__log_write_severity(2, "read file - %s\n", shown_name);
    // The zeroed extra bytes end the data with NULs, so a caller may treat the block as text; the
    // protected reader asks for 1, the binary reader for 10.
    buf->reset(TUL_CALLOC(1, size + extra));
    if (buf->p == nullptr) {
        tul__fs_fclose(fp, TUL_SRC, __LINE__);
        TUL_REPORT_TEXT("(buffer) != ((void *)0)");
        return fs_fail;
    }
    size_t got = fread(buf->p, 1, (size_t)size, fp);
    tul__fs_fclose(fp, TUL_SRC, __LINE__);
    // size was measured before the file was opened. A file that has shrunk since then fails here,
    // while one that has grown is read only up to the old size.
    if (got != (size_t)size) {
        tul__log_write("ERROR", tul__nls_nlst(short_read_key), path);
        buf->reset();
        return fs_read_fail;
    }
    return 0;
}

// The z-variant of path into out (513 bytes); false when path has none: its last
// component holds no "." after its first character.
bool z_variant(const char *path, char *out)
{
    // Examples: "a.dat" gives "a.datz" and "a.datz" gives "a.dat"; ".rc" and "dir.d/file" have no
    // variant. The backward scan stops at the first separator, so dots in directory names do not
    // count.
    size_t len = strlen(path);
    bool dot = false;
    for (size_t i = len; i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\')
            break;
        if (path[i] == '.' && i > 0 && path[i - 1] != '/' && path[i - 1] != '\\') {
            dot = true;
            break;
        }
    }
    if (!dot || len == 0)
        return false;
    char last = path[len - 1];
    if (last == 'z' || last == 'Z') {
        memcpy(out, path, len - 1);
        out[len - 1] = '\0';
        return true;
    }
    // Only the growing case needs this check: a name of 512 characters already fills the field.
    if (len + 1 > 512)
        return false;
    memcpy(out, path, len);
    out[len] = 'z';
    out[len + 1] = '\0';
    return true;
}

// Output of one protected-file read.
struct prot_result {
    // Owns the plaintext until hand_out releases it, so an early return in a reader frees it.
    held_block buffer;
    unsigned length = 0;
    // True when the file or its ".gz" exists, and cleared again when the content does not count as
    // encrypted. An existing empty file is therefore found, with a null buffer and length 0.
    bool found = false;
    bool mismatch = false;
};

// The work shared by both readers.
int read_protected(unsigned param_set, const char *file_name, bool check, prot_result *r)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(file_name));
    char comp_path[513];
    char temp_path[513] = "";
    const char *read_path = file_name;
    // A negative size means that there is no such file. The plain name wins over the ".gz": even
    // an empty plain file keeps the ".gz" from being looked at.
    int64_t size = tul__fs_file_size(file_name);
    r->found = size >= 0;
    // The temporary file made from the ".gz" file goes when this function returns.
    struct temp_remover {
        // Points at temp_path itself, not at a copy: filling temp_path later arms the removal, and
        // emptying it disarms the removal.
        const char *p;
        ~temp_remover()
        {
            if (p[0] != '\0')
                unlink(p);
        }
    } remove_temp{temp_path};
    if (size < 0) {
        if (!with_suffix(file_name, ".gz", comp_path))
            return fs_fail;
        if (tul__fs_access_lwr_modify(comp_path) == 0) {
            r->found = true;
            char name[513];
            TUL_CALL(tul__fs_tempname(nullptr, "prot", name));
            // Created exclusively, readable by this user alone.
            int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                TUL_REPORT(fd >= 0);
                TUL_SYSFAIL("open");
                return fs_fail;
            }
            close(fd);
            // Copied only after the exclusive create succeeded, so a file that already had this
            // name is never unlinked.
            strcpy(temp_path, name);
            TUL_CALL(tul__fs_gunzip_file(comp_path, temp_path));
            // The checks and blocks below need the size of the unpacked file, not that of the
            // ".gz".
            size = tul__fs_file_size(temp_path);
            if (size < 0)
                tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#4914@$@#file does not exist - %s"),
                               temp_path);
            read_path = temp_path;
        }
    }
    if (size < 1)
        return 0;
    // Keeps size + 10 within int, so the narrowing casts in the decrypt call below cannot change a
    // value.
    TUL_GUARD(fs_fail, size + 10 <= max_int);

    held_block encr_buffer;
    // Passes file_name as the name to show, so the "read file" log line gives the caller's file
    // even when the temporary one is read.
    TUL_CALL(read_whole(read_path, file_name, size, 1, "@$@#tul_fs@$@#GENERAL@$@#4957@$@#error while reading %s file\n",
                        &encr_buffer));
    // The content is in memory now, so the temporary file goes at once rather than after
    // decryption. Emptying temp_path keeps the destructor from unlinking the name a second time.
    if (remove_temp.p[0] != '\0') {
        unlink(temp_path);
        temp_path[0] = '\0';
    }
    // Content that is not encrypted is no error: the status stays 0 and the caller sees only a
    // cleared success flag.
    if (!tul_crypt_counts_as_encrypted(encr_buffer.p, (int)size)) {
        r->found = false;
        return 0;
    }
    // Comes before decryption, so a file that fails the check is never decrypted. Any non-zero
    // status counts as a mismatch.
    if (check && tul__crypt_check_method(param_set, encr_buffer.p) != 0) {
        r->mismatch = true;
        return 0;
    }
    // The decrypt call is told one byte less than was allocated, which leaves room for the NUL: a
    // file of 100 bytes gets a block of 110, of which 109 may be filled.
    int64_t decr_buffer_alloc = size + 10;
    held_block decr_buffer(TUL_MALLOC(decr_buffer_alloc));
    TUL_GUARD(fs_fail, (decr_buffer.p) != TUL_NULL);
    int decr_length = 0;
    TUL_CALL(tul__crypt_decrypt_buffer(param_set, encr_buffer.p, (int)size, (int)decr_buffer_alloc - 1,
                                       decr_buffer.p, &decr_length));
    decr_buffer.str()[decr_length] = '\0';
    // The encrypted copy is freed before the block for the unpacked data is allocated, so that all
    // three are not held at once.
    encr_buffer.reset();

    tul_byte compressed = 0;
    int orig_length = 0;
    TUL_CALL(tul__compress_test_buffer(decr_buffer.p, &compressed, &orig_length));
    if (!compressed) {
        // The block itself changes owner here; the plaintext is not copied.
        r->buffer.reset(decr_buffer.release());
        r->length = (unsigned)decr_length;
        return 0;
    }
    // The sum is made in 64 bits because orig_length may lie near INT_MAX; the check below then
    // refuses a sum that is not positive or does not fit an int. A length of 5000 gives 7048
    // bytes, 7047 of them offered to the unpacking call.
    int64_t orig_buffer_alloc = (int64_t)orig_length + 2048;
    if (!TUL_CHECK(orig_buffer_alloc > 0 && orig_buffer_alloc <= max_int))
        return fs_comp_alloc_fail;
    held_block orig_buffer(TUL_MALLOC(orig_buffer_alloc));
    if (!TUL_CHECK((orig_buffer.p) != TUL_NULL))
        return fs_comp_alloc_fail;
    int out_length = 0;
    TUL_CALL(tul__compress_gunzip_buffer(decr_buffer.p, decr_length, (int)orig_buffer_alloc - 1, orig_buffer.p,
                                         &out_length));
    orig_buffer.str()[out_length] = '\0';
    r->buffer.reset(orig_buffer.release());
    r->length = (unsigned)out_length;
    return 0;
}

// Moves the block to the caller, who owns it from then on; r keeps nothing to free.
void hand_out(prot_result *r, char **buffer_p, unsigned *length_p)
{
    *buffer_p = static_cast<char *>(r->buffer.release());
    *length_p = r->length;
}

} // namespace

// ---- replacing a file whole ----------------------------------------------------------

tul_fs_new_file::~tul_fs_new_file()
{
    // Still set only when commit was not reached, as commit clears it before closing.
    if (fp != nullptr)
        tul__fs_fclose(fp, TUL_SRC, __LINE__);
    // Covers a holder that was never committed as well as a commit that failed: in both, committed
    // is false and tmp still names the file.
    if (!committed && tmp[0] != '\0')
        unlink(tmp);
}

// On failure f may be dropped as it is; its destructor copes with each state left here.
int tul_fs_new_file_open(tul_fs_new_file *f, const char *target)
{
    TUL_GUARD(fs_fail, strlen(target) < sizeof(f->target));
    strcpy(f->target, target);
    char dir[513];
    dir_of(target, dir);
    TUL_CALL(tul__fs_tempname(dir, "new", f->tmp));
    // "x": created exclusively, so nothing planted under the name is written through.
    f->fp = tul__fs_fopen(f->tmp, "wbx", TUL_SRC, __LINE__);
    if (f->fp == nullptr) {
        TUL_REPORT(f->fp != TUL_NULL);
        // The name was not created by this holder, and may belong to another file, so the
        // destructor must not delete it.
        f->tmp[0] = '\0';
        return fs_fail;
    }
    struct stat st;
    // The rename puts a new file under the name, so without this step the old permissions would be
    // lost. A failing fchmod is ignored, and a new target keeps the mode the file was created
    // with.
    if (stat(target, &st) == 0 && S_ISREG(st.st_mode))
        (void)fchmod(fileno(f->fp), st.st_mode & 07777);
    return 0;
}

int tul_fs_new_file_commit(tul_fs_new_file *f)
{
    int status = 0;
    // The order matters: fflush hands the stream's buffer to the system, fsync puts it on the
    // disk, and only then may the rename show it. Renamed earlier, the name could hold incomplete
    // data after a crash.
    if (fflush(f->fp) != 0) {
        TUL_SYSFAIL("fflush");
        status = fs_fail;
    } else if (plat_fsync(fileno(f->fp)) != 0) {
        TUL_SYSFAIL("fsync");
        status = fs_fail;
    }
    FILE *fp = f->fp;
    // Cleared first because fclose ends the stream even when it fails; the destructor must not
    // close it again.
    f->fp = nullptr;
    // The close stands first in the condition, so it also runs after an earlier error, whose
    // status is then kept.
    if (tul__fs_fclose(fp, TUL_SRC, __LINE__) != 0 && status == 0) {
        TUL_SYSFAIL("fclose");
        status = fs_fail;
    }
    if (status == 0 && rename(f->tmp, f->target) != 0) {
        TUL_SYSFAIL("rename");
        status = fs_fail;
    }
    // committed stays false, which makes the destructor remove the temporary file.
    if (status != 0)
        return status;
    f->committed = true;
    return 0;
}

int tul_fs_remove_file(const char *path)
{
    // lstat does not follow links, so a link to a directory is removed as a link and not refused
    // as a directory.
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    // A file that vanished between the lstat and the unlink counts as removed.
    return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
}

extern "C" {

// Compression comes before encryption, and the optional gzip works on the finished encrypted file.
// A negative length writes nothing and returns 0.
TUL_API int tul__fs_write_protected_file(unsigned param_set, unsigned compress, unsigned method_bits,
                                         const void *data, int length, const char *file_name, int gzip)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(file_name));
    if (length < 0)
        return 0;
    char comp_path[513];
    // The ".gz" name is formed before anything is written: a cut one is refused.
    if (gzip && !with_suffix(file_name, ".gz", comp_path))
        return fs_fail;
    // Empty data is stored as an empty file, neither encrypted nor gzipped even when gzip is set;
    // the readers report it as found with length 0.
    if (length == 0) {
        TUL_CALL(write_whole(file_name, "", 0, "@$@#tul_fs@$@#GENERAL@$@#4821@$@#error while writing to %s file\n"));
        return 0;
    }
    TUL_GUARD(0, TUL_PTR_OK(data));

    // The compress bits are left out until compression has succeeded, so the method given to the
    // encryption fits what plain points to.
    unsigned method = param_set | method_bits;
    const void *plain = data;
    int plain_length = length;
    held_block comp_buffer;
    if (compress != 0) {
        // A fifth more than the data, at least 2048 bytes: 1000 bytes get 2048, 50000 get 60000.
        // The largest length that passes the guard is 1789569706.
        int64_t alloc = (int64_t)length + length / 5;
        if (alloc < 2048)
            alloc = 2048;
        TUL_GUARD(fs_comp_alloc_fail, alloc <= max_int);
        comp_buffer.reset(TUL_MALLOC(alloc));
        TUL_GUARD(fs_comp_alloc_fail, (comp_buffer.p) != TUL_NULL);
        int comp_length = 0;
        if (tul__compress_gzip_buffer(-1, 1, data, length, (int)alloc, comp_buffer.p, &comp_length) == 0) {
            method = param_set | compress | method_bits;
            plain = comp_buffer.p;
            plain_length = comp_length;
        } else {
            // A failed compression does not stop the write: plain still points to the caller's
            // data, which is encrypted uncompressed, and the log tells of it.
            comp_buffer.reset();
            const char *support = tul__unix_getenv("KELTO_SUPPORT_ADDRESS");
            tul__log_write("ERROR", "%s%s.",
                           tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#4769@$@#LYRX job disk capacity is larger than "
                                         "usual due to compression\nerror occured during the 'save job' "
                                         "operation.\nPlease send the LYRX job to "),
                           support != nullptr ? support : "your support contact");
        }
    }
    int encr_buffer_max_len = 0;
    // A failure is only traced here. The bound starts at 0, so the guard below stops the write
    // when it was not set.
    int status = tul__crypt_encrypt_max_len(method, plain_length, &encr_buffer_max_len);
    if (status != 0)
        TUL_TRACE();
    TUL_GUARD(fs_fail, encr_buffer_max_len > 0);
    held_block encr_buffer(TUL_CALLOC(1, encr_buffer_max_len));
    TUL_GUARD(fs_fail, (encr_buffer.p) != TUL_NULL);
    int encr_length = 0;
    status = tul__crypt_encrypt_buffer(method, plain, plain_length, encr_buffer_max_len, encr_buffer.p, &encr_length);
    // Must not come earlier, because plain may point into this block until the encryption has
    // returned.
    comp_buffer.reset();
    if (status != 0) {
        TUL_TRACE();
        return status;
    }
    TUL_CALL(write_whole(file_name, encr_buffer.p, encr_length,
                         "@$@#tul_fs@$@#GENERAL@$@#4821@$@#error while writing to %s file\n"));
    encr_buffer.reset();

    if (!gzip)
        return 0;
    tul__log_write_severity(2, "compressing file - %s", file_name);
    tul_byte done = 0;
    status = tul__fs_gzip_file(file_name, comp_path, &done);
    // The encrypted file under file_name is already complete and stays; only what the gzip step
    // may have left is removed.
    if (status != 0) {
        TUL_TRACE();
        (void)tul_fs_remove_file(comp_path);
        return status;
    }
    if (!done) {
        // The protected file stays as written; a stale ".gz" must not shadow it.
        (void)tul_fs_remove_file(comp_path);
        return 0;
    }
    // Done last, once the ".gz" is complete. The readers try the plain name first, so a plain file
    // left behind would hide the ".gz".
    status = tul_fs_remove_file(file_name);
    if (!TUL_CHECK(status == 0)) {
        TUL_SYSFAIL("unlink");
        return fs_fail;
    }
    return 0;
}

TUL_API int tul__fs_read_protected_file(unsigned param_set, unsigned method_a, unsigned method_b,
                                        const char *file_name, char **buffer_p, unsigned *length_p,
                                        tul_byte *success_p)
{
    TUL_GUARD(0, TUL_PTR_OK(buffer_p) && TUL_PTR_OK(length_p) && TUL_PTR_OK(success_p));
    *buffer_p = nullptr;
    *length_p = 0;
    *success_p = 0;
    prot_result r;
    // Each failure below turns into status 0 with the outputs as cleared above, so a caller has to
    // look at the success flag.
    int status = read_protected(param_set, file_name, false, &r);
    if (status != 0) {
        TUL_TRACE();
        return 0;
    }
    hand_out(&r, buffer_p, length_p);
    *success_p = r.found ? 1 : 0;
    return 0;
}

TUL_API int tul__fs_read_and_check_protected_file(unsigned param_set, unsigned method_a, unsigned method_b,
                                                  const char *file_name, char **buffer_p, unsigned *length_p,
                                                  tul_byte *success_p)
{
    TUL_GUARD(0, TUL_PTR_OK(buffer_p) && TUL_PTR_OK(length_p) && TUL_PTR_OK(success_p));
    *buffer_p = nullptr;
    *length_p = 0;
    *success_p = 0;
    prot_result r;
    // As in the plain reader, but with the method check switched on before decryption.
    int status = read_protected(param_set, file_name, true, &r);
    if (status != 0) {
        TUL_TRACE();
        return 0;
    }
    // The mismatch is passed on as a status, so a caller can tell it from a file that is missing
    // or unreadable.
    if (r.mismatch)
        return fs_set_mismatch;
    hand_out(&r, buffer_p, length_p);
    *success_p = r.found ? 1 : 0;
    return 0;
}

// Stores the bytes as they are. With z_flag set, "a.dat" is written as "a.datz" and an old "a.dat"
// is then removed.
TUL_API int tul__fs_write_binary_buffer(const char *file_name, const void *out_str, int length, tul_byte z_flag)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(file_name) && TUL_PTR_OK(out_str));
    char file_path[513];
    // A cut path names another file: report it, and write nothing.
    if (!TUL_CHECK_LEN(file_name, file_path))
        return fs_fail;
    strcpy(file_path, file_name);
    char z_path[513];
    bool has_z = z_variant(file_path, z_path);
    size_t len = strlen(file_path);
    // has_z implies a name that is not empty, so len - 1 is a valid index. A name that already
    // ends in z is kept.
    if (z_flag && has_z && file_path[len - 1] != 'z' && file_path[len - 1] != 'Z')
        strcpy(file_path, z_path);
    if (length < 0)
        return 0;
    TUL_CALL(write_whole(file_path, out_str, length,
                         "@$@#tul_fs@$@#GENERAL@$@#5159@$@#error while writing to %s file\n"));
    char obsolete[513];
    // Taken from the name just written, so it gives the other spelling. tul__fs_read_binary_file
    // tries the given name first and would return a stale "a.dat". The removal follows the write,
    // and its failure is only logged because the new content is in place.
    if (z_flag && has_z && z_variant(file_path, obsolete) && tul_fs_remove_file(obsolete) != 0)
        tul__log_write("ERROR", tul__nls_nlst("@$@#tul_fs@$@#GENERAL@$@#5173@$@#error while deleting obsolete file %s\n"),
                       obsolete);
    return 0;
}

TUL_API int tul__fs_read_binary_file(const char *file_name, int unused, char **inp_str, int *inp_str_len)
{
    TUL_GUARD(fs_fail, TUL_PTR_OK(file_name) && TUL_PTR_OK(inp_str) && TUL_PTR_OK(inp_str_len));
    *inp_str = nullptr;
    *inp_str_len = 0;
    char file_path[513];
    TUL_COPY_FIELD(file_path, file_name);
    int64_t file_size_ = tul__fs_file_size(file_path);
    char z_path[513];
    // The other spelling is tried only when the given name is missing, and it works both ways:
    // "a.dat" falls back to "a.datz", "a.datz" to "a.dat".
    if (file_size_ < 0 && z_variant(file_path, z_path)) {
        strcpy(file_path, z_path);
        file_size_ = tul__fs_file_size(file_path);
    }
    // A missing and an empty file look alike to the caller: status 0, a null pointer and length 0.
    if (file_size_ < 1)
        return 0;
    TUL_GUARD_TEXT(fs_fail, file_size_ + 10 <= max_int, "file_size+10 > 0");
    held_block buffer;
    // The length handed out leaves out the 10 zero bytes that follow the data.
    TUL_CALL(read_whole(file_path, file_name, file_size_, 10,
                        "@$@#tul_fs@$@#GENERAL@$@#5241@$@#error while reading %s file\n", &buffer));
    *inp_str = static_cast<char *>(buffer.release());
    *inp_str_len = (int)file_size_;
    return 0;
}

}
