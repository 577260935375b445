#pragma once
// The media layer's live counts over a run (OSTEL_COUNTS_FILE), for long runs that check that
// nothing piles up: after every so many frames, one line with the frame, the tracked
// allocations (their number and bytes) and the graph, sound and font handles:
//
//   frame 10000 allocations 1234 bytes 567890 graphs 12 sounds 3 fonts 2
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
  // Writes the line of the frame when it is one of those to write.
  void AfterFrame(int64_t frame);

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  int64_t every_ = 1;
};

}  // namespace engine
