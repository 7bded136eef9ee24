/*
 * Carries out the A3D calls on the record StandIn points to, and passes them on to Device and to a
 * source's voice when there is one. a3d_Open chooses the record and reads the settings, and must
 * succeed before sources can be made or the listener and geometry respond; a3d_Close deletes what
 * is left. For walls, a3d_InitGeometry comes first, then for each list a3d_NewList, the materials
 * and polygons, and a3d_PlayList, which sends the polygons to the device.
 */
#include "audio/sndlib/lowlevel.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cfile/keyword.h"
#include "platform/a3ddevice.h"

// A3D 2.0 is not on this platform. Its calls are kept in a record of what each source, the listener and
// the geometry were told: one the tests install, with nothing behind it, or our own, behind which the A3D
// device of the platform layer plays every source through OpenAL and muffles it by the walls sent. With
// neither, a3d_Open fails and kind 4 plays through the 3D buffers instead.

A3dSettings A3dConfig;

namespace {
A3dStandIn *StandIn = nullptr;
A3dStandIn *Installed = nullptr;
// The device of our own and the record kept for it, while it is open.
A3dDevice *Device = nullptr;
A3dStandIn OwnRecord;
bool Opened = false;
bool GeometryOn = false;
// Given to each polygon sent from now on; owned by the record's materials.
A3dMaterial *Bound = nullptr;
// Where the list being built starts in the record's primitives.
size_t ListStart = 0;
// The material of a polygon sent without one: it lets a fifth through, half of it bright, and reflects
// most of what reaches it.
const float DefaultMaterial[4] = {0.2f, 0.5f, 0.9f, 0.8f};

AudioVec Vec(const Vector3 &v) {
    return {v.x, v.y, v.z};
}

// The device takes the four vectors together, so a change of one sends the whole listener.
void PushListener() {
    if (!Device) return;
    AudioListener l{Vec(StandIn->listener_position), Vec(StandIn->listener_velocity),
                    Vec(StandIn->listener_forward), Vec(StandIn->listener_up)};
    Device->SetListener(l);
}

void PushPlacement(A3dSource *s) {
    if (!s->voice) return;
    Audio3dParams p;
    // The voice gets a minimum above 0 and a maximum above the minimum: 0 and 0 become 1 and 2, 50
    // and 20 become 50 and 51. The record keeps the values as given.
    p.min_distance = s->min_distance > 0 ? s->min_distance : 1.0f;
    p.max_distance = s->max_distance > p.min_distance ? s->max_distance : p.min_distance + 1.0f;
    p.position = Vec(s->position);
    p.velocity = Vec(s->velocity);
    p.cone = Vec(s->forward);
    s->voice->Set3d(p);
}

void CloseDevice() {
    a3ddev_Close(Device);
    Device = nullptr;
    if (StandIn == &OwnRecord) StandIn = nullptr;
}

// The order gives the case numbers in a3d_LoadSettings, and the search in a3d_MatchInfKeyword
// counts on seven entries.
const char *const InfKeywords[] = {"gain",        "occlusions",   "reflections", "reflectinterval",
                                   "reflecttime", "reflectscale", "reflectgain"};

// Any other word, such as 1 or yes, counts as false.
bool IsTrue(const char *value) {
    return strcasecmp(value, "true") == 0;
}
} // namespace

int a3d_MatchInfKeyword(const char *keyword) {
    for (int i = 0; i < 7; i++)
        if (strcasecmp(keyword, InfKeywords[i]) == 0) return i;
    return -1;
}

