#pragma once
// The synthesizer the MIDI player renders with: FluidSynth at a given rate with the sound font
// loaded, its messages kept off the terminal, its own reverb on or off. The player and its
// benchmark make it the same way.
#include <fluidsynth.h>

#include <string>

namespace platform {

struct MidiSynth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int rate = 0;
};

// False (nothing left allocated) when the synthesizer cannot be made or the font not loaded.
bool OpenMidiSynth(MidiSynth* synth, int rate, const std::string& sound_font, bool reverb);
void CloseMidiSynth(MidiSynth* synth);

}  // namespace platform
