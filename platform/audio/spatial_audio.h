#pragma once
// The 3D calculation that goes with the voice-based output: from a listener and an emitter it
// gives the emitter's channels' gains to each output channel, the Doppler factor, the low-pass
// coefficients of the direct and reverb paths and the reverb level. Our own rule:
//   - distance d from the listener to the emitter, scaled by the emitter's curve distance
//     scaler, is read on the emitter's curves (piecewise linear; the last point holds beyond);
//   - the listener's cone (angle between its front and the emitter, measured over the whole
//     cone) scales the volume and the reverb and lowers the low-pass coefficients; the
//     emitter's cone (angle between its front and the listener) scales the volume;
//   - each emitter channel is panned with equal power by the sine of its azimuth as the
//     listener hears it, toward the centre inside the inner radius;
//   - Doppler: (c + vl) / (c - ve), the listener's and emitter's speeds toward each other
//     times the Doppler scaler, each kept below the speed of sound c.
#include <cstdint>

namespace platform {

struct SpatialCone {
  float inner_angle, outer_angle;
  float inner_volume, outer_volume;
  float inner_lpf, outer_lpf;
  float inner_reverb, outer_reverb;
};

struct SpatialCurvePoint {
  float distance;  // normalised: 0 .. 1
  float value;
};

struct SpatialCurve {
  const SpatialCurvePoint* points;
  int count;
};

struct SpatialListener {
  float front[3], top[3], position[3], velocity[3];
  const SpatialCone* cone;  // null: hears all around alike
};

struct SpatialEmitter {
  const SpatialCone* cone;  // null: sounds all around alike
  float front[3], top[3], position[3], velocity[3];
  float inner_radius, inner_radius_angle;
  int channel_count;
  float channel_radius;
  const float* azimuths;  // a channel each (radians); null: all 0
  const SpatialCurve* volume_curve;      // null: 1 / d squared, at most 1
  const SpatialCurve* lfe_curve;         // null: the volume curve
  const SpatialCurve* lpf_direct_curve;  // null: 1 at 0 to 0.75 at 1
  const SpatialCurve* lpf_reverb_curve;  // null: 0.75 throughout
  const SpatialCurve* reverb_curve;      // null: 1 throughout
  float curve_distance_scaler;
  float doppler_scaler;
};

inline constexpr uint32_t kSpatialMatrix = 0x1;
inline constexpr uint32_t kSpatialLpfDirect = 0x4;
inline constexpr uint32_t kSpatialLpfReverb = 0x8;
inline constexpr uint32_t kSpatialReverb = 0x10;
inline constexpr uint32_t kSpatialDoppler = 0x20;
inline constexpr uint32_t kSpatialRedirectToLfe = 0x20000;

struct SpatialInstance {
  uint32_t speaker_mask = 0;
  int channels = 0;
  float speed_of_sound = 0.0f;
};

struct SpatialResult {
  float* matrix;               // source_channels x destination_channels, filled
  int source_channels;
  int destination_channels;
  float lpf_direct, lpf_reverb, reverb_level, doppler_factor;
  float emitter_to_listener_angle, emitter_to_listener_distance;
};

// -1 for a speaker mask of no front pair or a speed of sound that is not positive.
int InitializeSpatialAudio(uint32_t speaker_mask, float speed_of_sound, SpatialInstance* instance);
void CalculateSpatialAudio(const SpatialInstance& instance, const SpatialListener& listener,
                           const SpatialEmitter& emitter, uint32_t flags, SpatialResult* result);

}  // namespace platform
