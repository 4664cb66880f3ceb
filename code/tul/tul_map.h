/* Name maps: pairs that turn an old name into a new one, kept in a text file of
 * "old|new" lines (a tab also separates; "#" lines and empty lines are skipped).
 *
 * Lookups go through two text tables of tul_sort (the old-name index, named like
 * the map, and the new-name index, "<name>_opp"); both ignore case.  A map has no
 * lock: use it from one thread at a time.  Every operation answers 0, 248001
 * (a failed check or a file that cannot be opened or written), 248002 (the heap
 * refused), 248003 (a line without exactly two values) or 2 (a name could not be
 * copied). */
#ifndef TUL_MAP_H
#define TUL_MAP_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* One pair; both texts belong to the map. */
typedef struct tul_map_entry {
    char *orig_value; /* the old name */
    char *new_value;  /* the new name */
} tul_map_entry;

typedef struct tul_map {
    char name[19];          /* the map's name (18 characters kept); names its tables */
    tul_map_entry *entries; /* the pairs, in file or insertion order */
    int count;              /* entries in use */
    int alloc;              /* entries allocated */
    int orig_td;            /* old name -> entry index; 0 or less: not built */
    int new_td;             /* new name -> entry index; 0 or less: not built */
} tul_map;

/* Asked when a pair is added for an old name that already has another new name:
 * set *replace to 1 to have the offered new name replace the stored one.  The
 * result is not used. */
typedef int (*tul_map_conflict_fn)(const char *stored_new, const char *offered_new, const char *orig_name,
                                   tul_byte *replace);

/* An empty map with its tables built; release it with tul__map_free_map, then
 * tul__mem_free. */
TUL_API int tul__map_create_map(const char *name, tul_map **map_p);
/* Reads the file into *map_p (made when null).  With reset the map is emptied first
 * and every line's pair is kept (a later pair of an old name is found); without it
 * the first pair of an old name wins.  On a failure the map's pairs are released
 * (a map made here is released whole and *map_p stays null). */
TUL_API int tul__map_read_map(const char *name, const char *path, tul_map **map_p, tul_byte reset);
/* Writes every pair as "old|new" and a line feed; the file is replaced whole, so a
 * failure leaves the old one. */
TUL_API int tul__map_write_map(const char *path, tul_map *map);
/* Releases the pairs and the tables; the record stays for reuse or release. */
TUL_API int tul__map_free_map(tul_map *map);
/* Adds a pair; for an old name already mapped to another new name, the callback
 * (when given) decides whether the new name is replaced. */
TUL_API int tul__map_add_name(tul_map *map, const char *orig_name, const char *new_name, tul_map_conflict_fn cb);
/* *new_name: the new name of orig_name (the map's text), or null. */
TUL_API int tul__map_find_value(tul_map *map, const char *orig_name, const char **new_name);
/* Lists copies of the old names (names_p) and new names (values_p) of the pairs
 * matching the texts: mode 1 every pair; mode 0 the pairs holding text1 (without
 * case), else those holding text2 or equal to text3.  At least one list must be
 * asked for; the caller frees them with tul__str_list_text_free. */
TUL_API int tul__map_find_similar_values(tul_map *map, int mode, const char *text1, const char *text2,
                                         const char *text3, char ***names_p, char ***values_p,
                                         int *names_num_p);
/* Removes every pair whose new name is not in the list (all of them when num <= 0). */
TUL_API int tul__map_clean_map(tul_map **map_p, char **list, int num);

TUL_END_DECLS

#endif
