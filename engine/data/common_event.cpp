/*
 * Parses common events from the main data file or a single extra file into the program's list, and
 * starts or drops the interpreters of parallel ones. Both loaders work on the shared data cursor:
 * it is filled first, then CommonEvent::Read is called once per record, and the cursor is released
 * on success and failure alike. The main loader writes straight into the list and indexes the
 * names last, while the single-file loader collects its records apart and moves them in once every
 * one is whole. Either way a record's number is its position, not the id stored in the file.
 */
#include "engine/data/common_event.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_file_body.h"
#include "engine/data/data_location.h"
#include "engine/data/data_records.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace common_event_detail {

constexpr uint8_t kFormatBytes[3] = {0x8F, 0x90, 0xC9};
constexpr int32_t kCommonFileMagicCodePage = 0x030C386C;
constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;

// The smallest record: marker, id, trigger, condition variable and value, the two setting
// bytes, an empty name, a list of one command of four bytes, an empty byte list and marker 1.
constexpr int32_t kMinRecordBytes = 1 + 4 + 1 + 4 + 4 + 2 + 4 + 4 + 4 + 4 + 1;

// What a marker tells CommonEvent::Read to do: kEnd returns true with the later fields at their
// defaults, kExtension reads the next part, kDamaged returns false.
enum class Next { kEnd, kExtension, kDamaged };

void ShowVersionMismatch() {
  GetDataServices().MessageBox(
      MessageCatalog::TextUtf8("コモンイベントファイルの読み込みに失敗しました。\r\n"
                               "データのバージョンが違う可能性があります、最新ツールでロードしてください。"),
      MessageCatalog::TextUtf8("読み込み失敗"), kMessageBoxOk);
}

// After a part: 0 is damage, end ends the record, the extension markers announce the next
// part; any other value is shown as a version mismatch and then read on (read_on_other) or
// ends the record.
Next NextPart(uint8_t marker, uint8_t end, std::initializer_list<uint8_t> extension, bool read_on_other) {
  if (marker == 0) return Next::kDamaged;
  if (marker == end) return Next::kEnd;
  if (std::find(extension.begin(), extension.end(), marker) != extension.end()) return Next::kExtension;
  ShowVersionMismatch();
  // Only the basic part passes read_on_other as true, so an unexpected 0x85 there still leads into
  // extension 1; after a later part it ends the record, which counts as whole.
  return read_on_other ? Next::kExtension : Next::kEnd;
}

// A count of entries of at least four bytes each that fits in what is left.
bool ReadCount(BinaryCursor& cursor, int32_t& count) {
  // Callers size their lists by this count, so it is bounded before any memory is taken: with 10
  // bytes left, 2 passes and 3 is refused.
  return cursor.ReadInt32(count) && count >= 0 && count <= cursor.remaining() / 4;
}

// Every text of a record is read into a work area of kStoredTextArea bytes: a longer one is
// damage.
bool ReadText(BinaryCursor& cursor, std::string& out) { return cursor.ReadStringWithin(out, kStoredTextArea); }

// The list must already hold count entries, since the texts are assigned by index. Those read
// before a failure stay.
bool ReadStrings(BinaryCursor& cursor, std::vector<std::string>& list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadText(cursor, list[static_cast<size_t>(i)])) return false;
  }
  return true;
}

// The list reset to its default size, then grown to count.
template <typename T>
void ResetAndGrow(std::vector<T>& list, size_t default_size, int32_t count) {
  // The default size is a minimum: for text_list, a count of 3 leaves 11 entries with the last 8
  // empty, and a count of 14 gives 14.
  list.assign(default_size, T{});
  if (static_cast<size_t>(count) > list.size()) list.resize(static_cast<size_t>(count));
}

bool ReadExtension1(BinaryCursor& cursor, CommonEvent& event) {
  int32_t count = 0;
  if (!ReadCount(cursor, count)) return false;
  ResetAndGrow(event.text_list, 11, count);
  if (!ReadStrings(cursor, event.text_list, count)) return false;

  if (!cursor.ReadByteList(event.byte_list)) return false;

  if (!ReadCount(cursor, count)) return false;
  ResetAndGrow(event.text_table, 10, count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t k = 0;
    std::vector<std::string>& entry = event.text_table[static_cast<size_t>(i)];
    if (!ReadCount(cursor, k)) return false;
    // Unlike the outer table, a row has no minimum size; it gets exactly k entries, possibly none.
    entry.resize(static_cast<size_t>(k));
    if (!ReadStrings(cursor, entry, k)) return false;
  }

  if (!ReadCount(cursor, count)) return false;
  ResetAndGrow(event.number_table, 10, count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t k = 0;
    std::vector<int32_t>& entry = event.number_table[static_cast<size_t>(i)];
    if (!ReadCount(cursor, k)) return false;
    entry.resize(static_cast<size_t>(k));
    if (!ReadInt32Run(cursor, entry.data(), k)) return false;
  }

  if (!ReadCount(cursor, count)) return false;
  ResetAndGrow(event.number_list, 5, count);
  return ReadInt32Run(cursor, event.number_list.data(), count);
}

