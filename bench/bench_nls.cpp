// Translating message keys against glibc's dgettext: a catalogue of 10,000 texts in
// 50 modules (German translations), looked up by keys that hit and keys that miss.
// The peer's catalogue holds the same texts, one domain per module, compiled with
// msgfmt when the benchmark starts (skipped with a message when msgfmt is missing),
// under a German locale built with localedef into the temporary tree.
#include "tul_kelto.h"
#include "tul_nls.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libintl.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each module numbers its messages 1 to 200. The timed lists take a part of them: every fourth
// number becomes a hit (50 per module, 2,500 in all) and every eighth also gives a miss (25 per
// module, 1,250 in all).
constexpr int num_modules = 50, per_module = 200;

// One lookup in both forms, built before timing so that the measured loops only pass ready
// strings.
struct Lookup {
    std::string key;    // our message key
    std::string domain; // the peer's domain and message id
    std::string msgid;
};

// Filled by make_catalogues before a benchmark runs and only read afterwards. main probes
// g_hits[0], so the hits must not be empty.
std::vector<Lookup> g_hits, g_misses;
bool g_peer = false;

// The same string serves as catalogue text, as msgid and as the tail of the key, so all three must
// come from here. It holds no quote or backslash and can therefore be written between quotes
// without escaping.
std::string text_of(int m, int i) { return "message " + std::to_string(i) + " of module " + std::to_string(m) + ": %s"; }

// Returns whether the peer can run. Our catalogues and both lookup lists are complete before the
// first return, so after false our side can still be measured.
bool make_catalogues(const fs::path &root)
{
    fs::path en = root / "all/lang/C/strings", de = root / "all/lang/gr/strings", po = root / "po";
    fs::create_directories(en);
    fs::create_directories(de);
    fs::create_directories(po);
    fs::create_directories(root / "locale/de_DE/LC_MESSAGES");
    for (int m = 0; m < num_modules; m++) {
        std::string mod = "mod" + std::to_string(m);
        // The streams live for one pass of the loop, so their destructors have flushed and closed
        // every file before msgfmt reads it.
        std::ofstream e(en / (mod + ".str")), d(de / (mod + ".str")), p(po / (mod + ".po"));
        // In a PO file the entry with the empty msgid is the header, which carries the character
        // set.
        p << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n";
        for (int i = 1; i <= per_module; i++) {
            std::string t = text_of(m, i), tr = "Meldung " + std::to_string(i) + " des Moduls " + std::to_string(m) + ": %s";
            e << "$@" << i << ",GENERAL,\"" << t << "\"\n";
            d << "$@" << i << ",GENERAL,\"" << tr << "\"\n";
            p << "msgid \"" << t << "\"\nmsgstr \"" << tr << "\"\n\n";
            // For module 3 and message 4 the key is "@$@#mod3@$@#GENERAL@$@#4@$@#message 4 of
            // module 3: %s".
            if (i % 4 == 0)
                g_hits.push_back({"@$@#" + mod + "@$@#GENERAL@$@#" + std::to_string(i) + "@$@#" + t, mod, t});
            if (i % 8 == 0) {
                std::string miss = "not in the catalogue " + std::to_string(i) + " of " + mod;
                // A miss names a module and number that exist and differs from the catalogue only
                // in its text. For the peer it is a msgid its domain does not hold.
                g_misses.push_back({"@$@#" + mod + "@$@#GENERAL@$@#" + std::to_string(i) + "@$@#" + miss, mod, miss});
            }
        }
    }
    if (std::system("command -v msgfmt >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "msgfmt not found (Debian package gettext): the dgettext peer is skipped\n");
        return false;
    }
    for (int m = 0; m < num_modules; m++) {
        std::string mod = "mod" + std::to_string(m);
        // gettext looks for directory/locale/LC_MESSAGES/domain.mo, so the output path must keep
        // this shape.
        std::string cmd = "msgfmt -o '" + (root / "locale/de_DE/LC_MESSAGES" / (mod + ".mo")).string() + "' '" +
                          (po / (mod + ".po")).string() + "'";
        if (std::system(cmd.c_str()) != 0)
            return false;
        // Without the binding, gettext would search its default directory instead of the temporary
        // tree.
        bindtextdomain(mod.c_str(), (root / "locale").c_str());
    }
    // gettext answers untranslated in the C locale: a German one is built here.
    std::string loc = (root / "loc").string();
    fs::create_directories(loc);
    // The exit status is dropped because localedef can report failure for mere warnings; the
    // setlocale call below decides.
    std::string cmd = "localedef -i de_DE -f ISO-8859-1 '" + loc + "/de_DE' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // Must precede setlocale, since glibc consults LOCPATH when it loads a locale.
    setenv("LOCPATH", loc.c_str(), 1);
    if (setlocale(LC_MESSAGES, "de_DE") == nullptr) {
        std::fprintf(stderr, "no German locale for the dgettext peer: skipped\n");
        return false;
    }
    return true;
}

// One iteration is a pass over the whole list, so the reported time is per pass; the item count
// turns it into single lookups.
template <bool Hits>
void BM_tul_nlst(benchmark::State &state)
{
    const std::vector<Lookup> &v = Hits ? g_hits : g_misses;
    for (auto _ : state)
        for (const Lookup &l : v)
            benchmark::DoNotOptimize(tul__nls_nlst(l.key.c_str()));
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)v.size());
}

