/*
 * Status codes of every module, by name.
 *
 * 0 is success.  A module with base B answers B+1 for an internal failure (a failed
 * guard, a broken invariant, a failed system call) and B+2 upwards for its own
 * failures.  A code received from a callee is passed on unchanged, so a caller may
 * see a code of another module's range.  The numbers never change; callers in C and
 * C++ write the names.
 *
 * Each module keeps its block below; a module adds its own codes to its block in the
 * change that builds them.
 */
#ifndef TUL_STATUS_H
#define TUL_STATUS_H

#define TUL_OK 0

/* Tracked memory (tul_mem). */
#define TUL_MEM_BASE 1000
#define TUL_MEM_FAIL 1001          /* failed guard, size limit, heap refused */
#define TUL_MEM_DAMAGED 1002       /* a guard word of a block is damaged */
#define TUL_MEM_NOT_FOUND 1003     /* the block is not in the allocation table */

/* File and directory operations (tul_fs). */
#define TUL_FS_BASE 2000
#define TUL_FS_FAIL 2001
#define TUL_FS_NOT_FOUND 2003      /* a searched name is not there */
#define TUL_FS_STAT_FAIL 2004      /* a path cannot be examined */
#define TUL_FS_OPENDIR_FAIL 2006   /* a directory cannot be opened for reading */
#define TUL_FS_NOT_DIR 2017        /* a search met a path that is not a directory */
#define TUL_FS_ALLOC_FAIL 2019     /* memory cannot be allocated */

/* Log writer (tul_log). */
#define TUL_LOG_BASE 4000
#define TUL_LOG_FAIL 4001
#define TUL_LOG_OPEN_FAIL 4004     /* the log file cannot be opened */

/* File module, whole files, trees and tracked streams (tul_fs). */
#define TUL_FS_MKDIR_FAIL 2005     /* a directory cannot be created */
#define TUL_FS_OPEN_READ_FAIL 2007 /* a file cannot be opened for reading, or does not exist */
#define TUL_FS_OPEN_WRITE_FAIL 2008 /* a file cannot be opened for writing */
#define TUL_FS_READ_FAIL 2009      /* a read fails or comes back short */
#define TUL_FS_WRITE_FAIL 2010     /* a write fails or comes back short; temporary directory unusable */
#define TUL_FS_RENAME_FAIL 2011
#define TUL_FS_UNLINK_FAIL 2012    /* a file cannot be deleted */
#define TUL_FS_RMDIR_FAIL 2013     /* a directory cannot be removed */
#define TUL_FS_CREATE_FILE_FAIL 2014 /* the last element of a chain cannot be created as a file */
#define TUL_FS_PROGRAM_FAIL 2015   /* an outside program ended with a failing exit code */
#define TUL_FS_NOT_TRACKED 2016    /* a stream is not in the tracked open-file table */
#define TUL_FS_NULL_STREAM 2020    /* a null stream */
#define TUL_FS_NOT_REGULAR 2020    /* a path that is not a regular file (the file summaries) */
#define TUL_FS_IS_DIR 2023         /* the target is a directory and may not be overwritten */
#define TUL_FS_IS_FILE 2024        /* the target is a file and may not be overwritten */

/* Sockets, progress and the service host (tul_com). */
#define TUL_COM_BASE 5000
#define TUL_COM_FAIL 5001
/* sockets */
#define TUL_COM_ACCEPT_FAIL 5003   /* no caller could be accepted */
#define TUL_COM_NO_PORT 5004       /* no port of the range is free */
#define TUL_COM_READ_FAIL 5005
#define TUL_COM_WRITE_FAIL 5008
#define TUL_COM_NO_CONNECTION 5009 /* no connection attempt succeeded */
#define TUL_COM_CLOSED 5010        /* the other end closed, did not answer in time, or the pipe broke */
#define TUL_COM_WOULD_BLOCK 5011   /* a write would block */

