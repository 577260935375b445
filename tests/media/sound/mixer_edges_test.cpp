// The mixer's edge cases, frame by frame on the manual output, and the play buffers' own rules:
// the volume law, the lock split, positions and frequencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "media/core/memory.h"
#include "tests/media/sound/sound_fixture.h"

namespace mixer_edges_test {

using ZiDiv::SoundBuffer;
using ZiDiv::SoundFormat;

SoundFormat Format(int channels, int bits, int rate) {
  SoundFormat f{1, static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 0,
                static_cast<uint16_t>(channels * bits / 8), static_cast<uint16_t>(bits), 0};
  f.average_bytes_per_second = f.block_align * f.samples_per_second;
  return f;
}

class MixerEdges : public sound_test::SoundModuleTest {
 protected:
  // A 3D buffer of 9 mono 16-bit frames straight ahead of the listener at (0, 0, 7) with a radius
  // of 14, its 3D output computed: the listener's cone leaves it whole and the distance halves it.
  void MakeHalfHeardAhead(SoundBuffer* b) {
    SoundFormat f = Format(1, 16, 44100);
    ASSERT_EQ(ZiDiv::SetupSoundBuffer(b, 9 * 2, &f, nullptr, 1, 0, 1), 0);
    const float ahead[3] = {0.0f, 0.0f, 7.0f};
    ASSERT_EQ(ZiDiv::SetSoundBufferPosition3D(b, ahead), 0);
    ASSERT_EQ(ZiDiv::SetSoundBufferRadius3D(b, 14.0f), 0);
    ASSERT_EQ(ZiDiv::RefreshSoundBuffer3D(b, 0), 0);
    ASSERT_EQ(b->changed_3d, 0);
    ASSERT_FLOAT_EQ(b->gain_3d, 0.5f);
  }
  // A buffer of 16-bit stereo frames (l, r) = (value(i), -value(i)).
  void Make16(SoundBuffer* b, int frames, int rate, int (*value)(int)) {
    SoundFormat f = Format(2, 16, rate);
    ASSERT_EQ(ZiDiv::SetupSoundBuffer(b, static_cast<int64_t>(frames) * 4, &f, nullptr, 1, 0, 0), 0);
    int16_t* s = reinterpret_cast<int16_t*>(b->wave->samples);
    for (int i = 0; i < frames; ++i) s[2 * i] = static_cast<int16_t>(value(i)), s[2 * i + 1] = static_cast<int16_t>(-value(i));
  }
  void TearDown() override {
    for (SoundBuffer& b : buffers_) {
      if (b.valid != 0) ZiDiv::ReleaseSoundBuffer(&b);
    }
    SoundModuleTest::TearDown();
  }
  SoundBuffer buffers_[4]{};
};

int Ramp(int i) { return i * 3 + 1; }

TEST_F(MixerEdges, OwnMixingOffWritesNothing) {
  ZiDiv::GetOwnMixerState().own_mixing.store(0);
  std::vector<int16_t> out(8, 0x1234);
  EXPECT_EQ(ZiDiv::MixOwnSoundBuffers(out.data(), out.data() + 1, 4, 4), -1);
  EXPECT_EQ(out, std::vector<int16_t>(8, 0x1234));
  ZiDiv::GetOwnMixerState().own_mixing.store(1);
}

TEST_F(MixerEdges, EmptyListWritesSilence) {
  EXPECT_EQ(Render(16), std::vector<int16_t>(32, 0));
}

TEST_F(MixerEdges, NonLoopingBufferEndsAfterItsLastFrame) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 1000, 44100, Ramp);
  ASSERT_EQ(ZiDiv::SetSoundBufferPosition(&b, 900 * 4), 0);
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, 0), 0);
  const std::vector<int16_t> out = Render(256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(out[2 * i], i < 100 ? Ramp(900 + i) : 0) << i;
    EXPECT_EQ(out[2 * i + 1], i < 100 ? -Ramp(900 + i) : 0) << i;
  }
  EXPECT_EQ(b.mixing_position, 1000);
  EXPECT_EQ(b.play_position.load(), 1000);
  EXPECT_EQ(b.playing.load(), 0);
  EXPECT_EQ(b.on_play_list, 0);
}

TEST_F(MixerEdges, LoopingBufferWrapsWithinACall) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 1000, 44100, Ramp);
  ZiDiv::SetSoundBufferPosition(&b, 990 * 4);
  ZiDiv::PlaySoundBuffer(&b, 1);
  const std::vector<int16_t> out = Render(20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(out[2 * i], Ramp((990 + i) % 1000)) << i;
  EXPECT_EQ(b.mixing_position, 10);
}

TEST_F(MixerEdges, HalfRateBufferInterpolatesMidpoints) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 100, 22050, [](int i) { return i * 100; });
  ZiDiv::PlaySoundBuffer(&b, 0);
  const std::vector<int16_t> out = Render(10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], i * 50) << i;  // every second frame a midpoint
  EXPECT_DOUBLE_EQ(b.fractional_position, 5.0);
  EXPECT_EQ(b.resampling.load(), 1);
}

TEST_F(MixerEdges, LastFrameOfResampledBufferLeadsToSilence) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 2, 22050, [](int) { return 1000; });
  ZiDiv::PlaySoundBuffer(&b, 0);
  const std::vector<int16_t> out = Render(6);
  const int expected[] = {1000, 1000, 1000, 500, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
  EXPECT_EQ(b.playing.load(), 0);
}

TEST_F(MixerEdges, OneFrameLoopOnTheResampledPathWrapsOntoItself) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 1, 22050, [](int) { return 700; });
  ZiDiv::PlaySoundBuffer(&b, 1);
  const std::vector<int16_t> out = Render(9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[2 * i], 700) << i;
  EXPECT_EQ(b.playing.load(), 1);
}

