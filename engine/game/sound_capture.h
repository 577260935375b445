#pragma once
// The capture of what the sound output mixes over a run (OSTEL_CAPTURE_SOUND), for tests that
// compare it with an independent decode of the same files.
//
// The capture puts the output on the manual output without its clock, in a fixed layout (two
// channels of 32-bit float at 44100 frames per second), and after every game frame mixes one
// frame's share of sound (735 frames) and appends it to the file. The output then advances by
// frames and not by wall-clock time, so what is captured never depends on how busy the machine
// was: the share of frame N always holds what the output played after frame N.
#include <cstdio>
#include <memory>
#include <string>

namespace engine {

class SoundCapture {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kFramesPerGameFrame = kRate / 60;

  // Sets the output's layout for the sound start-up to come and creates the file; false (and
  // nothing set) when the file cannot be made.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Refills the streams and appends the next frame's share; silence while no output is open.
  void AfterFrame();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace engine