// Fills A3dConfig from a3d.inf over the defaults, which stand when the file or a keyword is
// missing. Numbers out of range are pulled in rather than refused: a reflectinterval of 9 becomes
// 6, and text that is no number reads as 0 and becomes 1.
void a3d_LoadSettings() {
    A3dConfig = A3dSettings{};
    KeywordReader reader;
    if (!reader.Open("a3d.inf", nullptr, a3d_MatchInfKeyword)) return;
    char value[256];
    while (reader.NextLine()) {
        // A line may hold several keywords, so it is parsed until KW_LINE_DONE.
        for (;;) {
            int key = reader.ParseLine(value, sizeof value);
            if (key == KW_LINE_DONE) break;
            switch (key) {
            case 0:
                A3dConfig.gain = std::clamp(static_cast<float>(std::atof(value)), 0.0f, 1.0f);
                break;
            case 1:
                A3dConfig.occlusions = IsTrue(value);
                break;
            case 2:
                A3dConfig.reflections = IsTrue(value);
                break;
            case 3:
                A3dConfig.reflect_interval = std::clamp(std::atoi(value), 1, 6);
                break;
            case 4:
                A3dConfig.reflect_time = std::max(static_cast<float>(std::atof(value)), 0.0f);
                break;
            case 5:
                A3dConfig.reflect_scale = std::max(static_cast<float>(std::atof(value)), 0.0f);
                break;
            case 6:
                A3dConfig.reflect_gain = std::max(static_cast<float>(std::atof(value)), 0.0f);
                break;
            default:
                break;
            }
        }
    }
}

void a3d_InstallStandIn(A3dStandIn *standIn) {
    Installed = standIn;
    // With a device open the change waits for the next a3d_Open or a3d_Close.
    if (!Device) StandIn = standIn;
}

// Moves the record's position as if bytes had been played. In 1000 bytes at 900, 250 more give 150
// when looping; otherwise the position stops at 1000 and playing ends.
void a3d_AdvanceSource(A3dSource *source, uint32_t bytes) {
    if (!source || !source->playing || source->data.empty()) return;
    // The sum is taken in 64 bits because two 32-bit values can overflow.
    uint64_t at = source->wave_position + static_cast<uint64_t>(bytes);
    if (at >= source->data.size()) {
        if (source->looping) {
            at %= source->data.size();
        } else {
            at = source->data.size();
            source->playing = false;
        }
    }
    source->wave_position = static_cast<uint32_t>(at);
}

// Opening ----------------------------------------------------------------------------------------------

bool a3d_Open(void *) {
    StandIn = Installed;
    if (!StandIn) {
        Device = a3ddev_Open(nullptr);
        if (!Device) return false;
        OwnRecord = A3dStandIn{};
        OwnRecord.occlusions = Device->CanOcclude();
        OwnRecord.reflections = Device->CanReflect();
        StandIn = &OwnRecord;
    }
    a3d_LoadSettings();
    // Missing occlusion makes opening fail, while missing reflections are just switched off.
    if (A3dConfig.occlusions && !StandIn->occlusions) {
        CloseDevice();
        return false;
    }
    if (A3dConfig.reflections && !StandIn->reflections) A3dConfig.reflections = false;
    StandIn->reflect_delay_time = A3dConfig.reflect_time;
    if (Device) Device->SetReflectionDelay(A3dConfig.reflect_time);
    // Set before a3d_ClearFrame, which does nothing while closed.
    Opened = true;
    a3d_ClearFrame();
    return true;
}

bool a3d_CreateListener() {
    return Opened;
}

void a3d_SetDistanceModelScale(float) {}
void a3d_SetUnitsPerMeter(float) {}

void a3d_SetDopplerScale(float scale) {
    if (Opened) StandIn->doppler_scale = scale;
}

// Voices are released while their device is still open, and the geometry while StandIn is still
// set. Every source still listed is deleted, so pointers from a3d_NewSource are dead afterwards.
void a3d_Close() {
    a3d_ReleaseGeometry();
    if (StandIn) {
        for (A3dSource *s : StandIn->sources) {
            if (Device) Device->ReleaseVoice(s->voice);
            delete s;
        }
        StandIn->sources.clear();
    }
    CloseDevice();
    StandIn = Installed;
    Opened = false;
}

// Sources ----------------------------------------------------------------------------------------------