TEST_F(MixerEdges, EmptyBufferEndsAtOnceEvenWhenLooping) {
  SoundBuffer& b = buffers_[0];
  SoundFormat f = Format(2, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, 0, &f, nullptr, 1, 0, 0), 0);
  ZiDiv::PlaySoundBuffer(&b, 1);
  EXPECT_EQ(Render(8), std::vector<int16_t>(16, 0));
  EXPECT_EQ(b.playing.load(), 0);
  EXPECT_EQ(b.on_play_list, 0);
}

TEST_F(MixerEdges, GainAndPanOnTheIntegerAccumulator) {
  struct Case {
    float gain, pan;
    int left, right;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 1001, -1001},  // unchanged
      {0.5f, 0.0f, 500, -500},    // trunc(sample x 0.5), toward zero on both sides
      {1.0f, 1.0f, 0, -1001},     // pan 1 silences the left
      {1.0f, -1.0f, 1001, 0},     // pan -1 silences the right
  };
  for (const Case& c : cases) {
    SoundBuffer& b = buffers_[0];
    Make16(&b, 4, 44100, [](int) { return 1001; });
    b.gain.store(c.gain);
    b.pan_factor.store(c.pan);
    ZiDiv::PlaySoundBuffer(&b, 0);
    const std::vector<int16_t> out = Render(1);
    EXPECT_EQ(out[0], c.left) << c.gain << " " << c.pan;
    EXPECT_EQ(out[1], c.right) << c.gain << " " << c.pan;
    ZiDiv::ReleaseSoundBuffer(&b);
  }
}

TEST_F(MixerEdges, AVolumeFarAboveFullScaleGivesTheLoudestSoundOfItsOwnSign) {
  // Gains whose products leave the 32-bit range, alone and summed over two loud buffers: each
  // output frame keeps the sign of its samples and is held at full scale by the limiter.
  struct Case {
    float gain;
    int buffers;
  };
  const Case cases[] = {{1.0e6f, 1}, {60000.0f, 2}, {40000.0f, 4}, {3.0e38f, 1}};
  for (const Case& c : cases) {
    for (int n = 0; n < c.buffers; ++n) {
      Make16(&buffers_[n], 5, 44100, [](int) { return 32767; });
      buffers_[n].gain.store(c.gain);
      ZiDiv::PlaySoundBuffer(&buffers_[n], 0);
    }
    const std::vector<int16_t> out = Render(5);
    for (size_t i = 0; i < out.size(); i += 2) {
      EXPECT_EQ(out[i], 32767) << c.gain << " x" << c.buffers << " frame " << i / 2;
      EXPECT_EQ(out[i + 1], -32767) << c.gain << " x" << c.buffers << " frame " << i / 2;
    }
    for (int n = 0; n < c.buffers; ++n) ZiDiv::ReleaseSoundBuffer(&buffers_[n]);
  }
}

TEST_F(MixerEdges, LimiterRampsBackOverHalfASecond) {
  Make16(&buffers_[0], 30000, 44100, [](int) { return 32767; });
  Make16(&buffers_[1], 30000, 44100, [](int) { return 32767; });
  ZiDiv::PlaySoundBuffer(&buffers_[0], 0);
  ZiDiv::PlaySoundBuffer(&buffers_[1], 0);
  const std::vector<int16_t> out = Render(22050 + 10);
  const float g = 32767.0f / 65534.0f;
  EXPECT_EQ(out[0], static_cast<int>(65534 * g));
  for (int n = 1; n < 22050; n += 997) {
    const float r = g + (1.0f - g) * static_cast<float>(n) / 22050.0f;
    int32_t l2 = static_cast<int32_t>(65534 * r);
    const int expected = l2 > 32767 ? static_cast<int>(65534 * (32767.0f / 65534.0f)) : l2;
    EXPECT_EQ(out[2 * n], expected) << n;
  }
  for (int16_t v : out) {
    EXPECT_GE(v, -32768);
    EXPECT_LE(v, 32767);
  }
}

TEST_F(MixerEdges, EightBitTableAndWideAndOddChannelCounts) {
  struct Case {
    int channels, bits;
    std::vector<uint8_t> frame;
    int left, right;
  };
  const Case cases[] = {
      {1, 8, {0x80}, 128, 128},
      {1, 8, {0x00}, -32768, -32768},
      {1, 8, {0xFF}, 32767, 32767},
      {2, 24, {0x11, 0x34, 0x12, 0x22, 0xCD, 0xAB}, 0x1234, static_cast<int16_t>(0xABCD)},
      {4, 16, {0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00}, 0x10, 0x20},
  };
  for (const Case& c : cases) {
    SoundBuffer& b = buffers_[0];
    SoundFormat f = Format(c.channels, c.bits, 44100);
    ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, static_cast<int64_t>(c.frame.size()), &f, nullptr, 1, 0, 0), 0);
    std::memcpy(b.wave->samples, c.frame.data(), c.frame.size());
    ZiDiv::PlaySoundBuffer(&b, 0);
    const std::vector<int16_t> out = Render(1);
    EXPECT_EQ(out[0], c.left) << c.channels << "/" << c.bits;
    EXPECT_EQ(out[1], c.right) << c.channels << "/" << c.bits;
    ZiDiv::ReleaseSoundBuffer(&b);
  }
}

