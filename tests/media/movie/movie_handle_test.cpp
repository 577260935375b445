// Movie handles over the injected microsecond source: the 16.16 clock, the audio rules, the end
// of a movie, pause and resume of all, seeks, and the open order's failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/movie/movie.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"
#include "media/sound/sound.h"
#include "media/sound/sound_converter.h"
#include "platform/dshow/filter_graph.h"
#include "media/window/media_modules.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/movie/movie_fixture.h"
#include "tests/media/sound/sound_fixture.h"

namespace {

uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

int g_callbacks = 0;
int32_t CountCallback(ZiDiv::MovieHandleData*, int32_t user) {
  g_callbacks += user;
  return 0;
}

class MovieHandles : public sound_test::SoundModuleTest {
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
  int32_t Open(const movie_test::TheoraMovieShape& shape, const char* name = "movie.ogv") {
    const auto path = folder_.path() / name;
    if (!movie_test::MakeTheoraMovie(path, shape)) return -1;
    const std::u16string wide = movie_test::Wide(path);
    int32_t w = 0, h = 0;
    const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, &w, &h, 0);
    if (movie >= 0) {
      EXPECT_EQ(w, shape.width);
      EXPECT_EQ(h, shape.height);
    }
    return movie;
  }
  static int Frame(int32_t movie) {
    return ZiDiv::GetTheoraCurrentFrame(ZiDiv::GetMovieRecord(movie)->theora);
  }
  testsupport::TempFolder folder_;
};

// The frame due at t microseconds of a 30 fps movie: t x (30 x 65536) / 65,536,000,000.
int64_t Due30(int64_t t) { return t * (30 * 65536) / 65536000000LL; }

TEST_F(MovieHandles, TheClockAdvancesByElapsedTimeScaledInFixedPoint) {
  const int32_t movie = Open({320, 240, 30, 24, 0, 5});
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  EXPECT_EQ(m->total_frames >= 24, true);
  EXPECT_EQ(m->total_time_ms, static_cast<int>(1000.0 / 30 * m->total_frames));
  EXPECT_EQ(m->audio, -1);
  EXPECT_EQ(ZiDiv::GetMovieFrameTime(movie), 33333);
  EXPECT_EQ(ZiDiv::PlayMovie(movie, 3, 0), 0);
  // Rate 1: exactly the elapsed time.
  g_now += 123457;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->position, 123457);
  EXPECT_EQ(Frame(movie), Due30(123457));
  // Rate 0.5: half, truncated in 16.16.
  ZiDiv::SetMoviePlayRate(movie, 0.5);
  g_now += 100001;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->position, 123457 + 100001LL * 32768 / 65536);
  // A rate whose 16.16 form truncates: 1/3.
  ZiDiv::SetMoviePlayRate(movie, 1.0 / 3.0);
  const int64_t before = m->position;
  g_now += 999999;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->position, before + 999999LL * 21845 / 65536);
  // The loop bit wraps the frame number.
  ZiDiv::SetMoviePlayRate(movie, 1.0);
  g_now += 1000000;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Frame(movie), Due30(m->position) % m->total_frames);
  EXPECT_EQ(ZiDiv::GetMoviePlayTime(movie), static_cast<int>(Frame(movie) * 1000.0 / 30));
}

TEST_F(MovieHandles, AMovieWithoutAudioStopsOnItsLastFrame) {
  const int32_t movie = Open({320, 240, 30, 12, 0, 5});
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ZiDiv::PlayMovie(movie, 1, 0);
  g_now += 5000000;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Frame(movie), m->total_frames - 1);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
  EXPECT_EQ(m->stopped, 1);
  // Playing again starts from the last frame: it ends at once.
  ZiDiv::PlayMovie(movie, 1, 0);
  g_now += 10;
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
}

