// Soft sounds: conversions, resampling, the time stretch and sounds loaded at another length.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/file_core.h"
#include "media/file/stream_functions.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_writer.h"

namespace soft_sound_test {

using ZiDiv::HandleValue;

class SoftSounds : public sound_test::SoundModuleTest {
 protected:
  template <typename T>
  T* Data(HandleValue h) {
    return static_cast<T*>(ZiDiv::GetSoftSoundDataPointer(h));
  }
};

TEST_F(SoftSounds, ConversionsAtTheirEnds) {
  const HandleValue pcm8 = ZiDiv::MakeSoftSound(1, 8, 44100, 3, 0);
  const HandleValue pcm16 = ZiDiv::MakeSoftSound(1, 16, 44100, 3, 0);
  const HandleValue f = ZiDiv::MakeSoftSound(1, 32, 44100, 3, 1);
  uint8_t* b = Data<uint8_t>(pcm8);
  b[0] = 127, b[1] = 255, b[2] = 0;
  ASSERT_EQ(ZiDiv::ConvertSoftSoundPcmToFloat(pcm8, f), 0);
  EXPECT_EQ(Data<float>(f)[0], 0.0f);
  EXPECT_EQ(Data<float>(f)[1], 1.0f);
  EXPECT_EQ(Data<float>(f)[2], -127.0f / 128.0f);
  Data<float>(f)[0] = 1.0f, Data<float>(f)[1] = -2.0f, Data<float>(f)[2] = 0.5f;
  ASSERT_EQ(ZiDiv::ConvertSoftSoundFloatToPcm(f, pcm8), 0);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 191);
  ASSERT_EQ(ZiDiv::ConvertSoftSoundFloatToPcm(f, pcm16), 0);
  EXPECT_EQ(Data<int16_t>(pcm16)[0], 32767);
  EXPECT_EQ(Data<int16_t>(pcm16)[1], -32768);
  EXPECT_EQ(ZiDiv::ConvertSoftSoundPcmToFloat(f, f), -1);
  const HandleValue longer = ZiDiv::MakeSoftSound(1, 32, 44100, 4, 1);
  EXPECT_EQ(ZiDiv::CopySoftSoundData(f, longer), -1);
}

TEST_F(SoftSounds, PlayersAreNotWaveData) {
  const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 2, 16, 44100, 0, 0, -1, 0);
  ASSERT_GE(player, 0);
  int channels = 0;
  EXPECT_EQ(ZiDiv::GetSoftSoundFormat(player, &channels, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(ZiDiv::GetSoftSoundSampleCount(player), -1);
  EXPECT_EQ(ZiDiv::DeleteSoftSound(player), -1);
  EXPECT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(ZiDiv::PauseSoftSoundPlayers(1), 0);
  EXPECT_EQ(ZiDiv::PauseSoftSoundPlayers(0), 0);
  const HandleValue wave = ZiDiv::MakeSoftSound(2, 16, 44100, 10, 0);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(player, wave), -1);
}

TEST_F(SoftSounds, ResampleRules) {
  const HandleValue a = ZiDiv::MakeSoftSound(1, 32, 44100, 1, 1);
  const HandleValue b = ZiDiv::MakeSoftSound(1, 32, 44100, 2, 1);
  const HandleValue same = ZiDiv::MakeSoftSound(1, 32, 44100, 1, 1);
  EXPECT_EQ(ZiDiv::ResampleSoftSound(a, same), -1);
  Data<float>(a)[0] = 0.5f;
  ASSERT_EQ(ZiDiv::ResampleSoftSound(a, b), 0);
  // Only that sample contributes: half a sample away its weight is 10,432 (worked out by hand
  // from the sine table: s = 10,433, h = 16,383), one sample away the sine term is 0.
  EXPECT_EQ(Data<float>(b)[0], 10432.0f * 0.5f / 16384.0f);
  EXPECT_EQ(Data<float>(b)[1], 0.0f);
  // PCM runs through float and back: a constant stays near itself.
  const HandleValue p = ZiDiv::MakeSoftSound(1, 16, 44100, 400, 0);
  const HandleValue q = ZiDiv::MakeSoftSound(1, 16, 44100, 800, 0);
  for (int i = 0; i < 400; ++i) Data<int16_t>(p)[i] = 1000;
  ASSERT_EQ(ZiDiv::ResampleSoftSound(p, q), 0);
  EXPECT_NEAR(Data<int16_t>(q)[400], 1000, 40);
}

