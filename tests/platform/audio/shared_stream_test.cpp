// Shared streams: PCM queued by another player is added to what the sound device's own mixing
// wrote, in the device's layout and rate and at the stream's gain; a paused stream keeps its
// place, a flush drops the queue, and without a device nothing is kept. On an output that
// advances frame by frame, a mix waits for the frames an owner has on their way.
#include "platform/audio/shared_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/audio/sound_device.h"

namespace shared_stream_test {

// The device's own mixing: a constant in every channel (0.25 as float, 1000 as 16 bits).
int g_bits = 32, g_channels = 2;
int WriteBase(void* left, void* right, int step, int frames) {
  auto* l = static_cast<uint8_t*>(left);
  auto* r = static_cast<uint8_t*>(right);
  for (int i = 0; i < frames; ++i, l += step, r += step) {
    if (g_bits == 32) {
      const float v = 0.25f;
      std::memcpy(l, &v, 4);
      if (g_channels == 2) std::memcpy(r, &v, 4);
    } else {
      const int16_t v = 1000;
      std::memcpy(l, &v, 2);
      if (g_channels == 2) std::memcpy(r, &v, 2);
    }
  }
  return 0;
}

class SharedStreams : public testing::Test {
 protected:
  void Open(const platform::AudioOutputFormat& layout) {
    g_bits = layout.container_bits;
    g_channels = layout.channels;
    platform::SetSoundDevicePlan(platform::SoundDevicePlan{nullptr, 0});
    ASSERT_EQ(platform::OpenSoundDevice(layout, WriteBase, 1), 0);
  }
  void TearDown() override {
    platform::CloseSoundDevice();
    platform::SetSoundDevicePlan(platform::SoundDevicePlan{});
  }
  // Rendered frames as floats, channel by channel (16 bits read as they stand).
  std::vector<float> Render(const platform::AudioOutputFormat& layout, int frames) {
    std::vector<uint8_t> out(static_cast<size_t>(frames) * platform::ManualAudioFrameBytes(layout));
    platform::RenderManualAudio(out.data(), frames);
    std::vector<float> values;
    for (size_t at = 0; at < out.size(); at += layout.container_bits / 8) {
      if (layout.container_bits == 32) {
        float v;
        std::memcpy(&v, &out[at], 4);
        values.push_back(v);
      } else {
        int16_t v;
        std::memcpy(&v, &out[at], 2);
        values.push_back(v);
      }
    }
    return values;
  }
};

// The value a source frame's channel stands for (-1 .. 1).
float SourceValue(const std::vector<uint8_t>& data, int bits, int channels, int frame, int channel) {
  const int c = channels == 1 ? 0 : channel;
  if (bits == 8) return (data[static_cast<size_t>(frame * channels + c)] - 128) / 128.0f;
  int16_t v;
  std::memcpy(&v, &data[static_cast<size_t>(frame * channels + c) * 2], 2);
  return v / 32768.0f;
}

TEST_F(SharedStreams, AddedToTheDevicesMixInItsLayoutRateAndGain) {
  struct Case {
    platform::AudioOutputFormat layout;
    uint16_t channels, bits;
    uint32_t rate;
    float gain;
  } cases[] = {
      {{2, 44100, 32, 32, 1, 441}, 2, 16, 44100, 1.0f},
      {{2, 44100, 32, 32, 1, 441}, 1, 8, 44100, 0.5f},
      {{2, 44100, 32, 32, 1, 441}, 2, 16, 22050, 1.0f},  // resampled: every other frame halfway
      {{2, 44100, 16, 16, 0, 441}, 2, 16, 44100, 0.7f},
      {{2, 44100, 16, 16, 0, 441}, 2, 16, 44100, 8.0f},  // saturates at the 16-bit limits
      {{1, 44100, 32, 32, 1, 441}, 2, 16, 44100, 1.0f},  // one channel: the two halved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout.channels << "x" << c.layout.container_bits << " from " << c.channels
                                    << "x" << c.bits << " at " << c.rate << " gain " << c.gain);
    Open(c.layout);
    const platform::PcmFormat format{1, c.channels, c.rate, c.rate * c.channels * c.bits / 8u,
                                     static_cast<uint16_t>(c.channels * c.bits / 8), c.bits};
    platform::SharedSoundStream* stream = platform::OpenSharedSoundStream(format);
    ASSERT_NE(stream, nullptr);
    platform::SetSharedSoundStreamGain(stream, c.gain);
    platform::SetSharedSoundStreamPlaying(stream, true);
    constexpr int kFrames = 64;
    std::vector<uint8_t> data(static_cast<size_t>(kFrames) * c.channels * c.bits / 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    // A part frame at the end is not taken.
    const size_t part = format.block_align > 1 ? 1 : 0;
    data.push_back(0x7f);
    EXPECT_EQ(platform::WriteSharedSoundStream(stream, data.data(), data.size() - 1 + part), data.size() - 1);
    data.pop_back();
    EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), static_cast<size_t>(kFrames));
    const int out_frames = c.rate == 44100 ? kFrames : 2 * (kFrames - 1);
    const std::vector<float> got = Render(c.layout, out_frames + 8);
    for (int k = 0; k < out_frames + 8; ++k) {
      float value[2] = {0.0f, 0.0f};
      if (k < out_frames) {
        for (int ch = 0; ch < 2; ++ch) {
          if (c.rate == 44100) {
            value[ch] = SourceValue(data, c.bits, c.channels, k, ch);
          } else {
            const float a = SourceValue(data, c.bits, c.channels, k / 2, ch);
            const float b = SourceValue(data, c.bits, c.channels, k / 2 + 1, ch);
            value[ch] = a + (b - a) * (k % 2 == 1 ? 0.5f : 0.0f);
          }
          value[ch] *= c.gain;
        }
      }
      for (int ch = 0; ch < c.layout.channels; ++ch) {
        const float added = c.layout.channels == 1 ? (value[0] + value[1]) * 0.5f : value[ch];
        const float at = got[static_cast<size_t>(k * c.layout.channels + ch)];
        if (c.layout.container_bits == 32) {
          ASSERT_FLOAT_EQ(at, 0.25f + added) << "frame " << k;
        } else {
          const float want = std::fmin(32767.0f, std::fmax(-32768.0f, std::round(1000.0f + added * 32767.0f)));
          ASSERT_NEAR(at, want, 1.0f) << "frame " << k;
        }
      }
    }
    platform::CloseSharedSoundStream(stream);
    platform::CloseSoundDevice();
  }
}

