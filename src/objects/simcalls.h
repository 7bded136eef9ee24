// What the simulation tells the layers above it as it runs: the network game is sent each object made,
// moved, fired, damaged, killed or removed, each sound started and each state changed, and the demo being
// recorded writes the same down; the level's scripts hear of the events they handle. The simulation calls
// these tables where it calls nothing above itself; the network and the demo recorder fill them in where
// their functions are defined (net/simnet.cpp, mission/simdemo.cpp), so that every program that links them
// calls them in the same order as by name. Each entry is the function named above it, with its arguments.
#pragma once

#include <cstdint>

struct Object;
struct Vector3;
struct Matrix3;
struct ScriptEventData;

// The network game.
struct SimNetCalls {
    // multi_CallGameEvent
    void (*callGameEvent)(int event, int subject, int actor, float amount);
    // multi_GhostPlayerObject
    void (*ghostPlayerObject)(Object *ship);
    // multi_LocalLatency
    float (*localLatency)();
    // multi_LocalUpdateRate
    int (*localUpdateRate)();
    // multi_QueueObjectAnimUpdate
    void (*queueObjectAnimUpdate)(int objectNumber);
    // multi_QueueObjectModelUpdate
    void (*queueObjectModelUpdate)(int objectNumber);
    // multi_RequestPowerupRespawn
    void (*requestPowerupRespawn)(int slot, int definition, float factor);
    // multi_SendBatteryFire
    void (*sendBatteryFire)(int sound, int objectNumber);
    // multi_SendBreakGlass
    void (*sendBreakGlass)(int room, int face);
    // multi_SendChatToServer
    void (*sendChatToServer)(int kind, const char *text, int target);
    // multi_SendDetonateRemote
    void (*sendDetonateRemote)();
    // multi_SendDropMarker
    void (*sendDropMarker)(const char *text);
    // multi_SendFireState
    void (*sendFireState)(int slot, int step, uint8_t damageScale);
    // multi_SendHudMessage
    void (*sendHudMessage)(uint32_t color, const char *text, int target);
    // multi_SendInventoryUseRequest
    void (*sendInventoryUseRequest)(int keyType, int keyId);
    // multi_SendInventoryUsed
    void (*sendInventoryUsed)(int player, int keyType, int keyId);
    // multi_SendItemFire
    void (*sendItemFire)(int objectNumber, int weapon);
    // multi_SendObject
    void (*sendObject)(Object *obj, bool showAppearance, bool topFlag);
    // multi_SendObjectAttach
    void (*sendObjectAttach)(Object *parent, int parentPoint, Object *child, int childPoint, bool flag);
    // multi_SendObjectAttachRadius
    void (*sendObjectAttachRadius)(Object *parent, int parentPoint, Object *child, float ratio);
    // multi_SendObjectDamage
    void (*sendObjectDamage)(Object *obj, int killerHandle, float amount, int weapon);
    // multi_SendObjectDeath
    void (*sendObjectDeath)(Object *obj, int killerHandle, float amount, uint32_t flags, float delay,
                            int seed);
    // multi_SendObjectDeleted
    void (*sendObjectDeleted)(Object *obj, bool playSound);
    // multi_SendObjectDetach
    void (*sendObjectDetach)(Object *obj);
    // multi_SendObjectDormant
    void (*sendObjectDormant)(Object *obj, bool dormant);
    // multi_SendObjectFire
    void (*sendObjectFire)(int objectIndex, const Vector3 *startPoint, const Vector3 *direction, int weapon);
    // multi_SendObjectFireFlags
    void (*sendObjectFireFlags)(Object *obj, int flags, int battery);
    // multi_SendObjectSound
    void (*sendObjectSound)(int sound, int objectNumber, int level);
    // multi_SendPlayerDamage
    void (*sendPlayerDamage)(int player, int weapon, int damageType, float amount);
    // multi_SendPlayerDamageReport
    void (*sendPlayerDamageReport)(int killerHandle, int weapon, int damageType, float amount);
    // SendPlayerDead
    void (*sendPlayerDead)(int player, int deathKind);
    // multi_SendRemoveSpecial
    void (*sendRemoveSpecial)(int player, int kind);
    // multi_SendTypingState
    void (*sendTypingState)(bool on);
    // multi_SendWeaponsReset
    void (*sendWeaponsReset)(int player);
    // multi_StoreFireRecord
    void (*storeFireRecord)(int player, int battery, int step, bool flag, float damageScale);
    // multi_UnghostPlayerObject
    void (*unghostPlayerObject)(int player);
    // multi_UpdateRanking
    void (*updateRanking)(Object *victim, Object *killer);
};
extern SimNetCalls SimNet;

// The demo being recorded.
struct SimDemoCalls {
    // demo_FlagSubmodelAngles
    void (*flagSubmodelAngles)(int slot);
    // demo_Put3dSound
    void (*put3dSound)(int sound, int objectNumber, int priority, float volume);
    // demo_PutAttach
    void (*putAttach)(int parentHandle, int parentPoint, int childHandle, int childPoint, bool byRadius,
                      float ratio);
    // demo_PutDetach
    void (*putDetach)(int childHandle);
    // demo_PutFireFlags
    void (*putFireFlags)(int objectNumber, int flags);
    // demo_PutGunFire
    void (*putGunFire)(int objectNumber, int weapon, int newObject, int gun);
    // demo_PutHudText
    void (*putHudText)(const char *text, uint32_t color, int kind);
    // demo_PutNewObject
    void (*putNewObject)(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient,
                         int parentHandle, int slot);
    // demo_PutObjAnimation
    void (*putObjAnimation)(int slot);
    // demo_PutObjTimer
    void (*putObjTimer)(const Object *obj);
    // demo_PutObjectDeath
    void (*putObjectDeath)(Object *obj, int killerHandle, float amount, uint32_t flags, float delay,
                           int seed);
    // demo_PutObserverMode
    void (*putObserverMode)(int player, int leaving, int mode, int observed);
    // demo_PutPlayerDeath
    void (*putPlayerDeath)(int player, int killerHandle);
    // demo_PutPlayerFloatSets
    void (*putPlayerFloatSets)(int player, int count, const float *a, const float *b, const float *c);
    // demo_PutTimedHudText
    void (*putTimedHudText)(const char *text, uint32_t color, int x, int y, float time, int flags, int sound);
};
extern SimDemoCalls SimDemo;

// The level's scripts.
struct SimScriptCalls {
    // talvor_RaiseObjectEvent
    uint8_t (*raiseObjectEvent)(int handle, int event, ScriptEventData *data);
    // talvor_RaiseLevelEvent
    uint8_t (*raiseLevelEvent)(int event, ScriptEventData *data);
    // talvor_RaiseTriggerEvent
    uint8_t (*raiseTriggerEvent)(int trigger, int event, ScriptEventData *data);
    // talvor_TimerRemaining
    float (*timerRemaining)(int handle);
    // objscript_Bind
    void (*bind)(Object *obj, bool sendEvents);
    // objscript_Unbind
    void (*unbind)(Object *obj, bool onlyFreeing);
};
extern SimScriptCalls SimScript;
