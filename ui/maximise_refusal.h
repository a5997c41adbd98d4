#pragma once
// Keeps a fixed-size window out of the maximised and full-screen states,
// whoever asks for them: a title bar that Qt draws itself (on Wayland) has
// a maximise button whatever the window's flags say, and a compositor that
// is asked must be answered at the size it gives, or it ends the program.
// So the fixed size is lifted for just as long as the compositor's answer
// takes, the window goes back to its normal state at once, and the size is
// fixed again. It sets no size of its own and knows nothing of the contents.

#include <QObject>

class QWidget;

namespace velmora {

class MaximiseRefusal : public QObject {
    Q_OBJECT

public:
    // `window` is a created top-level widget whose layout fixes its size.
    explicit MaximiseRefusal(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Size { Fixed, Lifted };

    void windowStateChanged(Qt::WindowState state);
    void askForNormalState();
    void liftFixedSize();
    void fixSizeAgain();

    QWidget& window_;
    Size size_ = Size::Fixed;
    bool normalAfterPaint_ = false;
};

}  // namespace velmora
