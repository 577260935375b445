#include "platform/audio/reverb_effect.h"

#include <sox.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace platform {
namespace reverb_effect_detail {

// The library's comb filters: their mean length at 44,100 Hz (in samples, at a room scale of 1),
// and the loop gains its reverberance reaches (0 % gives the least, 100 % the most).
constexpr double kMeanCombSeconds = 1378.0 / 44100.0;
constexpr double kLeastFeedback = 0.3;
constexpr double kMostFeedback = 0.98;
// A room small enough that a short decay keeps its loop gain above this.
constexpr double kShortDecayFeedback = 0.35;
// In a whole room the combs loop often enough that their damping shortens the broadband tail:
// it falls by 60 dB in this share of the time the loop gain alone gives (measured on noise
// bursts from 0.5 s to 7 s, within 1 %); the short decays of smaller rooms loop too few times
// for it to count.
constexpr double kWholeRoomTailShare = 0.85;
// Samples (both channels) handed to the library's reverb a call: within its buffer size.
constexpr size_t kSamplesPerFlow = 2048;

bool LibraryReady() {
  static const bool ready = sox_init() == SOX_SUCCESS && sox_find_effect("reverb") != nullptr;
  return ready;
}

// Reverberance in percent for a loop gain: the library sets its gain from the reverberance as
// 1 - exp((reverberance - b) / (a b)), with a and b chosen so that 0 % and 100 % give the least
// and the most gain.
double ReverberanceForFeedback(double feedback) {
  const double a = -1.0 / std::log(1.0 - kLeastFeedback);
  const double b = 100.0 / (std::log(1.0 - kMostFeedback) * a + 1.0);
  return b + a * b * std::log(1.0 - feedback);
}

sox_sample_t ToSample(float v) {
  const double scaled = std::nearbyint(static_cast<double>(v) * 2147483648.0);
  return static_cast<sox_sample_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

}  // namespace reverb_effect_detail

struct ReverbEffect {
  // Until parameters are set: the engine's defaults (a second's decay, all wet).
  ReverbParameters parameters{100.0f, 5, 5, 5, 6, 6, 27, 27, 8, 8, 8, 4, 8, 6, 5000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                              100.0f, 100.0f, 0};
  sox_effect_t* sox = nullptr;  // started for `rate` and the parameters, or null
  int rate = 0;
  std::vector<sox_sample_t> in, out;
};

SoxReverbSettings MapReverbParameters(const ReverbParameters& p, int /*rate*/) {
  using namespace reverb_effect_detail;
  SoxReverbSettings s;
  const double decay = std::max(static_cast<double>(p.decay_time), 0.01);
  // The room: whole, unless a short decay needs a smaller one (shorter combs) to keep its gain.
  const double scale = std::clamp(decay * -std::log10(kShortDecayFeedback) / (3.0 * kMeanCombSeconds), 0.1, 1.0);
  s.room_scale = (scale - 0.1) / 0.9 * 100.0;
  // A loop of the mean comb's length falls by 60 dB over the decay time (in a whole room, over
  // the longer time whose damped tail falls in the decay time).
  const double loop_decay = scale >= 1.0 ? decay / kWholeRoomTailShare : decay;
  const double feedback =
      std::clamp(std::pow(10.0, -3.0 * scale * kMeanCombSeconds / loop_decay), kLeastFeedback, kMostFeedback);
  s.reverberance = std::clamp(ReverberanceForFeedback(feedback), 0.0, 100.0);
  s.hf_damping = (8 - std::min<int>(p.high_eq_gain, 8)) * 12.5;
  s.pre_delay_ms = std::min(static_cast<double>(p.reflections_delay) + p.reverb_delay, 500.0);
  s.wet_gain_db = std::clamp(static_cast<double>(p.reverb_gain), -10.0, 10.0);
  const float wet = std::clamp(p.wet_dry_mix, 0.0f, 100.0f) / 100.0f;
  s.wet_share = wet * std::pow(10.0f, std::min(p.room_filter_main, 0.0f) / 20.0f);
  s.dry_share = 1.0f - wet;
  return s;
}

namespace reverb_effect_detail {

// Deleting the effect stops it and frees its state, for each of its flows.
void Stop(ReverbEffect* e) {
  if (e->sox == nullptr) return;
  sox_delete_effect(e->sox);
  e->sox = nullptr;
}

// Starts the library's reverb for the rate with the mapped settings, wet output only.
bool Start(ReverbEffect* e, int rate) {
  const SoxReverbSettings s = MapReverbParameters(e->parameters, rate);
  sox_effect_t* made = sox_create_effect(sox_find_effect("reverb"));
  if (made == nullptr) return false;
  made->flows = 1;  // one flow of both channels: the reverb takes them together
  const std::string values[] = {"-w",
                                std::to_string(s.reverberance),
                                std::to_string(s.hf_damping),
                                std::to_string(s.room_scale),
                                std::to_string(s.stereo_depth),
                                std::to_string(s.pre_delay_ms),
                                std::to_string(s.wet_gain_db)};
  char* arguments[7];
  for (int i = 0; i < 7; ++i) arguments[i] = const_cast<char*>(values[i].c_str());
  sox_signalinfo_t signal{};
  signal.rate = rate;
  signal.channels = 2;
  signal.precision = 32;
  made->in_signal = signal;
  made->out_signal = signal;
  if (sox_effect_options(made, 7, arguments) != SOX_SUCCESS || made->handler.start(made) != SOX_SUCCESS ||
      made->out_signal.channels != 2) {
    sox_delete_effect(made);
    return false;
  }
  e->sox = made;
  e->rate = rate;
  return true;
}

}  // namespace reverb_effect_detail

ReverbEffect* CreateReverbEffect() {
  if (!reverb_effect_detail::LibraryReady()) return nullptr;
  return new (std::nothrow) ReverbEffect;
}

void DeleteReverbEffect(ReverbEffect* effect) {
  if (effect == nullptr) return;
  reverb_effect_detail::Stop(effect);
  delete effect;
}

int SetReverbEffectParameters(ReverbEffect* effect, const void* parameters, uint32_t bytes) {
  if (effect == nullptr || parameters == nullptr || (bytes != sizeof(ReverbParameters) && bytes != kReverbParametersOlderBytes)) {
    return -1;
  }
  ReverbParameters p{};
  std::memcpy(&p, parameters, bytes);
  const bool valid = p.wet_dry_mix >= 0.0f && p.wet_dry_mix <= 100.0f && p.reflections_delay <= 300 &&
                     p.reverb_delay <= 85 && p.high_eq_gain <= 8 && p.room_filter_main >= -100.0f &&
                     p.room_filter_main <= 0.0f && p.reverb_gain >= -100.0f && p.reverb_gain <= 20.0f &&
                     p.decay_time >= 0.1f && std::isfinite(p.decay_time);
  if (!valid) return -1;
  if (std::memcmp(&p, &effect->parameters, sizeof(p)) != 0) {
    reverb_effect_detail::Stop(effect);  // restarted with them by the next run
    effect->parameters = p;
  }
  return 0;
}

int RunReverbEffect(ReverbEffect* effect, float* stereo, int frames, int rate) {
  using namespace reverb_effect_detail;
  if (effect == nullptr || rate <= 0 || frames < 0) return -1;
  if (effect->sox != nullptr && effect->rate != rate) Stop(effect);
  if (effect->sox == nullptr && !Start(effect, rate)) return -1;
  const SoxReverbSettings s = MapReverbParameters(effect->parameters, rate);
  const size_t samples = static_cast<size_t>(frames) * 2;
  effect->in.resize(samples);
  effect->out.assign(samples, 0);
  for (size_t i = 0; i < samples; ++i) effect->in[i] = ToSample(stereo[i]);
  size_t taken = 0;
  while (taken < samples) {
    // The library's reverb holds no more than its buffer size a call.
    size_t in_count = std::min(samples - taken, kSamplesPerFlow), out_count = in_count;
    if (effect->sox->handler.flow(effect->sox, effect->in.data() + taken, effect->out.data() + taken, &in_count,
                                  &out_count) != SOX_SUCCESS ||
        in_count == 0 || out_count != in_count) {
      return -1;
    }
    taken += in_count;
  }
  for (size_t i = 0; i < samples; ++i) {
    const float wet = static_cast<float>(effect->out[i] / 2147483648.0);
    stereo[i] = wet * s.wet_share + stereo[i] * s.dry_share;
  }
  return 0;
}

}  // namespace platform
