// The board's texture memory, which Glide hands over raw: each unit is cut into square slots of a few size
// classes, textures stay resident with least-recently-used replacement, and once per frame memory moves
// between classes by how often each had to evict.
#include <cstring>

#include "core/mem/mem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/glide.h"
#include "core/gamestate.h"

// The first count entries of a class's slot array are its live slots; those after them, up to
// Room, are spare space that Split and Merge grow into. Unit 1 uses class 0 alone.
GlideSizeClass GlideClasses[GLIDE_UNITS][GLIDE_CLASSES];
GlideTextureSlot *GlideSlots[GLIDE_UNITS][GLIDE_CLASSES];

namespace {

// MipUnset equals neither real mode, so the first bind after a reset tells the board its mode
// whichever one is needed.
enum : int { MipUnset = -1, MipOff = 0, MipOn = 1 };
int MipMode[GLIDE_UNITS] = {MipUnset, MipUnset};
bool LaidOut[GLIDE_UNITS] = {false, false};
// Slots each class's array has room for: three times its initial count.
int Room[GLIDE_UNITS][GLIDE_CLASSES];

// Where a memory boundary of the board lies that a mip-mapped slot must not straddle.
constexpr int64_t MemoryBoundary = 0x200000;

bool IsLightmap(int kind) {
    return kind == TEXKIND_LIGHTMAP;
}

// Whatever its kind, a texture lives in one of two tables, and a handle means something only
// together with its table: bitmap 5 and lightmap 5 are different owners.
int OwnerKindOf(int kind) {
    return IsLightmap(kind) ? GLIDE_OWNER_LIGHTMAP : GLIDE_OWNER_BITMAP;
}

// The slot number a texture's record holds; null for a handle outside its table.
int16_t *SlotRecord(int handle, int ownerKind) {
    if (ownerKind == GLIDE_OWNER_LIGHTMAP)
        return handle >= 0 && handle < MAX_LIGHTMAPS ? &Lightmaps[handle].hw_slot : nullptr;
    return handle >= 0 && handle < MAX_BITMAPS ? &Bitmaps[handle].hw_slot : nullptr;
}

void ForgetSlot(int handle, int ownerKind) {
    if (int16_t *record = SlotRecord(handle, ownerKind)) *record = -1;
}

// Clears the slot's side alone: the owner's record and the class's used count are left to the
// caller, and the address stays because it belongs to the slot.
void FreeSlot(GlideTextureSlot &slot) {
    slot.owner = -1;
    slot.owner_kind = GLIDE_OWNER_FREE;
}

// A bitmap is sent with its three further levels when it has them, mip-mapping is on and its class is
// small enough for the room the layout left.
bool IsMipped(int handle, int kind, int unit, int cls) {
    // Classes 1 to 3 of unit 0 are the ones whose slots glide_SlotBytes makes large enough for
    // three more levels.
    if (IsLightmap(kind) || unit != 0 || cls < 1 || cls > 3) return false;
    if (!(Bitmaps[handle].flags & BITMAP_HAS_MIPS) || bitmap_MipCount(handle) < 4) return false;
    return GlideSettings.mipping && GlideState.mipping == 1;
}

GlideTexInfo Describe(int handle, int kind, int unit, int cls, const void *data) {
    GlideTexInfo info{};
    // In unit 0 class number and level of detail agree, counting from 256 texels; unit 1's single
    // class is 128 texels, which is level 1. A mipped 128 texture runs from level 1 to level 4:
    // 128, 64, 32 and 16 texels.
    info.largeLod = unit == 0 ? cls : cls + 1;
    info.smallLod = IsMipped(handle, kind, unit, cls) ? info.largeLod + 3 : info.largeLod;
    info.aspect = GLIDE_ASPECT_1x1;
    info.format =
        !IsLightmap(kind) && bitmap_Format(handle) == PIXFMT_4444 ? GLIDE_TEXFMT_4444 : GLIDE_TEXFMT_1555;
    info.data = data;
    return info;
}

void FreeClass(int unit, int cls) {
    if (GlideSlots[unit][cls]) mem_free(GlideSlots[unit][cls]);
    GlideSlots[unit][cls] = nullptr;
    Room[unit][cls] = 0;
    GlideClasses[unit][cls] = GlideSizeClass{};
}

// The owner of a slot that moved from index `from` to `to` follows it.
void Renumber(const GlideTextureSlot &slot, int from, int to) {
    if (slot.owner < 0) return;
    int16_t *record = SlotRecord(slot.owner, slot.owner_kind);
    if (record && *record == from) *record = static_cast<int16_t>(to);
}

// Class i gains four slots made of the last slot of class i - 1.
void Split(int unit, int i) {
    GlideSizeClass &big = GlideClasses[unit][i - 1], &small = GlideClasses[unit][i];
    // Room matters for small classes: glide_RebalanceClasses lets the last class split at a count
    // of up to 2 * initial, and four more than that exceeds 3 * initial when initial is below 4.
    if (big.count < 1 || small.count + 4 > Room[unit][i]) return;
    GlideTextureSlot *bigSlots = GlideSlots[unit][i - 1], *slots = GlideSlots[unit][i];
    GlideTextureSlot &last = bigSlots[big.count - 1];
    int address = last.address;
    if (last.owner >= 0) {
        int16_t *record = SlotRecord(last.owner, last.owner_kind);
        if (record && *record >= 0) {
            big.used--;
            *record = -1;
        }
    }
    FreeSlot(last);
    big.count--;

    // Going from the top down keeps a slot from being overwritten before it has moved: with 6
    // slots, 5 goes to 9, 4 to 8, and so on. The new slots then take 0 to 3, the four that Merge
    // looks at.
    for (int k = small.count - 1; k >= 0; k--) {
        slots[k + 4] = slots[k];
        Renumber(slots[k + 4], k, k + 4);
    }
    small.count += 4;
    // Four small slots fill the large one exactly: for 64 into 128 texels that is 4 * 8192 = 32768
    // bytes, or 4 * 10880 = 43520 with mip levels.
    int bytes = glide_SlotBytes(unit, i);
    for (int k = 0; k < 4; k++)
        slots[k] = GlideTextureSlot{GLIDE_NEW_SLOT, -1, GLIDE_OWNER_FREE, address + k * bytes};
}

// Class i gains one slot made of the first four slots of class i + 1, when they lie side by side.
void Merge(int unit, int i) {
    GlideSizeClass &small = GlideClasses[unit][i + 1], &big = GlideClasses[unit][i];
    if (small.count < 4 || big.count + 1 > Room[unit][i]) return;
    GlideTextureSlot *slots = GlideSlots[unit][i + 1];
    int bytes = glide_SlotBytes(unit, i + 1);
    int address = slots[0].address;
    // Slots shifted by earlier splits or pushed past the memory boundary need not be neighbours,
    // and joining such slots would cover memory that belongs to others.
    for (int k = 1; k < 4; k++)
        if (slots[k].address != address + k * bytes) return;

    for (int k = 0; k < 4; k++) {
        GlideTextureSlot &gone = slots[k];
        if (gone.owner >= 0) {
            int16_t *record = SlotRecord(gone.owner, gone.owner_kind);
            if (record && *record >= 0) {
                small.used--;
                *record = -1;
            }
        }
    }
    for (int k = 4; k < small.count; k++) {
        slots[k - 4] = slots[k];
        Renumber(slots[k - 4], k, k - 4);
    }
    small.count -= 4;
    GlideSlots[unit][i][big.count] = GlideTextureSlot{GLIDE_NEW_SLOT, -1, GLIDE_OWNER_FREE, address};
    big.count++;
}

} // namespace

