/*
 * Builds the property request and unwraps its reply into an optional, so that an error or a wrong
 * type stays distinct from false.
 */
#include "platform/timedate_property.h"

#include <QDBusVariant>
#include <QVariant>

namespace velmora {

QDBusMessage TimedatePropertyRequest(const QString& name)
{
    const QString service = QStringLiteral("org.freedesktop.timedate1");
    QDBusMessage message
        = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/timedate1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Get takes the interface, then the property; the interface here bears the service's own name.
    message.setArguments({service, name});
    return message;
}

std::optional<bool> BoolFromPropertyReply(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    // The type is checked first because toBool() converts: a string "yes" would otherwise read as
    // true.
    if (value.metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> ReadTimedateFlag(
    const QString& name, QDBusConnection bus, std::chrono::milliseconds timeout)
{
    if (!bus.isConnected())
        return std::nullopt;
    return BoolFromPropertyReply(
        bus.call(TimedatePropertyRequest(name), QDBus::Block, static_cast<int>(timeout.count())));
}

}  // namespace velmora
