#pragma once
// The generator behind the scrambled data files, the data descriptor and the save writer.
//
// Its exact sequence is part of the file formats: every draw sets
// state := state * 214013 + 2531011 (mod 2^32) and yields (state >> 16) & 0x7FFF. The
// platform's own generator is never used in its place.
#include <cstdint>

namespace engine {

class RuntimeRandom {
 public:
  void Seed(uint32_t seed) { state_ = seed; }
  int Draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 1;  // before the first seeding
};

// The one generator of the main thread.
RuntimeRandom& MainRuntimeRandom();

}  // namespace engine
