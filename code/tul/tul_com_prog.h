/* Progress of long operations: one tracker per process, fed with nested frames and
 * steps, that hands an overall position to a display callback of the application.
 *
 * A frame is divided into units; a step works off a range of a frame's units, and a
 * frame opened inside a step spans exactly that step.  The position is measured in
 * the units of the total given to tul__com_progress_init.  The display is called only
 * as often as the first delay and the report intervals allow, and answers through a
 * stop flag whether the user asked to stop; the tracker keeps that answer until
 * tul__com_get_stop_was_hit reads it.
 *
 * Frames are named: a frame or step call finds the innermost open frame whose
 * (translated) name equals the one given.  A name that matches no open frame, a 51st
 * nested frame and the like are logged as INTERNAL entries with the caller's file and
 * line, change nothing, and the call still answers 0.
 *
 * Every operation answers 0, or TUL_COM_FAIL for a failed guard.
 *
 * Threads: the tracker is process-wide and takes no lock.  Every call must come from
 * the one thread that does the work; the display and step callbacks run on that
 * thread, inside the frame and step calls. */
#ifndef TUL_COM_PROG_H
#define TUL_COM_PROG_H

#include "tul_base.h"

TUL_BEGIN_DECLS

/* Longest frame name and title kept (bytes, without the NUL); longer ones are cut. */
#define TUL_COM_PROG_NAME_MAX 128
#define TUL_COM_PROG_TITLE_MAX 49
/* Frames open at most at one time. */
#define TUL_COM_PROG_DEPTH_MAX 50

/* The display: the innermost open frame's name ("" when none), the user data, the
 * finished flag, the position and the total, the title and its set flag, the display
 * and F1 enabled flags, and the address of a byte it sets to ask for a stop (null
 * when no stop can be asked for).  The result is not used. */
typedef int (*tul_com_prog_display_cb)(const char *name, int64_t user_data, tul_byte finished, double position,
                                       double total, const char *title, tul_byte title_set,
                                       tul_byte display_enabled, tul_byte f1_enabled, tul_byte *stop);
/* A step callback: replaces the built-in handling of a step open or close; gets the
 * name as the caller gave it and the call's stop flag address.  The result is not used. */
typedef int (*tul_com_prog_step_cb)(const char *name, tul_byte *stop);

/* Once per process: the display (may be null), its user data, the first delay and
 * report time interval in seconds, the report size interval and the total in units.
 * Also resets the run (as tul__com_progress_unwind) and reads the trace level from
 * TUL_COM_TRACE_PROGRESS (0 to 3; anything else 0). */
TUL_API int tul__com_progress_init(tul_com_prog_display_cb display, int64_t user_data, int first_delay,
                                   int rep_time_interval, int rep_size_interval, int total_size);
/* Starts a new run: closes every frame, clears finished and stop, sets the position to
 * 0; tells an installed display to reset. */
TUL_API int tul__com_progress_unwind(int64_t user_data);
/* The title shown by the display: "" empties it, other texts are translated and cut. */
TUL_API int tul__com_progress_title(const char *title);
TUL_API int tul__com_progress_display_enable(tul_byte flag);
TUL_API int tul__com_progress_f1_enable(tul_byte flag);
/* Switches frame and step calls off for the rest of the process. */
TUL_API int tul__com_progress_disable(void);
/* Non-zero freezes (nests), zero thaws once: while frozen the position does not advance. */
TUL_API int tul__com_progress_freeze(tul_byte flag);
/* Shows the position now, without the delay and intervals. */
TUL_API int tul__com_progress_force_show(void);

/* Frame and step calls.  file and line name the caller (for messages and trace lines);
 * stop (may be null) is cleared first and set when the display asks for a stop. */
TUL_API int tul__com_progress_frame_open(const char *name, int size, const char *file, int line, tul_byte *stop);
/* Closes the named frame and every frame inside it; a null name closes all. */
TUL_API int tul__com_progress_frame_close(const char *name, const char *file, int line, tul_byte *stop);
/* Starts a step of size units in the named frame (closing frames inside it); with
 * advance the step counts as done at once. */
TUL_API int tul__com_progress_step_open(const char *name, int size, tul_byte advance, const char *file, int line,
                                        tul_byte *stop);
/* Ends the named frame's step: the position moves to its end, or back to its start
 * with reset. */
TUL_API int tul__com_progress_step_close(const char *name, tul_byte reset, const char *file, int line,
                                         tul_byte *stop);

/* Hands out whether a stop was asked for since the last call, and clears it. */
TUL_API int tul__com_get_stop_was_hit(tul_byte *stop_p);
/* Trace level: 1 logs frame closes, 2 frame opens and steps (DEBUG entries). */
TUL_API int tul__com_set_trace_progress(int trace_progress);
TUL_API int tul__com_get_trace_progress(int *trace_progress_p);
/* Step callbacks (either may be null); while one is installed, the matching step call
 * only calls it. */
TUL_API int tul__com_set_cb(tul_com_prog_step_cb step_open, tul_com_prog_step_cb step_close);
TUL_API int tul__com_unset_cb(void);

TUL_END_DECLS

#endif
