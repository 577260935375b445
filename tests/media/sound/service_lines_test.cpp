// Lines of the sound services that only show in what a caller sees: a buffer output's frequency
// of 0 (the data's own rate), the stream thread's own buffer cycles and soft-sound feeding with
// no pump running, the music update before any output runs, and the memory the graph decoding
// holds for its first buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/manual_output.h"
#include "tests/media/sound/converter_fixture.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace service_lines_test {

using ZiDiv::HandleValue;
using ZiDiv::SoundOutputSettings;

constexpr int kRate = 44100;

class ServiceLines : public ::testing::Test {
 protected:
  void TearDown() override {
    if (ZiDiv::IsSoundModuleStarted() != 0) ZiDiv::TerminateSoundModule();
    ZiDiv::ResetSoundOutputLayout();
    ZiDiv::ResetSoundOutputSettings();
    ZiDiv::SetSoundOutputRate(0);
    ZiDiv::SetSoundStreamProcessorCount(0);
  }
  // Starts the module on the manual output (float stereo at 44.1 kHz) with the output settings
  // and the processor count the stream thread sees.
  void Start(const SoundOutputSettings& settings, int processors) {
    ZiDiv::SetLogFileEnabled(0);
    ZiDiv::GetSoundOutputSettings() = settings;
    ZiDiv::SetSoundOutputLayout(sound_test::Layout(2, kRate, 32, 32, 1, 441), 0);
    ZiDiv::SetSoundOutputRate(kRate);
    ZiDiv::SetSoundStreamProcessorCount(processors);
    ASSERT_EQ(ZiDiv::InitializeSoundModule(), 0);
  }
  std::vector<float> Render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.5f);
    EXPECT_EQ(platform::RenderManualAudio(out.data(), frames), 0);
    return out;
  }
};

// A frequency of 0 means the data's own rate on both buffer outputs: a sound at the output's
// rate, slowed to half and then set to 0, plays its samples one for one again (each sample
// s / 32768 on the float output, full volume, centre). Three sound lengths, one of them odd.
TEST_F(ServiceLines, AFrequencyOfZeroPlaysEveryBufferOutputsDataAtItsOwnRate) {
  struct Case {
    const char* what;
    SoundOutputSettings settings;
  };
  const Case cases[] = {
      {"classic buffers", {0, 0, 0, 1, 0, 0}},
      {"voices", {0, 0, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    for (const int frames : {735, 1001, 2048}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(frames));
      Start(c.settings, 1);
      ASSERT_EQ(ZiDiv::OwnMixing(), 0);
      // Stereo, every sample non-zero and different from its neighbours.
      std::vector<int16_t> samples;
      for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<int16_t>(100 + (i * 37) % 20000));
        samples.push_back(static_cast<int16_t>(-100 - (i * 53) % 20000));
      }
      testsupport::WaveLayout layout;
      layout.channels = 2;
      layout.rate = kRate;
      const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
      const HandleValue h = ZiDiv::LoadSoundFromMemImage(image.data(), static_cast<int64_t>(image.size()), 1, -1);
      ASSERT_GE(h, 0);
      ASSERT_EQ(ZiDiv::SetSoundFrequency(kRate / 2, h), 0);
      ASSERT_EQ(ZiDiv::SetSoundFrequency(0, h), 0);
      ASSERT_EQ(ZiDiv::PlaySoundHandle(h, ZiDiv::kPlayTypeBack, 1), 0);
      const std::vector<float> out = Render(frames + 2000);
      // The output may put silence ahead of the first mixed block.
      size_t first = 0;
      while (first < out.size() && out[first] == 0.0f) ++first;
      ASSERT_EQ(first % 2, 0u);
      ASSERT_GE(out.size() - first, samples.size() + 2);
      size_t differing = 0;
      for (size_t i = 0; i < samples.size(); ++i) {
        const float want = static_cast<float>(samples[i]) / 32768.0f;
        if (out[first + i] != want && differing++ < 5) ADD_FAILURE() << i << ": " << out[first + i] << " vs " << want;
      }
      EXPECT_EQ(differing, 0u);
      // At the own rate the sound is over after its last frame.
      EXPECT_EQ(out[first + samples.size()], 0.0f);
      EXPECT_EQ(out[first + samples.size() + 1], 0.0f);
      ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
      ZiDiv::ResetSoundOutputSettings();
    }
  }
}

