#include "engine/game/sound_capture.h"

#include <vector>

#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "platform/audio/manual_output.h"
#include "platform/audio/shared_stream.h"

namespace engine {

bool SoundCapture::Open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (file_ == nullptr) return false;
  // Not clock-driven: only AfterFrame mixes.
  ZiDiv::SetSoundOutputLayout(platform::AudioOutputFormat{2, kRate, 32, 32, 1, kRate / 100}, 0);
  return true;
}

void SoundCapture::AfterFrame() {
  if (file_ == nullptr) return;
  std::vector<float> share(static_cast<size_t>(kFramesPerGameFrame) * 2, 0.0f);
  if (platform::IsManualAudioOutputOpen() != 0) {
    // The streams are filled ahead of what is mixed now, whenever their thread last ran; the
    // sound that other players' threads feed the output (a movie's filter graph) is waited for.
    ZiDiv::UpdateStreamSounds();
    platform::AwaitSharedSoundStreams(kFramesPerGameFrame);
    if (platform::RenderManualAudio(share.data(), kFramesPerGameFrame) != 0) share.assign(share.size(), 0.0f);
  }
  std::fwrite(share.data(), sizeof(float), share.size(), file_.get());
}

}  // namespace engine
