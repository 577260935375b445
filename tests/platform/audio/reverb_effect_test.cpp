// The voice engine's reverb effect on libsox's reverb: a burst of noise through it leaves a tail
// whose level falls by 60 dB over the decay time it was given, within 10 %, from the shortest
// decay of the presets to nearly the longest the library reaches; the mix of wet and dry follows the parameters; and
// parameters out of their ranges are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/audio/reverb_effect.h"
#include "tests/support/reverb_decay.h"

namespace reverb_effect_test {

platform::ReverbParameters Parameters(float decay, float wet_dry_mix = 100.0f) {
  platform::ReverbParameters p{};
  p.wet_dry_mix = wet_dry_mix;
  p.reflections_delay = 5;
  p.reverb_delay = 10;
  p.high_eq_gain = 8;
  p.decay_time = decay;
  p.room_size = 100.0f;
  return p;
}

TEST(ReverbEffect, TheTailFallsBySixtyDecibelsOverTheDecayTime) {
  constexpr int kRate = 44100;
  for (const float decay : {0.17f, 0.25f, 0.5f, 1.49f, 3.0f, 7.0f, 9.0f}) {
    SCOPED_TRACE(decay);
    platform::ReverbEffect* effect = platform::CreateReverbEffect();
    ASSERT_NE(effect, nullptr);
    const platform::ReverbParameters p = Parameters(decay);
    ASSERT_EQ(platform::SetReverbEffectParameters(effect, &p, sizeof(p)), 0);
    std::vector<float> sound = reverb_decay::Burst(kRate, decay);
    for (size_t at = 0; at < sound.size() / 2; at += 441) {
      const int frames = static_cast<int>(std::min<size_t>(441, sound.size() / 2 - at));
      ASSERT_EQ(platform::RunReverbEffect(effect, sound.data() + at * 2, frames, kRate), 0);
    }
    platform::DeleteReverbEffect(effect);
    const double measured = reverb_decay::DecaySeconds(sound, kRate);
    // The mapping holds within 8 % over the whole range (measured): 10 % is the bound.
    EXPECT_NEAR(measured, decay, decay * 0.1);
  }
}

TEST(ReverbEffect, WetAndDryAreMixedAsTheParametersSay) {
  constexpr int kRate = 22050;
  // Before the pre-delay has passed the wet signal is silent: the output is the dry share.
  platform::ReverbEffect* effect = platform::CreateReverbEffect();
  ASSERT_NE(effect, nullptr);
  const platform::ReverbParameters p = Parameters(1.0f, 25.0f);
  ASSERT_EQ(platform::SetReverbEffectParameters(effect, &p, platform::kReverbParametersOlderBytes), 0);
  std::vector<float> sound(2 * 100, 0.5f);
  ASSERT_EQ(platform::RunReverbEffect(effect, sound.data(), 100, kRate), 0);
  for (const float v : sound) EXPECT_FLOAT_EQ(v, 0.5f * 0.75f);
  platform::DeleteReverbEffect(effect);
}

TEST(ReverbEffect, ParametersOutOfTheirRangesAreRefused) {
  platform::ReverbEffect* effect = platform::CreateReverbEffect();
  ASSERT_NE(effect, nullptr);
  struct Case {
    const char* what;
    void (*change)(platform::ReverbParameters*);
  } cases[] = {
      {"wet-dry mix above 100", [](platform::ReverbParameters* p) { p->wet_dry_mix = 101.0f; }},
      {"reflections delay above 300 ms", [](platform::ReverbParameters* p) { p->reflections_delay = 301; }},
      {"reverb delay above 85 ms", [](platform::ReverbParameters* p) { p->reverb_delay = 86; }},
      {"high EQ gain above 8", [](platform::ReverbParameters* p) { p->high_eq_gain = 9; }},
      {"decay below 0.1 s", [](platform::ReverbParameters* p) { p->decay_time = 0.05f; }},
      {"room level above 0 dB", [](platform::ReverbParameters* p) { p->room_filter_main = 1.0f; }},
  };
  for (const Case& c : cases) {
    platform::ReverbParameters p = Parameters(1.0f);
    c.change(&p);
    EXPECT_EQ(platform::SetReverbEffectParameters(effect, &p, sizeof(p)), -1) << c.what;
  }
  const platform::ReverbParameters p = Parameters(1.0f);
  EXPECT_EQ(platform::SetReverbEffectParameters(effect, &p, 40), -1) << "a size of neither layout";
  float frame[2] = {0, 0};
  EXPECT_EQ(platform::RunReverbEffect(effect, frame, 1, 0), -1) << "no rate";
  platform::DeleteReverbEffect(effect);
}

}  // namespace reverb_effect_test
