/* Version information: the application's version record, set once at start-up.
 *
 * The record holds five texts of at most 19 characters each (major, minor and local
 * number, the build date as "12Jul20" and the build time as "135520") and the patch
 * identifier, which nothing sets in this build and so stays empty.  A null text is
 * stored empty; a longer one is reported and stored cut.  Texts handed out point
 * into the record: callers neither free nor change them.  Set up on one thread
 * before the others ask.
 *
 * Status results: 0, or TUL_VER_TUL_FAIL (1001) for a failed guard. */
#ifndef TUL_VER_H
#define TUL_VER_H

#include "tul_base.h"
#include "tul_status.h"

TUL_BEGIN_DECLS

TUL_API int tul__ver_set_version(const char *asc_ver_major, const char *asc_ver_minor, const char *asc_ver_local,
                                 const char *asc_ver_date, const char *asc_ver_time);
/* Every out-pointer may be null.  The text ones receive the stored texts; the
 * number ones the major, minor and local text read as a decimal number, and keep
 * what they held when the text does not start with one. */
TUL_API int tul__ver_get_version(const char **major_p, const char **minor_p, const char **local_p,
                                 const char **date_p, const char **time_p, int *major_num_p,
                                 int *minor_num_p, int *local_num_p);
TUL_API int tul__ver_get_patch_id(const char **patch_id_p);

TUL_END_DECLS

#endif
