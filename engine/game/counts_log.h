#pragma once
// The media layer's live counts over a run (OSTEL_COUNTS_FILE), for long runs that check that
// nothing piles up: after every so many frames, one line with the frame, the tracked
// allocations (their number and bytes) and the graph, sound and font handles as they are after
// that frame, then the least of each seen after any frame since the line before:
//
//   frame 10000 allocations 262 bytes 27730043 graphs 143 sounds 3 fonts 3 lowest 254 27659965 143 1 3
//
// What a game holds for a moment (a message's text, a sound effect) comes and goes between
// lines; the lowest counts are what it keeps.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace engine {

class CountsLog {
 public:
  // Creates the file, to be written every `every` frames (at least 1); false when the file
  // cannot be made.
  bool Open(const std::string& path, int64_t every);
  bool IsOpen() const { return file_ != nullptr; }
  // Takes the counts after the frame, and writes the line when the frame is one of those to
  // write.
  void AfterFrame(int64_t frame);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  int64_t every_ = 1;
  bool have_lowest_ = false;
  std::array<uint64_t, 5> lowest_{};
};

}  // namespace engine
