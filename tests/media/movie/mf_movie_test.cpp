// Movies through the media framework's source reader: the frame arithmetic as a table; H.264 in
// MP4, MPEG-4 and WMV made by ffmpeg, stepped frame by frame on the injected clock, sought both
// ways and wrapped, each frame equal to ffmpeg's own decode to BGRA within 2 per channel; the
// audio track heard through the framework's sound decoder; a copy into a temporary file for a
// path the reader cannot open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/movie/mf_movie.h"
#include "media/movie/movie.h"
#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "platform/mf/mf_api.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/media/sound/sound_fixture.h"

namespace mf_movie_test {

uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

// What the graph side does on every update: the picture form of the frame due.
int32_t FetchPicture(ZiDiv::MovieHandleData* movie, int32_t) {
  if (movie->mf != nullptr) ZiDiv::FetchMfMovieFrame(movie, 1, 0, 0);
  return 0;
}

TEST(MfMovieArithmetic, FrameTimesCountsSampleFramesDueFramesAndLayouts) {
  struct Rate {
    uint32_t num, den;
    int64_t frame_time;
    uint64_t duration;
    int64_t total;
  };
  const Rate rates[] = {
      {30, 1, 333333, 10000000, 30},
      {30000, 1001, 333666, 10010000, 30},
      {25, 1, 400000, 4000000, 10},
      {24000, 1001, 417083, 5000000, 11},  // 11.988 frames, cut
      {0, 1, 166666, 10000000, 0},         // no rate: the fallback frame time, no frames
      {1, 0, 0, 10000000, 0},              // no denominator: nothing divides by it
  };
  for (const Rate& r : rates) {
    SCOPED_TRACE(testing::Message() << r.num << "/" << r.den);
    EXPECT_EQ(ZiDiv::MfMovieFrameTime(r.num, r.den), r.frame_time);
    EXPECT_EQ(ZiDiv::MfMovieTotalFrames(r.duration, r.num, r.den), r.total);
  }
  struct Sample {
    int64_t time;
    uint32_t num, den;
    int64_t frame;
  };
  // (time + frame time / 4) x floor(rate x 4096) / 40,960,000,000.
  const Sample samples[] = {
      {0, 30, 1, 0},
      {333333, 30, 1, 1},
      {333333 * 29, 30, 1, 29},
      {250000, 30, 1, 0},   // a quarter frame early still counts as its frame...
      {266667, 30, 1, 1},   // ...and past three quarters as the next
      {333667 * 7, 30000, 1001, 7},
      {-83333, 30, 1, 0},
      {-83334, 30, 1, -1},  // before the first frame
      {int64_t{36000} * 10000000, 30, 1, 1080000},  // ten hours in
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.time);
    EXPECT_EQ(ZiDiv::MfMovieSampleFrame(s.time, ZiDiv::MfMovieFrameTime(s.num, s.den), s.num, s.den), s.frame);
  }
  // position x floor(rate x 65536) / 65,536,000,000: 29.97 fps is 1,964,115 / 65,536.
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(1000000, 30, 1), 30);
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(33333, 30, 1), 0);
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(33334, 30, 1), 1);
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(1000000, 30000, 1001), 29);
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(int64_t{3600} * 1000000, 30000, 1001), 107892);  // 1 hour: 107,892.1...
  EXPECT_EQ(ZiDiv::MfMovieDueFrame(-5, 30, 1), 0);

  struct Layout {
    uint32_t w, h, length;
    int index;
    ZiDiv::MfPlaneLayout want;
  };
  const Layout layouts[] = {
      // 640 x 360 with Y rows padded to 384 and chroma rows to 192: the first layout.
      {640, 360, 368640, 0, {640, 384, 320, 192}},
      // Unpadded: the third (the second needs 368 rows).
      {640, 360, 345600, 2, {640, 360, 320, 180}},
      {640, 360, 353280, 1, {640, 368, 320, 184}},
      {320, 240, 115200, 1, {320, 240, 160, 120}},
      {320, 240, 122880, 0, {320, 256, 160, 128}},
      {322, 242, 322 * 242 + 2 * 161 * 121, 4, {322, 242, 161, 121}},
      // Odd sizes: the chroma planes hold the rounded-up halves (32 x 24 for 63 x 47, 3 x 2 for
      // 5 x 3), padded as the even ones are.
      {63, 47, 64 * 64 + 2 * 32 * 32, 0, {64, 64, 32, 32}},
      {63, 47, 64 * 48 + 2 * 32 * 24, 1, {64, 48, 32, 24}},
      {5, 3, 6 * 4 + 2 * 3 * 2, 4, {6, 4, 3, 2}},
      {5, 3, 6 * 4 + 2 * 3 * 2 - 1, -1, {}},
      {640, 360, 345599, -1, {}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.w << "x" << l.h << " " << l.length);
    ZiDiv::MfPlaneLayout got{};
    ASSERT_EQ(ZiDiv::MfMoviePlaneLayout(l.w, l.h, l.length, &got), l.index);
    if (l.index < 0) continue;
    EXPECT_EQ(got.y_pitch, l.want.y_pitch);
    EXPECT_EQ(got.y_rows, l.want.y_rows);
    EXPECT_EQ(got.chroma_pitch, l.want.chroma_pitch);
    EXPECT_EQ(got.chroma_rows, l.want.chroma_rows);
  }
}

