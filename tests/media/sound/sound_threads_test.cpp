// Streams refilled on one thread and mixed on another while the main thread plays, moves,
// changes and deletes sounds. Run under ThreadSanitizer to check the locks and atomics.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/device_output.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/wave_writer.h"

namespace sound_threads_test {

TEST(SoundThreads, RefillMixAndControlRunTogether) {
  ZiDiv::SetSoundOutputLayout(sound_test::Layout(2, 22050, 32, 32, 1, 256), 0);
  ZiDiv::SetSoundOutputRate(22050);
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  std::vector<int16_t> v(22050 * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i * 37) % 30000);
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = 22050;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));

  std::atomic<bool> stop{false};
  std::atomic<int> refills{0}, mixes{0};
  std::thread refill([&] {
    while (!stop.load()) {
      ZiDiv::UpdateStreamSounds();
      ++refills;
      std::this_thread::yield();
    }
  });
  std::thread mix([&] {
    std::vector<float> out(512 * 2);
    while (!stop.load()) {
      platform::RenderManualAudio(out.data(), 512);
      ++mixes;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 40; ++round) {
    ZiDiv::SetNewSoundDataType(round % 2 == 0 ? 2 : 0);
    const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 2, -1);
    ASSERT_GE(h, 0);
    ZiDiv::PlaySoundHandle(h, round % 3 == 0 ? ZiDiv::kPlayTypeLoop : ZiDiv::kPlayTypeBack, 1);
    ZiDiv::SetSoundVolume(200, h);
    ZiDiv::SetSoundPan(-3000, h);
    ZiDiv::SetSoundFrequency(round % 4 == 0 ? 30000 : -1, h);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ZiDiv::SetSoundPositionMs(1000, h);
    ZiDiv::GetSoundPositionMs(h);
    if (round % 5 == 0) ZiDiv::SetSoundLoopAreaSamples(100, 20000, h, 0);
    ZiDiv::IsSoundHandlePlaying(h);
    ZiDiv::PauseAllSounds(1);
    ZiDiv::PauseAllSounds(0);
    if (round % 2 == 1) ZiDiv::StopSoundHandle(h, round % 4 == 1 ? 1 : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ZiDiv::DeleteHandle(h);
  }
  ZiDiv::SetNewSoundDataType(0);
  stop.store(true);
  refill.join();
  mix.join();
  EXPECT_GT(refills.load(), 0);
  EXPECT_GT(mixes.load(), 0);
  EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
  ZiDiv::ResetSoundOutputLayout();
  ZiDiv::SetSoundOutputRate(0);
}

// A stream of three seconds, mono 16-bit at 22,050 Hz, played on a float stereo output that the
// test renders in 100 ms steps with pauses between them: only the stream thread refills it.
class StreamThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ZiDiv::SetSoundOutputLayout(sound_test::Layout(2, 22050, 32, 32, 1, 256), 0);
    ZiDiv::SetSoundOutputRate(22050);
    samples.resize(22050 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    testsupport::WaveLayout layout;
    layout.channels = 1;
    layout.rate = 22050;
    image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
  }
  void TearDown() override {
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::SetSoundOutputRate(0);
    ZiDiv::SetSoundStreamProcessorCount(0);
    ZiDiv::SetSoundStreamThreadRefused(0);
  }
  // Plays the stream and renders it whole; the frames that differ from the source.
  int MismatchesOfAPlayedStream() {
    ZiDiv::SetNewSoundDataType(2);
    const ZiDiv::HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
    ZiDiv::SetNewSoundDataType(0);
    EXPECT_GE(h, 0);
    ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1);
    std::vector<float> out(samples.size() * 2);
    for (size_t at = 0; at < samples.size(); at += 2205) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      platform::RenderManualAudio(out.data() + at * 2, static_cast<int>(std::min<size_t>(2205, samples.size() - at)));
    }
    int mismatches = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const float want = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
      if (out[i * 2] != want || out[i * 2 + 1] != want) {
        if (mismatches == 0) first_mismatch = static_cast<int>(i);
        ++mismatches;
      }
    }
    return mismatches;
  }
  std::vector<int16_t> samples;
  std::string image;
  int first_mismatch = -1;
};

TEST_F(StreamThread, AboveOneProcessorTheThreadRefillsStreamsAndTheStopJoinsIt) {
  ZiDiv::SetSoundStreamProcessorCount(2);
  const uint64_t priority_requests = platform::AudioThreadPriorityRequests();
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  EXPECT_EQ(ZiDiv::IsSoundStreamThreadRunning(), 1);
  EXPECT_EQ(MismatchesOfAPlayedStream(), 0) << "from frame " << first_mismatch;
  // The module's end joins the thread before it lets the handles go.
  EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
  EXPECT_EQ(ZiDiv::IsSoundStreamThreadRunning(), 0);
  // The thread asked for the time-critical priority (the manual output has no render thread).
  EXPECT_EQ(platform::AudioThreadPriorityRequests(), priority_requests + 1);
  // A new start makes a new thread.
  ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  EXPECT_EQ(ZiDiv::IsSoundStreamThreadRunning(), 1);
}

TEST_F(StreamThread, OneProcessorOrARefusedThreadLeavesTheStreamsToThePump) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    log_folder::LogFolder log;
    ZiDiv::SetSoundStreamProcessorCount(refused ? 4 : 1);
    ZiDiv::SetSoundStreamThreadRefused(refused ? 1 : 0);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
    EXPECT_EQ(ZiDiv::IsSoundStreamThreadRunning(), 0);
    // Nothing refills the stream: its ring runs dry (the pump would serve it).
    EXPECT_GT(MismatchesOfAPlayedStream(), 0);
    EXPECT_EQ(ZiDiv::StopSoundStreamThread(), 0);
    EXPECT_EQ(ZiDiv::TerminateSoundModule(), 0);
    // A refused thread is logged; one processor is not a failure and logs nothing of it.
    const bool logged = log.Read().find("サウンドストリーム用スレッドの作成に失敗しました\r\n") != std::string::npos;
    EXPECT_EQ(logged, refused) << log.Read();
  }
}

// The process ended through exit() while the stream thread runs (as a library ends it on an
// error of its own) ends with the status exit() was given, not abnormally.
TEST_F(StreamThread, AnExitWhileTheThreadRunsEndsWithItsOwnStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto play_then_exit = [this] {
    ZiDiv::SetSoundStreamProcessorCount(2);
    if (ZiDiv::InitializeSoundModule() != 0 || ZiDiv::IsSoundStreamThreadRunning() != 1) std::_Exit(10);
    if (MismatchesOfAPlayedStream() != 0) std::_Exit(11);
    std::exit(3);
  };
  EXPECT_EXIT(play_then_exit(), testing::ExitedWithCode(3), "");
}

}  // namespace sound_threads_test