// The limiter after one clipping frame: the ramp scales the frames that follow by
// g + (1 - g) n / N and ends after N frames (half the output rate): frame N and the ones after
// it pass unscaled. A frame that clips on the right side alone takes the right side's gain.
TEST_F(MixerEdges, TheLimiterRampsOnceAndEndsAfterHalfASecond) {
  constexpr int N = 22050;
  // Frame 0: left 60,000 (two buffers of one frame); then 30,000 on both sides for the rest.
  Make16(&buffers_[0], 1, 44100, [](int) { return 30000; });
  Make16(&buffers_[1], 1, 44100, [](int) { return 30000; });
  Make16(&buffers_[2], N + 10, 44100, [](int i) { return i == 0 ? 0 : 30000; });
  for (int i = 0; i < 3; ++i) ZiDiv::PlaySoundBuffer(&buffers_[i], 0);
  const std::vector<int16_t> out = Render(N + 5);
  const float g = 32767.0f / 60000.0f;
  EXPECT_EQ(out[0], static_cast<int>(60000 * g));
  for (int n : {1, 2, 1000, N / 2, N - 1}) {
    const float r = g + (1.0f - g) * static_cast<float>(n) / static_cast<float>(N);
    EXPECT_EQ(out[2 * n], static_cast<int>(30000 * r)) << n;
  }
  EXPECT_EQ(out[2 * N], 30000);
  EXPECT_EQ(out[2 * (N + 1)], 30000);
  EXPECT_EQ(out[2 * (N + 4)], 30000);
}

TEST_F(MixerEdges, AFrameClippingOnTheRightAloneTakesTheRightSidesGain) {
  // Left 200, right -60,000: the right side sets the gain.
  Make16(&buffers_[0], 1, 44100, [](int) { return 100; });
  Make16(&buffers_[1], 1, 44100, [](int) { return 100; });
  for (SoundBuffer* b : {&buffers_[0], &buffers_[1]}) reinterpret_cast<int16_t*>(b->wave->samples)[1] = -30000;
  ZiDiv::PlaySoundBuffer(&buffers_[0], 0);
  ZiDiv::PlaySoundBuffer(&buffers_[1], 0);
  const std::vector<int16_t> out = Render(1);
  const float g = -32768.0f / -60000.0f;
  EXPECT_EQ(out[0], static_cast<int>(200 * g));
  EXPECT_EQ(out[1], static_cast<int>(-60000 * g));
}

// A looping buffer on the resampled path goes on, after its wrap, between frames 0 and 1.
TEST_F(MixerEdges, AResampledLoopGoesOnBetweenItsFirstTwoFrames) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 4, 22050, Ramp);
  ZiDiv::PlaySoundBuffer(&b, 1);
  const std::vector<int16_t> out = Render(12);
  EXPECT_EQ(out[2 * 7], static_cast<int16_t>((Ramp(0) - Ramp(3)) * 0.5 + Ramp(3)));  // 3.5: toward frame 0
  EXPECT_EQ(out[2 * 8], Ramp(0));
  EXPECT_EQ(out[2 * 9], static_cast<int16_t>((Ramp(1) - Ramp(0)) * 0.5 + Ramp(0)));  // 4.5: between 0 and 1
}

TEST_F(MixerEdges, OneChannelOutputGetsTheAverage) {
  TearDown();
  StartModule(sound_test::Layout(1, 44100, 16, 16, 0));
  Make16(&buffers_[0], 4, 44100, [](int) { return 301; });
  buffers_[0].pan_factor.store(0.5f);  // left 150, right -301
  ZiDiv::PlaySoundBuffer(&buffers_[0], 0);
  int16_t out[2] = {};
  ASSERT_EQ(platform::RenderManualAudio(out, 1), 0);
  EXPECT_EQ(out[0], (150 + -301) >> 1);
  // A float output of one channel: (left + right) x 0.5.
  ZiDiv::ReleaseSoundBuffer(&buffers_[0]);
  TearDown();
  StartModule(sound_test::Layout(1, 44100, 32, 32, 1));
  Make16(&buffers_[0], 4, 44100, [](int) { return 301; });
  buffers_[0].pan_factor.store(0.5f);
  ZiDiv::PlaySoundBuffer(&buffers_[0], 0);
  float value[2] = {};
  ASSERT_EQ(platform::RenderManualAudio(value, 1), 0);
  const float left = 301.0f * (0.5f * (1.0f / 32768.0f)), right = -301.0f * (1.0f * (1.0f / 32768.0f));
  EXPECT_EQ(value[0], (left + right) * 0.5f);
}

TEST_F(MixerEdges, MixingCallsDoNotAllocateOnceSized) {
  Make16(&buffers_[0], 5000, 22050, Ramp);
  ZiDiv::PlaySoundBuffer(&buffers_[0], 1);
  Render(256);
  const int allocations = ZiDiv::GetTrackedAllocCount();
  for (int i = 0; i < 10; ++i) Render(200);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations);
}

// ---- buffer rules ----

TEST_F(MixerEdges, BufferSetUpTwiceFailsAndKeepsItsState) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 10, 44100, Ramp);
  SoundFormat f = Format(1, 8, 8000);
  EXPECT_EQ(ZiDiv::SetupSoundBuffer(&b, 100, &f, nullptr, 1, 0, 0), -1);
  EXPECT_EQ(b.length, 10);
  EXPECT_EQ(b.format.channels, 2);
}

TEST_F(MixerEdges, LockSplitsAtTheEndAndRefusesRangesOutside) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 250, 44100, Ramp);  // 1000 bytes, block align 4
  struct Case {
    uint32_t offset, count;
    int result;
    uint32_t first, second;
  };
  const Case cases[] = {
      {900, 300, 0, 100, 200}, {0, 1000, 0, 1000, 0}, {996, 4, 0, 4, 0},
      {1000, 4, -1, 0, 0},     {0, 1001, -1, 0, 0},   {4000000000u, 8, -1, 0, 0},
  };
  for (const Case& c : cases) {
    void *first = nullptr, *second = nullptr;
    uint32_t first_length = 0, second_length = 0;
    EXPECT_EQ(ZiDiv::LockSoundBuffer(&b, c.offset, c.count, &first, &first_length, &second, &second_length), c.result)
        << c.offset << "+" << c.count;
    if (c.result != 0) continue;
    EXPECT_EQ(first_length, c.first);
    EXPECT_EQ(second_length, c.second);
    EXPECT_EQ(first, b.wave->samples + c.offset);
    if (c.second != 0) {
      EXPECT_EQ(second, b.wave->samples);
    }
  }
}

