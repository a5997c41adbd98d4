// Times a program's start-up to its first painted frame on the X display
// in DISPLAY: it waits for a screen with no red on it, starts the program,
// grabs the whole screen every few milliseconds until pure red pixels
// appear (the lit LEDs of PRESENT TIME, or the baseline clock's red text),
// prints the milliseconds from the exec to that grab, and ends the program.
// The program itself is not changed or told anything.
//
// Usage: bench_first_frame PROGRAM [ARGS...]

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

constexpr int kMinRedPixels = 50;
constexpr int kTimeoutMs = 30000;
constexpr auto kPollPause = std::chrono::milliseconds(2);

bool ScreenShowsRed(QScreen* screen)
{
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 && ++red >= kMinRedPixels)
                return true;
        }
    }
    return false;
}

bool WaitFor(QScreen* screen, bool red, QElapsedTimer& clock)
{
    while (ScreenShowsRed(screen) != red) {
        if (clock.elapsed() > kTimeoutMs)
            return false;
        std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    char** childArgv = argv + 1;
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();

    QElapsedTimer settle;
    settle.start();
    if (!WaitFor(screen, false, settle)) {
        std::fprintf(stderr, "first_frame: the screen never cleared\n");
        return 1;
    }

    QElapsedTimer clock;
    pid_t pid = 0;
    clock.start();
    if (posix_spawn(&pid, childArgv[0], nullptr, nullptr, childArgv, environ) != 0) {
        std::fprintf(stderr, "first_frame: cannot start %s\n", childArgv[0]);
        return 1;
    }
    const bool seen = WaitFor(screen, true, clock);
    const double ms = clock.nsecsElapsed() / 1e6;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!seen) {
        std::fprintf(
            stderr, "first_frame: %s showed no red within %d ms\n", childArgv[0], kTimeoutMs);
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
