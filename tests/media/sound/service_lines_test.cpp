// Lines of the sound services that only show in what a caller sees: a buffer output's frequency
// of 0 (the data's own rate), the stream thread's own buffer cycles and soft-sound feeding with
// no pump running, the music update before any output runs, and the memory the graph decoding
// holds for its first buffer; the shared sine and 8-bit tables, and the tone buffers' refill and
// delayed requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/core/thread.h"
#include "media/window/library_init.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_converter.h"
#include "media/sound/sound_output.h"
#include "media/sound/sound_state.h"
#include "platform/audio/manual_output.h"
#include "tests/media/core/log_folder.h"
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

namespace service_lines_test {

// The module's shared tables against their formulas, worked here in double precision: the
// 8-bit table exactly; each sine entry is the value truncated towards zero, except where the
// exact value lies within 1/64 of a whole number, where the table's single precision may take
// the neighbouring step (16384 times a float's error is below 0.002).
TEST_F(ServiceLines, TheSineAndEightBitTablesFollowTheirFormulas) {
  Start(SoundOutputSettings{}, 1);
  const ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s.table_8bit[i], 257 * i - 32768) << i;
  EXPECT_EQ(s.table_8bit[0], -32768);
  EXPECT_EQ(s.table_8bit[255], 32767);
  const double pi = 3.14159265358979323846;
  int near_whole = 0;
  for (int n = 0; n < 65536; ++n) {
    const double exact = 16384.0 * std::sin(2.0 * pi * n / 65536.0);
    const double truncated = std::trunc(exact);
    const double rest = std::fabs(exact - std::round(exact));
    if (rest < 1.0 / 64) {
      ++near_whole;
      ASSERT_LE(std::fabs(s.sine_table[n] - truncated), 1.0) << n;
    } else {
      ASSERT_EQ(s.sine_table[n], truncated) << n;
    }
  }
  EXPECT_LT(near_whole, 65536 / 16);  // the exemption stays small
  // Rows worked by hand: a quarter turn is 16384, an eighth 11585 (16384 / sqrt 2 = 11585.24).
  EXPECT_EQ(s.sine_table[16384], 16384);
  EXPECT_EQ(s.sine_table[49152], -16384);
  EXPECT_EQ(s.sine_table[8192], 11585);
  EXPECT_EQ(s.sine_table[0], 0);
}

// A sounding tone buffer is refilled from its waveform table once 5,512 samples or fewer lie
// ahead of its play cursor (11,024 bytes, so 5,512 samples, each time), and not before; its
// delayed volume reset and stop are carried out once 16 ms have passed since they were asked
// for, or when the clock has wrapped, and not earlier.
TEST_F(ServiceLines, ToneBuffersRefillAheadOfTheCursorAndCarryOutDelayedRequests) {
  Start(SoundOutputSettings{}, 1);
  ZiDiv::ToneBuffer& tone = ZiDiv::GetSoundState().tones[0];
  ASSERT_EQ(tone.buffer.valid, 1);
  int16_t table[3] = {1000, -2000, 3000};
  tone.table = static_cast<int16_t*>(ZIDIV_ALLOC_ZEROED(sizeof(table)));
  std::memcpy(tone.table, table, sizeof(table));
  tone.table_length = 3;
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&tone.buffer, 1), 0);
  // The cursor at 0: with the write position 5,513 samples ahead nothing is written; at 5,512
  // ahead the next 5,512 samples are written from the table.
  struct Case {
    const char* name;
    int write_position;
    bool refilled;
  };
  for (const Case c : {Case{"5,513 ahead", 5513, false}, Case{"5,512 ahead", 5512, true}}) {
    SCOPED_TRACE(c.name);
    tone.write_position = c.write_position;
    tone.table_index = 0;
    std::memset(tone.buffer.wave->samples, 0, 44100);
    ASSERT_EQ(ZiDiv::UpdateStreamSounds(), 0);
    const int16_t* samples = reinterpret_cast<const int16_t*>(tone.buffer.wave->samples);
    EXPECT_EQ(tone.write_position, c.refilled ? c.write_position + 5512 : c.write_position);
    EXPECT_EQ(samples[c.write_position], c.refilled ? 1000 : 0);
    EXPECT_EQ(samples[c.write_position + 1], c.refilled ? -2000 : 0);
    EXPECT_EQ(samples[c.write_position + 5511], c.refilled ? table[5511 % 3] : 0);
    EXPECT_EQ(samples[c.write_position + 5512], 0);
  }
  // A write position behind the cursor counts the data ahead round the end of the buffer.
  tone.write_position = 22049;
  ASSERT_EQ(ZiDiv::UpdateStreamSounds(), 0);
  EXPECT_EQ(tone.write_position, 22049) << "22,049 samples ahead of the cursor at 0";
  // The requests are asked for at times relative to the clock read just before the update:
  // "just now" is not due yet (checked only when the update came within 16 ms of the reading,
  // as it does unless the machine stalls the test).
  struct Request {
    const char* name;
    int asked_from_now;
    bool done;
  };
  for (const Request r : {Request{"just now", 0, false}, Request{"16 ms ago", -16, true},
                          Request{"the clock wrapped since", 1000000, true}}) {
    SCOPED_TRACE(r.name);
    tone.buffer.channel_volumes[0] = -3000;
    ZiDiv::RefreshSoundBufferVolume(&tone.buffer);
    ASSERT_EQ(ZiDiv::PlaySoundBuffer(&tone.buffer, 1), 0);
    tone.volume_reset_requested = tone.stop_requested = 1;
    const int before = ZiDiv::GetMillisecondCount();
    tone.volume_reset_time = tone.stop_time = before + r.asked_from_now;
    ASSERT_EQ(ZiDiv::UpdateStreamSounds(), 0);
    if (!r.done && ZiDiv::GetMillisecondCount() - before >= 16) continue;
    EXPECT_EQ(tone.buffer.channel_volumes[0], r.done ? 0 : -3000);
    EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&tone.buffer), r.done ? 0 : 1);
    EXPECT_EQ(tone.volume_reset_requested, r.done ? 0 : 1);
    EXPECT_EQ(tone.stop_requested, r.done ? 0 : 1);
    tone.volume_reset_requested = tone.stop_requested = 0;
  }
}

