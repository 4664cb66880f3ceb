// tul check-catalogues: what the string catalogues and errors files of an
// installation would get wrong, with file and line: translations whose conversions
// differ from their English text (the library answers the English text for them),
// entries the reader cannot read, and numbers or status codes given twice.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_kelto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

int usage()
{
    static std::string text = std::string(
                 "usage: tul check-catalogues [--root DIR]\n\n"
                 "Checks the catalogues below DIR/all/lang (DIR is the catalogue root when it\n"
                 "holds all/lang, else an installation root whose installation directory is\n"
                 "used) and prints one \"FILE:LINE: problem\" line for each:\n"
                 "  - a translation whose printf conversions differ from its English text\n"
                 "    (the library shows the English text instead);\n"
                 "  - a translation without an English entry of its number;\n"
                 "  - an entry the reader cannot read (the rest of that file is lost);\n"
                 "  - a number given twice in a string file, a status code given twice in\n"
                 "    the errors files of one language (the first text wins);\n"
                 "  - an errors-file line too long to be read (it is skipped).\n"
                 "Exit status 1 when it found any.  Reads the catalogues; writes no file.\n\n") +
        tul_install_help;
    return tul_print_help(text.c_str());
}

// One entry of a string file: text is what stands between the quotes, back slashes included, and
// line is where its "$@" stands, counted from 1.
struct Entry {
    int number;
    std::string text;
    int line;
};

// Collects the problems instead of printing them, so that a second Checker can take in reports
// that should not be shown.
struct Checker {
    std::vector<std::string> problems;

    void report(const std::string &file, int line, const std::string &what)
    {
        problems.push_back(file + ":" + std::to_string(line) + ": " + what);
    }
};

bool read_all(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

int line_at(const std::string &s, size_t pos)
{
    return 1 + (int)std::count(s.begin(), s.begin() + (long)std::min(pos, s.size()), '\n');
}

// The entries of a string file, read by the library's rules ("$@N,CATEGORY,\"text\"").
std::vector<Entry> read_strings(Checker &c, const std::string &path)
{
    // Each pass finds the next "$@", takes the number, the category and the quoted text, and goes
    // on after the closing quote. In $@12,ERR,"Bad" the comma searched for is the second one, q is
    // the opening quote and the text is Bad. A file that cannot be read gives one report and no
    // entries.
    std::vector<Entry> out;
    std::string s;
    if (!read_all(path, &s)) {
        c.report(path, 0, "cannot be read");
        return out;
    }
    s = std::string(s.c_str()); // the reader stops at a NUL
    std::map<int, int> seen;
    size_t p = 0;
    while ((p = s.find("$@", p)) != std::string::npos) {
        size_t at = p;
        p += 2;
        long long num = 0;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            // No more digits are added once the limit is reached, so num cannot overflow however
            // many follow; the digits are still stepped over.
            if (num < 2147483647)
                num = num * 10 + (s[p] - '0');
            p++;
        }
        size_t comma = p < s.size() && s[p] == ',' ? s.find(',', p + 1) : std::string::npos;
        // Without a comma q stays npos; adding 1 to npos would give 0 and search from the start of
        // the file.
        size_t q = comma == std::string::npos ? comma : s.find_first_not_of(" \t", comma + 1);
        size_t end = std::string::npos;
        if (num > 0 && q != std::string::npos && s[q] == '"') {
            for (size_t k = q + 1; k < s.size(); k++) {
                if (s[k] != '"')
                    continue;
                // A quote after one back slash belongs to the text; after two it ends it, since
                // the first back slash escapes the second. The tests on k keep the look back
                // inside the text.
                bool escaped = k > q + 1 && s[k - 1] == '\\' && !(k > q + 2 && s[k - 2] == '\\');
                if (!escaped) {
                    end = k;
                    break;
                }
            }
        }
        // end is still npos whichever part was missing: the number, a comma or one of the quotes.
        if (end == std::string::npos) {
            c.report(path, line_at(s, at), num > 0 ? "unreadable entry (the rest of the file is not read)"
                                                   : "entry without a number above 0 (the rest of the file is not read)");
            break;
        }
        int line = line_at(s, at);
        // emplace leaves an existing number alone, so each repeat is reported against the line of
        // the first.
        auto [it, fresh] = seen.emplace((int)num, line);
        if (!fresh)
            c.report(path, line, "number " + std::to_string(num) + " given twice (first at line " +
                                     std::to_string(it->second) + ")");
        std::string text = s.substr(q + 1, end - q - 1);
        out.push_back({(int)num, text, line});
        // A "$@" inside the text is passed over this way and starts no entry.
        p = end + 1;
    }
    return out;
}

