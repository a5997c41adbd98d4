// What `velmora slip WHEN -- true` costs, measured from the outside: the
// real program, started as a person starts it, against the fake time
// service on a private bus (a dbus-daemon of its own), whose settings move
// the virtual clock that the clock shim, preloaded into velmora and its
// COMMAND, adds to the wall clock. Nothing here sets any clock, and it
// refuses to start velmora while it holds any capability at all.
//
// COMMAND is bench_slip_marker, `true` that notes when it started and ended.
// The fake notes when it began and ended handling each call. All times are
// this machine's monotonic clock. For each run:
//
//   to COMMAND    from just before velmora is started to COMMAND's start
//   back          from COMMAND's end to the end of the way back's SetTime
//   after back    from there to velmora's exit (the record, the sync)
//
// and, for the first two, the part the service spent in the calls that
// began and ended within it; the rest is Velmora's own (the bus's transit
// of those calls included). Velmora's CPU time (user and system, its
// threads and COMMAND included) does not depend on what else the machine
// runs, so it is given for the whole run too, and both for `velmora
// --version`, the program's start up to its first answer. One unmeasured
// run first, then RUNS runs; each figure is the median over them.
//
// FLOOR, bench_slip_floor, does the least a Qt program can do for the same
// command (the same calls to the service, nothing else); it is measured the
// same way in each run, right after velmora, as the baseline.
//
// Usage: bench_slip_cost DBUS_CONFIG FAKE_TIMEDATED VELMORA CLOCK_SHIM MARKER FLOOR RUNS
// Output: "slip NAME MILLISECONDS" lines; or a reason on stderr and exit
// status 2.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int kStartMs = 10'000;
constexpr const char* kWhen = "2038-01-19T03:14:07Z";
constexpr std::int64_t kBackWithinUs = 1'000;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "bench_slip_cost: %s\n", why.c_str());
    std::exit(2);
}

std::int64_t MonotonicUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// Whether this process, and so what it starts, keeps any capability: only
// without all of them is it sure not to set the clock.
bool HoldsAnyCapability()
{
    // Up to the last capability this kernel knows, which may be past the headers'.
    for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap) >= 0; ++cap)
        if (::prctl(PR_CAPBSET_READ, cap) == 1
            || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1)
            return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    for (const __user_cap_data_struct& word : data)
        if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0)
            return true;
    return false;
}

// One call the fake handled: when it began and ended.
struct Call {
    std::string member;
    std::int64_t began = 0;
    std::int64_t ended = 0;
};

struct Run {
    std::int64_t cpuUs = 0;  // velmora's, user and system
    std::int64_t invoked = 0;
    std::int64_t commandStarted = 0;
    std::int64_t commandEnded = 0;
    std::int64_t exited = 0;
    std::vector<Call> calls;

    // The way back's SetTime ended: the clock is back.
    std::int64_t back() const
    {
        std::int64_t last = 0;
        for (const Call& call : calls)
            if (call.member == "SetTime" && call.began >= commandEnded)
                last = call.ended;
        return last;
    }

    // What the service spent in calls that lay within [from, to].
    std::int64_t serviceUs(std::int64_t from, std::int64_t to) const
    {
        std::int64_t spent = 0;
        for (const Call& call : calls)
            if (call.began >= from && call.ended <= to)
                spent += call.ended - call.began;
        return spent;
    }
};

