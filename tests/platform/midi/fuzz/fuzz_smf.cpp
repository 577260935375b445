// Standard MIDI File images of any shape: the reader takes what it can and never reads outside
// the image; a song it accepts converts between ticks and song time without failing.
#include <cstddef>
#include <cstdint>

#include "platform/midi/smf_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::SmfSong song;
  if (platform::ReadSmfSong(data, size, &song)) {
    const double ms = song.TickToMs(song.length_ticks);
    song.MsToTick(ms);
    song.TempoAt(song.length_ticks / 2.0);
  }
  return 0;
}
