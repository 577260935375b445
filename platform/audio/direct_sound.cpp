/*
 * Sound buffers of PCM are mixed here in software into one float stereo output. CreateDirectSound
 * publishes a single Device through g_device, Initialize opens the output with DeviceMix as its
 * callback, and each fill then goes through Device::Mix, which has the playing buffers add
 * themselves to a float sum before the music is added and the result written. Callers' threads and
 * the mixing thread meet at the Device's lock, which guards play state, cursors, gains and the
 * mixing order. Device and buffers may be released in either order, as the last one out deletes
 * the Device.
 */
#include "platform/audio/direct_sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio/device_output.h"
#include "platform/audio/sound_device.h"
#include "platform/audio/sound_mixdown.h"

namespace platform {
namespace direct_sound_detail {

class Device;

// A primary buffer owns no data and never enters the mixing order: Play on it succeeds without
// doing anything, and the cursor and frequency calls fail. The other buffers own their PCM and a
// mix source pointing into it.
class Buffer final : public DirectSoundBuffer {
 public:
  Buffer(Device* owner, uint32_t flags, uint32_t bytes, const PcmFormat* format);
  int Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
           uint32_t* second_bytes) override;
  int Unlock(void* first, uint32_t first_bytes, void* second, uint32_t second_bytes) override;
  int Play(uint32_t flags) override;
  int Stop() override;
  int GetStatus(uint32_t* status) override;
  int GetCurrentPosition(uint32_t* play, uint32_t* write) override;
  int SetCurrentPosition(uint32_t bytes) override;
  int GetFrequency(uint32_t* hz) override;
  int SetFrequency(uint32_t hz) override;
  int SetVolume(int32_t hundredths) override;
  int SetPan(int32_t pan) override;
  int GetVolume(int32_t* hundredths) override;
  int GetPan(int32_t* pan) override;
  int SetFormat(const PcmFormat& format) override;
  void Release() override;

  // Under the device's lock, on the mixing thread: false once the buffer ran to its end.
  bool MixInto(float* sum, int frames, int output_rate);

 private:
  void RefreshGains();

  // The parts handed out by the lock in force (first null: not locked).
  void* locked_first_ = nullptr;
  void* locked_second_ = nullptr;

  Device* owner_;
  // Fixed at construction, so it can be tested without the device's lock.
  const bool primary_;
  PcmFormat format_;
  std::vector<uint8_t> data_;
  // Under the device's lock:
  MixSource source_;
  bool playing_ = false;
  // 0 means the format's own rate.
  uint32_t frequency_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
};

class Device final : public DirectSound {
 public:
  explicit Device(const SoftwareMixer& mixer) : mixer_(mixer) {}
  int Initialize(int rate) override;
  int SetCooperativeLevel() override { return 0; }
  int GetCaps(SoundDeviceCaps* caps) override;
  int CreateSoundBuffer(const SoundBufferDescription& description, DirectSoundBuffer** buffer) override;
  void Release() override;

  void Adopt(Buffer* buffer, bool mixed);
  // A released buffer leaves the device; true when it was the last one of a released device,
  // which its caller then deletes.
  bool Forget(Buffer* buffer);
  // Under the lock: a buffer that starts playing mixes first (the own mixer's order, so that
  // the sums come out the same); one that stops leaves the order.
  void Started(Buffer* buffer);
  void Stopped(Buffer* buffer);
  int Mix(void* left, void* right, int step, int frames);

  // Not recursive: Started, Stopped and MixInto run with it already held and must not take it
  // again.
  std::mutex lock;
  SoftwareMixer mixer_;