TEST_F(MovieHandles, TheLastFrameHoldsUntilTheAudioEnds) {
  const int32_t movie = Open({320, 240, 30, 12, 2.0, 5});
  ASSERT_GE(movie, 0);
  ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
  ASSERT_GE(m->audio, 0);
  EXPECT_EQ(m->audio_loops_itself, 1) << m->audio_length_ms << " " << m->total_time_ms;
  EXPECT_EQ(m->audio_frequency, 44100);
  // Volume and rate reach the audio track.
  ZiDiv::SetMovieVolume(10000, movie);
  const int loud = ZiDiv::GetSoundChannelVolume(0, m->audio);
  ZiDiv::SetMovieVolume(4000, movie);
  const int soft = ZiDiv::GetSoundChannelVolume(0, m->audio);
  EXPECT_LT(soft, loud);
  ZiDiv::SetSoundVolumeDirect(4000, m->audio);
  EXPECT_EQ(ZiDiv::GetSoundChannelVolume(0, m->audio), soft);
  ZiDiv::SetMoviePlayRate(movie, 0.5);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(m->audio), 22050);
  ZiDiv::SetMoviePlayRate(movie, 1.0);
  EXPECT_EQ(ZiDiv::GetSoundFrequency(m->audio), 44100);
  ZiDiv::PlayMovie(movie, 1, 0);
  EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 1);
  g_now += 5000000;
  ZiDiv::UpdateMovieFrame(movie, 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Frame(movie), m->total_frames - 1);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 1);
  ZiDiv::StopSoundHandle(m->audio, 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), 0);
}

TEST_F(MovieHandles, ALoopRestartsAShorterAudioOnEveryWrapAndNeverALongerOne) {
  struct Case {
    double audio_seconds;
    int loops_itself;
  };
  int n = 0;
  for (const Case& c : {Case{0.2, 0}, Case{3.0, 1}}) {
    SCOPED_TRACE(c.audio_seconds);
    const int32_t movie = Open({320, 240, 30, 12, c.audio_seconds, 5}, n++ == 0 ? "a.ogv" : "b.ogv");
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    EXPECT_EQ(m->audio_loops_itself, c.loops_itself);
    ZiDiv::PlayMovie(movie, 3, 0);
    g_now += 300000;  // frame 9
    ZiDiv::UpdateMovieFrame(movie, 0);
    Render(4410);     // 100 ms of sound
    const int64_t played = ZiDiv::GetSoundPositionMs(m->audio);
    EXPECT_GT(played, 0);
    g_now += 200000;  // frame 15: wrapped to 3
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(Frame(movie), 15 % m->total_frames);
    if (c.loops_itself == 0) {
      EXPECT_EQ(ZiDiv::GetSoundPositionMs(m->audio), 0);
    } else {
      EXPECT_EQ(ZiDiv::GetSoundPositionMs(m->audio), played);
    }
    ZiDiv::DeleteHandle(movie);
  }
}

TEST_F(MovieHandles, SeeksPauseAndResumeOfAll) {
  const int32_t a = Open({320, 240, 30, 12, 0, 5}, "a.ogv");
  const int32_t b = Open({320, 240, 30, 12, 0, 5}, "b.ogv");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ZiDiv::MovieHandleData* ma = ZiDiv::GetMovieRecord(a);
  // Resume-only on a movie never played does nothing.
  ZiDiv::PlayMovie(a, -1, 1);
  EXPECT_EQ(ma->stopped, 1);
  // Seeks at or beyond the end refuse and change nothing.
  EXPECT_EQ(ZiDiv::SeekMovie(a, ma->total_time_ms), -1);
  EXPECT_EQ(ZiDiv::SeekMovie(a, ma->total_time_ms + 1000), -1);
  EXPECT_EQ(Frame(a), 0);
  EXPECT_EQ(ZiDiv::SeekMovie(a, 250), 0);
  EXPECT_EQ(Frame(a), 7);
  EXPECT_EQ(ma->position, static_cast<int64_t>(7 * 1000000.0 / 30));
  EXPECT_EQ(ZiDiv::SeekMovie(a, 40), 0);
  EXPECT_EQ(Frame(a), 1);
  ZiDiv::PlayMovie(a, 2, 0);
  ZiDiv::PlayMovie(b, 2, 0);
  ZiDiv::PauseMovie(b, 0);
  EXPECT_EQ(ZiDiv::PauseAllMovies(), 0);
  EXPECT_EQ(ma->stopped, 1);
  EXPECT_EQ(ma->playing, 1);
  const int frame = Frame(a);
  g_now += 100000;  // time while deactivated does not move the movie
  ZiDiv::UpdateMovieFrame(a, 0);
  EXPECT_EQ(Frame(a), frame);
  EXPECT_EQ(ZiDiv::ResumeAllMovies(), 0);
  EXPECT_EQ(ma->stopped, 0);
  EXPECT_EQ(ZiDiv::GetMovieRecord(b)->stopped, 1);
  EXPECT_EQ(ZiDiv::GetMovieRecord(b)->play_type, 2);
  g_now += 100000;
  ZiDiv::UpdateMovieFrame(a, 0);
  EXPECT_EQ(Frame(a), frame + 3);
}

