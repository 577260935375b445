#pragma once
// Input replay: the game's logical input recorded frame by frame as run-length entries, headed
// by the random generator's state, and played back in place of the live input.
//
// An entry is a count byte and a value: counts 1 to 240 are a run of that many frames of one
// input byte (bit 0 up, 1 down, 2 left, 3 right, 4 confirm, 5 cancel, 6 sub, 7 the fourth
// button); 250 records the generator state, 251 checks it during playback; 0 is an empty entry.
// 252 presses a key (an input script's own entry, never recorded by the game): its value holds
// the keyboard code in its low byte and the frames the key stays down in the next (0 counts as
// 1); playback skips it unless a list is given for the keys.
#include <cstdint>
#include <vector>

namespace engine {

class BinaryCursor;

inline constexpr uint8_t kReplayMaxRun = 240;
inline constexpr uint8_t kReplaySeedRecord = 250;
inline constexpr uint8_t kReplaySeedCheck = 251;
inline constexpr uint8_t kReplayKeyPress = 252;

struct ReplayButtons {
  uint8_t up = 0, down = 0, left = 0, right = 0;
  uint8_t confirm = 0, cancel = 0, sub = 0, fourth = 0;
};

class InputReplay {
 public:
  // A new record: the generator's current state as its first entry.
  InputReplay();

  // Appends the pending run, if any, and clears it.
  void FlushRun();
  // Records one frame's input byte.
  void RecordFrame(uint8_t input);
  // Plays one frame into the outputs (all 0 first). Consumes run counts in place. At the end of
  // the record reports it and sets the replay-ended flag. The key entries met on the way to the
  // frame's run are added to `keys` (their values) when it is given.
  void PlayFrame(ReplayButtons& out, std::vector<int32_t>* keys = nullptr);

  // The section this program writes: a marker 0 (no record).
  static void WriteSaveSection(BinaryCursor& cursor);
  // Reads a section; a marker other than 1 leaves the record as it is. False after a short read
  // or a count the section cannot hold (the cursor's overrun flag is then set).
  bool ReadSaveSection(BinaryCursor& cursor);

  uint8_t run_value = 0;
  int32_t run_length = 0;
  std::vector<uint8_t> counts;
  std::vector<int32_t> values;
  int32_t cursor = 0;
  int32_t frames_played = 0;
};

// The live record (held by the engine's record owner).
InputReplay& GetInputReplay();

// Playback in place of the live input, and the end of a playback.
extern uint8_t ReplayMode;
extern uint8_t ReplayEnded;

}  // namespace engine
