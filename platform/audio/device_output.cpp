#include "platform/audio/device_output.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/thread_exit.h"

namespace platform {
namespace device_output_detail {

// A ring of float stereo frames with one writer (the render thread) and one reader (the
// endpoint's callback): each publishes its own index after touching the frames.
struct State {
  std::mutex lock;  // serialises opening and closing
  AudioEndpoint* endpoint = nullptr;
  AudioMixFunction mix = nullptr;
  DeviceOutputInfo info;
  std::vector<float> ring;  // ring_frames x 2
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> played{0};
  std::atomic<uint64_t> starved{0};
  std::atomic<int> run{0};
  std::atomic<int> open{0};
  std::atomic<int> render_ended{0};  // the render thread's loop has returned
  std::thread render;
};

State& GetState() {
  static State state;
  return state;
}

void Pull(void* user, float* out, int count) {
  State& s = *static_cast<State*>(user);
  const uint64_t read = s.read.load(std::memory_order_relaxed);
  const uint64_t available = s.written.load(std::memory_order_acquire) - read;
  const uint64_t take = std::min<uint64_t>(available, static_cast<uint64_t>(count));
  const uint64_t ring_frames = static_cast<uint64_t>(s.info.ring_frames);
  for (uint64_t i = 0; i < take; ++i) {
    const size_t at = static_cast<size_t>((read + i) % ring_frames) * 2;
    out[i * 2] = s.ring[at];
    out[i * 2 + 1] = s.ring[at + 1];
  }
  std::fill(out + take * 2, out + static_cast<size_t>(count) * 2, 0.0f);
  s.read.store(read + take, std::memory_order_release);
  s.played.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
  s.starved.fetch_add(static_cast<uint64_t>(count) - take, std::memory_order_relaxed);
}

std::atomic<uint64_t> g_priority_requests{0};

// Every half period: the free part of the ring is mixed, in at most two pieces (the wrap).
void Render(State* s) {
  RaiseAudioThreadPriority();
  const uint64_t ring_frames = static_cast<uint64_t>(s->info.ring_frames);
  const auto half_period =
      std::chrono::microseconds(DeviceRenderSleepMicroseconds(s->info.rate, s->info.period_frames));
  while (s->run.load() != 0) {
    const uint64_t written = s->written.load(std::memory_order_relaxed);
    const uint64_t free = ring_frames - (written - s->read.load(std::memory_order_acquire));
    if (free == 0) {
      std::this_thread::sleep_for(half_period);
      continue;
    }
    uint64_t done = 0;
    while (done < free) {
      const uint64_t at = (written + done) % ring_frames;
      const uint64_t piece = std::min(free - done, ring_frames - at);
      float* frame = s->ring.data() + at * 2;
      s->mix(frame, frame + 1, 8, static_cast<int>(piece));
      done += piece;
    }
    s->written.store(written + free, std::memory_order_release);
    std::this_thread::sleep_for(half_period);
  }
  s->render_ended.store(1);
}

class SdlEndpoint final : public AudioEndpoint {
 public:
  bool Open(int rate, int frames_per_call, AudioPullFunction pull, void* user) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    pull_ = pull;
    user_ = user;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(std::clamp(frames_per_call, 64, 8192));
    want.callback = [](void* self, Uint8* stream, int bytes) {
      SdlEndpoint* e = static_cast<SdlEndpoint*>(self);
      e->pull_(e->user_, reinterpret_cast<float*>(stream), bytes / 8);
    };
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    name_ = DeviceName();
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  void Close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  std::string Name() override { return name_; }

 private:
  // The default device's own name; the first device's, or the driver's, when the sound system
  // names no default.
  static std::string DeviceName() {
    std::string result = DefaultAudioDeviceName();
    if (result.empty() && SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceName(0, 0) != nullptr) {
      result = SDL_GetAudioDeviceName(0, 0);
    }
    if (result.empty() && SDL_GetCurrentAudioDriver() != nullptr) result = SDL_GetCurrentAudioDriver();
    return result;
  }

