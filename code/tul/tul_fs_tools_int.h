// Where the outside archive and compression programs live, shared by the stream steps
// and the archive operations of the file module (hidden, not installed).
#ifndef TUL_FS_TOOLS_INT_H
#define TUL_FS_TOOLS_INT_H

#ifndef TUL_SRC
#error "include tul_frame.h (with TUL_SRC) before tul_fs_tools_int.h"
#endif

#include "tul_base.h"

// Each path is empty until tul__fs_set_vars names it; process-wide, unlocked.
struct tul_fs_tools {
    char tar_file_path[513];
    char z7_file_path[513];
    char gzip_file_path[513];
    char gunzip_file_path[513];
    char unzip_file_path[513];
    char zip_file_path[513];
    char compress_file_path[513];
    char uncompress_file_path[513];
    char zip_script_file_path[513];
    char unzip_script_file_path[513];
};
extern tul_fs_tools fs_tools_state;

// True when "iol_compress_lyrx_files" is registered as a truth value and false: the
// compressing operations then skip their work for callers that ask whether it was done.
bool tul_fs_compress_skipped();

#endif
