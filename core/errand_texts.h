#pragma once
// Every word the program says about changing the clock, in one place: what
// the status line shows while an errand waits and when it has ended, and
// what is said when a time slip, Back or the return to the real time did
// not happen. Lines break the classic way, with CR LF; a failure's reason
// is one short line of its own. The words of the time service's refusals
// are the clock's (platform/), and the start-up question's are its own.

namespace velmora::texts {

// Shown after Back, and after a time slip.
inline constexpr const char* kBack = "Click ten-keys to input destination date.";
inline constexpr const char* kSlipped
    = "Time slip happened successfully!\r\nClick [Back] button to go back to the future(past).";

// While the system is asked for permission to set the clock, and the steps after it.
inline constexpr const char* kWaitingSlip
    = "Waiting for authorization\u2026\r\nto set the clock to the destination time.";
inline constexpr const char* kWaitingBack
    = "Waiting for authorization\u2026\r\nto set the clock back to the real time.";
// A ten key clicked meanwhile: its digit is not taken.
inline constexpr const char* kKeysWait
    = "Waiting for authorization\u2026\r\nThe keys take no digits until the clock has answered.";

// The program was asked to end while the clock is (to be) away from the real time.
inline constexpr const char* kEnding = "Ending: setting the clock back to the real time\u2026";
inline constexpr const char* kNotEnded = "Still away from the real time: Velmora did not end.\r\n";

// The first line of an errand that did not happen; its reason follows.
inline constexpr const char* kNoSlip = "The time slip did not happen.\r\n";
inline constexpr const char* kNoBack = "Still away from the real time: Back did not happen.\r\n";
inline constexpr const char* kNoReturn = "The clock is still away from the real time: ";

// A time slip to where the present already is.
inline constexpr const char* kSlipToThePresent
    = "The destination is the present: the clock stays as it is.";

// The reasons that are the errands' own.
inline constexpr const char* kEarlierSlipOnRecord
    = "An earlier time slip is still on record: see Help, \"If Velmora was killed\".";
inline constexpr const char* kRecordNotSaved = "The way back could not be saved: ";
inline constexpr const char* kRecordNotRemoved = "Its record could not be removed: ";
inline constexpr const char* kRealTimeUnknown = "The real time cannot be worked out: ";
inline constexpr const char* kBackAtTheRealTime = "The clock is back at the real time.";
// This copy's marker for the other travellers on this machine.
inline constexpr const char* kNoMarker
    = "Other users' copies of Velmora cannot see this time slip: ";

}  // namespace velmora::texts
