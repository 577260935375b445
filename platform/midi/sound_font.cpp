/*
 * Picks a sound font by listing candidate paths, from the environment or a fixed list, and taking
 * the first regular file.
 */
#include "platform/midi/sound_font.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

std::vector<std::string> SoundFontCandidates(const char* environment_value) {
  if (environment_value != nullptr && environment_value[0] != '\0') return {environment_value};
  return {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
          "/usr/share/sounds/sf2/default-GM.sf2"};
}

std::string FindSoundFont(const std::vector<std::string>& candidates) {
  for (const std::string& file : candidates) {
    // With an error_code, a failed lookup returns false instead of throwing, and the search goes
    // on.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return std::string();
}

std::string FindMidiSoundFont() { return FindSoundFont(SoundFontCandidates(std::getenv(kSoundFontVariable))); }

}  // namespace platform
