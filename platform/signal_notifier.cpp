#include "platform/signal_notifier.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace velmora {

namespace {

// The one thing a signal handler can reach: the pipe's writing end. It is
// set only while a notifier exists.
std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// What the handler writes for one signal. A pipe writes up to PIPE_BUF
// bytes at once, so records never interleave and reads get whole ones.
struct Record {
    std::int32_t signo;
    std::int32_t code;  // si_code
    std::int32_t pid;  // si_pid
};
static_assert(sizeof(Record) <= PIPE_BUF);

extern "C" void OnSignal(int signo, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    const int fd = handlerFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const Record record{signo, info ? info->si_code : SI_KERNEL, info ? info->si_pid : 0};
        // A full pipe already holds a wake-up; losing this record loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(fd, &record, sizeof record);
    }
    errno = savedErrno;
}

// kill(2) and sigqueue(3), and tgkill(2), which raise(3) uses. The
// terminal's signals and the kernel's own come as SI_KERNEL.
bool SentByProcess(int code)
{
    return code == SI_USER || code == SI_QUEUE || code == SI_TKILL;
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
        action.sa_sigaction = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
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

bool SignalNotifier::handles(int signo) const
{
    return std::any_of(previous_.begin(), previous_.end(),
        [signo](const auto& handled) { return handled.first == signo; });
}

void SignalNotifier::deliverPending()
{
    drain();
}

void SignalNotifier::drain()
{
    Record records[16];
    for (;;) {
        const ssize_t n = ::read(readFd_, records, sizeof records);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(Record)); ++i) {
            const Record& record = records[i];
            const bool byProcess = SentByProcess(record.code);
            emit received(record.signo);
            emit arrived({record.signo, byProcess, byProcess ? record.pid : 0});
        }
    }
}

}  // namespace velmora
