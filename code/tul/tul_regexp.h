/* Regular expressions: a pattern compiled into a small node program and matched by
 * backtracking (leftmost match, "|", up to nine groups, "*", "+", "?", bracket
 * expressions, "^" and "$"), substitution of "&" and "\1".."\9" into a template,
 * and a few helpers around the engine.  In a multibyte language the engine steps
 * through subjects by whole characters.
 *
 * One thread at a time compiles or matches; a compiled expression also holds the
 * groups of its last match.  Status codes: 0, or TUL_REGEXP_* of tul_status.h. */
#ifndef TUL_REGEXP_H
#define TUL_REGEXP_H

#include "tul_base.h"

TUL_BEGIN_DECLS

#define TUL_REGEXP_NSUBEXP 10

/* A compiled expression, one tracked block: free it with tul__mem_free. */
typedef struct tul_regexp {
    char *startp[TUL_REGEXP_NSUBEXP]; /* after a match: start of the match (0) and of groups 1..9 */
    char *endp[TUL_REGEXP_NSUBEXP];   /* one past their ends; null for a group that took no part */
    char first_char;                  /* when not 0, every match begins with this byte */
    char anchored;                    /* 1: the pattern begins with "^" */
    char *must;                       /* a literal run every match contains (into program), or null */
    int must_len;
    char program[1];                  /* the node program; program[0] is the magic byte 156 */
} tul_regexp;

/* Compiles exp into a new expression stored at *re_p.  0, 13002 when it does not
 * compile (the reason is logged), 13001 for a failed guard. */
TUL_API int tul__regexp_comp(const char *exp, tul_regexp **re_p);
/* Matches string: *success_p is 1 for a match, 0 otherwise (also when the matcher's
 * depth or step limit ends the search).  0, or 13001 for a failed guard. */
TUL_API int tul__regexp_exec(tul_regexp *prog, const char *string, tul_byte *success_p);
/* Builds dest from the template source after a successful exec: "&" the match, "\n"
 * group n, "\\" and "\&" the character.  dest must be large enough for the result:
 * prefer tul__regexp_sub_n.  0, 13001, 13003 damaged expression, 13004 damaged match. */
TUL_API int tul__regexp_sub(tul_regexp *prog, const char *source, char *dest);
/* The same into a buffer of dest_size bytes: 13001 (nothing past the buffer written)
 * when the result would not fit. */
TUL_API int tul__regexp_sub_n(tul_regexp *prog, const char *source, char *dest, int dest_size);
/* Copies group num_subexp (0..9) of the last match of string into dest (dest_size
 * bytes); empty when the group took no part.  0 or 13001. */
TUL_API int tul__regexp_get(tul_regexp *prog, const char *string, int num_subexp, char *dest, int dest_size);
/* *special_p = 1 for the twelve characters $ ( ) * + . ? [ ] \ ^ |, else 0. */
TUL_API int tul__regexp_special_char(char c, tul_byte *special_p);
/* Puts a back slash before every special character, in place (the buffer must hold
 * twice the text's length plus one). */
TUL_API int tul__regexp_protect_str(char *str);
/* Rewrites str as "(" str ")", in place (the buffer needs two more bytes). */
TUL_API int tul__regexp_parenthesize(char *str);
/* *success_p = 1 when some line of the file, upper-cased, matches. */
TUL_API int tul__regexp_find_regexp_in_file(tul_regexp *prog, const char *path, tul_byte *success_p);

TUL_END_DECLS

#endif
