/* Plays the window manager's liveness check: sends _NET_WM_PING to a
 * window, as a desktop does before it offers to force-quit a program, and
 * waits for the program's reply on the root window. The reply is sent with
 * SubstructureRedirect, which the X server delivers to the window manager
 * alone, so this helper takes the manager's place: it must run while no
 * other manager holds the display. Exit status 0 when the reply came, 1
 * when it did not within the wait, 2 on a usage or X error.
 *
 * Usage: net_wm_ping WINDOW_ID [WAIT_SECONDS] */

#include <xcb/xcb.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: net_wm_ping WINDOW_ID [WAIT_SECONDS]\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    const double wait = argc == 3 ? atof(argv[2]) : 20.0;
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "net_wm_ping: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(c, "_NET_WM_PING");

    /* The reply goes to the root window, to the manager: be it. */
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
    if (error) {
        fprintf(stderr, "net_wm_ping: another window manager holds the display\n");
        free(error);
        return 2;
    }

    const uint32_t stamp = (uint32_t)(Now() * 1000.0) | 1u;
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = stamp;
    event.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&event);
    xcb_flush(c);

    const double deadline = Now() + wait;
    struct pollfd fd = {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const xcb_client_message_event_t* m = (const xcb_client_message_event_t*)e;
                if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == stamp
                    && m->window == root) {
                    printf("pong %.3f s\n", wait - (deadline - Now()));
                    free(e);
                    xcb_disconnect(c);
                    return 0;
                }
            }
            free(e);
        }
        if (xcb_connection_has_error(c))
            return 2;
        const double left = deadline - Now();
        if (left <= 0)
            break;
        poll(&fd, 1, (int)(left * 1000.0) + 1);
    }
    printf("no reply within %.1f s\n", wait);
    xcb_disconnect(c);
    return 1;
}