TEST_F(MixerEdges, PositionAtTheLengthIsRefused) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 250, 44100, Ramp);
  EXPECT_EQ(ZiDiv::SetSoundBufferPosition(&b, 1000), -1);
  EXPECT_EQ(ZiDiv::SetSoundBufferPosition(&b, 996), 0);
  EXPECT_EQ(b.mixing_position, 249);
}

TEST_F(MixerEdges, VolumeLaw) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 4, 44100, Ramp);
  struct Case {
    int volume, pan;
    float gain, pan_factor;
    int stored_pan;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 0.0f, 0},
      {-10000, 0, 0.0f, 0.0f, 0},
      {-9999, 0, std::pow(10.0f, -9999.0f / 100.0f / 20.0f), 0.0f, 0},
      {0, 20000, 1.0f, 1.0f, 10000},
      {0, -10001, 1.0f, -1.0f, -10000},
      {0, -10000, 1.0f, -1.0f, -10000},
      {0, 600, 1.0f, 1.0f - std::pow(10.0f, -600.0f / 100.0f / 20.0f), 600},
      {0, -600, 1.0f, -(1.0f - std::pow(10.0f, -600.0f / 100.0f / 20.0f)), -600},
  };
  for (const Case& c : cases) {
    ZiDiv::SetSoundBufferVolumeAll(&b, c.volume);
    ZiDiv::SetSoundBufferPan(&b, c.pan);
    EXPECT_FLOAT_EQ(b.gain.load(), c.gain) << c.volume;
    EXPECT_FLOAT_EQ(b.pan_factor.load(), c.pan_factor) << c.pan;
    // The pan is stored limited to -10000..10000: the getter and the 3D law read it.
    int stored = 0;
    ASSERT_EQ(ZiDiv::GetSoundBufferPan(&b, &stored), 0);
    EXPECT_EQ(stored, c.stored_pan) << c.pan;
  }
  EXPECT_EQ(b.pan, -600);
  EXPECT_NEAR(1.0f - std::pow(10.0f, -0.3f), 0.499f, 0.001f);
}

// The volume law of a 3D buffer, written out from its description: the two channel volumes as
// factors, the 3D pan taken from one side, both scaled by the 3D gain and turned back into
// hundredths of a decibel (limited to -10000..0), the pan scaling one side, and the louder side
// giving the gain and the pan.
struct Law {
  float gain, pan_factor;
};
// Ten to a single-precision power, through the double function and rounded back, as the volume
// law takes it (the C library's float pow lands one place away for some levels).
float TenToThe(float x) { return static_cast<float>(std::pow(10.0, static_cast<double>(x))); }

Law Law3D(int c, int d, int p, float a, float g) {
  float left = TenToThe(static_cast<float>(c) / 2000.0f), right = TenToThe(static_cast<float>(d) / 2000.0f);
  if (a < 0.0f) left *= a + 1.0f;
  if (a > 0.0f) right *= 1.0f - a;
  left *= g;
  right *= g;
  auto level = [](float factor) {
    if (factor == 0.0f) factor = FLT_MIN;
    const int l = static_cast<int>(static_cast<float>(std::log10(static_cast<double>(factor))) * 2000.0f);
    return std::clamp(l, -10000, 0);
  };
  const int L = level(left), R = level(right);
  const int A = (L + 10000) * (p >= 0 ? 10000 - p : 10000) / 10000;
  const int B = (R + 10000) * (p < 0 ? 10000 + p : 10000) / 10000;
  int louder = A, pan = 0;
  if (A > B) pan = -10000 - static_cast<int>(-10000.0f / static_cast<float>(A) * static_cast<float>(B));
  if (B > A) louder = B, pan = 10000 - static_cast<int>(10000.0f / static_cast<float>(B) * static_cast<float>(A));
  const float gain = louder - 10000 <= -10000 ? 0.0f : TenToThe(static_cast<float>(louder - 10000) / 2000.0f);
  float share = pan <= -10000 ? -1.0f : pan >= 10000 ? 1.0f : 0.0f;
  if (pan != 0 && pan > -10000 && pan < 10000) {
    share = 1.0f - std::pow(10.0f, static_cast<float>(-std::abs(pan)) / 100.0f / 20.0f);
    if (pan < 0) share = -share;
  }
  return Law{gain, share};
}

TEST_F(MixerEdges, VolumeLawOfThreeDimensionalBuffers) {
  SoundBuffer& b = buffers_[0];
  SoundFormat f = Format(1, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, 8, &f, nullptr, 1, 0, 1), 0);
  struct Case {
    const char* name;
    int c, d, p;
    float a, g;
  };
  const Case cases[] = {
      {"centred", 0, 0, 0, 0.0f, 1.0f},
      {"above full volume: limited to 0", 352, 0, 0, 0.0f, 1.0f},
      {"left channel lower", -600, 0, 0, 0.0f, 1.0f},
      {"right channel lower", 0, -2000, 0, 0.0f, 1.0f},
      {"3D pan to the right", 0, 0, 0, -0.5f, 1.0f},
      {"3D pan to the left", 0, 0, 0, 0.25f, 1.0f},
      {"pan right", -100, -100, 3000, 0.0f, 1.0f},
      {"pan left", -100, -100, -2500, 0.0f, 1.0f},
      {"silent by the 3D gain", 0, 0, 0, 0.0f, 0.0f},
      {"everything", -1003, -317, -707, 0.3f, 0.55f},
      {"the other way", -41, -1999, 1234, -0.71f, 0.8f},
      {"levels the float pow misses by one place", -4711, -8140, 0, 0.0f, 1.0f},
      {"and on the right", -9975, -1219, 0, 0.0f, 1.0f},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(ZiDiv::SetSoundBufferChannelVolume(&b, 0, k.c), 0);
    ASSERT_EQ(ZiDiv::SetSoundBufferChannelVolume(&b, 1, k.d), 0);
    ASSERT_EQ(ZiDiv::SetSoundBufferPan(&b, k.p), 0);
    b.pan_3d = k.a;
    b.gain_3d = k.g;
    ASSERT_EQ(ZiDiv::RefreshSoundBufferVolume(&b), 0);
    const Law want = Law3D(k.c, k.d, k.p, k.a, k.g);
    EXPECT_EQ(b.gain.load(), want.gain) << k.name;
    EXPECT_EQ(b.pan_factor.load(), want.pan_factor) << k.name;
  }
}

