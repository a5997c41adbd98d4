/*
 * Builds the window once, then sends both the timer's ticks and direct calls through the one
 * method that formats a time into the label, so a caller can feed it times of its own.
 */
#include "baseline_window.h"

#include <QLabel>
#include <QMenuBar>

namespace velmora::bench {

BaselineWindow::BaselineWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Baseline clock"));

    label_ = new QLabel(this);
    label_->setFixedSize(kClientWidth, kClientHeight);
    label_->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its own background, and the black set below would not
    // show.
    label_->setAutoFillBackground(true);
    QPalette colours = label_->palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::red);
    label_->setPalette(colours);
    // Large and bold, so that the strokes hold pure red pixels, not only
    // anti-aliased edges.
    QFont big = label_->font();
    big.setPixelSize(40);
    big.setBold(true);
    label_->setFont(big);
    setCentralWidget(label_);

    menuBar()->addMenu(tr("&File"))->addAction(tr("E&xit"), this, &QWidget::close);
    menuBar()->addMenu(tr("&Help"))->addAction(tr("&About"));

    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { showTime(QDateTime::currentDateTime()); });
    // Fills the label before the first timeout, so the first frame already holds text.
    showTime(QDateTime::currentDateTime());
    timer_.start();
}

void BaselineWindow::showTime(const QDateTime& now)
{
    // The format stops at seconds, so ticks at 12:00:00.250 and 12:00:00.350 give the same text.
    label_->setText(now.toString(QStringLiteral("MMM dd yyyy  hh:mm:ss")));
}

}  // namespace velmora::bench
