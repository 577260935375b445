#pragma once
// The MIDI player: Standard MIDI Files kept in numbered slots, one of them playing at a time
// through a FluidSynth synthesizer with a General MIDI sound font (platform/midi/sound_font.h).
//
// The player makes no sound of its own: the sound output's mixer adds its frames
// (MixMidiPlayer) to everything else it mixes, so that the player is heard on whatever output
// runs and in captured sound, and advances exactly as far as the output has played. Positions
// are the song's ticks; the song time of a tick follows the file's tempo map.
//
// Every operation may be called from any thread; the mixer's call renders under the player's
// lock.
#include <cstdint>

namespace platform {

// Starts the player once: finds the sound font and makes the synthesizer. 0 when it runs
// (also when it ran already), -1 when it cannot (no sound font, or the synthesizer fails).
int StartMidiPlayer();
// Ends the player: songs forgotten, synthesizer freed (for tests; the program keeps it).
void EndMidiPlayer();
int IsMidiPlayerStarted();

// Slots: a file image read into a slot (replacing what it held); -1 when the player has not
// started or the image is no Standard MIDI File.
int AddMidiSong(int slot, const void* image, int64_t size);
int DeleteMidiSong(int slot);
void ClearMidiSongs();

enum MidiPlayState : int32_t { kMidiStopped = 0, kMidiPlaying = 1, kMidiPaused = 2 };

// Plays a slot from a song time in milliseconds: every controller, program and tempo before
// that point is applied first. With loop set, the end goes back to the loop marker (controller
// 111; the start when the song has none). The key shift (limited to -24 .. 24 semitones)
// transposes every channel but the percussion channel (10). The sound rises from silence over
// fade_in_ms. -1 for an empty slot or a player that has not started.
int PlayMidiSong(int slot, int loop, int64_t position_ms, int fade_in_ms, int key_shift);
// Stops at once (fade 0) or after fading out over fade_ms; the position returns to 0. A stop
// silences the notes and the reverb with them; a song that reaches its end instead lets its
// last notes and their reverb ring out.
int StopMidiSong(int fade_ms);
// Pause holds the song and its sounding notes where they are; resume goes on from there.
int PauseMidiSong();
int ResumeMidiSong();
// The speed factor (1.0 the file's own tempo; 0, below 0 or not a number holds the position).
void SetMidiTempo(float factor);
// The master volume: 0 unchanged, -127 and below silent, linear in between.
void SetMidiVolume(int volume);
// The synthesizer's own reverb on (as the player starts) or off; the choice stays when the
// synthesizer is made again for another rate. -1 when the synthesizer refuses it.
int SetMidiReverb(int on);

struct MidiPlayerStatus {
  int32_t state;                     // MidiPlayState
  int32_t microseconds_per_quarter;  // the tempo in force (before the speed factor)
  int32_t tick;                      // the position
  int32_t time_ms;                   // the song time of the position
  int32_t loops;                     // times the song went back to its loop point
};
MidiPlayerStatus GetMidiPlayerStatus();

struct MidiSongInfo {
  int32_t division;      // ticks per quarter
  int32_t length_ticks;  // the song's length
  int32_t length_ms;     // its song time
  int32_t loop_tick;     // -1 without a loop marker
  int32_t format;
  int32_t track_count;
  int32_t event_count;
  int32_t tempo_count;
  int32_t first_tempo;   // microseconds per quarter at the start
};
// 0 with the information of a slot; -1 for an empty slot.
int GetMidiSongInfo(int slot, MidiSongInfo* info);

// 1 while the player has anything to render (a song playing or notes dying away).
int IsMidiPlayerSounding();
// Adds frames of the player's sound at the output's rate to interleaved float stereo.
void MixMidiPlayer(float* stereo, int frames, int rate);

}  // namespace platform