// Returns 0, the loaders' failure value, so that they can return this call directly.
int ShowDamaged(const std::string& path) {
  GetDataServices().MessageBox(FillMessage(MessageCatalog::TextUtf8("コモンイベントファイル \"%s\"が破損しています。"), {path}),
                                "Error", kMessageBoxOk);
  DataCursor().Release();
  return 0;
}

}  // namespace common_event_detail

bool CommonEvent::Read(BinaryCursor& cursor) {
  using namespace common_event_detail;
  uint8_t marker = 0;
  if (!cursor.ReadByte(marker) || marker == 0) return false;
  cursor.ReadInt32(id);
  cursor.ReadByte(trigger);
  cursor.ReadInt32(condition_variable);
  cursor.ReadInt32(condition_value);
  cursor.ReadByte(setting_byte1);
  cursor.ReadByte(setting_byte2);
  if (!ReadText(cursor, name)) return false;
  // A damaged record keeps what was read before the damage; a command list cut short would
  // have no end command, so it replaces the record's list only when whole.
  std::vector<EventCommand> read_commands;
  if (!ReadCommandList(cursor, read_commands)) return false;
  commands = std::move(read_commands);
  if (!cursor.ReadByteList(setting_bytes)) return false;
  // The text is in the file only when the byte list has entries. Reading it after an empty list
  // would consume the marker and shift everything that follows.
  if (!setting_bytes.empty() && !ReadText(cursor, setting_text)) return false;

  if (!cursor.ReadByte(marker)) return false;
  switch (NextPart(marker, 0x8E, {0x8F, 0x90}, true)) {
    case Next::kDamaged: return false;
    case Next::kEnd: return true;
    case Next::kExtension: break;
  }
  if (!ReadExtension1(cursor, *this) || !cursor.ReadByte(marker)) return false;
  // A marker's meaning depends on the part it follows: 0x90 here announces extension 2, but after
  // extension 2 the same value ends the record. The checks must therefore stay in file order.
  switch (NextPart(marker, 0x8F, {0x90}, false)) {
    case Next::kDamaged: return false;
    case Next::kEnd: return true;
    case Next::kExtension: break;
  }
  cursor.ReadInt32(extension2_number);
  // This block has no count in the file: exactly 100 texts follow.
  text_block.assign(100, std::string());
  if (!ReadStrings(cursor, text_block, 100) || !cursor.ReadByte(marker)) return false;
  switch (NextPart(marker, 0x90, {0x91}, false)) {
    case Next::kDamaged: return false;
    case Next::kEnd: return true;
    case Next::kExtension: break;
  }
  if (!ReadText(cursor, extension3_text) || !cursor.ReadByte(marker)) return false;
  switch (NextPart(marker, 0x91, {0x92}, false)) {
    case Next::kDamaged: return false;
    case Next::kEnd: return true;
    case Next::kExtension: break;
  }
  if (!ReadText(cursor, extension4_text) || !cursor.ReadInt32(return_slot) || !cursor.ReadByte(marker)) {
    return false;
  }
  // After the last extension every value ends the record; only 0x92 is expected.
  if (marker != 0x92) ShowVersionMismatch();
  return true;
}

void CommonEventList::Resize(int32_t count) {
  // A negative count empties the list. Records that remain keep their contents and only have their
  // id rewritten.
  events.resize(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < events.size(); ++i) events[i].id = static_cast<int32_t>(i);
}

CommonEventList& GetCommonEventList() { return *BoundDataRecords().common_events; }

int CommonEventList::Load(const std::string& file_name) {
  const std::string path = DataRoot() + file_name;
  const DataFileLoad loaded = LoadDataFile(path);
  if (loaded == DataFileLoad::kCannotOpen) {
    DataCursor().Release();
    GetDataServices().MessageBox(MessageCatalog::TextUtf8("コモンイベントデータの読み込みに失敗しました"),
                                  MessageCatalog::TextUtf8("読み込みエラー"), kMessageBoxOk);
    return 0;
  }
  if (loaded == DataFileLoad::kDamaged) return common_event_detail::ShowDamaged(path);
  return LoadFromDataCursor(path);
}