bool glide_LaidOut(int unit) {
    return unit >= 0 && unit < GLIDE_UNITS && LaidOut[unit];
}

int glide_ClassCount(int unit) {
    return unit == 0 ? GLIDE_CLASSES : 1;
}

int glide_SlotSize(int unit, int cls) {
    return unit == 0 ? 256 >> cls : 128;
}

// Two bytes a texel. With mip-mapping, unit 0's classes above 0 add three quartered levels: 128
// texels square take 32768 + 8192 + 2048 + 512 = 43520 bytes. Slots are cut to this size, so a
// change of the setting needs a new layout.
int glide_SlotBytes(int unit, int cls) {
    int s = glide_SlotSize(unit, cls);
    int c = s * s * 2;
    if (unit == 0 && cls != 0 && GlideSettings.mipping) {
        int q1 = c / 4, q2 = q1 / 4, q3 = q2 / 4;
        c += q1 + q2 + q3;
    }
    return c;
}

void glide_ResetTextureMemory() {
    for (int unit = 0; unit < GLIDE_UNITS; unit++) {
        MipMode[unit] = MipUnset;
        for (int cls = 0; cls < GLIDE_CLASSES; cls++)
            FreeClass(unit, cls);
        LaidOut[unit] = false;
    }
}

int glide_LayoutTextureMemory(int unit) {
    if (!GlideLib || unit < 0 || unit >= GLIDE_UNITS) return 1;
    int64_t avail = GlideLib->TexMemQueryAvail(unit);
    int64_t address = GlideLib->TexMinAddress(unit);

    GlideFrameNumber = 0;
    LaidOut[unit] = true;
    // A texture has one record for both units, so laying out either unit forgets where textures
    // were in both.
    for (BitmapRecord &bm : Bitmaps)
        bm.hw_slot = -1;
    for (LightmapRecord &lm : Lightmaps)
        lm.hw_slot = -1;
    for (int cls = 0; cls < GLIDE_CLASSES; cls++)
        FreeClass(unit, cls);

    int classes = glide_ClassCount(unit);
    // Apart from the single slot of unit 0's class 0, a class takes half of what is left and the
    // last takes the rest. With 4 MB and no mipping, 4063232 bytes remain after class 0; class 1
    // could hold 124 slots and gets 62, class 2 could then hold 248 and gets 124, if the cap
    // allows.
    for (int cls = 0; cls < classes; cls++) {
        int64_t c = glide_SlotBytes(unit, cls);
        int64_t n = avail > 0 ? avail / c : 0;
        if (cls != classes - 1) n /= 2;
        if (n > GLIDE_MAX_CLASS_SLOTS) n = GLIDE_MAX_CLASS_SLOTS;
        // The largest class has one slot, when the memory holds one.
        if (unit == 0 && cls == 0) n = avail >= c ? 1 : 0;

        GlideSizeClass &k = GlideClasses[unit][cls];
        Room[unit][cls] = static_cast<int>(3 * n);
        if (n > 0) {
            auto *slots = static_cast<GlideTextureSlot *>(
                mem_malloc(static_cast<size_t>(Room[unit][cls]) * sizeof(GlideTextureSlot)));
            // Without its array the class stays empty and binds to it fail; avail is not reduced,
            // so the classes after it share the memory.
            if (!slots) {
                Room[unit][cls] = 0;
                continue;
            }
            for (int s = 0; s < Room[unit][cls]; s++)
                slots[s] = GlideTextureSlot{GLIDE_NEVER_USED, -1, GLIDE_OWNER_FREE, 0};
            GlideSlots[unit][cls] = slots;
        }
        for (int64_t s = 0; s < n; s++) {
            // The slot moves up to the boundary and the gap is written off. One of 43520 bytes due
            // at 2080000 would end at 2123520, past 2097152, so it starts at 2097152 and 17152
            // bytes go unused.
            if (unit == 0 && GlideSettings.mipping && cls != 0 && address < MemoryBoundary &&
                address + c > MemoryBoundary) {
                avail -= MemoryBoundary - address;
                address = MemoryBoundary;
            }
            GlideSlots[unit][cls][s].address = static_cast<int>(address);
            k.count++;
            k.initial++;
            address += c;
        }
        avail -= n * c;
    }
    return 1;
}

