// The software mixer against a plain model written from its per-frame formulas: random buffers
// of every sample width, channel count and rate, gains, pans, loops and ends, mixed call after
// call into every output layout, compared byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "tests/media/sound/sound_fixture.h"

namespace mixer_reference_test {

using ZiDiv::SoundBuffer;
using ZiDiv::SoundFormat;

// The model's view of one buffer.
struct ModelBuffer {
  // Interleaved sample frames, low byte first. Sample() picks out one value from frame, channel
  // and width.
  std::vector<uint8_t> data;
  int channels, bits, rate, length;
  int loop;
  float gain, pan;
  int frequency;  // > 0 set
  // Whole frame to be mixed next, below length while the buffer is listed and equal to length once
  // it has ended.
  int P;
  // Holds P plus the fraction, carried from one call to the next. ModelMix updates it only while
  // resampling is on.
  double F;       // fractional position
  // Once set it stays set; ModelMix turns it on but never off.
  int resampling;
  // Goes false when a buffer without a loop runs out. The entry stays in the play list and is
  // skipped.
  bool listed;
};

// Output layout plus the limiter state, which must survive between calls: g is the gain the
// recovery starts from, n the frames since then, N the length of the recovery back to 1.
struct ModelMixer {
  int out_channels, out_rate, container, valid, is_float;
  bool active = false;
  float g = 0;
  int n = 0, N = 0;
  std::vector<ModelBuffer*> list;  // play-list order
};

// Brings every width to the signed 16-bit range. 24-bit samples lose their lowest byte, and
// unsigned 8-bit ones are stretched so that 0 gives -32768 and 255 gives 257 * 255 - 32768 =
// 32767.
int Sample(const ModelBuffer& b, int frame, int channel) {
  const int bytes = b.bits == 16 ? 2 : b.bits == 24 ? 3 : 1;
  const uint8_t* p = b.data.data() + (static_cast<size_t>(frame) * b.channels + channel) * bytes;
  if (b.bits == 16) return static_cast<int16_t>(p[0] | p[1] << 8);
  if (b.bits == 24) return static_cast<int16_t>(p[1] | p[2] << 8);
  return 257 * p[0] - 32768;
}

// Mono feeds both sides. With four channels only the first two are heard.
void Frame(const ModelBuffer& b, int frame, int& l, int& r) {
  l = Sample(b, frame, 0);
  r = Sample(b, frame, b.channels == 1 ? 0 : 1);
}

// The frame after P: the next one, the first after a wrap, or silence at the end.
void Next(const ModelBuffer& b, int P, int& l, int& r) {
  // The modulo matters for a looped buffer of one frame, where (0 + 1) % 1 = 0 makes the frame its
  // own successor.
  if (P + 1 < b.length) Frame(b, P + 1, l, r);
  else if (b.loop) Frame(b, (P + 1) % b.length, l, r);
  else l = r = 0;
}

// Sums all listed buffers into a stereo accumulator, then limits and packs each frame. It advances
// the buffers and the limiter, so it must run exactly once per rendered call with the same frame
// count.
std::vector<uint8_t> ModelMix(ModelMixer& m, int frames) {
  std::vector<float> accf(static_cast<size_t>(frames) * 2, 0.0f);
  std::vector<int32_t> acci(static_cast<size_t>(frames) * 2, 0);
  struct Turn {
    ModelBuffer* b;
    float gl, gr;
    bool gain_on;
    double step;
    double f;
  };
  std::vector<Turn> turns;
  for (ModelBuffer* b : m.list) {
    // Gain 1 with pan 0 leaves gain_on false, so integer output adds the samples without a gain
    // multiplication.
    Turn t{b, b->gain, b->gain, b->gain != 1.0f, 0.0, 0.0};
    if (b->pan != 0.0f) {
      t.gain_on = true;
      // Pan only weakens the opposite side: gain 0.5 with pan 1 gives gl = 0 and gr = 0.5.
      if (b->pan > 0) t.gl = b->gain * (1.0f - b->pan);
      else t.gr = b->gain * (1.0f + b->pan);
    }
    // The scale to the -1 to 1 range is folded into the gains before any sample is multiplied,
    // because another order of multiplications could round differently and break the byte
    // comparison.
    if (m.is_float) {
      t.gain_on = true;
      t.gl *= 1.0f / 32768.0f;
      t.gr *= 1.0f / 32768.0f;
    }
    // A rate that differs from the output switches resampling on at the first mix, starting from
    // the whole frame P.
    if (!b->resampling && b->rate != m.out_rate) {
      b->resampling = 1;
      b->F = b->P;
    }
    // Source frames per output frame, for example 22050 / 44100 = 0.5. The frequency form is left
    // as two quotients, since cancelling the rate could change the last bits of the double.
    t.step = b->frequency > 0 ? (static_cast<double>(b->rate) / m.out_rate) * (static_cast<double>(b->frequency) / b->rate)
                              : static_cast<double>(b->rate) / m.out_rate;
    // Taken back out of the stored sum, so the rounding of P + f enters at call boundaries but not
    // between frames of one call.
    t.f = b->F - b->P;
    turns.push_back(t);
  }
  for (int i = 0; i < frames; ++i) {
    for (Turn& t : turns) {
      ModelBuffer* b = t.b;
      // Checked for every frame because a buffer can end in the middle of a call.
      if (!b->listed) continue;
      double L, R;
      if (!b->resampling) {
        int l, r;
        Frame(*b, b->P, l, r);
        L = l, R = r;
      } else {
        int l0, r0, l1, r1;
        Frame(*b, b->P, l0, r0);
        Next(*b, b->P, l1, r1);
        // Linear interpolation: l0 = 100, l1 = 200 and f = 0.25 give 125.
        L = static_cast<double>(l1 - l0) * t.f + l0;
        R = static_cast<double>(r1 - r0) * t.f + r0;
      }
      if (m.is_float) {
        accf[2 * i] += static_cast<float>(L) * t.gl;
        accf[2 * i + 1] += static_cast<float>(R) * t.gr;
      } else if (t.gain_on) {
        // The plain path multiplies in float, the resampled one in double. Both truncate toward
        // zero per buffer before summing, so -3 at gain 0.5 adds -1.
        if (!b->resampling) {
          acci[2 * i] += static_cast<int32_t>(static_cast<float>(L) * t.gl);
          acci[2 * i + 1] += static_cast<int32_t>(static_cast<float>(R) * t.gr);
        } else {
          acci[2 * i] += static_cast<int32_t>(L * t.gl);
          acci[2 * i + 1] += static_cast<int32_t>(R * t.gr);
        }
      } else {
        acci[2 * i] += static_cast<int32_t>(L);
        acci[2 * i + 1] += static_cast<int32_t>(R);
      }
      if (!b->resampling) {
        if (++b->P == b->length) {
          if (b->loop) b->P = 0;
          else b->listed = false, b->P = b->length;
        }
      } else {
        t.f += t.step;
        // A step above 1 may cross several frames: f = 0.5 plus step 2.5 gives 3.0, which moves P
        // by three. Going one frame at a time keeps P in range across a wrap, and an ended buffer
        // stops the loop.
        while (t.f >= 1.0 && b->listed) {
          t.f -= 1.0;
          if (++b->P == b->length) {
            if (b->loop) b->P = 0;
            else b->listed = false, b->P = b->length, t.f = 0;
          }
        }
        b->F = b->P + t.f;
      }
    }
  }
  const int frame_bytes = m.out_channels * m.container / 8;
  // Same fill as the buffer the test hands to the renderer, so bytes that neither side writes
  // still compare equal.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * frame_bytes, 0xA5);
  for (int i = 0; i < frames; ++i) {
    uint8_t* o = out.data() + static_cast<size_t>(i) * frame_bytes;
    if (m.is_float) {
      float L = accf[2 * i], R = accf[2 * i + 1];
      // Linear recovery from g to 1: with g = 0.5 and n halfway to N the gain is 0.75.
      float r = m.active ? m.g + (1.0f - m.g) * static_cast<float>(m.n) / static_cast<float>(m.N) : 1.0f;
      float l2 = L * r, r2 = R * r;
      // A clipping left side sets the gain that puts it at full scale, for example L = 2 gives g =
      // 0.5. The right side is then tested with that new gain and may lower it again.
      if (l2 > 1.0f || l2 < -1.0f) m.g = (l2 > 1.0f ? 1.0f : -1.0f) / L, m.active = true, m.n = 0, r = m.g, r2 = R * m.g;
      if (r2 > 1.0f || r2 < -1.0f) m.g = (r2 > 1.0f ? 1.0f : -1.0f) / R, m.active = true, m.n = 0, r = m.g;
      if (m.active) {
        L = L * r, R = R * r;
        if (++m.n >= m.N) m.active = false, m.n = 0;
      }
      if (m.out_channels == 1) {
        const float v = (L + R) * 0.5f;
        std::memcpy(o, &v, 4);
      } else {
        std::memcpy(o, &L, 4);
        std::memcpy(o + 4, &R, 4);
      }
    } else {
      int32_t L = acci[2 * i], R = acci[2 * i + 1];
      float r = m.active ? m.g + (1.0f - m.g) * static_cast<float>(m.n) / static_cast<float>(m.N) : 1.0f;
      // The limit is tested on the truncated product, then g comes from the unscaled sum: L =
      // 65534 gives 32767 / 65534 = 0.5.
      int32_t l2 = static_cast<int32_t>(L * r), r2 = static_cast<int32_t>(R * r);
      if (l2 > 32767 || l2 < -32768) {
        m.g = static_cast<float>(l2 > 32767 ? 32767 : -32768) / static_cast<float>(L);
        m.active = true, m.n = 0, r = m.g, r2 = static_cast<int32_t>(R * m.g);
      }
      if (r2 > 32767 || r2 < -32768) {
        m.g = static_cast<float>(r2 > 32767 ? 32767 : -32768) / static_cast<float>(R);
        m.active = true, m.n = 0, r = m.g;
      }
      if (m.active) {
        L = static_cast<int32_t>(L * r), R = static_cast<int32_t>(R * r);
        if (++m.n >= m.N) m.active = false, m.n = 0;
      }
      // Places the low 16 bits of the sample in the container. With 16 valid bits in 32, only the
      // first two bytes are written and the others keep their fill.
      auto put = [&](uint8_t* p, int32_t v) {
        if (m.container == 16 || (m.container == 32 && m.valid == 16)) {
          p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
        } else if (m.container == 24) {
          p[0] = 0, p[1] = static_cast<uint8_t>(v), p[2] = static_cast<uint8_t>(v >> 8);
        } else if (m.valid == 24) {
          // The mask drops the sign extension, so -1 becomes 0x00FFFF00 with a zero top byte.
          const uint32_t w = (static_cast<uint32_t>(v) & 0xFFFF) << 8;
          std::memcpy(p, &w, 4);
        } else if (m.valid == 32) {
          const uint32_t w = static_cast<uint32_t>(v) << 16;
          std::memcpy(p, &w, 4);
        } else if (m.valid == 20) {
          const uint32_t w = (static_cast<uint32_t>(v) & 0xFFFF) * 16;  // bits 4 to 19
          std::memcpy(p, &w, 4);
        } else if (m.valid == 18) {
          const uint32_t w = (static_cast<uint32_t>(v) & 0xFFFF) * 4;  // bits 2 to 17
          std::memcpy(p, &w, 4);
        }
      };
      const int bytes = m.container / 8;
      // Mono is averaged after both sides are limited. The shift rounds down, so -3 becomes -2,
      // where a division by 2 would give -1.
      if (m.out_channels == 1) put(o, (L + R) >> 1);
      else put(o, L), put(o + bytes, R);
    }
  }
  return out;
}

struct LayoutCase {
  int channels, rate, container, valid, is_float;
};

class MixerReferenceTest : public sound_test::SoundModuleTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // Left empty because the test body starts the module itself, with the layout from its parameter.
  void SetUp() override {}
};