/* Message keys and string catalogues (tul_nls). */
#define TUL_NLS_BASE 7000
#define TUL_NLS_FAIL 7001
#define TUL_NLS_ALLOC_FAIL 7002

/* Handle tables (tul_sort). */
#define TUL_SORT_BASE 12000
#define TUL_SORT_FAIL 12001        /* failed check */
#define TUL_SORT_ALLOC_FAIL 12002

/* Installation layout, units and entity names (tul_kelto). */
#define TUL_KELTO_BASE 12500
#define TUL_KELTO_FAIL 12501
#define TUL_KELTO_ALLOC_FAIL 2     /* the heap refused (the small code of the text operations) */
#define TUL_KELTO_BAD_NAME 12504   /* invalid entity name */

/* Regular expressions (tul_regexp). */
#define TUL_REGEXP_BASE 13000
#define TUL_REGEXP_FAIL 13001      /* bad argument, allocation failure, result too long */
#define TUL_REGEXP_COMP_FAIL 13002 /* the pattern does not compile */
#define TUL_REGEXP_DAMAGED 13003   /* a program without its magic byte */
#define TUL_REGEXP_BAD_MATCH 13004 /* an inserted part holds a NUL */

/* Windows shell services (tul_windows). */
#define TUL_WINDOWS_BASE 13500
#define TUL_WINDOWS_FAIL 13501
#define TUL_WINDOWS_NO_PROGRAM 13502  /* no program is associated with the file type */
#define TUL_WINDOWS_NO_VIEW 13504     /* a shared file that cannot be opened or mapped */

/* Operating-system services (tul_unix). */
#define TUL_UNIX_BASE 14500
#define TUL_UNIX_FAIL 14501
#define TUL_UNIX_WALK_FAIL 14502   /* an entry of a walk cannot be examined */
#define TUL_UNIX_NO_HOST 14503     /* the host name cannot be had */

/* Version information (kiv_ver). */
#define TUL_VER_BASE 99000
#define TUL_VER_FAIL 99001
/* The tul__ver_* operations have no range of their own: a failed guard there
 * answers the tracked memory's internal-failure code. */
#define TUL_VER_TUL_FAIL 1001

/* Layered configuration (tul_cfg). */
#define TUL_CFG_BASE 172000
#define TUL_CFG_FAIL 172001
#define TUL_CFG_ALLOC_FAIL 172002  /* the table cannot grow */
#define TUL_CFG_UNKNOWN 172003     /* the parameter is not registered */
#define TUL_CFG_TWICE 172004       /* a parameter registered twice */
#define TUL_CFG_BAD_INT 172005
#define TUL_CFG_BAD_FLOAT 172006
#define TUL_CFG_BAD_BOOL 172007
#define TUL_CFG_BAD_TEXT 172008
#define TUL_CFG_BAD_LAYER 172009   /* a layer the parameter may not hold a value in */

/* Name maps (tul_map). */
#define TUL_MAP_BASE 248000
#define TUL_MAP_FAIL 248001
#define TUL_MAP_ALLOC_FAIL 248002
#define TUL_MAP_BAD_LINE 248003    /* a line without exactly two values */

/* Buffer encryption (tul_crypt). */
#define TUL_CRYPT_BASE 801000
#define TUL_CRYPT_FAIL 801001
#define TUL_CRYPT_ALLOC_FAIL 801002

/* Compressed buffers (tul_compress). */
#define TUL_COMPRESS_BASE 802000
#define TUL_COMPRESS_FAIL 802001   /* internal or format failure */
#define TUL_COMPRESS_ALLOC_FAIL 802002

/* The string module's small codes (no range of its own). */
#define TUL_STR_OK 0
#define TUL_STR_BAD_ARG 1          /* bad argument or a limit */
#define TUL_STR_ALLOC_FAIL 2
#define TUL_STR_READ_FAIL 3         /* a reader found nothing it could read, or overflowed */

#endif