// A duplicate takes its source's pan, channel volumes, frequency, length and format; a 3D
// duplicate its 3D values. A new 3D buffer starts at the origin facing +z, up +y, not moving,
// with its 3D output still to be computed.
TEST_F(MixerEdges, DuplicatesTakeTheirSourcesSettings) {
  SoundBuffer& a = buffers_[0];
  Make16(&a, 10, 22050, Ramp);
  ASSERT_EQ(ZiDiv::SetSoundBufferPan(&a, 1234), 0);
  ASSERT_EQ(ZiDiv::SetSoundBufferChannelVolume(&a, 3, -500), 0);
  ASSERT_EQ(ZiDiv::SetSoundBufferFrequency(&a, 30000), 0);
  SoundBuffer& b = buffers_[1];
  ASSERT_EQ(ZiDiv::DuplicateSoundBuffer(&b, &a, 0), 0);
  EXPECT_EQ(b.pan, 1234);
  EXPECT_EQ(b.channel_volumes[3], -500);
  EXPECT_EQ(b.channel_volumes[0], 0);
  EXPECT_EQ(b.frequency.load(), 30000);
  EXPECT_EQ(b.length, 10);
  EXPECT_EQ(b.format.samples_per_second, 22050u);
  EXPECT_EQ(b.frequency_changed, 0);

  SoundBuffer& c = buffers_[2];
  SoundFormat f = Format(1, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&c, 8, &f, nullptr, 1, 0, 1), 0);
  EXPECT_EQ(c.changed_3d, 1);
  const float origin[3] = {0, 0, 0}, front[3] = {0, 0, 1}, top[3] = {0, 1, 0};
  EXPECT_EQ(0, std::memcmp(c.position_3d, origin, sizeof(origin)));
  EXPECT_EQ(0, std::memcmp(c.front_3d, front, sizeof(front)));
  EXPECT_EQ(0, std::memcmp(c.top_3d, top, sizeof(top)));
  EXPECT_EQ(0, std::memcmp(c.velocity_3d, origin, sizeof(origin)));
  // The first refresh computes the 3D output (gain and pan by the own rule) and clears the mark.
  ASSERT_EQ(ZiDiv::RefreshSoundBuffer3D(&c, 0), 0);
  EXPECT_EQ(c.changed_3d, 0);
  const float moved[3] = {3.0f, 0.0f, 4.0f}, velocity[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(ZiDiv::SetSoundBufferPosition3D(&c, moved), 0);
  ASSERT_EQ(ZiDiv::SetSoundBufferVelocity3D(&c, velocity), 0);
  ASSERT_EQ(ZiDiv::SetSoundBufferRadius3D(&c, 20.0f), 0);
  SoundBuffer& d = buffers_[3];
  ASSERT_EQ(ZiDiv::DuplicateSoundBuffer(&d, &c, 1), 0);
  EXPECT_EQ(0, std::memcmp(d.position_3d, moved, sizeof(moved)));
  EXPECT_EQ(0, std::memcmp(d.velocity_3d, velocity, sizeof(velocity)));
  EXPECT_EQ(d.radius_3d, 20.0f);
  EXPECT_EQ(0, std::memcmp(d.emitter_3d, c.emitter_3d, sizeof(c.emitter_3d)));
  EXPECT_EQ(d.changed_3d, 1);
}

TEST_F(MixerEdges, FrequencySwitchesResamplingAndBack) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 100, 44100, Ramp);
  int hz = 0;
  ZiDiv::GetSoundBufferFrequency(&b, &hz);
  EXPECT_EQ(hz, 44100);
  ZiDiv::SetSoundBufferFrequency(&b, 22050);
  EXPECT_EQ(b.resampling.load(), 1);
  ZiDiv::GetSoundBufferFrequency(&b, &hz);
  EXPECT_EQ(hz, 22050);
  ZiDiv::SetSoundBufferFrequency(&b, 0);
  EXPECT_EQ(b.frequency.load(), -1);
  EXPECT_EQ(b.resampling.load(), 0);
  EXPECT_EQ(b.frequency_changed, 1);
  // Set to the data's rate after it was mixed off a whole frame, it resamples on until a
  // position change ends it.
  ZiDiv::SetSoundBufferFrequency(&b, 30000);
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, 0), 0);
  Render(3);
  ZiDiv::SetSoundBufferFrequency(&b, 44100);
  EXPECT_EQ(b.resampling.load(), 1);
  ASSERT_EQ(ZiDiv::SetSoundBufferPosition(&b, 5 * 4), 0);
  EXPECT_EQ(b.resampling.load(), 0);
  EXPECT_EQ(Render(1)[0], Ramp(5));
}

