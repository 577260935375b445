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
#include "media/core/log.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/file_core.h"
#include "media/file/stream_functions.h"
#include "media/sound/soft_sound.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"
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
  // One second of ring and a lead of 8/256 s, each in whole blocks: 88,200 x 8 / 256 = 2,756.25.
  EXPECT_EQ(s->ring_size, 88200);
  EXPECT_EQ(s->lead, 2756);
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

// Shutdown deletes the soft sounds in two sweeps: the first keeps the players and so removes the
// wave data, the second keeps wave data and so removes the players.
TEST_F(SoftSounds, ShutdownSweepsRemoveWaveDataFirstAndPlayersSecond) {
  const HandleValue wave = ZiDiv::MakeSoftSound(1, 16, 8000, 5, 0);
  const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 1, 16, 8000, 0, 0, -1, 0);
  ASSERT_GE(wave, 0);
  ASSERT_GE(player, 0);
  ASSERT_EQ(ZiDiv::DeleteAllHandlesOfType(ZiDiv::HandleType::SoftSound, ZiDiv::IsSoftSoundPlayer), 0);
  EXPECT_EQ(ZiDiv::GetSoftSoundRecord(wave), nullptr);
  EXPECT_NE(ZiDiv::GetSoftSoundRecord(player), nullptr);
  const HandleValue later = ZiDiv::MakeSoftSound(1, 16, 8000, 5, 0);
  ASSERT_GE(later, 0);
  ASSERT_EQ(ZiDiv::DeleteAllHandlesOfType(ZiDiv::HandleType::SoftSound, ZiDiv::IsSoftSoundWaveData), 0);
  EXPECT_EQ(ZiDiv::GetSoftSoundRecord(player), nullptr);
  EXPECT_NE(ZiDiv::GetSoftSoundRecord(later), nullptr);
  ZiDiv::DeleteSoftSound(later);
}

// The ring bytes [offset, offset + count) of a player, read through a lock of its buffer.
std::vector<uint8_t> RingBytes(ZiDiv::SoftSoundData* s, uint32_t offset, uint32_t count) {
  void *first = nullptr, *second = nullptr;
  uint32_t first_length = 0, second_length = 0;
  std::vector<uint8_t> out;
  if (ZiDiv::LockSoundBuffer(&s->buffer, offset, count, &first, &first_length, &second, &second_length) != 0) return out;
  out.assign(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + first_length);
  if (second != nullptr) out.insert(out.end(), static_cast<uint8_t*>(second), static_cast<uint8_t*>(second) + second_length);
  ZiDiv::UnlockSoundBuffer(&s->buffer, first, first_length, second, second_length);
  return out;
}

