// tul cfg: the library's own configuration parameters in the installation's layers.
#include "tul_cmd.h"
#include "tul_install.h"

#include "tul_cfg.h"
#include "tul_err.h"
#include "tul_kelto.h"
#include "tul_log.h"
#include "tul_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

constexpr uint32_t all_layers = TUL_CFG_SYS | TUL_CFG_HOST | TUL_CFG_DC | TUL_CFG_USER;

// Fields not set here are zero from the braces, so the four layer values start as null, which
// in_force() and origin() read as "no value". Leaving out lo and hi gives 0 for both.
tul_cfg_prm param(const char *name, uint32_t type, const char *def, const char *desc, double lo = 0,
                  double hi = 0)
{
    tul_cfg_prm p{};
    p.type = type;
    p.name = name;
    p.desc = desc;
    p.def_val = def;
    p.lo = lo;
    p.hi = hi;
    p.max_len = 511;
    p.loc_mask = all_layers;
    return p;
}

// The parameters the library itself reads.
const tul_cfg_prm *library_params(int *count)
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // after the function returns.
    static const tul_cfg_prm table[] = {
        param("copper_weight", TUL_CFG_DOUBLE, "1.35", "mils of one ounce of copper per square foot", 0, 100),
        param("ent_name_correct", TUL_CFG_BOOL, "no", "repair illegal entity names"),
        param("error_sound_enable", TUL_CFG_BOOL, "yes", "play the error sound after internal failures"),
        param("get_user_dir_mask", TUL_CFG_BOOL, "no", "create directories with all bits less the umask"),
        param("iol_compress_lyrx_files", TUL_CFG_BOOL, "yes", "compress layer files"),
        param("iol_zip_unzip_by_script", TUL_CFG_BOOL, "no", "zip and unzip with the site scripts"),
        param("kiv_editor_icon", TUL_CFG_TEXT, "", "icon editor command"),
        param("kiv_editor_text", TUL_CFG_TEXT, "", "text editor command"),
    };
    *count = (int)(sizeof(table) / sizeof(table[0]));
    return table;
}

struct Layer {
    const char *name;
    uint32_t bit;
};
// Highest priority first. origin() uses the index of a filled slot as an index here, so this order
// must match its slots array.
constexpr Layer layer_names[] = {
    {"user", TUL_CFG_USER}, {"dc", TUL_CFG_DC}, {"host", TUL_CFG_HOST}, {"sys", TUL_CFG_SYS}};

void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: tul cfg list [--root DIR] [--host NAME]\n"
                 "       tul cfg get NAME [--root DIR] [--host NAME]\n"
                 "       tul cfg set NAME VALUE [--layer user|dc|host|sys] [--root DIR] [--host NAME]\n\n"
                 "The library's own configuration parameters in the installation's layers:\n"
                 "  sys   <system directory>/tul.cfg\n"
                 "  host  <root>/hosts/<host>/tul.cfg (the computer's name unless --host)\n"
                 "  dc    <design-centre directory>/<current design centre>/tul.cfg\n"
                 "  user  <user directory>/tul.cfg\n"
                 "after the defaults file <installation>/all/tul_defaults.cfg, which gives its\n"
                 "values to every layer.  The value in force is the user layer's, else the\n"
                 "design centre's, the host's, the system's, else the built-in default.\n\n"
                 "list  prints \"NAME LAYER VALUE\" for every parameter (LAYER: the one the value\n"
                 "      comes from; \"defaults\" for the defaults file, \"default\" built in).\n"
                 "get   prints the value in force.\n"
                 "set   checks the value, stores it in the layer (default user) and rewrites\n"
                 "      that layer's file, keeping the previous one as FILE.BAK.  A refused\n"
                 "      value prints the reason and exits 1, as does a value that a higher\n"
                 "      layer hides.  The bundled example tree is only read: set it on a copy.\n\n%s",
                 tul_install_help);
}

// File names of the layers and of the defaults file. dc and user are filled in only when their
// directory could be found.
struct Paths {
    std::string sys, host, dc, user, defaults;
};

Paths layer_paths(const std::string &host, const TulInstall &inst)
{
    Paths p;
    // Asking the library for the system directory would make a missing one (see tul_install.h).
    p.sys = tul_sys_dir(inst) + "/tul.cfg";
    p.host = inst.root + "/hosts/" + (host.empty() ? tul__kelto_get_host_name() : host.c_str()) + "/tul.cfg";
    // The layer needs both a recent design centre and a directory for it; if either lookup fails,
    // p.dc stays as constructed.
    std::string dc = tul_recent_dc(inst);
    if (!dc.empty()) {
        char dir[TUL_KELTO_PATH_SIZE] = "";
        if (tul__kelto_get_dc_path(dc.c_str(), dir) == 0)
            p.dc = std::string(dir) + "/tul.cfg";
    }
    // A user directory the tool may not ask for holds no layer (see tul_install.h).
    std::string user = inst.user_readable ? tul_user_dir("cfg", inst) : "";
    if (!user.empty())
        p.user = user + "/tul.cfg";
    p.defaults = std::string(tul__kelto_get_epath()) + "/all/tul_defaults.cfg";
    return p;
}

