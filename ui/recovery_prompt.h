#pragma once
// What a starting Velmora does about a time slip an earlier run left in
// force: it takes the run lock, held for the whole run, that tells it is
// the only copy running, and then asks whether to go back to the real time
// (or warns of a record it cannot trust). The wording and the decisions are
// the recovery record's; this file gathers what they need and shows them.

#include "core/recovery_record.h"
#include "platform/clock.h"

#include <QLockFile>

#include <filesystem>
#include <memory>

class QWidget;

namespace velmora {

// The lock file in the state directory; one copy of Velmora at a time holds it.
inline constexpr const char* kRunLockFileName = "velmora.lock";

// Tries once, without waiting, to lock stateDir/velmora.lock, taking over a
// lock whose process is gone. The lock holds while the returned object
// lives; it is null, or not locked, when another copy holds it or the
// directory cannot be made.
std::unique_ptr<QLockFile> LockThisRun(const std::filesystem::path& stateDir);

// At start-up, in the event loop: shows StartupRecoveryPrompt's question or
// warning, and on Yes goes back to the real time and reports any trouble.
void OfferRecovery(
    QWidget* window, Clock& clock, const RecoveryRecorder& recorder, bool holdsRunLock);

}  // namespace velmora
