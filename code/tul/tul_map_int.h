// The name maps' private face: the lookup from a new name back to its old name,
// which the message catalogues use for attribute prompts.
#ifndef TUL_MAP_INT_H
#define TUL_MAP_INT_H

#include "tul_map.h"

// *orig_name: the old name whose pair holds new_name (without case; the map's
// text), or null.  0, or 248001 after a failed guard.
int tul_map_find_name(tul_map *map, const char *new_name, const char **orig_name);

#endif