// With more than one processor only the stream thread serves the buffer cycles and the
// soft-sound players: nothing here pumps or calls a service. Two passes after the sounds were
// set up (one whole pass begun after them), a played 3D sound whose buffer is mixed by the output
// itself has left the cycle list, and a playing player with an empty queue has been fed its
// silence: twice its lead, 88,200 bytes of ring x 8 / 256 = 2,756.25, whole 2-byte blocks.
TEST_F(ServiceLines, TheStreamThreadAloneCyclesBuffersAndFeedsSoftSoundPlayers) {
  Start(SoundOutputSettings{}, 2);
  ASSERT_EQ(ZiDiv::IsSoundStreamThreadRunning(), 1);
  ASSERT_EQ(ZiDiv::OwnMixing(), 1);
  const HandleValue sound = sound_test::LoadLevel3D(1000, 500);
  ASSERT_GE(sound, 0);
  const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 1, 16, 44100, 0, 0, -1, 0);
  ASSERT_GE(player, 0);
  ZiDiv::SoftSoundData* p = ZiDiv::GetSoftSoundRecord(player);
  ASSERT_NE(p, nullptr);
  ZiDiv::TrackedCriticalSection* sound_lock = ZiDiv::SoundHandleLock();
  ZiDiv::TrackedCriticalSection* soft_lock = ZiDiv::SoftSoundHandleLock();
  // Read under the locks the thread takes for each service.
  const auto on_cycle_list = [&] {
    ZiDiv::EnterTrackedCriticalSection(sound_lock, __FILE__, __LINE__);
    const int on = ZiDiv::GetSoundRecord(sound)->on_cycle_list;
    ZiDiv::LeaveTrackedCriticalSection(sound_lock);
    return on;
  };
  const auto player_write_position = [&] {
    ZiDiv::EnterTrackedCriticalSection(soft_lock, __FILE__, __LINE__);
    const int at = p->write_position;
    ZiDiv::LeaveTrackedCriticalSection(soft_lock);
    return at;
  };
  ZiDiv::EnterTrackedCriticalSection(sound_lock, __FILE__, __LINE__);
  ASSERT_EQ(ZiDiv::PlaySoundHandle(sound, ZiDiv::kPlayTypeBack, 1), 0);
  const int joined = ZiDiv::GetSoundRecord(sound)->on_cycle_list;
  ZiDiv::LeaveTrackedCriticalSection(sound_lock);
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(player_write_position(), 0);
  ZiDiv::EnterTrackedCriticalSection(soft_lock, __FILE__, __LINE__);
  p->playing = 1;  // nothing in this system starts a player: the feeding is asked for by hand
  ZiDiv::LeaveTrackedCriticalSection(soft_lock);

  ASSERT_EQ(ZiDiv::WaitForSoundStreamThreadPasses(2), 0);
  EXPECT_EQ(on_cycle_list(), 0);
  EXPECT_EQ(player_write_position(), 2 * 2756);

  ZiDiv::EnterTrackedCriticalSection(soft_lock, __FILE__, __LINE__);
  p->playing = 0;
  ZiDiv::LeaveTrackedCriticalSection(soft_lock);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  // No thread, no passes to wait for.
  EXPECT_EQ(ZiDiv::WaitForSoundStreamThreadPasses(1), -1);
}

// The music update answers -1 while no output runs: before the module starts and after it ends;
// with the output started and no music handle it answers 0.
TEST_F(ServiceLines, TheMusicUpdateAnswersMinusOneWhileNoOutputRuns) {
  ASSERT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), -1);
  Start(SoundOutputSettings{}, 1);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), 0);
  ASSERT_EQ(ZiDiv::TerminateSoundModule(), 0);
  ASSERT_EQ(ZiDiv::IsSoundOutputStarted(), 0);
  EXPECT_EQ(ZiDiv::UpdateMusicHandles(), -1);
}

// The graph decoding keeps its PCM in one buffer made at ten times the file's length before the
// graph runs; a decode that fits needs no growth, so the buffer the converter holds after its
// set-up is that size. Seen in the tracked allocator's total (what the counts file reports):
// for two files of one format the held bytes differ by ten times their lengths' difference
// (the rest the converter holds, its one-second block among it, is the same for both).
TEST_F(ServiceLines, TheGraphDecodingHoldsTenTimesTheFilesLengthForItsPcm) {
  testsupport::TempFolder folder;
  struct Held {
    size_t file = 0;
    int64_t bytes = 0;
  };
  std::vector<Held> held;
  for (const int seconds : {1, 3}) {
    const sound_test::FfmpegFile made =
        sound_test::MakeFfmpegTone(folder.path(), "tone" + std::to_string(seconds) + ".flac", "-c:a flac", 2, kRate, seconds, 5);
    // The whole decode fits in the first buffer.
    ASSERT_LE(made.reference.size() * 2, made.image.size() * 10);
    const uint64_t before = ZiDiv::GetTrackedAllocTotal();
    sound_test::Decoder d(made.image);
    ASSERT_EQ(d.result(), 0);
    ASSERT_EQ(d.get()->kind, ZiDiv::kSoundConvertDirectShow);
    ASSERT_EQ(ZiDiv::SoundConverter_GetDestSize(d.get()), static_cast<int64_t>(made.reference.size() * 2));
    const int64_t bytes = static_cast<int64_t>(ZiDiv::GetTrackedAllocTotal() - before);
    EXPECT_GE(bytes, static_cast<int64_t>(made.image.size() * 10));
    held.push_back(Held{made.image.size(), bytes});
  }
  ASSERT_EQ(held.size(), 2u);
  ASSERT_NE(held[0].file, held[1].file);
  EXPECT_EQ(held[1].bytes - held[0].bytes, 10 * (static_cast<int64_t>(held[1].file) - static_cast<int64_t>(held[0].file)));
}

}  // namespace service_lines_test
