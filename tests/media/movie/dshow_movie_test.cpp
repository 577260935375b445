// Movies through the filter graph into the media layer's own renderer, with the Media Foundation
// path turned off: H.264 in MP4, MPEG-4 and 8-bit paletted video in AVI made by ffmpeg play, every frame picked up
// equals one of ffmpeg's own decoded frames (through the image library's converter) within 2 per
// channel, in order; the frame time of a
// graph without frames; seeking and deleting leave no graph behind.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/core/handle.h"
#include "media/file/archive_reader.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"
#include "media/movie/dshow_movie.h"
#include "media/movie/movie.h"
#include "media/sound/sound_converter.h"
#include "platform/audio/mix_source.h"
#include "platform/dshow/filter_graph.h"
#include "tests/support/archive_writer.h"
#include "tests/support/sound_match.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/media/sound/sound_fixture.h"

namespace dshow_movie_test {

TEST(DirectShowMovieArithmetic, FrameTimeFromTheStopPositionAndFrameCount) {
  struct Case {
    int64_t stop, duration, frames, frame_time;
  } cases[] = {
      {10000000, 10000000, 30, 333333},
      {10010000, 10010000, 30, 333666},
      {10000000, 0, 30, 166666},                      // no duration
      {10000000, 10000000, 0, 166666},                // no frames: no division by zero
      {10000000, 10000000, int64_t{1} << 32, 166666},  // the low 32 bits are 0
      {10000000, 10000000, (int64_t{1} << 32) + 4, 2500000},
  };
  for (const Case& c : cases) EXPECT_EQ(ZiDiv::DirectShowFrameTime(c.stop, c.duration, c.frames), c.frame_time);
}

struct Picked {
  std::vector<std::vector<uint8_t>> pictures;
};
extern Picked* g_picked;
int32_t KeepPicture(ZiDiv::MovieHandleData* m, int32_t) {
  Picked* picked = g_picked;
  const ZiDiv::BASEIMAGE* image = m->image;
  if (image == nullptr || image->pixels == nullptr) return 0;
  std::vector<uint8_t> rows;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = static_cast<const uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch;
    rows.insert(rows.end(), row, row + image->width * 4);
  }
  picked->pictures.push_back(std::move(rows));
  return 0;
}
Picked* g_picked = nullptr;

class GraphMovies : public sound_test::SoundModuleTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ZiDiv::InitializeBaseImageModule();
    ZiDiv::InitializeSoundConvertModule();
    sound_test::SoundModuleTest::SetUp();
    ASSERT_EQ(ZiDiv::InitializeMovieModule(), 0);
    ZiDiv::SetMediaFoundationMoviesOff(1);
  }
  void TearDown() override {
    ZiDiv::SetMediaFoundationMoviesOff(0);
    ZiDiv::TerminateMovieModule();
    sound_test::SoundModuleTest::TearDown();
  }
  testsupport::TempFolder folder_;
};

// The closest of ffmpeg's frames to a picture: its index and the largest channel difference.
std::pair<int, int> Closest(const std::vector<uint8_t>& picture, const std::string& reference, size_t frame_bytes) {
  std::pair<int, int> best{-1, 999};
  for (size_t k = 0; (k + 1) * frame_bytes <= reference.size(); ++k) {
    int worst = 0;
    for (size_t i = 0; i < frame_bytes && worst <= best.second; ++i) {
      if (i % 4 == 3) continue;
      worst = std::max(worst, std::abs(picture[i] - static_cast<uint8_t>(reference[k * frame_bytes + i])));
    }
    if (worst < best.second) best = {static_cast<int>(k), worst};
  }
  return best;
}

