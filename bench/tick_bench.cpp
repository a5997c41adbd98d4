// What one 100 ms tick costs: Velmora's main window on a fake clock with a
// silent sound player, and the baseline clock fed the same times, both on
// the platform the caller chose (offscreen for bench/run). Each tick is
// classed by what it changed; for every class the program prints the blits,
// the blitted area, the paint events and the repainted area per tick, and,
// when run under callgrind with --collect-atstart=no, dumps the instructions
// of each measured tick as "<program>.<class>". Velmora is measured twice:
// as started ("velmora") and with a time slip in force in Demo mode
// ("velmora_slipped"). Last, with Demo mode off on the fake clock, it
// measures how far from the real time Back lands.
//
// Output: one "tick <program> <class> <metric> <value>" line per figure,
// and "landing back_error_ms <worst>".

#include "baseline_window.h"
#include "core/date_fields.h"
#include "core/sound_player.h"
#include "display/led_row_widget.h"
#include "display/led_rows.h"
#include "tests/support/fake_clock.h"
#include "ui/form1.h"

#include <valgrind/callgrind.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace velmora::bench {
namespace {

// Ticks measured per class; a class seen more often is still counted.
constexpr int kMeasuredPerClass = 5;

class SilentPlayer : public SoundPlayer {
public:
    void playSync(const std::string&) override { }
};

struct Totals {
    int ticks = 0;
    long blits = 0;
    long blitArea = 0;
    long rowPaints = 0;
    long rowPaintArea = 0;
    long otherPaints = 0;
    long otherPaintArea = 0;
};

long Area(const QRegion& region)
{
    long area = 0;
    for (const QRect& r : region)
        area += static_cast<long>(r.width()) * r.height();
    return area;
}

// Counts every paint event in the application, split into the LED rows
// and all other widgets (which a row's repaint may drag in).
class PaintCounter : public QObject {
public:
    Totals* into = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The bench drives the ticks itself; the windows' own 100 ms timers,
        // which would tick on real time while callgrind runs slowly, are held off.
        if (event->type() == QEvent::Timer) {
            if (auto* timer = qobject_cast<QTimer*>(watched); timer && timer->interval() == 100)
                return true;
        }
        if (into && event->type() == QEvent::Paint) {
            const long area = Area(static_cast<QPaintEvent*>(event)->region());
            if (qobject_cast<LedRowWidget*>(watched)) {
                ++into->rowPaints;
                into->rowPaintArea += area;
            } else {
                ++into->otherPaints;
                into->otherPaintArea += area;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Counts the blits and hands them on to the widgets as the window does.
class CountingView : public LedRowsObserver {
public:
    explicit CountingView(std::array<LedRowWidget*, LedRows::kRowCount> widgets)
        : view_(widgets)
    {
    }
    Totals* into = nullptr;

    void blitted(int ledNo, Rect area) override
    {
        if (into) {
            ++into->blits;
            into->blitArea += static_cast<long>(area.w) * area.h;
        }
        view_.blitted(ledNo, area);
    }
    void cleared(int ledNo) override { view_.cleared(ledNo); }
    void showNow() override { view_.showNow(); }

private:
    LedRowsView view_;
};

// Runs ticks of one program and keeps the figures of each class.
class TickMeter {
public:
    TickMeter(const char* program, PaintCounter& paints)
        : program_(program)
        , paints_(paints)
    {
    }

    // `tick` does one tick and returns its class, or "" for one not kept.
    void run(const std::function<std::string()>& tick, Totals* blitTotals)
    {
        Totals current;
        paints_.into = &current;
        if (blitTotals)
            *blitTotals = {};
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        const std::string cls = tick();
        QCoreApplication::processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        paints_.into = nullptr;
        if (cls.empty())
            return;
        if (blitTotals) {
            current.blits = blitTotals->blits;
            current.blitArea = blitTotals->blitArea;
        }
        Totals& sum = classes_[cls];
        if (sum.ticks >= kMeasuredPerClass)
            return;
        ++sum.ticks;
        sum.blits += current.blits;
        sum.blitArea += current.blitArea;
        sum.rowPaints += current.rowPaints;
        sum.rowPaintArea += current.rowPaintArea;
        sum.otherPaints += current.otherPaints;
        sum.otherPaintArea += current.otherPaintArea;
        const std::string name = std::string(program_) + "." + cls;
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    }

    void print() const
    {
        for (const auto& [cls, t] : classes_) {
            const double n = t.ticks;
            std::printf("tick %s %s ticks %d\n", program_, cls.c_str(), t.ticks);
            std::printf("tick %s %s blits %.1f\n", program_, cls.c_str(), t.blits / n);
            std::printf("tick %s %s blit_area %.0f\n", program_, cls.c_str(), t.blitArea / n);
            std::printf("tick %s %s row_paints %.1f\n", program_, cls.c_str(), t.rowPaints / n);
            std::printf(
                "tick %s %s row_paint_area %.0f\n", program_, cls.c_str(), t.rowPaintArea / n);
            std::printf("tick %s %s other_paints %.1f\n", program_, cls.c_str(), t.otherPaints / n);
            std::printf(
                "tick %s %s other_paint_area %.0f\n", program_, cls.c_str(), t.otherPaintArea / n);
        }
    }

private:
    const char* program_;
    PaintCounter& paints_;
    std::map<std::string, Totals> classes_;
};

// A tick outside the measurement, with its paints done as a measured one's are.
void Untimed(const std::function<std::string()>& tick)
{
    tick();
    QCoreApplication::processEvents();
}

// Keys a month on the window's ten keys and presses Start.
void SlipToMonth(Form1& window, int month)
{
    window.findChild<QPushButton*>(QStringLiteral("TenKey%1").arg(month / 10))->click();
    window.findChild<QPushButton*>(QStringLiteral("TenKey%1").arg(month % 10))->click();
    window.findChild<QPushButton*>("cmdStart")->click();
}

void MeasureVelmora(PaintCounter& paints, bool slipped)
{
    // A quarter second past the whole second: no tick, 100 ms apart, falls
    // on the very start of a second.
    FakeClock clock(JoinDateTime(2026, 12, 16, 12, 0, 0) + 0.25 * FakeClock::kSecond);
    SilentPlayer player;
    Form1 window(clock, player, QCoreApplication::applicationDirPath());

    // The rows report to the window's own view; the bench puts a counting
    // one in its place that forwards to the same three widgets.
    CountingView counter({window.findChild<LedRowWidget*>("ledRow0"),
        window.findChild<LedRowWidget*>("ledRow1"), window.findChild<LedRowWidget*>("ledRow2")});
    Totals blits;
    window.logic().rows().setObserver(&counter);
    counter.into = &blits;

    window.show();
    QCoreApplication::processEvents();

    TickMeter meter(slipped ? "velmora_slipped" : "velmora", paints);
    DateFields before = window.travel().PresentTime();
    auto tick = [&]() -> std::string {
        clock.advanceSeconds(0.1);
        window.refresh().Tick();
        const DateFields after = window.travel().PresentTime();
        const bool newSecond = after.Second != before.Second;
        const bool newDay = after.Day != before.Day;
        before = after;
        if (newDay)
            return "rollover";
        if (newSecond)
            return "second";
        return window.refresh().BlinkCount() == 5 ? "colon_off" : "idle";
    };

    // The first ticks draw every field from blank and warm up the painting.
    for (int i = 0; i < 30; ++i) {
        Untimed(tick);
        if (slipped && i == 0) {
            // In Demo mode, as bench/run's slipped window: only the display slips.
            SlipToMonth(window, window.travel().PresentTime().Month == 4 ? 5 : 4);
            if (!window.travel().Slipped())
                std::fprintf(stderr, "tick_bench: the time slip did not happen\n");
            Untimed(tick);
        }
    }
    for (int i = 0; i < 60; ++i)
        meter.run(tick, &blits);

    // Midnights: jump to 23:59:58 of the next day, let two seconds pass.
    for (int day = 0; day < kMeasuredPerClass; ++day) {
        const DateFields now = window.travel().PresentTime();
        const DateValue target = JoinDateTime(now.Year, now.Month, now.Day + 1, 23, 59, 58)
            + 0.25 * FakeClock::kSecond;
        clock.advanceSeconds((target - window.travel().PresentDate()) / FakeClock::kSecond - 0.1);
        Untimed(tick);
        for (int i = 0; i < 20; ++i)
            meter.run(tick, &blits);
    }
    meter.print();
    counter.into = nullptr;
    window.logic().rows().setObserver(nullptr);
}

// Where Back lands on the fake clock, out of Demo mode, in the ways the
// clock can be troubled meanwhile; the worst error in milliseconds.
double BackLandingErrorMs()
{
    struct Trouble {
        double authorizeSeconds;  // a password prompt at Back
        double othersStep;  // another program steps the clock
        double suspendSeconds;
    };
    const Trouble troubles[] = {{0, 0, 0}, {4, 0, 0}, {0, 300.4, 0}, {15, -3.7, 8 * 3600}};
    double worst = 0;
    for (const Trouble& t : troubles) {
        FakeClock clock(JoinDateTime(2026, 12, 16, 12, 0, 0) + 0.437 * FakeClock::kSecond);
        SilentPlayer player;
        Form1 window(clock, player, QCoreApplication::applicationDirPath());
        window.findChild<QAction*>("mnuF_DemoMode")->trigger();  // off: the fake clock is set
        window.refresh().Tick();
        SlipToMonth(window, window.travel().PresentTime().Month == 4 ? 5 : 4);
        clock.advanceSeconds(61.3 + t.suspendSeconds);
        clock.stepByOthers(t.othersStep);
        clock.secondsBeforeMove = t.authorizeSeconds;
        window.findChild<QPushButton*>("cmdBack")->click();
        const bool back = !window.travel().Slipped() && clock.settings.size() == 2;
        const double error = back
            ? std::abs(static_cast<double>(clock.clockUtc() - clock.trueUtc())) / 1000.0
            : 1e9;
        worst = std::max(worst, error);
    }
    return worst;
}

void MeasureBaseline(PaintCounter& paints)
{
    BaselineWindow window;
    window.show();
    QCoreApplication::processEvents();

    TickMeter meter("baseline", paints);
    QDateTime now(QDate(2026, 12, 16), QTime(12, 0, 0, 250));
    QString before;
    QDate beforeDay = now.date();
    auto tick = [&]() -> std::string {
        now = now.addMSecs(100);
        window.showTime(now);
        const QString after = window.label()->text();
        const bool changed = after != before;
        const bool newDay = now.date() != beforeDay;
        before = after;
        beforeDay = now.date();
        if (newDay)
            return "rollover";
        return changed ? "second" : "idle";
    };
    for (int i = 0; i < 30; ++i)
        Untimed(tick);
    for (int i = 0; i < 60; ++i)
        meter.run(tick, nullptr);
    for (int day = 0; day < kMeasuredPerClass; ++day) {
        now = QDateTime(now.date().addDays(1), QTime(23, 59, 58, 150));
        Untimed(tick);
        for (int i = 0; i < 20; ++i)
            meter.run(tick, nullptr);
    }
    meter.print();
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velmora::bench::PaintCounter paints;
    app.installEventFilter(&paints);
    velmora::bench::MeasureVelmora(paints, false);
    velmora::bench::MeasureVelmora(paints, true);
    velmora::bench::MeasureBaseline(paints);
    std::printf("landing back_error_ms %.3f\n", velmora::bench::BackLandingErrorMs());
    std::printf("tick under_callgrind %d\n", RUNNING_ON_VALGRIND ? 1 : 0);
    return 0;
}
