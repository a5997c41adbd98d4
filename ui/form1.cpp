#include "ui/form1.h"

#include "core/demo_mode.h"
#include "display/led_row_widget.h"
#include "platform/help_viewer.h"
#include "platform/window_frame.h"
#include "ui/focus_ring_style.h"
#include "ui/maximise_refusal.h"
#include "ui/window_icon.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

#include <cstdio>

namespace velmora {

namespace {

constexpr int kKeySize = 25;
constexpr int kKeyColumns[3] = {488, 512, 536};
constexpr int kKeyRows[4] = {216, 240, 264, 288};

// The designed layout, at the default font: each row's caption in a band
// of 16 pixels above it, the rows 72 pixels apart, and the controls below.
constexpr int kCaptionBand = 16;
constexpr int kRowPitch = 72;
constexpr int kControlsTop = 3 * kRowPitch;
constexpr QRect kStatusRect{8, 224, 465, 33};
constexpr QRect kStartRect{312, 280, 73, 25};
constexpr QRect kBackRect{400, 280, 73, 25};
// The font the layout was designed for, and the captions' size, 6 points
// at its 9.
constexpr double kDesignPoints = 9;
constexpr double kCaptionPoints = 6;

// The names and descriptions assistive technology gives the three rows.
constexpr const char* kRowNames[3] = {"Present time", "Destination time", "Real time"};
constexpr const char* kRowDescriptions[3] = {
    "The time the computer's clock shows.",
    "The destination, keyed month first on the ten-key pad: month, day, year, hour, minute, "
    "second.",
    "The real time, kept while the clock is away.",
};
constexpr const char* kStartDemo = "Demo mode: a time slip changes only the display.";
constexpr const char* kStartReal = "Sets the computer's clock to the destination.";

QString StatusCaption(const std::string& text)
{
    // The status texts break their lines the classic way, with CR LF.
    return QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Whether the label's word-wrapped text needs more room than the label has.
bool IsCut(const QLabel& label)
{
    const QRect room = label.contentsRect();
    const QRect needed = label.fontMetrics().boundingRect(
        QRect(room.topLeft(), QSize(room.width(), QWIDGETSIZE_MAX)),
        static_cast<int>(label.alignment()) | Qt::TextWordWrap, label.text());
    return needed.height() > room.height() || needed.width() > room.width();
}

}  // namespace

Form1::Form1(Clock& clock, SoundPlayer& player, const QString& appDir,
    const RecoveryRecorder* recorder, QWidget* parent)
    : QMainWindow(parent)
    , logic_(clock, player, appDir.toStdString(), recorder)
    , spoken_(logic_.refresh(), logic_.entry(), logic_.line())
    , helpFile_(QString::fromStdString(WithTrailingSlash(appDir.toStdString()) + "VELMORA.HLP"))
{
    setWindowTitle(QStringLiteral("Velmora"));
    setWindowIcon(WindowIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = new QWidget(this);
    client_ = client;
    focusRing_ = new FocusRingStyle;
    focusRing_->setParent(this);
    client->setAutoFillBackground(true);
    QPalette black = client->palette();
    black.setColor(QPalette::Window, Qt::black);
    client->setPalette(black);
    setCentralWidget(client);

    buildRows(client);
    buildControls(client);
    placeControls();
    buildMenus();
    bindControls();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    logic_.ending().setObserver(this);

    // A single shot, started again when a tick ends: ticks never overlap,
    // and the next one comes a full interval after the last one ended.
    timer1_.setSingleShot(true);
    timer1_.setInterval(DisplayRefresh::kTickMs);
    connect(&timer1_, &QTimer::timeout, this, &Form1::tick);
    timer1_.start();
}

Form1::~Form1()
{
    // The help window has no parent, so that it is a window of its own.
    delete helpViewer_;
    logic_.ending().setObserver(nullptr);
    logic_.controls().setObserver(nullptr);
    logic_.rows().setObserver(nullptr);
}

void Form1::buildRows(QWidget* client)
{
    static constexpr const char* kCaptions[3] = {"PRESENT TIME", "DESTINATION TIME", "REAL TIME"};
    for (int led = 0; led < LedRows::kRowCount; ++led) {
        auto* label = new QLabel(QString::fromLatin1(kCaptions[led]), client);
        label->setStyleSheet(QStringLiteral("color: white; background: black;"));
        label->setObjectName(QStringLiteral("lblRow%1").arg(led));
        captions_[led] = label;

        auto* row = new LedRowWidget(logic_.rows(), led, client);
        row->setStyle(focusRing_);
        row->setAccessibleName(QString::fromLatin1(kRowNames[led]));
        row->setAccessibleDescription(QString::fromLatin1(kRowDescriptions[led]));
        row->setWordsSource([this, led] { return QString::fromStdString(spoken_.Words(led)); });
        // The caption names the row for assistive technology too.
        label->setBuddy(row);
        row->setObjectName(QStringLiteral("ledRow%1").arg(led));
        ledRows_[led] = row;
    }
    rowsView_ = std::make_unique<LedRowsView>(ledRows_);
    logic_.rows().setObserver(rowsView_.get());
}

void Form1::buildControls(QWidget* client)
{
    lblStatus_ = new QLabel(client);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setStyleSheet(QStringLiteral("color: #00ff00; background: black;"));
    lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatus_->setWordWrap(true);
    // It may show a path or a message from elsewhere: never as markup.
    lblStatus_->setTextFormat(Qt::PlainText);

    auto button = [this, client](const QString& text) {
        auto* b = new QPushButton(text, client);
        b->setAutoDefault(false);
        b->setStyle(focusRing_);
        return b;
    };
    cmdStart_ = button(QStringLiteral("Start"));
    cmdStart_->setObjectName(QStringLiteral("cmdStart"));
    cmdBack_ = button(QStringLiteral("Back"));
    cmdBack_->setObjectName(QStringLiteral("cmdBack"));

    for (int digit = 0; digit <= 9; ++digit) {
        tenKey_[digit] = button(QString::number(digit));
        tenKey_[digit]->setObjectName(QStringLiteral("TenKey%1").arg(digit));
        connect(tenKey_[digit], &QPushButton::clicked, this, [this, digit] {
            entry().Click(static_cast<std::int16_t>(digit));
            announceRows(false);
        });
    }
    cmdCancel_ = button(QStringLiteral("C"));
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_->setAccessibleName(QStringLiteral("Clear"));

    connect(cmdStart_, &QPushButton::clicked, this, &Form1::startTimeSlip);
    connect(cmdBack_, &QPushButton::clicked, this, &Form1::goBack);
    connect(cmdCancel_, &QPushButton::clicked, this, &Form1::cancelEntry);

    // Tab runs through the ten keys in digit order, then Start, C and Back,
    // then the three rows, where a screen reader reads what they show.
    QWidget* previous = tenKey_[0];
    for (QWidget* next : {static_cast<QWidget*>(tenKey_[1]), static_cast<QWidget*>(tenKey_[2]),
             static_cast<QWidget*>(tenKey_[3]), static_cast<QWidget*>(tenKey_[4]),
             static_cast<QWidget*>(tenKey_[5]), static_cast<QWidget*>(tenKey_[6]),
             static_cast<QWidget*>(tenKey_[7]), static_cast<QWidget*>(tenKey_[8]),
             static_cast<QWidget*>(tenKey_[9]), static_cast<QWidget*>(cmdStart_),
             static_cast<QWidget*>(cmdCancel_), static_cast<QWidget*>(cmdBack_),
             static_cast<QWidget*>(ledRows_[0]), static_cast<QWidget*>(ledRows_[1]),
             static_cast<QWidget*>(ledRows_[2])}) {
        setTabOrder(previous, next);
        previous = next;
    }
    tenKey_[0]->setFocus();
}

// Everything at its designed place when the font is the default; with a
// larger one, every control's rectangle grows as the font does, and at
// least enough for the status line's two lines, so that the texts keep the
// room they were designed with; the rows keep their size, centred.
void Form1::placeControls()
{
    const double points = QFontInfo(client_->font()).pointSizeF();
    const QRect twoLines = QFontMetrics(client_->font())
                               .boundingRect(QRect(0, 0, kStatusRect.width(), QWIDGETSIZE_MAX),
                                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("X\nX"));
    layoutScale_
        = std::max({1.0, points / kDesignPoints, (twoLines.height() + 1.0) / kStatusRect.height()});
    const double s = layoutScale_;

    QFont small = client_->font();
    small.setPointSizeF(std::max(kCaptionPoints, points * kCaptionPoints / kDesignPoints));
    int band = kCaptionBand;
    for (QLabel* caption : captions_) {
        caption->setFont(small);
        caption->adjustSize();
        band = std::max(band, caption->height());
    }
    const int pitch = band + (kRowPitch - kCaptionBand);
    const int controlsTop = 3 * pitch;
    const int width = qRound(kClientWidth * s);
    const int rowsLeft = (width - kClientWidth) / 2;
    for (int led = 0; led < LedRows::kRowCount; ++led) {
        captions_[led]->move(rowsLeft, pitch * led);
        ledRows_[led]->move(rowsLeft, pitch * led + band);
    }

    // A designed rectangle below the rows, its edges scaled.
    const auto place = [&](QWidget* widget, QRect designed) {
        const int left = qRound(designed.left() * s);
        const int right = qRound((designed.left() + designed.width()) * s);
        const int top = controlsTop + qRound((designed.top() - kControlsTop) * s);
        const int bottom
            = controlsTop + qRound((designed.top() + designed.height() - kControlsTop) * s);
        widget->setGeometry(left, top, right - left, bottom - top);
    };
    place(lblStatus_, kStatusRect);
    place(cmdStart_, kStartRect);
    place(cmdBack_, kBackRect);
    for (int digit = 0; digit <= 9; ++digit) {
        // 7 8 9 / 4 5 6 / 1 2 3 from the top; 0 spans two columns below.
        const int row = digit == 0 ? 3 : 2 - (digit - 1) / 3;
        const int column = digit == 0 ? 0 : (digit - 1) % 3;
        const int keyWidth = digit == 0 ? 2 * kKeySize - 1 : kKeySize;
        place(tenKey_[digit], QRect(kKeyColumns[column], kKeyRows[row], keyWidth, kKeySize));
    }
    place(cmdCancel_, QRect(kKeyColumns[2], kKeyRows[3], kKeySize, kKeySize));
    client_->setFixedSize(width, controlsTop + qRound((kClientHeight - kControlsTop) * s));
}

// Only when someone listens; the destination at every click, the present
// and the real time after a tick has drawn them.
void Form1::announceRows(bool afterTick)
{
    if (!QAccessible::isActive())
        return;
    const SpokenRows::Rows changed = spoken_.Changed(afterTick);
    for (int led = 0; led < LedRows::kRowCount; ++led)
        if (changed[led])
            ledRows_[led]->announceWords();
}

void Form1::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    mnuF_TimeSlip_ = file->addAction(tr("&Time Slip"), this, &Form1::startTimeSlip);
    mnuF_Back_ = file->addAction(tr("&Back"), this, &Form1::goBack);
    mnuF_DemoMode_ = file->addAction(tr("&Demo mode"));
    mnuF_DemoMode_->setCheckable(true);
    connect(mnuF_DemoMode_, &QAction::triggered, this, [this] { ToggleDemoMode(controls()); });
    mnuF_Quiet_ = file->addAction(tr("&Quiet"));
    mnuF_Quiet_->setCheckable(true);
    connect(mnuF_Quiet_, &QAction::triggered, this,
        [this] { controls().toggle(CheckMark::mnuF_Quiet); });
    file->addSeparator();
    mnuF_Exit_ = file->addAction(tr("E&xit"), this, &Form1::exitProgram);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    mnuH_Help_ = help->addAction(tr("&Help"), this, &Form1::showHelp);
    mnuH_Help_->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    mnuH_About_ = help->addAction(tr("&About"), this, &Form1::showAbout);
    // Named as the program names them, so that tools and tests find them.
    mnuF_TimeSlip_->setObjectName(QStringLiteral("mnuF_TimeSlip"));
    mnuF_Back_->setObjectName(QStringLiteral("mnuF_Back"));
    mnuF_DemoMode_->setObjectName(QStringLiteral("mnuF_DemoMode"));
    mnuF_Quiet_->setObjectName(QStringLiteral("mnuF_Quiet"));
    mnuF_Exit_->setObjectName(QStringLiteral("mnuF_Exit"));
    mnuH_Help_->setObjectName(QStringLiteral("mnuH_Help"));
    mnuH_About_->setObjectName(QStringLiteral("mnuH_About"));
}

void Form1::bindControls()
{
    controls().setObserver(this);
    showControls();
}

// Makes every widget show what the controls record says.
void Form1::showControls()
{
    cmdStart_->setEnabled(controls().available(Control::cmdStart));
    cmdCancel_->setEnabled(controls().available(Control::cmdCancel));
    cmdBack_->setEnabled(controls().available(Control::cmdBack));
    mnuF_TimeSlip_->setEnabled(controls().available(Control::mnuF_TimeSlip));
    mnuF_Back_->setEnabled(controls().available(Control::mnuF_Back));
    mnuF_DemoMode_->setEnabled(controls().available(Control::mnuF_DemoMode));
    mnuF_DemoMode_->setChecked(controls().checked(CheckMark::mnuF_DemoMode));
    // Said when Start is reached, so that nobody sets the clock unawares.
    const QString startSays = QString::fromLatin1(
        controls().checked(CheckMark::mnuF_DemoMode) ? kStartDemo : kStartReal);
    if (cmdStart_->accessibleDescription() != startSays)
        cmdStart_->setAccessibleDescription(startSays);
    mnuF_Quiet_->setChecked(controls().checked(CheckMark::mnuF_Quiet));
    lblStatus_->setText(StatusCaption(controls().status()));
    // The label holds two lines; a longer text can still be read in full in
    // the tool tip, shown only when the text is cut. A tool tip would take
    // markup, so it gets the text escaped.
    const QString status = lblStatus_->text();
    lblStatus_->setToolTip(!IsCut(*lblStatus_)
            ? QString()
            : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                  .arg(status.toHtmlEscaped()));
}

void Form1::tick()
{
    refresh().Tick();
    announceRows(true);
    if (frameChecksLeft_ > 0 && isVisible()) {
        --frameChecksLeft_;
        centreOnceFrameKnown();
    }
    timer1_.start();
}

void Form1::endProgram()
{
    QCoreApplication::exit(0);
}

void Form1::warn(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

void Form1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (!maximiseRefusal_)
        maximiseRefusal_ = new MaximiseRefusal(*this);
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center() + openingOffset_);
        move(frame.topLeft());
        firstPosition_ = geometry().topLeft();
    }
    refresh().Paint();
}

