#include "platform/midi/direct_music.h"

#include "platform/midi/midi_player.h"
#include "platform/midi/sound_font.h"

namespace platform {
namespace direct_music_detail {

int g_music8_refused = 0;

class Loader final : public DirectMusicLoader {
 public:
  int ReleaseObjectByUnknown(DirectMusicSegment* segment) override { return segment != nullptr ? 0 : -1; }
  void Release() override { delete this; }
};

class Performance final : public DirectMusicPerformance {
 public:
  int InitAudio(const SoftwareMixer& mixer, int rate, int channels, int audio_path,
                DirectSound** direct_sound) override {
    *direct_sound = nullptr;
    if (started_ || channels <= 0) return -1;
    // The audio path is the synthesizer's effects: the shared path carries its reverb, the
    // dynamic stereo path none.
    int reverb = 0;
    if (audio_path == kAudioPathSharedStereoPlusReverb) reverb = 1;
    else if (audio_path != kAudioPathDynamicStereo) return -1;
    DirectSound* output = CreateDirectSound(mixer);
    if (output == nullptr) return -1;
    if (output->Initialize(rate) != 0 || SetMidiReverb(reverb) != 0) {
      output->Release();
      SetMidiReverb(1);
      return -1;
    }
    started_ = true;
    *direct_sound = output;
    return 0;
  }
  int IsPlaying(DirectMusicSegment* segment) override {
    // A segment is the player's song while it plays; no other kind exists here.
    return segment != nullptr && GetMidiPlayerStatus().state == kMidiPlaying ? 0 : 1;
  }
  int Stop() override { return started_ ? StopMidiSong(0) : -1; }
  int StopEx(DirectMusicSegment* segment) override {
    if (!started_ || segment == nullptr) return -1;
    return StopMidiSong(0);
  }
  int Unload(DirectMusicSegment* segment) override { return segment != nullptr ? 0 : -1; }
  int CloseDown() override {
    // The sequencer that plays once the performance is gone has the synthesizer's reverb.
    if (started_) SetMidiReverb(1);
    started_ = false;
    return 0;
  }
  void Release() override { delete this; }

 private:
  bool started_ = false;
};

class MusicObject final : public DirectMusicObject {
 public:
  int EnumPort(int index, MidiPortCaps* caps) override {
    if (index != 0) return 1;
    // The one port: the software synthesizer playing the sound font.
    caps->is_output = 1;
    caps->description = "FluidSynth " + FindMidiSoundFont();
    return 0;
  }
  // The synthesizer object serves both interfaces.
  DirectMusicObject* QueryDirectMusic8() override {
    if (g_music8_refused != 0) return nullptr;
    ++references_;
    return this;
  }
  void Release() override {
    if (--references_ == 0) delete this;
  }

 private:
  int references_ = 1;
};

}  // namespace direct_music_detail

DirectMusicLoader* CreateDirectMusicLoader() {
  return StartMidiPlayer() == 0 ? new direct_music_detail::Loader : nullptr;
}

DirectMusicPerformance* CreateDirectMusicPerformance() {
  return StartMidiPlayer() == 0 ? new direct_music_detail::Performance : nullptr;
}

DirectMusicObject* CreateDirectMusicObject() {
  return StartMidiPlayer() == 0 ? new direct_music_detail::MusicObject : nullptr;
}

void RefuseDirectMusic8ForTest(int refused) { direct_music_detail::g_music8_refused = refused; }

}  // namespace platform
