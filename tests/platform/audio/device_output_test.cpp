// The device output: the ring between its render thread and the endpoint's pulls, on a scripted
// endpoint that the test drains itself and on SDL's dummy audio driver, and an endpoint that
// fails to open.
#include "platform/audio/device_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace device_output_test {

// Writes frame n as (n, -n) from a running count, so that order, gaps and repeats show.
std::atomic<int64_t> g_next{0};
int CountingMix(void* left, void* right, int step, int frames) {
  for (int i = 0; i < frames; ++i) {
    const float value = static_cast<float>(g_next.fetch_add(1));
    *reinterpret_cast<float*>(static_cast<char*>(left) + static_cast<ptrdiff_t>(i) * step) = value;
    *reinterpret_cast<float*>(static_cast<char*>(right) + static_cast<ptrdiff_t>(i) * step) = -value;
  }
  return 0;
}

class ScriptedEndpoint final : public platform::AudioEndpoint {
 public:
  bool Open(int rate, int frames, platform::AudioPullFunction pull, void* user) override {
    if (fail) return false;
    opened_rate = rate;
    opened_frames = frames;
    pull_ = pull;
    user_ = user;
    return true;
  }
  void Close() override { ++closes; }
  std::string Name() override { return "scripted"; }
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 7.0f);
    pull_(user_, out.data(), frames);
    return out;
  }
  bool fail = false;
  int opened_rate = 0, opened_frames = 0, closes = 0;

 private:
  platform::AudioPullFunction pull_ = nullptr;
  void* user_ = nullptr;
};

TEST(DeviceOutput, PullsTakeTheMixedFramesInOrderAcrossTheRingsWrap) {
  g_next = 0;
  ScriptedEndpoint endpoint;
  const uint64_t priority_requests = platform::AudioThreadPriorityRequests();
  ASSERT_EQ(platform::OpenDeviceAudioOutput(48000, 480, CountingMix, &endpoint), 0);
  EXPECT_EQ(platform::OpenDeviceAudioOutput(48000, 480, CountingMix, &endpoint), -1);
  EXPECT_EQ(endpoint.opened_rate, 48000);
  const platform::DeviceOutputInfo info = platform::GetDeviceAudioOutputInfo();
  EXPECT_EQ(info.ring_frames, 1920);
  EXPECT_EQ(info.device_name, "scripted");
  int64_t expected = 0;
  uint64_t silent = 0;
  // Pulls of uneven sizes while the render thread refills; a frame is either the next mixed
  // one or, when the ring ran dry, silence.
  for (int round = 0; round < 200; ++round) {
    const int frames = 37 + (round * 53) % 500;
    const std::vector<float> out = endpoint.Pull(frames);
    for (int i = 0; i < frames; ++i) {
      if (out[static_cast<size_t>(i) * 2] == 0.0f && out[static_cast<size_t>(i) * 2 + 1] == 0.0f && expected != 0) {
        ++silent;
        continue;
      }
      ASSERT_EQ(out[static_cast<size_t>(i) * 2], static_cast<float>(expected)) << "round " << round << " frame " << i;
      ASSERT_EQ(out[static_cast<size_t>(i) * 2 + 1], -static_cast<float>(expected));
      ++expected;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(expected, 40000);
  // The clock counts every frame taken, silent ones too.
  EXPECT_EQ(platform::GetDeviceAudioFramesPlayed(), static_cast<uint64_t>(expected) + silent);
  EXPECT_EQ(platform::GetDeviceAudioFramesStarved(), silent);
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), 0);
  EXPECT_EQ(endpoint.closes, 1);
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), -1);
  // The render thread (joined by the close) asked for the time-critical priority once.
  EXPECT_EQ(platform::AudioThreadPriorityRequests(), priority_requests + 1);
}

TEST(DeviceOutput, AnEmptyRingGivesSilenceAndCountsIt) {
  g_next = 0;
  ScriptedEndpoint endpoint;
  ASSERT_EQ(platform::OpenDeviceAudioOutput(44100, 100, CountingMix, &endpoint), 0);
  // The ring starts with four periods mixed; a pull of more takes them and then silence.
  const std::vector<float> out = endpoint.Pull(500);
  EXPECT_EQ(out[399 * 2], 399.0f);
  for (int i = 400; i < 500; ++i) ASSERT_EQ(out[static_cast<size_t>(i) * 2], 0.0f) << i;
  EXPECT_EQ(platform::GetDeviceAudioFramesStarved(), 100u);
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), 0);
}

TEST(DeviceOutput, AnEndpointThatDoesNotOpenLeavesTheOutputClosed) {
  ScriptedEndpoint endpoint;
  endpoint.fail = true;
  EXPECT_EQ(platform::OpenDeviceAudioOutput(44100, 441, CountingMix, &endpoint), -1);
  EXPECT_EQ(platform::IsDeviceAudioOutputOpen(), 0);
  EXPECT_EQ(platform::OpenDeviceAudioOutput(44100, 0, CountingMix, &endpoint), -1);
  EXPECT_EQ(platform::OpenDeviceAudioOutput(44100, 441, nullptr, &endpoint), -1);
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), -1);
}

