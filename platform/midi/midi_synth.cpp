#include "platform/midi/midi_synth.h"

#include <dlfcn.h>

namespace platform {
namespace midi_synth_detail {

// The synthesizer loads a sound font's samples in parallel through its threading runtime when
// that is in the process; its worker threads are not ours to see into (the race checker cannot
// either), and a font loads once: the load runs on the calling thread alone.
void LoadOnThisThreadAlone() {
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

}  // namespace midi_synth_detail

bool OpenMidiSynth(MidiSynth* s, int rate, const std::string& sound_font, bool reverb) {
  // The library reports through its own log; the player reports failures itself.
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
  if (rate <= 0 || sound_font.empty()) return false;
  s->settings = new_fluid_settings();
  if (s->settings == nullptr) return false;
  fluid_settings_setnum(s->settings, "synth.sample-rate", rate);
  // Every call comes under the player's own lock.
  fluid_settings_setint(s->settings, "synth.threadsafe-api", 0);
  // The reverb is the synthesizer's own, with its default room.
  fluid_settings_setint(s->settings, "synth.reverb.active", reverb ? 1 : 0);
  midi_synth_detail::LoadOnThisThreadAlone();
  s->synth = new_fluid_synth(s->settings);
  if (s->synth == nullptr || fluid_synth_sfload(s->synth, sound_font.c_str(), 1) == FLUID_FAILED) {
    CloseMidiSynth(s);
    return false;
  }
  s->rate = rate;
  return true;
}

void CloseMidiSynth(MidiSynth* s) {
  if (s->synth != nullptr) delete_fluid_synth(s->synth);
  if (s->settings != nullptr) delete_fluid_settings(s->settings);
  *s = MidiSynth{};
}

}  // namespace platform
