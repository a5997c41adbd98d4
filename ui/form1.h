#pragma once
// The main window: three labelled LED rows, the status line, Start and
// Back, the ten-key pad with C, and the File and Help menus, at fixed
// positions in a window that keeps its size. With a larger desktop font the
// window grows, the controls' rectangles by one factor and the LED rows at
// their own size, so that no text is cut; at the default font it is as
// designed. It builds the logic, binds these widgets to it as the observer
// of its controls record, LED rows and ending, tells assistive technology
// what the rows show, and owns the 100 ms timer; the logic itself lives in
// plain classes that know no widget.

#include "core/logic.h"
#include "core/spoken_rows.h"
#include "platform/help_viewer.h"
#include "platform/window_frame.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QPushButton;

namespace velmora {

class Clock;

class FocusRingStyle;
class LedRowWidget;
class LedRowsView;
class MaximiseRefusal;
class SoundPlayer;

class Form1 : public QMainWindow, private WindowControlsObserver, private EndingObserver {
    Q_OBJECT
public:
    // The client area at the default font.
    static constexpr int kClientWidth = 583;
    static constexpr int kClientHeight = 315;
    // How far a second copy opens from where the first one does, so that
    // both can be seen.
    static constexpr QPoint kBesideAnotherCopy{48, 48};

    // With a recorder, the way back to the real time is kept on disk while
    // a time slip is in force.
    Form1(Clock& clock, SoundPlayer& player, const QString& appDir,
        const RecoveryRecorder* recorder = nullptr, QWidget* parent = nullptr);
    ~Form1() override;

    // The widgets go by their names as objects (cmdStart, TenKey0 to
    // TenKey9, lblStatus, ledRow0 to ledRow2 with their captions lblRow0 to
    // lblRow2, the menu items mnuF_TimeSlip ... mnuH_About, and the help
    // window helpViewer), as tools and the program's tests find them.
    // The help document it opens.
    const QString& helpFile() const { return helpFile_; }

    Logic& logic() { return logic_; }
    WindowControls& controls() { return logic_.controls(); }
    TenKeyEntry& entry() { return logic_.entry(); }
    TimeTravel& travel() { return logic_.travel(); }
    DisplayRefresh& refresh() { return logic_.refresh(); }

    // How much larger than designed the controls are drawn for the font: 1
    // at the default font.
    double layoutScale() const { return layoutScale_; }

    // Opens the window offset from the centre, beside a first copy there.
    void openBesideAnotherCopy() { openingOffset_ = kBesideAnotherCopy; }

    // Every way the program ends goes through here: Back first if a time
    // slip is in force, and not while the system is still being asked.
    // Whether the program has ended by the time it returns.
    bool requestEnd(Ending::Way way) { return logic_.ending().request(way); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildRows(QWidget* client);
    void buildControls(QWidget* client);
    void placeControls();
    void announceRows(bool afterTick);
    void buildMenus();
    void bindControls();
    void showControls();
    void controlsChanged() override { showControls(); }
    void tick();
    void centreOnceFrameKnown();

    void endProgram() override;
    void warn(const std::string& text) override;

    // Commands.
    void startTimeSlip();
    void goBack();
    void cancelEntry();
    void exitProgram();
    void showHelp();
    void showAbout();

    Logic logic_;
    SpokenRows spoken_;
    std::unique_ptr<LedRowsView> rowsView_;
    QTimer timer1_;
    QString helpFile_;

    QWidget* client_ = nullptr;
    FocusRingStyle* focusRing_ = nullptr;  // a child, made after the client
    double layoutScale_ = 1;
    std::array<QLabel*, 3> captions_{};
    std::array<LedRowWidget*, 3> ledRows_{};
    std::array<QPushButton*, 10> tenKey_{};
    QPushButton* cmdStart_ = nullptr;
    QPushButton* cmdBack_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QAction* mnuF_TimeSlip_ = nullptr;
    QAction* mnuF_Back_ = nullptr;
    QAction* mnuF_DemoMode_ = nullptr;
    QAction* mnuF_Quiet_ = nullptr;
    QAction* mnuF_Exit_ = nullptr;
    QAction* mnuH_Help_ = nullptr;
    QAction* mnuH_About_ = nullptr;
    QPointer<HelpViewer> helpViewer_;
    MaximiseRefusal* maximiseRefusal_ = nullptr;  // made when first shown; a child
    // The first ticks after showing look for the window manager's frame;
    // after them, a move is the user's.
    int frameChecksLeft_ = 30;
    QPoint firstPosition_;  // where the window was first asked to go
    QPoint openingOffset_;  // from the centre of the screen
    std::optional<WindowOnScreen> lastPlacement_;
};

}  // namespace velmora
