#pragma once
// The movie runs' parts: movies that ffmpeg makes at test time and its decode of their sound,
// the frame table of the player's own Theora decoder, the demo game that shows a movie as a
// picture, and the check that a captured sound holds a movie's whole track.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/file/stream_functions.h"
#include "media/movie/theora_decoder.h"
#include "tests/app/event_games.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/sound_match.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace ostel_program {

// The data packet of an Ogg Theora movie that shows time frame `frame`, from the player's own
// frame table (ffmpeg's decode holds one picture a packet); -1 when the movie has no such frame.
inline int TheoraPacketOfFrame(const std::filesystem::path& movie, int frame) {
  const std::string path = movie.string();
  const std::u16string wide(path.begin(), path.end());
  ZiDiv::StreamHandle stream = ZiDiv::CallStreamOpen(wide.c_str(), 0, 1, 0);
  if (stream == nullptr) return -1;
  ZiDiv::TheoraDecoder* decoder = ZiDiv::CreateTheoraDecoder(&ZiDiv::GetFileStreamDataOps(), stream, 20, 0, 0);
  const int packet = decoder != nullptr && frame < decoder->frame_count ? decoder->frame_to_packet[frame] : -1;
  ZiDiv::DeleteTheoraDecoder(decoder);
  ZiDiv::CallStreamClose(stream);
  return packet;
}

// The arguments of the picture effect `kind` on picture 1 with the value `a`: for a movie, 18
// pauses it, 19 seeks it to `a` ms and 20 sets its volume to `a`.
inline std::vector<int32_t> MovieEffect(int32_t kind, int32_t a) { return {0 | (kind << 4), 0, 1, 1, a, 0, 0}; }

// Writes into `folder` the demo game that shows the movie file (as "Picture/<file>") at once and
// applies `effects` to it (DemoShowingPicture).
inline void WriteMovieGame(const testsupport::TempFolder& folder, const std::string& file,
                           const std::filesystem::path& movie, const std::vector<std::vector<int32_t>>& effects = {},
                           bool music = true) {
  testsupport::WriteGameFolder(
      folder.path(), DemoShowingPicture(file, testsupport::RunTool("cat '" + movie.string() + "'"), effects, music));
}

// Makes a one-second MP4 movie of 160 x 120 (H.264) with an AAC track of a chirp in each channel,
// so that every stretch of the track is found at one place only; whether ffmpeg made it.
inline bool MakeChirpMovie(const std::filesystem::path& movie) {
  return testsupport::MakeQuietlyWithTool(
      "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=160x120:rate=30:duration=1 -f lavfi -i "
      "'aevalsrc=0.5*sin(2*PI*(200+600*t)*t)|0.3*sin(2*PI*(300+400*t)*t):s=44100:d=1' "
      "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -b:a 192k {out0}",
      {}, {movie});
}

// 32-bit floats, as the bytes hold them.
inline std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// The movie's sound track as ffmpeg decodes it: two channels of 32-bit float at 44,100 Hz,
// interleaved; empty when ffmpeg fails.
inline std::vector<float> DecodedTrack(const std::filesystem::path& movie) {
  bool ok = false;
  const std::string bytes =
      testsupport::ToolOutput("ffmpeg -nostdin -loglevel error -i {in0} -vn -f f32le -ac 2 -ar 44100 -", {movie}, &ok);
  return ok ? Floats(bytes) : std::vector<float>();
}

// Writes into `folder` the demo game without its music that shows a chirp movie ("sound.mp4",
// MakeChirpMovie) as a picture at once; `track` is the movie's sound as ffmpeg decodes it.
inline void WriteChirpMovieGame(const testsupport::TempFolder& folder, std::vector<float>* track) {
  const std::filesystem::path movie = folder.path() / "sound.mp4";
  ASSERT_TRUE(MakeChirpMovie(movie));
  *track = DecodedTrack(movie);
  ASSERT_GT(track->size(), 2u * 40000u);
  WriteMovieGame(folder, "sound.mp4", movie, {}, false);
}

// The captured sound holds the track at full volume (the game's master volume is 100), within a
// bound that covers the two decodes' rounding: nearly all of it, in order, and little else.
inline void ExpectTheTrackHeardWhole(const std::vector<float>& captured, const std::vector<float>& track) {
  const testsupport::SoundMatch match = testsupport::MatchSoundToTrack(captured, track, 1.0f, 4e-4f);
  EXPECT_GE(match.heard, track.size() / 2 * 95 / 100) << "the track was not heard whole";
  EXPECT_GE(match.Share(), 0.95);
  EXPECT_TRUE(match.in_order);
}

}  // namespace ostel_program