// A player at rest (cursor 0) with a lead of 1,380 bytes (11,025 Hz stereo 16-bit: 44,100 x 8 /
// 256 = 1,378.125, rounded up to blocks of 4) is fed up to two leads ahead of its cursor: 2 x
// 1,380 / 4 = 690 frames at first. A queue of 301 frames goes out whole in the first pass, with
// no silence after it; the next pass finds the queue empty and writes the 389 frames still
// missing ((2,760 - 1,204) / 4) as silence, marking the gap where the data stopped (301 x 4 =
// 1,204).
TEST_F(SoftSounds, APlayerWritesWhatIsQueuedThenSilenceFromWhereTheQueueRanDry) {
  const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 2, 16, 11025, 0, 0, -1, 0);
  ASSERT_GE(player, 0);
  ZiDiv::SoftSoundData* s = ZiDiv::GetSoftSoundRecord(player);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->ring_size, 44100);
  ASSERT_EQ(s->lead, 1380);
  // The ring is marked first, so that silence written over it shows.
  {
    void *first = nullptr, *second = nullptr;
    uint32_t first_length = 0, second_length = 0;
    ASSERT_EQ(ZiDiv::LockSoundBuffer(&s->buffer, 0, 44100, &first, &first_length, &second, &second_length), 0);
    std::memset(first, 0x55, first_length);
    ZiDiv::UnlockSoundBuffer(&s->buffer, first, first_length, second, second_length);
  }
  std::vector<int16_t> queued(301 * 2);
  for (size_t i = 0; i < queued.size(); ++i) queued[i] = static_cast<int16_t>(1000 + 7 * static_cast<int>(i));
  ASSERT_EQ(ZiDiv::ReserveRingBuffer(&s->queue, static_cast<int32_t>(queued.size() * 2)), 0);
  ASSERT_EQ(ZiDiv::AddRingBufferData(&s->queue, queued.data(), static_cast<int32_t>(queued.size() * 2)), 0);
  s->queued_samples = 301;
  s->playing = 1;  // nothing in this system starts a player: the feeding is driven by hand
  ASSERT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(s->write_position, 1204);
  EXPECT_EQ(s->queued_samples, 0);
  EXPECT_EQ(s->gap_mark, -1);
  const std::vector<uint8_t> data = RingBytes(s, 0, 1208);
  ASSERT_EQ(data.size(), 1208u);
  EXPECT_EQ(std::memcmp(data.data(), queued.data(), 1204), 0);
  EXPECT_EQ(data[1204], 0x55);
  ASSERT_EQ(ZiDiv::UpdateSoftSoundPlayers(), 0);
  EXPECT_EQ(s->write_position, 2760);
  EXPECT_EQ(s->queued_samples, 0);
  EXPECT_EQ(s->gap_mark, 1204);
  EXPECT_EQ(s->gap_reached, 0);
  const std::vector<uint8_t> silence = RingBytes(s, 1204, 1560);
  ASSERT_EQ(silence.size(), 1560u);
  EXPECT_EQ(std::count(silence.begin(), silence.begin() + 1556, 0), 1556);
  EXPECT_EQ(silence[1556], 0x55);
  s->playing = 0;
}

// Pausing the players holds a sounding one and remembers it; resuming plays it again. A player
// that was not sounding stays silent on resume, and one that the service does not feed only
// drops its paused flag.
TEST_F(SoftSounds, PausingPlayersHoldsTheSoundingOnesAndResumingPlaysThemAgain) {
  struct Case {
    const char* name;
    bool sounding;
    int playing;
    int was_playing;
    int sounding_after_resume;
  };
  const Case cases[] = {
      {"sounding and fed", true, 1, 1, 1},
      {"silent and fed", false, 1, 0, 0},
      {"sounding, not fed", true, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandleValue player = ZiDiv::MakeSoftSoundWithParams(1, 1, 8, 22050, 0, 0, -1, 0);
    ASSERT_GE(player, 0);
    ZiDiv::SoftSoundData* s = ZiDiv::GetSoftSoundRecord(player);
    s->playing = c.playing;
    if (c.sounding) {
      ASSERT_EQ(ZiDiv::PlaySoundBuffer(&s->buffer, 1), 0);
    }
    ASSERT_EQ(ZiDiv::PauseSoftSoundPlayers(1), 0);
    EXPECT_EQ(s->paused, 1);
    EXPECT_EQ(s->was_playing, c.was_playing);
    EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&s->buffer), 0);
    ASSERT_EQ(ZiDiv::PauseSoftSoundPlayers(0), 0);
    EXPECT_EQ(s->paused, 0);
    EXPECT_EQ(ZiDiv::IsSoundBufferPlaying(&s->buffer), c.sounding_after_resume);
    s->playing = 0;
    ZiDiv::StopSoundBuffer(&s->buffer, 0);
    ZiDiv::DeleteHandle(player);
  }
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

