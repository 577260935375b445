// The 3D calculation of the voice output as a table: distances on the curves, sides and cones,
// the inner radius, Doppler and the low-pass and reverb levels, each against the rule's own
// formula worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/spatial_audio.h"

namespace spatial_audio_test {

constexpr float kPi = 3.14159265358979f;

// One row of the table: where the emitter is and how both sides move, then the results expected.
// The listener stays at the origin, so the position is also the offset between the two.
struct Case {
  const char* what;
  float position[3];
  float velocity[3];
  float listener_velocity[3];
  float left, right;  // the one-channel emitter's matrix row
  float doppler;
  float lpf_direct;
  float reverb;
};

TEST(SpatialAudio, ListenerAndEmitterAsATable) {
  platform::SpatialInstance instance;
  ASSERT_EQ(platform::InitializeSpatialAudio(0x3, 343.5f, &instance), 0);
  EXPECT_EQ(instance.channels, 2);
  ASSERT_EQ(platform::InitializeSpatialAudio(0x4, 343.5f, &instance), -1);  // no front pair
  ASSERT_EQ(platform::InitializeSpatialAudio(0x3F, 343.5f, &instance), 0);
  EXPECT_EQ(instance.channels, 6);
  // Back to two channels: the rows below expect one left and one right entry, and the call before
  // left the instance with six.
  ASSERT_EQ(platform::InitializeSpatialAudio(0x3, 343.5f, &instance), 0);

  // The angles are whole openings, 150 and 330 degrees, so the band runs from 75 to 165 degrees
  // off the front. An emitter at the side is 90 off: (90 - 75) / (165 - 75) = 1/6 of the way from
  // the inner to the outer levels.
  const platform::SpatialCone listener_cone{5 * kPi / 6, 11 * kPi / 6, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
  platform::SpatialListener listener{};
  listener.front[2] = 1;
  listener.top[1] = 1;
  listener.cone = &listener_cone;
  // With both angles zero the outer volume and reverb of 1 hold even in the row behind the
  // listener, where the emitter faces it directly; the inner zeros would silence it.
  const platform::SpatialCone emitter_cone{0, 0, 0, 1, 0, 1, 0, 1};
  const platform::SpatialCurvePoint volume_points[] = {{0, 1}, {1, 0}};
  const platform::SpatialCurvePoint reverb_points[] = {{0, 0.5f}, {0.75f, 1}, {1, 0}};
  const platform::SpatialCurve volume{volume_points, 2};
  const platform::SpatialCurve reverb{reverb_points, 3};

  const float r2 = std::sqrt(0.5f);
  const float side_cone = 1.0f - 0.25f / 6.0f;  // 180 degrees: a sixth into the cone's band
  const float side_lpf = 0.25f / 6.0f;
  // Half the radius on the reverb curve, times the cone's inner reverb level straight ahead.
  const float ahead_reverb = (0.5f + 0.5f / 0.75f * 0.5f) * 0.708f;
  // In the inner-radius row, 1 / 2 = 0.5 of the radius turns the even 45 degree split to 67.5
  // degrees: shares of 0.383 left and 0.924 right, whose squares still add up to 1.
  const std::vector<Case> cases = {
      {"ahead at half the radius", {0, 0, 7}, {}, {}, 0.5f * r2, 0.5f * r2, 1.0f, 0.875f, ahead_reverb},
      {"right", {7, 0, 0}, {}, {}, 0.0f, 0.5f * side_cone, 1.0f, 0.875f - side_lpf,
       (0.5f + 0.5f / 0.75f * 0.5f) * (0.708f + (1.0f - 0.708f) / 6.0f)},
      {"left", {-7, 0, 0}, {}, {}, 0.5f * side_cone, 0.0f, 1.0f, 0.875f - side_lpf,
       (0.5f + 0.5f / 0.75f * 0.5f) * (0.708f + (1.0f - 0.708f) / 6.0f)},
      {"behind, outside the listener's cone", {0, 0, -7}, {}, {}, 0.5f * 0.75f * r2, 0.5f * 0.75f * r2, 1.0f,
       0.875f - 0.25f, 0.5f + 0.5f / 0.75f * 0.5f},
      {"beyond the radius", {0, 0, 28}, {}, {}, 0.0f, 0.0f, 1.0f, 0.75f, 0.0f},
      {"inside the inner radius, to the right: toward the centre", {1, 0, 0}, {}, {},
       std::cos((0.5f + 1.0f) * kPi / 4.0f) * (1.0f - 1.0f / 14.0f) * side_cone,
       std::sin((0.5f + 1.0f) * kPi / 4.0f) * (1.0f - 1.0f / 14.0f) * side_cone, 1.0f,
       1.0f - 0.25f / 14.0f - side_lpf, (0.5f + 0.5f / 0.75f / 14.0f) * (0.708f + (1.0f - 0.708f) / 6.0f)},
      {"an emitter coming closer at 20", {0, 0, 7}, {0, 0, -20}, {}, 0.5f * r2, 0.5f * r2, 343.5f / (343.5f - 20.0f),
       0.875f, ahead_reverb},
      {"a listener moving away at 20", {0, 0, 7}, {}, {0, 0, -20}, 0.5f * r2, 0.5f * r2, (343.5f - 20.0f) / 343.5f,
       0.875f, ahead_reverb},
  };
  for (const Case& c : cases) {
    platform::SpatialEmitter emitter{};
    emitter.cone = &emitter_cone;
    emitter.front[2] = 1;
    emitter.top[1] = 1;
    for (int i = 0; i < 3; ++i) emitter.position[i] = c.position[i], emitter.velocity[i] = c.velocity[i];
    // The listener is shared by the rows, so its velocity is written each time, zeros included;
    // otherwise one row's Doppler would carry into the next.
    for (int i = 0; i < 3; ++i) listener.velocity[i] = c.listener_velocity[i];
    emitter.inner_radius = 2.0f;
    emitter.channel_count = 1;
    emitter.volume_curve = &volume;
    emitter.reverb_curve = &reverb;
    // Distances are divided by this before the curves are read: 7 / 14 = 0.5 gives volume 0.5,
    // while 28 / 14 = 2 lies past the last point and takes its 0.
    emitter.curve_distance_scaler = 14.0f;
    emitter.doppler_scaler = 1.0f;
    // No expected share is negative, so an entry left unwritten fails even in the rows that expect
    // 0.
    float matrix[2] = {-1, -1};
    platform::SpatialResult result{};
    result.matrix = matrix;
    result.source_channels = 1;
    result.destination_channels = 2;
    platform::CalculateSpatialAudio(instance, listener, emitter,
                                    platform::kSpatialMatrix | platform::kSpatialDoppler | platform::kSpatialLpfDirect |
                                        platform::kSpatialLpfReverb | platform::kSpatialReverb,
                                    &result);
    EXPECT_NEAR(matrix[0], c.left, 1e-5f) << c.what;
    EXPECT_NEAR(matrix[1], c.right, 1e-5f) << c.what;
    EXPECT_NEAR(result.doppler_factor, c.doppler, 1e-5f) << c.what;
    EXPECT_NEAR(result.lpf_direct, c.lpf_direct, 1e-5f) << c.what;
    EXPECT_NEAR(result.reverb_level, c.reverb, 1e-5f) << c.what;
  }
}

}  // namespace spatial_audio_test
