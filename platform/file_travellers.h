#pragma once
// The machine-wide markers of travellers: one file per user id in a
// per-boot system directory that everyone may write but only an owner may
// change what is theirs in (sticky, as /run/lock is). Its own marker is
// made so that no planted file or link can redirect it, readable by all and
// written by its owner alone, and it is held locked for as long as this
// process lives or until withdrawn. Another's marker is trusted only when
// it is a plain file of the user its name gives, of this boot, its claim
// fits the clock, and its owner is this user or root or a live process of
// its owner holds it locked: so that another user can neither block travel
// with a planted file nor have a copy take a false real time from one. It
// does not decide what a copy does about another traveller.

#include "core/local_time.h"
#include "core/recovery/boot_info.h"
#include "core/recovery/travellers.h"
#include "core/result.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

class FileTravellers : public Travellers {
public:
    // Per boot and sticky on Debian: a tmpfs of mode 1777.
    static constexpr const char* kSystemDir = "/run/lock";
    // A marker is named this and its owner's user id, and, when a file
    // planted under that name stands in the way, a dot and random letters.
    static constexpr const char* kPrefix = "velmora-traveller.";
    static constexpr std::size_t kMaxBytes = 1024;

    using ReadClock = std::function<UtcMicros()>;

    // The markers in dir, which is opened now; boot and readClock tell this
    // boot's id and time since boot and what the clock reads.
    FileTravellers(const std::filesystem::path& dir, const BootInfo& boot, ReadClock readClock);
    // Lets the lock go with the process; the marker stays, for its owner
    // and root to see as long as the clock is still away.
    ~FileTravellers() override;
    FileTravellers(const FileTravellers&) = delete;
    FileTravellers& operator=(const FileTravellers&) = delete;

    std::optional<TravellerMarker> other() const override;
    // Takes the user and process from this process, whatever `me` says.
    Result announce(const TravellerMarker& me) override;
    void withdraw() override;

    // The traveller a marker of this name tells of, if it is to be trusted
    // as another's slip in force; otherwise why not.
    Expected<TravellerMarker> trusted(const std::string& name) const;

    // Why the directory cannot hold markers; empty when it can.
    const std::string& problem() const { return problem_; }
    // The name of this process's marker while it holds one.
    const std::string& name() const { return name_; }

private:
    // Opens a fresh file of this user's under a random name, with `text`,
    // locked; its name, or why not.
    Expected<std::string> placeFresh(const std::string& text, int& fd) const;
    // Gives the fresh file `temp` the plain name of this user's marker, if
    // that name is free, stale, or planted by someone else (then the fresh
    // file keeps its own name); fails when a live copy of this user holds it.
    Expected<std::string> takeName(const std::string& temp) const;
    // Whether a live process of `owner` holds an flock on the file.
    static bool LockedByLiveOwner(dev_t device, ino_t inode, uid_t owner);

    std::filesystem::path dir_;
    const BootInfo& boot_;
    ReadClock readClock_;
    int dirFd_ = -1;
    std::string problem_;
    int fd_ = -1;  // this process's marker, locked
    std::string name_;
};

}  // namespace velmora
