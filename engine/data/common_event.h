#pragma once
// Common events: the game-wide numbered command lists, read from "BasicData/CommonEvent.dat"
// and from single ".common" files, and the upkeep of the interpreter of a parallel common
// event.
//
// A record's file form has a basic part and up to four extensions, each announced by the
// marker byte that ends the part before it; a zero marker, a command list of fewer than one
// command, a negative count, a text longer than its work area of kStoredTextArea bytes
// (binary_cursor.h) or anything that runs past the end of the file is damage.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/data/event_data.h"

namespace engine {

class BinaryCursor;

struct CommonEvent {
  int32_t id = 0;  // always its position in the list
  std::string name;
  uint8_t trigger = 0x20;  // bits 0-3 start kind, bits 4-7 condition operator
  int32_t condition_variable = 2000000;
  int32_t condition_value = 0;
  uint8_t setting_byte1 = 0;
  uint8_t setting_byte2 = 0;
  std::vector<EventCommand> commands{EventCommand()};
  std::vector<uint8_t> setting_bytes{0};
  std::string setting_text;
  // Extension 1.
  std::vector<std::string> text_list = std::vector<std::string>(11);
  std::vector<uint8_t> byte_list = std::vector<uint8_t>(10, 0);
  std::vector<std::vector<std::string>> text_table = std::vector<std::vector<std::string>>(10);
  std::vector<std::vector<int32_t>> number_table = std::vector<std::vector<int32_t>>(10);
  std::vector<int32_t> number_list = std::vector<int32_t>(5, 0);
  // Extension 2.
  int32_t extension2_number = 0;
  std::vector<std::string> text_block = std::vector<std::string>(100);
  // Extensions 3 and 4.
  std::string extension3_text;
  std::string extension4_text;
  int32_t return_slot = -1;  // the self variable (0 to 99) that holds the return value

  // Wide twins of the texts; the readers leave them empty.
  std::u16string wide_name;
  std::u16string wide_setting_text;
  std::vector<std::u16string> wide_text_list;
  std::vector<std::vector<std::u16string>> wide_text_table;
  std::vector<std::u16string> wide_text_block;
  std::u16string wide_extension3_text;
  std::u16string wide_extension4_text;

  // Start kinds (trigger bits 0 to 3).
  static constexpr int kNoStart = 0;
  static constexpr int kAutoRun = 1;
  static constexpr int kParallelWhile = 2;
  static constexpr int kParallelAlways = 3;

  // Reads one record in its file form; false when it is damaged.
  bool Read(BinaryCursor& cursor);
};

// The most common events a game can have: the self variables of common events are numbered
// for 10,000 of them (common event 9,999 is the last), and a save holding more than that many
// cannot be read back. A file or ".common" insert that would make more is refused as damaged,
// which also bounds the memory the list takes (some 5 KB a record even when its file form
// takes a few dozen bytes).
inline constexpr int32_t kMaxCommonEvents = 10000;

class CommonEventList {
 public:
  // Appends default records or drops records from the end, then numbers every record by its
  // position. Records keep their addresses while the list grows.
  void Resize(int32_t count);

  // Reads DataRoot() + file_name ("BasicData/CommonEvent.dat"): 1 when it was read, 0 after a
  // failure, which is shown. A damaged record leaves the records before it as read and the
  // others default. A count above kMaxCommonEvents, or above what the file's bytes can hold, is
  // damage and reads nothing.
  int Load(const std::string& file_name);

  // The same steps on a file already in the data cursor (path names it in messages).
  int LoadFromDataCursor(const std::string& path);

  int32_t size() const { return static_cast<int32_t>(events.size()); }

  // Enters every common event with a name in number order (a later one replaces an earlier
  // one of the same name) and forgets the ".common" files read; Load does it after reading.
  void BuildNameIndex();

  std::deque<CommonEvent> events;
  // A common event's number by its name, for the call by name.
  std::unordered_map<std::string, int32_t> name_index;
  // A ".common" file's name (as the command names it) to the first common event it added, so
  // that a file is read once per run.
  std::unordered_map<std::string, int32_t> file_index;
};

// The one list of the program.
CommonEventList& GetCommonEventList();

// Reads a ".common" file into the list from position first on, growing the list as needed.
// Returns the number of common events read, or -1 when the file cannot be opened, has no
// valid magic, or is damaged (reported; the list is then left as it was). A file whose records
// would reach past position kMaxCommonEvents - 1 counts as damaged.
int LoadCommonEventFile(const std::string& path, int32_t first, CommonEventList& list);

// The same steps on a file already in the data cursor.
int LoadCommonEventFileFromDataCursor(const std::string& path, int32_t first, CommonEventList& list);

// One entry of the map's list of parallel common events.
struct ParallelCommonEvent {
  int32_t number = 0;
  std::vector<InterpreterHandle> interpreter;  // 0 or 1
};

// Keeps the entry's interpreter while the common event's start kind and condition say it must
// run (reading the condition through the records' neighbours, RecordNeighbours), and removes it otherwise. A
// number outside the list never runs.
void UpdateParallelCommonEvent(ParallelCommonEvent& entry);

}  // namespace engine
