// Pictures of movie files: the start of a newly loaded movie (its volume under the master
// volume, the loop rule of its name), the effect command's movie kinds, the loop that restarts
// a movie that has stopped, and a save's movie settings brought back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/shell/system_state.h"
#include "tests/engine/pictures/picture_fixture.h"

namespace picture_movie_test {

using picture_test::PictureTest;
using picture_test::Shown;

class PictureMovieTest : public PictureTest {
 protected:
  PictureMovieTest() {
    graphs.f.load_movie_graph = [this](const std::string& path) {
      loaded.push_back(path);
      return graphs.Add({160, 120});
    };
    graphs.f.movie_call = [this](const std::string& call, int32_t graph, double value) {
      calls.push_back(Call(call, graph, value));
      if (call == "state") return state;
      if (call == "tell") return 1234;
      return 0;
    };
  }
  ~PictureMovieTest() override { engine::GetSystemState().sound_volumes = {100, 100, 100}; }
  engine::Picture& Show(const std::string& name) {
    folder.Write("Data/" + name, "not an image");
    list().ShowPicture({1, 1}, Shown(), name);
    return *list().Find(1);
  }
  static std::string Call(const std::string& call, int32_t graph, double value) {
    return call + " " + std::to_string(graph) + " " + std::to_string(value).substr(0, 6);
  }
  std::vector<std::string> loaded, calls;
  int32_t state = 1;
};

TEST_F(PictureMovieTest, ANewMovieStartsFromItsTopAtTheMasterVolume) {
  struct Case {
    const char* name;
    int master;
    int volume;
    int loop;
  };
  // 10000 - (100 - v)^3 / 100, truncated. A master volume the game stored far above 100 takes
  // the cube beyond 32 bits: 10000 + 1900^3 / 100 still fits, 99900^3 / 100 saturates.
  for (const Case& c : {Case{"Movie/Title_LOOP.ogv", 70, 9730, 1}, Case{"Movie/Title_Loop.ogv", 100, 10000, 0},
                        Case{"Movie/a_loop.mp4", 0, 0, 1}, Case{"Movie/b.avi", 33, 10000 - 300763 / 100, 0},
                        Case{"Movie/c.avi", 2000, 10000 + 68590000, 0}, Case{"Movie/d.avi", 100000, INT32_MAX, 0}}) {
    SCOPED_TRACE(c.name);
    engine::GetPictureImageCache() = engine::PictureImageCache();
    calls.clear();
    engine::GetSystemState().sound_volumes[0] = c.master;
    engine::Picture& p = Show(c.name);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back(), DataPath(c.name));
    EXPECT_EQ(p.isMovie, 1);
    const int32_t g = p.imageHandle;
    // The load starts the movie at the master volume; the show then plays it from its top.
    EXPECT_EQ(calls, (std::vector<std::string>{Call("play", g, 1), Call("seek", g, 0), Call("play", g, 1),
                                               Call("volume", g, c.volume), Call("play", g, 1), Call("seek", g, 0),
                                               Call("play", g, 1)}));
    EXPECT_EQ(p.movieLoop, c.loop);
    EXPECT_EQ(p.moviePosition, 0);
    EXPECT_EQ(p.movieState, 1);
    EXPECT_EQ(p.movieVolume, 100);
    EXPECT_EQ(p.movieRate, 100);
  }
}

