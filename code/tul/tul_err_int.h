// Private to the library and its tests: what the error module does not export.
#ifndef TUL_ERR_INT_H
#define TUL_ERR_INT_H

#ifdef __cplusplus
extern "C" {
#endif

// How many times the error sound was asked for while the sound flag was set.
int tul_err_sound_requests(void);

// The configuration parameter "error_sound_enable" (tul_err_cfg.cpp): whether it is
// registered as a truth value, and that value; 0 or a status.  The update writes "yes" or "no" into the user layer.
int tul_err_sound_param(int *registered, int *enabled);
int tul_err_sound_param_update(const char *value);

// Tests put their own parameter in place of the configuration's (null restores it).
typedef int (*tul_err_param_get_fn)(int *registered, int *enabled);
typedef int (*tul_err_param_update_fn)(const char *value);
void tul_err_set_sound_param_fns(tul_err_param_get_fn get, tul_err_param_update_fn update);

// For the fuzz targets: forgets the catalogue (records, modules, pools, index).
void tul_err_reset_catalogue(void);

#ifdef __cplusplus
}
#endif

#endif
