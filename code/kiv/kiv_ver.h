/* The version family's outward face: the version record of tul_ver.h, the product
 * string and the version title built from it, the operating system's names, and
 * the installation's directories.
 *
 * Status results: 0; TUL_VER_FAIL (99001) for a failed guard here; a callee's code
 * (1001 from the version record, 14501 from the operating-system services) passed
 * on unchanged.  Set up on one thread (version, title, copyright extension) before
 * the others ask; the product buffer is shared, one caller at a time. */
#ifndef KIV_VER_H
#define KIV_VER_H

#include "tul_base.h"
#include "tul_status.h"
#include "tul_ver.h"

TUL_BEGIN_DECLS

/* Size of the buffer kiv__ver_get_full_version_title fills. */
#define KIV_VER_TITLE_SIZE 1024
/* Characters kept of the product title and of the copyright extension. */
#define KIV_VER_PRODUCT_TITLE_MAX 79
#define KIV_VER_COPYRIGHTS_EXT_MAX 500

/* Product-string pieces of kiv__ver_get_product; a negative mask means
 * KIV_VER_NUMBERS | KIV_VER_OS. */
#define KIV_VER_NUMBERS 1 /* " major.minor" */
#define KIV_VER_PATCH 2   /* " patch identifier" */
#define KIV_VER_DATE 4    /* " dd/Mon/yyyy at hh:mm:ss" */
#define KIV_VER_OS 8      /* " operating-system name" */

/* The version record (tul_ver.h), forwarded. */
TUL_API int kiv__ver_set_version(const char *asc_ver_major, const char *asc_ver_minor, const char *asc_ver_local,
                                 const char *asc_ver_date, const char *asc_ver_time);
TUL_API int kiv__ver_get_version(const char **major_p, const char **minor_p, const char **local_p,
                                 const char **date_p, const char **time_p, int *major_num_p,
                                 int *minor_num_p, int *local_num_p);
TUL_API int kiv__ver_get_patch_id(const char **patch_id_p);

/* The application's product identity: the title that heads the product string
 * ("Kelto" until it is set) and the text shown under the copyright line of the
 * about text.  Null stores the empty text; longer texts are reported and cut. */
TUL_API int kiv__ver_set_product_title(const char *title);
TUL_API int kiv__ver_set_copyrights_extension(const char *text);

/* The product title followed by the pieces the mask asks for, in a buffer of the
 * module that the next call overwrites. */
TUL_API const char *kiv__ver_get_product(int mask);
/* Two lines naming the product (title_key, a message key, translated), its
 * version, the operating system, the build number and the build time, translated;
 * out holds KIV_VER_TITLE_SIZE bytes and is emptied first. */
TUL_API int kiv__ver_get_full_version_title(const char *title_key, char *out);

/* The operating system's product name (kiv__ver_get_os guards with 99001, the
 * other forwards as it is), and its longer description with the build and the
 * word size, worked out once; 14501 when the system is not recognised. */
TUL_API int kiv__ver_get_os(const char **name_p);
TUL_API int kiv__ver_get_os_name(const char **name_p);
TUL_API int kiv__ver_get_os_info(const char **info_p);

/* The installation's directories (tul_kelto.h), forwarded. */
TUL_API const char *kiv__ver_get_root(const char *rel);
TUL_API const char *kiv__ver_get_tmp(void);
TUL_API const char *kiv__ver_get_epath(void);

TUL_END_DECLS

#endif