class MfMovies : public sound_test::SoundModuleTest {
 protected:
  void SetUp() override {
    ZiDiv::InitializeBaseImageModule();
    ZiDiv::InitializeSoundConvertModule();
    sound_test::SoundModuleTest::SetUp();
    ASSERT_EQ(ZiDiv::InitializeMovieModule(), 0);
    g_now = 1000000;
    ZiDiv::SetMovieMicrosecondSource(FakeClock);
  }
  void TearDown() override {
    ZiDiv::TerminateMovieModule();
    ZiDiv::SetMovieMicrosecondSource(nullptr);
    sound_test::SoundModuleTest::TearDown();
  }
  // A 1 s movie of testsrc2 at 30 fps in the given codec and container, with a sine track when
  // asked for.
  std::filesystem::path Make(const std::string& name, const std::string& codec, double audio_seconds = 0) {
    const auto path = folder_.path() / name;
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=1";
    if (audio_seconds > 0)
      command += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(audio_seconds) +
                 " -c:a aac";
    command += " " + codec + " -g 10 {out0}";
    EXPECT_TRUE(testsupport::MakeQuietlyWithTool(command, {}, {path}));
    return path;
  }
  // ffmpeg's decode of every frame to BGRA.
  std::string Reference(const std::filesystem::path& movie) {
    const auto raw = folder_.path() / (movie.filename().string() + ".bgra");
    EXPECT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -i {in0}"
                                                 " -an -fps_mode passthrough -f rawvideo -pix_fmt bgra {out0}", {movie}, {raw}));
    return movie_test::ReadAll(raw);
  }
  // The largest difference of a blue, green or red byte between the movie's picture and frame
  // k of the reference.
  static int Difference(const ZiDiv::MovieHandleData* m, const std::string& reference, int k) {
    const size_t frame_bytes = 320 * 240 * 4;
    if (reference.size() < frame_bytes * (k + 1)) return 999;
    int worst = 0;
    const auto* pixels = static_cast<const uint8_t*>(m->image->pixels);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int got = pixels[static_cast<size_t>(y) * m->image->pitch + x * 4 + c];
          const int want = static_cast<uint8_t>(reference[frame_bytes * k + (static_cast<size_t>(y) * 320 + x) * 4 + c]);
          worst = std::max(worst, std::abs(got - want));
        }
      }
    }
    return worst;
  }
  testsupport::TempFolder folder_;
};