int glide_LayoutAllTextureMemory() {
    for (int unit = 0; unit < GlideTexUnits; unit++)
        glide_LayoutTextureMemory(unit);
    return 1;
}

void glide_FreeCacheLists() {
    for (int unit = 0; unit < GLIDE_UNITS; unit++) {
        for (int cls = 0; cls < GLIDE_CLASSES; cls++)
            FreeClass(unit, cls);
        LaidOut[unit] = false;
    }
}

// Returns 1 when the texture is current on the unit and 0 when it cannot be bound. A resident
// texture is selected or refreshed, a missing one takes a free slot, and in a full class the least
// recently used one gives way.
int glide_BindTexture(int handle, int kind, int unit) {
    if (!GlideLib || handle < 0 || unit < 0 || unit >= GlideTexUnits || !LaidOut[unit]) return 0;
    bool lightmap = IsLightmap(kind);
    if (!lightmap && TexturesOffFlag) handle = 0;
    if (lightmap ? handle >= MAX_LIGHTMAPS : handle >= MAX_BITMAPS) return 0;
    int width = lightmap ? lightmap_Width(static_cast<LightmapHandle>(handle)) : bitmap_Width(handle, 0);
    int height = lightmap ? lightmap_Height(static_cast<LightmapHandle>(handle)) : bitmap_Height(handle, 0);

    int cls;
    if (unit == 1) {
        // The unit's slots are 128 texels square: what does not fit one is not drawn.
        cls = 0;
        if (lightmap ? width < 1 || width > 128 || height < 1 || height > 128 : width != 128) return 0;
    } else {
        switch (width) {
        case 256:
            cls = 0;
            break;
        case 128:
            cls = 1;
            break;
        case 64:
            cls = 2;
            break;
        case 32:
            cls = 3;
            break;
        default:
            return 0;
        }
    }
    GlideSizeClass &k = GlideClasses[unit][cls];
    GlideTextureSlot *slots = GlideSlots[unit][cls];
    if (k.count <= 0 || !slots) return 0;
    if (!lightmap && width != height) return 0;
    const void *texels = lightmap
                             ? static_cast<const void *>(lightmap_Pixels(static_cast<LightmapHandle>(handle)))
                             : static_cast<const void *>(bitmap_Pixels(handle, 0));
    if (!texels) return 0;

    int ownerKind = OwnerKindOf(kind);
    int16_t &record = *SlotRecord(handle, ownerKind);
    // The class may have shrunk since, or the record may stem from another class. The entry is
    // touched only below initial, an index that lies inside the array.
    if (record >= k.count) {
        if (record < k.initial) FreeSlot(slots[record]);
        record = -1;
    }
    if (record < 0) record = -1;

    bool mipped = IsMipped(handle, kind, unit, cls);
    if (mipped && MipMode[unit] != MipOn) {
        GlideLib->TexMipMapMode(unit, GLIDE_MIPMAP_NEAREST, false);
        MipMode[unit] = MipOn;
    } else if (!mipped && MipMode[unit] != MipOff) {
        GlideLib->TexMipMapMode(unit, GLIDE_MIPMAP_DISABLE, false);
        MipMode[unit] = MipOff;
    }

    // The record is a claim that the slot must confirm, since the number does not say for which
    // unit or class it was made.
    if (record >= 0 && slots[record].owner_kind == ownerKind) {
        GlideTextureSlot &slot = slots[record];
        if (slot.owner == handle) {
            slot.last_use = GlideFrameNumber;
            bool dirty =
                lightmap ? Lightmaps[handle].flags & LIGHTMAP_DIRTY : Bitmaps[handle].flags & BITMAP_DIRTY;
            // Neither evict nor whole is set, so a lightmap with a marked rectangle sends just
            // those rows.
            if (dirty) {
                glide_DownloadTexture(handle, cls, record, false, kind, unit, false);
            } else {
                GlideTexInfo info = Describe(handle, kind, unit, cls, nullptr);
                GlideLib->TexSource(unit, static_cast<uint32_t>(slot.address), GLIDE_MIPLEVELS_BOTH, &info);
            }
            return 1;
        }
        FreeSlot(slot);
        record = -1;
    }

    // A free slot holds nothing of this texture, so whole is passed to force a full download even
    // when the lightmap has marked just a rectangle.
    if (k.used < k.count) {
        int chosen = 0;
        for (int s = 0; s < k.count; s++) {
            if (slots[s].owner == -1) {
                chosen = s;
                break;
            }
        }
        // Only when the books disagree is the first-fit slot still held; its owner then loses it.
        glide_DownloadTexture(handle, cls, chosen, slots[chosen].owner != -1, kind, unit, true);
        k.used++;
        return 1;
    }
    int oldest = 0, oldestUse = slots[0].last_use;
    // Because of <=, the later slot wins a tie: last uses of 7, 3 and 3 pick slot 2. The used
    // count stays, since one texture replaces another.
    for (int s = 1; s < k.count; s++) {
        if (slots[s].last_use <= oldestUse) {
            oldest = s;
            oldestUse = slots[s].last_use;
        }
    }
    glide_DownloadTexture(handle, cls, oldest, true, kind, unit, false);
    k.evictions++;
    return 1;
}