// A movie paused with its play request kept (by the game, or by the window losing the
// activation) and then sought stays silent: its sound moves to the time sought and is heard from
// there only once the movie runs again. A running movie's sound restarts at the time sought.
TEST_F(MovieHandles, ASeekWhilePausedKeepsTheSoundSilentUntilTheMovieRunsAgain) {
  struct Case {
    const char* name;
    void (*pause)(int32_t movie);
    void (*resume)(int32_t movie);
  } cases[] = {
      {"paused keeping the play request", [](int32_t movie) { ZiDiv::PauseMovie(movie, 1); },
       [](int32_t movie) { ZiDiv::PlayMovie(movie, -1, 1); }},
      {"window deactivated", [](int32_t) { ZiDiv::PauseAllMovies(); }, [](int32_t) { ZiDiv::ResumeAllMovies(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t movie = Open({320, 240, 30, 30, 1.0, 5}, n++ == 0 ? "a.ogv" : "b.ogv");
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    ASSERT_GE(m->audio, 0);
    ZiDiv::PlayMovie(movie, 1, 0);
    ASSERT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 1);
    c.pause(movie);
    ASSERT_EQ(m->stopped, 1);
    ASSERT_EQ(m->playing, 1);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 0);
    EXPECT_EQ(ZiDiv::SeekMovie(movie, 500), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 0);
    EXPECT_EQ(ZiDiv::GetSoundPositionMs(m->audio), 500);
    c.resume(movie);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 1);
    EXPECT_EQ(ZiDiv::GetSoundPositionMs(m->audio), 500);
    // Running, a seek restarts the sound at the time sought.
    EXPECT_EQ(ZiDiv::SeekMovie(movie, 200), 0);
    EXPECT_EQ(ZiDiv::IsSoundHandlePlaying(m->audio), 1);
    EXPECT_EQ(ZiDiv::GetSoundPositionMs(m->audio), 200);
    ZiDiv::DeleteHandle(movie);
  }
}