namespace stretch_model {

// The time stretch written out from its description, one channel pass at a time: the lag
// search, the lengthening and shortening steps with their copy lengths, the main loop, the
// tail loop (reads past the source give silence, writes past the destination are dropped) and
// the fill. Sample kinds: 16-bit and 8-bit PCM (integer terms and crossfades) and float.
struct Pcm16 {
  using Sample = int16_t;
  using Sum = int32_t;
  static Sample Silence() { return 0; }
  static Sum Term(Sample a, Sample b) { return static_cast<int32_t>(a) * b / 32768; }
  static Sample Fade(Sample a, Sample b, int64_t wa, int64_t wb, int64_t t) {
    return static_cast<Sample>((static_cast<int64_t>(a) * wa + static_cast<int64_t>(b) * wb) / t);
  }
};
struct Pcm8 {
  using Sample = uint8_t;
  using Sum = int32_t;
  static Sample Silence() { return 128; }
  static Sum Term(Sample a, Sample b) { return (a - 128) * (b - 128) / 128; }
  static Sample Fade(Sample a, Sample b, int64_t wa, int64_t wb, int64_t t) {
    return static_cast<Sample>((static_cast<int64_t>(a) * wa + static_cast<int64_t>(b) * wb) / t);
  }
};
struct Float {
  using Sample = float;
  using Sum = float;
  static Sample Silence() { return 0.0f; }
  static Sum Term(Sample a, Sample b) { return a * b; }
  static Sample Fade(Sample a, Sample b, int64_t wa, int64_t wb, int64_t t) {
    return (static_cast<float>(wa) * a + static_cast<float>(wb) * b) / static_cast<float>(t);
  }
};

template <typename K>
void Pass(const typename K::Sample* in, typename K::Sample* out, int stride, int64_t sl, int64_t dl, int64_t ratio,
          int64_t window, int64_t shortest, int64_t longest, int64_t& copy) {
  using S = typename K::Sample;
  auto read = [&](int64_t x) { return x < sl ? in[x * stride] : K::Silence(); };
  auto write = [&](int64_t w, S v) {
    if (w < dl) out[w * stride] = v;
  };
  auto search = [&](int64_t x) {
    typename K::Sum best = 0;
    int64_t lag = shortest;
    for (int64_t t = shortest; t <= longest; ++t) {
      typename K::Sum c = 0;
      for (int64_t k = 0; k < window; ++k) c += K::Term(read(x + k), read(x + k + t));
      if (c > best) best = c, lag = t;
    }
    return lag;
  };
  int64_t X = 0, W = 0;
  auto step = [&]() {
    const int64_t T = search(X);
    if (ratio < 512) {
      for (int64_t j = 0; j < T; ++j) {
        write(W + j, read(X + j));
        write(W + T + j, K::Fade(read(X + T + j), read(X + j), T - j, j, T));
      }
      if (W + 2 * T < dl && X + T < sl) {
        copy = ((ratio * T) * 512 / (512 - ratio) + 256) / 512;
        if (X + copy > sl) copy = sl - X;
        int64_t n = copy - T;
        if (W + 2 * T + n > dl) n = dl - W - 2 * T, copy = n + T;
        for (int64_t j = 0; j < n; ++j) write(W + 2 * T + j, read(X + T + j));
      } else {
        for (int64_t w = W + 2 * T; w < W + T + copy; ++w) write(w, K::Silence());
      }
      X += copy;
      W += T + copy;
    } else {
      for (int64_t j = 0; j < T; ++j) write(W + j, K::Fade(read(X + j), read(X + T + j), T - j, j, T));
      if (W + T < dl && X + 2 * T < sl) {
        copy = ((T * 262144) / (ratio - 512) + 256) / 512;
        int64_t n = copy - T;
        if (X + 2 * T + n > sl) n = sl - 2 * T - X, copy = n + T;
        if (W + T + n > dl) n = dl - W - T, copy = dl - W;
        for (int64_t j = 0; j < n; ++j) write(W + T + j, read(X + 2 * T + j));
      } else {
        for (int64_t w = W + T; w < W + copy; ++w) write(w, K::Silence());
      }
      X += T + copy;
      W += copy;
    }
  };
  if (sl > 2 * longest) {
    while (W + 2 * longest < dl) {
      step();
      if (X + 2 * longest >= sl) break;
    }
    if (W >= dl) return;
  }
  while (X < sl) {
    step();
    if (W >= dl) return;
  }
  for (int64_t w = W; w < dl; ++w) write(w, K::Silence());
}

template <typename K>
std::vector<typename K::Sample> Stretch(const std::vector<typename K::Sample>& in, int channels, int64_t dl, uint32_t rate) {
  const int64_t sl = static_cast<int64_t>(in.size()) / channels;
  const int64_t ratio = static_cast<int64_t>(static_cast<double>(sl) / static_cast<double>(dl) * 512.0);
  const double r = static_cast<double>(rate);
  const int64_t window = static_cast<int64_t>(r * 0.01), shortest = static_cast<int64_t>(r * 0.005),
                longest = static_cast<int64_t>(r * 0.02);
  std::vector<typename K::Sample> out(static_cast<size_t>(dl * channels));
  int64_t copy = 0;
  for (int ch = 0; ch < channels; ++ch) {
    Pass<K>(in.data() + ch, out.data() + ch, channels, sl, dl, ratio, window, shortest, longest, copy);
  }
  return out;
}

}  // namespace stretch_model