 private:
  int rate_ = 0;
  bool open_ = false;
  bool released_ = false;
  // Counts every buffer, the primary ones too, as each holds a pointer to this device.
  int live_buffers_ = 0;
  std::vector<Buffer*> buffers_;  // the mixed ones
  std::vector<Buffer*> playing_;  // in mixing order
  std::vector<float> sum_;
};

// Atomic because DeviceMix reads it without g_create_lock, which only creation and release take.
std::atomic<Device*> g_device{nullptr};
std::mutex g_create_lock;

int DeviceMix(void* left, void* right, int step, int frames) {
  Device* device = g_device.load();
  return device != nullptr ? device->Mix(left, right, step, frames) : -1;
}

// Passing this also guarantees a nonzero block_align, which the frame divisions elsewhere depend
// on. 16-bit stereo, for example, needs 2 * 16 / 8 = 4.
bool FormatUsable(const PcmFormat& f) {
  return f.tag == 1 && f.channels >= 1 && f.rate > 0 && (f.bits == 8 || f.bits == 16 || f.bits == 24) &&
         f.block_align == f.channels * f.bits / 8;
}

Buffer::Buffer(Device* owner, uint32_t flags, uint32_t bytes, const PcmFormat* format)
    : owner_(owner), primary_((flags & kSoundBufferPrimary) != 0) {
  if (format != nullptr) format_ = *format;
  if (!primary_) {
    // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for the signed wider ones. The
    // vector is never resized afterwards, so the pointer the mix source takes here stays valid for
    // the buffer's life.
    data_.assign(bytes, format_.bits == 8 ? 0x80 : 0);
    source_.data = data_.data();
    source_.length = static_cast<int>(bytes / format_.block_align);
    source_.channels = format_.channels;
    source_.bits = format_.bits;
  }
}

void Buffer::RefreshGains() {
  PannedGains(VolumeGain(volume_), PanShare(pan_), &source_.left_gain, &source_.right_gain);
}

int Buffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
                 uint32_t* second_bytes) {
  const uint32_t size = static_cast<uint32_t>(data_.size());
  // One lock at a time: a buffer stays locked until the parts it gave are unlocked.
  if (primary_ || offset >= size || bytes > size || locked_first_ != nullptr) return -1;
  *first = data_.data() + offset;
  // A range running past the end wraps to the start. With 1000 bytes, offset 900 and 300 bytes
  // asked for, the first part is the 100 bytes at 900 and the second the 200 bytes at 0.
  if (offset + bytes > size) {
    *first_bytes = size - offset;
    *second = data_.data();
    *second_bytes = bytes - (size - offset);
  } else {
    *first_bytes = bytes;
    *second = nullptr;
    *second_bytes = 0;
  }
  locked_first_ = *first;
  locked_second_ = *second;
  return 0;
}

int Buffer::Unlock(void* first, uint32_t, void* second, uint32_t) {
  // The parts must be those of the lock in force.
  if (locked_first_ == nullptr || first != locked_first_ || second != locked_second_) return -1;
  locked_first_ = locked_second_ = nullptr;
  return 0;
}

// On a buffer that is already playing this only updates the looping flag: it keeps its cursor and
// its place in the mixing order.
int Buffer::Play(uint32_t flags) {
  if (primary_) return 0;
  std::lock_guard<std::mutex> guard(owner_->lock);
  source_.loop = (flags & kSoundBufferPlayLooping) != 0 ? 1 : 0;
  // A buffer that stands at its end starts again from the top.
  if (source_.position >= source_.length) {
    source_.position = 0;
    source_.fraction = 0.0;
  }
  if (!playing_) owner_->Started(this);
  playing_ = true;
  return 0;
}

// The cursor stays where it is, so a later Play resumes from there.
int Buffer::Stop() {
  std::lock_guard<std::mutex> guard(owner_->lock);
  if (playing_) owner_->Stopped(this);
  playing_ = false;
  return 0;
}

int Buffer::GetStatus(uint32_t* status) {
  std::lock_guard<std::mutex> guard(owner_->lock);
  *status = playing_ ? kSoundBufferStatusPlaying | (source_.loop != 0 ? kSoundBufferStatusLooping : 0) : 0;
  return 0;
}

int Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (primary_) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  // The source counts frames and callers count bytes: frame 100 of 16-bit stereo is reported as
  // 400. Both cursors get the same value.
  const uint32_t cursor = static_cast<uint32_t>(source_.position) * format_.block_align;
  if (play != nullptr) *play = cursor;
  if (write != nullptr) *write = cursor;
  return 0;
}