// A movie without audio whose clock rests inside its last frame over two updates: played once,
// it ends there; with the loop bit (with or without the background bit) it keeps running and
// wraps to the frame due once the clock passes its end. 13 frames at 30 fps.
TEST_F(MovieHandles, OnlyAMovieWithoutTheLoopBitEndsOnItsLastFrame) {
  struct Case {
    const char* name;
    int play_type;
    bool ends;
  };
  const Case cases[] = {{"once in the background", 1, true}, {"loop in the background", 3, false}, {"loop", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t movie = Open({320, 240, 30, 13, 0, 5});
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    ASSERT_EQ(m->audio, -1);
    const int64_t total = m->total_frames;
    ASSERT_GE(total, 2);
    ASSERT_EQ(ZiDiv::PlayMovie(movie, c.play_type, 0), 0);
    // Into the last frame, then a millisecond later still inside it.
    const int64_t last = (total - 1) * 33334 + 10;
    ASSERT_EQ(Due30(last), total - 1);
    ASSERT_EQ(Due30(last + 1000), total - 1);
    g_now += last;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(Frame(movie), total - 1);
    g_now += 1000;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(Frame(movie), total - 1);
    EXPECT_EQ(ZiDiv::IsMoviePlaying(movie), c.ends ? 0 : 1);
    EXPECT_EQ(m->stopped, c.ends ? 1 : 0);
    // Two frames past the end: a running loop wraps to frame 1; an ended movie stays.
    g_now += 2 * 33334;
    ZiDiv::UpdateMovieFrame(movie, 0);
    EXPECT_EQ(Frame(movie), c.ends ? total - 1 : Due30(last + 1000 + 2 * 33334) % total);
    ZiDiv::DeleteHandle(movie);
  }
}

TEST_F(MovieHandles, TheCallbackRunsOnEveryUpdateAlsoWhileStopped) {
  const int32_t movie = Open({320, 240, 30, 12, 0, 5});
  ASSERT_GE(movie, 0);
  g_callbacks = 0;
  ZiDiv::SetMovieUpdateCallback(movie, CountCallback, 5);
  ZiDiv::UpdateMovieFrame(movie, 0);
  ZiDiv::UpdateMovieFrame(movie, 0);
  EXPECT_EQ(g_callbacks, 10);
  EXPECT_EQ(ZiDiv::UpdateMovieFrame(movie + 1, 0), -1);
  EXPECT_EQ(ZiDiv::GetMovieRecord(movie + 1), nullptr);
}

// A device that keeps decode surfaces: a Theora movie's surface marked lost with its movie
// handle (as the devices do before they let their textures go) goes at once and is made again
// when next asked for; other handles are refused.
int g_surfaces_made = 0, g_surfaces_released = 0;
const ZiDiv::MovieSurfaceDevice kCountingSurfaces{
    [](int, int) -> void* {
      ++g_surfaces_made;
      return new int(0);
    },
    [](void* surface, const uint8_t*, int, int, int) {
      ++*static_cast<int*>(surface);
      return 0;
    },
    [](void* surface) {
      ++g_surfaces_released;
      delete static_cast<int*>(surface);
    }};

TEST_F(MovieHandles, AMovieMarkedLostLetsItsSurfaceGoAndMakesItAgainWhenAsked) {
  g_surfaces_made = g_surfaces_released = 0;
  ZiDiv::SetMovieSurfaceDevice(&kCountingSurfaces);
  const int32_t movie = Open({320, 240, 30, 12, 0, 5});
  ASSERT_GE(movie, 0);
  ZiDiv::TheoraDecoder* decoder = ZiDiv::GetMovieRecord(movie)->theora;
  EXPECT_EQ(g_surfaces_made, 1);
  ASSERT_NE(ZiDiv::GetTheoraDecodeSurface(decoder), nullptr);
  EXPECT_EQ(ZiDiv::MarkMovieSurfaceLost(movie), 0);
  EXPECT_EQ(g_surfaces_released, 1);
  EXPECT_EQ(ZiDiv::MarkMovieSurfaceLost(movie + 1), -1);
  void* again = ZiDiv::GetTheoraDecodeSurface(decoder);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(g_surfaces_made, 2);
  ASSERT_EQ(ZiDiv::UpdateTheoraFrameImage(decoder, 0, 0, 1, 0), 1);
  EXPECT_EQ(*static_cast<int*>(again), 1);  // the frame written into the new surface
  ZiDiv::DeleteHandle(movie);
  EXPECT_EQ(g_surfaces_released, 2);
  ZiDiv::SetMovieSurfaceDevice(nullptr);
}

TEST_F(MovieHandles, DeletingAMovieDeletesItsAudioAsASound) {
  const int32_t movie = Open({320, 240, 30, 12, 1.0, 5});
  ASSERT_GE(movie, 0);
  const int32_t audio = ZiDiv::GetMovieRecord(movie)->audio;
  ASSERT_GE(audio, 0);
  ZiDiv::DeleteHandle(movie);
  EXPECT_EQ(ZiDiv::GetHandleRecord(audio), nullptr);
}

TEST_F(MovieHandles, AFileNoPathTakesFailsAndLeavesNothing) {
  const int before_allocations = ZiDiv::GetTrackedAllocCount();
  struct Case {
    const char* name;
    std::string bytes;
  };
  for (const Case& c : {Case{"junk.mp4", std::string(5000, 'x')}, Case{"short.ogv", std::string("OggS")}}) {
    SCOPED_TRACE(c.name);
    const auto path = folder_.Write(c.name, c.bytes);
    const std::u16string wide = movie_test::Wide(path);
    // The filter graph refuses the file, or cannot be made at all: each logs its own line
    // before the movie module's.
    for (const bool graphs : {true, false}) {
      platform::dshow::RefuseFilterGraphs(!graphs);
      log_folder::LogFolder log;
      ZiDiv::SetLogFileEnabled(1);
      EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
      ZiDiv::SetLogFileEnabled(0);
      platform::dshow::RefuseFilterGraphs(false);
      const std::string text = log.Read();
      const size_t platform =
          text.find(graphs ? "Movie File Open Error : " + path.string() : "CoCreateInstance Error : CLSID_FilterGraph");
      EXPECT_NE(platform, std::string::npos) << text;
      EXPECT_GT(text.find("ムービーファイルオープン処理時にエラーが発生しました"), platform) << text;
      // The movie module's line is the last write and is left open: no line end follows it.
      const std::string failed = "ムービーファイルオープン処理時にエラーが発生しました";
      EXPECT_EQ(text.substr(std::min(text.find(failed), text.size())), failed);
    }
    {
      // A movie held in memory can only be Theora.
      log_folder::LogFolder log;
      ZiDiv::SetLogFileEnabled(1);
      EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, nullptr, c.bytes.data(), static_cast<int64_t>(c.bytes.size()),
                                         nullptr, nullptr, 0),
                -1);
      ZiDiv::SetLogFileEnabled(0);
      const std::string text = log.Read();
      EXPECT_NE(text.find("ムービーファイルオープン処理時に失敗しました"), std::string::npos) << text;
      const std::string failed = "ムービーファイルオープン処理時に失敗しました";
      EXPECT_EQ(text.substr(std::min(text.find(failed), text.size())), failed);
      EXPECT_EQ(text.find("CoCreateInstance"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Movie)->count, 0);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), before_allocations);
}