// Returns a pointer into the library's own table, not a copy, so it must not be used after
// tul__cfg_free(). The result is null when the table cannot be had or the name is not in it.
const tul_cfg_prm *find_param(const char *name)
{
    tul_cfg_prm *table = nullptr;
    int n = 0;
    int index = -1;
    if (tul__cfg_get_table(&table, &n) != 0 || !tul__cfg_exists(name, &index, nullptr))
        return nullptr;
    return &table[index];
}

// Takes the first slot that is not null, in the order user, dc, host, sys. A slot with an empty
// text counts as set and hides the ones after it.
std::string in_force(const tul_cfg_prm *p)
{
    for (const char *v : {p->user_val, p->dc_val, p->host_val, p->sys_val})
        if (v != nullptr)
            return v;
    return p->def_val;
}

// The layer the value in force comes from; the defaults file's values stand in every
// layer, so a value equal to the defaults file's own is shown as coming from there.
std::string origin(const tul_cfg_prm *p, const std::map<std::string, std::string> &from_defaults)
{
    // Only the first filled slot decides. With the defaults file giving 1.35, a user value of 1.35
    // is shown as "defaults" and a user value of 2 as "user"; with all four null the answer is
    // "default".
    const char *slots[] = {p->user_val, p->dc_val, p->host_val, p->sys_val};
    for (int i = 0; i < 4; i++) {
        if (slots[i] == nullptr)
            continue;
        auto d = from_defaults.find(p->name);
        if (d != from_defaults.end() && d->second == slots[i])
            return "defaults";
        return layer_names[i].name;
    }
    return "default";
}

// The library's extended text for the status comes first. The switch is the fallback when that
// text is null or empty, and a status it does not list is shown as its number.
std::string error_text(int status)
{
    const char *ext = tul__err_ext_get(status);
    if (ext != nullptr && ext[0] != '\0')
        return ext;
    switch (status) {
    case TUL_CFG_UNKNOWN:
        return "unknown parameter";
    case TUL_CFG_BAD_LAYER:
        return "the parameter may not be set in that layer";
    default:
        return "failed with status " + std::to_string(status);
    }
}