TEST_F(MfMovies, FramesEqualFfmpegsDecodeWhenSteppedSoughtAndWrapped) {
  struct Case {
    const char* name;
    const char* codec;
  };
  const Case cases[] = {
      {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 2"},
      {"mpeg4.avi", "-c:v mpeg4 -q:v 3"},
      {"wmv.wmv", "-c:v wmv2 -q:v 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Make(c.name, c.codec);
    const std::string reference = Reference(path);
    ASSERT_EQ(reference.size(), 320u * 240 * 4 * 30);
    const std::u16string wide = movie_test::Wide(path);
    int32_t w = 0, h = 0;
    const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, &w, &h, 0);
    ASSERT_GE(movie, 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    ASSERT_NE(m->mf, nullptr);
    EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie), 30);
    EXPECT_EQ(ZiDiv::GetMovieFrameTime(movie), 33333);
    ZiDiv::SetMovieUpdateCallback(movie, FetchPicture, 0);
    // The first frame is there at open.
    EXPECT_LE(Difference(m, reference, 0), 2);
    // Played frame by frame: each update a frame later gives the next frame.
    ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
    for (int k = 1; k < 30; ++k) {
      g_now += 33334;
      ZiDiv::UpdateMovieFrame(movie, 0);
      ASSERT_LE(Difference(m, reference, k), 2) << "frame " << k;
    }
    // Past the end the last frame holds and a movie without audio stops.
    g_now += 200000;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_LE(Difference(m, reference, 29), 2);
    EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
    // Seeks both ways, while stopped: the frame of the time asked for.
    for (int ms : {500, 100, 966, 0, 733}) {
      SCOPED_TRACE(ms);
      ASSERT_EQ(ZiDiv::SeekMovie(movie, ms), 0);
      ZiDiv::UpdateMovieFrame(movie, 0);
      EXPECT_LE(Difference(m, reference, ms * 30 / 1000), 2);
      EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), ms * 30 / 1000 * 1000 / 30);
    }
    EXPECT_EQ(ZiDiv::SeekMovie(movie, 1000), -1);  // frame 30 is past the last
    // Looping: from frame 25, 10 frames later is frame 5 of the next round.
    ASSERT_EQ(ZiDiv::SeekMovie(movie, 834), 0);
    ASSERT_EQ(ZiDiv::PlayMovie(movie, 3, 0), 0);
    g_now += 333334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_LE(Difference(m, reference, 5), 2);
    EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 1);
    g_now += 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_LE(Difference(m, reference, 6), 2);
    ZiDiv::DeleteHandle(movie);
  }
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

