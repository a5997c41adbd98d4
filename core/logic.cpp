#include "core/logic.h"

namespace velmora {

Logic::Logic(
    Clock& clock, SoundPlayer& player, const std::string& appDir, const RecoveryRecorder* recorder)
    : sheets_(MakeGlyphSheets())
    , rows_(sheets_)
    , cues_(player, controls_, rows_, appDir)
    , entry_(rows_, cues_, controls_)
    , line_(clock)
    , errands_(clock, line_)
    , travel_(errands_, line_, cues_, entry_, controls_)
    , refresh_(rows_, travel_, entry_, controls_)
    , ending_(travel_, controls_)
{
    errands_.setRecorder(recorder);
    travel_.setObserver(this);
}

void Logic::stepped(ErrandStep step)
{
    if (travelObserver_)
        travelObserver_->stepped(step);
}

// The completed destination, and the present and real time from the new
// time line, are on the rows before the status line says the slip happened.
void Logic::slipped()
{
    refresh_.Paint();
    if (travelObserver_)
        travelObserver_->slipped();
}

// An ending asked for while the errand ran goes on now.
void Logic::settled()
{
    ending_.travelSettled();
    if (travelObserver_)
        travelObserver_->settled();
}

}  // namespace velmora
