// The sound stream thread: on a machine with more than one logical processor it refills the
// stream sounds, cycles the buffers and feeds the soft-sound players every 10 ms. Without it
// (one processor, or a thread that could not be made) the message pump runs the same services
// on each of its passes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "media/core/log.h"
#include "media/core/thread.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/device_output.h"
#include "platform/audio/thread_exit.h"

namespace ZiDiv {
namespace sound_stream_thread_detail {

struct StreamThreadState {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop_requested = false;
  std::atomic<int> running{0};
  int processor_count = 0;   // 0: the machine's own count
  int refuse_creation = 0;   // tests: the creation fails as a refused thread would
  // Passes made since the thread started, and whether its body has returned (under mutex).
  uint64_t passes = 0;
  bool body_ended = false;
  std::condition_variable passed;
};

StreamThreadState& State() {
  static StreamThreadState state;
  return state;
}

int ProcessorCount() {
  StreamThreadState& s = State();
  if (s.processor_count > 0) return s.processor_count;
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

void ThreadBody() {
  // Time-critical, so that the rings stay ahead of the play cursors.
  platform::RaiseAudioThreadPriority();
  StreamThreadState& s = State();
  std::unique_lock<std::mutex> hold(s.mutex);
  while (!s.stop_requested && GetSoundState().started.load() != 0) {
    hold.unlock();
    TrackedCriticalSection* sound_lock = SoundHandleLock();
    EnterTrackedCriticalSection(sound_lock, __FILE__, __LINE__);
    UpdateStreamSounds();
    ProcessSoundBufferCycles();
    LeaveTrackedCriticalSection(sound_lock);
    TrackedCriticalSection* soft_lock = SoftSoundHandleLock();
    EnterTrackedCriticalSection(soft_lock, __FILE__, __LINE__);
    UpdateSoftSoundPlayers();
    LeaveTrackedCriticalSection(soft_lock);
    hold.lock();
    ++s.passes;
    s.passed.notify_all();
    s.wake.wait_for(hold, std::chrono::milliseconds(10), [&] { return s.stop_requested; });
  }
  s.body_ended = true;
  s.passed.notify_all();
}

// Creates the thread on a machine with more than one logical processor.
void StartStreamThread();

// A thread still running when the process ends through exit() is stopped and ended first, so
// that the state's destruction finds it gone. Registered at the first start, after the state
// exists, so that it runs before the state is destroyed.
void EndAtExit() {
  StreamThreadState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    s.stop_requested = true;
  }
  s.wake.notify_all();
  platform::EndThreadAtExit(s.thread, [&s] {
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.body_ended;
  });
  s.running.store(0);
}

}  // namespace sound_stream_thread_detail

void SetSoundStreamProcessorCount(int count) { sound_stream_thread_detail::State().processor_count = count; }

void SetSoundStreamThreadRefused(int refused) { sound_stream_thread_detail::State().refuse_creation = refused; }

int IsSoundStreamThreadRunning() { return sound_stream_thread_detail::State().running.load(); }

int WaitForSoundStreamThreadPasses(int count) {
  sound_stream_thread_detail::StreamThreadState& s = sound_stream_thread_detail::State();
  if (s.running.load() == 0) return -1;
  std::unique_lock<std::mutex> hold(s.mutex);
  const uint64_t target = s.passes + static_cast<uint64_t>(count > 0 ? count : 0);
  s.passed.wait(hold, [&] { return s.passes >= target || s.body_ended; });
  return s.passes >= target ? 0 : -1;
}

int FinishSoundOutputStart() {
  namespace d = sound_stream_thread_detail;
  d::StartStreamThread();
  // The buffer outputs' starts end here.
  const SoundOutputSettings& settings = GetSoundOutputSettings();
  if (settings.use_wave_out == 0 && settings.use_asio == 0 && settings.wasapi_disabled != 0) {
    if (settings.use_xaudio2 != 0) {
      DecreaseLogIndent();
      LogAddUtf16Text(u"XAudio2 の初期化は正常に終了しました\n");
    } else {
      LogAddUtf16Text(u"DirectSound の初期化は正常に終了しました\n");
    }
  }
  return 0;
}

namespace sound_stream_thread_detail {

void StartStreamThread() {
  namespace d = sound_stream_thread_detail;
  d::StreamThreadState& s = d::State();
  if (s.running.load() != 0 || d::ProcessorCount() <= 1) return;
  static const bool ends_at_exit = std::atexit(d::EndAtExit) == 0;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    s.stop_requested = false;
    s.passes = 0;
    s.body_ended = false;
  }
  try {
    if (s.refuse_creation != 0 || !ends_at_exit) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    s.thread = std::thread(d::ThreadBody);
    s.running.store(1);
  } catch (const std::system_error&) {
    // The message pump serves the streams in its place.
    LogAddUtf16Text(u"サウンドストリーム用スレッドの作成に失敗しました\n");
  }
}

}  // namespace sound_stream_thread_detail

int StopSoundStreamThread() {
  namespace d = sound_stream_thread_detail;
  d::StreamThreadState& s = d::State();
  if (s.running.load() == 0) return 0;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    s.stop_requested = true;
  }
  s.wake.notify_all();
  // Joined before the caller releases anything the thread reads.
  s.thread.join();
  s.running.store(0);
  return 0;
}

}  // namespace ZiDiv
