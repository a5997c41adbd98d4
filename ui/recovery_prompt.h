#pragma once
// What a starting Velmora shows about a time slip an earlier run, or
// another copy, left in force: the question whether to go back to the real
// time (only for the copy that holds the run lock), a warning of a record
// it cannot act on, and for a second copy the real time from the first
// one's record. The wording and the decisions are core/'s (the start-up
// prompt and notice, the reckoning); this file gathers what they need and
// shows them, always as plain text, since a record's contents are not the
// program's own.

#include "core/clock.h"
#include "core/recovery/recovery_recorder.h"
#include "core/recovery/run_lock.h"
#include "core/recovery/startup_notice.h"
#include "core/recovery/startup_prompt.h"
#include "core/time_line.h"
#include "core/time_travel.h"

#include <memory>

class QWidget;

namespace velmora {

// A message box whose text is taken as plain text, never as markup.
int ShowPlainMessage(
    QWidget* window, int icon, const std::string& text, int buttons, int defaultButton);

// At start-up, in the event loop: shows StartupRecoveryPrompt's question
// or warning to the lock holder, warns a copy that cannot hold the lock of
// any record it finds, and on Yes goes back to the real time and reports
// any trouble.
void OfferRecovery(QWidget* window, TimeTravel& travel, Clock& clock,
    const RecoveryRecorder& recorder, const StartupCheck& check);

// For a copy that another copy holds the lock against: REAL TIME shows the
// real time from that copy's record, and the status line names the holder
// where it has described itself and says whether a time slip is in force
// elsewhere, from the start and whenever that changes.
void FollowSlipElsewhere(TimeLine& line, WindowControls& controls, const RecoveryRecorder& recorder,
    const RunLock& lock);

}  // namespace velmora