// The resampling formula, written out from its description: the sine table, the window around
// each destination sample and the weights, one weight per frame for every channel.
std::vector<float> ResampleModel(const std::vector<float>& in, int64_t ls, int64_t ld, int channels) {
  std::vector<int32_t> table(65536);
  for (int n = 0; n < 65536; ++n) {
    table[static_cast<size_t>(n)] =
        static_cast<int32_t>(16384.0f * std::sin(static_cast<float>(n) * 3.14159265358979f * 2.0f * (1.0f / 65536.0f)));
  }
  auto wrap = [](int64_t x) { return static_cast<size_t>(((x % 65536) + 65536) % 65536); };
  std::vector<float> out(static_cast<size_t>(ld * channels), 0.0f);
  int64_t i = 0, v = 0;
  for (int64_t k = 0; k < ld; ++k) {
    const int64_t c = v != 0 ? i + 1 : i;
    const int64_t from = std::clamp<int64_t>(std::max<int64_t>(0, c - 64), 0, ls - 1);
    const int64_t to = std::clamp<int64_t>(std::min<int64_t>(ls - 1, i + 64), 0, ls - 1);
    v += ls;
    while (v >= ld) v -= ld, ++i;
    for (int64_t j = from; j <= to; ++j) {
      const int64_t x = (v * 128) / ld + (i - j) * 128;
      const int32_t sine = x == 0 ? 16384 : table[wrap(x * 256)] * 16384 / static_cast<int32_t>(x * 402);
      const int32_t hann = table[wrap((x * 65536) / 32896 + 16384)] * 8192 / 16384 + 8192;
      const int32_t weight = hann * sine / 16384;
      for (int ch = 0; ch < channels; ++ch) {
        out[static_cast<size_t>(k * channels + ch)] += static_cast<float>(weight) * in[static_cast<size_t>(j * channels + ch)] / 16384.0f;
      }
    }
  }
  return out;
}

// Sounds of four and six channels are resampled channel by channel with the weights of the
// formula, float and 16-bit alike (16-bit through float: s / 32768 in, trunc(x x 32768) back),
// up and down, at lengths that share no factor.
TEST_F(SoftSounds, EveryChannelOfAManyChannelSoundIsResampled) {
  struct Case {
    int channels;
    int bits;
    int64_t from, to;
  };
  const Case cases[] = {{4, 32, 37, 53}, {4, 32, 53, 37}, {6, 16, 41, 97}, {6, 16, 97, 41}, {3, 32, 1, 2}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    const bool is_float = c.bits == 32;
    const HandleValue a = ZiDiv::MakeSoftSound(c.channels, c.bits, 22050, c.from, is_float ? 1 : 0);
    const HandleValue b = ZiDiv::MakeSoftSound(c.channels, c.bits, 22050, c.to, is_float ? 1 : 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const size_t values_in = static_cast<size_t>(c.from * c.channels), values_out = static_cast<size_t>(c.to * c.channels);
    std::vector<float> in(values_in);
    for (size_t n = 0; n < values_in; ++n) {
      const int16_t sample = static_cast<int16_t>(static_cast<int>(random() % 50000) - 25000);
      if (is_float) {
        in[n] = sample / 32768.0f;
        Data<float>(a)[n] = in[n];
      } else {
        Data<int16_t>(a)[n] = sample;
        in[n] = static_cast<float>(sample) / 32768.0f;
      }
    }
    // What was in the destination before must not show through.
    for (size_t n = 0; n < values_out; ++n) {
      if (is_float) Data<float>(b)[n] = 99.0f;
      else Data<int16_t>(b)[n] = 12345;
    }
    ASSERT_EQ(ZiDiv::ResampleSoftSound(a, b), 0) << c.channels << " " << c.from << "->" << c.to;
    const std::vector<float> want = ResampleModel(in, c.from, c.to, c.channels);
    for (size_t n = 0; n < values_out; ++n) {
      if (is_float) {
        ASSERT_EQ(Data<float>(b)[n], want[n]) << c.channels << " channels, value " << n;
      } else {
        const int expected = static_cast<int>(std::clamp(want[n] * 32768.0f, -32768.0f, 32767.0f));
        ASSERT_EQ(Data<int16_t>(b)[n], expected) << c.channels << " channels, value " << n;
      }
    }
  }
}

// A value that is not a number converts as silence (0.0): 127 in 8 bits, 0 in 16; the infinities
// clamp to the ends.
TEST_F(SoftSounds, NotANumberConvertsToSilence) {
  const HandleValue f = ZiDiv::MakeSoftSound(1, 32, 44100, 4, 1);
  const HandleValue pcm8 = ZiDiv::MakeSoftSound(1, 8, 44100, 4, 0);
  const HandleValue pcm16 = ZiDiv::MakeSoftSound(1, 16, 44100, 4, 0);
  const float values[4] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  std::memcpy(Data<float>(f), values, sizeof(values));
  ASSERT_EQ(ZiDiv::ConvertSoftSoundFloatToPcm(f, pcm8), 0);
  ASSERT_EQ(ZiDiv::ConvertSoftSoundFloatToPcm(f, pcm16), 0);
  const uint8_t want8[4] = {127, 127, 255, 0};
  const int16_t want16[4] = {0, 0, 32767, -32768};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Data<uint8_t>(pcm8)[i], want8[i]) << i;
    EXPECT_EQ(Data<int16_t>(pcm16)[i], want16[i]) << i;
  }
}

