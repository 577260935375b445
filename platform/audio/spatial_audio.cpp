/*
 * Computes from the geometry between one listener and one emitter the values for a voice's volume,
 * pitch, filters and reverb. InitializeSpatialAudio fills the instance, and CalculateSpatialAudio
 * then reads the speed of sound from it. Distance, direction and cone shares are worked out first,
 * because the later steps build on them. Distance and emitter angle are written on each call; the
 * other results are written when their flag is set and otherwise keep what the caller had there.
 * Nothing is kept between calls.
 */
#include "platform/audio/spatial_audio.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace platform {
namespace spatial_audio_detail {

constexpr float kPi = 3.14159265358979f;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Without a curve the value runs from fallback_start at 0 to fallback_end at 1 and holds there: 1
// to 0.75 at d 0.5 gives 0.875. The points must be in order of rising distance, since the first
// one at or beyond d ends the search.
float Curve(const SpatialCurve* curve, float d, float fallback_start, float fallback_end) {
  if (curve == nullptr || curve->count <= 0) return fallback_start + (fallback_end - fallback_start) * std::min(d, 1.0f);
  const SpatialCurvePoint* p = curve->points;
  if (d <= p[0].distance) return p[0].value;
  for (int i = 1; i < curve->count; ++i) {
    if (d <= p[i].distance) {
      const float span = p[i].distance - p[i - 1].distance;
      if (span <= 0.0f) return p[i].value;
      return p[i - 1].value + (d - p[i - 1].distance) / span * (p[i].value - p[i - 1].value);
    }
  }
  return p[curve->count - 1].value;
}

// Where an angle lies in a cone: 0 inside the inner angle, 1 outside the outer one, linear in
// between (a cone whose angles are equal has no band between them).
float ConeShare(const SpatialCone& cone, float angle) {
  // Tested first, so that equal angles never reach the division below.
  if (angle >= cone.outer_angle) return 1.0f;
  if (angle <= cone.inner_angle) return 0.0f;
  return (angle - cone.inner_angle) / (cone.outer_angle - cone.inner_angle);
}

float Mix(float inner, float outer, float share) { return inner + share * (outer - inner); }

}  // namespace spatial_audio_detail

int InitializeSpatialAudio(uint32_t speaker_mask, float speed_of_sound, SpatialInstance* instance) {
  // The negated comparison also refuses a NaN speed.
  if ((speaker_mask & 0x3) != 0x3 || !(speed_of_sound > 0.0f)) return -1;
  instance->speaker_mask = speaker_mask;
  instance->channels = static_cast<int>(std::bitset<32>(speaker_mask).count());
  instance->speed_of_sound = speed_of_sound;
  return 0;
}

