#pragma once
// A sticky directory open to all, like /run/lock, with a clock and a boot
// of the test's own, and the processes that play other users: a small
// helper (MARKER_HELPER, which the test target defines) run as another
// user with every capability removed writes markers and holds them locked.

#include "core/recovery/traveller_marker.h"
#include "platform/file_travellers.h"
#include "tests/support/capabilities.h"
#include "tests/support/recovery_fakes.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

constexpr uid_t kNobody = 65534;
const QStringList kNoCapabilities{
    "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--no-new-privs"};

// A sticky directory open to all, like /run/lock, a clock and a boot, and
// the processes that play other users.
class Rig {
public:
    Rig()
    {
        chmod(temp_.path().toLocal8Bit().constData(), 0755);
        std::filesystem::create_directory(dir());
        chmod(dir().c_str(), 01777);
        std::filesystem::create_directory(elsewhere());
        helper_ = temp_.filePath(QStringLiteral("marker_helper"));
        QFile::copy(QStringLiteral(MARKER_HELPER), helper_);
        QFile::setPermissions(helper_,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ~Rig()
    {
        for (auto& process : helpers_) {
            process->kill();
            process->waitForFinished();
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    std::filesystem::path dir() const { return temp_.path().toStdString() + "/lock"; }
    std::filesystem::path elsewhere() const { return temp_.path().toStdString() + "/elsewhere"; }
    std::string named(uid_t uid) const { return FileTravellers::kPrefix + std::to_string(uid); }

    FileTravellers travellers() const
    {
        return FileTravellers(dir(), boot, [this] { return clockNow; });
    }

    // A traveller of `uid` whose claim the clock shows now.
    TravellerMarker traveller(uid_t uid, std::int64_t pid) const
    {
        TravellerMarker t;
        t.uid = uid;
        t.pid = pid;
        t.holder = "window";
        t.offsetUs = -259'221'600'000'000;
        t.anchor = {clockNow - t.offsetUs, boot.ns};
        t.bootId = boot.id;
        return t;
    }
    std::string marker(uid_t uid) const { return FormatTravellerMarker(traveller(uid, 4242)); }

    // Why another user's process cannot be played here; empty when it can.
    static std::string cannotPlayOthers()
    {
        if (geteuid() != 0 || !HasCapability(CAP_SETUID) || !HasCapability(CAP_SETGID))
            return "playing another user's process needs root with CAP_SETUID and CAP_SETGID";
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return "setpriv is not installed";
        return {};
    }

    // Runs the helper as `uid` (this user when it is this process's) with
    // every capability removed; one that holds a lock runs on until the rig
    // goes. Empty when done, else what went wrong.
    std::string helper(uid_t uid, const QStringList& arguments, const std::string& input = {})
    {
        QStringList command = kNoCapabilities;
        if (uid != geteuid())
            command = QStringList{QStringLiteral("--reuid=%1").arg(uid),
                          QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups")}
                + command;
        command << QStringLiteral("--") << helper_ << arguments;
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("setpriv"), command);
        if (!process->waitForStarted(10'000))
            return "the helper did not start";
        process->write(input.data(), static_cast<qint64>(input.size()));
        process->closeWriteChannel();
        const bool holds = arguments.value(0).endsWith(QLatin1String("hold"));
        if (holds) {
            if (!process->waitForReadyRead(10'000) || process->readLine().trimmed() != "held")
                return "the helper did not take the lock";
        } else if (!process->waitForFinished(10'000) || process->exitCode() != 0) {
            return "the helper failed";
        }
        helpers_.push_back(std::move(process));
        return {};
    }
    std::string plant(uid_t uid, const std::string& name, const std::string& text, bool hold)
    {
        return helper(uid,
            {hold ? QStringLiteral("write-and-hold") : QStringLiteral("write"),
                QString::fromStdString((dir() / name).string())},
            text);
    }
    // A file this process writes itself.
    void write(const std::string& name, const std::string& text, mode_t mode = 0644) const
    {
        std::ofstream(dir() / name) << text;
        chmod((dir() / name).c_str(), mode);
    }

    FakeBoot boot;
    UtcMicros clockNow = 1'782'907'200'000'000;  // 1 July 2026, noon

private:
    QTemporaryDir temp_;
    QString helper_;
    std::vector<std::unique_ptr<QProcess>> helpers_;
};

}  // namespace velmora::test