// Sends the texels, makes the slot the unit's source and ties record and slot to each other. The
// used and evictions counts are left to glide_BindTexture.
void glide_DownloadTexture(int handle, int cls, int slotIndex, bool evict, int kind, int unit, bool whole) {
    if (!GlideLib || unit < 0 || unit >= GLIDE_UNITS || cls < 0 || cls >= GLIDE_CLASSES) return;
    if (slotIndex < 0 || slotIndex >= GlideClasses[unit][cls].count || !GlideSlots[unit][cls]) return;
    bool lightmap = IsLightmap(kind);
    int ownerKind = OwnerKindOf(kind);
    int16_t *record = SlotRecord(handle, ownerKind);
    if (!record) return;
    GlideTextureSlot &slot = GlideSlots[unit][cls][slotIndex];
    int s = glide_SlotSize(unit, cls);
    if (evict && slot.owner >= 0) ForgetSlot(slot.owner, slot.owner_kind);

    const void *data;
    GlideTexInfo info;
    if (lightmap) {
        LightmapRecord &lm = Lightmaps[handle];
        bool partial = !evict && !whole && (lm.flags & LIGHTMAP_DIRTY_RECT);
        // Rows and columns beyond the slot are not the slot's to hold.
        int w = lm.width < s ? lm.width : s, h = lm.height < s ? lm.height : s;
        // rect_bottom is the row after the last: a rectangle from 8 to 12 sends rows 8 to 11,
        // hence the bottom - 1 below.
        int top = partial ? lm.rect_top : 0, bottom = partial ? lm.rect_bottom : h;
        if (bottom > h) bottom = h;
        // The buffer has the slot's row length, not the lightmap's: row 3 of a 64 wide lightmap in
        // a 128 slot is read from texel 192 and written at texel 384.
        if (GlideUploadBuffer && lm.pixels) {
            for (int y = top; y < bottom; y++)
                std::memcpy(GlideUploadBuffer + y * s, lm.pixels + y * lm.width, static_cast<size_t>(w) * 2);
        }
        data = GlideUploadBuffer;
        info = Describe(handle, kind, unit, cls, data);
        if (!GlideUploadBuffer) {
            // Nothing to send from.
        } else if (partial) {
            if (top < bottom)
                GlideLib->TexDownloadMipMapLevelPartial(
                    unit, static_cast<uint32_t>(slot.address), info.largeLod, info.largeLod, GLIDE_ASPECT_1x1,
                    GLIDE_TEXFMT_1555, GLIDE_MIPLEVELS_BOTH, GlideUploadBuffer + top * s, top, bottom - 1);
        } else {
            GlideLib->TexDownloadMipMap(unit, static_cast<uint32_t>(slot.address), GLIDE_MIPLEVELS_BOTH,
                                        &info);
        }
        lm.flags &= static_cast<uint8_t>(~(LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT));
    } else {
        data = bitmap_Pixels(handle, 0);
        info = Describe(handle, kind, unit, cls, data);
        if (data)
            GlideLib->TexDownloadMipMap(unit, static_cast<uint32_t>(slot.address), GLIDE_MIPLEVELS_BOTH,
                                        &info);
        Bitmaps[handle].flags &= static_cast<uint8_t>(~BITMAP_DIRTY);
    }
    GlideLib->TexSource(unit, static_cast<uint32_t>(slot.address), GLIDE_MIPLEVELS_BOTH, &info);
    GlideClasses[unit][cls].downloads++;
    *record = static_cast<int16_t>(slotIndex);
    slot.owner = handle;
    slot.owner_kind = ownerKind;
    slot.last_use = GlideFrameNumber;
}