TEST(DeviceOutput, AnEndpointThatStopsPullingLeavesTheRingFullAndNothingMoreIsMixed) {
  g_next = 0;
  ScriptedEndpoint endpoint;
  ASSERT_EQ(platform::OpenDeviceAudioOutput(44100, 64, CountingMix, &endpoint), 0);
  endpoint.Pull(100);
  // Wait until the render thread has mixed the free part again.
  const auto start = std::chrono::steady_clock::now();
  while (g_next.load() < 256 + 100 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The device is gone: no pull comes. The ring stays full and the thread mixes nothing more
  // (every fill is only the free part), while the clock stands.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(g_next.load(), 256 + 100);
  EXPECT_EQ(platform::GetDeviceAudioFramesPlayed(), 100u);
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), 0);
  EXPECT_EQ(endpoint.closes, 1);
}

TEST(DeviceOutput, TheRenderThreadSleepsHalfAPeriodInWholeMillisecondsAndAtLeastOne) {
  struct Case {
    int rate, period_frames;
    int64_t sleep;
  };
  const Case cases[] = {
      {44100, 441, 5000},   // a 10 ms period
      {48000, 480, 5000},
      {22050, 220, 4000},   // 9.977 ms: half is 4.988 ms, whole milliseconds 4
      {48000, 448, 4000},   // a period of 93333 (100 ns): 4.667 ms, whole milliseconds 4
      {44100, 1323, 15000}, // 30 ms
      {44100, 1321, 14000}, // 29.95 ms: 14.97 ms, whole milliseconds 14
      {48000, 96, 1000},    // a 2 ms period sleeps 1 ms
      {48000, 95, 1000},    // 1.979 ms: 0 whole milliseconds, still 1 ms
      {48000, 48, 1000},    // below 2 ms: still 1 ms
      {8000, 8000, 500000}, // one second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DeviceRenderSleepMicroseconds(c.rate, c.period_frames), c.sleep) << c.rate << " " << c.period_frames;
  }
}

TEST(DeviceOutput, SdlsDummyDriverDrainsTheRingInRealTime) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  g_next = 0;
  ASSERT_EQ(platform::OpenDeviceAudioOutput(44100, 441, CountingMix), 0);
  const auto start = std::chrono::steady_clock::now();
  // Both the device's count and the render thread's mixing must reach 8820 frames; on a loaded
  // machine the render thread may run behind the device for a while, and catches up.
  while ((platform::GetDeviceAudioFramesPlayed() < 8820 || g_next.load() < 8820) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(platform::GetDeviceAudioFramesPlayed(), 8820u);
  // The device's own name (the one SDL gives its dummy device), not the driver's.
  EXPECT_EQ(platform::GetDeviceAudioOutputInfo().device_name, "System audio output device");
  EXPECT_EQ(platform::CloseDeviceAudioOutput(), 0);
  // The render thread kept mixing what the device took.
  EXPECT_GE(g_next.load(), 8820);
}

// The process ended through exit() while the output plays (as a library ends it on an error of
// its own) ends with the status exit() was given, not abnormally, the endpoint closed first:
// whether exit() comes from the program's thread or from the render thread's own mix.
enum class ExitFrom { kProgram, kRenderThread };
std::atomic<bool> g_exit_in_mix{false};
int MixThatMayExit(void* left, void* right, int step, int frames) {
  if (g_exit_in_mix.load()) std::exit(3);
  return CountingMix(left, right, step, frames);
}
class ClosingEndpoint final : public platform::AudioEndpoint {
 public:
  bool Open(int, int, platform::AudioPullFunction pull, void* user) override {
    pull_ = pull;
    user_ = user;
    return true;
  }
  void Close() override { std::fputs("endpoint closed\n", stderr); }
  std::string Name() override { return "closing"; }
  void Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    pull_(user_, out.data(), frames);
  }

 private:
  platform::AudioPullFunction pull_ = nullptr;
  void* user_ = nullptr;
};

void PlayThenExit(ExitFrom from) {
  ClosingEndpoint endpoint;  // exit() leaves it in place
  if (platform::OpenDeviceAudioOutput(44100, 441, MixThatMayExit, &endpoint) != 0) std::_Exit(10);
  if (from == ExitFrom::kProgram) std::exit(3);
  // The render thread mixes the frames a pull frees within half a period.
  g_exit_in_mix = true;
  endpoint.Pull(441);
  for (int waited = 0; waited < 1000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::_Exit(11);
}

TEST(DeviceOutput, AnExitWhileItPlaysEndsWithItsOwnStatusAndTheEndpointClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayThenExit(ExitFrom::kProgram), testing::ExitedWithCode(3), "endpoint closed");
  EXPECT_EXIT(PlayThenExit(ExitFrom::kRenderThread), testing::ExitedWithCode(3), "endpoint closed");
}

}  // namespace device_output_test
