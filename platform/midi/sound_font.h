#pragma once
// Where the MIDI player finds its General MIDI sound font.
//
// OSTEL_MIDI_SOUND_FONT names a file to use instead of any other (when it is set and not empty,
// only that file is tried). Otherwise the first of these that exists: the larger General MIDI
// font Debian's fluid-soundfont-gm installs, the small one of timgm6mb-soundfont, and the
// system's chosen default General MIDI font.
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kSoundFontVariable = "OSTEL_MIDI_SOUND_FONT";

// The files tried, in order, for an environment value (null or empty: not set).
std::vector<std::string> SoundFontCandidates(const char* environment_value);
// The first candidate that is a regular file; empty when none is.
std::string FindSoundFont(const std::vector<std::string>& candidates);
// The sound font this process plays with ("" when none is found).
std::string FindMidiSoundFont();

}  // namespace platform
