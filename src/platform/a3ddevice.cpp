/*
 * Keeps the voices handed out and the wall polygons in force, and turns them into filter and
 * reverberation settings of the audio device. New geometry or a new delay goes at once through
 * ApplyReverb, which averages all walls into one room. Muffling waits for Flush, which tests the
 * line from the listener to each placed voice, so moving either is heard in the filters only after
 * the next Flush.
 */
#include "platform/a3ddevice.h"

#include <algorithm>
#include <cmath>

namespace {

AudioVec Sub(const AudioVec &a, const AudioVec &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
AudioVec Cross(const AudioVec &a, const AudioVec &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const AudioVec &a, const AudioVec &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Whether the segment from p to q passes through the triangle (a, b, c), short of both ends.
bool Crosses(const AudioVec &p, const AudioVec &q, const AudioVec &a, const AudioVec &b, const AudioVec &c) {
    // Solves p + t*d = a + u*e1 + v*e2: u and v place the hit within the triangle, t along the
    // segment. A determinant near zero means the segment runs parallel to the plane.
    const AudioVec d = Sub(q, p), e1 = Sub(b, a), e2 = Sub(c, a);
    const AudioVec h = Cross(d, e2);
    const float det = Dot(e1, h);
    if (std::fabs(det) < 1e-9f) return false;
    const float inv = 1.0f / det;
    const AudioVec s = Sub(p, a);
    const float u = Dot(s, h) * inv;
    if (u < 0 || u > 1) return false;
    const AudioVec k = Cross(s, e1);
    const float v = Dot(d, k) * inv;
    if (v < 0 || u + v > 1) return false;
    const float t = Dot(e2, k) * inv;
    // Trimming both ends keeps a source or listener that touches a wall from being muffled by it.
    return t > 1e-4f && t < 1.0f - 1e-4f;
}

// A source heard through more walls than this is as muffled as it gets.
constexpr int MAX_CROSSINGS = 4;

} // namespace

A3dDevice::~A3dDevice() {
    // Voices go first, since a buffer's destructor may still reach into its device.
    for (AudioBuffer *v : voices_)
        delete v;
    voices_.clear();
    audiodev_Close(device_);
}

bool A3dDevice::Open(const char *deviceName) {
    // The reverberating kind: its buffers send to the room's reverberation and take a low-pass filter.
    device_ = audiodev_Open(6, deviceName);
    if (!device_) return false;
    device_->SetRolloff(1.0f);
    return true;
}

bool A3dDevice::CanOcclude() const {
    return device_ && (device_->EnvironmentCaps() & AENV_LOWPASS);
}

bool A3dDevice::CanReflect() const {
    return device_ && (device_->EnvironmentCaps() & AENV_REVERB);
}

AudioBuffer *A3dDevice::NewVoice(uint32_t bytes, int bits, int channels, bool threeD, bool streaming) {
    if (!device_) return nullptr;
    const uint32_t flags = (threeD ? uint32_t{ABUF_3D} : 0u) | (streaming ? uint32_t{ABUF_STREAM} : 0u);
    AudioBuffer *v = device_->CreateBuffer(bytes, bits, channels, flags);
    if (v) voices_.push_back(v);
    return v;
}

void A3dDevice::ReleaseVoice(AudioBuffer *voice) {
    if (!voice) return;
    // Unlisted before deletion, or the next Flush would follow a dead pointer.
    voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
    voice->Stop();
    delete voice;
}

void A3dDevice::SetListener(const AudioListener &listener) {
    if (device_) device_->SetListener(listener);
}

void A3dDevice::SetGeometry(const std::vector<A3dPolygon> &polygons) {
    polygons_ = polygons;
    ApplyReverb();
}

void A3dDevice::SetReflectionDelay(float seconds) {
    delay_ = std::max(seconds, 0.0f);
    ApplyReverb();
}

// The room rings as long as the reflection delay says, as loud and as bright as its walls reflect.
void A3dDevice::ApplyReverb() {
    if (!CanReflect()) return;
    AudioReverb r;
    if (polygons_.empty()) {
        r.gain = 0;
    } else {
        // Plain means over all polygons, whatever their size: reflection gains of 0.4 and 0.8
        // average 0.6, which the halving below turns into a gain of 0.3.
        float gain = 0, hf = 0;
        for (const A3dPolygon &p : polygons_) {
            gain += p.material[2];
            hf += p.material[3];
        }
        const float n = static_cast<float>(polygons_.size());
        r.gain = 0.5f * gain / n;
        r.gain_hf = hf / n;
    }
    r.decay = std::clamp(delay_, 0.1f, 20.0f);
    r.decay_hf_ratio = std::clamp(r.gain_hf, 0.1f, 2.0f);
    device_->SetReverb(r);
}

void A3dDevice::Occlusion(const AudioBuffer *voice, float *gain, float *gainHF) const {
    *gain = *gainHF = 1.0f;
    if (!voice || !(voice->Flags() & ABUF_3D) || !device_) return;
    const AudioVec &from = device_->listener.position, &to = voice->params.position;
    int crossings = 0;
    for (const A3dPolygon &p : polygons_) {
        // Walls multiply: two that pass 0.5 leave 0.25, and after four the gain stays at 0.0625.
        // Past the limit, the order of the list decides which walls count.
        if (crossings >= MAX_CROSSINGS) break;
        // A quad is tested as two triangles sharing the diagonal 0-2; a hit on either, or on both,
        // counts as one wall.
        bool hit = Crosses(from, to, p.v[0], p.v[1], p.v[2]) ||
                   (p.count == 4 && Crosses(from, to, p.v[0], p.v[2], p.v[3]));
        if (!hit) continue;
        *gain *= p.material[0];
        *gainHF *= p.material[1];
        crossings++;
    }
}

void A3dDevice::Flush() {
    if (!CanOcclude()) return;
    for (AudioBuffer *v : voices_) {
        float gain, hf;
        Occlusion(v, &gain, &hf);
        // Unchanged walls give exactly the same product, so the comparison spares the device a
        // call per voice and frame.
        if (gain != v->filter_gain || hf != v->filter_gain_hf) v->SetDirectFilter(gain, hf);
    }
}

A3dDevice *a3ddev_Open(const char *deviceName) {
    if (audiodev_FakeInUse()) return nullptr;
    auto *d = new A3dDevice;
    if (d->Open(deviceName ? deviceName : "")) return d;
    delete d;
    return nullptr;
}

void a3ddev_Close(A3dDevice *device) {
    delete device;
}