TEST_F(SharedStreams, PausedKeepsItsPlaceFlushDropsAndWithoutADeviceNothingIsKept) {
  const platform::AudioOutputFormat layout{2, 44100, 32, 32, 1, 441};
  const platform::PcmFormat format{1, 1, 44100, 88200, 2, 16};
  // Formats a stream cannot take.
  for (const platform::PcmFormat& bad : {platform::PcmFormat{1, 3, 44100, 0, 6, 16}, platform::PcmFormat{1, 2, 44100, 0, 6, 24},
                                         platform::PcmFormat{3, 2, 44100, 0, 8, 32}, platform::PcmFormat{1, 2, 0, 0, 4, 16}}) {
    EXPECT_EQ(platform::OpenSharedSoundStream(bad), nullptr);
  }
  platform::SharedSoundStream* stream = platform::OpenSharedSoundStream(format);
  ASSERT_NE(stream, nullptr);
  const std::vector<int16_t> ones(100, 16384);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ones.data());
  // No device: the frames are let go.
  EXPECT_EQ(platform::WriteSharedSoundStream(stream, bytes, 200), 200u);
  EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), 0u);

  Open(layout);
  platform::WriteSharedSoundStream(stream, bytes, 200);
  EXPECT_EQ(Render(layout, 10), std::vector<float>(20, 0.25f));  // paused: not heard, kept
  EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), 100u);
  platform::SetSharedSoundStreamPlaying(stream, true);
  EXPECT_EQ(Render(layout, 40), std::vector<float>(80, 0.75f));
  EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), 60u);
  platform::FlushSharedSoundStream(stream);
  EXPECT_EQ(Render(layout, 10), std::vector<float>(20, 0.25f));
  platform::CloseSharedSoundStream(stream);
}

