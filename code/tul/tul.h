/* The whole public interface of the library. */
#ifndef TUL_H
#define TUL_H

#include "tul_base.h"
#include "tul_status.h"
#include "tul_mem.h"
#include "tul_log.h"
#include "tul_err.h"
#include "tul_nls.h"
#include "tul_fs.h"
#include "tul_cfg.h"
#include "tul_str.h"
#include "tul_i18n.h"
#include "tul_sort.h"
#include "tul_unix.h"
#include "tul_kelto.h"
#include "tul_regexp.h"
#include "tul_compress.h"
#include "tul_crypt.h"
#include "kiv_ver.h"
#include "tul_com_sock.h"
#include "tul_map.h"
#include "tul_com_prog.h"
#include "tul_windows.h"
#include "tul_com_script.h"

#endif
