/*
 * Joins two answers of the X server, the frame widths set on the window and its place relative to
 * the root, with Qt's width and height into one outer rectangle, and gives up with nullopt as soon
 * as an answer is missing or malformed.
 */
#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> Own(Reply* reply)
{
    return {reply, &std::free};
}

}  // namespace

std::optional<WindowOnScreen> FrameOnScreen(const QWidget& window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle())
        return std::nullopt;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());

    static const char kExtents[] = "_NET_FRAME_EXTENTS";
    // The 1 means only if it exists: an unknown name comes back as XCB_ATOM_NONE instead of being
    // created.
    const auto atom = Own(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(kExtents), kExtents), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto extents = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four 32-bit values make 16 bytes; an unset property has format 0 and stops here, before ltrb
    // is read.
    if (!extents || extents->format != 32 || xcb_get_property_value_length(extents.get()) != 16)
        return std::nullopt;
    // The values come as left, right, top, bottom, not in the order of the variable's letters.
    const auto* ltrb = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.get()));
    const int left = static_cast<int>(ltrb[0]), right = static_cast<int>(ltrb[1]);
    const int top = static_cast<int>(ltrb[2]), bottom = static_cast<int>(ltrb[3]);

    const auto origin = Own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, screen->root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    const QPoint client(origin->dst_x, origin->dst_y);
    // With the client at (105, 130), left 5 and top 30, the frame starts at (100, 100).
    const QRect frame(client.x() - left, client.y() - top, window.width() + left + right,
        window.height() + top + bottom);
    return WindowOnScreen{frame, client};
}

}  // namespace velmora
