#pragma once
// The buffer output of the classic sound interface: an object that opens the sound device and
// makes sound buffers, each a block of PCM with a play cursor, looping, volume, pan and
// frequency, which the object mixes itself into the device (with the media layer's mixing
// arithmetic, handed in at creation) together with the music. Our own
// declarations of the calls the media layer makes; results are 0 for success, -1 for failure.
//
// One object exists at a time (the device is one); its buffers may be used from any thread.
#include <cstdint>
#include <string>

#include "platform/audio/mix_source.h"

namespace platform {

// Buffer description flags.
inline constexpr uint32_t kSoundBufferPrimary = 0x1;
inline constexpr uint32_t kSoundBufferStatic = 0x2;
inline constexpr uint32_t kSoundBufferSoftware = 0x8;
inline constexpr uint32_t kSoundBufferControlFrequency = 0x20;
inline constexpr uint32_t kSoundBufferControlPan = 0x40;
inline constexpr uint32_t kSoundBufferControlVolume = 0x80;
inline constexpr uint32_t kSoundBufferGlobalFocus = 0x8000;
inline constexpr uint32_t kSoundBufferCursor2 = 0x10000;
// Play flag and status bits.
inline constexpr uint32_t kSoundBufferPlayLooping = 0x1;
inline constexpr uint32_t kSoundBufferStatusPlaying = 0x1;
inline constexpr uint32_t kSoundBufferStatusLooping = 0x4;
// Device capability flags.
inline constexpr uint32_t kSoundCapsPrimaryMono = 0x1;
inline constexpr uint32_t kSoundCapsPrimaryStereo = 0x2;
inline constexpr uint32_t kSoundCapsPrimary8Bit = 0x4;
inline constexpr uint32_t kSoundCapsPrimary16Bit = 0x8;
inline constexpr uint32_t kSoundCapsSecondaryMono = 0x100;
inline constexpr uint32_t kSoundCapsSecondaryStereo = 0x200;
inline constexpr uint32_t kSoundCapsSecondary8Bit = 0x400;
inline constexpr uint32_t kSoundCapsSecondary16Bit = 0x800;

// The PCM format of a buffer (the WAVE format record's fields).
struct PcmFormat {
  uint16_t tag = 1;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t average_bytes = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
};

struct SoundBufferDescription {
  uint32_t flags = 0;
  uint32_t bytes = 0;                // 0 for the primary buffer
  const PcmFormat* format = nullptr;  // null for the primary buffer
};

struct SoundDeviceCaps {
  uint32_t flags = 0;
  uint32_t min_secondary_rate = 0;
  uint32_t max_secondary_rate = 0;
  uint32_t total_hardware_bytes = 0;
  uint32_t free_hardware_bytes = 0;
};

class DirectSoundBuffer {
 public:
  virtual ~DirectSoundBuffer() = default;
  // Pointers into the buffer for bytes from offset (wrapping into a second part); -1 outside it.
  virtual int Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes, void** second,
                   uint32_t* second_bytes) = 0;
  virtual int Unlock(void* first, uint32_t first_bytes, void* second, uint32_t second_bytes) = 0;
  virtual int Play(uint32_t flags) = 0;
  virtual int Stop() = 0;
  virtual int GetStatus(uint32_t* status) = 0;
  // Byte cursors: where the device plays and from where writing is safe.
  virtual int GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  virtual int SetCurrentPosition(uint32_t bytes) = 0;
  virtual int GetFrequency(uint32_t* hz) = 0;
  virtual int SetFrequency(uint32_t hz) = 0;  // 0: the data's own rate
  virtual int SetVolume(int32_t hundredths) = 0;  // -10000 .. 0
  virtual int SetPan(int32_t pan) = 0;            // -10000 .. 10000
  virtual int GetVolume(int32_t* hundredths) = 0;
  virtual int GetPan(int32_t* pan) = 0;
  virtual int SetFormat(const PcmFormat& format) = 0;  // the primary buffer only
  virtual void Release() = 0;
};

class DirectSound {
 public:
  virtual ~DirectSound() = default;
  // Opens the sound device at the rate (float stereo, a hundredth of a second a fill).
  virtual int Initialize(int rate) = 0;
  virtual int SetCooperativeLevel() = 0;
  virtual int GetCaps(SoundDeviceCaps* caps) = 0;
  virtual int CreateSoundBuffer(const SoundBufferDescription& description, DirectSoundBuffer** buffer) = 0;
  // Closes the device; the buffers must have been released.
  virtual void Release() = 0;
};

// Makes the object; null when one exists already or no source mixer is given.
DirectSound* CreateDirectSound(const SoftwareMixer& mixer);

// The device list: one call a device with its description and the module that drives it;
// the callback returns nonzero to go on. The first entry is the primary device (the default
// one). 0, or -1 when the sound system cannot list devices.
using SoundDeviceEnumCallback = int (*)(const std::string& description, const std::string& module, void* context);
int EnumerateSoundDevices(SoundDeviceEnumCallback callback, void* context);

}  // namespace platform