int Buffer::SetCurrentPosition(uint32_t bytes) {
  if (primary_) return -1;
  // Rounds down to a whole frame, so byte 10 with 4-byte frames selects frame 2. A position at or
  // past the end is refused.
  const uint32_t frame = bytes / format_.block_align;
  if (frame >= static_cast<uint32_t>(source_.length)) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  source_.position = static_cast<int>(frame);
  source_.fraction = frame;
  source_.resampling = 0;
  return 0;
}

int Buffer::GetFrequency(uint32_t* hz) {
  if (primary_) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  *hz = frequency_ != 0 ? frequency_ : format_.rate;
  return 0;
}

int Buffer::SetFrequency(uint32_t hz) {
  if (primary_ || (hz != 0 && (hz < 100 || hz > 200000))) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  // Takes effect at the next mix, because MixInto works out the step afresh each time.
  frequency_ = hz;
  return 0;
}

int Buffer::SetVolume(int32_t hundredths) {
  if (hundredths < -10000 || hundredths > 0) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  volume_ = hundredths;
  // Volume and pan are folded into one pair of gains, so a change to either has to recompute both.
  RefreshGains();
  return 0;
}

int Buffer::GetVolume(int32_t* hundredths) {
  if (primary_ || hundredths == nullptr) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  *hundredths = volume_;
  return 0;
}

int Buffer::GetPan(int32_t* pan) {
  if (primary_ || pan == nullptr) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  *pan = pan_;
  return 0;
}

int Buffer::SetPan(int32_t pan) {
  if (pan < -10000 || pan > 10000) return -1;
  std::lock_guard<std::mutex> guard(owner_->lock);
  pan_ = pan;
  RefreshGains();
  return 0;
}

int Buffer::SetFormat(const PcmFormat& format) {
  if (!primary_ || !FormatUsable(format)) return -1;
  format_ = format;  // the device keeps mixing at its own rate, as the system's mixer does
  return 0;
}

void Buffer::Release() {
  // Off the mixing list before it goes.
  Device* owner = owner_;
  // Forget takes the lock that Mix holds for a whole fill, so once it returns no mix can still be
  // using this buffer. The owner goes last, after Forget has let go of the mutex that lives inside
  // it.
  const bool last = owner->Forget(this);
  delete this;
  if (last) delete owner;
}

bool Buffer::MixInto(float* sum, int frames, int output_rate) {
  source_.step = MixStep(static_cast<int>(format_.rate), output_rate, static_cast<int>(frequency_));
  // Fewer frames than asked for means the data ended within this fill. What was mixed up to there
  // stays in the sum.
  if (owner_->mixer_.source(&source_, sum, frames) < frames) playing_ = false;  // ran to its end
  return playing_;
}

int Device::Initialize(int rate) {
  if (open_ || rate <= 0) return -1;
  // Stored before the device opens, since the first mix may come before OpenSoundDevice returns.
  // At 44100 a fill is 441 frames; the lower bound of 1 serves rates under 100.
  rate_ = rate;
  // The device takes float stereo, mixed a hundredth of a second at a time.
  if (OpenSoundDevice(AudioOutputFormat{2, rate, 32, 32, 1, std::max(1, rate / 100)}, DeviceMix, 1) != 0) return -1;
  open_ = true;
  return 0;
}

int Device::GetCaps(SoundDeviceCaps* caps) {
  if (!open_) return -1;
  caps->flags = kSoundCapsPrimaryMono | kSoundCapsPrimaryStereo | kSoundCapsPrimary8Bit | kSoundCapsPrimary16Bit |
                kSoundCapsSecondaryMono | kSoundCapsSecondaryStereo | kSoundCapsSecondary8Bit |
                kSoundCapsSecondary16Bit;
  // The same limits that SetFrequency enforces.
  caps->min_secondary_rate = 100;
  caps->max_secondary_rate = 200000;
  caps->total_hardware_bytes = 0;
  caps->free_hardware_bytes = 0;
  return 0;
}

