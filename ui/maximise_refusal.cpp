#include "ui/maximise_refusal.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace velmora {

namespace {

constexpr Qt::WindowStates kRefused = Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

MaximiseRefusal::MaximiseRefusal(QWidget& window)
    : QObject(&window)
    , window_(window)
{
    window_.installEventFilter(this);
    if (QWindow* handle = window_.windowHandle())
        connect(handle, &QWindow::windowStateChanged, this, &MaximiseRefusal::windowStateChanged);
}

// The window's own state changes first, when the request goes out (from a
// title bar button, say); the widget's follows only once the window system
// has answered.
void MaximiseRefusal::windowStateChanged(Qt::WindowState state)
{
    const bool widgetRefused = window_.windowState() & kRefused;
    if (state & kRefused) {
        if (!widgetRefused)
            liftFixedSize();  // asked for: let the answer be met at its size
        return;
    }
    // Back to normal without the widget ever leaving it: the window system
    // declined the request.
    if (!widgetRefused)
        fixSizeAgain();
}

bool MaximiseRefusal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_)
        return false;
    if (event->type() == QEvent::WindowStateChange) {
        if (window_.windowState() & kRefused) {
            liftFixedSize();
            normalAfterPaint_ = true;
            window_.update();  // the paint may have come before this event
        } else {
            normalAfterPaint_ = false;
            fixSizeAgain();
        }
    } else if (event->type() == QEvent::Paint && normalAfterPaint_) {
        // A compositor takes the way back only from a window that has shown
        // itself at the size it gave (it ignores it before): so after this
        // paint has reached the screen, not at once.
        normalAfterPaint_ = false;
        QTimer::singleShot(0, this, &MaximiseRefusal::askForNormalState);
    }
    return false;
}

// Through the window, not the widget: the widget keeps its state until the
// window system has answered, and the size is fixed again only then.
void MaximiseRefusal::askForNormalState()
{
    if (QWindow* handle = window_.windowHandle())
        handle->setWindowStates(handle->windowStates() & ~kRefused);
}

void MaximiseRefusal::liftFixedSize()
{
    if (size_ == Size::Lifted)
        return;
    size_ = Size::Lifted;
    if (QLayout* layout = window_.layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void MaximiseRefusal::fixSizeAgain()
{
    if (size_ == Size::Fixed)
        return;
    size_ = Size::Fixed;
    if (QLayout* layout = window_.layout()) {
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->activate();
    }
}

}  // namespace velmora
