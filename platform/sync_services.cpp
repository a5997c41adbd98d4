#include "platform/sync_services.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace velmora {
namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");

// Every question of one round is sent before any answer is awaited: the
// answers come back together, one round trip for the lot instead of one
// each. A call not answered within the timeout counts as no answer.
QDBusPendingCall Send(
    QDBusConnection& bus, const QDBusMessage& message, std::chrono::milliseconds timeout)
{
    return bus.asyncCall(message, static_cast<int>(timeout.count()));
}

QDBusMessage Answer(QDBusPendingCall& call)
{
    call.waitForFinished();
    return call.reply();
}

QDBusMessage GetProperty(
    const QString& service, const QString& path, const QString& interface, const QString& property)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
    get << interface << property;
    return get;
}

// A call to systemd that never starts it: where it does not run, the bus
// must not try to.
QDBusMessage ToSystemd(const QString& path, const QString& interface, const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kSystemd, path, interface, method);
    message.setAutoStartService(false);
    return message;
}

// GetUnit loads nothing: a unit that is not loaded does not run.
QDBusMessage GetUnit(const std::string& name)
{
    QDBusMessage getUnit = ToSystemd(kManagerPath, kManager, "GetUnit");
    getUnit << QString::fromStdString(name);
    return getUnit;
}

struct Unit {
    QString id;
    QStringList names;
    QString activeState;
};

}  // namespace

std::vector<std::filesystem::path> SystemNtpUnitDirs()
{
    std::vector<std::filesystem::path> dirs{"/etc/systemd/ntp-units.d", "/run/systemd/ntp-units.d",
        "/usr/local/lib/systemd/ntp-units.d", "/usr/lib/systemd/ntp-units.d"};
    std::error_code error;
    if (!std::filesystem::equivalent("/lib", "/usr/lib", error))
        dirs.emplace_back("/lib/systemd/ntp-units.d");
    return dirs;
}

std::vector<std::string> NtpUnitList(const std::vector<std::filesystem::path>& dirs)
{
    // By file name, from the first directory that has it. systemd's masks,
    // an empty file or a link to /dev/null, thus hide the later ones and
    // name nothing themselves.
    std::map<std::string, std::filesystem::path> files;
    for (const std::filesystem::path& dir : dirs) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".list") || files.contains(name))
                continue;
            files[name] = entry.path();
        }
    }
    std::vector<std::string> units;
    for (const auto& [name, path] : files) {
        QFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const std::string unit = line.trimmed().toStdString();
            if (unit.empty() || unit.starts_with('#'))
                continue;
            if (std::find(units.begin(), units.end(), unit) == units.end())
                units.push_back(unit);
        }
    }
    return units;
}

SyncServicesReport ReadSyncServices(QDBusConnection bus,
    const std::vector<std::filesystem::path>& listDirs, std::chrono::milliseconds timeout)
{
    SyncServicesReport report;
    if (!bus.isConnected())
        return report;
    // First round: who answers.
    QDBusPendingCall timeService = Send(bus,
        GetProperty("org.freedesktop.timedate1", "/org/freedesktop/timedate1",
            "org.freedesktop.timedate1", "Timezone"),
        timeout);
    QDBusPendingCall polkit = Send(bus,
        GetProperty("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
            "org.freedesktop.PolicyKit1.Authority", "BackendName"),
        timeout);
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    hasOwner << kSystemd;
    QDBusPendingCall systemd = Send(bus, hasOwner, timeout);

    report.timeService = Answer(timeService).type() == QDBusMessage::ReplyMessage;
    report.polkit = Answer(polkit).type() == QDBusMessage::ReplyMessage;
    const QDBusMessage owned = Answer(systemd);
    report.serviceManager
        = owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool();
    if (!report.serviceManager)
        return report;

    const std::vector<std::string> listed = NtpUnitList(listDirs);
    std::vector<std::string> candidates = KnownSyncUnits();
    for (const std::string& unit : listed)
        if (std::find(candidates.begin(), candidates.end(), unit) == candidates.end())
            candidates.push_back(unit);

    // Second round: which of the candidates systemd has loaded; third: what
    // each of those is.
    std::vector<QDBusPendingCall> unitPaths;
    for (const std::string& name : candidates)
        unitPaths.push_back(Send(bus, GetUnit(name), timeout));
    std::vector<std::optional<QDBusPendingCall>> properties;
    for (QDBusPendingCall& unitPath : unitPaths) {
        const QDBusMessage path = Answer(unitPath);
        if (path.type() != QDBusMessage::ReplyMessage) {
            properties.emplace_back();
            continue;
        }
        QDBusMessage getAll = ToSystemd(
            path.arguments().value(0).value<QDBusObjectPath>().path(), kProperties, "GetAll");
        getAll << kUnit;
        properties.emplace_back(Send(bus, getAll, timeout));
    }

    std::set<QString> seen;  // one unit may answer to several of the names
    for (std::optional<QDBusPendingCall>& asked : properties) {
        if (!asked)
            continue;
        const QDBusMessage answer = Answer(*asked);
        if (answer.type() != QDBusMessage::ReplyMessage)
            continue;
        const QVariantMap map = qdbus_cast<QVariantMap>(answer.arguments().value(0));
        const Unit unit{map.value("Id").toString(), map.value("Names").toStringList(),
            map.value("ActiveState").toString()};
        if (!seen.insert(unit.id).second)
            continue;
        // As the time service counts them: all but the stopped ones.
        if (unit.activeState == QLatin1String("inactive")
            || unit.activeState == QLatin1String("failed"))
            continue;
        const bool switchable = std::any_of(
            unit.names.begin(), unit.names.end(), [&listed](const QString& alias) {
                return std::find(listed.begin(), listed.end(), alias.toStdString()) != listed.end();
            });
        const std::string id = unit.id.toStdString();
        report.running.push_back({SyncServiceName(id), id, switchable});
    }
    return report;
}

}  // namespace velmora
