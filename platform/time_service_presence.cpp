/*
 * Puts at most two blocking questions to the bus daemon, the second only when the first finds no
 * owner; a question left unanswered ends the search as Unknown, not Absent.
 */
#include "platform/time_service_presence.h"

#include <QDBusMessage>
#include <QStringList>

namespace velmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.timedate1");

QDBusMessage AskTheBus(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
}

bool NoAnswer(const QDBusMessage& reply)
{
    // An empty reply counts as no answer too, since the caller goes on to take first() of the
    // arguments, which needs a non-empty list.
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

}  // namespace

TimeServicePresence FindTimeService(const QDBusConnection& bus, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        return TimeServicePresence::Absent;
    // Each call gets the whole limit, so with 500 ms the two together can block for about a
    // second.
    const int timeoutMs = static_cast<int>(limit.count());
    QDBusConnection caller(bus);

    const QDBusMessage owned = caller.call(
        AskTheBus(QStringLiteral("NameHasOwner")) << kService, QDBus::Block, timeoutMs);
    if (NoAnswer(owned))
        return TimeServicePresence::Unknown;
    if (owned.arguments().first().toBool())
        return TimeServicePresence::OnBus;

    const QDBusMessage activatable
        = caller.call(AskTheBus(QStringLiteral("ListActivatableNames")), QDBus::Block, timeoutMs);
    if (NoAnswer(activatable))
        return TimeServicePresence::Unknown;
    return activatable.arguments().first().toStringList().contains(kService)
        ? TimeServicePresence::OnBus
        : TimeServicePresence::Absent;
}

}  // namespace velmora