int CommonEventList::LoadFromDataCursor(const std::string& path) {
  using namespace common_event_detail;
  BinaryCursor& cursor = DataCursor();
  // The seeds found on opening are kept for the sum check after the parse.
  uint8_t seeds[3];
  if (!OpenDataFileBody(cursor, DataFileKind::kCommonEvent, path, seeds)) return ShowDamaged(path);

  uint8_t format = 0;
  int32_t count = 0;
  cursor.ReadByte(format);
  // All of this is tested before Resize, so a refused header leaves the list untouched. The
  // smallest record takes 33 bytes, so 100 remaining bytes allow a count of at most 3.
  if (std::find(std::begin(kFormatBytes), std::end(kFormatBytes), format) == std::end(kFormatBytes) ||
      !cursor.ReadInt32(count) || count < 0 || count > kMaxCommonEvents ||
      count > cursor.remaining() / kMinRecordBytes) {
    return ShowDamaged(path);
  }
  Resize(count);
  // Each turn starts from a new record, so the extensions a short record lacks get their defaults,
  // such as -1 for return_slot.
  for (int32_t i = 0; i < count; ++i) {
    // A damaged record keeps what was read of it.
    CommonEvent event;
    const bool whole = event.Read(cursor);
    event.id = i;
    events[static_cast<size_t>(i)] = std::move(event);
    if (!whole) return ShowDamaged(path);
  }
  uint8_t end = 0;
  if (!cursor.ReadByte(end) || (end != 0x8F && end != 0x90)) return ShowDamaged(path);
  // This must come before Release, because the check reads the cursor's bytes and takes its
  // position as the end of the body.
  VerifyDataFileBody(cursor, DataFileKind::kCommonEvent, path, seeds);
  cursor.Release();
  BuildNameIndex();
  return 1;
}

void CommonEventList::BuildNameIndex() {
  name_index.clear();
  file_index.clear();
  for (const CommonEvent& event : events) {
    // Relies on id being the position. If events 3 and 7 share a name, the name leads to 7.
    if (!event.name.empty()) name_index[event.name] = event.id;
  }
}

int LoadCommonEventFile(const std::string& path, int32_t first, CommonEventList& list) {
  if (LoadDataFile(path) != DataFileLoad::kLoaded) {
    DataCursor().Release();
    return -1;
  }
  return LoadCommonEventFileFromDataCursor(path, first, list);
}

int LoadCommonEventFileFromDataCursor(const std::string& path, int32_t first, CommonEventList& list) {
  using namespace common_event_detail;
  BinaryCursor& cursor = DataCursor();
  int32_t magic = 0;
  if (first < 0 || !cursor.ReadInt32(magic) ||
      (magic != kCommonFileMagicCodePage && magic != kCommonFileMagicUtf8)) {
    cursor.Release();
    return -1;
  }
  cursor.utf8 = magic == kCommonFileMagicUtf8 ? 1 : 0;

  // The records are gathered here first, so damage in a late one cannot leave the list half
  // overwritten.
  std::vector<CommonEvent> read;
  int32_t count = 0;
  // The sum is taken in 64 bits so that a large first cannot overflow it. With first at 9998, a
  // count of 2 just fits and 3 is refused.
  bool damaged = !cursor.ReadInt32(count) || count < 0 || count > cursor.remaining() / kMinRecordBytes ||
                 int64_t{first} + count > kMaxCommonEvents;
  if (!damaged) read.resize(static_cast<size_t>(count));
  for (CommonEvent& event : read) {
    if (!event.Read(cursor)) {
      damaged = true;
      break;
    }
  }
  cursor.Release();
  if (damaged) {
    GetDataServices().ReportError(
        FillMessage(MessageCatalog::TextUtf8("コモンイベントファイル \"%s\"が破損しています。"), {path}),
        GetDataServices().ErrorLocation(), std::string());
    return -1;
  }

  // Resize is called only to grow, since it would otherwise cut off the records behind the
  // inserted ones: 20 records at 100 leave a list of 500 at its size, but extend one of 110 to
  // 120. Neither index is updated here.
  if (list.size() < first + count) list.Resize(first + count);
  for (int32_t i = 0; i < count; ++i) {
    CommonEvent& target = list.events[static_cast<size_t>(first + i)];
    target = std::move(read[static_cast<size_t>(i)]);
    target.id = first + i;
  }
  return count;
}

void UpdateParallelCommonEvent(ParallelCommonEvent& entry) {
  const CommonEventList& list = GetCommonEventList();
  bool run = false;
  if (entry.number >= 0 && entry.number < list.size()) {
    const CommonEvent& event = list.events[static_cast<size_t>(entry.number)];
    // The trigger byte holds two values: 0x23 is start kind 3 with operator 2.
    const int kind = event.trigger & 0x0F;
    if (kind == CommonEvent::kParallelAlways) {
      run = true;
    } else if (kind == CommonEvent::kParallelWhile) {
      int32_t variable = event.condition_variable;
      // Numbers in this range are relative to the event itself, and only their last two digits
      // count. For common event 12, 1600007 becomes 15000000 + 1200 + 7 = 15001207.
      if (variable >= 1600000 && variable <= 1699999) {
        variable = static_cast<int32_t>(15000000u + static_cast<uint32_t>(entry.number) * 100u +
                                        static_cast<uint32_t>(variable % 100));
      }
      const int32_t x = GetRecordNeighbours().ReadVariableNumber(variable);
      run = CompareCondition(event.trigger >> 4, x, event.condition_value, event.condition_value);
    }
  }
  // A running interpreter is left alone, so repeated calls do not restart it. Once the condition
  // fails it is dropped, and a later start gets a newly made one.
  if (!run) {
    entry.interpreter.clear();
  } else if (entry.interpreter.empty()) {
    entry.interpreter.push_back(GetRecordNeighbours().MakeParallelInterpreter());
  }
}

}  // namespace engine