// Checks the command line completely before it opens the installation, and both refusals of set
// come before the library's configuration is loaded. From tul__cfg_init() on, each way out passes
// tul__cfg_free().
int run_cfg(int argc, char **argv)
{
    if (tul_wants_help(argc, argv)) {
        usage(stdout);
        return TUL_EXIT_OK;
    }
    std::string root, host, layer = "user";
    std::string words[3];
    int nwords = 0;
    for (int i = 1; i < argc; i++) {
        // bad marks an option whose value is missing. It skips the remaining tests, so control
        // drops to the message below.
        bool bad = false;
        if (tul_take_root_option(argc, argv, &i, &root, &bad) && !bad)
            continue;
        if (!bad && (std::strcmp(argv[i], "--host") == 0 || std::strcmp(argv[i], "--layer") == 0)) {
            // Index 2 is the first letter after the dashes, which tells --host from --layer.
            if (i + 1 >= argc) {
                bad = true;
            } else {
                (argv[i][2] == 'h' ? host : layer) = argv[i + 1];
                i++;
                continue;
            }
        }
        // Words and options may be mixed in any order. A fourth word, or an unknown one that
        // begins with '-', falls through to the usage error.
        if (!bad && argv[i][0] != '-' && nwords < 3) {
            words[nwords++] = argv[i];
            continue;
        }
        std::fprintf(stderr, "tul cfg: %s '%s'\n", bad ? "missing value for" : "unknown argument", argv[i]);
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    const std::string &cmd = words[0];
    // The number of words the command needs, itself included: "set copper_weight 1.5" has 3. An
    // unknown or absent command gives -1.
    int want = cmd == "list" ? 1 : cmd == "get" ? 2 : cmd == "set" ? 3 : -1;
    // Stays 0 when no layer name matches; the name is checked for list and get too.
    uint32_t bit = 0;
    for (const Layer &l : layer_names)
        if (layer == l.name)
            bit = l.bit;
    if (want < 0 || nwords != want || bit == 0) {
        if (bit == 0)
            std::fprintf(stderr, "tul cfg: unknown layer '%s'\n", layer.c_str());
        else
            std::fprintf(stderr, "tul cfg: %s\n", nwords == 0 ? "missing command" : "wrong arguments");
        usage(stderr);
        return TUL_EXIT_USAGE;
    }
    // The traceback lines of a refused value say nothing the message does not
    // (LOG_SEVERITY=NONE brings them back).
    setenv("LOG_SEVERITY", "ACTION", 0);
    TulInstall inst;
    int opened = tul_open_installation("cfg", root, &inst);
    if (opened != TUL_EXIT_OK)
        return opened;
    if (cmd == "set" && inst.bundled) {
        std::fprintf(stderr, "tul cfg: the bundled example tree is only read; set works on --root DIR (a copy)\n");
        return TUL_EXIT_FAIL;
    }
    if (cmd == "set" && bit == TUL_CFG_USER && !inst.user_writable) {
        std::fprintf(stderr, "tul cfg: the user directory is not one the tool may write in (see --help)\n");
        return TUL_EXIT_FAIL;
    }

    // Reports of the library go to stderr; its echo on stdout would mix with the data.
    tul__log_disable_stdout();
    Paths paths = layer_paths(host, inst);
    int count = 0;
    const tul_cfg_prm *params = library_params(&count);
    // The order matters: the parameters are added before any file is read, and the defaults file
    // is read before the layers. After a failure the later steps are skipped and status keeps the
    // first error.
    int status = tul__cfg_init(paths.sys.c_str(), paths.host.c_str(), paths.dc.c_str(), paths.user.c_str(),
                               nullptr, nullptr);
    if (status == 0)
        status = tul__cfg_add_prms(params, count);
    if (status == 0)
        status = tul__cfg_read_default(paths.defaults.c_str());
    // What the defaults file alone gave, kept by parameter name for origin(). It has to be
    // collected before tul__cfg_read(), because afterwards the slots can also hold values from the
    // layer files.
    std::map<std::string, std::string> from_defaults;
    tul_cfg_prm *table = nullptr;
    int n = 0;
    tul__cfg_get_table(&table, &n);
    for (int i = 0; i < n; i++)
        for (const char *v : {table[i].user_val, table[i].dc_val, table[i].host_val, table[i].sys_val})
            if (v != nullptr) {
                from_defaults[table[i].name] = v;
                break;
            }
    if (status == 0)
        status = tul__cfg_read(all_layers);
    if (status != 0) {
        std::fprintf(stderr, "tul cfg: the configuration could not be read: %s\n", error_text(status).c_str());
        tul__cfg_free();
        return TUL_EXIT_FAIL;
    }

    int rc = TUL_EXIT_OK;
    if (cmd == "list") {
        tul__cfg_get_table(&table, &n);
        for (int i = 0; i < n; i++)
            std::printf("%-26s %-8s %s\n", table[i].name, origin(&table[i], from_defaults).c_str(),
                        in_force(&table[i]).c_str());
    } else {
        const tul_cfg_prm *p = find_param(words[1].c_str());
        if (p == nullptr) {
            std::fprintf(stderr, "tul cfg: unknown parameter '%s'\n", words[1].c_str());
            rc = TUL_EXIT_FAIL;
        } else if (cmd == "get") {
            std::printf("%s\n", in_force(p).c_str());
        } else {
            // Clears any extended text left from the reading above, so that error_text() cannot
            // show it as the reason for this update.
            tul__err_ext_reset();
            status = tul__cfg_update(words[1].c_str(), words[2].c_str(), bit);
            if (status != 0) {
                std::fprintf(stderr, "tul cfg: %s\n", error_text(status).c_str());
                rc = TUL_EXIT_FAIL;
            } else {
                // An update hidden by a higher layer stores nothing.
                p = find_param(words[1].c_str());
                // A status of 0 does not show that the value took effect, so the one in force is
                // compared with the requested text. With 2 set only in the user layer, "set
                // copper_weight 1.5 --layer host" finds 2 here, prints that it comes from the user
                // layer and exits with a failure.
                std::string now = in_force(p);
                if (now != words[2]) {
                    std::fprintf(stderr,
                                 "tul cfg: %s not stored: the value in force (%s, from %s) is above that layer\n",
                                 words[1].c_str(), now.c_str(), origin(p, from_defaults).c_str());
                    rc = TUL_EXIT_FAIL;
                }
            }
        }
    }
    tul__cfg_free();
    return rc;
}

} // namespace

TUL_COMMAND(cfg, "cfg", "list, get and set configuration parameters in the layers", run_cfg);