// The volume a movie picture asks of any percent the game data gives, against the formula in
// 128-bit arithmetic, saturated at 32 bits: far percents neither overflow nor wrap.
// Showing a movie picture again takes the cached movie and plays it from its top; a shape
// shown in its place leaves the movie (which other pictures may show) where it is.
TEST_F(PictureMovieTest, AMovieShownAgainPlaysFromItsTopWithoutLoadingAgain) {
  const int32_t g = Show("Movie/m.ogv").imageHandle;
  list().ShowPicture({2, 2}, Shown(), "Movie/m.ogv");
  calls.clear();
  list().Find(1)->ApplyEffect(19, 900, 0, 0, 0);
  Show("Movie/m.ogv");
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_EQ(list().Find(1)->imageHandle, g);
  EXPECT_EQ(calls, (std::vector<std::string>{Call("seek", g, 900), Call("play", g, 1), Call("seek", g, 0),
                                             Call("play", g, 1)}));
  calls.clear();
  engine::PictureSetup shape = Shown();
  shape.kind = 4;
  shape.divisions_x = shape.divisions_y = 10;
  list().ShowPicture({1, 1}, shape, "<SQUARE>");
  EXPECT_EQ(list().Find(1)->shapeKind, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PictureMovieTest, TheMovieVolumeOfAnyPercentIsTheCubeFormulaSaturated) {
  for (const int master : {100, 33, 0}) {
    engine::GetSystemState().sound_volumes[0] = master;
    for (const int32_t percent : {0, 50, 100, 150, -100, 2154, 21544, 2154434, 2154435, -2154435, INT32_MAX, INT32_MIN}) {
      SCOPED_TRACE(std::to_string(master) + " " + std::to_string(percent));
      const __int128 rest = 100 - static_cast<__int128>(percent) * master / 100;
      const __int128 exact = 10000 - rest * rest * rest / 100;
      const __int128 saturated = exact < INT32_MIN ? INT32_MIN : exact > INT32_MAX ? INT32_MAX : exact;
      EXPECT_EQ(engine::PictureMovieVolume(percent), static_cast<int32_t>(saturated));
    }
  }
}

TEST_F(PictureMovieTest, TheEffectCommandPausesPlaysSeeksAndSetsTheVolume) {
  engine::GetSystemState().sound_volumes[0] = 80;
  engine::Picture& p = Show("Movie/m.ogv");
  const int32_t g = p.imageHandle;
  calls.clear();
  p.ApplyEffect(18, 0, 0, 0, 0);
  EXPECT_EQ(p.movieState, 0);
  EXPECT_EQ(p.movieRate, 0);
  p.ApplyEffect(18, 150, 0, 0, 0);
  EXPECT_EQ(p.movieState, 1);
  EXPECT_EQ(p.movieRate, 150);
  p.ApplyEffect(19, 2500, 0, 0, 0);
  EXPECT_EQ(p.moviePosition, 2500);
  p.ApplyEffect(20, 50, 0, 0, 0);  // 100 - 50 x 80 / 100 = 60: 10000 - 216000 / 100
  EXPECT_EQ(p.movieVolume, 50);
  EXPECT_EQ(calls, (std::vector<std::string>{Call("pause", g, 0), Call("rate", g, 1.5), Call("play", g, 1),
                                             Call("seek", g, 2500), Call("volume", g, 7840)}));
}

TEST_F(PictureMovieTest, ALoopingMovieThatStoppedStartsAgainFromItsTop) {
  engine::Picture& p = Show("Movie/m_LOOP.ogv");
  const int32_t g = p.imageHandle;
  calls.clear();
  list().UpdateFrame();  // still playing: nothing
  EXPECT_EQ(calls, (std::vector<std::string>{Call("state", g, 0)}));
  calls.clear();
  state = 0;
  list().UpdateFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{Call("state", g, 0), Call("seek", g, 0), Call("play", g, 1)}));
  EXPECT_EQ(p.movieState, 1);
}

TEST_F(PictureMovieTest, ASavesMovieSettingsReachTheMovie) {
  engine::GetSystemState().sound_volumes[0] = 100;
  engine::Picture& p = Show("Movie/m.ogv");
  const int32_t g = p.imageHandle;
  p.moviePosition = 700;
  p.movieRate = 50;
  p.movieVolume = 100;
  p.movieState = 0;
  p.movieSettingsChanged = 1;
  state = 0;
  calls.clear();
  list().UpdateFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{Call("seek", g, 700), Call("rate", g, 0.5), Call("volume", g, 10000),
                                             Call("pause", g, 0), Call("tell", g, 0), Call("state", g, 0)}));
  EXPECT_EQ(p.moviePosition, 1234);
  EXPECT_EQ(p.movieState, 0);
  EXPECT_EQ(p.movieSettingsChanged, 0);
}

}  // namespace picture_movie_test

namespace picture_movie_test {

TEST_F(PictureMovieTest, ThePicturesMovieTimeAndLength) {
  engine::Picture& p = Show("Movie/m.ogv");
  int64_t frame_time = 33333;
  int32_t frames = 40, now = 1234;
  graphs.f.movie_call = [&](const std::string& call, int32_t, double) -> int32_t {
    if (call == "frame_time") return static_cast<int32_t>(frame_time);
    if (call == "frame_count") return frames;
    if (call == "tell") return now;
    if (call == "state") return state;
    return 0;
  };
  struct Case {
    int64_t frame_time;
    int32_t frames, now, state;
    int32_t time, length;
  };
  // 33,333 x 40 / 1000 = 1333 ms.
  for (const Case& c : {Case{33333, 40, 1234, 1, 1234, 1333}, Case{33333, 40, 1320, 0, 1333, 1333},
                        Case{33333, 40, 1300, 0, 1300, 1333}, Case{33333, 40, 1320, 1, 1320, 1333},
                        Case{0, 40, 0, 0, 0, 0}, Case{-5, 3000, 2, 0, 3, 3}}) {
    frame_time = c.frame_time;
    frames = c.frames;
    now = c.now;
    state = c.state;
    EXPECT_EQ(p.CurrentValue(21), c.time) << c.frame_time << " " << c.now;
    EXPECT_EQ(p.CurrentValue(22), c.length) << c.frame_time << " " << c.now;
  }
}

}  // namespace picture_movie_test
