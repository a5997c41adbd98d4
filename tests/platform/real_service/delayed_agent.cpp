// A polkit authentication agent for one process that plays the user at a
// password prompt: every request it is handed is answered after a set
// delay, either as authorized (it tells polkit so, which only root may) or
// as cancelled; or, with --answer cue, each is answered when a line on
// standard input says how ("allow" or "cancel"), the oldest first. It reads
// no password and shows nothing.
//
// Usage: delayed_agent --address ADDR --pid PID --delay-ms N --answer allow|cancel|cue
// Prints "ready" once polkit has taken it, and one line per request
// ("begin <action> caller <pid>", the caller being the process that asked
// polkit: the program itself, or the time service for its own check), per
// answer ("answered <allow|cancel>", after "response refused ..." when
// polkit would not take it; "no request to answer" for a cue too many) and
// per request polkit withdrew ("withdrawn").

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <deque>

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

enum class Answer { Allow, Cancel, OnCue };

class Agent : public QDBusVirtualObject {
    Q_OBJECT
public:
    Agent(QDBusConnection bus, int delayMs, Answer answer)
        : bus_(std::move(bus))
        , delayMs_(delayMs)
        , answer_(answer)
    {
    }

    // A line of standard input: how the oldest request still open is answered.
    void cue(const QByteArray& line)
    {
        if (open_.empty()) {
            Say(QStringLiteral("no request to answer"));
            return;
        }
        const Request request = open_.front();
        open_.pop_front();
        answer(request, line.trimmed() == "allow");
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
            withdraw();
            bus_.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("BeginAuthentication"))
            return false;
        const QList<QVariant> args = message.arguments();
        const QMap<QString, QString> details = qdbus_cast<QMap<QString, QString>>(args.value(3));
        Say(QStringLiteral("begin %1 caller %2")
                .arg(args.value(0).toString(),
                    details.value(QStringLiteral("polkit.caller-pid"), QStringLiteral("?"))));
        const Request request{message, args.value(4).toString(), Identities(args.value(5))};
        if (answer_ == Answer::OnCue) {
            open_.push_back(request);
            return true;
        }
        // Precise: a coarse timer may fire 5 % early, and the delay is what is tested.
        QTimer::singleShot(delayMs_, Qt::PreciseTimer, this,
            [this, request] { answer(request, answer_ == Answer::Allow); });
        return true;
    }

private:
    struct Request {
        QDBusMessage message;
        QString cookie;
        QList<Tagged> identities;
    };

    // polkit takes a request back when a process it concerns goes. A
    // request on cue stays open all the same: a user may still answer a
    // prompt that did not close in time, and polkit 122 still takes the
    // answer; what comes of it is what the tests look at.
    void withdraw() { Say(QStringLiteral("withdrawn")); }

    void answer(const Request& request, bool allow)
    {
        if (!allow || request.identities.isEmpty()) {
            bus_.send(request.message.createErrorReply(
                QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
                QStringLiteral("the test's user cancelled")));
            Say(QStringLiteral("answered cancel"));
            return;
        }
        QDBusMessage response = QDBusMessage::createMethodCall(kAuthority, kAuthorityPath,
            kAuthorityInterface, QStringLiteral("AuthenticationAgentResponse2"));
        response << uint(0) << request.cookie << Marshal(request.identities.first());
        const QDBusMessage reply = bus_.call(response);
        if (reply.type() == QDBusMessage::ErrorMessage)
            Say(QStringLiteral("response refused %1: %2")
                    .arg(reply.errorName(), reply.errorMessage()));
        bus_.send(request.message.createReply());
        Say(QStringLiteral("answered allow"));
    }

    QDBusConnection bus_;
    int delayMs_;
    Answer answer_;
    std::deque<Request> open_;  // on cue: the requests not answered yet, oldest first
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "bus address", "address");
    const QCommandLineOption pid("pid", "the process to answer for", "pid");
    const QCommandLineOption delay("delay-ms", "how long the user takes", "ms", "0");
    const QCommandLineOption answer("answer", "allow, cancel or cue", "answer", "allow");
    parser.addOptions({address, pid, delay, answer});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), "delayed_agent");
    const QString how = parser.value(answer);
    Agent agent(bus, parser.value(delay).toInt(),
        how == QLatin1String("cue")         ? Answer::OnCue
            : how == QLatin1String("allow") ? Answer::Allow
                                            : Answer::Cancel);
    QSocketNotifier cues(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&cues, &QSocketNotifier::activated, &agent, [&agent, &cues, &pending] {
        char bytes[256];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            cues.setEnabled(false);
            return;
        }
        pending.append(bytes, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (!line.trimmed().isEmpty())
                agent.cue(line);
        }
    });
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
