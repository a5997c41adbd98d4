/*
 * Connects two Qt signals to copies of the callbacks, with window as context object: Qt
 * disconnects both when it is destroyed, so what they capture must last until then.
 */
#include "platform/polite_endings.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace velmora {

void BindPoliteEndings(QGuiApplication& app, SignalNotifier& notifier, QObject& window,
    std::function<void()> onSignal, std::function<void()> onSessionEnd)
{
    QObject::connect(
        &notifier, &SignalNotifier::received, &window, [onSignal](int) { onSignal(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
        [onSessionEnd](QSessionManager&) { onSessionEnd(); });
}

}  // namespace velmora
