// The software mixer against a plain float loop doing the same work in the same run: 32 stereo
// 16-bit buffers, half of them at 22,050 Hz and resampled, mixed into 48 kHz float output,
// 480 frames a call. Compare the items-per-second figures of the pair.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "media/core/memory.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"

namespace mixer_bench {

constexpr int kBuffers = 32;
constexpr int kFrames = 480;
constexpr int kLength = 48000 * 4;
constexpr int kOutputRate = 48000;

struct Source {
  std::vector<int16_t> samples;  // interleaved stereo
  int rate;
  float gain, pan;
};

// The fixed seed gives both benchmarks identical samples, gains and pans, so their figures differ
// only by the mixing code.
std::vector<Source> MakeSources() {
  std::mt19937 random(7);
  std::vector<Source> sources(kBuffers);
  for (int k = 0; k < kBuffers; ++k) {
    Source& s = sources[k];
    s.rate = k % 2 == 0 ? kOutputRate : 22050;
    s.samples.resize(static_cast<size_t>(kLength) * 2);
    // The remainder becomes an int before 2000 is taken off, because the generator's unsigned
    // result would wrap below zero. Samples run from -2000 to 1999.
    for (int16_t& v : s.samples) v = static_cast<int16_t>(static_cast<int>(random() % 4000) - 2000);
    s.gain = 0.25f + 0.02f * static_cast<float>(k);
    s.pan = static_cast<float>(k % 7 - 3) / 4.0f;
  }
  return sources;
}

void Mixer(benchmark::State& state) {
  ZiDiv::SetSoundOutputLayout(platform::AudioOutputFormat{2, kOutputRate, 32, 32, 1, kFrames}, 0);
  ZiDiv::SetSoundOutputRate(kOutputRate);
  if (ZiDiv::InitializeSoundModule() != 0) {
    state.SkipWithError("the sound module did not start");
    return;
  }
  const std::vector<Source> sources = MakeSources();
  std::vector<std::unique_ptr<ZiDiv::SoundBuffer>> buffers;
  for (const Source& s : sources) {
    auto b = std::make_unique<ZiDiv::SoundBuffer>();
    ZiDiv::SoundFormat f{1, 2, static_cast<uint32_t>(s.rate), static_cast<uint32_t>(s.rate) * 4, 4, 16, 0};
    // The size is in bytes: 192,000 frames of 4 bytes make 768,000, exactly what the copy below
    // fills.
    ZiDiv::SetupSoundBuffer(b.get(), static_cast<int64_t>(kLength) * 4, &f, nullptr, 1, 0, 0);
    std::memcpy(b->wave->samples, s.samples.data(), s.samples.size() * 2);
    b->gain.store(s.gain);
    b->pan_factor.store(s.pan);
    ZiDiv::PlaySoundBuffer(b.get(), 1);
    buffers.push_back(std::move(b));
  }
  std::vector<float> out(kFrames * 2);
  // Read once the buffers are set up and playing, so their own allocations do not count against
  // the measured calls.
  const int allocations = ZiDiv::GetTrackedAllocCount();
  for (auto _ : state) {
    ZiDiv::MixOwnSoundBuffers(out.data(), out.data() + 1, 8, kFrames);
    benchmark::DoNotOptimize(out.data());
  }
  if (ZiDiv::GetTrackedAllocCount() != allocations) state.SkipWithError("the mixer allocated during the run");
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
  for (auto& b : buffers) ZiDiv::ReleaseSoundBuffer(b.get());
  ZiDiv::TerminateSoundModule();
  ZiDiv::ResetSoundOutputLayout();
}

// The same gains, pans and interpolation written as one straightforward float loop.
void PlainLoop(benchmark::State& state) {
  const std::vector<Source> sources = MakeSources();
  // Positions and fractions outlive an iteration, so each call carries on where the last one
  // stopped instead of replaying the same 480 frames.
  std::vector<int> positions(kBuffers, 0);
  std::vector<double> fractions(kBuffers, 0.0);
  std::vector<float> accumulator(kFrames * 2);
  std::vector<float> out(kFrames * 2);
  for (auto _ : state) {
    std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    for (int k = 0; k < kBuffers; ++k) {
      const Source& s = sources[k];
      float gl = s.gain / 32768.0f, gr = s.gain / 32768.0f;
      // Pan only lowers the side it moves away from: at 0.75 the left gain falls to a quarter and
      // the right stays whole; at -0.75 the reverse.
      if (s.pan > 0) gl *= 1.0f - s.pan;
      if (s.pan < 0) gr *= 1.0f + s.pan;
      int P = positions[k];
      if (s.rate == kOutputRate) {
        for (int i = 0; i < kFrames; ++i) {
          accumulator[2 * i] += static_cast<float>(s.samples[2 * P]) * gl;
          accumulator[2 * i + 1] += static_cast<float>(s.samples[2 * P + 1]) * gr;
          if (++P == kLength) P = 0;
        }
      } else {
        // 22,050 / 48,000 is 0.459375 source frames per output frame, so a call advances 220.5
        // frames. The leftover half is why the fraction is stored beside the position.
        const double step = static_cast<double>(s.rate) / kOutputRate;
        double f = fractions[k];
        for (int i = 0; i < kFrames; ++i) {
          // The last frame interpolates towards frame 0, which keeps the read in range and joins
          // the end of the loop to its start.
          const int Q = P + 1 == kLength ? 0 : P + 1;
          const double l = (s.samples[2 * Q] - s.samples[2 * P]) * f + s.samples[2 * P];
          const double r = (s.samples[2 * Q + 1] - s.samples[2 * P + 1]) * f + s.samples[2 * P + 1];
          accumulator[2 * i] += static_cast<float>(l) * gl;
          accumulator[2 * i + 1] += static_cast<float>(r) * gr;
          f += step;
          while (f >= 1.0) {
            f -= 1.0;
            if (++P == kLength) P = 0;
          }
        }
        fractions[k] = f;
      }
      positions[k] = P;
    }
    // Clamping waits until all the buffers are summed; limiting partial sums would distort peaks
    // that a later buffer cancels.
    for (int i = 0; i < kFrames * 2; ++i) out[i] = std::fmin(1.0f, std::fmax(-1.0f, accumulator[i]));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kBuffers);
}

BENCHMARK(Mixer);
BENCHMARK(PlainLoop);

}  // namespace mixer_bench

BENCHMARK_MAIN();
