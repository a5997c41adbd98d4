// A program for the tests that is killed, or asked to end, at a step of a
// time slip, of Back or of the start-up return: it builds the logic as the
// window does, with the recovery record in $XDG_STATE_HOME and a clock that
// talks only to the time service on the private bus it is given. It slips to
// 4 July 1990 out of Demo mode, says "slipped" and waits; with --back it
// then goes back and says "back"; with --return it instead goes back to the
// real time from the record an earlier run left, as the start-up question's
// Yes does, and says "returned". Every step it comes to it names on a line
// of its own ("step Moving"), so that a test can kill it there. SIGTERM asks
// the logic's ending, as in the program. It never uses the system's own
// clock backends.
//
// Its clock reads as the fake service would have moved it (the service's
// log, --log, holds the moves); --auth-delay-ms makes each authorization
// take that long, as a password prompt does.
//
// Usage: recovery_slip_helper --address BUS_ADDRESS --log FILE
//            [--back | --return] [--auth-delay-ms N]

#include "core/logic.h"
#include "core/recovery/reckoning.h"
#include "core/recovery/recovery_record.h"
#include "platform/file_recovery_recorder.h"
#include "platform/signal_notifier.h"
#include "platform/state_dir.h"
#include "platform/system_boot_info.h"
#include "platform/timedated_clock.h"
#include "tests/support/recording_sound_player.h"
#include "tests/support/service_moved_clock.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <string>

namespace velmora {
namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

enum class Errand { Slip, SlipAndBack, Return };

// The service's clock, with an authorization that takes as long as a
// person at a password prompt.
class SlowToAuthorize : public test::ServiceMovedClock {
public:
    SlowToAuthorize(QDBusConnection bus, QString logPath, int delayMs)
        : ServiceMovedClock(std::move(bus), std::move(logPath))
        , delayMs_(delayMs)
    {
    }

    void authorize(Done done) override
    {
        QTimer::singleShot(delayMs_, &context_,
            [this, done = std::move(done)]() mutable { ServiceMovedClock::authorize(done); });
    }

private:
    int delayMs_;
    QObject context_;
};

// Names every step, and how each errand ends; once slipped, goes back with
// --back; ends the program when the ending says so.
class Narrator : public TimeTravelObserver, public EndingObserver {
public:
    Narrator(Logic& logic, Errand errand)
        : logic_(logic)
        , errand_(errand)
    {
    }

    void stepped(ErrandStep step) override { Say(std::string("step ") + NameOf(step)); }

    void slipped() override { }

    void settled() override
    {
        // Once ending, the ending says what happens.
        if (errand_ == Errand::Return || ended_)
            return;
        const bool slipped = logic_.travel().Slipped();
        if (!slipped && !wentBack_) {
            std::fprintf(stderr, "recovery_slip_helper: %s\n", logic_.controls().status().c_str());
            QCoreApplication::exit(3);
            return;
        }
        if (slipped) {
            Say("slipped");
            if (errand_ == Errand::SlipAndBack) {
                wentBack_ = true;
                logic_.travel().GoBack();
            }
            return;
        }
        Say("back");
    }

    void endProgram() override
    {
        ended_ = true;
        Say("ended");
        QCoreApplication::exit(0);
    }
    void warn(const std::string& text) override { std::fputs(text.c_str(), stderr); }

private:
    Logic& logic_;
    Errand errand_;
    bool wentBack_ = false;
    bool ended_ = false;
};

// The start-up question answered Yes, on the record an earlier run left.
void ReturnFromRecord(Logic& logic, Clock& clock, const RecoveryRecorder& recorder)
{
    const RecoveryRecorder::Found found = recorder.find();
    if (found.state != RecoveryRecorder::Found::State::Usable) {
        std::fprintf(stderr, "recovery_slip_helper: no usable record\n");
        QCoreApplication::exit(3);
        return;
    }
    const Circumstances now{
        clock.readUtc(), clock.bootTimeNs(), recorder.boot().bootId(), std::nullopt};
    logic.travel().ReturnFrom(
        found.record, Reckon(found.record, now), [](const ErrandOutcome& outcome) {
            if (outcome.end == ErrandEnd::Done)
                return Say("returned");
            if (outcome.end == ErrandEnd::Abandoned)
                return;
            std::fprintf(stderr, "recovery_slip_helper: %s\n", outcome.why.c_str());
            QCoreApplication::exit(3);
        });
}

}  // namespace
}  // namespace velmora

int main(int argc, char* argv[])
{
    using namespace velmora;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), {}, QStringLiteral("ADDRESS"));
    const QCommandLineOption log(QStringLiteral("log"), {}, QStringLiteral("FILE"));
    const QCommandLineOption back(QStringLiteral("back"));
    const QCommandLineOption toReturn(QStringLiteral("return"));
    const QCommandLineOption authDelay(QStringLiteral("auth-delay-ms"), {}, QStringLiteral("N"));
    parser.addOptions({address, log, back, toReturn, authDelay});
    if (!parser.parse(app.arguments()) || !parser.isSet(address) || !parser.isSet(log)
        || (parser.isSet(back) && parser.isSet(toReturn))) {
        std::fprintf(stderr,
            "usage: recovery_slip_helper --address BUS_ADDRESS --log FILE [--back | --return] "
            "[--auth-delay-ms N]\n");
        return 2;
    }
    const Errand errand = parser.isSet(toReturn) ? Errand::Return
        : parser.isSet(back)                     ? Errand::SlipAndBack
                                                 : Errand::Slip;
    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), "slip-helper");
    if (!bus.isConnected()) {
        std::fprintf(stderr, "recovery_slip_helper: no private bus at %s\n",
            qPrintable(parser.value(address)));
        return 2;
    }

    SlowToAuthorize clock(bus, parser.value(log), parser.value(authDelay).toInt());
    RecordingSoundPlayer player;
    SystemBootInfo boot;
    const FileRecoveryRecorder recorder(StateDir() / FileRecoveryRecorder::kFileName, boot);
    Logic logic(clock, player, "/opt/velmora", &recorder);
    Narrator narrator(logic, errand);
    logic.setTravelObserver(&narrator);
    logic.ending().setObserver(&narrator);

    // A termination signal asks for the end as in the program.
    Expected<std::unique_ptr<SignalNotifier>> terminations = SignalNotifier::Make({SIGTERM});
    if (!terminations.ok()) {
        std::fprintf(stderr, "recovery_slip_helper: %s\n", terminations.message().c_str());
        return 2;
    }
    QObject::connect(terminations.value().get(), &SignalNotifier::received, &app,
        [&logic] { logic.ending().request(Ending::Way::Signal); });

    logic.controls().toggle(CheckMark::mnuF_DemoMode);
    if (errand == Errand::Return) {
        ReturnFromRecord(logic, clock, recorder);
    } else {
        for (char digit : std::string("07041990"))
            logic.entry().Click(static_cast<std::int16_t>(digit - '0'));
        logic.travel().TimeSlip();
    }
    return app.exec();
}
