// Where Back lands when the time service makes the user wait 4 s at each
// password prompt: the real Form1, Demo mode off, talking to the fake time
// service on a private bus (a dbus-daemon of its own). The fake moves no
// clock; the clock the program reads is the system clock plus every
// relative setting the service's log shows it took, so the error after
// Back is the sum of those settings. Nothing here sets any clock.
//
// Usage: bench_back_service DBUS_CONFIG FAKE_TIMEDATED
// Output: "landing back_service_error_ms <error>", or a reason on stderr
// and exit status 2.

#include "core/sound_player.h"
#include "tests/support/service_moved_clock.h"
#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace velmora;

constexpr int kStartMs = 10'000;
constexpr int kGuardMs = 60'000;
constexpr const char* kAuthorizeMs = "4000";

class SilentPlayer : public SoundPlayer {
public:
    void playSync(const std::string&) override { }
};

[[noreturn]] void Fail(const char* why)
{
    std::fprintf(stderr, "bench_back_service: %s\n", why);
    std::exit(2);
}

// Runs the event loop until the window's errand has ended.
void Settle(Form1& window)
{
    QElapsedTimer guard;
    guard.start();
    while (window.travel().Busy() && guard.elapsed() < kGuardMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (window.travel().Busy())
        Fail("the time service did not answer");
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        Fail("usage: bench_back_service DBUS_CONFIG FAKE_TIMEDATED");
    QTemporaryDir dir;
    QProcess daemon;
    daemon.start("dbus-daemon",
        {QStringLiteral("--config-file=%1").arg(argv[1]), "--print-address", "--nofork"});
    if (!daemon.waitForReadyRead(kStartMs))
        Fail("dbus-daemon did not start");
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench"));
    const QString log = dir.filePath("calls.log");
    QProcess service;
    service.start(QString::fromLocal8Bit(argv[2]),
        {"--address", address, "--log", log, "--ntp", "--auth-delay-ms", kAuthorizeMs});
    for (int waited = 0; !bus.interface()->isServiceRegistered("org.freedesktop.timedate1");
         waited += 20) {
        if (waited > kStartMs)
            Fail("the fake time service did not appear");
        QThread::msleep(20);
    }

    double errorMs = 0;
    {
        test::ServiceMovedClock clock(bus, log);
        SilentPlayer player;
        Form1 window(clock, player, QCoreApplication::applicationDirPath());
        window.findChild<QAction*>("mnuF_DemoMode")->trigger();  // off: the service is asked
        for (char digit : std::string("07041990"))
            window.findChild<QPushButton*>(QStringLiteral("TenKey%1").arg(digit - '0'))->click();
        window.findChild<QPushButton*>("cmdStart")->click();
        Settle(window);
        if (!window.travel().Slipped())
            Fail("the time slip did not happen");
        QThread::msleep(1300);
        window.findChild<QPushButton*>("cmdBack")->click();
        Settle(window);
        if (window.travel().Slipped())
            Fail("Back did not happen");
        errorMs = std::abs(static_cast<double>(test::ServiceMovedUs(log))) / 1000.0;
    }
    service.terminate();
    service.waitForFinished(kStartMs);
    daemon.terminate();
    daemon.waitForFinished(kStartMs);
    std::printf("landing back_service_error_ms %.3f\n", errorMs);
    return 0;
}