// The three tone buffers the module makes at start-up are half a second of 16-bit mono PCM at
// 44,100 Hz, at the data's own rate, standing at 0. Making them again while they exist is
// refused at the first one with its log line, and leaves every buffer as it was; once released
// they can be made again without a line.
TEST_F(ServiceLines, ToneBuffersAreHalfASecondOfMonoPcmAndASecondMakingIsRefusedWithItsLine) {
  Start(SoundOutputSettings{}, 1);
  ZiDiv::SoundModuleState& s = ZiDiv::GetSoundState();
  const ZiDiv::SoundWaveBlock* waves[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ZiDiv::SoundBuffer& b = s.tones[i].buffer;
    ASSERT_EQ(b.valid, 1);
    EXPECT_EQ(b.format.tag, 1);
    EXPECT_EQ(b.format.channels, 1);
    EXPECT_EQ(b.format.samples_per_second, 44100u);
    EXPECT_EQ(b.format.average_bytes_per_second, 88200u);
    EXPECT_EQ(b.format.block_align, 2);
    EXPECT_EQ(b.format.bits_per_sample, 16);
    EXPECT_EQ(b.length, 22050);  // 44,100 bytes
    EXPECT_EQ(b.frequency.load(), -1);
    EXPECT_EQ(b.play_position.load(), 0);
    EXPECT_EQ(b.mixing_position, 0);
    EXPECT_EQ(b.ring, 0);
    waves[i] = b.wave;
  }
  const std::string line = "BEEP音用のサウンドバッファの作成に失敗しました\r\n";
  {
    ZiDiv::SetLogFileEnabled(1);
    log_folder::LogFolder log;
    EXPECT_EQ(ZiDiv::CreateToneBuffers(), -1);
    ZiDiv::SetLogFileEnabled(0);
    const std::string text = log.Read();
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "the first buffer ends the call\n" << text;
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.tones[i].buffer.valid, 1) << i;
    EXPECT_EQ(s.tones[i].buffer.wave, waves[i]) << i;
  }
  s.tone_playing = 1;
  s.tone_current = 2;
  EXPECT_EQ(ZiDiv::ReleaseToneBuffers(), 0);
  for (const ZiDiv::ToneBuffer& tone : s.tones) {
    EXPECT_EQ(tone.buffer.valid, 0);
    EXPECT_EQ(tone.table, nullptr);
  }
  EXPECT_EQ(s.tone_playing, 0);
  EXPECT_EQ(s.tone_current, 0);
  {
    ZiDiv::SetLogFileEnabled(1);
    log_folder::LogFolder log;
    EXPECT_EQ(ZiDiv::CreateToneBuffers(), 0);
    ZiDiv::SetLogFileEnabled(0);
    EXPECT_EQ(log.Read().find("BEEP"), std::string::npos);
  }
  for (const ZiDiv::ToneBuffer& tone : s.tones) EXPECT_EQ(tone.buffer.valid, 1);
}

}  // namespace service_lines_test
