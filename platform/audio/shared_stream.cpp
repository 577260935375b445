#include "platform/audio/shared_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio/sound_device.h"

namespace platform {

struct SharedSoundStream {
  int channels = 0;
  int bits = 0;
  int rate = 0;
  std::vector<float> frames;  // float stereo at the stream's rate, from `read` on
  size_t read = 0;            // first frame not yet heard
  double fraction = 0.0;      // position between frame `read` and the next while resampling
  bool playing = false;
  float gain = 1.0f;
  int64_t next_write = kSharedSoundWriteNothing;  // output time of the owner's next write
};

namespace shared_stream_detail {

// One lock for the list and every stream: writes are short copies, and the mix takes it once.
// `changed` wakes a wait for frames after every write and every change of a stream's state.
struct State {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<SharedSoundStream*> streams;
};

State& GetState() {
  static State state;
  return state;
}

// At most this many seconds wait in a queue: a device that takes frames slower than the owner
// writes them loses the oldest, so that memory stays bounded.
constexpr int kMostQueuedSeconds = 8;

size_t Queued(const SharedSoundStream* s) { return s->frames.size() / 2 - s->read; }

// Drops the frames already heard once they are the larger part of the buffer.
void Compact(SharedSoundStream* s) {
  if (s->read == 0 || s->read * 2 < s->frames.size() / 2) return;
  s->frames.erase(s->frames.begin(), s->frames.begin() + static_cast<std::ptrdiff_t>(s->read * 2));
  s->read = 0;
}

// The stream's frames that a mix of `frames` output frames takes: as many at the output's rate;
// while resampling, up to the frame after the last one it stands on.
size_t FramesTaken(const SharedSoundStream* s, int out_rate, int frames) {
  if (s->rate == out_rate) return static_cast<size_t>(frames);
  const double step = static_cast<double>(s->rate) / out_rate;
  return static_cast<size_t>(std::floor(s->fraction + step * (frames - 1))) + 2;
}

// A playing stream whose next frames a mix at the output's time `now` must wait for.
bool MixWaitsFor(const SharedSoundStream* s, int64_t now, int out_rate, int frames) {
  return s->playing && s->next_write <= now && Queued(s) < FramesTaken(s, out_rate, frames);
}

// Takes up to `frames` output frames of the stream (float stereo, gain applied) into out; the
// frames made. Resamples linearly when the rates differ, and then needs the frame after the
// one it stands on.
int TakeFrames(SharedSoundStream* s, int out_rate, float* out, int frames) {
  const float* data = s->frames.data();
  const size_t total = s->frames.size() / 2;
  int made = 0;
  if (s->rate == out_rate) {
    const size_t n = std::min<size_t>(static_cast<size_t>(frames), total - s->read);
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = data[2 * (s->read + i)] * s->gain;
      out[2 * i + 1] = data[2 * (s->read + i) + 1] * s->gain;
    }
    s->read += n;
    return static_cast<int>(n);
  }
  const double step = static_cast<double>(s->rate) / out_rate;
  while (made < frames && s->read + 1 < total) {
    const float t = static_cast<float>(s->fraction);
    const float* a = data + 2 * s->read;
    out[2 * made] = (a[0] + (a[2] - a[0]) * t) * s->gain;
    out[2 * made + 1] = (a[1] + (a[3] - a[1]) * t) * s->gain;
    ++made;
    s->fraction += step;
    const double whole = std::floor(s->fraction);
    s->read += static_cast<size_t>(whole);
    s->fraction -= whole;
  }
  if (s->read > total) s->read = total;
  return made;
}

void AddFloat(uint8_t* at, float value) {
  float sample = 0.0f;
  std::memcpy(&sample, at, sizeof sample);
  sample += value;
  std::memcpy(at, &sample, sizeof sample);
}

void AddInt16(uint8_t* at, float value) {
  int16_t sample = 0;
  std::memcpy(&sample, at, sizeof sample);
  const long sum = std::lround(static_cast<float>(sample) + value * 32767.0f);
  sample = static_cast<int16_t>(std::clamp<long>(sum, -32768, 32767));
  std::memcpy(at, &sample, sizeof sample);
}

}  // namespace shared_stream_detail

SharedSoundStream* OpenSharedSoundStream(const PcmFormat& format) {
  using namespace shared_stream_detail;
  if (format.tag != 1 || (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) ||
      format.rate == 0 || format.rate > 384000) {
    return nullptr;
  }
  auto* stream = new (std::nothrow) SharedSoundStream;
  if (stream == nullptr) return nullptr;
  stream->channels = format.channels;
  stream->bits = format.bits;
  stream->rate = static_cast<int>(format.rate);
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.streams.push_back(stream);
  return stream;
}

void CloseSharedSoundStream(SharedSoundStream* stream) {
  using namespace shared_stream_detail;
  if (stream == nullptr) return;
  State& s = GetState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.streams.erase(std::remove(s.streams.begin(), s.streams.end(), stream), s.streams.end());
  }
  s.changed.notify_all();
  delete stream;
}

