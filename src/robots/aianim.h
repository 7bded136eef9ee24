// Robot animation states: the state machine over the definition's animation table, melee and the animated
// battery.
#pragma once

struct Object;

void ai_ApplyAnimState(Object *obj);
void ai_AnimateAndTime(Object *obj, float dt);
bool ai_TryMeleeAttack(Object *robot);
bool ai_MeleeInReach(Object *robot);
void ai_MeleeStrike(Object *robot);
void ai_FireAnimatedBattery(Object *robot);
