#include "platform/signal_notifier.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velmora {

namespace {

// The one thing a signal handler can reach: the pipe's writing end. It is
// set only while a notifier exists.
std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSignal(int signo)
{
    const int savedErrno = errno;
    const int fd = handlerFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

Expected<std::unique_ptr<SignalNotifier>> SignalNotifier::Make(
    std::initializer_list<int> signalNumbers, QObject* parent)
{
    using Made = Expected<std::unique_ptr<SignalNotifier>>;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return Made::failure("cannot make a pipe for signals");
    int expected = -1;
    if (!handlerFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return Made::failure("only one signal notifier may exist at a time");
    }
    return std::unique_ptr<SignalNotifier>(
        new SignalNotifier(fds[0], fds[1], signalNumbers, parent));
}

SignalNotifier::SignalNotifier(
    int readFd, int writeFd, std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
    , readFd_(readFd)
    , writeFd_(writeFd)
{
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalNotifier::drain);

    for (int signo : signalNumbers) {
        struct sigaction action { };
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction old { };
        if (::sigaction(signo, &action, &old) == 0)
            previous_.emplace_back(signo, old);
    }
}

SignalNotifier::~SignalNotifier()
{
    for (const auto& [signo, old] : previous_)
        ::sigaction(signo, &old, nullptr);
    handlerFd.store(-1);
    ::close(writeFd_);
    ::close(readFd_);
}

void SignalNotifier::drain()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}

void BindPoliteEndings(QGuiApplication& app, SignalNotifier& notifier, QObject& window,
    std::function<void()> onSignal, std::function<void()> onSessionEnd)
{
    QObject::connect(
        &notifier, &SignalNotifier::received, &window, [onSignal](int) { onSignal(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
        [onSessionEnd](QSessionManager&) { onSessionEnd(); });
}

}  // namespace velmora
