/* The log writer: severities, header lines, the log file with its size limit, debug and progress lines. */
#ifndef TUL_LOG_H
#define TUL_LOG_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Receives every entry that passes the threshold while it is set; the library then writes nothing. */
typedef void (*tul_log_cb)(int level, const char *context, const char *format, va_list args);

/* Error counter record of tul__log_write_c / tul__log_report_c (caller-owned). */
typedef struct tul_log_err_counter {
    int max_text;     /* how often one formatted text is written at most */
    int max_format;   /* how often one format is written at most; also the report threshold */
    int td;           /* text table handle holding the counts */
    int status;       /* returned, and the code of the extended error text */
    int line;         /* line shown in the message */
    const char *file; /* file shown in the message, or null/empty */
} tul_log_err_counter;

TUL_API int tul__log_open(const char *log_name, const char *proc_name, int flag, const char *login_name);
TUL_API int tul__log_close(const char *new_path);
TUL_API const char *tul__log_get_path(void);
TUL_API int tul__log_do_flush(void);
TUL_API int tul__log_reset_fd(void);
TUL_API int tul__log_set_version(int major, int minor, int third, const char *date, const char *time,
                                 const char *patch, const char *os_name);
TUL_API int tul__log_set_login_name(const char *login_name);
TUL_API int tul__log_enable(tul_byte flag);
TUL_API int tul__log_disable_prints(void);
TUL_API int tul__log_enable_prints(void);
TUL_API void tul__log_disable_stdout(void);
TUL_API void tul__log_enable_stdout(void);
TUL_API tul_log_cb tul__log_set_log_cb(tul_log_cb cb);
TUL_API int tul__log_write(const char *severity, const char *fmt, ...) TUL_PRINTF(2, 3);
TUL_API int tul__log_write_severity(int level, const char *fmt, ...) TUL_PRINTF(2, 3);
TUL_API int tul__log_write_context(int level, const char *context, const char *fmt, ...) TUL_PRINTF(3, 4);
TUL_API int tul__log_write_args(int level, const char *fmt, va_list args);
TUL_API void tul__log_write_override(const char *fmt, ...) TUL_PRINTF(1, 2);
TUL_API int tul__log_write_buffer(const char *fmt, ...) TUL_PRINTF(1, 2);
TUL_API int tul__log_format_message(const char *severity, const char *context, char *buf, int *len);
TUL_API void tul__log_status_check(const char *file, int line);
TUL_API int tul__log_print_debug(const char *module);
TUL_API int tul__log_set_error_details(const char *text);
TUL_API const char *tul__log_get_error_details(void);
TUL_API int tul__log_reset_error_details(void);
TUL_API int tul__log_write_c(tul_log_err_counter *rec, const char *fmt, ...) TUL_PRINTF(2, 3);
TUL_API int tul__log_report_c(tul_log_err_counter *rec);
TUL_API int tul__log_show_progress(int count, int every, const char *what, int total, const char *fmt, ...)
    TUL_PRINTF(5, 6);

TUL_END_DECLS

#endif
