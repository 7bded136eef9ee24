// The scripts' side of the simulation's calls: each entry is the function that hands the scripts what the
// simulation reports. Filled in by its initializer, so before anything runs, tests included.
#include "objects/simcalls.h"

#include "mission/objscript.h"
#include "mission/talvor.h"

SimScriptCalls SimScript = {
    .raiseObjectEvent = talvor_RaiseObjectEvent,
    .raiseLevelEvent = talvor_RaiseLevelEvent,
    .raiseTriggerEvent = talvor_RaiseTriggerEvent,
    .timerRemaining = talvor_TimerRemaining,
    .bind = objscript_Bind,
    .unbind = objscript_Unbind,
};
