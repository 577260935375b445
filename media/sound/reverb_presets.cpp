/*
 * Holds a constant table of reverb environments and turns an environment into the parameter set of
 * the native reverb. ReverbPreset looks up a row by index, and its result can be passed on to
 * ConvertReverbPresetToNative, which fills a fresh ReverbNative by rescaling levels, fitting
 * delays and diffusion into small integer ranges and adding fixed settings. Neither function
 * changes shared state.
 */
#include "media/sound/reverb_presets.h"

#include <cmath>

namespace ZiDiv {
namespace reverb_presets_detail {

// wet/dry, room, room HF, rolloff, decay time, decay HF ratio, reflections, reflections delay,
// reverb, reverb delay, diffusion, density, HF reference.
const ReverbEnvironment kPresets[kReverbPresetCount] = {
    {100, -1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 79.0f, 100.0f, 5000.0f},     // Forest
    {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f},   // Default
    {100, -1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},     // Generic
    {100, -1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},    // PaddedCell
    {100, -1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},      // Room
    {100, -1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},     // Bathroom
    {100, -1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f},  // LivingRoom
    {100, -1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},       // StoneRoom
    {100, -1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},     // Auditorium
    {100, -1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},      // ConcertHall
    {100, -1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},        // Cave
    {100, -1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},      // Arena
    {100, -1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},    // Hangar
    {100, -1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f, 5000.0f},  // CarpetedHallway
    {100, -1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},     // Hallway
    {100, -1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},     // StoneCorridor
    {100, -1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 30.0f, 100.0f, 5000.0f},       // Alley
    {100, -1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 50.0f, 100.0f, 5000.0f},    // City
    {100, -1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -1434, 0.100f, 27.0f, 100.0f, 5000.0f},   // Mountains
    {100, -1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f},   // Quarry
    {100, -1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -1926, 0.100f, 21.0f, 100.0f, 5000.0f},   // Plain
    {100, -1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},      // ParkingLot
    {100, -1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 80.0f, 60.0f, 5000.0f},       // SewerPipe
    {100, -1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},    // Underwater
    {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},      // SmallRoom
    {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},    // MediumRoom
    {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f},   // LargeRoom
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},    // MediumHall
    {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f},   // LargeHall
    {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},            // Plate
};

}  // namespace reverb_presets_detail

// The index is the row position in kPresets, so reordering rows changes what a given number
// selects. The reference points into the static table and stays valid after the call.
const ReverbEnvironment& ReverbPreset(int index) {
  // An index outside the table selects row 0, the Forest row, and not the row marked Default,
  // which is row 1.
  if (index < 0 || index >= kReverbPresetCount) index = 0;
  return reverb_presets_detail::kPresets[index];
}

ReverbNative ConvertReverbPresetToNative(const ReverbEnvironment& e) {
  ReverbNative n{};
  // From here to disable_late_field the values are fixed and do not depend on e.
  n.rear_delay = 5;
  n.position_left = n.position_right = 6;
  n.position_matrix_left = n.position_matrix_right = 27;
  n.room_size = 100.0f;
  n.low_eq_cutoff = 4;
  n.high_eq_cutoff = 6;
  n.disable_late_field = 0;
  // The four levels are divided by 100 and keep their fraction: a room HF of -454 becomes -4.54.
  n.room_filter_main = static_cast<float>(e.room) / 100.0f;
  n.room_filter_hf = static_cast<float>(e.room_hf) / 100.0f;
  n.reflections_gain = static_cast<float>(e.reflections) / 100.0f;
  n.reverb_gain = static_cast<float>(e.reverb) / 100.0f;
  // The ratio decides which EQ gain is lowered: from 1 up the low one, below 1 the high one. The
  // other stays at 8.
  if (e.decay_hf_ratio >= 1.0f) {
    // The cast truncates toward zero, so a small excess changes nothing: 1.5 gives -0.70, hence 0
    // and gain 8, while 2.0 gives -1.20, hence -1 and gain 7.
    const int i = static_cast<int>(-4.0 * std::log10(e.decay_hf_ratio));
    n.low_eq_gain = static_cast<uint8_t>(i < -8 ? 0 : i < 0 ? i + 8 : 8);
    n.high_eq_gain = 8;
    // Only this branch scales the decay time by the ratio: Cave gets 2.91 * 1.30 = 3.783.
    n.decay_time = e.decay_time * e.decay_hf_ratio;
  } else {
    const int i = static_cast<int>(4.0 * std::log10(e.decay_hf_ratio));
    n.low_eq_gain = 8;
    // Clamped to 0..8 before the narrowing cast, as a negative sum would wrap to a large uint8_t.
    // Hangar's 0.23 gives -2.55, truncated to -2, hence gain 6.
    n.high_eq_gain = static_cast<uint8_t>(i >= 0 ? 8 : i < -8 ? 0 : i + 8);
    n.decay_time = e.decay_time;
  }
  const float reflections = e.reflections_delay * 1000.0f;
  // The result stays within 1..299: Mountains, with 0.300, scales to 300 and is cut to 299.
  n.reflections_delay = reflections >= 300.0f ? 299u : reflections < 1.0f ? 1u : static_cast<uint32_t>(reflections);
  const float reverb = e.reverb_delay * 1000.0f;
  // Capped at 84 while still a float, so a long delay cannot overflow the uint8_t. Forest's 0.088
  // scales to 88 and is stored as 84.
  n.reverb_delay = static_cast<uint8_t>(reverb >= 85.0f ? 84.0f : reverb);
  // Maps 0..100 onto 0..15, dropping the fraction: 79 gives 11.85, stored as 11. Early and late
  // diffusion share the one source value.
  n.early_diffusion = n.late_diffusion = static_cast<uint8_t>(e.diffusion * 15.0f / 100.0f);
  n.density = e.density;
  n.wet_dry_mix = e.wet_dry_mix;
  n.room_filter_freq = e.hf_reference;
  return n;
}

}  // namespace ZiDiv