// The conversions of a printf format that decide how its arguments are read.
std::vector<std::string> conversions(const std::string &f)
{
    // Each signature keeps '*', '$', the length letters and the conversion letter, and drops
    // flags, width and precision. "%-5.2lf of %d%%" gives "%lf" and "%d", so a translation may
    // change the layout of a number but not its type.
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] != '%')
            continue;
        if (i + 1 < f.size() && f[i + 1] == '%') {
            i++;
            continue;
        }
        std::string sig = "%";
        size_t k = i + 1;
        // strchr would also match a NUL, but read_strings() cut the text at the first one.
        while (k < f.size() && std::strchr("0123456789$-+ #'.*", f[k]) != nullptr) {
            if (f[k] == '*' || f[k] == '$')
                sig += f[k];
            k++;
        }
        while (k < f.size() && std::strchr("hlLqjzt", f[k]) != nullptr)
            sig += f[k++];
        if (k < f.size())
            sig += f[k++];
        out.push_back(sig);
        i = k - 1;
    }
    return out;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s.empty() ? "(none)" : s;
}

// A translation's text as the library keeps it: no back slash before a quote.
std::string unescaped(const std::string &t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); i++)
        if (!(t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '"'))
            out += t[i];
    return out;
}

// A directory that cannot be opened gives no names and no report. Sorting keeps the order of the
// output, and which file counts as first for a repeated code, the same from run to run.
std::vector<std::string> sorted_names(const fs::path &dir, bool dirs)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
        if (dirs ? e.is_directory(ec) : e.is_regular_file(ec))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void check_strings(Checker &c, const fs::path &lang_root, const std::string &lang)
{
    fs::path dir = lang_root / lang / "strings";
    for (const std::string &name : sorted_names(dir, false)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".str") != 0)
            continue;
        // Reading comes before the test for "C", so the English files are checked for unreadable
        // and repeated entries too.
        std::vector<Entry> tr = read_strings(c, (dir / name).string());
        if (lang == "C")
            continue;
        fs::path en_path = lang_root / "C" / "strings" / name;
        std::error_code ec;
        if (!fs::exists(en_path, ec)) {
            c.report((dir / name).string(), 1, "no English file " + en_path.string());
            continue;
        }
        Checker quiet; // the English file's own problems are reported with its language
        std::vector<Entry> en = read_strings(quiet, en_path.string());
        for (const Entry &t : tr) {
            // The first English entry with the number is used, even when the file gives it twice.
            const Entry *e = nullptr;
            for (const Entry &x : en)
                if (x.number == t.number && e == nullptr)
                    e = &x;
            if (e == nullptr) {
                c.report((dir / name).string(), t.line, "entry " + std::to_string(t.number) + " has no English text");
                continue;
            }
            // The order counts as well: "%s %d" against "%d %s" is reported.
            std::vector<std::string> ce = conversions(e->text), ct = conversions(unescaped(t.text));
            if (ce != ct)
                c.report((dir / name).string(), t.line,
                         "entry " + std::to_string(t.number) + ": conversions " + joined(ct) + " differ from the English " +
                             joined(ce) + " (" + en_path.string() + ":" + std::to_string(e->line) + ")");
        }
    }
}

