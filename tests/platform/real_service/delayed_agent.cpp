// A polkit authentication agent for one process that plays the user at a
// password prompt: every request it is handed is answered after a set
// delay, either as authorized (it tells polkit so, which only root may) or
// as cancelled. It reads no password and shows nothing.
//
// Usage: delayed_agent --address ADDR --pid PID --delay-ms N --answer allow|cancel
// Prints "ready" once polkit has taken it, and one line per request
// ("begin <action>") and per answer ("answered <allow|cancel>").

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

const QString kAuthority = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kAuthorityPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kAuthorityInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");
const QString kAgentInterface = QStringLiteral("org.freedesktop.PolicyKit1.AuthenticationAgent");
const QString kAgentPath = QStringLiteral("/org/velmora/test/agent");

void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// polkit's (sa{sv}): a kind of subject or identity and its details.
struct Tagged {
    QString kind;
    QVariantMap details;
};

QVariant Marshal(const Tagged& value)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << value.kind << value.details;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

QList<Tagged> Identities(const QVariant& variant)
{
    QList<Tagged> list;
    const QDBusArgument argument = variant.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Tagged identity;
        argument.beginStructure();
        argument >> identity.kind >> identity.details;
        argument.endStructure();
        list.append(identity);
    }
    argument.endArray();
    return list;
}

// The start time of a process in clock ticks since boot, as polkit names it.
quint64 StartTime(uint pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces, start at 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(22 - 3).toULongLong();
}

class Agent : public QDBusVirtualObject {
    Q_OBJECT
public:
    Agent(QDBusConnection bus, int delayMs, bool allow)
        : bus_(std::move(bus))
        , delayMs_(delayMs)
        , allow_(allow)
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"%1\">"
            "<method name=\"BeginAuthentication\">"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a{ss}\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a(sa{sv})\" direction=\"in\"/>"
            "</method><method name=\"CancelAuthentication\">"
            "<arg type=\"s\" direction=\"in\"/></method></interface>")
            .arg(kAgentInterface);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != kAgentInterface)
            return false;
        if (message.member() == QLatin1String("CancelAuthentication")) {
            bus_.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("BeginAuthentication"))
            return false;
        const QList<QVariant> args = message.arguments();
        Say(QStringLiteral("begin %1").arg(args.value(0).toString()));
        const QString cookie = args.value(4).toString();
        const QList<Tagged> identities = Identities(args.value(5));
        // Precise: a coarse timer may fire 5 % early, and the delay is what is tested.
        QTimer::singleShot(delayMs_, Qt::PreciseTimer, this,
            [this, message, cookie, identities] { answer(message, cookie, identities); });
        return true;
    }

private:
    void answer(const QDBusMessage& request, const QString& cookie, const QList<Tagged>& identities)
    {
        if (!allow_ || identities.isEmpty()) {
            bus_.send(request.createErrorReply(
                QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                QStringLiteral("the test's user cancelled")));
            Say(QStringLiteral("answered cancel"));
            return;
        }
        QDBusMessage response = QDBusMessage::createMethodCall(kAuthority, kAuthorityPath,
            kAuthorityInterface, QStringLiteral("AuthenticationAgentResponse2"));
        response << uint(0) << cookie << Marshal(identities.first());
        const QDBusMessage reply = bus_.call(response);
        if (reply.type() == QDBusMessage::ErrorMessage)
            Say(QStringLiteral("response refused %1: %2")
                    .arg(reply.errorName(), reply.errorMessage()));
        bus_.send(request.createReply());
        Say(QStringLiteral("answered allow"));
    }

    QDBusConnection bus_;
    int delayMs_;
    bool allow_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "bus address", "address");
    const QCommandLineOption pid("pid", "the process to answer for", "pid");
    const QCommandLineOption delay("delay-ms", "how long the user takes", "ms", "0");
    const QCommandLineOption answer("answer", "allow or cancel", "answer", "allow");
    parser.addOptions({address, pid, delay, answer});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), "delayed_agent");
    Agent agent(bus, parser.value(delay).toInt(), parser.value(answer) == QLatin1String("allow"));
    if (!bus.registerVirtualObject(kAgentPath, &agent)) {
        std::fprintf(
            stderr, "delayed_agent: cannot serve on %s\n", qPrintable(parser.value(address)));
        return 1;
    }
    const uint subjectPid = parser.value(pid).toUInt();
    QVariantMap details{{"pid", QVariant::fromValue(subjectPid)},
        {"start-time", QVariant::fromValue(StartTime(subjectPid))}};
    QDBusMessage registration = QDBusMessage::createMethodCall(kAuthority, kAuthorityPath,
        kAuthorityInterface, QStringLiteral("RegisterAuthenticationAgent"));
    registration << Marshal({QStringLiteral("unix-process"), details}) << QStringLiteral("C")
                 << kAgentPath;
    const QDBusMessage reply = bus.call(registration);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "delayed_agent: polkit refused the agent: %s: %s\n",
            qPrintable(reply.errorName()), qPrintable(reply.errorMessage()));
        return 1;
    }
    Say(QStringLiteral("ready"));
    return app.exec();
}

#include "delayed_agent.moc"
