// The demo recorder's side of the simulation's calls: each entry is the function that writes down what the
// simulation reports. Filled in by its initializer, so before anything runs, tests included.
#include "objects/simcalls.h"

#include "mission/demofile.h"

SimDemoCalls SimDemo = {
    .flagSubmodelAngles = demo_FlagSubmodelAngles,
    .put3dSound = demo_Put3dSound,
    .putAttach = demo_PutAttach,
    .putDetach = demo_PutDetach,
    .putFireFlags = demo_PutFireFlags,
    .putGunFire = demo_PutGunFire,
    .putHudText = demo_PutHudText,
    .putNewObject = demo_PutNewObject,
    .putObjAnimation = demo_PutObjAnimation,
    .putObjTimer = demo_PutObjTimer,
    .putObjectDeath = demo_PutObjectDeath,
    .putObserverMode = demo_PutObserverMode,
    .putPlayerDeath = demo_PutPlayerDeath,
    .putPlayerFloatSets = demo_PutPlayerFloatSets,
    .putTimedHudText = demo_PutTimedHudText,
};
