// A stand-in for systemd's time service, org.freedesktop.timedate1, for
// tests on a private bus. It answers SetTime, SetNTP and the NTP property
// like the real service, never touches the clock, and writes one line per
// call to a log file: method, arguments, whether interactive authorization
// was allowed (in the argument and in the message flag), and its answer.
//
// Usage: fake_timedated --address ADDR --log FILE [--ntp] [--lag N]
//                       [--other-sync] [--synchronized]
//                       [--deny SetTime] [--deny SetNTP]
//   --ntp   automatic sync starts on
//   --synchronized  NTPSynchronized reads true (else false)
//   --lag N after the sync is switched off, N more SetTime calls are still
//           refused as if it were on (the sync service takes a while to stop)
//   --other-sync  NTP reads off, yet SetTime is always refused as if it were
//           on (another sync service holds the clock)
//   --deny  answers that method with AccessDenied

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QTextStream>

#include <climits>
#include <cstdio>

namespace {

class FakeTimedate : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ ntp)
    Q_PROPERTY(bool NTPSynchronized READ ntpSynchronized)

public:
    FakeTimedate(const QString& logPath, bool ntp, int lag, bool otherSync, bool synchronized,
        QStringList denied)
        : log_(logPath)
        , ntp_(ntp)
        , synchronized_(synchronized)
        , lag_(lag)
        , stillSyncing_(otherSync ? INT_MAX : 0)
        , denied_(std::move(denied))
    {
        log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    bool ntp() const { return ntp_; }
    bool ntpSynchronized() const { return synchronized_; }

public slots:
    void SetTime(qlonglong usecUtc, bool relative, bool interactive)
    {
        const QString call
            = QStringLiteral("SetTime %1 %2 %3")
                  .arg(usecUtc)
                  .arg(relative ? "relative" : "absolute", interactivity(interactive));
        if (denied_.contains(QLatin1String("SetTime")))
            return refuse(call, "org.freedesktop.DBus.Error.AccessDenied");
        if (ntp_ || stillSyncing_ > 0) {
            if (stillSyncing_ > 0)
                --stillSyncing_;
            return refuse(call, "org.freedesktop.timedate1.AutomaticTimeSyncEnabled");
        }
        record(call + " -> ok");
    }

    void SetNTP(bool useNtp, bool interactive)
    {
        const QString call = QStringLiteral("SetNTP %1 %2")
                                 .arg(useNtp ? "true" : "false", interactivity(interactive));
        if (denied_.contains(QLatin1String("SetNTP")))
            return refuse(call, "org.freedesktop.DBus.Error.AccessDenied");
        if (ntp_ && !useNtp)
            stillSyncing_ = lag_;
        ntp_ = useNtp;
        record(call + " -> ok");
    }

private:
    // "interactive" only when both the argument and the message allow it.
    QString interactivity(bool argument) const
    {
        const bool flag = message().isInteractiveAuthorizationAllowed();
        return argument && flag ? QStringLiteral("interactive") : QStringLiteral("non-interactive");
    }

    void refuse(const QString& call, const char* error)
    {
        record(call + " -> " + QString::fromLatin1(error).section('.', -1));
        sendErrorReply(
            QString::fromLatin1(error), QStringLiteral("refused by the fake time service"));
    }

    void record(const QString& line)
    {
        log_.write((line + '\n').toUtf8());
        log_.flush();
    }

    QFile log_;
    bool ntp_;
    bool synchronized_;
    int lag_;
    int stillSyncing_;
    QStringList denied_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "bus address", "address");
    const QCommandLineOption log("log", "log file", "file");
    const QCommandLineOption ntp("ntp", "sync starts on");
    const QCommandLineOption lag("lag", "SetTime refusals after sync off", "n", "0");
    const QCommandLineOption otherSync("other-sync", "SetTime always refused as if syncing");
    const QCommandLineOption synchronized("synchronized", "NTPSynchronized reads true");
    const QCommandLineOption deny("deny", "method to refuse", "method");
    parser.addOptions({address, log, ntp, lag, otherSync, synchronized, deny});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), "fake_timedated");
    FakeTimedate service(parser.value(log), parser.isSet(ntp), parser.value(lag).toInt(),
        parser.isSet(otherSync), parser.isSet(synchronized), parser.values(deny));
    const bool ok = bus.registerObject("/org/freedesktop/timedate1", &service,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        && bus.registerService("org.freedesktop.timedate1");
    if (!ok) {
        std::fprintf(
            stderr, "fake_timedated: cannot serve on %s\n", qPrintable(parser.value(address)));
        return 1;
    }
    return app.exec();
}

#include "fake_timedated.moc"