// A player's gap mark counts as reached only once its play cursor has moved across it: a
// cursor that stands where it stood passes nothing.
TEST_F(SoftSounds, APlayersGapIsReachedOnlyWhenTheCursorMovesAcrossIt) {
  const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 1, 16, 44100, 0, 0, -1, 0);
  ASSERT_GE(player, 0);
  ZiDiv::SoftSoundData* s = ZiDiv::GetSoftSoundRecord(player);
  ASSERT_NE(s, nullptr);
  s->playing = 1;  // nothing in this system starts a player: the feeding is driven by hand
  // The first feed finds the queue empty: silence from the write position, marked as the gap.
  ASSERT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  ASSERT_EQ(s->gap_mark, 0);
  EXPECT_EQ(s->gap_reached, 0);
  EXPECT_EQ(s->write_position, 2 * s->lead);
  // The cursor has not moved: the gap is not reached.
  ASSERT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(s->gap_reached, 0);
  // Once the buffer plays, the cursor leaves the mark behind.
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&s->buffer, 1), 0);
  Render(100);
  ASSERT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(s->gap_reached, 1);
  s->playing = 0;
  ZiDiv::StopSoundBuffer(&s->buffer, 0);
}

// A pattern of one period, repeated: its lag search finds that period.
std::vector<int16_t> Periodic(int period, int64_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int16_t> pattern(static_cast<size_t>(period));
  for (int16_t& v : pattern) v = static_cast<int16_t>(static_cast<int>(random() % 40000) - 20000);
  std::vector<int16_t> out(static_cast<size_t>(length));
  for (int64_t i = 0; i < length; ++i) out[static_cast<size_t>(i)] = pattern[static_cast<size_t>(i % period)];
  return out;
}

TEST_F(SoftSounds, StretchOfAPeriodicSoundStaysPeriodic) {
  struct Case {
    int64_t source, destination;
    int period;
  };
  const Case cases[] = {
      {44100, 88200, 300},  // twice the length: C = T, no plain copies
      {44100, 22050, 300},  // half the length
      {44100, 61000, 441},  // lengthening with copies
      {44100, 30000, 250},  // shortening with copies
  };
  for (const Case& c : cases) {
    const HandleValue a = ZiDiv::MakeSoftSound(1, 16, 44100, c.source, 0);
    const HandleValue b = ZiDiv::MakeSoftSound(1, 16, 44100, c.destination, 0);
    const std::vector<int16_t> in = Periodic(c.period, c.source, static_cast<unsigned>(c.period));
    std::memcpy(Data<int16_t>(a), in.data(), in.size() * 2);
    ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
    const int16_t* out = Data<int16_t>(b);
    for (int64_t k = 0; k < c.destination - 2 * 882 - 2 * c.period; ++k) {
      ASSERT_EQ(out[k], in[static_cast<size_t>(k % c.period)]) << c.source << "->" << c.destination << " at " << k;
    }
  }
}