// A change to another rate while the buffer is resampled starts it afresh at its mixing
// position: the fraction it stood at is dropped.
TEST_F(MixerEdges, AFrequencyChangeWhileResampledDropsTheFraction) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 100, 22050, Ramp);
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, 0), 0);
  const std::vector<int16_t> first = Render(3);  // frames 0, 0.5, 1: it stands at 1.5
  EXPECT_EQ(first[4], Ramp(1));
  ASSERT_EQ(b.mixing_position, 1);
  ASSERT_EQ(b.fractional_position, 1.5);
  ASSERT_EQ(ZiDiv::SetSoundBufferFrequency(&b, 11025), 0);
  EXPECT_EQ(b.fractional_position, 1.0);
  EXPECT_EQ(b.resampling.load(), 1);
  const std::vector<int16_t> next = Render(2);  // a quarter frame a step from frame 1
  EXPECT_EQ(next[0], Ramp(1));
  EXPECT_EQ(next[2], static_cast<int16_t>((Ramp(2) - Ramp(1)) * 0.25 + Ramp(1)));
}

// The play cursor of a buffer that plays at its data's own rate from a pinned start follows the
// output clock (the frames the device has played), not the frames mixed ahead of it; the write
// cursor stands at the mixing position, and so does the play cursor once the buffer is moved or
// its frequency set. The frames mixed ahead stay ahead of the clock from case to case: the
// device plays them before it reaches a buffer started later.
TEST_F(MixerEdges, ThePlayCursorFollowsTheOutputClock) {
  struct Case {
    const char* name;
    int frames;
    int loop;
    int ahead;     // frames mixed without being played
    int played;    // frames the device then plays
    int change;    // 0 none, 1 a frequency set, 2 a position set after the play
    int play_frame, write_frame;
  };
  const Case cases[] = {
      {"mixed ahead", 1000, 0, 200, 50, 0, 50, 250},
      // 200 frames ahead before it: of the 400 played, 200 are its own.
      {"looping past its end", 101, 1, 30, 400, 0, 200 % 101, 430 % 101},
      {"frequency set", 1000, 0, 200, 50, 1, 250, 250},
      {"moved", 1000, 0, 200, 50, 2, 260, 260},
      // 630 frames ahead: the device has not reached it.
      {"not reached yet", 1000, 0, 100, 20, 0, 0, 120},
  };
  for (const Case& c : cases) {
    SoundBuffer& b = buffers_[0];
    Make16(&b, c.frames, 44100, Ramp);
    Render(37);  // the clock runs before the play
    ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, c.loop), 0);
    if (c.change == 1) {
      ASSERT_EQ(ZiDiv::SetSoundBufferFrequency(&b, 44100), 0);
    } else if (c.change == 2) {
      ASSERT_EQ(ZiDiv::SetSoundBufferPosition(&b, 10 * 4), 0);
    }
    std::vector<int16_t> ahead(static_cast<size_t>(c.ahead) * 2);
    ASSERT_EQ(ZiDiv::MixOwnSoundBuffers(ahead.data(), ahead.data() + 1, 4, c.ahead), 0);
    Render(c.played);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(ZiDiv::GetSoundBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(play, static_cast<uint32_t>(c.play_frame) * 4) << c.name;
    EXPECT_EQ(write, static_cast<uint32_t>(c.write_frame) * 4) << c.name;
    ZiDiv::ReleaseSoundBuffer(&b);
  }
}

TEST_F(MixerEdges, ThreeDimensionalMoveBelowTheStepChangesNothing) {
  SoundBuffer& b = buffers_[0];
  SoundFormat f = Format(1, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, 8, &f, nullptr, 1, 0, 1), 0);
  b.changed_3d = 0;
  const float small[3] = {0.0005f, 0.0f, -0.0009f};
  EXPECT_EQ(ZiDiv::SetSoundBufferPosition3D(&b, small), 0);
  EXPECT_EQ(b.changed_3d, 0);
  const float moved[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(ZiDiv::SetSoundBufferPosition3D(&b, moved), 0);
  EXPECT_EQ(b.changed_3d, 1);
  EXPECT_EQ(ZiDiv::SetSoundBufferPosition3D(&buffers_[1], moved), -1);  // not a 3D buffer
}

TEST_F(MixerEdges, DuplicatesShareTheSampleBlockUntilTheLastGoes) {
  SoundBuffer& a = buffers_[0];
  Make16(&a, 10, 44100, Ramp);
  ASSERT_EQ(ZiDiv::DuplicateSoundBuffer(&buffers_[1], &a, 0), 0);
  EXPECT_EQ(buffers_[1].wave, a.wave);
  EXPECT_EQ(a.wave->references.load(), 2);
  ZiDiv::ReleaseSoundBuffer(&a);
  ZiDiv::PlaySoundBuffer(&buffers_[1], 0);
  EXPECT_EQ(Render(1)[0], Ramp(0));
}


