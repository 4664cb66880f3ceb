// tul unprotect: the data of a protected file.
#include "tul_prot_cmd.h"

#include "tul_crypt.h"
#include "tul_fs.h"
#include "tul_mem.h"

#include <sys/stat.h>

#include <string>

namespace {

// Reads a protected file through the library and writes its data to a file or standard output.
// run_unprotect settles arguments, installation and the choice between IN and IN.gz before it
// reads. OUT is opened only once the data is in memory, so an input that cannot be read leaves an
// existing OUT alone. When the read fails, why_not looks at the file again to put the reason into
// words.
void usage()
{
    std::printf("usage: tul unprotect IN OUT [--set N] [--root DIR]\n\n"
                "Writes the data of the protected file IN to OUT (\"-\": standard output).\n"
                "When IN is missing and IN.gz exists, that one is read (gunzip from PATH).\n"
                "When IN cannot be read (not a protected file, damaged, made under another\n"
                "parameter table) the reason goes to standard error and the exit status is 1.\n\n"
                "  --set N  refuse a file written with another parameter set than N\n\n"
                "Writes OUT only.\n%s\n%s",
                tul_prot::table_help, tul_install_help);
}

// stat follows symbolic links, so a dangling link counts as missing, while a directory counts as
// existing.
bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Why the library did not read the file: what a look at its first bytes tells.
std::string why_not(const std::string &path)
{
    // The look at the bytes may itself make the library log entries. They are silenced, because
    // the caller reports the one reason returned here.
    TulQuietLibrary quiet;
    std::string name = exists(path) ? path : path + ".gz";
    std::string head;
    if (!tul_prot::read_all(name, &head))
        return "cannot read " + name + ": " + std::strerror(errno);
    // The first bytes of a .gz file belong to gzip, so the method word test below would say
    // nothing about it.
    if (name != path)
        return name + " could not be decompressed and read";
    // The fourth character is the parameter set digit, hence the minimum of four bytes. '5' is
    // passed as 5; a character outside '0' to '7' is passed as 9, which is no parameter set.
    if (head.size() < 4 || tul__crypt_check_method(head[3] >= '0' && head[3] <= '7' ? (unsigned)(head[3] - '0') : 9,
                                                   head.data()) != 0)
        return path + " is not a protected file (it does not begin with a method word)";
    return path + " is damaged or was written under another parameter table";
}

int run_unprotect(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage();
        return TUL_EXIT_OK;
    }
    std::string in, out, set_text, root;
    TulArgs args("unprotect", argc, argv);
    while (args.next()) {
        if (args.value("--set", &set_text) || args.value("--root", &root))
            continue;
        if ((in.empty() && args.operand(&in)) || (out.empty() && args.operand(&out)))
            continue;
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (in.empty() || out.empty())
        return tul_usage_error("unprotect", "missing %s", in.empty() ? "IN" : "OUT");
    // TulArgs::value refuses an empty value, so an empty set_text can only mean that --set was not
    // given.
    bool check = !set_text.empty();
    if (check && (set_text.size() != 1 || set_text[0] < '0' || set_text[0] > '7'))
        return tul_usage_error("unprotect", "invalid value %s for --set", tul_quote(set_text.c_str()).c_str());
    TulInstall inst;
    int st = tul_open_installation("unprotect", root, &inst);
    if (st != TUL_EXIT_OK)
        return st;
    tul_prot::keep_bundled_tree_unwritten(inst);
    if (!exists(in) && !exists(in + ".gz"))
        return tul_fail("unprotect", "cannot read %s: %s", in.c_str(), std::strerror(ENOENT));
    // gunzip is needed only when IN itself is missing and IN.gz is read in its place.
    if (!exists(in) && !tul_prot::use_gzip_programs("unprotect"))
        return TUL_EXIT_FAIL;
    struct stat sb;
    // The size is that of the file on disk, so for IN.gz it is the compressed one. The temporary
    // name lives until the stat call has returned.
    if (stat(exists(in) ? in.c_str() : (in + ".gz").c_str(), &sb) == 0)
        tul_prot::progress("unprotect", "reading", in, (size_t)sb.st_size);

    char *buf = nullptr;
    unsigned len = 0;
    tul_byte ok = 0;
    unsigned set = check ? (unsigned)(set_text[0] - '0') : 0;
    // With --set the checking call is used, which can report another set; without it the plain
    // read gets 0 as the set.
    st = check ? tul__fs_read_and_check_protected_file(set, 0, 0, in.c_str(), &buf, &len, &ok)
               : tul__fs_read_protected_file(set, 0, 0, in.c_str(), &buf, &len, &ok);
    // This status is reported as a mismatch of the parameter set. The file is read again only to
    // show its own digit, or '?' when fewer than four bytes were had.
    if (st == 2022) {
        std::string head;
        tul_prot::read_all(in, &head);
        return tul_fail("unprotect", "%s was written with parameter set %c, not %s", in.c_str(),
                        head.size() >= 4 ? head[3] : '?', set_text.c_str());
    }
    // The ok byte decides here whether there is data to write, not the status.
    if (!ok)
        return tul_fail("unprotect", "%s", why_not(in).c_str());
    bool to_stdout = out == "-";
    FILE *f = to_stdout ? stdout : std::fopen(out.c_str(), "wb");
    if (f == nullptr) {
        tul__mem_free(buf, 1, "tools/tul/cmd_unprotect", __LINE__);
        return tul_fail("unprotect", "cannot write %s: %s", out.c_str(), std::strerror(errno));
    }
    // With no data fwrite is skipped, so buf is not looked at when len is 0.
    bool written = len == 0 || std::fwrite(buf, 1, len, f) == len;
    tul__mem_free(buf, 1, "tools/tul/cmd_unprotect", __LINE__);
    // fclose flushes what is still buffered, so a full disk may show only here. Standard output
    // stays open and is checked by main().
    if (!to_stdout && std::fclose(f) != 0)
        written = false;
    if (!written)
        return tul_fail("unprotect", "cannot write %s: %s", out.c_str(), std::strerror(errno));
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(unprotect, "unprotect", "write the data of a protected file", run_unprotect);
