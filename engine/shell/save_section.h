#pragma once
// The parts of a save image that layers above the shell own (the map state, the variable store,
// the party and the pictures). Each owner implements SaveSectionState and makes a new empty one
// through the shell neighbours' make_save_section; a save state holds one of each kind.
//
// A section is read into a staging state first and reaches the live game only through
// CommitToLive, once the whole image has been checked.
#include <cstdint>
#include <string>

namespace engine {

class BinaryCursor;
class Database;
class SystemState;

// In the order of the image.
enum class SaveSectionId { kMap = 0, kVariables = 1, kParty = 2, kPictures = 3 };
inline constexpr int kSaveSectionKinds = 4;

class SaveSectionState {
 public:
  virtual ~SaveSectionState() = default;

  // Writes this part at the cursor (which stores nothing while it only measures).
  virtual void Write(BinaryCursor& cursor) = 0;
  // Reads this part of the image at the cursor, whose save version and text form say how.
  // into_live: the image is read for a load into the running game, which changes to the saved
  // map as the load does; false for the slot cache, whose read leaves the running game alone.
  // False after a short read or a value the section cannot hold (the overrun flag is set).
  virtual bool Read(BinaryCursor& cursor, bool into_live) = 0;
  // Copies the live game's part into this one (the save command).
  virtual void CopyFromLive() = 0;
  // Makes this part the live game's (a checked load, applied between frames). The parts are
  // committed in the image's order, the system state between the map and the variables.
  virtual void CommitToLive() = 0;
};

// The variable store's part also answers the slot-variable reads and writes.
class VariableSaveSection : public SaveSectionState {
 public:
  // The system state record whose fields the reads and writes of system values and strings
  // reach: the save state's own, which the save state hands over when it makes its sections.
  virtual void UseSystemState(SystemState& record) = 0;
  virtual int32_t GetNumber(int32_t id) = 0;
  virtual std::string GetString(int32_t id) = 0;
  virtual void SetNumber(int32_t id, int32_t value) = 0;
  virtual void SetString(int32_t id, const std::string& text) = 0;
};

}  // namespace engine
