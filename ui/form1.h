#pragma once
// The main window: three labelled LED rows, the status line, Start and
// Back, the ten-key pad with C, and the File and Help menus, at fixed
// positions in a window that keeps its size. It binds these widgets to the
// logic (entry, time slip, display refresh) and owns the 100 ms timer; the
// logic itself lives in plain classes that know no widget.

#include "core/ending.h"
#include "core/sound_cues.h"
#include "core/ten_key_entry.h"
#include "core/time_travel.h"
#include "core/window_controls.h"
#include "core/display_refresh.h"
#include "display/glyphs/glyph_sheets.h"
#include "display/led_rows.h"
#include "platform/help_viewer.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QPushButton;

namespace velmora {

class Clock;

class LedRowWidget;
class LedRowsView;
class SoundPlayer;

class Form1 : public QMainWindow, private WindowControlsObserver {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 583;
    static constexpr int kClientHeight = 315;

    Form1(Clock& clock, SoundPlayer& player, const QString& appDir, QWidget* parent = nullptr);
    ~Form1() override;

    // The widgets and the logic, for the program's own tests.
    QPushButton* tenKey(int digit) const { return tenKey_.at(digit); }
    QPushButton* cmdStart() const { return cmdStart_; }
    QPushButton* cmdBack() const { return cmdBack_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QAction* action(Control c) const;
    QAction* mnuF_Quiet() const { return mnuF_Quiet_; }
    QAction* mnuF_Exit() const { return mnuF_Exit_; }
    QAction* mnuH_Help() const { return mnuH_Help_; }
    QAction* mnuH_About() const { return mnuH_About_; }
    QLabel* lblStatus() const { return lblStatus_; }
    LedRowWidget* picDate(int ledNo) const { return picDate_.at(ledNo); }
    HelpViewer* helpViewer() const { return helpViewer_; }
    const QString& helpFile() const { return helpFile_; }

    WindowControls& controls() { return controls_; }
    TenKeyEntry& entry() { return entry_; }
    TimeTravel& travel() { return travel_; }
    DisplayRefresh& refresh() { return refresh_; }
    const LedRows& rows() const { return rows_; }

    // Every way the program ends goes through here: Back first if a time
    // slip is in force, and not while the system is still being asked.
    // Whether the program has ended by the time it returns.
    bool requestEnd(Ending::Way way) { return ending_.request(way); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildRows(QWidget* client);
    void buildControls(QWidget* client);
    void buildMenus();
    void bindControls();
    void showControls();
    void controlsChanged() override { showControls(); }
    void tick();

    // Commands.
    void startTimeSlip();
    void goBack();
    void cancelEntry();
    void exitProgram();
    void showHelp();
    void showAbout();

    std::unique_ptr<LedRowsView> rowsView_;
    WindowControls controls_;
    GlyphSheets sheets_;
    LedRows rows_;
    SoundCues cues_;
    TenKeyEntry entry_;
    TimeTravel travel_;
    DisplayRefresh refresh_;
    Ending ending_;
    QTimer timer1_;
    QString helpFile_;

    std::array<LedRowWidget*, 3> picDate_{};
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
};

}  // namespace velmora
