// tul ls: a directory tree as the library's walk records it.
#include "tul_cmd.h"
#include "tul_fs.h"
#include "tul_i18n.h"
#include "tul_mem.h"
#include "tul_str.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Has the library walk a directory tree into a table and prints that table in its own order. The
// options only choose which walk is called and which file rows are shown; the pattern does not
// narrow the walk itself. The locale is set before the walk and the name matching, so that both
// run with the library's multibyte handling switched on where the locale needs it. The walk's
// status is held back until the rows are printed and the table is released.
const char kLsHelp[] =
    "usage: tul ls DIR [--pattern P] [--levels N]\n"
    "\n"
    "Walks the tree at DIR and prints one row per record of the walk's table:\n"
    "\n"
    "     ID PARENT LEVEL KIND       SIZE NAME\n"
    "\n"
    "in the walk's order (depth first, each directory's files before its\n"
    "subdirectories).  KIND is \"dir\" or \"file\" (a symbolic link is listed as a\n"
    "file and never entered); a directory's SIZE is its own size plus everything\n"
    "below it that was walked.\n"
    "\n"
    "  --pattern P  print only the files whose names match P (\"*\" wildcards\n"
    "               without regard to case, \"a;b\" lists, \"~\" and a regular\n"
    "               expression); directories are always printed\n"
    "  --levels N   open directories only at levels below N (0: the root alone);\n"
    "               -N: open them only while the table holds at most N records\n"
    "  -h, --help   show this help\n"
    "\n"
    "Exit status: 0, 1 when the walk failed (the rows collected so far are still\n"
    "printed), 2 usage.\n";

// Takes a whole decimal word that fits an int, negative ones included, since a negative level
// count has its own meaning. An empty word is refused because strtol then leaves end at the start,
// and "3x" because of what is left over.
bool parse_int(const std::string &s, int *out)
{
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    *out = (int)v;
    return true;
}

int run_ls(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return tul_print_help(kLsHelp);
    std::string dir, pattern, levels_text;
    bool have_dir = false, have_pattern = false, have_levels = false;
    TulArgs args("ls", argc, argv);
    while (args.next()) {
        if (args.value("--pattern", &pattern, true)) {
            have_pattern = true;
            continue;
        }
        if (args.value("--levels", &levels_text)) {
            have_levels = true;
            continue;
        }
        if (!have_dir && args.operand(&dir)) {
            have_dir = true;
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (!have_dir)
        return tul_usage_error("ls", "missing DIR");
    int levels = 0;
    if (have_levels && !parse_int(levels_text, &levels))
        return tul_usage_error("ls", "invalid value %s for --levels", tul_quote(levels_text.c_str()).c_str());
    // A C program starts in the "C" locale, where MB_CUR_MAX is 1, so the test below would never
    // hold without this call.
    std::setlocale(LC_ALL, "");
    if (MB_CUR_MAX > 1) {
        tul__str_set_lang(0);
        tul__i18n_init();
    }

    // The walk is handed a writable buffer, so it works on a copy and dir stays as typed for the
    // failure message.
    std::string path = dir;
    tul_parse_dir *table = nullptr;
    int count = 0;
    // The flag picks the walk, not the value, because 0 is a meaningful level count: it lists the
    // root alone.
    int status = have_levels ? tul__fs_parse_dir_ml(path.data(), levels, &table, &count)
                             : tul__fs_parse_dir(path.data(), &table, &count);
    std::printf("%7s %6s %5s %-4s %10s %s\n", "ID", "PARENT", "LEVEL", "KIND", "SIZE", "NAME");
    // Runs before the status is checked, so a walk that broke off still shows what it collected;
    // with a count of 0 only the heading appears.
    for (int i = 0; i < count; i++) {
        const tul_parse_dir &r = table[i];
        // Only files are filtered, so the directories above a match stay visible. Rows left out
        // keep their numbers, which leaves gaps in the ID column.
        if (!r.is_dir && have_pattern && !tul__str_cmp_reg(r.name, pattern.c_str()))
            continue;
        std::printf("%7d %6d %5d %-4s %10d %s\n", r.id, r.parent_id, r.level, r.is_dir ? "dir" : "file",
                    (int)r.size, r.name);
    }
    // Released before the status check so that the failure path does not leak the table.
    if (table != nullptr)
        tul__mem_free(table, 1, "tools/tul/cmd_ls", __LINE__);
    if (status != 0)
        return tul_fail("ls", "the walk of %s failed with status %d", dir.c_str(), status);
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(ls, "ls", "print a directory tree as the walk's table of records", run_ls);
