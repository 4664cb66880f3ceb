/* The installation layout and the environment file. */
#ifndef TUL_KELTO_H
#define TUL_KELTO_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Level bits of the layered directory lookup.  The search order is always
 * user, design centre, host, system, installation, whatever bits are given. */
#define TUL_LEVEL_KELTO 0x01 /* the installation's shared directory ("all") */
#define TUL_LEVEL_SYS 0x02   /* the system directory */
#define TUL_LEVEL_HOST 0x04  /* the host directory */
#define TUL_LEVEL_DC 0x08    /* the current design centre, when one is set */
#define TUL_LEVEL_USER 0x10  /* the user directory */

/* Size of the path buffers the module fills (512 characters and the NUL). */
#define TUL_KELTO_PATH_SIZE 513
/* Size of the design-centre and checklist name buffers (64 characters and the NUL). */
#define TUL_KELTO_NAME_SIZE 65

/* Directories.  Returned texts belong to the module and live for the process. */
TUL_API const char *tul__kelto_get_root(const char *rel);
TUL_API const char *tul__kelto_get_epath(void);
TUL_API int tul__kelto_set_epath(const char *edir);
TUL_API const char *tul__kelto_get_sys(void);
TUL_API const char *tul__kelto_get_share_dir(void);
TUL_API const char *tul__kelto_get_tmp(void);
TUL_API int tul__kelto_set_tmp(const char *path);
TUL_API const char *tul__kelto_get_user_dir(void);
TUL_API const char *tul__kelto_get_host_name(void);

/* Layered lookup: path receives the name's path (get_dir) or its directory
 * (get_containing_dir); found_p (may be null) is set to 1 when it exists. */
TUL_API int tul__kelto_get_dir(int mode, const char *name, char *path, int path_size, tul_byte *found_p);
TUL_API int tul__kelto_get_containing_dir(int mode, const char *name, char *path, int path_size,
                                          tul_byte *found_p);
/* path: a 512-byte buffer. */
TUL_API int tul__kelto_dfm2_dir(int mode, char *path);
/* path: a 513-byte buffer (512 characters). */
TUL_API int tul__kelto_dfm2_supplier_dir(char *path, tul_byte *exists_p);
TUL_API const char *tul__kelto_get_dfm2_prefix(void);

/* Design centres and the checklist; name buffers hold TUL_KELTO_NAME_SIZE bytes,
 * directory buffers TUL_KELTO_PATH_SIZE bytes. */
TUL_API int tul__kelto_get_current_dc(char *dc_name_p);
TUL_API int tul__kelto_set_current_dc(const char *dc_name_p);
TUL_API int tul__kelto_get_last_current_dc(char *dc_name_p);
TUL_API int tul__kelto_get_dc_dir(char *path);
TUL_API int tul__kelto_get_dc_path(const char *dc_name_p, char *path);
TUL_API int tul__kelto_get_dc_list(char ***list_p, int *num_p);
TUL_API int tul__kelto_get_current_chklist(char *chklist_p);
TUL_API int tul__kelto_set_current_checklist(const char *chklist_p);

/* Start-up: apply environment files to the process environment. */
TUL_API int tul__kelto_init_env_vars(void);
TUL_API int tul__kelto_init_env_vars_smart(void);
TUL_API int tul__kelto_init_env_vars_no_env_file(void);
TUL_API int tul__kelto_init_env_vars_4nimb(void);
/* *value_p receives a trimmed heap copy (free with tul__mem_free) or null. */
TUL_API int tul__kelto_get_env_var(const char *name, char **value_p);

TUL_END_DECLS

#endif
