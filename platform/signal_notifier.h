#pragma once
// Turns the termination signals SIGTERM, SIGINT, SIGHUP and SIGQUIT (or the
// ones given) into a Qt signal on the thread that made the notifier, so the
// program can go back to the real time and quit in an orderly way. The
// handler only writes the signal's number and origin into a pipe (the
// self-pipe way); all the work happens when the event loop reads it. One
// notifier at a time; the old handlers come back when it is destroyed.
// QtCore only, so that the terminal's front needs no GUI library; the
// window ties it to its way out in platform/polite_endings.h.

#include "core/result.h"

#include <QObject>

#include <initializer_list>
#include <memory>
#include <vector>

#include <csignal>

#include <sys/types.h>

class QSocketNotifier;

namespace velmora {

// Where a signal came from: a process that sent it (kill, sigqueue,
// tgkill), or the kernel, which is how a terminal's Ctrl-C, Ctrl-\ and
// hang-up reach the foreground job.
struct SignalArrival {
    int signo = 0;
    bool sentByProcess = false;
    pid_t sender = 0;  // the sending process, when sentByProcess
};

class SignalNotifier : public QObject {
    Q_OBJECT
public:
    // The notifier, or why there can be none: no pipe to be had, or another
    // notifier still in place. SIGQUIT is an ending like the others: left to
    // its default, a Ctrl-\ in the terminal that started the window would
    // end it at once with the clock away.
    static Expected<std::unique_ptr<SignalNotifier>> Make(
        std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT, SIGHUP, SIGQUIT},
        QObject* parent = nullptr);
    ~SignalNotifier() override;

    bool handles(int signo) const;
    // Emits at once what has arrived but the event loop has not read yet.
    void deliverPending();

signals:
    void received(int signo);
    // The same arrival, with its origin; emitted just after received().
    void arrived(const velmora::SignalArrival& arrival);

private:
    SignalNotifier(
        int readFd, int writeFd, std::initializer_list<int> signalNumbers, QObject* parent);
    void drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace velmora
