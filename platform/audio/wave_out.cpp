/*
 * Feeds blocks of 16-bit stereo PCM to the sound device as it pulls them. A header is prepared,
 * written to the queue, played by Pull, marked done and handed to the callback, after which it may
 * be written again. All of this works on one static device, whose lock guards the queue, the play
 * position and the open flag. WaveOutClose refuses while blocks are queued, so WaveOutReset goes
 * first when playback is cut short.
 */
#include "platform/audio/wave_out.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "platform/audio/sound_device.h"

namespace platform {

// The queue holds pointers, so a header and its data must stay in place until the block is done.
struct WaveOutDevice {
  std::mutex lock;
  PcmFormat format;
  WaveOutCallback callback = nullptr;
  void* instance = nullptr;
  std::deque<WaveHeader*> queue;
  uint32_t played = 0;  // bytes of the head block played
  bool open = false;
};

namespace wave_out_detail {

WaveOutDevice g_device;

void PutSample(const AudioOutputFormat& layout, uint8_t* out, int16_t sample) {
  if (layout.is_float != 0) {
    // -32768 becomes -1 and 16384 becomes 0.5.
    const float value = sample * (1.0f / 32768.0f);
    std::memcpy(out, &value, 4);
  } else {
    std::memcpy(out, &sample, 2);
  }
}

// The device's pull: frames of the queued blocks in order, silence when none is queued; a
// block played to its end goes back to its owner.
int Pull(void* left, void* right, int step, int frames) {
  WaveOutDevice& d = g_device;
  const AudioOutputFormat layout = SoundDeviceLayout();
  uint8_t* l = static_cast<uint8_t*>(left);
  uint8_t* r = static_cast<uint8_t*>(right);
  int done = 0;
  while (done < frames) {
    WaveHeader* finished = nullptr;
    {
      std::lock_guard<std::mutex> guard(d.lock);
      if (d.queue.empty()) break;
      WaveHeader* head = d.queue.front();
      // A frame is 4 bytes. Bytes that make no whole frame are skipped: a block of 10 bytes plays
      // 2 frames and ends.
      while (done < frames && d.played + 4 <= head->bytes) {
        int16_t pair[2];
        std::memcpy(pair, head->data + d.played, 4);
        PutSample(layout, l, pair[0]);
        PutSample(layout, r, pair[1]);
        l += step;
        r += step;
        d.played += 4;
        ++done;
      }
      if (d.played + 4 > head->bytes) {
        d.queue.pop_front();
        d.played = 0;
        // Set before the callback, so that the owner may write the block again from inside it.
        head->flags = (head->flags & ~kWaveHeaderQueued) | kWaveHeaderDone;
        finished = head;
      }
    }
    // The lock is not recursive, so it has to be free before a callback that writes. A block
    // written here can still fill the rest of this pull.
    if (finished != nullptr) d.callback(&d, kWaveOutDone, d.instance, finished, nullptr);
  }
  for (; done < frames; ++done, l += step, r += step) {
    PutSample(layout, l, 0);
    PutSample(layout, r, 0);
  }
  return 0;
}

}  // namespace wave_out_detail

int WaveOutOpen(WaveOutDevice** device, const PcmFormat& format, int frames_per_fill, WaveOutCallback callback,
                void* instance) {
  WaveOutDevice& d = wave_out_detail::g_device;
  *device = nullptr;
  if (format.tag != 1 || format.channels != 2 || format.bits != 16 || format.rate == 0 || callback == nullptr ||
      frames_per_fill <= 0) {
    return -1;
  }
  {
    // Set up before the device opens, because a pull may come while it does; it then finds an
    // empty queue and plays silence.
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.open) return -1;
    d.format = format;
    d.callback = callback;
    d.instance = instance;
    d.queue.clear();
    d.played = 0;
  }
  const AudioOutputFormat wanted{2, static_cast<int>(format.rate), 16, 16, 0, frames_per_fill};
  if (OpenSoundDevice(wanted, wave_out_detail::Pull, 1) != 0) return -1;
  std::lock_guard<std::mutex> guard(d.lock);
  d.open = true;
  *device = &d;
  return 0;
}

int WaveOutPrepareHeader(WaveOutDevice* device, WaveHeader* header) {
  if (device == nullptr || header == nullptr || header->data == nullptr) return -1;
  // Replaces all flags, so a header must not be prepared while it is queued.
  header->flags = kWaveHeaderPrepared;
  return 0;
}

int WaveOutUnprepareHeader(WaveOutDevice* device, WaveHeader* header) {
  if (device == nullptr || header == nullptr) return -1;
  std::lock_guard<std::mutex> guard(device->lock);
  if ((header->flags & kWaveHeaderQueued) != 0) return -1;  // still playing
  header->flags &= ~kWaveHeaderPrepared;
  return 0;
}

int WaveOutWrite(WaveOutDevice* device, WaveHeader* header) {
  if (device == nullptr || header == nullptr || (header->flags & kWaveHeaderPrepared) == 0) return -1;
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->open) return -1;
  // The prepared flag stays, so a block can go round again without another prepare.
  header->flags = (header->flags & ~kWaveHeaderDone) | kWaveHeaderQueued;
  device->queue.push_back(header);
  return 0;
}

int WaveOutReset(WaveOutDevice* device) {
  if (device == nullptr) return -1;
  std::deque<WaveHeader*> returned;
  {
    std::lock_guard<std::mutex> guard(device->lock);
    // Taken out whole, so that a block written by a callback below joins the new queue and is not
    // handed back by this loop.
    returned.swap(device->queue);
    device->played = 0;
  }
  for (WaveHeader* header : returned) {
    header->flags = (header->flags & ~kWaveHeaderQueued) | kWaveHeaderDone;
    device->callback(device, kWaveOutDone, device->instance, header, nullptr);
  }
  return 0;
}

int WaveOutClose(WaveOutDevice* device) {
  if (device == nullptr) return -1;
  {
    std::lock_guard<std::mutex> guard(device->lock);
    if (!device->open || !device->queue.empty()) return -1;
    // Cleared first, so that writes are refused while the device closes.
    device->open = false;
  }
  // Closed outside the lock: the device's last pull may be waiting for it.
  CloseSoundDevice();
  return 0;
}

}  // namespace platform