// A 3D setter on a buffer that sounds computes its 3D output at once (the mark cleared, the gain
// of the new place in effect); on a stopped buffer it only marks the change, which the next
// refresh computes. The buffer starts straight ahead of the listener at (0, 0, 7) with a radius
// of 14: the listener's cone leaves it whole and the distance halves it.
TEST_F(MixerEdges, AThreeDimensionalChangeIsComputedAtOnceOnlyWhileTheBufferSounds) {
  enum Setter { kPosition, kRadius, kVelocity };
  struct Case {
    const char* name;
    Setter setter;
    float value[3];
    bool sounding;
    float gain;  // 1 - distance / radius, straight ahead
  };
  const Case cases[] = {
      {"moved while sounding", kPosition, {0.0f, 0.0f, 10.5f}, true, 0.25f},
      {"moved while stopped", kPosition, {0.0f, 0.0f, 10.5f}, false, 0.25f},
      {"radius widened while sounding", kRadius, {21.0f}, true, 1.0f - 7.0f / 21.0f},
      {"radius widened while stopped", kRadius, {21.0f}, false, 1.0f - 7.0f / 21.0f},
      {"velocity set while sounding", kVelocity, {1.0f, -2.0f, 3.0f}, true, 0.5f},
      {"velocity set while stopped", kVelocity, {1.0f, -2.0f, 3.0f}, false, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBuffer& b = buffers_[0];
    ASSERT_NO_FATAL_FAILURE(MakeHalfHeardAhead(&b));
    if (c.sounding) {
      ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, 1), 0);
    }
    int result = -1;
    switch (c.setter) {
      case kPosition: result = ZiDiv::SetSoundBufferPosition3D(&b, c.value); break;
      case kRadius: result = ZiDiv::SetSoundBufferRadius3D(&b, c.value[0]); break;
      case kVelocity: result = ZiDiv::SetSoundBufferVelocity3D(&b, c.value); break;
    }
    EXPECT_EQ(result, 0);
    // Within 4 units in the last place: the distance over the radius in single precision.
    if (c.sounding) {
      EXPECT_EQ(b.changed_3d, 0);
      EXPECT_FLOAT_EQ(b.gain_3d, c.gain);
    } else {
      EXPECT_EQ(b.changed_3d, 1);
      EXPECT_FLOAT_EQ(b.gain_3d, 0.5f);
      ASSERT_EQ(ZiDiv::RefreshSoundBuffer3D(&b, 0), 0);
      EXPECT_EQ(b.changed_3d, 0);
      EXPECT_FLOAT_EQ(b.gain_3d, c.gain);
    }
    ZiDiv::ReleaseSoundBuffer(&b);
  }
}

// A refresh that is not forced computes nothing while the buffer's 3D values are unchanged,
// even after the listener moved; a forced one computes the new place.
TEST_F(MixerEdges, OnlyAForcedRefreshFollowsAListenerThatMoved) {
  SoundBuffer& b = buffers_[0];
  ASSERT_NO_FATAL_FAILURE(MakeHalfHeardAhead(&b));
  float* listener = ZiDiv::GetSoundState().listener_position;
  const float home[3] = {listener[0], listener[1], listener[2]};
  listener[2] = 3.5f;
  EXPECT_EQ(ZiDiv::RefreshSoundBuffer3D(&b, 0), 0);
  EXPECT_FLOAT_EQ(b.gain_3d, 0.5f);
  EXPECT_EQ(ZiDiv::RefreshSoundBuffer3D(&b, 1), 0);
  EXPECT_FLOAT_EQ(b.gain_3d, 0.75f);
  std::memcpy(listener, home, sizeof(home));
}

// Every operation on a buffer that is not set up, or no longer, fails; the channel of a channel
// volume runs from 0 to 7.
TEST_F(MixerEdges, EveryOperationOnAReleasedBufferFailsAndChannelsEndAtSeven) {
  SoundBuffer& b = buffers_[0];
  SoundFormat f = Format(1, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, 9 * 2, &f, nullptr, 1, 0, 1), 0);
  struct Channel {
    int channel;
    int result;
  };
  for (const Channel& c : {Channel{-1, -1}, Channel{0, 0}, Channel{7, 0}, Channel{8, -1}, Channel{9, -1}}) {
    SCOPED_TRACE(c.channel);
    int volume = 12345;
    EXPECT_EQ(ZiDiv::SetSoundBufferChannelVolume(&b, c.channel, -300 - c.channel), c.result);
    EXPECT_EQ(ZiDiv::GetSoundBufferChannelVolume(&b, c.channel, &volume), c.result);
    EXPECT_EQ(volume, c.result == 0 ? -300 - c.channel : 12345);
  }
  ASSERT_EQ(ZiDiv::ReleaseSoundBuffer(&b), 0);
  ASSERT_EQ(b.valid, 0);
  const float moved[3] = {1.0f, 2.0f, 3.0f};
  void* first = nullptr;
  void* second = nullptr;
  uint32_t first_length = 0, second_length = 0, play = 0, write = 0;
  int value = 0;
  const struct {
    const char* name;
    std::function<int()> call;
  } operations[] = {
      {"LockSoundBuffer", [&] { return ZiDiv::LockSoundBuffer(&b, 0, 2, &first, &first_length, &second, &second_length); }},
      {"UnlockSoundBuffer", [&] { return ZiDiv::UnlockSoundBuffer(&b, first, 2, nullptr, 0); }},
      {"PlaySoundBuffer", [&] { return ZiDiv::PlaySoundBuffer(&b, 0); }},
      {"StopSoundBuffer", [&] { return ZiDiv::StopSoundBuffer(&b, 0); }},
      {"IsSoundBufferPlaying", [&] { return ZiDiv::IsSoundBufferPlaying(&b); }},
      {"GetSoundBufferPosition", [&] { return ZiDiv::GetSoundBufferPosition(&b, &play, &write); }},
      {"SetSoundBufferPosition", [&] { return ZiDiv::SetSoundBufferPosition(&b, 2); }},
      {"GetSoundBufferFrequency", [&] { return ZiDiv::GetSoundBufferFrequency(&b, &value); }},
      {"SetSoundBufferFrequency", [&] { return ZiDiv::SetSoundBufferFrequency(&b, 22050); }},
      {"GetSoundBufferPan", [&] { return ZiDiv::GetSoundBufferPan(&b, &value); }},
      {"SetSoundBufferPan", [&] { return ZiDiv::SetSoundBufferPan(&b, 333); }},
      {"GetSoundBufferChannelVolume", [&] { return ZiDiv::GetSoundBufferChannelVolume(&b, 0, &value); }},
      {"SetSoundBufferChannelVolume", [&] { return ZiDiv::SetSoundBufferChannelVolume(&b, 0, -5); }},
      {"SetSoundBufferVolumeAll", [&] { return ZiDiv::SetSoundBufferVolumeAll(&b, -5); }},
      {"RefreshSoundBufferVolume", [&] { return ZiDiv::RefreshSoundBufferVolume(&b); }},
      {"SetSoundBufferPosition3D", [&] { return ZiDiv::SetSoundBufferPosition3D(&b, moved); }},
      {"SetSoundBufferRadius3D", [&] { return ZiDiv::SetSoundBufferRadius3D(&b, 33.0f); }},
      {"SetSoundBufferVelocity3D", [&] { return ZiDiv::SetSoundBufferVelocity3D(&b, moved); }},
      {"RefreshSoundBuffer3D", [&] { return ZiDiv::RefreshSoundBuffer3D(&b, 1); }},
      {"ReleaseSoundBuffer", [&] { return ZiDiv::ReleaseSoundBuffer(&b); }},
  };
  for (const auto& o : operations) EXPECT_EQ(o.call(), -1) << o.name;
  EXPECT_EQ(b.valid, 0);
}