TEST_F(MovieHandles, AMovieHeldInMemoryPlaysToo) {
  const auto path = folder_.path() / "m.ogv";
  ASSERT_TRUE(movie_test::MakeTheoraMovie(path, {160, 120, 30, 12, 0, 5}));
  const std::string bytes = movie_test::ReadAll(path);
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, nullptr, bytes.data(),
                                                 static_cast<int64_t>(bytes.size()), nullptr, nullptr, 0);
  ASSERT_GE(movie, 0);
  EXPECT_EQ(ZiDiv::GetMovieTotalFrames(movie) >= 12, true);
  EXPECT_EQ(ZiDiv::GetMovieRecord(movie)->image->width, 160);
  // The bytes are the caller's and are read by the decoding thread until the movie goes: the
  // movie goes first.
  ZiDiv::DeleteHandle(movie);
}

// A movie opened inside a load on a loader thread while one load runs at a time loads its sound
// inside that load (not queued behind it), from a file and from a file image: the open comes back
// with the sound ready, its length and rate read, and nothing pending.
TEST_F(MovieHandles, OnALoaderThreadWithOneLoadAtATimeTheSoundLoadsInsideTheMoviesLoad) {
  const auto path = folder_.path() / "loaded.ogv";
  ASSERT_TRUE(movie_test::MakeTheoraMovie(path, {160, 120, 30, 12, 1.0, 5}));
  const std::u16string wide = movie_test::Wide(path);
  const std::string bytes = movie_test::ReadAll(path);
  movie_test::LoaderThreadOpens loader;
  for (const bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "from a file" : "from a file image");
    bool ended = false;
    const int32_t movie = loader.Open(from_file ? &wide : nullptr, from_file ? nullptr : &bytes, &ended);
    EXPECT_TRUE(ended) << "the open waited for a load queued behind its own";
    ASSERT_GE(movie, 0);
    ZiDiv::MovieHandleData* m = ZiDiv::GetMovieRecord(movie);
    ASSERT_GE(m->audio, 0);
    EXPECT_EQ(ZiDiv::IsHandleAsyncLoading(movie), 0);
    EXPECT_EQ(ZiDiv::IsHandleAsyncLoading(m->audio), 0);
    EXPECT_EQ(m->audio_length_ms, 1000);
    EXPECT_EQ(m->audio_frequency, 44100);
    ZiDiv::DeleteHandle(movie);
    EXPECT_EQ(ZiDiv::GetHandleRecord(m->audio), nullptr);
  }
}