// The stretch against the model of its description, sample for sample: lengthening and
// shortening of 16-bit, 8-bit and float sounds of one and two channels whose channels differ,
// at lengths that share no factor, sources shorter than twice the longest lag, and a pass whose
// copy length carries into the next channel.
//
// Besides tones with noise, shapes whose lags are known: a falling ramp correlates best at the
// shortest lag, so every step of its pass is at a known place; a pair of pulses correlates only
// at their distance. A stereo sound whose first channel falls and whose second channel holds a
// pair of pulses farther apart than its first step can use makes the second pass begin with a
// step that computes no copy length and moves by the one the first pass left, whether that one
// was held at the source's end, at the destination's end or not at all.
TEST_F(SoftSounds, TheStretchFollowsItsStepsSampleForSample) {
  enum Shape {
    kTone,
    kSilence,         // every lag search ends at the shortest lag
    kFallingThenPair, // channel 0 a falling ramp; channel 1 two pulses over a quiet fall (mono: the pulses)
    kFalling,         // every channel a falling ramp
    kBelowOneTerm,    // one product just under the term's unit: truncated per term to nothing
    kLostInTheSum,    // float terms -1e8, 1, 1e8 at one lag: the single-precision sum is 0
  };
  struct Case {
    const char* name;
    int bits;  // 32: float
    int channels;
    int64_t from, to;
    bool silent = false;
    Shape shape = kTone;
    int64_t lag = 0;  // the distance of the pulses
  };
  const Case cases[] = {
      // Silent sources at lengths where a tail step finds the source's end within one lag and
      // writes silence up to the next position.
      {"silence a little longer", 16, 1, 778, 1543, true}, {"8-bit silence longer", 8, 1, 1030, 1951, true},
      {"16-bit longer", 16, 1, 3001, 6007},  {"16-bit shorter", 16, 1, 6007, 3001},
      {"16-bit stereo", 16, 2, 2999, 4001},   {"16-bit stereo shorter", 16, 2, 4001, 2999},
      {"8-bit shorter", 8, 1, 2501, 1999},    {"8-bit longer", 8, 2, 1999, 2741},
      {"float longer", 32, 1, 3333, 5000},    {"float stereo shorter", 32, 2, 5000, 3333},
      {"short source", 16, 2, 250, 701},      {"short source shrunk", 32, 1, 300, 173},
      {"three times as long", 16, 1, 1201, 3603},
      {"16-bit a little longer", 16, 1, 1777, 2333}, {"8-bit a little longer", 8, 1, 3001, 3857},
      {"float a little longer", 32, 2, 2500, 2999},  {"8-bit much longer", 8, 1, 2222, 3999},
      // Copy lengths carried into a second pass whose first step computes none: left by a step
      // held at the source's end, at the destination's end, or by a plain step; the second
      // pass's first step lands exactly on the limits of the condition (W + 2T = destination
      // length, X + T = source length, W + T = destination length, X + 2T = source length).
      {"carry of a length held at the source's end", 16, 2, 125, 245, false, kFallingThenPair, 123},
      {"carry into a step ending at the destination", 16, 2, 128, 248, false, kFallingThenPair, 124},
      {"carry of a length held at the destination's end", 16, 2, 102, 103, false, kFallingThenPair, 100},
      {"carry into a step ending at the source", 16, 2, 150, 214, false, kFallingThenPair, 109},
      {"carry of a plain length", 16, 2, 102, 142, false, kFallingThenPair, 100},
      {"float carry of a plain length", 32, 2, 102, 142, false, kFallingThenPair, 100},
      {"shortened carry held at the source's end", 16, 2, 102, 101, false, kFallingThenPair, 100},
      {"shortened carry into a step ending at the destination", 16, 2, 102, 100, false, kFallingThenPair, 100},
      {"shortened carry into a step ending at the source", 16, 2, 200, 121, false, kFallingThenPair, 100},
      {"carry into a step ending exactly at the destination", 16, 2, 150, 240, false, kFallingThenPair, 120},
      {"shortened carry into a step ending exactly at the destination", 16, 2, 241, 120, false, kFallingThenPair, 120},
      {"shortened carry into a step ending exactly at the source", 16, 2, 240, 157, false, kFallingThenPair, 120},
      {"8-bit shortened carry of a plain length", 8, 2, 141, 99, false, kFallingThenPair, 101},
      // Copy lengths whose rounding is exactly half a frame (lengthening, shortening).
      {"falling, copy length a half rounded up", 16, 1, 293, 1045, false, kFalling},
      {"falling shortened, copy length a half rounded up", 16, 1, 942, 319, false, kFalling},
      {"falling stereo much longer", 16, 2, 1001, 2777, false, kFalling},
      {"falling shortened, the copy held at the destination's end", 16, 1, 328, 167, false, kFalling},
      // The longest lag is searched; per-term truncation; single-precision sums.
      {"pulses at the longest lag", 16, 1, 611, 917, false, kFallingThenPair, 160},
      {"a product just under one term", 16, 1, 611, 917, false, kBelowOneTerm, 120},
      {"8-bit product just under one term", 8, 1, 611, 917, false, kBelowOneTerm, 120},
      {"float term lost in the sum", 32, 1, 611, 917, false, kLostInTheSum, 120},
  };
  constexpr uint32_t kRate = 8000;  // window 80, lags 40 to 160
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_float = c.bits == 32;
    const HandleValue a = ZiDiv::MakeSoftSound(c.channels, c.bits, kRate, c.from, is_float ? 1 : 0);
    const HandleValue b = ZiDiv::MakeSoftSound(c.channels, c.bits, kRate, c.to, is_float ? 1 : 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // What the destination held before must not show through.
    std::memset(Data<uint8_t>(b), 0x5A, static_cast<size_t>(c.to * c.channels * c.bits / 8));
    // Tones of a different period on each channel, with noise.
    const size_t values = static_cast<size_t>(c.from * c.channels);
    std::vector<double> wave(values);
    for (size_t n = 0; n < values; ++n) {
      const int ch = static_cast<int>(n % c.channels);
      const double t = static_cast<double>(n / c.channels);
      wave[n] = 0.6 * std::sin(t * 2.0 * M_PI / (57.0 + 31.0 * ch)) + 0.3 * (static_cast<int>(random() % 2001) - 1000) / 1000.0;
      if (c.silent || c.shape != kTone) wave[n] = 0.0;
      if (c.shape == kFalling || (c.shape == kFallingThenPair && ch == 0 && c.channels == 2)) {
        wave[n] = 0.9 - 0.8 * t / static_cast<double>(c.from);
      }
      // Under the pulses a quiet fall, so that every frame a step writes shows where it came from.
      if (c.shape == kFallingThenPair && ch == 1) wave[n] = 0.02 - 0.015 * t / static_cast<double>(c.from);
    }
    // Pulses on the last channel, in each kind's own units (8-bit: above the centre).
    struct Pulse {
      size_t at;
      int v16, v8;
      float vf;
    };
    std::vector<Pulse> pulses;
    const auto pulse = [&](int64_t frame, int v16, int v8, float vf) {
      pulses.push_back({static_cast<size_t>(frame * c.channels + c.channels - 1), v16, v8, vf});
    };
    if (c.shape == kFallingThenPair) pulse(0, 20000, 100, 0.7f), pulse(c.lag, 20000, 100, 0.7f);
    // 217 x 151 = 32767 and 127 x 1 = 127: one short of a unit of the term.
    if (c.shape == kBelowOneTerm) pulse(0, 217, 127, 0.0f), pulse(c.lag, 151, 1, 0.0f);
    if (c.shape == kLostInTheSum) {
      pulse(0, 0, 0, 1e4f), pulse(30, 0, 0, 1.0f), pulse(60, 0, 0, -1e4f);
      pulse(c.lag, 0, 0, -1e4f), pulse(c.lag + 30, 0, 0, 1.0f), pulse(c.lag + 60, 0, 0, -1e4f);
    }
    if (c.bits == 16) {
      std::vector<int16_t> in(values);
      for (size_t n = 0; n < values; ++n) in[n] = static_cast<int16_t>(wave[n] * 30000.0);
      for (const Pulse& p : pulses) in[p.at] = static_cast<int16_t>(p.v16);
      std::memcpy(Data<int16_t>(a), in.data(), values * 2);
      ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
      const std::vector<int16_t> want = stretch_model::Stretch<stretch_model::Pcm16>(in, c.channels, c.to, kRate);
      for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(Data<int16_t>(b)[n], want[n]) << "value " << n;
    } else if (c.bits == 8) {
      std::vector<uint8_t> in(values);
      for (size_t n = 0; n < values; ++n) in[n] = static_cast<uint8_t>(128 + static_cast<int>(wave[n] * 120.0));
      for (const Pulse& p : pulses) in[p.at] = static_cast<uint8_t>(128 + p.v8);
      std::memcpy(Data<uint8_t>(a), in.data(), values);
      ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
      const std::vector<uint8_t> want = stretch_model::Stretch<stretch_model::Pcm8>(in, c.channels, c.to, kRate);
      for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(Data<uint8_t>(b)[n], want[n]) << "value " << n;
    } else {
      std::vector<float> in(values);
      for (size_t n = 0; n < values; ++n) in[n] = static_cast<float>(wave[n]);
      for (const Pulse& p : pulses) in[p.at] = p.vf;
      std::memcpy(Data<float>(a), in.data(), values * 4);
      ASSERT_EQ(ZiDiv::TimeStretchSoftSound(a, b), 0);
      const std::vector<float> want = stretch_model::Stretch<stretch_model::Float>(in, c.channels, c.to, kRate);
      for (size_t n = 0; n < want.size(); ++n) ASSERT_EQ(Data<float>(b)[n], want[n]) << "value " << n;
    }
    ZiDiv::DeleteSoftSound(a);
    ZiDiv::DeleteSoftSound(b);
  }
}

