// Platform layer: the service control manager, the service dispatcher, and what the
// service host needs around them (an event, a detached thread, the main thread's
// handle, console control events).
//
// Return convention: 0, or a system error code in the numbering of the service calls
// (plat_service_error_* below), never errno.  The texts of those codes come from
// plat_service_error_message.
//
// This system has no service control manager: every manager call answers
// PLAT_SERVICE_NOT_AVAILABLE, and the dispatcher answers PLAT_SERVICE_NOT_A_SERVICE
// because no process here is started by one, so a service host always ends up in its
// console mode.  Events, threads and console control events are real.
#ifndef PLAT_SERVICE_H
#define PLAT_SERVICE_H

#include <pthread.h>
#include <stddef.h>

// The call is not available on this system.
#define PLAT_SERVICE_NOT_AVAILABLE 120
// The process was not started by the service manager, so no dispatcher can be reached.
#define PLAT_SERVICE_NOT_A_SERVICE 1063

// Service states and control requests.
enum plat_service_state {
    PLAT_SERVICE_STOPPED = 1,
    PLAT_SERVICE_START_PENDING = 2,
    PLAT_SERVICE_STOP_PENDING = 3,
    PLAT_SERVICE_RUNNING = 4,
    PLAT_SERVICE_PAUSED = 7,
};
enum plat_service_control {
    PLAT_SERVICE_CONTROL_STOP = 1,
    PLAT_SERVICE_CONTROL_PAUSE = 2,
    PLAT_SERVICE_CONTROL_CONTINUE = 3,
};

// The text of a code (without a final line end) into buf (size bytes, cut to fit).
void plat_service_error_message(int code, char *buf, size_t size);

// ---- the manager ------------------------------------------------------------------

struct plat_service_mgr;   // an open connection to the manager
struct plat_service;       // an open service

// Opens the manager with full access.  On success *mgr is closed with plat_service_close_mgr.
int plat_service_open_manager(plat_service_mgr **mgr);
void plat_service_close_mgr(plat_service_mgr *mgr);
// Creates a service of its own process: name (also its display name), the program,
// automatic or on-demand start, normal error control, the dependency given (one name),
// the local system account.  *svc is closed with plat_service_close.
int plat_service_create(plat_service_mgr *mgr, const char *name, const char *program, int automatic,
                        const char *dependency, plat_service **svc);
int plat_service_open(plat_service_mgr *mgr, const char *name, plat_service **svc);
void plat_service_close(plat_service *svc);
// Asks the service to stop; *state is its state after the request.
int plat_service_stop(plat_service *svc, int *state);
int plat_service_query(plat_service *svc, int *state);
int plat_service_delete(plat_service *svc);

// ---- the dispatcher and the service's side ----------------------------------------

// A service's main function, with the argument vector the manager passes.
typedef void (*plat_service_main_fn)(int argc, char **argv);
// A control request handler (PLAT_SERVICE_CONTROL_* or another code).
typedef void (*plat_service_handler_fn)(int control);
struct plat_service_status;  // the handle through which a service reports its state

// Hands the calling thread to the dispatcher with one service; returns when the
// service has stopped, or at once with an error code.
int plat_service_dispatch(const char *name, plat_service_main_fn main);
int plat_service_register_handler(const char *name, plat_service_handler_fn handler,
                                  plat_service_status **status);
// Reports a state with its check point and wait hint (ms); accepts says whether stop
// and pause/continue requests are accepted.
int plat_service_set_status(plat_service_status *status, int state, int check_point, int wait_hint,
                            int accepts);

// ---- threads and events -----------------------------------------------------------

// An event that stays set once set (manual reset); zero-initialise, then init.
struct plat_event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int set;
};
int plat_event_init(plat_event *e);
void plat_event_set(plat_event *e);
void plat_event_reset(plat_event *e);
void plat_event_wait(plat_event *e);
void plat_event_destroy(plat_event *e);

// Starts fn(arg) on a thread of its own that nobody joins.
int plat_thread_start_detached(void *(*fn)(void *), void *arg);
// The calling thread, as a handle other threads can use.
pthread_t plat_thread_self(void);
// Suspends or resumes a thread from another one.
int plat_thread_suspend(pthread_t thread);
int plat_thread_resume(pthread_t thread);

// ---- console control events -------------------------------------------------------

enum plat_console_event {
    PLAT_CONSOLE_CTRL_C = 0,      // SIGINT here
    PLAT_CONSOLE_CTRL_BREAK = 1,  // SIGQUIT (Ctrl+\) here
};
// Installs handler for Ctrl+C and Ctrl+Break.  It runs on a thread of the layer, never
// in a signal handler, so it may log; when it answers 0 the event gets its default
// handling (the process ends), otherwise the process goes on.  Other events keep their
// default handling.  Installing again replaces the handler.
int plat_console_set_ctrl_handler(int (*handler)(int event));

#endif