TEST_F(MfMovies, TheAudioTrackPlaysThroughTheFrameworkAndGoesWithTheMovie) {
  const auto path = Make("sound.mp4", "-c:v libx264 -pix_fmt yuv420p", 0.6);
  const std::u16string wide = movie_test::Wide(path);
  ZiDiv::HandleManager* sounds = ZiDiv::GetHandleManager(ZiDiv::HandleType::Sound);
  const int sounds_before = sounds->count;
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(sounds->count, sounds_before + 1);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // The sine plays: the output is not silent.
  const std::vector<int16_t> out = Render(4410);
  int loudest = 0;
  for (int16_t v : out) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  EXPECT_GT(loudest, 1000);
  // On its last frame the movie waits while its audio plays, and stops once it has ended.
  const int32_t audio = ZiDiv::GetMfMovieAudio(ZiDiv::GetMovieRecord(movie));
  ASSERT_GT(audio, 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(audio), 1);
  g_now += 2000000;
  ZiDiv::UpdateMovieFrame(movie, 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 1);
  ZiDiv::StopSoundHandle(audio, 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
  ZiDiv::DeleteHandle(movie);
  EXPECT_EQ(sounds->count, sounds_before);
}

// A movie opened through the framework inside a load on a loader thread, while one load runs at
// a time, loads its audio track inside that load: the open comes back with the sound ready.
TEST_F(MfMovies, OnALoaderThreadWithOneLoadAtATimeTheAudioLoadsInsideTheMoviesLoad) {
  const std::u16string wide = movie_test::Wide(Make("loaded.mp4", "-c:v libx264 -pix_fmt yuv420p", 0.6));
  movie_test::LoaderThreadOpens loader;
  bool ended = false;
  const int32_t movie = loader.Open(&wide, nullptr, &ended);
  EXPECT_TRUE(ended) << "the open waited for a load queued behind its own";
  ASSERT_GE(movie, 0);
  const int32_t audio = ZiDiv::GetMfMovieAudio(ZiDiv::GetMovieRecord(movie));
  ASSERT_GT(audio, 0);
  EXPECT_EQ(ZiDiv::IsHandleAsyncLoading(audio), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(audio), 44100);
  ZiDiv::DeleteHandle(movie);
  EXPECT_EQ(ZiDiv::GetHandleRecord(audio), nullptr);
}

// The audio goes with the movie: a seek while playing moves it to the frame's time and plays it
// on, a pause stops it, the volume reaches it clamped to 0..10000, and it outlives a deletion of
// every sound.
TEST_F(MfMovies, SeeksMoveTheAudioPauseStopsItTheVolumeReachesItClampedAndDeleteAllKeepsIt) {
  const auto path = Make("seek.mp4", "-c:v libx264 -pix_fmt yuv420p", 1.0);
  const std::u16string wide = movie_test::Wide(path);
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  const int32_t audio = ZiDiv::GetMfMovieAudio(ZiDiv::GetMovieRecord(movie));
  ASSERT_GT(audio, 0);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // 500 ms is frame 15, whose time is 500,000 microseconds.
  ASSERT_EQ(ZiDiv::SeekMovie(movie, 500), 0);
  EXPECT_EQ(ZiDiv::GetSoundPositionMs(audio), 500);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(audio), 1);
  ASSERT_EQ(ZiDiv::PauseMovie(movie, 0), 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(audio), 0);
  // The sound's own volume setter is the reference for each clamped value.
  for (const int asked : {20000, 5000, -5}) {
    SCOPED_TRACE(asked);
    ASSERT_EQ(ZiDiv::SetMovieVolume(asked, movie), 0);
    const int got = ZiDiv::GetSoundChannelVolume(0, audio);
    ZiDiv::SetSoundVolumeDirect(asked > 10000 ? 10000 : asked < 0 ? 0 : asked, audio);
    EXPECT_EQ(got, ZiDiv::GetSoundChannelVolume(0, audio));
    ZiDiv::SetSoundVolumeDirect(7777, audio);
    EXPECT_NE(got, ZiDiv::GetSoundChannelVolume(0, audio));
  }
  // The track is the movie's: a deletion of every sound leaves it.
  ZiDiv::DeleteAllSoundHandles();
  EXPECT_EQ(ZiDiv::GetMfMovieAudio(ZiDiv::GetMovieRecord(movie)), audio);
  EXPECT_GT(ZiDiv::GetSoundFrequency(audio), 0);
  ZiDiv::DeleteHandle(movie);
}

TEST_F(MfMovies, APathTheReaderCannotOpenIsCopiedToATemporaryFileAndJunkFailsLeavingNothing) {
  const int allocations = ZiDiv::GetTrackedAllocCount();
  // The stream functions find a name whatever its case; the reader takes it only as written.
  const auto path = Make("movie.mp4", "-c:v libx264 -pix_fmt yuv420p");
  const std::string reference = Reference(path);
  const std::u16string wide = movie_test::Wide(folder_.path() / "MOVIE.MP4");
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  EXPECT_EQ(m->uses_temporary_file, 1);
  std::string copy;
  for (const char16_t* at = m->path_buffer; *at != 0; ++at) copy += static_cast<char>(*at == u'\\' ? u'/' : *at);
  EXPECT_NE(copy.find(folder_.path().string()), 0u);  // elsewhere than the game's file
  EXPECT_EQ(movie_test::ReadAll(copy), movie_test::ReadAll(path));
  EXPECT_LE(Difference(m, reference, 0), 2);
  ZiDiv::DeleteHandle(movie);
  EXPECT_FALSE(std::filesystem::exists(copy));
  // Junk fails both ways and leaves no handle, no block and no temporary copy.
  const auto junk = folder_.Write("junk.mp4", std::string(5000, 'x'));
  const std::u16string junk_wide = movie_test::Wide(folder_.path() / "JUNK.mp4");
  EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, junk_wide.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Movie)->count, 0);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), allocations);
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