// Same loop shape and same list as BM_tul_nlst, so the ratio of two passes is also the ratio per
// lookup.
template <bool Hits>
void BM_dgettext(benchmark::State &state)
{
    const std::vector<Lookup> &v = Hits ? g_hits : g_misses;
    for (auto _ : state)
        for (const Lookup &l : v)
            benchmark::DoNotOptimize(dgettext(l.domain.c_str(), l.msgid.c_str()));
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)v.size());
}

} // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/bench_nls_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    fs::path root = tmpl;
    g_peer = make_catalogues(root);
    // The environment is settled before the library's init call, and LANG is removed so that the
    // caller's own setting takes no part.
    setenv("CORVANE_LANG", "gr", 1);
    unsetenv("LANG");
    // A zero return is not enough: the first hit must come back as "Meldung", since an
    // untranslated text would begin with "message".
    if (tul__nls_init_for_build_nls(root.c_str()) != 0 ||
        std::strncmp(tul__nls_nlst(g_hits[0].key.c_str()), "Meldung", 7) != 0) {
        std::fprintf(stderr, "the catalogue did not load\n");
        return 1;
    }
    // dgettext hands back the msgid when it finds no translation, so without this probe the hit
    // benchmark could time misses. Only the peer is dropped then.
    if (g_peer && std::strncmp(dgettext(g_hits[0].domain.c_str(), g_hits[0].msgid.c_str()), "Meldung", 7) != 0) {
        std::fprintf(stderr, "dgettext does not translate here: the peer is skipped\n");
        g_peer = false;
    }
    benchmark::RegisterBenchmark("tul_nlst_hit", BM_tul_nlst<true>);
    benchmark::RegisterBenchmark("tul_nlst_miss", BM_tul_nlst<false>);
    if (g_peer) {
        benchmark::RegisterBenchmark("dgettext_hit", BM_dgettext<true>);
        benchmark::RegisterBenchmark("dgettext_miss", BM_dgettext<false>);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char *kind : {"hit", "miss"}) {
        std::string ours = std::string("tul_nlst_") + kind, peer = std::string("dgettext_") + kind;
        // The counts are checked first because operator[] would insert a missing name. Medians of
        // 300 and 400 give 0.75, meaning ours is faster.
        if (reporter.ns.count(ours) && reporter.ns.count(peer) && reporter.ns[peer] > 0)
            printf("ratio %s / %s: %.2f (target <= 1.0)\n", ours.c_str(), peer.c_str(), reporter.ns[ours] / reporter.ns[peer]);
    }
    // With an error code remove_all reports failure instead of throwing, so a leftover tree does
    // not change the exit status.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