double Ms(std::int64_t us)
{
    return static_cast<double>(us) / 1000.0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Bench {
public:
    explicit Bench(char* argv[])
        : config_(QString::fromLocal8Bit(argv[1]))
        , fake_(QString::fromLocal8Bit(argv[2]))
        , velmora_(argv[3])
        , shim_(argv[4])
        , marker_(argv[5])
        , floor_(argv[6])
    {
    }

    ~Bench()
    {
        for (QProcess* process : {&service_, &daemon_}) {
            process->terminate();
            process->waitForFinished(kStartMs);
        }
    }

    void start()
    {
        if (!dir_.isValid())
            Fail("no temporary directory");
        QFile clock(file("virtual-clock"));
        if (!clock.open(QIODevice::WriteOnly) || clock.write(QByteArray(8, '\0')) != 8)
            Fail("cannot make the virtual clock");
        clock.close();

        daemon_.start("dbus-daemon", {"--config-file=" + config_, "--print-address", "--nofork"});
        if (!daemon_.waitForReadyRead(kStartMs))
            Fail("dbus-daemon did not start");
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address_, "bench");
        service_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service_.start(fake_,
            {"--address", address_, "--log", file("calls.log"), "--ntp", "--virtual-clock",
                file("virtual-clock"), "--timings", file("timings"), "--idle-exit-ms", "600000"});
        for (int waited = 0; !bus.interface()->isServiceRegistered("org.freedesktop.timedate1");
             waited += 20) {
            if (waited > kStartMs)
                Fail("the fake time service did not appear");
            QThread::msleep(20);
        }
        environment_ = Environment();
    }

    // `PROGRAM slip WHEN -- MARKER FILE` (velmora, or the floor), and what it cost.
    Run slip(bool floor = false)
    {
        QFile::remove(file("marker"));
        const std::string marks = file("marker").toStdString();
        Run run;
        run.invoked = MonotonicUs();
        const int status
            = spawn(floor ? floor_ : velmora_, {"slip", kWhen, "--", marker_, marks}, run.cpuUs);
        run.exited = MonotonicUs();
        if (status != 0)
            Fail(std::string(floor ? "the floor" : "velmora slip") + " exited with "
                + std::to_string(status));

        QFile marked(file("marker"));
        if (!marked.open(QIODevice::ReadOnly))
            Fail("COMMAND did not run");
        const QList<QByteArray> words = marked.readAll().trimmed().split(' ');
        if (words.size() != 2)
            Fail("COMMAND did not say when it ran");
        run.commandStarted = words[0].toLongLong();
        run.commandEnded = words[1].toLongLong();
        run.calls = newCalls();
        if (run.back() == 0)
            Fail("no way back after COMMAND in the service's calls");
        if (std::llabs(offsetUs()) > kBackWithinUs)
            Fail("the way back missed the real time by " + std::to_string(offsetUs()) + " us");
        return run;
    }

    // `velmora --version`: the program's start up to its first answer;
    // how long it took, and its CPU time.
    std::pair<std::int64_t, std::int64_t> versionUs()
    {
        std::int64_t cpuUs = 0;
        const std::int64_t invoked = MonotonicUs();
        if (spawn(velmora_, {"--version"}, cpuUs, true) != 0)
            Fail("velmora --version failed");
        return {MonotonicUs() - invoked, cpuUs};
    }

private:
    QString file(const char* name) const { return dir_.filePath(QLatin1String(name)); }

    // This process's environment (the bench's own home), on the private bus
    // and the virtual clock.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> kept;
        for (char** each = environ; *each; ++each) {
            const std::string entry(*each);
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DBUS_SYSTEM_BUS_ADDRESS" && name != "LD_PRELOAD"
                && name != "VELMORA_VIRTUAL_CLOCK" && name != "VELMORA_SLIP_HOLDER")
                kept.push_back(entry);
        }
        kept.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + address_.toStdString());
        kept.push_back("LD_PRELOAD=" + shim_);
        kept.push_back("VELMORA_VIRTUAL_CLOCK=" + file("virtual-clock").toStdString());
        return kept;
    }

    // Starts program with these arguments and waits for it; its exit
    // status, and its CPU time in cpuUs.
    int spawn(const std::string& program, const std::vector<std::string>& arguments,
        std::int64_t& cpuUs, bool quiet = false)
    {
        std::vector<std::string> words{"velmora"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment_)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned
            = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            Fail("cannot start velmora: " + std::string(std::strerror(spawned)));
        int status = 0;
        rusage used{};
        if (::wait4(pid, &status, 0, &used) != pid)
            Fail("lost velmora");
        for (const timeval& time : {used.ru_utime, used.ru_stime})
            cpuUs += std::int64_t{time.tv_sec} * 1'000'000 + time.tv_usec;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The calls the fake noted since this was last asked.
    std::vector<Call> newCalls()
    {
        QFile timings(file("timings"));
        if (!timings.open(QIODevice::ReadOnly) || !timings.seek(timingsRead_))
            Fail("the fake time service noted no calls");
        const QByteArray text = timings.readAll();
        timingsRead_ += text.size();
        std::vector<Call> calls;
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3)
                calls.push_back(
                    {words[0].toStdString(), words[1].toLongLong(), words[2].toLongLong()});
        }
        return calls;
    }

    // The virtual clock's distance from the machine's.
    std::int64_t offsetUs() const
    {
        QFile clock(file("virtual-clock"));
        std::int64_t ns = 0;
        if (clock.open(QIODevice::ReadOnly))
            std::memcpy(&ns, clock.read(8).constData(), sizeof ns);
        return ns / 1000;
    }

    QString config_;
    QString fake_;
    std::string velmora_;
    std::string shim_;
    std::string marker_;
    std::string floor_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess service_;
    QString address_;
    std::vector<std::string> environment_;
    qint64 timingsRead_ = 0;
};