A3dSource *a3d_NewSource(uint32_t bytes, int bits, bool stereo, bool streaming, int, bool threeD) {
    if (!Opened || bytes == 0) return nullptr;
    auto *s = new A3dSource;
    // Fills with silence: 8-bit samples are unsigned and rest at 0x80, wider ones rest at 0.
    s->data.assign(bytes, bits == 8 ? 0x80 : 0);
    s->bits = bits;
    s->stereo = stereo;
    s->streaming = streaming;
    s->three_d = threeD;
    if (Device) {
        s->voice = Device->NewVoice(bytes, bits, stereo ? 2 : 1, threeD, streaming);
        // Without a voice the source would stay mute, so the call fails and nothing is listed.
        if (!s->voice) {
            delete s;
            return nullptr;
        }
    }
    StandIn->sources.push_back(s);
    return s;
}

void a3d_ReleaseSource(A3dSource *source) {
    if (!source || !StandIn) return;
    auto &list = StandIn->sources;
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
    if (Device) Device->ReleaseVoice(source->voice);
    delete source;
}

namespace {
// Hands bytes of the record's wave data on to the voice behind it.
void PushWave(A3dSource *source, uint32_t offset, uint32_t bytes) {
    if (!source->voice || bytes == 0) return;
    void *p1, *p2;
    uint32_t n1, n2;
    if (!source->voice->Lock(offset, bytes, &p1, &n1, &p2, &n2)) return;
    const uint32_t size = static_cast<uint32_t>(source->data.size());
    // The voice was made with as many bytes as data, so its second piece corresponds to the start
    // of data.
    std::memcpy(p1, source->data.data() + offset % size, n1);
    if (p2) std::memcpy(p2, source->data.data(), n2);
    source->voice->Unlock(p1, n1, p2, n2);
}
} // namespace

bool a3d_LoadSource(A3dSource *source, const void *data, uint32_t bytes) {
    if (!source || !data) return false;
    // Longer data is cut to the buffer; shorter data leaves the rest of it unchanged, and the
    // whole buffer goes to the voice.
    std::memcpy(source->data.data(), data, std::min<size_t>(bytes, source->data.size()));
    PushWave(source, 0, static_cast<uint32_t>(source->data.size()));
    return true;
}

bool a3d_LockSource(A3dSource *source, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                    uint32_t *n2) {
    *p1 = *p2 = nullptr;
    *n1 = *n2 = 0;
    if (!source || source->data.empty() || bytes > source->data.size()) return false;
    uint32_t size = static_cast<uint32_t>(source->data.size());
    offset %= size;
    // Kept for a3d_UnlockSource. There is one range per source, so a lock must be unlocked before
    // the next is taken.
    source->lock_offset = offset;
    source->lock_bytes = bytes;
    *p1 = source->data.data() + offset;
    *n1 = std::min(bytes, size - offset);
    // A range past the end wraps: 300 bytes at 900 of 1000 give 100 bytes there and 200 at the
    // start.
    if (*n1 < bytes) {
        *p2 = source->data.data();
        *n2 = bytes - *n1;
    }
    return true;
}

void a3d_UnlockSource(A3dSource *source) {
    if (!source) return;
    PushWave(source, source->lock_offset, source->lock_bytes);
    source->lock_bytes = 0;
}

void a3d_PlaySource(A3dSource *source, bool looping) {
    if (!source) return;
    source->playing = true;
    source->looping = looping;
    if (source->voice) source->voice->Play(looping);
}

void a3d_StopSource(A3dSource *source) {
    if (!source) return;
    source->playing = false;
    if (source->voice) source->voice->Stop();
}

// The voice is asked first because it can end by itself, while the record's flag is cleared by
// a3d_StopSource and a3d_AdvanceSource.
bool a3d_SourceStatus(A3dSource *source) {
    if (source && source->voice) return source->voice->IsPlaying();
    return source && source->playing;
}

int32_t a3d_GetWavePosition(A3dSource *source) {
    if (!source) return -1;
    if (source->voice) {
        uint32_t play = 0, write = 0;
        if (!source->voice->GetCursors(&play, &write)) return -1;
        source->wave_position = play;
    }
    return static_cast<int32_t>(source->wave_position);
}

void a3d_SetWavePosition(A3dSource *source, uint32_t bytes) {
    if (!source) return;
    // Clamped, not wrapped; a position equal to the size is the end.
    source->wave_position = std::min<uint32_t>(bytes, static_cast<uint32_t>(source->data.size()));
    if (source->voice) source->voice->SetPosition(source->wave_position);
}

