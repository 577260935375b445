#pragma once
// Measures a reverb's decay time: a short burst of noise to run through it, and the time the
// tail's level takes to fall by 60 dB, from Schroeder's backward integral of its energy (the
// fall from -5 dB to -35 dB, doubled), so that the noise's own ups and downs do not count.
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace reverb_decay {

inline constexpr double kBurstSeconds = 0.02;

// Interleaved stereo: kBurstSeconds of white noise (the same every run), then silence long
// enough for a tail of the decay time to fall far below what is measured.
inline std::vector<float> Burst(int rate, double decay) {
  const size_t burst = static_cast<size_t>(kBurstSeconds * rate);
  const size_t frames = burst + static_cast<size_t>((decay * 1.6 + 0.2) * rate);
  std::vector<float> sound(frames * 2, 0.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (size_t i = 0; i < burst * 2; ++i) sound[i] = noise(random);
  return sound;
}

// The decay time of the tail after the burst, in seconds; -1 when it does not fall by 35 dB.
inline double DecaySeconds(const std::vector<float>& sound, int rate) {
  const size_t start = static_cast<size_t>(kBurstSeconds * rate);
  const size_t frames = sound.size() / 2;
  std::vector<double> remaining(frames - start + 1, 0.0);
  for (size_t i = frames; i-- > start;) {
    const double e = static_cast<double>(sound[2 * i]) * sound[2 * i] + static_cast<double>(sound[2 * i + 1]) * sound[2 * i + 1];
    remaining[i - start] = remaining[i - start + 1] + e;
  }
  if (remaining[0] <= 0.0) return -1.0;
  double at5 = -1.0, at35 = -1.0;
  for (size_t k = 0; k < remaining.size() && at35 < 0.0; ++k) {
    const double db = 10.0 * std::log10(remaining[k] / remaining[0]);
    if (at5 < 0.0 && db <= -5.0) at5 = static_cast<double>(k) / rate;
    if (db <= -35.0) at35 = static_cast<double>(k) / rate;
  }
  return at35 < 0.0 ? -1.0 : 2.0 * (at35 - at5);
}

}  // namespace reverb_decay