// A buffer played from part-way has its play cursor counted from where it started: the clock's
// frames since the play plus the starting frame; a looping buffer whose clock stands exactly at
// its length is back at its start. Frames mixed ahead stay ahead of the clock from row to row,
// so the second row's 200 queued frames are played before its own.
TEST_F(MixerEdges, ThePlayCursorCountsFromTheFrameTheBufferStartedAt) {
  struct Case {
    const char* name;
    int frames, loop, start, ahead, played;
    int play_frame, write_frame;
  };
  const Case cases[] = {
      {"started at frame 10", 1000, 0, 10, 200, 50, 10 + 50, 10 + 200 + 50},
      {"looping, its own length played", 101, 1, 0, 30, 200 + 101, 0, (30 + 200 + 101) % 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBuffer& b = buffers_[0];
    Make16(&b, c.frames, 44100, Ramp);
    ASSERT_EQ(ZiDiv::SetSoundBufferPosition(&b, static_cast<uint32_t>(c.start) * 4), 0);
    ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, c.loop), 0);
    std::vector<int16_t> ahead(static_cast<size_t>(c.ahead) * 2);
    ASSERT_EQ(ZiDiv::MixOwnSoundBuffers(ahead.data(), ahead.data() + 1, 4, c.ahead), 0);
    Render(c.played);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(ZiDiv::GetSoundBufferPosition(&b, &play, &write), 0);
    EXPECT_EQ(play, static_cast<uint32_t>(c.play_frame) * 4);
    EXPECT_EQ(write, static_cast<uint32_t>(c.write_frame) * 4);
    ZiDiv::ReleaseSoundBuffer(&b);
  }
}

// A buffer that plays at another rate and is moved goes on from the frame it was moved to.
TEST_F(MixerEdges, AResampledBufferMovedPlaysOnFromItsNewFrame) {
  SoundBuffer& b = buffers_[0];
  Make16(&b, 101, 44100, Ramp);
  ASSERT_EQ(ZiDiv::SetSoundBufferFrequency(&b, 22050), 0);
  ASSERT_EQ(ZiDiv::PlaySoundBuffer(&b, 0), 0);
  Render(7);
  ASSERT_EQ(ZiDiv::SetSoundBufferPosition(&b, 37 * 4), 0);
  ASSERT_EQ(b.resampling.load(), 1);
  const std::vector<int16_t> next = Render(3);  // frames 37, 37.5, 38
  EXPECT_EQ(next[0], Ramp(37));
  EXPECT_EQ(next[4], Ramp(38));
}

// A 3D value moves only by a step of 0.001 or more in some coordinate: below it nothing is
// stored or marked; at or above it the value is taken and marked for the next refresh.
TEST_F(MixerEdges, AThreeDimensionalValueMovesOnlyByAThousandthOrMore) {
  SoundBuffer& b = buffers_[0];
  SoundFormat f = Format(1, 16, 44100);
  ASSERT_EQ(ZiDiv::SetupSoundBuffer(&b, 9 * 2, &f, nullptr, 1, 0, 1), 0);
  const float radius = b.radius_3d;
  struct Case {
    const char* name;
    float delta;
    bool moves;
  };
  const Case cases[] = {{"0.0009", 0.0009f, false}, {"0.001", 0.001f, true}, {"0.0015", 0.0015f, true}, {"-0.003", -0.003f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float position[3] = {b.position_3d[0], b.position_3d[1] + c.delta, b.position_3d[2]};
    const float velocity[3] = {b.velocity_3d[0] + c.delta, b.velocity_3d[1], b.velocity_3d[2]};
    const float was_radius = b.radius_3d;
    const struct {
      const char* row;
      std::function<int()> set;
      std::function<bool()> stored;
    } setters[] = {
        {"position", [&] { return ZiDiv::SetSoundBufferPosition3D(&b, position); },
         [&] { return b.position_3d[1] == position[1]; }},
        {"velocity", [&] { return ZiDiv::SetSoundBufferVelocity3D(&b, velocity); },
         [&] { return b.velocity_3d[0] == velocity[0]; }},
        {"radius", [&] { return ZiDiv::SetSoundBufferRadius3D(&b, was_radius + c.delta); },
         [&] { return b.radius_3d == was_radius + c.delta; }},
    };
    for (const auto& s : setters) {
      SCOPED_TRACE(s.row);
      b.changed_3d = 0;
      EXPECT_EQ(s.set(), 0);
      EXPECT_EQ(b.changed_3d, c.moves ? 1 : 0);
      EXPECT_EQ(s.stored(), c.moves);
    }
  }
  EXPECT_NE(b.radius_3d, radius);
}

}  // namespace mixer_edges_test
