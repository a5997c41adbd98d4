#pragma once
// Where a top-level window and its outer frame really lie on the screen,
// asked of the X server: the window's position there and the frame
// extents its window manager has set. Qt learns the frame late, or not at
// all, after the window is first shown. Without X (Wayland), or before the
// window manager has said how wide its frame is, there is no answer.

#include <QPoint>
#include <QRect>

#include <optional>

class QWidget;

namespace velmora {

struct WindowOnScreen {
    QRect frame;  // the outer frame, title bar and borders included
    QPoint client;  // the window's own top-left corner, inside the frame
    friend bool operator==(const WindowOnScreen&, const WindowOnScreen&) = default;
};

// Where `window` and its frame lie in screen coordinates, or nothing.
std::optional<WindowOnScreen> FrameOnScreen(const QWidget& window);

}  // namespace velmora
