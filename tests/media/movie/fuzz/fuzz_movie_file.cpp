// Opens arbitrary bytes, written to a file of the run's own, as a movie through the whole open
// order (the Theora decoder, then the source reader over FFmpeg's libraries), plays it, takes
// frames, seeks and deletes it, with its audio track on the manual output.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/image/base_image.h"
#include "media/movie/movie.h"
#include "media/sound/sound.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_converter.h"
#include "platform/audio/manual_output.h"

namespace fuzz_movie_file {

bool Start() {
  ZiDiv::SetLogFileEnabled(0);  // refused opens log; the run's folder stays clean
  ZiDiv::SetSoundOutputLayout(platform::AudioOutputFormat{2, 44100, 16, 16, 0, 1024}, 0);
  ZiDiv::SetSoundStreamProcessorCount(1);  // every service runs in the input's own pass
  ZiDiv::InitializeBaseImageModule();
  ZiDiv::InitializeSoundConvertModule();
  return ZiDiv::InitializeSoundModule() == 0 && ZiDiv::InitializeMovieModule() == 0;
}

const std::string& Path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("ostel_fuzz_movie_" + std::to_string(::getpid()) + ".bin")).string();
  return path;
}

}  // namespace fuzz_movie_file

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz_movie_file::Start();
  if (!started) return 0;
  const std::string& path = fuzz_movie_file::Path();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  const std::u16string wide(path.begin(), path.end());
  const int32_t movie = ZiDiv::OpenMovieToHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0);
  if (movie >= 0) {
    ZiDiv::PlayMovie(movie, 1, 0);
    std::vector<int16_t> out(1024 * 2);
    for (int step = 0; step < 4; ++step) {
      ZiDiv::UpdateMovieFrame(movie, 0);
      platform::RenderManualAudio(out.data(), 1024);
    }
    ZiDiv::SeekMovie(movie, 100);
    ZiDiv::UpdateMovieFrame(movie, 0);
    ZiDiv::DeleteHandle(movie);
  }
  std::remove(path.c_str());
  return 0;
}