TEST_P(GraphMovies, FramesPickedUpWhilePlayingEqualFfmpegsDecodeInOrder) {
  const std::string codec = GetParam();
  const auto path = folder_.path() / (codec == "h264" ? "m.mp4" : "m.avi");
  const std::string encoder = codec == "h264"   ? "libx264 -pix_fmt yuv420p"
                              : codec == "pal8" ? "rawvideo -pix_fmt pal8"  // 8-bit, its palette in the header
                                                : "mpeg4 -q:v 2";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                               "testsrc2=size=160x120:rate=30:duration=0.5 -c:v " + encoder +
                                               " -g 10 {out0}", {}, {path}));
  // ffmpeg's decode as YUV planes (a paletted frame's colours brought to them with the bilinear
  // scaler, as the player's reader does), each frame turned into a picture by the video-range
  // formula in its 14-bit table form (blue, green, red, 255), as the renderer converts the frames
  // it takes.
  const auto raw = folder_.path() / "m.yuv";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -i {in0} -sws_flags bilinear"
                                               " -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {out0}", {path}, {raw}));
  const std::string planes = movie_test::ReadAll(raw);
  std::string reference;
  const size_t yuv_bytes = 160 * 120 * 3 / 2;
  const auto clamp = [](int64_t c) { return static_cast<char>(c < 0 ? 0 : c > 255 ? 255 : c); };
  for (size_t k = 0; (k + 1) * yuv_bytes <= planes.size(); ++k) {
    const auto* y_plane = reinterpret_cast<const uint8_t*>(planes.data()) + k * yuv_bytes;
    const uint8_t* u_plane = y_plane + 160 * 120;
    const uint8_t* v_plane = u_plane + 80 * 60;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        const int64_t l = int64_t{y_plane[y * 160 + x] - 16} * 19070;
        const int64_t u = u_plane[(y / 2) * 80 + x / 2] - 128, v = v_plane[(y / 2) * 80 + x / 2] - 128;
        const char pixel[4] = {clamp((l + u * 33062) >> 14), clamp((l - u * 6406 - v * 13320) >> 14),
                               clamp((l + v * 26148) >> 14), static_cast<char>(255)};
        reference.append(pixel, 4);
      }
    }
  }
  const std::u16string wide = movie_test::Wide(path);
  const int live_before = platform::dshow::LiveGraphCount();
  int32_t width = 0, height = 0;
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, &width, &height, 0);
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ASSERT_NE(m->dshow, nullptr);
  EXPECT_EQ(m->mf, nullptr);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie), 15);
  EXPECT_EQ(ZiDiv::GetMovieFrameTime(movie), 33333);

  Picked picked;
  g_picked = &picked;
  ZiDiv::SetMovieUpdateCallback(movie, KeepPicture, 0);
  // Sought to its start first, as a looping movie is rewound: the frames after a seek are whole
  // (a paletted video keeps its palette).
  ASSERT_EQ(ZiDiv::SeekMovie(movie, 0), 0);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // Poll the way the frame loop does until the movie has ended, the sound output taking 2 ms
  // of frames each time: the graph's clock follows an output driven frame by frame.
  for (int i = 0; i < 3000 && ZiDiv::IsMoviePlaying(movie) == 1; ++i) {
    ZiDiv::UpdateMovieFrame(movie, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Render(88);
  }
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
  ASSERT_GE(picked.pictures.size(), 5u);
  int last = -1;
  for (const auto& picture : picked.pictures) {
    const auto [frame, difference] = Closest(picture, reference, 160 * 120 * 4);
    EXPECT_LE(difference, 2) << "frame " << frame;
    EXPECT_GE(frame, last);
    last = frame;
  }
  EXPECT_GE(last, 12);  // it played to the end

  // Sought back while paused, the position follows at once, and the frame it stands on (200 ms
  // at 30 frames a second: frame 6) is picked up by a later update, when the graph has it: the
  // pause and the seek wait for nothing.
  EXPECT_EQ(ZiDiv::SeekMovie(movie, 200), 0);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 200);
  const auto shows_the_frame_sought = [&] {
    return !picked.pictures.empty() && Closest(picked.pictures.back(), reference, 160 * 120 * 4).first == 6;
  };
  for (int i = 0; i < 1000 && !shows_the_frame_sought(); ++i) {
    ZiDiv::UpdateMovieFrame(movie, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(shows_the_frame_sought());
  EXPECT_LE(Closest(picked.pictures.back(), reference, 160 * 120 * 4).second, 2);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 200);
  ZiDiv::DeleteHandle(movie);
  EXPECT_EQ(platform::dshow::LiveGraphCount(), live_before);
  g_picked = nullptr;
}

