/* The vest module interface: the records that cross between the game and the tactile vest module
 * ("ivibe_H3.dll" beside the program). A module includes this header alone and is built against nothing
 * else of the game. Records are little-endian, pointers 64-bit, the layouts pinned below.
 *
 * A module exports, with plain C names:
 *   int  IntelliVIBE_Initialize(VestInitInfo *info);   nonzero when the vest is ready
 *   void IntelliVIBE_Shutdown(void);
 *   void IntelliVIBE_DoQuaterFrame(const VestFrameRecord *record);   four times per frame */
#ifndef H3_VESTAPI_H
#define H3_VESTAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define H3_VEST_STATIC_ASSERT static_assert
#else
#define H3_VEST_STATIC_ASSERT _Static_assert
#endif

#define H3_VEST_ENTRY_INITIALIZE "IntelliVIBE_Initialize"
#define H3_VEST_ENTRY_SHUTDOWN "IntelliVIBE_Shutdown"
#define H3_VEST_ENTRY_QUARTER_FRAME "IntelliVIBE_DoQuaterFrame"

// Read by the module: the layout is fixed (80 bytes, little-endian).
typedef struct VestFrameRecord {
    float frame_duration;
    float game_clock;
    int32_t paused;
    int32_t weapon_value;
    float controls[7]; // pitch, heading, bank, vertical slide, side slide, forward thrust, afterburner
    float velocity[3];
    float shake;
    float force[3];
    float damage;
    int32_t flags;
} VestFrameRecord;
H3_VEST_STATIC_ASSERT(sizeof(VestFrameRecord) == 80, "the record is 80 bytes");
H3_VEST_STATIC_ASSERT(offsetof(VestFrameRecord, controls) == 16 &&
                          offsetof(VestFrameRecord, velocity) == 44 &&
                          offsetof(VestFrameRecord, shake) == 56 && offsetof(VestFrameRecord, force) == 60 &&
                          offsetof(VestFrameRecord, flags) == 76,
                      "the fields stand at their offsets");

enum {
    VEST_KILLED = 0x01,
    VEST_RESET = 0x02,
    VEST_LEVEL_END = 0x04,
    VEST_WEAPON = 0x08,
    VEST_FORCE = 0x10,
    VEST_DAMAGE = 0x20,
    VEST_QUARTERS = 0x3C0, // 0x40 first hand-over of the frame .. 0x200 fourth
};

// What the module's initialisation is given.
typedef struct VestInitInfo {
    void *window;
    void *instance;
} VestInitInfo;
H3_VEST_STATIC_ASSERT(sizeof(VestInitInfo) == 16, "two 64-bit pointers");

#endif