// The movie clock's fixed-point steps at rates that are no whole number of frames, against
// values worked by hand with exact integers: the frame rate truncated to 16.16 (29.97 fps is
// 1,964,113 / 65,536, a little slow, so frame 1000 comes later than the exact rate has it), a
// 128-bit product where position x rate overflows 64 bits, and the rate band that leaves
// elapsed time as it stands.
TEST(MovieClock, FrameDueAndScaledTimeInSixteenSixteenFixedPoint) {
  EXPECT_EQ(ZiDiv::MovieRate16(29.97), 1964113u);
  EXPECT_EQ(ZiDiv::MovieRate16(30000.0 / 1001.0), 1964115u);
  EXPECT_EQ(ZiDiv::MovieRate16(0.0), 0u);
  struct Due {
    const char* name;
    double rate;
    int64_t position;  // microseconds
    int64_t frame;
  } dues[] = {
      {"29.97, last microsecond of frame 0", 29.97, 33366, 0},
      {"29.97, first of frame 1", 29.97, 33367, 1},
      {"29.97, exact rate past frame 1000, fixed point short of it", 29.97, 33366701, 999},
      {"NTSC rate, same position", 30000.0 / 1001.0, 33366701, 1000},
      {"29.97, 10^13 us: the product needs 128 bits", 29.97, 10000000000000, 299699859},
      {"29.97, 2^62 us", 29.97, int64_t{1} << 62, 138212165233024},
      {"negative position", 29.97, -5, 0},
  };
  for (const Due& d : dues) {
    EXPECT_EQ(ZiDiv::MovieFrameAt(d.position, ZiDiv::MovieRate16(d.rate)), d.frame) << d.name;
  }
  struct Scaled {
    const char* name;
    int64_t elapsed;
    double rate;
    int64_t scaled;
  } scaled[] = {
      {"half, odd elapsed truncates", 1001, 0.5, 500},
      {"one and a half", 333, 1.5, 499},
      {"a third (21,845 / 65,536)", 999999, 1.0 / 3.0, 333327},
      {"one and a half of 10^15: the product needs 128 bits", 1000000000000000, 1.5, 1500000000000000},
      {"lower edge of the band: unchanged", 7, 0.999999999, 7},
      {"upper edge of the band: unchanged", 7, 1.0000000001, 7},
      {"just below the band: 65,535 / 65,536", 7, 0.9999999989, 6},
      {"rate 0 holds the clock", 1000, 0.0, 0},
      {"a negative rate holds the clock", 1000, -1.0, 0},
  };
  for (const Scaled& c : scaled) {
    EXPECT_EQ(ZiDiv::ScaleMovieElapsed(c.elapsed, c.rate), c.scaled) << c.name;
  }
}

// The conversion's edge values in both forms.
TEST(MovieFrameConversion, EdgeValuesInTheTableAndTheFloatForm) {
  ZiDiv::InitializeBaseImageModule();
  struct Case {
    uint8_t y, u, v;
    uint8_t r, g, b;
    bool table_only;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0, false},     {235, 128, 128, 254, 254, 254, false},
      {255, 128, 128, 255, 255, 255, false}, {0, 128, 128, 0, 0, 0, false},
      {128, 0, 255, 255, 77, 0, true},
  };
  for (const Case& c : cases) {
    for (int odd = 0; odd < 2; ++odd) {
      if (odd == 1 && c.table_only) continue;
      SCOPED_TRACE(testing::Message() << int(c.y) << " " << int(c.u) << " " << int(c.v) << " odd " << odd);
      // 12 x 2 (table form: eight pixels of a row go through the vector path where there is
      // one, the other four through the table loop) or 3 x 2 with two chroma pairs (float form).
      const int w = odd ? 3 : 12;
      const int uv_width = odd ? 2 : 6;
      uint8_t y_plane[24];
      std::memset(y_plane, c.y, sizeof(y_plane));
      uint8_t uv[12];
      for (int i = 0; i < 6; ++i) {
        uv[2 * i] = c.u;
        uv[2 * i + 1] = c.v;
      }
      uint8_t out[2 * 48];
      std::memset(out, 0x11, sizeof(out));
      ZiDiv::ConvertYuv420ToXrgb(y_plane, w, uv, 12, w, 2, uv_width, 1, out, 48);
      for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = out + row * 48 + 4 * x;
          EXPECT_EQ(p[2], c.r);
          EXPECT_EQ(p[1], c.g);
          EXPECT_EQ(p[0], c.b);
          EXPECT_EQ(p[3], 255);
        }
      }
    }
  }
}