void a3d_SetPriority(A3dSource *source, float priority) {
    if (source) source->priority = priority;
}

void a3d_SetGain(A3dSource *source, float gain) {
    if (!source) return;
    source->gain = gain;
    if (source->voice) source->voice->SetVolume(ds3d_VolumeToDecibels(gain));
}

float a3d_GetGain(A3dSource *source) {
    return source ? source->gain : 0.0f;
}

void a3d_SetPosition(A3dSource *source, const Vector3 *position) {
    if (!source || !position) return;
    source->position = *position;
    PushPlacement(source);
}

void a3d_SetVelocity(A3dSource *source, const Vector3 *velocity) {
    if (!source || !velocity) return;
    source->velocity = *velocity;
    PushPlacement(source);
}

// A null vector keeps the old one. PushPlacement sends forward as the cone; up stays in the
// record.
void a3d_SetOrientation(A3dSource *source, const Vector3 *forward, const Vector3 *up) {
    if (!source) return;
    if (forward) source->forward = *forward;
    if (up) source->up = *up;
    PushPlacement(source);
}

void a3d_SetMinMaxDistance(A3dSource *source, float minimum, float maximum) {
    if (!source) return;
    source->min_distance = minimum;
    source->max_distance = maximum;
    PushPlacement(source);
}

// The quieter side decides the pan: left 1 and right 0.4 give -0.6, left 0.3 and right 1 give 0.7,
// and 1 and 1 give 0. When both are below 1, right is used.
void a3d_SetPanValues(A3dSource *source, float left, float right) {
    if (!source) return;
    source->left = left;
    source->right = right;
    // A pan of the device is the share the far channel loses, by thousandths.
    if (source->voice) source->voice->SetPan(ds3d_PanToDevice(right < 1.0f ? right - 1.0f : 1.0f - left));
}

void a3d_GetPosition(A3dSource *source, Vector3 *position) {
    *position = source ? source->position : Vector3{0, 0, 0};
}

void a3d_GetVelocity(A3dSource *source, Vector3 *velocity) {
    *velocity = source ? source->velocity : Vector3{0, 0, 0};
}

void a3d_GetOrientation(A3dSource *source, Vector3 *forward, Vector3 *up) {
    *forward = source ? source->forward : Vector3{0, 0, 0};
    *up = source ? source->up : Vector3{0, 0, 0};
}

void a3d_GetPanValues(A3dSource *source, float *left, float *right) {
    *left = source ? source->left : 0.0f;
    *right = source ? source->right : 0.0f;
}

// Listener and frame -----------------------------------------------------------------------------------

void a3d_SetListenerPosition(const Vector3 *position) {
    if (!Opened || !position) return;
    StandIn->listener_position = *position;
    PushListener();
}

void a3d_SetListenerOrientation(const Vector3 *forward, const Vector3 *up) {
    if (!Opened) return;
    if (forward) StandIn->listener_forward = *forward;
    if (up) StandIn->listener_up = *up;
    PushListener();
}

void a3d_SetListenerVelocity(const Vector3 *velocity) {
    if (!Opened || !velocity) return;
    StandIn->listener_velocity = *velocity;
    PushListener();
}

void a3d_Flush() {
    if (!Opened) return;
    StandIn->flushes++;
    if (Device) Device->Flush();
}

void a3d_FlushFrame() {
    if (!Opened) return;
    // Drops the 0x02 bit that a3d_BindMaterial may have set.
    StandIn->render_mode = 0x40;
    a3d_Flush();
}

void a3d_ClearFrame() {
    if (!Opened) return;
    StandIn->frame_clears++;
    // The walls are cleared from the device here; the record's primitives stay.
    if (Device) Device->ClearGeometry();
}

// Uses the third argument alone, and just while geometry is on: a decay of 1.5 gives a delay time
// of 2.
bool a3d_SetReverbTime(float, float, float decay) {
    if (!Opened || !GeometryOn) return false;
    StandIn->reflect_delay_time = decay * 1.3333334f;
    if (Device) Device->SetReflectionDelay(StandIn->reflect_delay_time);
    return true;
}

