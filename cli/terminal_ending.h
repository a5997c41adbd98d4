#pragma once
// How a run from a terminal ends when an ending signal (SIGINT, SIGQUIT,
// SIGHUP, SIGTERM) asks it to, against where it stands: the terminal's own
// small table beside the window's (core/ending.h). Nothing is ever left
// half done: an errand that has changed nothing is given up at once, one
// that is changing the clock is waited for and then undone by going back,
// and while COMMAND runs the signal is COMMAND's (CommandChild passes on
// what a process sent) and Velmora goes back once it has ended. The exit
// status is 128+N unless COMMAND ran; then it is COMMAND's. It decides
// only; the commands carry it out.

namespace velmora {

enum class TerminalStand {
    Preparing,  // nothing asked of the system yet: checks, waiting for the errand lock
    Untouched,  // an errand under way that has changed nothing yet
    Undoable,  // a time slip whose changes can still be undone: the clock not asked to move
    Changing,  // a time slip whose move has been sent: it ends first
    Slipped,  // the slip is in force and COMMAND has not started
    CommandRuns,  // COMMAND runs
    GoingBack,  // Back, or a return from the record, is under way
};

enum class TerminalMove {
    EndNow,  // nothing has changed: exit 128+N at once
    Abandon,  // give the errand up, undone where need be; then exit 128+N
    WaitThenBack,  // let the time slip end, go back, then exit 128+N
    GoBack,  // go back now, then exit 128+N
    WaitForCommand,  // COMMAND has the signal; go back once it has ended
    GoOn,  // the way back is under way: finish it
};

TerminalMove OnEndAsked(TerminalStand stand);

}  // namespace velmora
