// Private counterparts of the configuration module, reachable from tests and benchmarks.
#ifndef TUL_CFG_INT_H
#define TUL_CFG_INT_H

#ifdef __cplusplus
extern "C" {
#endif

// The table index of the parameter by a case-blind scan of the table, or -1: the
// lookup the index stands beside (and the fallback when the index has no memory).
int tul_cfg_find_linear(const char *name);

#ifdef __cplusplus
}
#endif

#endif