void CalculateSpatialAudio(const SpatialInstance& instance, const SpatialListener& listener,
                           const SpatialEmitter& emitter, uint32_t flags, SpatialResult* result) {
  using namespace spatial_audio_detail;
  // Points from the listener to the emitter; the signs of the angles and speeds below depend on
  // this direction.
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = emitter.position[i] - listener.position[i];
  const float d = std::sqrt(Dot(r, r));
  float u[3] = {0.0f, 0.0f, 1.0f};  // a source on the listener counts as straight ahead
  if (d > 1e-7f) {
    for (int i = 0; i < 3; ++i) u[i] = r[i] / d;
  }
  const float scaler = emitter.curve_distance_scaler > 0.0f ? emitter.curve_distance_scaler : 1.0f;
  const float nd = d / scaler;
  // The cones.
  const float listener_angle = 2.0f * std::acos(std::clamp(Dot(listener.front, u), -1.0f, 1.0f));
  float cone_volume = 1.0f, cone_lpf = 0.0f, cone_reverb = 1.0f;
  if (listener.cone != nullptr) {
    const float share = ConeShare(*listener.cone, listener_angle);
    cone_volume = Mix(listener.cone->inner_volume, listener.cone->outer_volume, share);
    cone_lpf = Mix(listener.cone->inner_lpf, listener.cone->outer_lpf, share);
    cone_reverb = Mix(listener.cone->inner_reverb, listener.cone->outer_reverb, share);
  }
  // The direction is negated to look back from the emitter. The angle is doubled to compare with a
  // whole cone: 45 degrees off the front counts as 90. The clamp keeps rounding from taking acos
  // out of its domain.
  const float emitter_angle = 2.0f * std::acos(std::clamp(-Dot(emitter.front, u), -1.0f, 1.0f));
  if (emitter.cone != nullptr) {
    cone_volume *= Mix(emitter.cone->inner_volume, emitter.cone->outer_volume, ConeShare(*emitter.cone, emitter_angle));
  }
  result->emitter_to_listener_angle = emitter_angle;
  result->emitter_to_listener_distance = d;
  if ((flags & kSpatialMatrix) != 0 && result->matrix != nullptr) {
    float volume = 1.0f;
    if (emitter.volume_curve != nullptr) {
      volume = Curve(emitter.volume_curve, nd, 1.0f, 1.0f);
    } else {
      // Full volume up to a scaled distance of 1, then the inverse square: 2 gives 0.25.
      volume = nd <= 1.0f ? 1.0f : 1.0f / (nd * nd);
    }
    volume *= cone_volume;
    // The listener's right hand: its top crossed with its front.
    const float* t = listener.top;
    const float* f = listener.front;
    // With top (0,1,0) and front (0,0,1) this is (1,0,0).
    const float right[3] = {t[1] * f[2] - t[2] * f[1], t[2] * f[0] - t[0] * f[2], t[0] * f[1] - t[1] * f[0]};
    const float base_azimuth = std::atan2(Dot(right, u), Dot(listener.front, u));
    // Halfway inside the inner radius the pan is half as wide.
    const float centre = emitter.inner_radius > 0.0f && d < emitter.inner_radius ? d / emitter.inner_radius : 1.0f;
    const int destinations = std::max(1, result->destination_channels);
    for (int c = 0; c < result->source_channels; ++c) {
      const float azimuth = base_azimuth + (emitter.azimuths != nullptr ? emitter.azimuths[c] : 0.0f);
      const float side = std::sin(azimuth) * centre;  // -1 left .. 1 right
      // Maps -1..1 to 0..pi/2, so the squares of the two gains add up to one: in the centre both
      // are about 0.707.
      const float turn = (side + 1.0f) * kPi / 4.0f;
      float* row = result->matrix + static_cast<size_t>(c) * destinations;
      for (int o = 0; o < destinations; ++o) row[o] = 0.0f;
      row[0] = std::cos(turn) * volume;
      if (destinations > 1) row[1] = std::sin(turn) * volume;
    }
  }
  if ((flags & kSpatialLpfDirect) != 0) {
    result->lpf_direct = std::clamp(Curve(emitter.lpf_direct_curve, nd, 1.0f, 0.75f) - cone_lpf, 0.0f, 1.0f);
  }
  if ((flags & kSpatialLpfReverb) != 0) {
    result->lpf_reverb = std::clamp(Curve(emitter.lpf_reverb_curve, nd, 0.75f, 0.75f) - cone_lpf, 0.0f, 1.0f);
  }
  if ((flags & kSpatialReverb) != 0) {
    result->reverb_level = std::clamp(Curve(emitter.reverb_curve, nd, 1.0f, 1.0f) * cone_reverb, 0.0f, 2.0f);
  }
  if ((flags & kSpatialDoppler) != 0) {
    const float c = instance.speed_of_sound;
    // Keeps the divisor of the Doppler factor above zero.
    const float limit = c * 0.999f;
    const float toward_emitter = std::min(Dot(listener.velocity, u) * emitter.doppler_scaler, limit);
    const float toward_listener = std::min(-Dot(emitter.velocity, u) * emitter.doppler_scaler, limit);
    // At c 340, an emitter approaching at 34 with a scaler of 1 gives 340 / 306, about 1.11.
    result->doppler_factor = (c + std::max(toward_emitter, -limit)) / (c - std::max(toward_listener, -limit));
  }
}

}  // namespace platform