// Builds each buffer twice, once in the module and once in the model, then renders both in step
// and compares output bytes, positions and playing state after every call.
TEST_P(MixerReferenceTest, RandomBuffersMixSampleExact) {
  const LayoutCase c = GetParam();
  StartModule(sound_test::Layout(c.channels, c.rate, c.container, c.valid, c.is_float, 128));
  // Seeded from the layout alone, so a failing case draws the same generator sequence on the next
  // run.
  std::mt19937 random(c.rate * 7 + c.container * 3 + c.channels + c.valid + c.is_float);
  ModelMixer model{c.channels, c.rate, c.container, c.valid, c.is_float, false, 0.0f, 0, 0, {}};
  model.N = c.rate / 2;
  constexpr int kBuffers = 14;
  std::vector<std::unique_ptr<SoundBuffer>> buffers;
  // Owns the models; model.list holds only raw pointers to them.
  std::vector<std::unique_ptr<ModelBuffer>> models;
  const int widths[] = {8, 16, 24};
  const int channel_counts[] = {1, 2, 4};
  const int rates[] = {22050, 32000, 44100, 48000};
  for (int k = 0; k < kBuffers; ++k) {
    auto m = std::make_unique<ModelBuffer>();
    m->bits = widths[random() % 3];
    m->channels = channel_counts[random() % 3];
    // Every third buffer has the output rate, so the path without resampling is covered too.
    m->rate = k % 3 == 0 ? c.rate : rates[random() % 4];
    // Lengths 1 and 2 force wraps and ends within a few frames; the others run from 50 to 3049
    // frames.
    m->length = k == 0 ? 1 : k == 1 ? 2 : static_cast<int>(50 + random() % 3000);
    m->loop = random() % 2;
    m->data.resize(static_cast<size_t>(m->length) * m->channels * (m->bits / 8));
    for (uint8_t& byte : m->data) byte = static_cast<uint8_t>(random());
    const int kind = k % 4;
    m->gain = kind == 0 ? 1.0f : kind == 1 ? 0.5f : std::uniform_real_distribution<float>(0.0f, 2.0f)(random);
    m->pan = kind == 0 ? 0.0f : kind == 1 ? 1.0f : kind == 2 ? -1.0f : std::uniform_real_distribution<float>(-1, 1)(random);
    m->frequency = k % 5 == 4 ? static_cast<int>(8000 + random() % 60000) : 0;
    m->P = static_cast<int>(random() % m->length);
    m->F = m->P;
    m->resampling = 0;
    m->listed = true;
    auto b = std::make_unique<SoundBuffer>();
    SoundFormat f{1, static_cast<uint16_t>(m->channels), static_cast<uint32_t>(m->rate), 0,
                  static_cast<uint16_t>(m->channels * m->bits / 8), static_cast<uint16_t>(m->bits), 0};
    f.average_bytes_per_second = f.block_align * f.samples_per_second;
    ASSERT_EQ(ZiDiv::SetupSoundBuffer(b.get(), static_cast<int64_t>(m->data.size()), &f, nullptr, 1, 0, 0), 0);
    std::memcpy(b->wave->samples, m->data.data(), m->data.size());
    // The position is given in bytes, hence the factor block_align: frame 10 of a four-channel
    // 24-bit buffer is byte 120.
    ASSERT_EQ(ZiDiv::SetSoundBufferPosition(b.get(), static_cast<uint32_t>(m->P) * f.block_align), 0);
    if (m->frequency > 0) {
      ZiDiv::SetSoundBufferFrequency(b.get(), m->frequency);
      // A frequency that differs from the buffer's own rate turns resampling on before the first
      // mix, even when the buffer's rate equals the output rate.
      m->resampling = m->frequency != m->rate;
    }
    b->gain.store(m->gain);
    b->pan_factor.store(m->pan);
    ASSERT_EQ(ZiDiv::PlaySoundBuffer(b.get(), m->loop), 0);
    model.list.insert(model.list.begin(), m.get());  // the buffer started last comes first
    buffers.push_back(std::move(b));
    models.push_back(std::move(m));
  }
  const int frame_bytes = c.channels * c.container / 8;
  for (int call = 0; call < 12; ++call) {
    const int frames = call == 5 ? 700 : static_cast<int>(1 + random() % 400);  // 700 outgrows the accumulator
    std::vector<uint8_t> out(static_cast<size_t>(frames) * frame_bytes, 0xA5);
    ASSERT_EQ(platform::RenderManualAudio(out.data(), frames), 0);
    const std::vector<uint8_t> expected = ModelMix(model, frames);
    ASSERT_EQ(out, expected) << "call " << call;
    for (int k = 0; k < kBuffers; ++k) {
      // Catches a position that has drifted even where the output happens to match, as with a
      // silent buffer.
      ASSERT_EQ(buffers[k]->mixing_position, models[k]->P) << "buffer " << k << " call " << call;
      ASSERT_EQ(buffers[k]->playing.load(), models[k]->listed ? 1 : 0) << "buffer " << k;
    }
  }
  for (auto& b : buffers) ZiDiv::ReleaseSoundBuffer(b.get());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixerReferenceTest,
    ::testing::Values(LayoutCase{2, 48000, 32, 32, 1}, LayoutCase{1, 48000, 32, 32, 1}, LayoutCase{2, 44100, 16, 16, 0},
                      LayoutCase{1, 44100, 16, 16, 0}, LayoutCase{2, 48000, 24, 24, 0}, LayoutCase{2, 44100, 32, 32, 0},
                      LayoutCase{2, 48000, 32, 24, 0}, LayoutCase{2, 44100, 32, 16, 0}, LayoutCase{2, 44100, 32, 20, 0},
                      LayoutCase{1, 48000, 32, 18, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      // Builds a distinct test name from the layout, letters and digits only as GoogleTest
      // requires, such as Float32In32Stereo48000 for the first case.
      const LayoutCase& c = info.param;
      return std::string(c.is_float != 0 ? "Float" : "Int") + std::to_string(c.valid) + "In" +
             std::to_string(c.container) + (c.channels == 1 ? "Mono" : "Stereo") + std::to_string(c.rate);
    });

}  // namespace mixer_reference_test