int Device::CreateSoundBuffer(const SoundBufferDescription& d, DirectSoundBuffer** out) {
  *out = nullptr;
  if (!open_) return -1;
  const bool primary = (d.flags & kSoundBufferPrimary) != 0;
  // The null test has to come first, as the later ones read the format. The data must be at least
  // one frame and a whole number of frames: 10 bytes of 4-byte frames are refused.
  if (!primary && (d.format == nullptr || !FormatUsable(*d.format) || d.bytes < d.format->block_align ||
                   d.bytes % d.format->block_align != 0)) {
    return -1;
  }
  Buffer* buffer = new Buffer(this, d.flags, d.bytes, primary ? nullptr : d.format);
  Adopt(buffer, !primary);
  *out = buffer;
  return 0;
}

void Device::Adopt(Buffer* buffer, bool mixed) {
  std::lock_guard<std::mutex> guard(lock);
  ++live_buffers_;
  if (mixed) buffers_.push_back(buffer);
}

void Device::Started(Buffer* buffer) { playing_.insert(playing_.begin(), buffer); }

// Does nothing when the buffer is not in the order, which lets Forget call it for stopped and
// primary buffers alike.
void Device::Stopped(Buffer* buffer) {
  playing_.erase(std::remove(playing_.begin(), playing_.end(), buffer), playing_.end());
}

bool Device::Forget(Buffer* buffer) {
  std::lock_guard<std::mutex> guard(lock);
  buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
  Stopped(buffer);
  return --live_buffers_ == 0 && released_;
}

int Device::Mix(void* left, void* right, int step, int frames) {
  std::lock_guard<std::mutex> guard(lock);
  sum_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  // The index advances only past a buffer that goes on playing; erasing a finished one moves the
  // next into the same slot. MixInto has already cleared its playing flag, so a later Play enters
  // it into the order again.
  for (size_t i = 0; i < playing_.size();) {
    if (playing_[i]->MixInto(sum_.data(), frames, rate_)) ++i;
    else playing_.erase(playing_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  AddMusicAndWrite(mixer_, sum_.data(), frames, rate_, static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), step);
  return 0;
}

void Device::Release() {
  // Closed outside the lock: the device's last mix may be waiting for it.
  if (open_) CloseSoundDevice();
  open_ = false;
  {
    std::lock_guard<std::mutex> create_guard(g_create_lock);
    g_device.store(nullptr);
  }
  bool last = false;
  {
    // The released flag and the buffer count are examined under one lock here and in Forget, so
    // exactly one side finds itself last and deletes the device.
    std::lock_guard<std::mutex> guard(lock);
    released_ = true;
    last = live_buffers_ == 0;
  }
  // Buffers still held keep the object until the last of them is released.
  if (last) delete this;
}

}  // namespace direct_sound_detail

DirectSound* CreateDirectSound(const SoftwareMixer& mixer) {
  using namespace direct_sound_detail;
  std::lock_guard<std::mutex> guard(g_create_lock);
  // MixInto calls the source mixer without a null check, so a missing one is refused here.
  if (mixer.source == nullptr || g_device.load() != nullptr) return nullptr;
  Device* device = new Device(mixer);
  g_device.store(device);
  return device;
}

int EnumerateSoundDevices(SoundDeviceEnumCallback callback, void* context) {
  // The sound system's own list when it runs; the default device alone otherwise.
  const bool listed = SDL_WasInit(SDL_INIT_AUDIO) != 0;
  const char* driver = listed ? SDL_GetCurrentAudioDriver() : nullptr;
  const std::string module = driver != nullptr ? driver : "";
  std::string primary = DefaultAudioDeviceName();
  if (primary.empty()) primary = "default";
  // The default device is reported first and can come up again in the list below. A callback
  // result of 0 ends the enumeration, which still counts as success.
  if (callback(primary, module, context) == 0 || !listed) return 0;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name != nullptr && callback(name, module, context) == 0) break;
  }
  return 0;
}

}  // namespace platform