TEST_F(SoftSounds, StereoChannelsFindTheirOwnLags) {
  const int64_t length = 20000;
  const std::vector<int16_t> left = Periodic(300, length, 1), right = Periodic(500, length, 2);
  const HandleValue a = ZiDiv::MakeSoftSound(2, 16, 44100, length, 0);
  const HandleValue b = ZiDiv::MakeSoftSound(2, 16, 44100, length * 2, 0);
  for (int64_t i = 0; i < length; ++i) Data<int16_t>(a)[2 * i] = left[i], Data<int16_t>(a)[2 * i + 1] = right[i];
  ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
  const int16_t* out = Data<int16_t>(b);
  for (int64_t k = 0; k < length * 2 - 4000; ++k) {
    ASSERT_EQ(out[2 * k], left[k % 300]) << k;
    ASSERT_EQ(out[2 * k + 1], right[k % 500]) << k;
  }
}

TEST_F(SoftSounds, EveryDestinationSampleIsWrittenAndSilenceStaysSilence) {
  struct Case {
    int bits, is_float;
    int64_t source, destination;
  };
  const Case cases[] = {
      {16, 0, 44100, 88200}, {16, 0, 1000, 3000}, {8, 0, 1500, 700}, {8, 0, 44100, 50000},
      {32, 1, 2000, 2003},   {32, 1, 3000, 9000}, {16, 0, 100000, 99900},  // 99,900: ratio rounds to 512
  };
  for (const Case& c : cases) {
    const HandleValue a = ZiDiv::MakeSoftSound(1, c.bits, 44100, c.source, c.is_float);
    const HandleValue b = ZiDiv::MakeSoftSound(1, c.bits, 44100, c.destination, c.is_float);
    const int bytes = c.bits / 8;
    uint8_t* in = Data<uint8_t>(a);
    uint8_t* out = Data<uint8_t>(b);
    // Silence in, a marker in the destination: silence must cover the marker everywhere.
    std::memset(in, c.bits == 8 ? 128 : 0, static_cast<size_t>(c.source) * bytes);
    std::memset(out, 0x5A, static_cast<size_t>(c.destination) * bytes);
    ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
    for (int64_t k = 0; k < c.destination * bytes; ++k) {
      ASSERT_EQ(out[k], c.bits == 8 ? 128 : 0) << c.bits << " " << c.source << "->" << c.destination << " byte " << k;
    }
  }
}

TEST_F(SoftSounds, LengthsWithinOneFiveHundredTwelfthAreCopied) {
  // 100,000 into 99,900 gives the ratio 512: the copy length would divide by 0.
  const HandleValue a = ZiDiv::MakeSoftSound(1, 16, 44100, 100000, 0);
  const HandleValue b = ZiDiv::MakeSoftSound(1, 16, 44100, 99900, 0);
  const HandleValue c = ZiDiv::MakeSoftSound(1, 16, 44100, 100050, 0);
  for (int i = 0; i < 100000; ++i) Data<int16_t>(a)[i] = static_cast<int16_t>(i * 13);
  ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
  for (int i = 0; i < 99900; ++i) ASSERT_EQ(Data<int16_t>(b)[i], static_cast<int16_t>(i * 13)) << i;
  ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, c), 0);  // 511.7 truncates to 511: a real lengthening
}

TEST_F(SoftSounds, StretchRefusals) {
  const HandleValue a = ZiDiv::MakeSoftSound(1, 16, 44100, 100, 0);
  const HandleValue same = ZiDiv::MakeSoftSound(1, 16, 44100, 100, 0);
  const HandleValue other_rate = ZiDiv::MakeSoftSound(1, 16, 22050, 200, 0);
  const HandleValue other_bits = ZiDiv::MakeSoftSound(1, 8, 44100, 200, 0);
  const HandleValue slow = ZiDiv::MakeSoftSound(1, 16, 199, 100, 0);
  const HandleValue slow2 = ZiDiv::MakeSoftSound(1, 16, 199, 300, 0);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(a, same), -1);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(a, other_rate), -1);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(a, other_bits), -1);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(slow, slow2), -1);
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(a, -1), -1);
  const HandleValue quad = ZiDiv::MakeSoftSound(4, 16, 44100, 100, 0);
  const HandleValue quad2 = ZiDiv::MakeSoftSound(4, 16, 44100, 200, 0);
  Data<int16_t>(quad2)[0] = 77;
  EXPECT_EQ(ZiDiv::TimeStretchSoftSound(quad, quad2), 0);  // unsupported: nothing written
  EXPECT_EQ(Data<int16_t>(quad2)[0], 77);
}

