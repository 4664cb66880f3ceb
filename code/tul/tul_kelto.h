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

/* Units of measure.  A unit is an int code (0 inch, 1 mm, 2 mil, 3 micron, ...;
 * -1 none); none of these fail: unknown codes and texts give "", 0, kind 0 or the
 * given default.  Returned texts are constants.  A conversion takes a code to its
 * counterpart in the target's measuring system (0 imperial, 1 metric); targets
 * without a system (50) and the code -1 leave value and code alone. */
TUL_API int tul__kelto_get_unit_type(int units);
TUL_API const char *tul__kelto_get_units_str(int units);
/* inch_mark 0: code 0 gives "in" instead of the inch mark. */
TUL_API const char *tul__kelto_get_units_str_in(int units, tul_byte inch_mark);
/* The capitalised text of the code ("Inch", "MM", "Mil" ...), else its first text. */
TUL_API const char *tul__kelto_get_Units_str(int units);
/* The code whose text equals text regardless of case, else def_units (resp. 0). */
TUL_API int tul__kelto_get_str_units_def(const char *text, int def_units);
TUL_API int tul__kelto_get_str_units(const char *text);
/* -1 none or pixels, 0 imperial, 1 metric, 50 no system. */
TUL_API int tul__kelto_units2system(int units);
/* value_p may be null: only the code is converted then. */
TUL_API void tul__kelto_units_convert_d(double *value_p, int *units_p, int target);
TUL_API void tul__kelto_units_convert(float *value_p, int *units_p, int target);
TUL_API void tul__kelto_units_convert_2(float *value_p, int units, int target);
/* The value is in the counterpart of units_a in the system of units_b: back into units_a. */
TUL_API void tul__kelto_units_convert_f(float *value_p, int units_a, int units_b);
/* Text and decimals of the code that units becomes toward target. */
TUL_API const char *tul__kelto_cur_units_str(int units, int target);
TUL_API int tul__kelto_get_num_digits(int units, int target);
/* The value in internal units (10,160,000 an inch), rounded half away from zero. */
TUL_API int tul__kelto_units_convert_to_pixels(double value, int units);
TUL_API int tul__kelto_get_app_units(void);
/* Mils of one ounce of copper per square foot ("copper_weight", else 1.35). */
TUL_API double tul__kelto_get_cu_density(void);

/* Entity names: 1 to 64 bytes of [a-z0-9+-_.], not starting with "." or "-", not
 * ending with ".".  0 legal, TUL_KELTO_BAD_NAME not, TUL_KELTO_FAIL for null. */
TUL_API int tul__kelto_val_name(const char *name);
/* Repairs name in place; replacement 0 lets each bad byte choose a legal one. */
TUL_API int tul__kelto_make_name_valid(char *name, char replacement);
/* Repairs with "_" when the parameter "ent_name_correct" is set, else only checks. */
TUL_API int tul__kelto_get_correct_name(char *name);
/* In place, null allowed, always 0: drop double quotes, blanks, control and
 * non-ASCII bytes become "_" (net names: keep quotes, ";" becomes ":"). */
TUL_API int tul__kelto_legalize_name(char *text);
TUL_API int tul__kelto_legalize_net_name(char *text);

TUL_END_DECLS

#endif
