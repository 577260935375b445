#pragma once
// The voice engine's reverb effect: its native parameters (the 56-byte layout the engine's
// effect takes) mapped onto libsox's reverb, which runs on float stereo at the engine's rate.
//
// The mapping: the decay time is the time the reverb's late tail takes to fall by 60 dB, which
// sets the loop gain of its comb filters (and, for short times, a smaller room so that the gain
// stays in the library's range); the high-frequency EQ gain sets the damping; the reflections
// and reverb delays together are the pre-delay; the reverb gain is the wet gain and the room
// filter's main level scales the wet signal; the wet-dry mix weighs the wet signal against the
// input.
#include <cstdint>

namespace platform {

#pragma pack(push, 1)
struct ReverbParameters {
  float wet_dry_mix;           // percent of the output that is wet, 0 .. 100
  uint32_t reflections_delay;  // ms
  uint8_t reverb_delay, rear_delay, position_left, position_right, position_matrix_left, position_matrix_right,
      early_diffusion, late_diffusion, low_eq_gain, low_eq_cutoff, high_eq_gain, high_eq_cutoff;
  float room_filter_freq, room_filter_main, room_filter_hf, reflections_gain, reverb_gain, decay_time, density,
      room_size;
  int32_t disable_late_field;
};
#pragma pack(pop)
static_assert(sizeof(ReverbParameters) == 56);
// The older layout: the same without its last field.
inline constexpr uint32_t kReverbParametersOlderBytes = 52;

// libsox's reverb arguments that the parameters map to.
struct SoxReverbSettings {
  double reverberance = 50;  // percent
  double hf_damping = 50;    // percent
  double room_scale = 100;   // percent
  double stereo_depth = 100; // percent
  double pre_delay_ms = 0;
  double wet_gain_db = 0;
  float wet_share = 1.0f;    // of the output, after the room filter's level
  float dry_share = 0.0f;
};
SoxReverbSettings MapReverbParameters(const ReverbParameters& parameters, int rate);

struct ReverbEffect;

// Null when libsox's reverb cannot be had. It starts with the engine's default parameters.
ReverbEffect* CreateReverbEffect();
void DeleteReverbEffect(ReverbEffect* effect);
// Takes the parameters (the whole layout or the older one); -1 for another size or values out
// of the layout's ranges.
int SetReverbEffectParameters(ReverbEffect* effect, const void* parameters, uint32_t bytes);
// Runs interleaved float stereo (full scale 1.0) through the reverb in place, at the rate; the
// reverb restarts when the rate or the parameters changed. -1 when libsox fails.
int RunReverbEffect(ReverbEffect* effect, float* stereo, int frames, int rate);

}  // namespace platform