// A frame wider than 65,535 bytes cannot be described by the format's 16-bit block align (the
// data would be sized by the cut value and walked by the channels): refused, beside the widest
// frame that fits.
TEST_F(SoftSounds, AFrameWiderThanItsBlockAlignCanSayIsRefused) {
  EXPECT_LT(ZiDiv::MakeSoftSound(16384, 32, 44100, 10, 1), 0);
  EXPECT_LT(ZiDiv::MakeSoftSound(32768, 16, 44100, 10, 0), 0);
  const HandleValue widest = ZiDiv::MakeSoftSound(21845, 24, 44100, 3, 0);
  ASSERT_GE(widest, 0);
  EXPECT_EQ(ZiDiv::GetSoftSoundRecord(widest)->format.block_align, 65535);
  ZiDiv::DeleteSoftSound(widest);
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
  // The pitch by 3: stretched to twice the length and resampled back (the rate halves to 1.5),
  // then stretched to 1.5 times the length and resampled back; the float result as the WAVE
  // reader takes float data (trunc(x * 32768), clamped).
  const HandleValue g = ZiDiv::MakeSoftSound(1, 32, 44100, 8000, 1);
  for (int i = 0; i < 8000; ++i) Data<float>(g)[i] = static_cast<float>(v[static_cast<size_t>(i)]) / 32768.0f;
  const HandleValue doubled = ZiDiv::MakeSoftSound(1, 32, 44100, 16000, 1);
  ASSERT_EQ(ZiDiv::TimeStretchSoftSound(g, doubled), 0);
  ASSERT_EQ(ZiDiv::ResampleSoftSound(doubled, g), 0);
  const HandleValue rest = ZiDiv::MakeSoftSound(1, 32, 44100, 12000, 1);
  ASSERT_EQ(ZiDiv::TimeStretchSoftSound(g, rest), 0);
  ASSERT_EQ(ZiDiv::ResampleSoftSound(rest, g), 0);
  const int16_t* pcm = static_cast<const int16_t*>(ZiDiv::GetSoundRecord(pitched)->pcm_data);
  for (int i = 0; i < 8000; ++i) {
    const double x = static_cast<double>(Data<float>(g)[i]) * 32768.0;
    const int expected = x <= -32768.0 ? -32768 : x > 32767.0 ? 32767 : static_cast<int>(x);
    ASSERT_EQ(pcm[i], expected) << i;
  }
  ZiDiv::PlaySoundHandle(pitched, ZiDiv::kPlayTypeBack, 1);
  Render(100);
}