// A movie inside an archive is played from a temporary copy named with the member's extension;
// the copy goes with the handle, and a copy the graph refuses goes at once.
class GraphMovieArchive : public GraphMovies {};

TEST_F(GraphMovieArchive, AnArchiveMemberPlaysFromATemporaryCopy) {
  const auto movie_file = folder_.path() / "source.mp4";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                               "testsrc2=size=160x120:rate=30:duration=0.2 -c:v libx264 -pix_fmt yuv420p {out0}",
                                               {}, {movie_file}));
  const std::string bytes = movie_test::ReadAll(movie_file);
  ZiDiv::SetArchiveExtension("vexa");
  ZiDiv::SetArchiveKeyString(nullptr);
  ZiDiv::EnableArchiveAccess(1);
  ZiDiv::ReplaceStreamFunctionsW(nullptr);
  testsupport::WriteArchiveFile(folder_.path() / "Movies.vexa",
                                {{"clip.mp4", testsupport::Bytes(bytes.begin(), bytes.end())},
                                 {"junk.mp4", testsupport::Bytes(4000, 'x')}},
                                testsupport::ArchiveWriteOptions{});
  const auto temporary = folder_.path() / "tmp";
  const movie_test::CopiesFolder copies(temporary);

  const std::u16string clip = movie_test::Wide(folder_.path() / "Movies" / "clip.mp4");
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, clip.c_str(), nullptr, 0, nullptr, nullptr, 0);
  EXPECT_GE(movie, 0);
  if (movie >= 0) {
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    EXPECT_EQ(m->uses_temporary_file, 1);
    std::string copy;
    for (const char16_t* at = m->path_buffer; *at != 0; ++at) copy += static_cast<char>(*at == u'\\' ? u'/' : *at);
    EXPECT_EQ(copy.substr(copy.size() - 4), ".mp4");
    EXPECT_EQ(movie_test::ReadAll(copy), bytes);
    EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie), 6);
    ZiDiv::DeleteHandle(movie);
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
  const std::u16string junk = movie_test::Wide(folder_.path() / "Movies" / "junk.mp4");
  EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, junk.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(std::filesystem::is_empty(temporary));

  ZiDiv::TerminateArchiveTable();
  ZiDiv::SetArchiveExtension(nullptr);
}

TEST_F(GraphMovieArchive, InsideTheGameFolderEveryCopyGoesWithItsMovieOrItsFailedOpen) {
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                               "testsrc2=size=160x120:rate=30:duration=0.2 -c:v libx264 -pix_fmt yuv420p -f mp4 {out0}",
                                               {}, {folder_.path() / "Clip.MP4"}));
  movie_test::ExpectEveryCopyGoesInsideTheGameFolder(folder_.path(), "clip.mp4");
}

// A plain file named in another case than the disk's: the graph's reader does not find it by
// that name, so it plays from a temporary copy the stream functions make, gone with the handle;
// a name that matches no file leaves no copy.
TEST_F(GraphMovieArchive, APlainFileNamedInAnotherCasePlaysFromACopy) {
  const auto on_disk = folder_.path() / "Clip.MP4";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                               "testsrc2=size=160x120:rate=30:duration=0.2 -c:v libx264 -pix_fmt yuv420p -f mp4 {out0}",
                                               {}, {on_disk}));
  const auto temporary = folder_.path() / "tmp";
  const movie_test::CopiesFolder copies(temporary);

  const std::u16string asked = movie_test::Wide(folder_.path() / "clip.mp4");
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, asked.c_str(), nullptr, 0, nullptr, nullptr, 0);
  EXPECT_GE(movie, 0);
  if (movie >= 0) {
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    EXPECT_NE(m->dshow, nullptr);
    EXPECT_EQ(m->uses_temporary_file, 1);
    std::string copy;
    for (const char16_t* at = m->path_buffer; *at != 0; ++at) copy += static_cast<char>(*at == u'\\' ? u'/' : *at);
    EXPECT_EQ(copy.substr(copy.size() - 4), ".mp4");
    EXPECT_EQ(movie_test::ReadAll(copy), movie_test::ReadAll(on_disk));
    EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie), 6);
    ZiDiv::DeleteHandle(movie);
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
  const std::u16string missing = movie_test::Wide(folder_.path() / "clap.mp4");
  EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, missing.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(std::filesystem::is_empty(temporary));

}

