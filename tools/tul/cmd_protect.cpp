// tul protect: a file written as a protected file.
#include "tul_prot_cmd.h"

#include "tul_fs.h"

#include <string>

namespace {

// Turns the bytes of one file into a protected file with a single library call. run_protect checks
// the arguments first, then opens the installation, reads the whole input into memory and hands it
// to tul__fs_write_protected_file. A step that fails returns its exit status at once, so OUT is
// not touched before arguments, installation and input have all passed.
void usage()
{
    std::printf("usage: tul protect IN OUT [--set N] [--compress] [--text] [--fixed] [--gzip]\n"
                "                    [--root DIR]\n\n"
                "Writes the bytes of IN as the protected file OUT: one encrypted buffer, its\n"
                "data first compressed when asked.  OUT is replaced whole; when anything fails\n"
                "an older OUT is left as it was.\n\n"
                "  --set N     parameter set 0 to 7 (default 0)\n"
                "  --compress  compress the data first (the method word then carries 0400)\n"
                "  --text      the text form: hexadecimal digits in lines of 80 characters\n"
                "  --fixed     blocks of a fixed size instead of blocks of lines\n"
                "  --gzip      put OUT through gzip (from PATH): only OUT.gz remains\n\n"
                "Writes OUT (or OUT.gz) only.\n%s\n%s",
                tul_prot::table_help, tul_install_help);
}

int run_protect(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage();
        return TUL_EXIT_OK;
    }
    // set_text starts as "0", so a command line without --set goes through the same range check
    // and digit conversion as one that gives it.
    std::string in, out, set_text = "0", root;
    bool compress = false, text = false, fixed = false, gzip = false;
    TulArgs args("protect", argc, argv);
    while (args.next()) {
        if (args.value("--set", &set_text) || args.value("--root", &root) || args.flag("--compress", &compress) ||
            args.flag("--text", &text) || args.flag("--fixed", &fixed) || args.flag("--gzip", &gzip))
            continue;
        // The first operand fills IN and the second OUT. With both filled neither test applies, so
        // a third operand falls through to reject().
        if ((in.empty() && args.operand(&in)) || (out.empty() && args.operand(&out)))
            continue;
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (in.empty() || out.empty())
        return tul_usage_error("protect", "missing %s", in.empty() ? "IN" : "OUT");
    // Exactly one digit from 0 to 7 passes: "8", "07" and "-1" are refused. The subtraction of '0'
    // further down relies on this.
    if (set_text.size() != 1 || set_text[0] < '0' || set_text[0] > '7')
        return tul_usage_error("protect", "invalid value %s for --set", tul_quote(set_text.c_str()).c_str());
    TulInstall inst;
    int st = tul_open_installation("protect", root, &inst);
    if (st != TUL_EXIT_OK)
        return st;
    tul_prot::keep_bundled_tree_unwritten(inst);
    if (gzip && !tul_prot::use_gzip_programs("protect"))
        return TUL_EXIT_FAIL;

    std::string data;
    if (!tul_prot::read_all(in, &data))
        return tul_fail("protect", "cannot read %s: %s", in.c_str(), std::strerror(errno));
    // The bound also keeps the size within an int, which is the type the write call takes it as.
    if (data.size() > 99989999)
        return tul_fail("protect", "%s is too large for a protected file (at most 99989999 bytes)", in.c_str());
    tul_prot::progress("protect", "writing", out, data.size());
    // The two layout options are separate bits and may be combined: --text with --fixed gives
    // 0x1100. Compression is not among them, it travels in the method argument.
    unsigned bits = (text ? 0x100u : 0u) | (fixed ? 0x1000u : 0u);
    st = tul__fs_write_protected_file((unsigned)(set_text[0] - '0'), compress ? tul_prot::compressed_bit : 0u, bits,
                                      data.data(), (int)data.size(), out.c_str(), gzip ? 1 : 0);
    if (st != 0)
        return tul_fail("protect", "cannot write %s (status %d)", out.c_str(), st);
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(protect, "protect", "write a file as a protected (encrypted, optionally compressed) file", run_protect);