// The window manager puts its frame round the window only after it is
// shown, so the first centring is the window's without its title bar and
// borders. Centred again, once, when the frame is known and the window
// manager has placed the window: the same frame on two ticks in a row.
void Form1::centreOnceFrameKnown()
{
    const std::optional<WindowOnScreen> placed = FrameOnScreen(*this);
    const std::optional<WindowOnScreen> before = std::exchange(lastPlacement_, placed);
    QWindow* handle = windowHandle();
    QScreen* s = screen();
    if (!placed || placed != before || placed->frame.size() == size() || !handle || !s)
        return;
    frameChecksLeft_ = 0;
    QRect centred = placed->frame;
    centred.moveCenter(s->availableGeometry().center() + openingOffset_);
    const QPoint frameToClient = placed->client - placed->frame.topLeft();
    // Most window managers take a position as the window's own corner; one
    // that took it as its frame's put the window lower and further right by
    // exactly the frame, and is asked the same way again.
    const bool tookFrameCorner = placed->client - firstPosition_ == frameToClient;
    handle->setPosition(tookFrameCorner ? centred.topLeft() : centred.topLeft() + frameToClient);
}

void Form1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        refresh().Paint();
    // The desktop's font changed while the program runs.
    if (event->type() == QEvent::FontChange && client_)
        placeControls();
}

// The window stays open while the clock cannot be brought back yet; the
// program then ends when the answer comes, or stays to say why not.
void Form1::closeEvent(QCloseEvent* event)
{
    if (requestEnd(Ending::Way::Window))
        event->accept();
    else
        event->ignore();
}

}  // namespace velmora
