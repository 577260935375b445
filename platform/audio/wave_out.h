#pragma once
// The block output of the multimedia interface: blocks of PCM written to the device are played
// in the order written, and each one played is handed back through the callback with the done
// message, so that its owner can fill it and write it again. Our own declarations of the calls
// the media layer makes; results are 0 for success, -1 for failure.
//
// One device is open at a time; the callback runs on the device's thread, without the device's
// lock held, so that it may write again.
#include <cstdint>

#include "platform/audio/direct_sound.h"

namespace platform {

inline constexpr uint32_t kWaveOutDone = 0x3BD;

inline constexpr uint32_t kWaveHeaderDone = 0x1;
inline constexpr uint32_t kWaveHeaderPrepared = 0x2;
inline constexpr uint32_t kWaveHeaderQueued = 0x10;

struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
};

struct WaveOutDevice;
using WaveOutCallback = void (*)(WaveOutDevice* device, uint32_t message, void* instance, WaveHeader* header,
                                 void* unused);

// Opens the device for 16-bit stereo PCM of the format's rate, asking for frames_per_fill
// frames at a time (the sound device's plan decides where it is heard).
int WaveOutOpen(WaveOutDevice** device, const PcmFormat& format, int frames_per_fill, WaveOutCallback callback,
                void* instance);
int WaveOutPrepareHeader(WaveOutDevice* device, WaveHeader* header);
int WaveOutUnprepareHeader(WaveOutDevice* device, WaveHeader* header);
int WaveOutWrite(WaveOutDevice* device, WaveHeader* header);
// Hands back every queued block as done (through the callback) and stops.
int WaveOutReset(WaveOutDevice* device);
int WaveOutClose(WaveOutDevice* device);

}  // namespace platform
