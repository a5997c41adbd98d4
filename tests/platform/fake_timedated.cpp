// A stand-in for systemd's time service, org.freedesktop.timedate1, for
// tests on a private bus. It answers like systemd-timedated 252 as measured
// against the real one, never touches the clock, and writes one line per
// call to a log file: method, arguments, whether interactive authorization
// was allowed (in the argument and in the message flag), and its answer.
//
// What it does as the real one does:
// - SetTime is refused with AutomaticTimeSyncEnabled while the sync is on,
//   and while a switch of the sync is still under way ("Previous request is
//   not finished, refusing."); NTP reads true meanwhile.
// - A relative SetTime of zero then succeeds without asking polkit: it
//   sets nothing, so it is never denied and never waits for a prompt. Every
//   other setting, and SetNTP, asks polkit: here a denial (--deny) and the
//   time the user takes (--auth-delay-ms) come there. A call that does not
//   allow interactive authorization (in its argument or its message flag)
//   and would need the user's answer (--auth-delay-ms) is refused at once
//   with InteractiveAuthorizationRequired.
// - SetNTP answers at once; the sync service stops (or starts) afterwards,
//   which takes --sync-stop-ms.
// - Without a service manager (--no-service-manager) everything that asks
//   it about the sync services (NTP, CanNTP, SetTime, SetNTP) fails with
//   System.Error.EHOSTUNREACH; without a sync service (--no-sync-service)
//   CanNTP and NTP read false and SetNTP fails with NoNTPSupport.
// - A setting it authorizes is carried out when the authorization comes,
//   whether or not the caller still waits for the answer.
// - It exits after --idle-exit-ms without a call (30 s, as the real one).
// - With --hold-moves, every SetTime that would be authorized is held as if
//   its prompt stayed open: it says "held" and the call on standard output
//   and is decided only when a line "release" comes on standard input, the
//   oldest first; a test can so kill its caller while the move waits and
//   let it land when it chooses.
// - With --own-uid-authorized, a caller of the service's own user id is
//   authorized without polkit, as the real service (root) authorizes root.
//   It is a switch because tests run as root would otherwise never see
//   polkit at all.
// - With --virtual-clock FILE, every setting it takes moves the virtual
//   clock that the clock shim (tests/platform/real_service/clock_shim.c)
//   keeps in FILE, the offset in nanoseconds that every process with the
//   shim preloaded adds to the wall clock; the machine's clock stays as it
//   is. With --landings FILE as well, it appends to FILE where each setting
//   landed: the virtual clock, in microseconds, as the setting took effect.
// - With --timings FILE, it appends to FILE for every call it handles the
//   method and when its handling began and ended, in microseconds of this
//   machine's monotonic clock: the time the service itself spent on the
//   call, up to its answer or, where the user's answer is awaited
//   (--auth-delay-ms), up to the start of that wait.
//
// Usage: fake_timedated --address ADDR --log FILE [--ntp] [--synchronized]
//          [--sync-stop-ms N] [--other-sync] [--deny SetTime] [--deny SetNTP]
//          [--auth-delay-ms N] [--no-service-manager] [--no-sync-service]
//          [--idle-exit-ms N] [--own-uid-authorized] [--hold-moves]
//          [--virtual-clock FILE [--landings FILE]] [--timings FILE]
//   --other-sync  NTP reads off, yet SetTime is always refused as if it were
//           on (another sync service holds the clock)

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.timedate1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const char* const kSyncEnabled = "org.freedesktop.timedate1.AutomaticTimeSyncEnabled";

struct Options {
    QString log;
    bool ntp = false;
    bool synchronized = false;
    bool otherSync = false;
    bool noServiceManager = false;
    bool noSyncService = false;
    bool ownUidAuthorized = false;
    bool holdMoves = false;
    int syncStopMs = 0;
    int authDelayMs = 0;
    int idleExitMs = 30'000;
    QStringList denied;
    QString virtualClock;
    QString landings;
    QString timings;
};

// The clock shim's virtual clock: one 64-bit offset in nanoseconds, shared
// by mapping the file. The machine's own clock is only ever read.
class VirtualClock {
public:
    explicit VirtualClock(const QString& path)
    {
        if (path.isEmpty())
            return;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        void* cell
            = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (cell != MAP_FAILED)
            offset_ = static_cast<std::int64_t*>(cell);
    }

    bool isOn() const { return offset_ != nullptr; }