TEST_F(SoftSounds, LoadingWithATimeStretchDoublesTheLength) {
  std::vector<int16_t> v(8000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
  testsupport::WaveLayout layout;
  layout.channels = 1;
  const std::string image = testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(v));
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  p.time_stretch_switch = 1;
  p.time_stretch_rate = 2.0f;
  const HandleValue h = ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), 16000);
  EXPECT_EQ(ZiDiv::GetSoundRecord(h)->format.tag, 1);  // the soft sounds' float data decodes to 16-bit
  p.time_stretch_switch = 0;
  p.pitch_switch = 1;
  p.pitch_rate = 3.0f;
  const HandleValue pitched = ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 0);
  ASSERT_GE(pitched, 0);
  EXPECT_EQ(ZiDiv::GetSoundLengthSamples(pitched), 8000);
  ZiDiv::PlaySoundHandle(pitched, ZiDiv::kPlayTypeBack, 1);
  Render(100);
}

// Soft sounds made and loaded on a loader thread, as the asynchronous flag asks: one worker may
// run, and a load of the test's own holds it until the test lets it go, so that the queued makes
// and loads are seen pending before they run.
class AsyncSoftSounds : public SoftSounds {
 protected:
  void SetUp() override {
    SoftSounds::SetUp();
    // The file layer is set up on the main thread before the loader threads exist, as the
    // library's start-up does.
    ZiDiv::CallStreamClose(ZiDiv::CallStreamOpen(u"/", 0, 1, 0));
    ASSERT_EQ(ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()), 0);
    ASSERT_EQ(ZiDiv::CreateAsyncLoadThreads(2), 0);
    ZiDiv::SetAsyncLoadWorkerCount(1);
  }
  void TearDown() override {
    hold_ = 0;
    ZiDiv::SetAsyncLoadFlag(0);
    ZiDiv::StopAsyncLoadThreads();
    ZiDiv::TerminateAsyncLoadSystem();
    SoftSounds::TearDown();
  }
  // Queues a load that occupies the one worker until Release, and returns once it runs: loads
  // queued in the same millisecond as it could otherwise be taken before it.
  void HoldTheWorker() {
    hold_ = 1;
    holding_ = 0;
    ZiDiv::AsyncLoadData* data = ZiDiv::AllocAsyncLoadData(0);
    ASSERT_NE(data, nullptr);
    data->function = [](ZiDiv::AsyncLoadData*) {
      holding_ = 1;
      while (hold_ != 0) ZiDiv::SleepMilliseconds(1);
    };
    ASSERT_EQ(ZiDiv::QueueAsyncLoadData(data), 0);
    for (int i = 0; i < 10000 && holding_ == 0; ++i) ZiDiv::SleepMilliseconds(1);
    ASSERT_EQ(holding_, 1) << "the worker never took the holding load";
  }
  void Release() { hold_ = 0; }

  static inline std::atomic<int> hold_{0};
  static inline std::atomic<int> holding_{0};
};

// A mono 16-bit WAVE image of `samples`.
std::string MonoWave(const std::vector<int16_t>& samples) {
  testsupport::WaveLayout layout;
  layout.channels = 1;
  layout.rate = 22050;
  return testsupport::MakeWaveImage(layout, testsupport::Pcm16Bytes(samples));
}

