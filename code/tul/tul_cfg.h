/* Layered configuration parameters.
 *
 * The application registers typed parameters with bounds and defaults; each may hold
 * a value in the system, host, design-centre and user layer files.  The value in
 * force is the one of the highest layer that holds one (user over design centre over
 * host over system), else the default.  The module is process-wide and unlocked: set
 * it up and use it from one thread at a time.  Between processes the application's
 * lock callbacks are called around every read and write of a layer file. */
#ifndef TUL_CFG_H
#define TUL_CFG_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Types. */
#define TUL_CFG_INT 0u    /* 32-bit signed */
#define TUL_CFG_DOUBLE 1u
#define TUL_CFG_BOOL 2u   /* one byte, 0 or 1; "yes" / "no" in text */
#define TUL_CFG_TEXT 3u

/* Layer bits (they number the layers opposite to the directory level bits). */
#define TUL_CFG_USER 1u
#define TUL_CFG_DC 2u
#define TUL_CFG_HOST 4u
#define TUL_CFG_SYS 8u
#define TUL_CFG_LUMO 16u  /* the viewer edition's user layer: the user file, no locks */

/* A check of a value text, or a change callback (value may be null): 0 accepts. */
typedef int (*tul_cfg_val_fn)(const char *name, const char *value);
/* Locks or unlocks a layer file for reading ('r') or writing ('w'): 0 on success. */
typedef int (*tul_cfg_lock_fn)(const char *path, char mode);

/* A parameter.  The application fills the fields up to def_val (and the fields it owns)
 * in the array it registers; the module keeps copies of the texts, and owns the layer
 * values, the value in force and the set mask of its own table. */
typedef struct tul_cfg_prm {
    uint32_t type;               /* TUL_CFG_INT ... TUL_CFG_TEXT */
    const char *name;
    const char *desc;            /* or null */
    double lo, hi;               /* bounds of integer and floating values, inclusive */
    const char *legal_chars;     /* text values: the bytes allowed, or null for any */
    int32_t min_len, max_len;    /* text values: byte length bounds, inclusive */
    tul_cfg_val_fn validator;    /* after the built-in checks, or null */
    tul_cfg_val_fn before_change;/* before a visible change, or null */
    tul_cfg_val_fn after_change; /* after a visible change and at registration, or null */
    uint32_t loc_mask;           /* the layer bits the parameter may hold a value in */
    int32_t app_int;             /* the application's; copied, not used */
    const char *def_val;         /* the default as text; required */
    int64_t app_wide;            /* the application's; copied, not used */
    tul_byte app_flag;           /* the application's; copied, not used */
    char *user_val, *dc_val, *host_val, *sys_val; /* layer values (module-owned) */
    void *val;                   /* the value in force: int32, double, byte, or text */
    uint32_t set_mask;           /* layer bits under which a value was stored */
    int32_t spare;               /* -1 */
} tul_cfg_prm;

/* Set-up.  The paths hold at most 512 characters; dc_file may be null. */
TUL_API int tul__cfg_init(const char *sys_file, const char *host_file, const char *dc_file,
                          const char *user_file, tul_cfg_lock_fn lock, tul_cfg_lock_fn unlock);
TUL_API int tul__cfg_set_dc_file(const char *dc_file);
TUL_API void tul__cfg_set_lumo(void);
TUL_API int tul__cfg_init_lumo(const char *user_file);

/* Registration of count (at least 1) records; the table is then sorted by name. */
TUL_API int tul__cfg_add_prms(const tul_cfg_prm *prms, int count);
/* Reads the layer files of the bits (16: the user file alone, without locks). */
TUL_API int tul__cfg_read(uint32_t layers);
/* Applies a defaults file to every allowed layer; a missing file gives 0. */
TUL_API int tul__cfg_read_default(const char *path);

/* The value in force into val_p by type (int32_t, double, tul_byte, or const char *
 * valid until the parameter changes).  An unregistered name gives *found_p 0 (may be
 * null), val_p untouched, and 0. */
TUL_API int tul__cfg_get(const char *name, void *val_p, tul_byte *found_p);
/* Stores a value (null removes it) in one layer; an unregistered name is ignored. */
TUL_API int tul__cfg_set(const char *name, const char *value, uint32_t layer);
/* Stores a value and rewrites the layer's file (the old one kept as file.BAK). */
TUL_API int tul__cfg_update(const char *name, const char *value, uint32_t layer);
/* Checks a value against the parameter's rules without storing it. */
TUL_API int tul__cfg_val(const char *name, const char *value);
/* 0 when every bit is in the parameter's layer mask, else 172009 (172003: unregistered). */
TUL_API int tul__cfg_val_mode(const char *name, uint32_t layers);
/* 1 when the parameter is registered; fills its index and type (each may be null). */
TUL_API tul_byte tul__cfg_exists(const char *name, int *index_p, uint32_t *type_p);
/* The module's own table and count (valid until the next registration or free). */
TUL_API int tul__cfg_get_table(tul_cfg_prm **table_p, int *count_p);

/* Typed queries: an index inside the table names the parameter, any other index looks
 * the name up.  False when unregistered or of another type.  Each output may be null. */
TUL_API tul_byte tul__cfg_get_int_cp(const char *name, int index, int *lo_p, int *hi_p, int *val_p,
                                     const char **desc_p);
TUL_API tul_byte tul__cfg_get_double_cp(const char *name, int index, double *lo_p, double *hi_p,
                                        double *val_p, const char **desc_p);
TUL_API tul_byte tul__cfg_get_text_cp(const char *name, int index, int *min_p, int *max_p,
                                      const char **val_p, const char **legal_p, const char **desc_p);
TUL_API tul_byte tul__cfg_get_bool_cp(const char *name, int index, tul_byte *val_p, const char **desc_p);

/* Validators for parameter records. */
TUL_API int tul__cfg_validate_ref_lyrtype(const char *name, const char *value);
TUL_API int tul__cfg_validate_default_net_type(const char *name, const char *value);

/* Frees every parameter and the table; registration may start again. */
TUL_API int tul__cfg_free(void);

TUL_END_DECLS

#endif
