#pragma once
// Ties the window's polite endings to its way out: a termination signal
// from the SignalNotifier, and the desktop session's ending, which only a
// QGuiApplication hears. It decides nothing about the ending itself; the
// callbacks do.

#include "platform/signal_notifier.h"

#include <functional>

class QGuiApplication;
class QObject;

namespace velmora {

// On a termination signal: onSignal(), which ends the event loop when it
// may. When the desktop session ends: onSessionEnd(), and the program stays
// for the session manager to end it. Both must be safe to call more than
// once; the bindings last as long as window does.
void BindPoliteEndings(QGuiApplication& app, SignalNotifier& notifier, QObject& window,
    std::function<void()> onSignal, std::function<void()> onSessionEnd);

}  // namespace velmora
