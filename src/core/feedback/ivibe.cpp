/*
 * Keeps one record, VestRecord, which the note functions fill and ivibe_Frame hands to the loaded
 * module. ivibe_Load keeps the module only if all three functions are found and Initialize returns
 * non-zero, so elsewhere a set Module.module means that the pointers can be called. The first
 * hand-over of a frame clears flags, force and damage, so such notes reach the module only if
 * another hand-over follows in that frame.
 */
#include "core/feedback/ivibe.h"

#include <cstring>

#include "core/controls/controls.h"
#include "core/ddio/winfile.h"
#include "core/clock.h"
#include "core/cfile/cfile.h"
#include "core/app/appshell.h"
#include "core/errors/exithandlers.h"
#include "core/modules/module.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "objects/damage.h"
#include "objects/object.h"

VestFrameRecord VestRecord;

namespace {

using InitializeFn = int (*)(VestInitInfo *);
using ShutdownFn = void (*)();
using QuarterFrameFn = void (*)(VestFrameRecord *);

DllHandle Module;
InitializeFn Initialize = nullptr;
ShutdownFn Shutdown = nullptr;
QuarterFrameFn QuarterFrame = nullptr;
int8_t HandOvers = 0;

void Forget() {
    Module.module = nullptr;
    Initialize = nullptr;
    Shutdown = nullptr;
    QuarterFrame = nullptr;
}

} // namespace

void ivibe_Load(Win32AppShell *app) {
    // Only the program's own directory: the data directory can be filled by downloaded missions.
    if (!dll_OpenBesideProgram(&Module, "ivibe_H3.dll")) {
        dll_TakeError();
        Forget();
        return;
    }
    Initialize = reinterpret_cast<InitializeFn>(dll_LookupSymbol(&Module, "IntelliVIBE_Initialize", 4));
    Shutdown = reinterpret_cast<ShutdownFn>(dll_LookupSymbol(&Module, "IntelliVIBE_Shutdown", 0));
    QuarterFrame =
        reinterpret_cast<QuarterFrameFn>(dll_LookupSymbol(&Module, "IntelliVIBE_DoQuaterFrame", 4));
    if (Initialize && Shutdown && QuarterFrame) {
        VestInitInfo info{app ? app->Window : nullptr, app ? app->Instance : nullptr};
        if (Initialize(&info) != 0) {
            // Drops what was noted before the module was loaded.
            VestRecord = VestFrameRecord{};
            exit_Register(ivibe_Unload);
            return;
        }
    }
    // Reached when a function is missing or Initialize returned 0; Shutdown is not called then.
    dll_TakeError();
    dll_Close(&Module);
    Forget();
}

void ivibe_Unload() {
    if (!Module.module) return;
    // Shutdown lies in the module, so it has to run before the close.
    Shutdown();
    dll_Close(&Module);
    Forget();
}

bool ivibe_Loaded() {
    return Module.module != nullptr;
}

void ivibe_Frame(bool first) {
    trace_Record(first ? "ivibe_Frame(1)" : "ivibe_Frame(0)");
    if (!Module.module) return;
    if (first) {
        VestRecord.flags = 0;
        VestRecord.damage = 0;
        VestRecord.force[0] = VestRecord.force[1] = VestRecord.force[2] = 0;
        HandOvers = 0;
    } else if (HandOvers < 127) {
        // Held at the top: a long run of extra hand-overs must not wrap round to a quarter bit.
        HandOvers++;
    }
    VestRecord.frame_duration = FrameDuration;
    VestRecord.game_clock = GameClock;
    VestRecord.paused = GamePaused ? 1 : 0;
    VestRecord.flags &= ~VEST_QUARTERS;
    // Hand-overs 0 to 3 set 0x40, 0x80, 0x100 and 0x200; later ones in the frame set no quarter
    // bit.
    if (HandOvers >= 0 && HandOvers < 4) VestRecord.flags |= 0x40 << HandOvers;
    QuarterFrame(&VestRecord);
}

void ivibe_NoteWeapon(int value) {
    VestRecord.weapon_value = value;
    VestRecord.flags |= VEST_WEAPON;
}

void ivibe_NoteControls(const PlayerControls *c) {
    if (!c) return;
    // The record holds the seven values in this order. Without a PlayerObject the old velocity
    // stays.
    const float values[7] = {c->pitch,      c->heading,        c->bank,       c->vertical_slide,
                             c->side_slide, c->forward_thrust, c->afterburner};
    std::memcpy(VestRecord.controls, values, sizeof values);
    if (PlayerObject) {
        VestRecord.velocity[0] = PlayerObject->phys.velocity.x;
        VestRecord.velocity[1] = PlayerObject->phys.velocity.y;
        VestRecord.velocity[2] = PlayerObject->phys.velocity.z;
    }
    VestRecord.shake = ViewShakeAmount;
}

void ivibe_NotePlayerEvent() {
    VestRecord.flags |= VEST_RESET;
}
void ivibe_NoteHit() {
    VestRecord.flags |= VEST_KILLED;
}

// Forces add up until the first hand-over of the next frame, whereas ivibe_NoteWeapon keeps just
// the last value.
void ivibe_AddForce(const Vector3 *force) {
    if (!force) return;
    VestRecord.force[0] += force->x;
    VestRecord.force[1] += force->y;
    VestRecord.force[2] += force->z;
    VestRecord.flags |= VEST_FORCE;
}

void ivibe_AddDamage(float amount) {
    VestRecord.damage += amount;
    VestRecord.flags |= VEST_DAMAGE;
}

void ivibe_NoteLevelEnd() {
    trace_Record("ivibe_NoteLevelEnd");
    VestRecord.flags |= VEST_LEVEL_END;
    // Passing true would clear the VEST_LEVEL_END flag just set.
    ivibe_Frame(false);
}