// The float form gives each pixel the chroma sample of its block, the block following from the
// two planes' sizes: 4:2:0 of odd size with the rounded-up halves (the last column and row
// have samples of their own), 4:4:4, 4:2:2, 4:1:1, and chroma of the rounded-down halves (the
// last column and row take the last sample). Every sample differs, so a pixel that takes
// another's shows.
TEST(MovieFrameConversion, TheFloatFormTakesEachPixelsChromaBlockFromThePlaneSizes) {
  ZiDiv::InitializeBaseImageModule();
  struct Case {
    const char* name;
    int w, h, uv_w, uv_h;
    int block_w, block_h;
  } cases[] = {
      {"4:2:0 odd", 5, 3, 3, 2, 2, 2},   {"4:4:4", 4, 2, 4, 2, 1, 1},          {"4:2:2", 6, 3, 3, 3, 2, 1},
      {"4:1:1", 8, 2, 2, 2, 4, 1},       {"4:2:0 rounded down", 5, 3, 2, 1, 2, 2}, {"4:2:0 odd width", 7, 4, 4, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> y_plane(static_cast<size_t>(c.w) * c.h), uv(static_cast<size_t>(c.uv_w) * 2 * c.uv_h);
    for (size_t i = 0; i < y_plane.size(); ++i) y_plane[i] = static_cast<uint8_t>(40 + 13 * i);
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(30 + 37 * i);
    std::vector<uint8_t> out(static_cast<size_t>(c.w) * 4 * c.h, 0x11);
    ZiDiv::ConvertYuv420ToXrgb(y_plane.data(), c.w, uv.data(), c.uv_w * 2, c.w, c.h, c.uv_w, c.uv_h, out.data(), c.w * 4);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const int cx = std::min(x / c.block_w, c.uv_w - 1), cy = std::min(y / c.block_h, c.uv_h - 1);
        const float l = (static_cast<float>(y_plane[static_cast<size_t>(y) * c.w + x]) - 16.0f) * 1.164f;
        const float u = static_cast<float>(uv[static_cast<size_t>(cy) * c.uv_w * 2 + 2 * cx]) - 128.0f;
        const float v = static_cast<float>(uv[static_cast<size_t>(cy) * c.uv_w * 2 + 2 * cx + 1]) - 128.0f;
        const auto clamp = [](float f) { const int i = static_cast<int>(f); return i < 0 ? 0 : i > 255 ? 255 : i; };
        const uint8_t* p = &out[(static_cast<size_t>(y) * c.w + x) * 4];
        EXPECT_EQ(p[0], clamp(l + 2.018f * u)) << x << "," << y;
        EXPECT_EQ(p[1], clamp(l - 0.391f * u - 0.813f * v)) << x << "," << y;
        EXPECT_EQ(p[2], clamp(l + 1.596f * v)) << x << "," << y;
        EXPECT_EQ(p[3], 255);
      }
    }
  }
}

}  // namespace

namespace {

// The media layer's start, end and window activation reach the movie module through the sound
// module table.
TEST(MovieModuleTable, TheInstallFillsTheMovieEntries) {
  ZiDiv::SoundModule saved = ZiDiv::GetSoundModule();
  ZiDiv::InstallMovieModule();
  const ZiDiv::SoundModule& m = ZiDiv::GetSoundModule();
  EXPECT_EQ(m.initialize_movie_module, &ZiDiv::InitializeMovieModule);
  EXPECT_EQ(m.terminate_movie_module, &ZiDiv::TerminateMovieModule);
  EXPECT_EQ(m.pause_all_movies, &ZiDiv::PauseAllMovies);
  EXPECT_EQ(m.resume_all_movies, &ZiDiv::ResumeAllMovies);
  // Before the module starts, and after it ends, the calls refuse.
  EXPECT_EQ(ZiDiv::PauseAllMovies(), -1);
  EXPECT_EQ(ZiDiv::TerminateMovieModule(), -1);
  EXPECT_EQ(ZiDiv::InitializeMovieModule(), 0);
  EXPECT_EQ(ZiDiv::InitializeMovieModule(), -1);
  EXPECT_EQ(ZiDiv::TerminateMovieModule(), 0);
  EXPECT_EQ(ZiDiv::ResumeAllMovies(), -1);
  ZiDiv::GetSoundModule() = saved;
}

}  // namespace