// The sound track of a movie played through the graph reaches the sound device: what the output
// mixes while the movie plays (taken 5 ms at a time, as a device takes it) is the
// track, in order, scaled by the movie's volume, and nothing is heard at volume 0.
class GraphMovieSound : public GraphMovies {};

TEST_F(GraphMovieSound, TheTrackIsHeardInOrderAtTheMoviesVolume) {
  const auto path = folder_.path() / "s.avi";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                               "testsrc2=size=160x120:rate=30:duration=0.6 -f lavfi -i "
                                               "'aevalsrc=0.5*sin(2*PI*(200+600*t)*t)|0.3*sin(2*PI*(300+400*t)*t):s=44100:d=0.6' "
                                               "-c:v mpeg4 -q:v 2 -c:a pcm_s16le {out0}", {}, {path}));
  const auto raw = folder_.path() / "s.f32";
  ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -i {in0}"
                                               " -vn -f f32le -ac 2 -ar 44100 {out0}", {path}, {raw}));
  const std::string track_bytes = movie_test::ReadAll(raw);
  std::vector<float> track(track_bytes.size() / sizeof(float));
  std::memcpy(track.data(), track_bytes.data(), track.size() * sizeof(float));
  ASSERT_GT(track.size(), 2u * 20000u);

  struct Case {
    int volume;  // the movie's, 0 .. 10000
    float gain;
  } cases[] = {{10000, 1.0f}, {8800, platform::VolumeGain(-1200)}, {0, 0.0f}};
  const std::u16string wide = movie_test::Wide(path);
  for (const Case& c : cases) {
    const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
    ASSERT_GE(movie, 0);
    ASSERT_NE(ZiDiv::GetMovieRecord(movie)->dshow, nullptr);
    ZiDiv::SetMovieVolume(c.volume, movie);
    ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
    // Each pass takes 5 ms of frames, however long a busy machine held the pass: the graph's
    // clock follows the output driven frame by frame, and each pass waits for the graph's sound.
    std::vector<float> heard;
    int64_t taken = 0, ended_at = -1;
    for (int i = 0; i < 2000 && (ended_at < 0 || taken < ended_at + 4410); ++i) {
      ZiDiv::UpdateMovieFrame(movie, 0);
      if (ended_at < 0 && ZiDiv::IsMoviePlaying(movie) == 0) ended_at = taken;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (const int16_t v : Render(220)) heard.push_back(v / 32767.0f);
      taken += 220;
    }
    ZiDiv::DeleteHandle(movie);
    const testsupport::SoundMatch match = testsupport::MatchSoundToTrack(heard, track, c.gain, 2.5f / 32767.0f);
    if (c.gain == 0.0f) {
      EXPECT_EQ(match.heard, 0u) << "volume " << c.volume;
      continue;
    }
    // The whole track is heard from the first pass after the play on, however late the graph's
    // threads ran: every frame of it that is not silent on a 16-bit output once scaled, and the
    // first of them at its own place.
    const auto silent = [](float l, float r) { return std::lround(l * 32767.0f) == 0 && std::lround(r * 32767.0f) == 0; };
    size_t loud = 0, first_loud = SIZE_MAX, first_heard = SIZE_MAX;
    for (size_t k = 0; k < track.size() / 2; ++k) {
      if (silent(track[2 * k] * c.gain, track[2 * k + 1] * c.gain)) continue;
      ++loud;
      first_loud = std::min(first_loud, k);
    }
    for (size_t k = 0; k < heard.size() / 2 && first_heard == SIZE_MAX; ++k) {
      if (heard[2 * k] != 0.0f || heard[2 * k + 1] != 0.0f) first_heard = k;
    }
    EXPECT_EQ(match.heard, loud) << "volume " << c.volume;
    EXPECT_EQ(first_heard, first_loud) << "volume " << c.volume;
    EXPECT_GE(match.Share(), 0.97) << "volume " << c.volume;
    EXPECT_TRUE(match.in_order) << "volume " << c.volume;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, GraphMovies, testing::Values("h264", "mpeg4", "pal8"));

}  // namespace dshow_movie_test