std::string trimmed(std::string s)
{
    // Binary reading leaves the carriage return of a CRLF line, which is why it is trimmed at the
    // end.
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The status codes of one errors file (combined: "$module $code text").
void check_errors_file(Checker &c, const std::string &path, bool combined, std::map<int, std::string> &codes)
{
    // codes is shared by the files of one language, so a code repeated in another of them is found
    // too. The value kept is the place where it was first seen.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        c.report(path, 0, "cannot be read");
        return;
    }
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        line++;
        if (raw.size() > 498) {
            c.report(path, line, "line longer than 498 characters (it is skipped)");
            continue;
        }
        std::string l = trimmed(raw);
        // Other lines are comments or text that belongs to the entry above.
        if (l.empty() || l[0] == '#' || l[0] != '$')
            continue;
        int code = 0;
        char mod[100];
        // All parts must convert: "$mem $12 text" gives 2 in a combined file, "$12 text" gives 1
        // in a plain one. The width 99 leaves room in mod for the final NUL.
        bool ok = combined ? std::sscanf(l.c_str(), "$%99s $%d", mod, &code) == 2
                           : std::sscanf(l.c_str(), "$%d", &code) == 1;
        if (!ok) {
            c.report(path, line, "line begins with \"$\" but is no entry (it continues the text before it)");
            continue;
        }
        std::string where = path + ":" + std::to_string(line);
        auto [it, fresh] = codes.emplace(code, where);
        if (!fresh)
            c.report(path, line, "code " + std::to_string(code) + " given twice (first in " + it->second + ")");
    }
}

void check_errors(Checker &c, const fs::path &lang_root, const std::string &lang)
{
    fs::path dir = lang_root / lang / "errs";
    // Made anew for each language, so two languages may use the same code.
    std::map<int, std::string> codes;
    std::error_code ec;
    // When ALL_ERRS is there, the other files of the directory are not looked at.
    if (fs::exists(dir / "ALL_ERRS", ec)) {
        check_errors_file(c, (dir / "ALL_ERRS").string(), true, codes);
        return;
    }
    for (const std::string &name : sorted_names(dir, false))
        check_errors_file(c, (dir / name).string(), false, codes);
}

int run_check(int argc, char **argv)
{
    if (tul_wants_help(argc, argv))
        return usage();
    std::string root;
    TulArgs args("check-catalogues", argc, argv);
    while (args.next()) {
        if (args.value("--root", &root))
            continue;
        args.reject();
    }
    if (args.failed())
        return TUL_EXIT_USAGE;
    std::error_code ec;
    std::string cat_root = root;
    // A root that holds all/lang is used directly and no installation is opened. Otherwise the
    // catalogue root is asked for only after the installation has been opened.
    if (root.empty() || !fs::is_directory(fs::path(root) / "all" / "lang", ec)) {
        TulInstall inst;
        int status = tul_open_installation("check-catalogues", root, &inst);
        if (status != TUL_EXIT_OK)
            return status;
        cat_root = tul__kelto_get_epath();
    }
    fs::path lang_root = fs::path(cat_root) / "all" / "lang";
    if (!fs::is_directory(lang_root, ec))
        return tul_fail("check-catalogues", "no catalogues: %s is not a directory", lang_root.c_str());
    Checker c;
    for (const std::string &lang : sorted_names(lang_root, true)) {
        check_strings(c, lang_root, lang);
        check_errors(c, lang_root, lang);
    }
    for (const std::string &p : c.problems)
        std::printf("%s\n", p.c_str());
    // The problem lines go to stdout; the count and the failing exit status come from tul_fail().
    if (!c.problems.empty())
        return tul_fail("check-catalogues", "%zu problem%s", c.problems.size(), c.problems.size() == 1 ? "" : "s");
    return TUL_EXIT_OK;
}

} // namespace

TUL_COMMAND(check_catalogues, "check-catalogues", "check string catalogues and errors files", run_check);
