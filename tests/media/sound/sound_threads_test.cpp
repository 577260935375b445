// Streams refilled on one thread and mixed on another while the main thread plays, moves,
// changes and deletes sounds. Run under ThreadSanitizer to check the locks and atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace sound_threads_test
