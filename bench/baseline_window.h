#pragma once
// The plain Qt clock that the benchmarks measure Velmora against: a window
// with the same client size and a menu bar, whose 100 ms timer sets one
// QLabel to the date and time. It draws its text red on black, as the
// PRESENT TIME row does, so that one watcher finds the first frame of both.
// It does nothing else: no rows, no keys, no sounds.

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>

class QLabel;

namespace velmora::bench {

class BaselineWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 583;
    static constexpr int kClientHeight = 315;
    static constexpr int kTickMs = 100;

    explicit BaselineWindow(QWidget* parent = nullptr);

    // What one tick does, for a given time; the timer passes the present.
    void showTime(const QDateTime& now);

    QLabel* label() const { return label_; }

private:
    QLabel* label_ = nullptr;
    QTimer timer_;
};

}  // namespace velmora::bench