// A file with pictures and no sound: the graph decoding finds no sound in it and says so in the
// log, before the load's own failure; the load fails and leaves no handle.
TEST_F(SoftSounds, ALoadOfAFileWithoutSoundLogsThatItHoldsNoSound) {
  const testsupport::TempFolder folder;
  const std::filesystem::path file = folder.path() / "pictures.mkv";
  ASSERT_TRUE(testsupport::MakeWithTool("ffmpeg -nostdin -v error -y -f lavfi -i 'color=c=blue:s=17x9:d=1' -c:v ffv1 {out0}",
                                        {}, {file}));
  const std::u16string path = ZiDiv::file_core::Utf8ToWide(file.c_str());
  ZiDiv::SoundLoadParams p;
  ZiDiv::InitSoundLoadParams(&p);
  std::string logged;
  HandleValue handle = 0;
  {
    log_folder::LogFolder log;
    ZiDiv::SetLogFileEnabled(1);
    handle = ZiDiv::LoadSoftSoundWithParams(&p, path.c_str(), nullptr, 0, 0);
    ZiDiv::CloseLogFile();
    ZiDiv::SetLogFileEnabled(0);
    logged = log.Read();
  }
  EXPECT_EQ(handle, -1);
  const size_t no_sound = logged.find("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
  const size_t failed = logged.find("ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
  ASSERT_NE(no_sound, std::string::npos) << logged;
  ASSERT_NE(failed, std::string::npos) << logged;
  EXPECT_LT(no_sound, failed) << logged;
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
