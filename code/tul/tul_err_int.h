// Private to the library and its tests: what the error module does not export.
#ifndef TUL_ERR_INT_H
#define TUL_ERR_INT_H

#ifdef __cplusplus
extern "C" {
#endif

// How many times the error sound was asked for while the sound flag was set.
int tul_err_sound_requests(void);

#ifdef __cplusplus
}
#endif

#endif