    // Takes the setting, and says where the virtual clock landed (µs).
    std::int64_t set(qlonglong usec, bool relative)
    {
        const std::int64_t machine = MachineNs();
        std::int64_t offset = 0;
        if (relative)
            offset = __atomic_add_fetch(offset_, std::int64_t{usec} * 1000, __ATOMIC_ACQ_REL);
        else
            __atomic_store_n(
                offset_, offset = std::int64_t{usec} * 1000 - machine, __ATOMIC_RELEASE);
        return (machine + offset) / 1000;
    }

private:
    static std::int64_t MachineNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }

    std::int64_t* offset_ = nullptr;
};

class FakeTimedate : public QDBusVirtualObject {
public:
    FakeTimedate(QDBusConnection bus, Options options)
        : bus_(std::move(bus))
        , options_(std::move(options))
        , log_(options_.log)
        , ntp_(options_.ntp)
        , virtualClock_(options_.virtualClock)
        , landings_(options_.landings)
        , timings_(options_.timings)
    {
        log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        if (!options_.landings.isEmpty())
            landings_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        if (!options_.timings.isEmpty())
            timings_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        idle_.setSingleShot(true);
        idle_.setInterval(options_.idleExitMs);
        QObject::connect(&idle_, &QTimer::timeout, [this] { exitIfIdle(); });
        idle_.start();
    }