// Before a mix of one game frame's 735 output frames, the wait lasts until the owner's frames
// on their way are queued: the 735 at the output's rate, or at half the rate the 369 that
// resampling them takes (367.5 source frames, and the one after the last). The owner writes
// them in two parts from a thread of its own, the second after a pause, so that a mix that did
// not wait would find the queue short.
TEST_F(SharedStreams, AFrameDrivenMixWaitsForTheFramesOnTheirWay) {
  const platform::AudioOutputFormat layout{2, 44100, 32, 32, 1, 441};
  struct Case {
    uint32_t rate;
    size_t taken;
  } cases[] = {{44100, 735}, {22050, 369}};
  Open(layout);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    platform::SharedSoundStream* stream = platform::OpenSharedSoundStream(platform::PcmFormat{1, 1, c.rate, c.rate * 2, 2, 16});
    ASSERT_NE(stream, nullptr);
    platform::SetSharedSoundStreamPlaying(stream, true);
    platform::SetSharedSoundStreamNextWrite(stream, platform::kSharedSoundWriteSoon);
    const std::vector<int16_t> ones(c.taken, 16384);
    const auto* bytes = reinterpret_cast<const uint8_t*>(ones.data());
    std::thread owner([&] {
      platform::WriteSharedSoundStream(stream, bytes, (c.taken - 1) * 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      platform::WriteSharedSoundStream(stream, bytes, 2);
    });
    platform::AwaitSharedSoundStreams(735);
    EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), c.taken);
    owner.join();
    const std::vector<float> mixed = Render(layout, 735);
    EXPECT_EQ(mixed.front(), 0.75f);
    EXPECT_EQ(mixed.back(), 0.75f);
    platform::CloseSharedSoundStream(stream);
  }
}

// Nothing is waited for from a stream whose owner writes next only after the output's present
// time, or nothing at all, or that is paused, nor on a device that plays in real time: the wait
// returns at once (well within its limit) and the mix takes what is queued.
TEST_F(SharedStreams, AFrameDrivenMixDoesNotWaitForWhatComesLaterOrNever) {
  const platform::AudioOutputFormat layout{2, 44100, 32, 32, 1, 441};
  struct Case {
    const char* name;
    int64_t next_write;  // 1 s after the output's present time when 0
    bool playing;
    bool clock_driven;
  } cases[] = {
      {"later", 0, true, false},
      {"nothing", platform::kSharedSoundWriteNothing, true, false},
      {"paused", platform::kSharedSoundWriteSoon, false, false},
      {"real time", platform::kSharedSoundWriteSoon, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetSoundDevicePlan(platform::SoundDevicePlan{nullptr, c.clock_driven ? 1 : 0});
    ASSERT_EQ(platform::OpenSoundDevice(layout, WriteBase, 1), 0);
    platform::SharedSoundStream* stream = platform::OpenSharedSoundStream(platform::PcmFormat{1, 1, 44100, 88200, 2, 16});
    ASSERT_NE(stream, nullptr);
    platform::SetSharedSoundStreamPlaying(stream, c.playing);
    platform::SetSharedSoundStreamNextWrite(
        stream, c.next_write != 0 ? c.next_write : platform::FrameDrivenSoundDeviceTime() + 10000000);
    std::future<void> wait = std::async(std::launch::async, [] { platform::AwaitSharedSoundStreams(735); });
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(platform::kSharedSoundWaitLimitMs / 2)), std::future_status::ready);
    wait.get();
    EXPECT_EQ(platform::SharedSoundStreamQueuedFrames(stream), 0u);
    platform::CloseSharedSoundStream(stream);
    platform::CloseSoundDevice();
  }
}

}  // namespace shared_stream_test
