#include "platform/audio/manual_output.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/shared_stream.h"
#include "platform/audio/thread_exit.h"

namespace platform {

namespace manual_output_detail {

struct State {
  std::mutex lock;  // serialises opening, closing and each render
  AudioOutputFormat format{};
  AudioMixFunction mix = nullptr;
  std::atomic<int> open{0};
  std::atomic<int> stop_clock{0};
  std::atomic<uint64_t> rendered{0};
  std::atomic<int> clock_ended{0};  // the clock thread's loop has returned
  std::thread clock;
};

State& GetState() {
  static State state;
  return state;
}

bool LayoutAccepted(const AudioOutputFormat& f) {
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.rate <= 0 || f.frames_per_fill <= 0) return false;
  if (f.is_float != 0) return f.container_bits == 32 && f.valid_bits == 32;
  if (f.container_bits != 16 && f.container_bits != 24 && f.container_bits != 32) return false;
  return f.valid_bits > 0 && f.valid_bits <= f.container_bits;
}

int RenderLocked(State& s, void* destination, int frames) {
  const int frame_bytes = ManualAudioFrameBytes(s.format);
  uint8_t* out = static_cast<uint8_t*>(destination);
  const int result = s.mix(out, out + s.format.container_bits / 8, frame_bytes, frames);
  s.rendered.fetch_add(static_cast<uint64_t>(frames));
  return result;
}

// Consumes frames as a device would: every 10 ms it mixes the frames that are due.
void RunClock(State* s) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t consumed = 0;
  std::vector<uint8_t> scratch;
  while (s->stop_clock.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t due = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
        static_cast<uint64_t>(s->format.rate) / 1000000u;
    while (consumed < due && s->stop_clock.load() == 0) {
      const int frames = static_cast<int>(
          due - consumed < static_cast<uint64_t>(s->format.frames_per_fill) ? due - consumed
                                                                         : s->format.frames_per_fill);
      scratch.resize(static_cast<size_t>(frames) * ManualAudioFrameBytes(s->format));
      std::lock_guard<std::mutex> guard(s->lock);
      RenderLocked(*s, scratch.data(), frames);
      consumed += static_cast<uint64_t>(frames);
    }
  }
  s->clock_ended.store(1);
}

// An output still open when the process ends through exit() has its clock thread ended first, so
// that the state's destruction finds none. Registered at the first open, after the state exists,
// so that it runs before the state is destroyed. The render lock is left alone: an exit from the
// clock's own mix holds it.
void EndClockAtExit() {
  State& s = GetState();
  s.stop_clock.store(1);
  EndThreadAtExit(s.clock, [&s] { return s.clock_ended.load() != 0; });
}

}  // namespace manual_output_detail

int ManualAudioFrameBytes(const AudioOutputFormat& format) {
  return format.channels * format.container_bits / 8;
}

int OpenManualAudioOutput(const AudioOutputFormat& format, AudioMixFunction mix, int clock_driven) {
  using namespace manual_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.open.load() != 0 || mix == nullptr || !LayoutAccepted(format)) return -1;
  static const bool closes_at_exit = std::atexit(EndClockAtExit) == 0;
  if (!closes_at_exit) return -1;
  s.format = format;
  s.mix = mix;
  s.rendered.store(0);
  s.stop_clock.store(0);
  s.open.store(1);
  s.clock_ended.store(0);
  if (clock_driven != 0 && !StartSoundThread(s.clock, RunClock, &s)) {
    s.open.store(0);
    s.mix = nullptr;
    s.format = AudioOutputFormat{};
    return kAudioThreadRefused;
  }
  return 0;
}

int CloseManualAudioOutput() {
  using namespace manual_output_detail;
  State& s = GetState();
  if (s.open.load() == 0) return -1;
  s.stop_clock.store(1);
  if (s.clock.joinable()) s.clock.join();
  std::lock_guard<std::mutex> guard(s.lock);
  s.open.store(0);
  s.mix = nullptr;
  s.format = AudioOutputFormat{};
  return 0;
}

int IsManualAudioOutputOpen() { return manual_output_detail::GetState().open.load(); }

AudioOutputFormat GetManualAudioFormat() {
  using namespace manual_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.format;
}

int RenderManualAudio(void* destination, int frames) {
  using namespace manual_output_detail;
  State& s = GetState();
  // On an output that advances only as it is asked for frames, what other players' threads feed
  // it (a movie's filter graph) is waited for before the mix, so that every caller hears the same
  // sound however those threads were scheduled. The wait reads the output's position, so it comes
  // before the render lock is taken.
  if (s.open.load() != 0 && frames > 0) AwaitSharedSoundStreams(frames);
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.open.load() == 0 || frames < 0) return -1;
  return RenderLocked(s, destination, frames);
}

uint64_t GetManualAudioFramesRendered() {
  // Under the render lock: a mix that is under way counts once it has finished, so a sound the
  // mix has just ended is never seen with its last frames not yet counted.
  using namespace manual_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.rendered.load();
}

}  // namespace platform
