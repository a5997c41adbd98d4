/* Plays a window manager that keeps asking whether a window is alive: sends
 * the window a _NET_WM_PING every INTERVAL_MS milliseconds, each with a
 * stamp of its own, and notes when each answer comes back. The program
 * answers on the root window with StructureNotify among the event masks of
 * its reply, which any client may select on the root beside the window
 * manager, so the manager stays in place. A Qt program answers on the
 * thread that runs its windows: a ping waits there as long as that thread
 * is held.
 *
 * On SIGTERM or SIGINT it sends no more pings, waits up to 10 s for the
 * answers still out (longer than any wait the tests play, so that a late
 * answer is written with its latency, not lost), and writes OUT_FILE: one
 * line a ping, "SENT ANSWERED", CLOCK_MONOTONIC seconds, ANSWERED "-" for
 * a ping never answered. The same clock as the slow disk's log, so a test
 * can tell which pings were out while a flush waited. On stdout it says
 * how many pings it sent, how many were answered and the slowest answer.
 * Exit status 0 once OUT_FILE is written, 2 on a usage or X error.
 *
 * Usage: net_wm_ping_series WINDOW_ID INTERVAL_MS OUT_FILE */

#define _GNU_SOURCE
#include <xcb/xcb.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxPings = 100000 };
static const double kLastAnswersWithin = 10.0;

typedef struct {
    double sent;
    double answered; /* < 0 while none came */
} Ping;

static Ping pings[kMaxPings];
static uint32_t sent;
static uint32_t answered;
static volatile sig_atomic_t stopAsked;

static void AskStop(int signal)
{
    (void)signal;
    stopAsked = 1;
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

/* The stamp of ping n: odd high bits, so that it is never a time stamp
 * the window manager itself put in a ping of its own. */
static uint32_t StampOf(uint32_t n)
{
    return 0x5a000000u | n;
}

static void SendPing(
    xcb_connection_t* c, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = StampOf(sent);
    event.data.data32[2] = window;
    pings[sent].sent = Now();
    pings[sent].answered = -1.0;
    ++sent;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&event);
    xcb_flush(c);
}

/* Notes the answers that have come; 0 when the connection broke. */
static int TakeAnswers(
    xcb_connection_t* c, xcb_window_t root, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c)) != NULL) {
        const double at = Now();
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const xcb_client_message_event_t* m = (const xcb_client_message_event_t*)e;
            const uint32_t n = m->data.data32[1] & 0x00ffffffu;
            if (m->window == root && m->type == protocols && m->data.data32[0] == ping
                && m->data.data32[1] == StampOf(n) && n < sent && pings[n].answered < 0) {
                pings[n].answered = at;
                ++answered;
            }
        }
        free(e);
    }
    return !xcb_connection_has_error(c);
}

/* Waits for the X connection until `until` at the latest; a signal ends
 * the wait early. */
static void WaitFor(xcb_connection_t* c, double until, const sigset_t* duringWait)
{
    const double left = until - Now();
    if (left <= 0)
        return;
    struct timespec timeout;
    timeout.tv_sec = (time_t)left;
    timeout.tv_nsec = (long)((left - (double)timeout.tv_sec) * 1e9);
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    if (ppoll(&fd, 1, &timeout, duringWait) < 0 && errno != EINTR)
        perror("net_wm_ping_series: ppoll");
}

static int WriteOut(const char* path)
{
    FILE* out = fopen(path, "w");
    if (!out) {
        perror(path);
        return 2;
    }
    double slowest = 0;
    for (uint32_t n = 0; n < sent; ++n) {
        if (pings[n].answered < 0) {
            fprintf(out, "%.6f -\n", pings[n].sent);
            continue;
        }
        fprintf(out, "%.6f %.6f\n", pings[n].sent, pings[n].answered);
        if (pings[n].answered - pings[n].sent > slowest)
            slowest = pings[n].answered - pings[n].sent;
    }
    if (fclose(out) != 0) {
        perror(path);
        return 2;
    }
    printf("%u pings, %u answered, the slowest in %.3f s\n", sent, answered, slowest);
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc != 4) {
        fprintf(stderr, "usage: net_wm_ping_series WINDOW_ID INTERVAL_MS OUT_FILE\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    const double interval = atof(argv[2]) / 1000.0;
    if (window == 0 || interval <= 0) {
        fprintf(stderr, "net_wm_ping_series: a window id and an interval, please\n");
        return 2;
    }

    /* The signals are let in only while it waits, so a stop is never missed
     * between a look at the flag and the wait. */
    sigset_t stops, duringWait;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &duringWait);
    sigdelset(&duringWait, SIGTERM);
    sigdelset(&duringWait, SIGINT);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = AskStop;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "net_wm_ping_series: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        fprintf(stderr, "net_wm_ping_series: cannot listen on the root window\n");
        free(error);
        return 2;
    }

    double next = Now();
    while (!stopAsked && sent < kMaxPings) {
        if (Now() >= next) {
            SendPing(c, window, protocols, ping);
            /* A steady pace, however late this turn came. */
            while (next <= Now())
                next += interval;
        }
        WaitFor(c, next, &duringWait);
        if (!TakeAnswers(c, root, protocols, ping)) {
            fprintf(stderr, "net_wm_ping_series: the X connection broke\n");
            return 2;
        }
    }
    const double lastWait = Now() + kLastAnswersWithin;
    while (answered < sent && Now() < lastWait) {
        WaitFor(c, lastWait, &duringWait);
        if (!TakeAnswers(c, root, protocols, ping))
            break;
    }
    xcb_disconnect(c);
    return WriteOut(argv[3]);
}
