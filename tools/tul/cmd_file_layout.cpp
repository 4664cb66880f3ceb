// tul inspect: what a protected file is made of (its layout: method word, set, form, blocks).
#include "tul_prot_cmd.h"

#include "tul_compress.h"
#include "tul_crypt.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Reads a file whole, undoes an outer gzip layer if there is one, and then describes the protected
// data inside. The header is queried first for the method word and counts; the data is then
// decrypted in memory only to learn whether the plain content is compressed. Each step works on
// the buffer left by the one before, so the gzip step has to come first. The layout is printed
// after the last step that can fail, so an unreadable file gives no partial layout.
void usage()
{
    std::printf("usage: tul inspect FILE [--root DIR]\n\n"
                "Shows how the protected file FILE (or FILE.gz when FILE is missing) is\n"
                "made: its method word, parameter set, form, kind of blocks and their\n"
                "number, the data length, whether the data is compressed and whether the file\n"
                "was put through gzip.  Exit status 1 when it is not a readable protected\n"
                "file.\n\n"
                "Reads only; creates and changes nothing.\n%s\n%s",
                tul_prot::table_help, tul_install_help);
}

int run_inspect(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage();
        return TUL_EXIT_OK;
    }
    std::string file, root;
    TulArgs args("inspect", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root))
            continue;
        // Only the first operand is taken as FILE; a second one falls through to reject.
        if (file.empty() && args.operand(&file))
            continue;
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (file.empty())
        return tul_usage_error("inspect", "missing FILE");
    TulInstall inst;
    int st = tul_open_installation("inspect", root, &inst);
    if (st != TUL_EXIT_OK)
        return st;
    tul_prot::keep_bundled_tree_unwritten(inst);
    struct stat sb;
    // The .gz name is used only when the plain name is missing and the .gz one exists. With
    // neither present the plain name stays, so the error names what the user typed.
    std::string path = stat(file.c_str(), &sb) != 0 && stat((file + ".gz").c_str(), &sb) == 0 ? file + ".gz" : file;
    std::string data;
    if (!tul_prot::read_all(path, &data))
        return tul_fail("inspect", "cannot read %s: %s", path.c_str(), std::strerror(errno));
    tul_prot::progress("inspect", "reading", path, data.size());
    // The library takes sizes as int. The margin of 4096 keeps the file's size in range, also with
    // the few bytes added to buffers below.
    if (data.size() > 0x7fffffffu - 4096)
        return tul_fail("inspect", "%s is too large", path.c_str());

    bool gzip = tul__compress_gzbuffer_check(data.data(), (int)data.size()) == 1;
    if (gzip) {
        int orig = 0;
        if (tul__compress_gzbuffer_orig_size(data.data(), (int)data.size(), &orig) != 0 || orig < 0)
            return tul_fail("inspect", "%s: a damaged gzip file", path.c_str());
        // The extra byte keeps the buffer from being empty when the recorded size is 0. The length
        // really unpacked comes back in len, and only that much is kept.
        std::vector<char> plain((size_t)orig + 1);
        int len = 0;
        if (tul__compress_read_gzbuffer(data.data(), (int)data.size(), (int)plain.size(), plain.data(), &len) != 0)
            return tul_fail("inspect", "%s: a damaged gzip file", path.c_str());
        // From here on data holds the unpacked content; the gzip flag alone remembers the outer
        // layer for the last row.
        data.assign(plain.data(), (size_t)len);
    }
    unsigned method = 0;
    int blocks = 0, length = 0;
    {
        // The library's own reports are silenced for this call only, as the failure is told below
        // with the file's name.
        TulQuietLibrary quiet;
        st = tul__crypt_buffer_info(data.data(), (int)data.size(), &method, &blocks, &length);
    }
    if (st != 0)
        return tul_fail("inspect", "%s is not a readable protected file", path.c_str());
    // One byte is held back from the size given to the decryption: 100 bytes of data give a buffer
    // of 110 and a limit of 109, so the terminator written at plain_len still fits.
    std::vector<char> plain(data.size() + 10);
    int plain_len = 0;
    if (tul__crypt_decrypt_buffer(0, data.data(), (int)data.size(), (int)plain.size() - 1, plain.data(),
                                  &plain_len) != 0)
        return tul_fail("inspect", "%s could not be decrypted", path.c_str());
    // The compression test below is given no length, so the content has to end in a zero byte.
    plain[(size_t)plain_len] = '\0';
    tul_byte compressed = 0;
    int orig_length = 0;
    tul__compress_test_buffer(plain.data(), &compressed, &orig_length);

    std::printf("file: %s\n", path.c_str());
    std::printf("method word: %04X\n", method);
    // The rows below pick the method word apart: the low byte is the set, bit 0x100 the form and
    // bit 0x1000 the kind of blocks. A word of 1105 thus prints set 5, text and fixed-size.
    std::printf("parameter set: %u\n", method & 0xFF);
    std::printf("form: %s\n", method & 0x100 ? "text" : "bytes");
    std::printf("blocks: %s\n", method & 0x1000 ? "fixed-size" : "lines");
    std::printf("block count: %d\n", blocks);
    std::printf("data length: %d\n", length);
    if (compressed)
        std::printf("compressed: yes (%d bytes uncompressed)\n", orig_length);
    else
        std::printf("compressed: no\n");
    std::printf("gzip: %s\n", gzip ? "yes" : "no");
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(inspect, "inspect", "show how a protected file is made", run_inspect);