// Pressure builds up over consecutive rolls that find evictions and falls to 0 at the first that
// finds none. With evictions at 2 in three rolls it goes 2, 4, 6, and 6 passes the threshold in
// glide_RebalanceClasses.
void glide_RollCacheCounters(int unit) {
    if (unit < 0 || unit >= GLIDE_UNITS) return;
    for (GlideSizeClass &c : GlideClasses[unit]) {
        if (c.evictions > 0)
            c.pressure = static_cast<int16_t>(c.pressure + c.evictions);
        else
            c.pressure = 0;
    }
}

void glide_RebalanceClasses(int unit) {
    // The largest class of unit 0 and the one class of unit 1 never change.
    if (unit != 0 || !LaidOut[0]) return;
    GlideSizeClass *k = GlideClasses[0];
    for (int i = 1; i < GLIDE_CLASSES; i++) {
        if (k[i].pressure <= 5) continue;
        if (i == GLIDE_CLASSES - 1) {
            // The last class has no smaller neighbour to merge from. It splits a slot of the
            // larger one when it is over four times as pressed and the giver stays above a quarter
            // of its initial count; i - 1 >= 1 protects class 0.
            if (k[i].pressure > 4 * k[i - 1].pressure && k[i - 1].count - 4 > k[i - 1].initial / 4 &&
                k[i].count - 1 < 2 * k[i].initial && i - 1 >= 1)
                Split(0, i);
            continue;
        }
        // Weighs the two possible givers, the lower figure being the cheaper, with 1 added for one
        // near its floor. Pressures of 1 in the larger class and 20 in the smaller give 4 and 5,
        // so the larger one is asked, and a pressure of 8 here passes the test 8 > 4. Equal
        // figures go to the merge.
        int a = 4 * k[i - 1].pressure + (k[i - 1].count - 1 <= k[i - 1].initial / 4 ? 1 : 0);
        int b = k[i + 1].pressure / 4 + (k[i + 1].count - 4 <= k[i + 1].initial / 4 ? 1 : 0);
        if (a < b) {
            if (k[i].pressure > 4 * k[i - 1].pressure && k[i - 1].count - 1 > k[i - 1].initial / 4 &&
                k[i].count + 4 < 2 * k[i].initial && i - 1 >= 1)
                Split(0, i);
        } else if (4 * k[i].pressure > k[i + 1].pressure && k[i + 1].count - 4 > k[i + 1].initial / 4 &&
                   k[i].count + 1 < 2 * k[i].initial) {
            Merge(0, i);
        }
    }
}