// Geometry ---------------------------------------------------------------------------------------------

bool a3d_InitGeometry() {
    // Geometry needs the occlusions setting; while GeometryOn is false, the calls below that make
    // lists, polygons and materials do nothing.
    if (!Opened || !A3dConfig.occlusions) return false;
    GeometryOn = true;
    StandIn->geometry = true;
    StandIn->lists_made++;
    StandIn->render_mode = 0x40;
    a3d_ClearFrame();
    return true;
}

// Deletes the materials the record still holds, bound or not, so callers must not use them again.
void a3d_ReleaseGeometry() {
    GeometryOn = false;
    Bound = nullptr;
    if (!StandIn) return;
    StandIn->geometry = false;
    for (A3dMaterial *m : StandIn->materials)
        delete m;
    StandIn->materials.clear();
}

void a3d_NewList() {
    if (!GeometryOn) return;
    StandIn->lists_made++;
    StandIn->render_mode = 0x40;
    // Our own record keeps only the list in the making.
    if (StandIn == &OwnRecord) StandIn->primitives.clear();
    // An installed record keeps earlier lists: after 12 primitives this list starts at 12. In our
    // own it starts at 0.
    ListStart = StandIn->primitives.size();
}

void a3d_ListBegin() {}
void a3d_ListEnd() {}

void a3d_PlayList() {
    if (!GeometryOn) return;
    StandIn->lists_played++;
    if (!Device) return;
    std::vector<A3dPolygon> polygons;
    const auto &sent = StandIn->primitives;
    for (size_t i = std::min(ListStart, sent.size()); i < sent.size(); i++) {
        const A3dPrimitive &p = sent[i];
        A3dPolygon out;
        out.count = p.vertex_count;
        for (int k = 0; k < p.vertex_count && k < 4; k++)
            out.v[k] = Vec(p.v[k]);
        // The material's values are read now, not when the polygon was sent, so a material must
        // live until its list is played.
        const float *m = p.material ? p.material->values : DefaultMaterial;
        std::copy(m, m + 4, out.material);
        polygons.push_back(out);
    }
    Device->SetGeometry(polygons);
}

// Null goes back to DefaultMaterial for the polygons that follow.
void a3d_BindMaterial(A3dMaterial *material) {
    if (!GeometryOn) return;
    Bound = material;
    if (material)
        StandIn->render_mode |= 0x02;
    else
        StandIn->render_mode &= ~0x02u;
}

void a3d_Triangle(uint32_t tag, const Vector3 *v0, const Vector3 *v1, const Vector3 *v2) {
    if (!GeometryOn) return;
    StandIn->primitives.push_back({3, tag, {*v0, *v1, *v2, {}}, Bound});
}

void a3d_Quad(uint32_t tag, const Vector3 *v0, const Vector3 *v1, const Vector3 *v2, const Vector3 *v3) {
    if (!GeometryOn) return;
    StandIn->primitives.push_back({4, tag, {*v0, *v1, *v2, *v3}, Bound});
}

// The record owns the result until a3d_ReleaseMaterial or a3d_ReleaseGeometry; values are clamped
// to 0..1.
A3dMaterial *a3d_NewMaterial(const float values[4]) {
    if (!GeometryOn) return nullptr;
    auto *m = new A3dMaterial;
    for (int i = 0; i < 4; i++)
        m->values[i] = std::clamp(values[i], 0.0f, 1.0f);
    StandIn->materials.push_back(m);
    return m;
}

void a3d_ReleaseMaterial(A3dMaterial *material) {
    if (!material || !StandIn) return;
    auto &list = StandIn->materials;
    auto at = std::find(list.begin(), list.end(), material);
    // Deletes only what is still listed, so a material already deleted by a3d_ReleaseGeometry is
    // left alone.
    if (at == list.end()) return;
    list.erase(at);
    // Later polygons would otherwise point at deleted memory.
    if (Bound == material) Bound = nullptr;
    delete material;
}
