#pragma once
// The 30 reverb presets of the 3D output, in their environment-description form, and their
// conversion to the native reverb parameters that the platform mixer's reverb effect takes.
// Order: 0 Forest, 1 Default, 2 Generic, 3 PaddedCell, 4 Room, 5 Bathroom, 6 LivingRoom,
// 7 StoneRoom, 8 Auditorium, 9 ConcertHall, 10 Cave, 11 Arena, 12 Hangar, 13 CarpetedHallway,
// 14 Hallway, 15 StoneCorridor, 16 Alley, 17 City, 18 Mountains, 19 Quarry, 20 Plain,
// 21 ParkingLot, 22 SewerPipe, 23 Underwater, 24 SmallRoom, 25 MediumRoom, 26 LargeRoom,
// 27 MediumHall, 28 LargeHall, 29 Plate.
#include <cstdint>

#include "platform/audio/reverb_effect.h"

namespace ZiDiv {

inline constexpr int kReverbPresetCount = 30;

struct ReverbEnvironment {
  float wet_dry_mix;
  int32_t room, room_hf;
  float room_rolloff_factor, decay_time, decay_hf_ratio;
  int32_t reflections;
  float reflections_delay;
  int32_t reverb;
  float reverb_delay, diffusion, density, hf_reference;
};

// The native parameters (56 bytes; the older layout is the first 52): the layout the platform
// mixer's reverb effect takes.
using ReverbNative = platform::ReverbParameters;
inline constexpr int kReverbNativeOlderBytes = static_cast<int>(platform::kReverbParametersOlderBytes);

const ReverbEnvironment& ReverbPreset(int index);
ReverbNative ConvertReverbPresetToNative(const ReverbEnvironment& environment);

}  // namespace ZiDiv