// Each run's figures for one program, and their medians.
struct Figures {
    std::vector<double> there, thereService, thereOwn, back, backService, backOwn, after, cpu;

    void add(const Run& run)
    {
        const std::int64_t toCommandUs = run.commandStarted - run.invoked;
        const std::int64_t toCommandServiceUs = run.serviceUs(run.invoked, run.commandStarted);
        const std::int64_t backUs = run.back() - run.commandEnded;
        const std::int64_t backServiceUs = run.serviceUs(run.commandEnded, run.back());
        there.push_back(Ms(toCommandUs));
        thereService.push_back(Ms(toCommandServiceUs));
        thereOwn.push_back(Ms(toCommandUs - toCommandServiceUs));
        back.push_back(Ms(backUs));
        backService.push_back(Ms(backServiceUs));
        backOwn.push_back(Ms(backUs - backServiceUs));
        after.push_back(Ms(run.exited - run.back()));
        cpu.push_back(Ms(run.cpuUs));
    }

    std::string last() const
    {
        char line[200];
        std::snprintf(line, sizeof line,
            "to COMMAND %.2f ms (service %.2f), back %.2f ms (service %.2f), after back %.2f ms, "
            "CPU %.2f ms",
            there.back(), thereService.back(), back.back(), backService.back(), after.back(),
            cpu.back());
        return line;
    }

    void print(const char* prefix) const
    {
        const std::pair<const char*, const std::vector<double>*> rows[] = {
            {"to_command_ms", &there}, {"to_command_service_ms", &thereService},
            {"to_command_own_ms", &thereOwn}, {"back_ms", &back}, {"back_service_ms", &backService},
            {"back_own_ms", &backOwn}, {"after_back_ms", &after}, {"cpu_ms", &cpu}};
        for (const auto& [name, values] : rows)
            std::printf("slip %s%s %.2f\n", prefix, name, Median(*values));
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 8)
        Fail("usage: bench_slip_cost DBUS_CONFIG FAKE_TIMEDATED VELMORA CLOCK_SHIM MARKER FLOOR "
             "RUNS");
    if (HoldsAnyCapability())
        Fail("this process holds capabilities, and so would velmora: run it without any "
             "(setpriv --inh-caps=-all --bounding-set=-all)");
    const int runs = std::atoi(argv[7]);
    if (runs < 1)
        Fail("RUNS must be at least 1");

    Bench bench(argv);
    bench.start();
    bench.slip();  // unmeasured: the service and the files come warm
    bench.slip(true);
    Figures velmora, floor;
    std::vector<double> version, versionCpu;
    for (int i = 0; i < runs; ++i) {
        velmora.add(bench.slip());
        floor.add(bench.slip(true));
        const auto [versionUs, versionCpuUs] = bench.versionUs();
        version.push_back(Ms(versionUs));
        versionCpu.push_back(Ms(versionCpuUs));
        std::fprintf(stderr, "run %d: velmora %s; floor %s\n", i + 1, velmora.last().c_str(),
            floor.last().c_str());
    }
    velmora.print("");
    floor.print("floor_");
    std::printf("slip version_ms %.2f\n", Median(version));
    std::printf("slip version_cpu_ms %.2f\n", Median(versionCpu));
    return 0;
}
