#pragma once
// What the map music asks of the sound manager: play a sound by id or by file name, the volume
// each play recorded, and the restart of the music or background-sound volume. The sound
// manager fills it; tests fill it with a recording fake.
#include <cstdint>
#include <string>

namespace engine {

class MapSoundPort {
 public:
  virtual ~MapSoundPort() = default;
  // Loads and plays a file of kind (0 music, 1 background sound); returns the sound id it was
  // given, or -10 when the file was already playing.
  virtual int32_t PlayFile(int32_t kind, int32_t fade, int32_t position, int32_t volume, int32_t tempo,
                           int32_t loop, const std::string& name) = 0;
  virtual void Play(int32_t kind, int32_t sound_id, int32_t fade, int32_t position, int32_t loop) = 0;
  // The volume the last play of kind recorded.
  virtual int32_t RecordedVolume(int32_t kind) = 0;
  // The system state's current volume of kind becomes volume and the playing sound fades from
  // its present level to volume x the master volume of kind / 100.
  virtual void RestartVolume(int32_t kind, int32_t volume) = 0;
};

}  // namespace engine