TEST_F(AsyncSoftSounds, WithTheFlagOnMakesAndLoadsArePendingUntilTheLoaderRunsThemThenUsable) {
  std::vector<int16_t> samples(1001);  // an odd count
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 - 18000);
  const std::string image = MonoWave(samples);
  const testsupport::TempFolder folder;
  const std::filesystem::path file = folder.Write("load.wav", image);
  const std::u16string path = ZiDiv::file_core::Utf8ToWide(file.c_str());
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);

  HoldTheWorker();
  ZiDiv::SetAsyncLoadFlag(1);
  const HandleValue made = ZiDiv::MakeSoftSound(2, 16, 44100, 777, 0);  // the library's flag
  ZiDiv::SetAsyncLoadFlag(0);
  const HandleValue from_image =
      ZiDiv::LoadSoftSoundWithParams(&p, nullptr, image.data(), static_cast<int64_t>(image.size()), 1);
  const HandleValue from_file = ZiDiv::LoadSoftSoundWithParams(&p, path.c_str(), nullptr, 0, 1);
  const std::string junk(300, 'j');
  const HandleValue junk_image =
      ZiDiv::LoadSoftSoundWithParams(&p, nullptr, junk.data(), static_cast<int64_t>(junk.size()), 1);
  const HandleValue missing_file = ZiDiv::LoadSoftSoundWithParams(&p, u"/no/such/sound.wav", nullptr, 0, 1);
  const HandleValue no_channels = ZiDiv::MakeSoftSoundWithParams(0, 0, 16, 44100, 10, 0, -1, 1);
  const struct {
    const char* name;
    HandleValue handle;
    int64_t samples;  // once run; -1: failed, its handle deleted
    int channels, bits, rate;
  } kCases[] = {
      {"make", made, 777, 2, 16, 44100},
      {"load from an image", from_image, 1001, 1, 16, 22050},
      {"load from a file", from_file, 1001, 1, 16, 22050},
      {"damaged image", junk_image, -1, 0, 0, 0},
      {"missing file", missing_file, -1, 0, 0, 0},
      {"make without channels", no_channels, -1, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.handle, 0) << "a failure is known only once its load has run";
    EXPECT_EQ(ZiDiv::IsHandleAsyncLoading(c.handle), 1);
  }
  Release();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZiDiv::GetSoftSoundSampleCount(c.handle), c.samples);  // waits for the load
    EXPECT_EQ(ZiDiv::IsHandleAsyncLoading(c.handle), c.samples < 0 ? -1 : 0);
    if (c.samples < 0) {
      EXPECT_EQ(ZiDiv::GetHandleRecord(c.handle), nullptr);
      continue;
    }
    int channels = 0, bits = 0, rate = 0, is_float = -1;
    ASSERT_EQ(ZiDiv::GetSoftSoundFormat(c.handle, &channels, &bits, &rate, &is_float), 0);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(is_float, 0);
  }
  for (const HandleValue loaded : {from_image, from_file}) {
    const int16_t* data = Data<int16_t>(loaded);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<int16_t>(data, data + samples.size()), samples);
  }
  for (const auto& c : kCases) {
    if (c.samples >= 0) {
      EXPECT_EQ(ZiDiv::DeleteSoftSound(c.handle), 0);
    }
  }
}

// A sound loaded in the background with a time stretch, from a file and from an image: inside
// that load its soft sound is made at once and the stretched sound goes into the handle without
// waiting for the load to end, so that the one worker never waits for itself.
TEST_F(AsyncSoftSounds, ARateChangedSoundLoadedInTheBackgroundFinishesOnOneWorker) {
  std::vector<int16_t> v(8000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i % 200) * 100 - 10000);
  const std::string image = MonoWave(v);
  const testsupport::TempFolder folder;
  const std::u16string path = ZiDiv::file_core::Utf8ToWide(folder.Write("stretch.wav", image).c_str());
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  p.time_stretch_switch = 1;
  p.time_stretch_rate = 2.0f;
  ZiDiv::SetAsyncLoadFlag(1);
  const HandleValue from_image =
      ZiDiv::LoadSoundMemImageWithParams(&p, 1, -1, image.data(), static_cast<int64_t>(image.size()), 1, -1, 1);
  const HandleValue from_file = ZiDiv::LoadSoundFileWithParams(&p, path.c_str(), 1, -1, 1);
  for (const HandleValue h : {from_image, from_file}) {
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZiDiv::GetSoundLengthSamples(h), 16000);  // waits for the load
  }
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::SoftSound)->count, 0);  // every soft sound of them went
}

}  // namespace soft_sound_test
