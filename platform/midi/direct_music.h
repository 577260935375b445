#pragma once
// The performance interface of MIDI music: a loader, a performance that plays segments and
// makes the sound output it plays through, and the synthesizer object that lists the ports.
// Segments play through the MIDI player (midi_player.h); the sound output the performance
// makes is the classic buffer output (platform/audio/direct_sound.h), which adds the player's
// music to its own buffers. Our own declarations of the calls the media layer makes; results
// are 0 for success, -1 for failure.
#include <cstdint>
#include <string>

#include "platform/audio/direct_sound.h"

namespace platform {

class DirectMusicSegment;

class DirectMusicLoader {
 public:
  virtual ~DirectMusicLoader() = default;
  // Forgets a segment the loader holds.
  virtual int ReleaseObjectByUnknown(DirectMusicSegment* segment) = 0;
  virtual void Release() = 0;
};

// The default audio paths a performance can be started with: the shared stereo path plays the
// performance's songs with the synthesizer's reverb, the dynamic stereo path without it.
inline constexpr int kAudioPathSharedStereoPlusReverb = 1;
inline constexpr int kAudioPathDynamicStereo = 6;

class DirectMusicPerformance {
 public:
  virtual ~DirectMusicPerformance() = default;
  // Starts the performance on one of the audio paths above: makes the sound output (the
  // classic buffer output at rate, opened on the sound device) and hands it over in
  // direct_sound. -1, with nothing made, for any other audio path or when the output cannot
  // start.
  virtual int InitAudio(const SoftwareMixer& mixer, int rate, int channels, int audio_path,
                        DirectSound** direct_sound) = 0;
  // 0 while the segment plays, 1 when it does not (or was never played here).
  virtual int IsPlaying(DirectMusicSegment* segment) = 0;
  virtual int Stop() = 0;  // every segment
  virtual int StopEx(DirectMusicSegment* segment) = 0;
  virtual int Unload(DirectMusicSegment* segment) = 0;
  virtual int CloseDown() = 0;
  virtual void Release() = 0;
};

struct MidiPortCaps {
  int is_output = 0;
  std::string description;
};

class DirectMusicObject {
 public:
  virtual ~DirectMusicObject() = default;
  // Port number index: 0 with its caps, 1 past the last port.
  virtual int EnumPort(int index, MidiPortCaps* caps) = 0;
  // The object's newer interface (one more reference to release), or null when it has none.
  virtual DirectMusicObject* QueryDirectMusic8() = 0;
  // Drops one reference; the last one deletes the object.
  virtual void Release() = 0;
};

// Each null when the MIDI player cannot start (no sound font, or no synthesizer).
DirectMusicLoader* CreateDirectMusicLoader();
DirectMusicPerformance* CreateDirectMusicPerformance();
DirectMusicObject* CreateDirectMusicObject();

// For tests: with refused nonzero, the synthesizer object has no newer interface.
void RefuseDirectMusic8ForTest(int refused);

}  // namespace platform