  SDL_AudioDeviceID device_ = 0;
  AudioPullFunction pull_ = nullptr;
  void* user_ = nullptr;
  std::string name_;
};

// An output still open when the process ends through exit() is closed first: its render thread
// ended, so that the state's destruction finds none, and its endpoint closed, whose callback would
// otherwise go on reading a ring that is gone. Registered at the first open, after the state and
// the endpoint exist, so that it runs before either is destroyed. The lock is taken only when it
// is free: an exit from the mix an open makes before it opens the endpoint holds it.
void CloseAtExit() {
  State& s = GetState();
  s.run.store(0);
  EndThreadAtExit(s.render, [&s] { return s.render_ended.load() != 0; });
  std::unique_lock<std::mutex> guard(s.lock, std::try_to_lock);
  if (!guard.owns_lock() || s.open.load() == 0) return;
  s.endpoint->Close();
  s.endpoint = nullptr;
  s.open.store(0);
}

}  // namespace device_output_detail

std::string DefaultAudioDeviceName() {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return std::string();
  char* name = nullptr;
  SDL_AudioSpec format{};
  std::string result;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0 && name != nullptr) result = name;
  SDL_free(name);
  return result;
}

int RaiseAudioThreadPriority() {
  device_output_detail::g_priority_requests.fetch_add(1);
  return SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) == 0 ? 0 : -1;
}

std::atomic<int> g_sound_threads_refused{0};

void SetSoundThreadsRefused(int refused) { g_sound_threads_refused.store(refused); }
int SoundThreadsRefused() { return g_sound_threads_refused.load(); }

uint64_t AudioThreadPriorityRequests() { return device_output_detail::g_priority_requests.load(); }

int64_t DeviceRenderSleepMicroseconds(int rate, int period_frames) {
  // The period in 100-ns units is the one the frames cover (10,000,000 x frames / rate, whole
  // units); the sleep is half of it in whole milliseconds, the remainder dropped.
  const int64_t period = int64_t{period_frames} * 10000000 / rate;
  return std::max<int64_t>(1, period / 20000) * 1000;
}

AudioEndpoint& SdlAudioEndpoint() {
  static device_output_detail::SdlEndpoint endpoint;
  return endpoint;
}

int OpenDeviceAudioOutput(int rate, int period_frames, AudioMixFunction mix, AudioEndpoint* endpoint) {
  using namespace device_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.open.load() != 0 || mix == nullptr || rate <= 0 || period_frames <= 0) return -1;
  AudioEndpoint& sdl_endpoint = SdlAudioEndpoint();
  if (endpoint == nullptr) endpoint = &sdl_endpoint;
  static const bool closes_at_exit = std::atexit(CloseAtExit) == 0;
  if (!closes_at_exit) return -1;
  s.info = DeviceOutputInfo{rate, period_frames, period_frames * 4, std::string()};
  s.ring.assign(static_cast<size_t>(s.info.ring_frames) * 2, 0.0f);
  s.mix = mix;
  s.written.store(0);
  s.read.store(0);
  s.played.store(0);
  s.starved.store(0);
  // The ring starts full of mixed frames, so that the endpoint's first pulls find them.
  s.mix(s.ring.data(), s.ring.data() + 1, 8, s.info.ring_frames);
  s.written.store(static_cast<uint64_t>(s.info.ring_frames));
  if (!endpoint->Open(rate, period_frames, Pull, &s)) return -1;
  s.endpoint = endpoint;
  s.info.device_name = endpoint->Name();
  s.run.store(1);
  s.render_ended.store(0);
  if (!StartSoundThread(s.render, Render, &s)) {
    s.run.store(0);
    endpoint->Close();
    s.endpoint = nullptr;
    return kAudioThreadRefused;
  }
  s.open.store(1);
  return 0;
}

int CloseDeviceAudioOutput() {
  using namespace device_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.open.load() == 0) return -1;
  s.run.store(0);
  s.render.join();
  s.endpoint->Close();
  s.endpoint = nullptr;
  s.open.store(0);
  return 0;
}

int IsDeviceAudioOutputOpen() { return device_output_detail::GetState().open.load(); }

DeviceOutputInfo GetDeviceAudioOutputInfo() {
  using namespace device_output_detail;
  State& s = GetState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.open.load() != 0 ? s.info : DeviceOutputInfo{};
}

uint64_t GetDeviceAudioFramesPlayed() { return device_output_detail::GetState().played.load(); }

uint64_t GetDeviceAudioFramesStarved() { return device_output_detail::GetState().starved.load(); }

}  // namespace platform
