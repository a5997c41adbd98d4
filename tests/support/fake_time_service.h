#pragma once
// A private D-Bus daemon, and on it (when asked) the fake time service, for
// one test: its address, a connection to it, and the log of what the
// service was asked. Nothing here touches the system bus or the machine's
// clock. A test target that includes it defines FAKE_TIMEDATED and
// PRIVATE_BUS_CONFIG, the paths of the fake service and of the bus's config.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <vector>

namespace velmora::test {

class FakeTimeService {
public:
    static constexpr int kStartMs = 10'000;  // generous: only a hung program takes this long

    explicit FakeTimeService(QString connectionName)
        : connectionName_(std::move(connectionName))
    {
    }
    ~FakeTimeService() { stop(); }
    FakeTimeService(const FakeTimeService&) = delete;
    FakeTimeService& operator=(const FakeTimeService&) = delete;

    // Starts the bus (with the private bus's config, unless another is
    // named) and connects to it; empty when it is up, else why not.
    std::string startBus(const QString& config = QStringLiteral(PRIVATE_BUS_CONFIG))
    {
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork"});
        if (!daemon_.waitForReadyRead(kStartMs))
            return "dbus-daemon did not start";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        bus_ = QDBusConnection::connectToBus(address_, connectionName_);
        return bus_.isConnected() ? std::string() : bus_.lastError().message().toStdString();
    }

    // Starts the fake service with these switches and waits until it is on
    // the bus; empty when it is, else why not.
    std::string startService(const QStringList& switches)
    {
        service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service_.start(
            FAKE_TIMEDATED, QStringList{"--address", address_, "--log", logPath()} + switches);
        if (!service_.waitForStarted(kStartMs))
            return "the fake time service did not start";
        for (int waited = 0;
             !bus_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.timedate1"));
             waited += 20) {
            if (waited >= kStartMs)
                return "the fake time service did not appear on the bus";
            QThread::msleep(20);
        }
        return {};
    }

    void stop()
    {
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(connectionName_);
        Stop(service_);
        Stop(daemon_);
    }

    static void Stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kStartMs))
            process.kill();
        process.waitForFinished(kStartMs);
    }

    const QDBusConnection& bus() const { return bus_; }
    const QString& address() const { return address_; }
    QProcess& service() { return service_; }
    QProcess& daemon() { return daemon_; }
    QString logPath() const { return dir_.filePath("calls.log"); }

    // What the service was asked, a line a call.
    std::vector<std::string> log() const
    {
        QFile file(logPath());
        std::vector<std::string> lines;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return lines;
        while (!file.atEnd())
            lines.push_back(file.readLine().trimmed().toStdString());
        return lines;
    }

private:
    QString connectionName_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess service_;
    QString address_;
    QDBusConnection bus_{QString()};
};

}  // namespace velmora::test