size_t WriteSharedSoundStream(SharedSoundStream* stream, const uint8_t* data, size_t bytes) {
  using namespace shared_stream_detail;
  if (stream == nullptr || data == nullptr) return 0;
  const size_t frame_bytes = static_cast<size_t>(stream->channels * stream->bits / 8);
  const size_t count = bytes / frame_bytes;
  // Without a device nothing would take the frames: they are let go as if heard.
  if (OpenSoundDeviceKind() == kNoSoundDevice) return count * frame_bytes;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  Compact(stream);
  std::vector<float>& out = stream->frames;
  const size_t base = out.size();
  out.resize(base + count * 2);
  for (size_t i = 0; i < count; ++i) {
    float channel[2] = {0.0f, 0.0f};
    for (int c = 0; c < stream->channels; ++c) {
      const uint8_t* at = data + i * frame_bytes + static_cast<size_t>(c) * (stream->bits / 8);
      if (stream->bits == 8) {
        channel[c] = (static_cast<int>(at[0]) - 128) / 128.0f;
      } else {
        const int16_t v = static_cast<int16_t>(at[0] | at[1] << 8);
        channel[c] = v / 32768.0f;
      }
    }
    out[base + 2 * i] = channel[0];
    out[base + 2 * i + 1] = stream->channels == 2 ? channel[1] : channel[0];
  }
  const size_t most = static_cast<size_t>(stream->rate) * kMostQueuedSeconds;
  if (Queued(stream) > most) {
    stream->read = out.size() / 2 - most;
    stream->fraction = 0.0;
  }
  s.changed.notify_all();
  return count * frame_bytes;
}

void SetSharedSoundStreamPlaying(SharedSoundStream* stream, bool playing) {
  if (stream == nullptr) return;
  shared_stream_detail::State& s = shared_stream_detail::GetState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    stream->playing = playing;
  }
  s.changed.notify_all();
}

void FlushSharedSoundStream(SharedSoundStream* stream) {
  if (stream == nullptr) return;
  std::lock_guard<std::mutex> guard(shared_stream_detail::GetState().lock);
  stream->frames.clear();
  stream->read = 0;
  stream->fraction = 0.0;
}

void SetSharedSoundStreamNextWrite(SharedSoundStream* stream, int64_t time) {
  if (stream == nullptr) return;
  shared_stream_detail::State& s = shared_stream_detail::GetState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    stream->next_write = time;
  }
  s.changed.notify_all();
}

void AwaitSharedSoundStreams(int frames) {
  using namespace shared_stream_detail;
  if (frames <= 0) return;
  const int64_t now = FrameDrivenSoundDeviceTime();
  const int out_rate = SoundDeviceLayout().rate;
  if (now < 0 || out_rate <= 0) return;
  State& s = GetState();
  std::unique_lock<std::mutex> guard(s.lock);
  const auto answered = [&] {
    for (const SharedSoundStream* stream : s.streams) {
      if (MixWaitsFor(stream, now, out_rate, frames)) return false;
    }
    return true;
  };
  if (s.changed.wait_for(guard, std::chrono::milliseconds(kSharedSoundWaitLimitMs), answered)) return;
  for (SharedSoundStream* stream : s.streams) {
    if (MixWaitsFor(stream, now, out_rate, frames)) stream->next_write = kSharedSoundWriteNothing;
  }
}

void SetSharedSoundStreamGain(SharedSoundStream* stream, float gain) {
  if (stream == nullptr) return;
  std::lock_guard<std::mutex> guard(shared_stream_detail::GetState().lock);
  stream->gain = gain;
}

size_t SharedSoundStreamQueuedFrames(SharedSoundStream* stream) {
  if (stream == nullptr) return 0;
  std::lock_guard<std::mutex> guard(shared_stream_detail::GetState().lock);
  return shared_stream_detail::Queued(stream);
}

void AddSharedSoundStreams(void* left, void* right, int step, int frames, int channels, int rate, int container_bits,
                           int is_float) {
  using namespace shared_stream_detail;
  const bool as_float = is_float != 0 && container_bits == 32;
  const bool as_int16 = is_float == 0 && container_bits == 16;
  if (frames <= 0 || rate <= 0 || (!as_float && !as_int16)) return;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.streams.empty()) return;
  float piece[2 * 256];
  for (SharedSoundStream* stream : s.streams) {
    if (!stream->playing) continue;
    auto* l = static_cast<uint8_t*>(left);
    auto* r = static_cast<uint8_t*>(right);
    int done = 0;
    while (done < frames) {
      const int made = TakeFrames(stream, rate, piece, std::min(frames - done, 256));
      for (int i = 0; i < made; ++i, l += step, r += step) {
        const float lv = piece[2 * i], rv = piece[2 * i + 1];
        if (channels == 1) {
          as_float ? AddFloat(l, (lv + rv) * 0.5f) : AddInt16(l, (lv + rv) * 0.5f);
        } else {
          as_float ? AddFloat(l, lv) : AddInt16(l, lv);
          as_float ? AddFloat(r, rv) : AddInt16(r, rv);
        }
      }
      done += made;
      if (made == 0) break;  // the queue ran dry: the rest of this mix is not this stream's
    }
  }
}

}  // namespace platform
