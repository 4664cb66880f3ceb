// Platform layer: service manager (absent here), events, threads, console control events.
//
// A console control event arrives as a signal.  The signal handler only writes the
// event's number into a pipe; a thread of the layer reads it and calls the handler,
// so the handler may do what a Windows console handler does on its own thread (log).
#include "plat_service.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

struct {
    std::atomic<int (*)(int)> handler{nullptr};  // the console handler in force
    int pipe_fds[2] = {-1, -1};                  // signal handler -> watcher thread
    bool installed = false;                      // the signals and the watcher are set up
} service_state;

void on_console_signal(int sig)
{
    int saved = errno;
    unsigned char ev = sig == SIGINT ? PLAT_CONSOLE_CTRL_C : PLAT_CONSOLE_CTRL_BREAK;
    ssize_t w = write(service_state.pipe_fds[1], &ev, 1);
    (void)w;
    errno = saved;
}

void *console_watcher(void *)
{
    unsigned char ev = 0;
    for (;;) {
        ssize_t r = read(service_state.pipe_fds[0], &ev, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != 1)
            return nullptr;
        int (*handler)(int) = service_state.handler.load();
        if (handler != nullptr && handler(ev) != 0)
            continue;
        // Not handled: the default, which ends the process.
        int sig = ev == PLAT_CONSOLE_CTRL_C ? SIGINT : SIGQUIT;
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

} // namespace

void plat_service_error_message(int code, char *buf, size_t size)
{
    const char *text = code == PLAT_SERVICE_NOT_AVAILABLE ? "The service manager is not available on this system."
                     : code == PLAT_SERVICE_NOT_A_SERVICE ? "The process was not started by a service manager."
                     : "Unknown service error.";
    snprintf(buf, size, "%s", text);
}

int plat_service_open_manager(plat_service_mgr **mgr)
{
    *mgr = nullptr;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

void plat_service_close_mgr(plat_service_mgr *) {}

int plat_service_create(plat_service_mgr *, const char *, const char *, int, const char *, plat_service **svc)
{
    *svc = nullptr;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

int plat_service_open(plat_service_mgr *, const char *, plat_service **svc)
{
    *svc = nullptr;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

void plat_service_close(plat_service *) {}

int plat_service_stop(plat_service *, int *state)
{
    *state = PLAT_SERVICE_STOPPED;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

int plat_service_query(plat_service *, int *state)
{
    *state = PLAT_SERVICE_STOPPED;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

int plat_service_delete(plat_service *) { return PLAT_SERVICE_NOT_AVAILABLE; }

int plat_service_dispatch(const char *, plat_service_main_fn) { return PLAT_SERVICE_NOT_A_SERVICE; }

int plat_service_register_handler(const char *, plat_service_handler_fn, plat_service_status **status)
{
    *status = nullptr;
    return PLAT_SERVICE_NOT_AVAILABLE;
}

int plat_service_set_status(plat_service_status *, int, int, int, int) { return PLAT_SERVICE_NOT_AVAILABLE; }

int plat_event_init(plat_event *e)
{
    e->set = 0;
    int rc = pthread_mutex_init(&e->mutex, nullptr);
    if (rc != 0)
        return rc;
    rc = pthread_cond_init(&e->cond, nullptr);
    if (rc != 0)
        pthread_mutex_destroy(&e->mutex);
    return rc;
}

void plat_event_set(plat_event *e)
{
    pthread_mutex_lock(&e->mutex);
    e->set = 1;
    pthread_cond_broadcast(&e->cond);
    pthread_mutex_unlock(&e->mutex);
}

void plat_event_reset(plat_event *e)
{
    pthread_mutex_lock(&e->mutex);
    e->set = 0;
    pthread_mutex_unlock(&e->mutex);
}

void plat_event_wait(plat_event *e)
{
    pthread_mutex_lock(&e->mutex);
    while (!e->set)
        pthread_cond_wait(&e->cond, &e->mutex);
    pthread_mutex_unlock(&e->mutex);
}

void plat_event_destroy(plat_event *e)
{
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
}

int plat_thread_start_detached(void *(*fn)(void *), void *arg)
{
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    rc = pthread_create(&t, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

pthread_t plat_thread_self(void) { return pthread_self(); }

// POSIX threads cannot be suspended from outside.
int plat_thread_suspend(pthread_t) { return PLAT_SERVICE_NOT_AVAILABLE; }
int plat_thread_resume(pthread_t) { return PLAT_SERVICE_NOT_AVAILABLE; }

int plat_console_set_ctrl_handler(int (*handler)(int event))
{
    service_state.handler.store(handler);
    if (service_state.installed)
        return 0;
    if (pipe2(service_state.pipe_fds, O_CLOEXEC) != 0)
        return errno;
    // A full pipe drops the event rather than block the signalled thread.
    fcntl(service_state.pipe_fds[1], F_SETFL, O_NONBLOCK);
    int rc = plat_thread_start_detached(console_watcher, nullptr);
    if (rc != 0) {
        close(service_state.pipe_fds[0]);
        close(service_state.pipe_fds[1]);
        service_state.pipe_fds[0] = service_state.pipe_fds[1] = -1;
        return rc;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_console_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGQUIT, &sa, nullptr) != 0)
        return errno;
    service_state.installed = true;
    return 0;
}
