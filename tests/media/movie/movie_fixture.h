#pragma once
// Movies made with ffmpeg at test time, and ffmpeg's own decode of them as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/thread.h"
#include "media/file/confined_folder.h"
#include "media/file/stream_functions.h"
#include "media/movie/movie.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace movie_test {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string Wide(const std::filesystem::path& path) {
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

// Points TMPDIR at a folder of the test's own while it lives, so that the copies can be seen.
class CopiesFolder {
 public:
  explicit CopiesFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const char* previous = std::getenv("TMPDIR");
    had_ = previous != nullptr;
    if (had_) kept_ = previous;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~CopiesFolder() {
    if (had_) {
      setenv("TMPDIR", kept_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  CopiesFolder(const CopiesFolder&) = delete;
  CopiesFolder& operator=(const CopiesFolder&) = delete;

 private:
  bool had_ = false;
  std::string kept_;
};

// The names in a folder.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// As the engine opens movies, inside the game folder's confinement: a movie the movie path reads
// only from a copy (its name `asked` differs in case from the file's) plays from a copy in the
// temporary folder that goes with its handle, and a damaged movie, opened again and again, leaves
// no copy behind; no file of the game goes.
inline void ExpectEveryCopyGoesInsideTheGameFolder(const std::filesystem::path& game, const std::string& asked) {
  const std::filesystem::path junk = game / "junk.mp4";
  {
    std::ofstream out(junk, std::ios::binary);
    out << std::string(5000, 'x');
  }
  const std::vector<std::string> game_files = NamesIn(game);
  const testsupport::TempFolder copies_folder;
  const CopiesFolder copies(copies_folder.path());
  const ZiDiv::ConfinedFolder confined(game.string());
  const ZiDiv::ConfinedFileScope scope(confined);

  const std::u16string wide = Wide(game / asked);
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  EXPECT_GE(movie, 0);
  if (movie >= 0) {
    EXPECT_EQ(ZiDiv::GetMovieRecord(movie)->uses_temporary_file, 1);
    EXPECT_EQ(NamesIn(copies_folder.path()).size(), 1u) << "no copy was made";
    ZiDiv::DeleteHandle(movie);
  }
  EXPECT_EQ(NamesIn(copies_folder.path()), std::vector<std::string>{}) << "the copy stayed after its movie";
  const std::u16string junk_wide = Wide(junk);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(ZiDiv::OpenMovieToHandle(-1, nullptr, junk_wide.c_str(), nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(NamesIn(copies_folder.path()), std::vector<std::string>{}) << "a failed open left a copy";
  }
  EXPECT_EQ(NamesIn(game), game_files);
}

// Movies opened inside a load on a loader thread, as a graph's background load opens them, while
// the loader runs one load at a time (its limit on a machine of two processors). The loader is
// set up for the object's life.
class LoaderThreadOpens {
 public:
  LoaderThreadOpens() {
    // Library start-up sets the file layer up before the loader threads exist; so does this.
    ZiDiv::CallStreamClose(ZiDiv::CallStreamOpen(u"/", 0, 1, 0));
    EXPECT_EQ(ZiDiv::InitAsyncLoadSystem(ZiDiv::QueryCurrentThreadId()), 0);
    EXPECT_EQ(ZiDiv::CreateAsyncLoadThreads(2), 0);
    ZiDiv::SetAsyncLoadWorkerCount(1);
  }
  ~LoaderThreadOpens() {
    ZiDiv::StopAsyncLoadThreads();
    ZiDiv::TerminateAsyncLoadSystem();
  }
  LoaderThreadOpens(const LoaderThreadOpens&) = delete;
  LoaderThreadOpens& operator=(const LoaderThreadOpens&) = delete;

  // Opens the movie of `path` (or, when null, the file image) in such a load and returns its
  // handle or -1, serving the loader's requests to the main thread meanwhile. `ended` tells
  // whether the open came back while one load ran at a time: an open that waited for a load
  // queued behind its own never would, and is let go after a bound that no working open comes
  // near, by a second load at a time.
  int32_t Open(const std::u16string* path, const std::string* image, bool* ended) {
    path_ = path;
    image_ = image;
    movie_ = kRunning;
    ZiDiv::AsyncLoadData* data = ZiDiv::AllocAsyncLoadData(0);
    if (data == nullptr) return -1;
    data->function = [](ZiDiv::AsyncLoadData*) {
      movie_ = path_ != nullptr
                   ? ZiDiv::OpenMovieToHandle(-1, nullptr, path_->c_str(), nullptr, 0, nullptr, nullptr, 1)
                   : ZiDiv::OpenMovieToHandle(-1, nullptr, nullptr, image_->data(),
                                              static_cast<int64_t>(image_->size()), nullptr, nullptr, 1);
    };
    if (ZiDiv::QueueAsyncLoadData(data) < 0) return -1;
    *ended = Serve(20000);
    if (!*ended) {
      ZiDiv::SetAsyncLoadWorkerCount(2);
      ZiDiv::WakeAsyncLoadThreads(0);
      Serve(20000);
      ZiDiv::SetAsyncLoadWorkerCount(1);
    }
    return movie_;
  }

 private:
  static constexpr int32_t kRunning = -2;
  // Serves the main-thread requests for up to `passes` passes of a millisecond; true once the
  // open has come back.
  static bool Serve(int passes) {
    for (int pass = 0; pass < passes && movie_ == kRunning; ++pass) {
      ZiDiv::RunMainThreadRequests();
      ZiDiv::SleepMilliseconds(1);
    }
    return movie_ != kRunning;
  }
  static inline const std::u16string* path_ = nullptr;
  static inline const std::string* image_ = nullptr;
  static inline std::atomic<int32_t> movie_{kRunning};
};

struct TheoraMovieShape {
  int width = 320, height = 240, rate = 30, frames = 12;
  double audio_seconds = 0;  // 0: no audio track
  int key_interval = 5;
};

// An Ogg Theora movie of testsrc2 frames (with a sine as Vorbis audio when asked for).
inline bool MakeTheoraMovie(const std::filesystem::path& out, const TheoraMovieShape& s) {
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                        std::to_string(s.width) + "x" + std::to_string(s.height) +
                        ":rate=" + std::to_string(s.rate) +
                        ":duration=" + std::to_string(static_cast<double>(s.frames) / s.rate);
  if (s.audio_seconds > 0) {
    command += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
               std::to_string(s.audio_seconds) + " -c:a libvorbis";
  }
  command += " -c:v libtheora -q:v 6 -g " +
             std::to_string(s.key_interval) + " {out0}";
  return testsupport::MakeQuietlyWithTool(command, {}, {out});
}

// ffmpeg's decode of every frame as yuv420p planes, one frame after another.
struct Yuv420Frames {
  int width = 0, height = 0;
  std::string bytes;
  size_t FrameSize() const {
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
  int Count() const { return FrameSize() == 0 ? 0 : static_cast<int>(bytes.size() / FrameSize()); }
  const uint8_t* Y(int frame) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + FrameSize() * frame;
  }
  const uint8_t* U(int frame) const { return Y(frame) + static_cast<size_t>(width) * height; }
  const uint8_t* V(int frame) const {
    return U(frame) + static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
};

inline Yuv420Frames DecodeYuv420(const std::filesystem::path& movie, const std::filesystem::path& raw,
                                 int width, int height) {
  Yuv420Frames frames;
  if (!testsupport::MakeQuietlyWithTool("ffmpeg -nostdin -hide_banner -loglevel error -y -i {in0}"
                                        " -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p {out0}",
                                        {movie}, {raw}))
    return frames;
  frames.width = width;
  frames.height = height;
  frames.bytes = ReadAll(raw);
  return frames;
}

}  // namespace movie_test
