#pragma once
// Movies made with ffmpeg at test time, and ffmpeg's own decode of them as the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace movie_test {

inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string Wide(const std::filesystem::path& path) {
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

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
             std::to_string(s.key_interval) + " " + out.string();
  return Shell(command);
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
  if (!Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + movie.string() +
             " -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw.string()))
    return frames;
  frames.width = width;
  frames.height = height;
  frames.bytes = ReadAll(raw);
  return frames;
}

}  // namespace movie_test
