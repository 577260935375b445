// The manual sound output: the layouts it accepts, the arguments its renders hand to the mixing
// function, and its clock.
#include "platform/audio/manual_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace manual_output_test {

struct Seen {
  uint8_t* left;
  uint8_t* right;
  int step, frames;
};
Seen g_seen{};
std::atomic<int> g_calls{0};

int Record(void* left, void* right, int step, int frames) {
  g_seen = {static_cast<uint8_t*>(left), static_cast<uint8_t*>(right), step, frames};
  ++g_calls;
  return 7;
}

TEST(ManualOutput, AcceptsOnlyTheLayoutsItCanWrite) {
  const platform::AudioOutputFormat cases[] = {
      {0, 44100, 16, 16, 0, 100}, {3, 44100, 16, 16, 0, 100}, {2, 0, 16, 16, 0, 100},
      {2, 44100, 8, 8, 0, 100},   {2, 44100, 16, 24, 0, 100}, {2, 44100, 24, 24, 1, 100},
      {2, 44100, 16, 16, 0, 0},
  };
  for (const auto& f : cases) {
    EXPECT_EQ(platform::OpenManualAudioOutput(f, Record, 0), -1) << f.channels << " " << f.container_bits;
  }
  EXPECT_EQ(platform::OpenManualAudioOutput({2, 44100, 16, 16, 0, 100}, nullptr, 0), -1);
  EXPECT_EQ(platform::RenderManualAudio(nullptr, 1), -1);
  EXPECT_EQ(platform::CloseManualAudioOutput(), -1);
}

TEST(ManualOutput, RendersHandTheInterleavedLayoutToTheMixer) {
  const struct {
    platform::AudioOutputFormat format;
    int frame_bytes;
  } cases[] = {{{2, 48000, 32, 32, 1, 480}, 8}, {{1, 44100, 16, 16, 0, 441}, 2}, {{2, 48000, 24, 24, 0, 480}, 6},
               {{2, 96000, 32, 24, 0, 960}, 8}};
  for (const auto& c : cases) {
    ASSERT_EQ(platform::OpenManualAudioOutput(c.format, Record, 0), 0);
    EXPECT_EQ(platform::OpenManualAudioOutput(c.format, Record, 0), -1);  // open already
    std::vector<uint8_t> out(static_cast<size_t>(c.frame_bytes) * 10);
    EXPECT_EQ(platform::RenderManualAudio(out.data(), 10), 7);
    EXPECT_EQ(g_seen.left, out.data());
    EXPECT_EQ(g_seen.right, out.data() + c.format.container_bits / 8);
    EXPECT_EQ(g_seen.step, c.frame_bytes);
    EXPECT_EQ(g_seen.frames, 10);
    EXPECT_EQ(platform::GetManualAudioFramesRendered(), 10u);
    EXPECT_EQ(platform::GetManualAudioFormat().rate, c.format.rate);
    EXPECT_EQ(platform::CloseManualAudioOutput(), 0);
    EXPECT_EQ(platform::IsManualAudioOutputOpen(), 0);
  }
}

TEST(ManualOutput, TheClockConsumesFramesInRealTime) {
  g_calls = 0;
  ASSERT_EQ(platform::OpenManualAudioOutput({2, 10000, 16, 16, 0, 50}, Record, 1), 0);
  // Nothing renders but the clock: the frames grow on their own, in fills of at most 50.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::GetManualAudioFramesRendered() < 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(platform::CloseManualAudioOutput(), 0);
  EXPECT_GE(platform::GetManualAudioFramesRendered(), 1000u);
  EXPECT_LE(g_seen.frames, 50);
  const int calls = g_calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(g_calls.load(), calls);  // closed: the clock has stopped
}

// The process ended through exit() while the clock consumes frames (as a library ends it on an
// error of its own) ends with the status exit() was given, not abnormally: whether exit() comes
// from the program's thread or from the clock thread's own mix.
std::atomic<bool> g_exit_in_mix{false};
int MixThatMayExit(void*, void*, int, int) {
  if (g_exit_in_mix.load()) std::exit(3);
  return 0;
}

void PlayThenExit(bool from_clock) {
  if (platform::OpenManualAudioOutput({2, 44100, 16, 16, 0, 441}, MixThatMayExit, 1) != 0) std::_Exit(10);
  if (!from_clock) std::exit(3);
  // The clock mixes what is due every 10 ms.
  g_exit_in_mix = true;
  for (int waited = 0; waited < 1000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::_Exit(11);
}

TEST(ManualOutput, AnExitWhileTheClockRunsEndsWithItsOwnStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayThenExit(false), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(PlayThenExit(true), testing::ExitedWithCode(3), "");
}

}  // namespace manual_output_test