// The default path (the reader, then the filter graph when the reader refuses).
TEST_F(MfMovies, InsideTheGameFolderEveryCopyGoesWithItsMovieOrItsFailedOpen) {
  Make("movie.mp4", "-c:v libx264 -pix_fmt yuv420p");
  movie_test::ExpectEveryCopyGoesInsideTheGameFolder(folder_.path(), "MOVIE.MP4");
}

TEST_F(MfMovies, TheRateScalesTheClockAndTheAudioFrequency) {
  const auto path = Make("rate.mp4", "-c:v libx264 -pix_fmt yuv420p", 1.0);
  const std::string reference = Reference(path);
  const std::u16string wide = movie_test::Wide(path);
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ZiDiv::SetMovieUpdateCallback(movie, FetchPicture, 0);
  const int32_t audio = ZiDiv::GetMfMovieAudio(m);
  ASSERT_GT(audio, 0);
  const int frequency = ZiDiv::GetSoundFrequency(audio);
  ASSERT_EQ(ZiDiv::SetMoviePlayRate(movie, 0.5), 0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(audio), frequency / 2);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // At half speed 400 ms of clock are 200 ms of movie: frame 6 (16.16 truncation of 0.5 is
  // exact).
  g_now += 400000;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_LE(Difference(m, reference, 6), 2);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), 200);
  ZiDiv::DeleteHandle(movie);
}

// The frame shown after each clock step: a lag of one frame or of three or more goes to the
// frame due; a lag of exactly two goes one frame on (the time since the last change never lets
// two frames go at once), so a game updating at half the movie's rate sees it step one, then
// three. (Asking for the play time runs the pickup once more, so it is not asked here.)
TEST_F(MfMovies, ALagOfExactlyTwoFramesStepsOneFrame) {
  const auto path = Make("lag.mp4", "-c:v libx264 -pix_fmt yuv420p");
  const std::string reference = Reference(path);
  const std::u16string wide = movie_test::Wide(path);
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ASSERT_NE(m->mf, nullptr);
  ZiDiv::SetMovieUpdateCallback(movie, FetchPicture, 0);
  ASSERT_EQ(ZiDiv::PlayMovie(movie, 1, 0), 0);
  // At 30 frames a second frame k is due from k x 33,333.3 microseconds on.
  const struct {
    const char* name;
    int64_t step;  // microseconds of clock
    int due;
    int shown;
  } steps[] = {
      {"lag of two", 66667, 2, 1},
      {"lag of two again", 33334, 3, 2},
      {"lag of three", 66667, 5, 5},
      {"lag of one", 33334, 6, 6},
      {"lag of two a third time", 66667, 8, 7},
      {"lag of four", 100000, 11, 11},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    g_now += s.step;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_LE(Difference(m, reference, s.shown), 2);
    if (s.shown != s.due) EXPECT_GT(Difference(m, reference, s.due), 2) << "the frame due is another picture";
  }
  ZiDiv::DeleteHandle(movie);
}

TEST_F(MfMovies, StillAndAnimatedPicturesAreNoMovies) {
  for (const char* name : {"still.png", "still.jpg", "moving.gif", "still.bmp"}) {
    SCOPED_TRACE(name);
    const auto path = folder_.path() / name;
    ASSERT_TRUE(testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=0.3 " +
                                                 std::string(std::string(name).find("gif") != std::string::npos ? "" : "-frames:v 1 ") +
                                                 "{out0}", {}, {path}));
    const std::u16string wide = movie_test::Wide(path);
    EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
  }
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Movie)->count, 0);
  EXPECT_EQ(platform::mf::LiveObjectCount(), 0);
}

}  // namespace mf_movie_test
