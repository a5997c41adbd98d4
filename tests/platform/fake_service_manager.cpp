// A stand-in for systemd's service manager (org.freedesktop.systemd1) on a
// private bus, for tests of what runs the network time sync. It has loaded
// just the units it is given. It answers GetUnit for one of them, by its id
// or an alias (NoSuchUnit for any other name, as systemd does for a unit it
// has not loaded), and the Unit interface's properties on the unit's path;
// every other call is refused. It writes one line per call to its log, so
// that a test sees that nothing was loaded or started:
//   GetUnit <name> -> <unit path's last element> | NoSuchUnit
//   GetAll <unit path's last element> <interface>
//   <method> -> refused
//
// Usage: fake_service_manager --address ADDR --log FILE [--unit ID=STATE[,ALIAS...]]...
//   e.g. --unit chrony.service=active,chronyd.service

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>

#include <cstdio>

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/systemd1");
const QString kUnitPrefix = QStringLiteral("/org/freedesktop/systemd1/unit/");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

struct Unit {
    QString id;
    QStringList names;  // the id and its aliases
    QString activeState;
};

// A unit's object path as systemd makes it: letters and digits as they
// are, everything else as _ and two hex digits.
QString UnitPath(const QString& id)
{
    QString label;
    for (const QChar c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9' && !label.isEmpty());
        label
            += plain ? QString(c) : QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return kUnitPrefix + label;
}

class FakeManager : public QDBusVirtualObject {
public:
    FakeManager(QDBusConnection bus, QList<Unit> units, const QString& log)
        : bus_(std::move(bus))
        , units_(std::move(units))
        , log_(log)
    {
        log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.path() == kRoot && message.member() == QLatin1String("GetUnit"))
            return getUnit(message);
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll"))
            return getAll(message);
        record(message.member() + " -> refused");
        bus_.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                QStringLiteral("not in this test")));
        return true;
    }

private:
    const Unit* find(const QString& name) const
    {
        for (const Unit& unit : units_)
            if (unit.names.contains(name))
                return &unit;
        return nullptr;
    }

    const Unit* atPath(const QString& path) const
    {
        for (const Unit& unit : units_)
            if (UnitPath(unit.id) == path)
                return &unit;
        return nullptr;
    }

    bool getUnit(const QDBusMessage& message)
    {
        const QString name = message.arguments().value(0).toString();
        const Unit* unit = find(name);
        if (!unit) {
            record(QStringLiteral("GetUnit %1 -> NoSuchUnit").arg(name));
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                    QStringLiteral("Unit %1 not loaded.").arg(name)));
            return true;
        }
        const QString path = UnitPath(unit->id);
        record(QStringLiteral("GetUnit %1 -> %2").arg(name, path.section('/', -1)));
        bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        return true;
    }

    bool getAll(const QDBusMessage& message)
    {
        const QString interface = message.arguments().value(0).toString();
        record(QStringLiteral("GetAll %1 %2").arg(message.path().section('/', -1), interface));
        const Unit* unit = atPath(message.path());
        if (!unit || interface != QLatin1String("org.freedesktop.systemd1.Unit")) {
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                    QStringLiteral("no such unit")));
            return true;
        }
        const QVariantMap properties{{"Id", unit->id}, {"Names", unit->names},
            {"LoadState", QStringLiteral("loaded")}, {"ActiveState", unit->activeState}};
        bus_.send(message.createReply(properties));
        return true;
    }

    void record(const QString& line)
    {
        log_.write((line + '\n').toUtf8());
        log_.flush();
    }

    QDBusConnection bus_;
    QList<Unit> units_;
    QFile log_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "bus address", "address");
    const QCommandLineOption log("log", "log file", "file");
    const QCommandLineOption unit("unit", "a loaded unit: ID=STATE[,ALIAS...]", "unit");
    parser.addOptions({address, log, unit});
    parser.process(app);

    QList<Unit> units;
    for (const QString& given : parser.values(unit)) {
        const QString id = given.section('=', 0, 0);
        const QStringList rest = given.section('=', 1).split(',');
        units.append({id, QStringList{id} + rest.mid(1), rest.value(0)});
    }

    QDBusConnection bus
        = QDBusConnection::connectToBus(parser.value(address), "fake_service_manager");
    FakeManager manager(bus, units, parser.value(log));
    const bool ok = bus.registerVirtualObject(kRoot, &manager, QDBusConnection::SubPath)
        && bus.registerService("org.freedesktop.systemd1");
    if (!ok) {
        std::fprintf(stderr, "fake_service_manager: cannot serve on %s\n",
            qPrintable(parser.value(address)));
        return 1;
    }
    return app.exec();
}
