// tul sort: the lines of files or standard input in the library's orders.
#include "tul_cmd.h"
#include "tul_i18n.h"
#include "tul_str.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sorts lines held in memory. The lines of all inputs are gathered in one vector, then a vector of
// indexes is sorted in place of the lines, and the lines are written in index order. The locale is
// set up before the first comparison, because the comparison functions depend on it. Nothing is
// written until every input has been read, so an input that fails leaves standard output empty.
const char kSortHelp[] =
    "usage: tul sort [--natural | --numbers-last] [--nocase] [FILE...]\n"
    "\n"
    "Sorts the lines of the files (or of standard input, also for \"-\") and writes\n"
    "them to standard output.  Lines that compare equal keep their input order.\n"
    "\n"
    "  --natural       runs of digits compare by their value: item9 before item10\n"
    "  --numbers-last  as --natural, and a digit sorts after any other character\n"
    "  --nocase        ignore the case of ASCII letters\n"
    "  -h, --help      show this help\n"
    "\n"
    "Without an order option lines compare byte by byte.  In a multibyte locale\n"
    "(LANG, LC_ALL) lines compare character by character in the locale's collation.\n"
    "Reads only; creates and changes nothing.\n";

enum class Order { Bytes, Natural, NumbersLast };

// Appends to lines, so several files sort as one input. Only '\n' separates: "a\n\nb" gives "a",
// "" and "b", and NUL bytes stay part of their line.
bool read_lines(FILE *in, std::vector<std::string> &lines)
{
    std::string line;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::getc(in)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back((char)c);
        }
    }
    // A last line without a newline still counts. After a final newline line is empty and nothing
    // is added, so "a\n" is one line.
    if (!line.empty())
        lines.push_back(line);
    // getc returns EOF for a read error as well as for the end; only ferror tells them apart.
    return !std::ferror(in);
}

// Gives a negative, zero or positive result as strcmp does. Bytes leaves the switch for the shared
// return at the end.
int compare(Order order, const char *a, const char *b)
{
    switch (order) {
    case Order::Natural:
        return tul__str_numeric_compare(a, b);
    case Order::NumbersLast:
        return tul__str_numeric_compare_numbers_last(a, b);
    case Order::Bytes:
        break;
    }
    return tul__str_strcmp(a, b);
}

int run_sort(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        return tul_print_help(kSortHelp);
    }
    Order order = Order::Bytes;
    bool natural = false, numbers_last = false, nocase = false;
    std::vector<std::string> files;
    TulArgs args("sort", argc, argv);
    while (args.next()) {
        std::string file;
        if (args.flag("--natural", &natural) || args.flag("--numbers-last", &numbers_last) ||
            args.flag("--nocase", &nocase))
            continue;
        if (args.operand(&file)) {
            files.push_back(file);
            continue;
        }
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    if (natural && numbers_last)
        return tul_usage_error("sort", "--natural and --numbers-last exclude each other");
    if (natural)
        order = Order::Natural;
    if (numbers_last)
        order = Order::NumbersLast;

    // A C program starts in the "C" locale, where MB_CUR_MAX is 1, so the environment's locale has
    // to be taken over before the test below means anything.
    std::setlocale(LC_ALL, "");
    if (MB_CUR_MAX > 1) {
        tul__str_set_lang(0);
        tul__i18n_init();
    }

    std::vector<std::string> lines;
    // Standard input becomes an ordinary entry, so the loop needs no separate case for it.
    if (files.empty())
        files.push_back("-");
    for (const std::string &file : files) {
        const char *name = file.c_str();
        bool is_stdin = file == "-";
        FILE *in = is_stdin ? stdin : std::fopen(name, "rb");
        if (in == nullptr) {
            return tul_fail("sort", "cannot open %s: %s", name, std::strerror(errno));
        }
        bool ok = read_lines(in, lines);
        if (!is_stdin)
            std::fclose(in);
        if (!ok) {
            return tul_fail("sort", "cannot read %s", is_stdin ? "standard input" : name);
        }
    }

    // Keys: the lines themselves, or lower-cased copies for the case-blind orders.
    std::vector<std::string> keys;
    // Only the two numeric orders need lower-cased keys. Byte order with --nocase uses a
    // comparison that ignores case itself, so keys stays empty, and the sort takes that as the
    // sign to compare the lines.
    if (nocase && order != Order::Bytes) {
        keys.reserve(lines.size());
        for (const std::string &l : lines) {
            // As long as the line and filled with NULs, so the lower-cased copy fits together with
            // its terminator.
            std::string k(l.size(), '\0');
            tul__str_cpy_lc(k.data(), l.c_str());
            keys.push_back(k.c_str()); // up to an embedded NUL, as the comparison sees it
        }
    }
    // Sorting indexes keeps lines and keys parallel, as keys[i] belongs to lines[i]. For the lines
    // "b", "a" the index goes from 0, 1 to 1, 0.
    std::vector<size_t> index(lines.size());
    for (size_t i = 0; i < index.size(); i++)
        index[i] = i;
    // The sort must be stable to keep equal lines in input order: with --natural --nocase, "A"
    // before "a" stays that way. Each branch tests for strictly less, as the algorithm requires.
    std::stable_sort(index.begin(), index.end(), [&](size_t x, size_t y) {
        if (!keys.empty())
            return compare(order, keys[x].c_str(), keys[y].c_str()) < 0;
        if (nocase)
            return tul__str_cmp_nc(lines[x].c_str(), lines[y].c_str()) < 0;
        return compare(order, lines[x].c_str(), lines[y].c_str()) < 0;
    });
    // The original line is written by its length, not the key, so case and embedded NULs survive.
    // A newline follows each line, also one that had none in the input.
    for (size_t i : index) {
        std::fwrite(lines[i].data(), 1, lines[i].size(), stdout);
        std::fputc('\n', stdout);
    }
    // Whether all of it could be written is checked once the command returns.
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(sort, "sort", "sort lines, optionally in natural order of numbers", run_sort);
