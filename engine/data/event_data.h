#pragma once
// The event records of map-event pages and common events: commands, move routes and pages,
// as they stand in memory, in the data files and (move routes) in save images, and the start
// condition test of a page.
//
// Every reader is bounded by its cursor: a count, length or string that would run past the
// end, a negative count, a route of more than kMaxMoveCommands steps or a command list of
// fewer than one command makes it return false, and the file reader that called it refuses
// the whole file as damaged. After a command list has been read its last command's code is
// kEndOfList, whatever the file held there.
//
// A reader reads over the record it is given: the commands, pages and steps the record holds
// already are read in place (their lists keep their memory) and the ones past the stored count
// dropped, so that a record read again holds what a fresh one would.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/service_types.h"

namespace engine {

class BinaryCursor;

// The code of the last command of every list read: the end of the list.
inline constexpr int32_t kEndOfList = -1;

// The most steps a stored move route may hold.
inline constexpr int32_t kMaxMoveCommands = 65536;

// The longest move-command text the save form holds (its size byte counts a terminating zero).
inline constexpr size_t kMaxSavedMoveText = 254;

struct MoveCommand {
  uint8_t opcode = 0;
  std::vector<int32_t> arguments;
  std::string text;  // bytes as stored, without code-page conversion

  // Reads one step from the data cursor, or from the save cursor when from_save is set.
  bool Read(bool from_save);
  bool ReadFrom(BinaryCursor& cursor);
};

struct MoveRoute {
  // Options 0 to 5: the settings a character takes over with its page; option 4 is a set of
  // flag bits. A page's default route.
  uint8_t options[6] = {0, 3, 3, 3, 3, 2};
  std::vector<MoveCommand> commands;

  // File and save forms are the same bytes: options 1, 2, 3, 0, 4, 5, an int32 step count and
  // the steps. A count above kMaxMoveCommands, or a negative one, reads nothing further and
  // leaves the steps as they were.
  bool Read(bool from_save);
  bool ReadFrom(BinaryCursor& cursor);
  // Writes through the save cursor; texts longer than kMaxSavedMoveText are cut to it.
  bool Write() const;
  void WriteTo(BinaryCursor& cursor) const;
};

// A storage place that a prepared command reads or writes, named by value (never by address),
// so that it is looked up and bounds-checked at each use: a place whose storage has been
// rebuilt or shrunk since it was resolved reads 0 and drops stores.
struct VariablePlace {
  enum class Kind : uint8_t {
    kLiteral,       // value: a number that is read and never written
    kSetEntry,      // group: variable set, index: entry
    kCommonSelf,    // group: common event, index: self-variable slot
    kDatabaseCell,  // group: 0 variable, 1 system, 2 user database; index: type; data; item
    kItemDefault,   // value: the default of a database item, read only
  };
  Kind kind = Kind::kLiteral;
  int32_t value = 0;
  int32_t group = 0;
  int32_t index = 0;
  int32_t data = 0;
  int32_t item = 0;
};

struct EventCommand {
  EventCommand() = default;
  explicit EventCommand(std::vector<int32_t> stored_arguments) : arguments(std::move(stored_arguments)) {}

  std::vector<int32_t> arguments{0};  // argument 0 is the command code
  int8_t indent = 0;
  std::vector<std::string> strings;
  std::vector<std::u16string> wide_strings;
  std::vector<MoveRoute> move_route;  // 0 or 1 routes
  // Filled by the preparation pass; empty after reading.
  std::vector<int32_t> jump_data;
  std::vector<VariablePlace> places;

  int32_t code() const { return arguments.empty() ? 0 : arguments[0]; }
  // Integer argument k; 0 when the command carries fewer (older data stores fewer arguments).
  int32_t Argument(size_t k) const { return k < arguments.size() ? arguments[k] : 0; }
  // Jump-data entry k; 0 when there is none.
  int32_t Jump(size_t k) const { return k < jump_data.size() ? jump_data[k] : 0; }

  // Reads one command in its file form from the data cursor.
  bool Read();
  bool ReadFrom(BinaryCursor& cursor);
};

// Reads count little-endian int32 values into out; false (nothing read) when they do not fit.
bool ReadInt32Run(BinaryCursor& cursor, int32_t* out, int32_t count);

// Reads an int32 count and that many commands into list, then marks the end of the list. A
// count below 1 is damage.
bool ReadCommandList(BinaryCursor& cursor, std::vector<EventCommand>& list, int32_t* stored_count = nullptr);

// What the records of this folder ask of the layers above (the records member of the engine's
// services): the variable store's numbers, parallel interpreters and the text front's rewriting
// of older saved texts.
RecordNeighbours& GetRecordNeighbours();

// Start-condition operators (bits 4 to 7 of a condition flag).
inline constexpr int kConditionGreater = 0;
inline constexpr int kConditionGreaterOrEqual = 1;
inline constexpr int kConditionEqual = 2;
inline constexpr int kConditionLessOrEqual = 3;
inline constexpr int kConditionLess = 4;
inline constexpr int kConditionNotEqual = 5;
inline constexpr int kConditionBitTest = 6;

// X compared with Y by the operator; the bit test holds when (X AND Y) equals mask. Operators
// 7 to 15 never hold.
bool CompareCondition(int op, int32_t x, int32_t y, int32_t mask);

struct EventPage {
  int32_t graphic_tile = -1;
  std::string graphic_file;
  std::u16string wide_graphic_file;
  uint8_t direction = 2;
  uint8_t pattern = 1;
  uint8_t opacity = 255;
  uint8_t blend = 0;
  uint8_t trigger = 0;
  uint8_t condition_flags[4] = {0x20, 0x20, 0x20, 0x20};
  int32_t condition_variables[4] = {0, 0, 0, 0};
  int32_t condition_values[4] = {0, 0, 0, 0};
  MoveRoute move_route;
  int32_t command_count = 0;
  // A page that was never read (a map event stored with no pages keeps one) holds one default
  // command and no end mark: whatever runs a list stops at its last command.
  std::vector<EventCommand> commands{EventCommand()};
  // Shadow number, then the horizontal and vertical widening of the start areas.
  std::vector<uint8_t> extra_bytes{0, 0, 0};

  // Reads one page in its file form from the data cursor.
  bool Read();
  bool ReadFrom(BinaryCursor& cursor);

  // The start conditions of the page owned by map event event_id, read through
  // GetRecordNeighbours(): conditions are tested in order up to the first one not enabled.
  bool ConditionsHold(int32_t event_id) const;
};

}  // namespace engine
