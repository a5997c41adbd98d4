#pragma once
// Reading one property of systemd's time service (org.freedesktop.timedate1):
// the message that asks for it, and the yes or no in its answer. Sending the
// message, and how long to wait for the answer, is the caller's business.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <chrono>
#include <optional>

namespace velmora {

// A Properties.Get of the time service's property `name`, such as "NTP".
QDBusMessage TimedatePropertyRequest(const QString& name);

// The boolean an answer to that request carries; nothing for an error or
// an answer of another type.
std::optional<bool> BoolFromPropertyReply(const QDBusMessage& reply);

// Asks for the property and waits for the answer, at most `timeout`: for a
// process with no window to keep alive. Nothing when the service does not say.
std::optional<bool> ReadTimedateFlag(const QString& name,
    QDBusConnection bus = QDBusConnection::systemBus(),
    std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace velmora