    // A line of standard input: "release" lets the oldest held move be decided.
    void command(const QByteArray& line)
    {
        if (line.trimmed() != "release" || held_.empty())
            return;
        const std::function<void()> decide = std::move(held_.front());
        held_.pop_front();
        decide();
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.timedate1\">"
            "<property name=\"Timezone\" type=\"s\" access=\"read\"/>"
            "<property name=\"LocalRTC\" type=\"b\" access=\"read\"/>"
            "<property name=\"CanNTP\" type=\"b\" access=\"read\"/>"
            "<property name=\"NTP\" type=\"b\" access=\"read\"/>"
            "<property name=\"NTPSynchronized\" type=\"b\" access=\"read\"/>"
            "<method name=\"SetTime\"><arg type=\"x\" direction=\"in\"/>"
            "<arg type=\"b\" direction=\"in\"/><arg type=\"b\" direction=\"in\"/></method>"
            "<method name=\"SetNTP\"><arg type=\"b\" direction=\"in\"/>"
            "<arg type=\"b\" direction=\"in\"/></method></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const std::int64_t began = MonotonicUs();
        const bool handled = handle(message);
        if (timings_.isOpen()) {
            timings_.write(QStringLiteral("%1 %2 %3\n")
                               .arg(message.member())
                               .arg(began)
                               .arg(MonotonicUs())
                               .toUtf8());
            timings_.flush();
        }
        return handled;
    }

private:
    static std::int64_t MonotonicUs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
    }

    bool handle(const QDBusMessage& message)
    {
        idle_.start();
        if (message.interface() == kProperties)
            return property(message);
        if (message.interface() != kInterface)
            return false;
        if (message.member() == QLatin1String("SetTime"))
            return setTime(message);
        if (message.member() == QLatin1String("SetNTP"))
            return setNtp(message);
        return false;
    }

    bool property(const QDBusMessage& message)
    {
        const QString name = message.arguments().value(1).toString();
        if (message.member() == QLatin1String("Get")) {
            std::optional<QVariant> value = read(message, name);
            if (value)
                bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(*value))));
            return true;
        }
        if (message.member() == QLatin1String("GetAll")) {
            QVariantMap all;
            for (const char* each : {"Timezone", "LocalRTC", "CanNTP", "NTP", "NTPSynchronized"}) {
                std::optional<QVariant> value = read(message, QLatin1String(each));
                if (!value)
                    return true;
                all.insert(QLatin1String(each), *value);
            }
            bus_.send(message.createReply(all));
            return true;
        }
        return false;
    }

    // A property's value, or empty once an error is sent.
    std::optional<QVariant> read(const QDBusMessage& message, const QString& name)
    {
        const bool asksServiceManager
            = name == QLatin1String("NTP") || name == QLatin1String("CanNTP");
        if (asksServiceManager && !jobPending() && options_.noServiceManager) {
            noRoute(message);
            return std::nullopt;
        }
        if (name == QLatin1String("NTP"))
            return jobPending() || (ntp_ && !options_.noSyncService);
        if (name == QLatin1String("CanNTP"))
            return jobPending() || !options_.noSyncService;
        if (name == QLatin1String("NTPSynchronized"))
            return options_.synchronized;
        if (name == QLatin1String("Timezone"))
            return QStringLiteral("Etc/UTC");
        if (name == QLatin1String("LocalRTC"))
            return false;
        bus_.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                QStringLiteral("Unknown property")));
        return std::nullopt;
    }

    bool setTime(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        const qlonglong usec = args.value(0).toLongLong();
        const bool relative = args.value(1).toBool();
        const QString call = QStringLiteral("SetTime %1 %2 %3")
                                 .arg(usec)
                                 .arg(relative ? "relative" : "absolute",
                                     interactivity(message, args.value(2).toBool()));
        if (jobPending())
            return refuse(
                message, call, kSyncEnabled, "Previous request is not finished, refusing.");
        if (options_.noServiceManager)
            return refuse(message, call, "System.Error.EHOSTUNREACH", "No route to host");
        if ((ntp_ && !options_.noSyncService) || options_.otherSync)
            return refuse(message, call, kSyncEnabled, "Automatic time synchronization is enabled");
        if (relative && usec == 0)
            return answer(message, call);
        authorize(
            message, call, QStringLiteral("SetTime"), interactive(message, args.value(2).toBool()),
            [this, usec, relative] { moveVirtualClock(usec, relative); }, options_.holdMoves);
        return true;
    }

    bool setNtp(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        const bool on = args.value(0).toBool();
        const QString call
            = QStringLiteral("SetNTP %1 %2")
                  .arg(on ? "true" : "false", interactivity(message, args.value(1).toBool()));
        if (options_.noServiceManager && !jobPending())
            return refuse(message, call, "System.Error.EHOSTUNREACH", "No route to host");
        if (options_.noSyncService)
            return refuse(
                message, call, "org.freedesktop.timedate1.NoNTPSupport", "NTP not supported");
        authorize(message, call, QStringLiteral("SetNTP"),
            interactive(message, args.value(1).toBool()), [this, on] { switchSync(on); });
        return true;
    }

    // The sync service is started or stopped after the answer.
    void switchSync(bool on)
    {
        if (options_.syncStopMs <= 0) {
            ntp_ = on;
            return;
        }
        ++jobs_;
        QTimer::singleShot(options_.syncStopMs, Qt::PreciseTimer, [this, on] {
            ntp_ = on;
            --jobs_;
            idle_.start();
        });
    }

    bool jobPending() const { return jobs_ > 0; }

    void moveVirtualClock(qlonglong usec, bool relative)
    {
        if (!virtualClock_.isOn())
            return;
        const std::int64_t landed = virtualClock_.set(usec, relative);
        if (landings_.isOpen()) {
            landings_.write(QByteArray::number(static_cast<qlonglong>(landed)) + '\n');
            landings_.flush();
        }
    }

    // What polkit says, after the time the user takes (or, held, when the
    // test releases it); then `then` and the answer.
    template <typename Then>
    void authorize(const QDBusMessage& message, const QString& call, const QString& method,
        bool interactive, Then then, bool hold = false)
    {
        if (callerIsService(message)) {
            then();
            answer(message, call);
            return;
        }
        const bool denied = options_.denied.contains(method);
        if (!denied && (options_.authDelayMs > 0 || hold) && !interactive) {
            refuse(message, call, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                "Interactive authentication required.");
            return;
        }
        const auto decide = [this, message, call, denied, then] {
            --asking_;
            if (denied) {
                refuse(
                    message, call, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
            } else {
                then();
                answer(message, call);
            }
            idle_.start();
        };
        ++asking_;
        if (hold) {
            held_.push_back(decide);
            std::printf("held %s\n", qPrintable(call));
            std::fflush(stdout);
            return;
        }
        if (options_.authDelayMs <= 0)
            return decide();
        QTimer::singleShot(options_.authDelayMs, Qt::PreciseTimer, decide);
    }

    bool callerIsService(const QDBusMessage& message) const
    {
        if (!options_.ownUidAuthorized)
            return false;
        const QDBusReply<uint> uid = bus_.interface()->serviceUid(message.service());
        return uid.isValid() && uid.value() == ::getuid();
    }

    // Only when both the argument and the message allow it.
    static bool interactive(const QDBusMessage& message, bool argument)
    {
        return argument && message.isInteractiveAuthorizationAllowed();
    }

    static QString interactivity(const QDBusMessage& message, bool argument)
    {
        return interactive(message, argument) ? QStringLiteral("interactive")
                                              : QStringLiteral("non-interactive");
    }

    bool answer(const QDBusMessage& message, const QString& call)
    {
        record(call + " -> ok");
        bus_.send(message.createReply());
        return true;
    }

    bool refuse(
        const QDBusMessage& message, const QString& call, const char* error, const char* words)
    {
        record(call + " -> " + QString::fromLatin1(error).section('.', -1));
        bus_.send(message.createErrorReply(QString::fromLatin1(error), QString::fromLatin1(words)));
        return true;
    }

    void noRoute(const QDBusMessage& message)
    {
        bus_.send(message.createErrorReply(
            QStringLiteral("System.Error.EHOSTUNREACH"), QStringLiteral("No route to host")));
    }

    void record(const QString& line)
    {
        log_.write((line + '\n').toUtf8());
        log_.flush();
    }

    // Like the real one: not while a prompt or a switch of the sync is open
    // (the real one's polkit query gives up after 25 s, before it could
    // idle out).
    void exitIfIdle()
    {
        if (asking_ > 0 || jobPending()) {
            idle_.start();
            return;
        }
        QCoreApplication::quit();
    }

    QDBusConnection bus_;
    Options options_;
    QFile log_;
    QTimer idle_;
    bool ntp_;
    VirtualClock virtualClock_;
    QFile landings_;
    QFile timings_;
    int jobs_ = 0;
    int asking_ = 0;
    std::deque<std::function<void()>> held_;  // the held moves' decisions, oldest first
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "bus address", "address");
    const QCommandLineOption log("log", "log file", "file");
    const QCommandLineOption ntp("ntp", "sync starts on");
    const QCommandLineOption synchronized("synchronized", "NTPSynchronized reads true");
    const QCommandLineOption syncStop(
        "sync-stop-ms", "how long switching the sync takes", "ms", "0");
    const QCommandLineOption otherSync("other-sync", "SetTime always refused as if syncing");
    const QCommandLineOption deny("deny", "method polkit refuses", "method");
    const QCommandLineOption authDelay(
        "auth-delay-ms", "how long polkit takes to answer", "ms", "0");
    const QCommandLineOption noManager("no-service-manager", "no systemd to ask about the sync");
    const QCommandLineOption noSync("no-sync-service", "no network time service at all");
    const QCommandLineOption idleExit(
        "idle-exit-ms", "exit after this long without a call", "ms", "30000");
    const QCommandLineOption ownUid("own-uid-authorized", "the service's own uid needs no polkit");
    const QCommandLineOption hold("hold-moves", "each move waits for a line \"release\"");
    const QCommandLineOption virtualClock(
        "virtual-clock", "the clock shim's file that settings move", "file");
    const QCommandLineOption landings("landings", "where each setting landed, in us", "file");
    const QCommandLineOption timings("timings", "when each call was handled, in us", "file");
    parser.addOptions({address, log, ntp, synchronized, syncStop, otherSync, deny, authDelay,
        noManager, noSync, idleExit, ownUid, hold, virtualClock, landings, timings});
    parser.process(app);

    Options options;
    options.log = parser.value(log);
    options.ntp = parser.isSet(ntp);
    options.synchronized = parser.isSet(synchronized);
    options.syncStopMs = parser.value(syncStop).toInt();
    options.otherSync = parser.isSet(otherSync);
    options.denied = parser.values(deny);
    options.authDelayMs = parser.value(authDelay).toInt();
    options.noServiceManager = parser.isSet(noManager);
    options.noSyncService = parser.isSet(noSync);
    options.idleExitMs = parser.value(idleExit).toInt();
    options.ownUidAuthorized = parser.isSet(ownUid);
    options.holdMoves = parser.isSet(hold);
    options.virtualClock = parser.value(virtualClock);
    options.landings = parser.value(landings);
    options.timings = parser.value(timings);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), "fake_timedated");
    FakeTimedate service(bus, options);
    const bool ok = bus.registerVirtualObject("/org/freedesktop/timedate1", &service)
        && bus.registerService("org.freedesktop.timedate1");
    if (!ok) {
        std::fprintf(
            stderr, "fake_timedated: cannot serve on %s\n", qPrintable(parser.value(address)));
        return 1;
    }
    // Only a service that holds moves reads its standard input.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    commands.setEnabled(parser.isSet(hold));
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char bytes[256];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(bytes, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            service.command(line);
        }
    });
    return app.exec();
}
