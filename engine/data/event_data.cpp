#include "engine/data/event_data.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/data/binary_cursor.h"
#include "engine/data/engine_services.h"

namespace engine {
namespace event_data_detail {

// The smallest file forms: a command is four bytes (argument count, indent, string count,
// route flag), a move step three (opcode, argument count, text size).
constexpr int32_t kMinCommandBytes = 4;
constexpr int32_t kMinMoveCommandBytes = 3;

// Where the file puts options 0 to 5: the stored order is 1, 2, 3, 0, 4, 5.
constexpr int kStoredOptionOrder[6] = {1, 2, 3, 0, 4, 5};

// A self-variable or event-field id of "this event" turned into the id of event e. The
// arithmetic wraps like the 32-bit original for ids far outside any map.
int32_t OfEvent(int32_t base, int32_t event_id, int32_t slot) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(event_id) * 10u +
                              static_cast<uint32_t>(slot));
}

int32_t RemapOperand(int32_t id, int32_t self_from, int32_t event_id) {
  if (id >= self_from && id <= 1199999) id = OfEvent(1000000, event_id, id % 10);
  if (id >= 9190000 && id <= 9199999) id = OfEvent(9100000, event_id, id % 10);
  return id;
}

}  // namespace event_data_detail

bool ReadInt32Run(BinaryCursor& cursor, int32_t* out, int32_t count) {
  if (count < 0 || count > cursor.remaining() / 4) {
    cursor.overrun = true;
    return false;
  }
  if (!cursor.ReadBytes(out, count * 4)) return false;
  if constexpr (std::endian::native == std::endian::big) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(out[i])));
    }
  }
  return true;
}

bool MoveCommand::Read(bool from_save) { return ReadFrom(from_save ? SaveCursor() : DataCursor()); }

bool MoveCommand::ReadFrom(BinaryCursor& cursor) {
  uint8_t count = 0;
  if (!cursor.ReadByte(opcode) || !cursor.ReadByte(count)) return false;
  arguments.resize(count);
  if (!ReadInt32Run(cursor, arguments.data(), count)) return false;
  uint8_t size = 0;
  if (!cursor.ReadByte(size) || size > cursor.remaining()) {
    cursor.overrun = true;
    return false;
  }
  const char* stored = reinterpret_cast<const char*>(cursor.data() + cursor.position);
  text.assign(stored, strnlen(stored, size));
  cursor.position += size;
  return true;
}

bool MoveRoute::Read(bool from_save) { return ReadFrom(from_save ? SaveCursor() : DataCursor()); }

bool MoveRoute::ReadFrom(BinaryCursor& cursor) {
  uint8_t stored[6];
  if (!cursor.ReadBytes(stored, 6)) return false;
  for (int k = 0; k < 6; ++k) options[event_data_detail::kStoredOptionOrder[k]] = stored[k];
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  if (count < 0 || count > kMaxMoveCommands ||
      count > cursor.remaining() / event_data_detail::kMinMoveCommandBytes) {
    return false;
  }
  // Steps already held are read over in place.
  commands.resize(static_cast<size_t>(count));
  for (MoveCommand& command : commands) {
    if (!command.ReadFrom(cursor)) return false;
  }
  return true;
}

bool MoveRoute::Write() const {
  WriteTo(SaveCursor());
  return true;
}

void MoveRoute::WriteTo(BinaryCursor& cursor) const {
  for (int k = 0; k < 6; ++k) cursor.WriteByte(options[event_data_detail::kStoredOptionOrder[k]]);
  cursor.WriteInt32(static_cast<int32_t>(commands.size()));
  for (const MoveCommand& command : commands) {
    cursor.WriteByte(command.opcode);
    // The stored count is one byte: a step holds at most 255 arguments.
    const size_t count = std::min<size_t>(command.arguments.size(), 255);
    cursor.WriteByte(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) cursor.WriteInt32(command.arguments[i]);
    const size_t length = std::min(command.text.size(), kMaxSavedMoveText);
    cursor.WriteByte(static_cast<uint8_t>(length + 1));
    cursor.WriteBytes(command.text.data(), static_cast<int32_t>(length));
    cursor.WriteByte(0);
  }
}

bool EventCommand::Read() { return ReadFrom(DataCursor()); }

bool EventCommand::ReadFrom(BinaryCursor& cursor) {
  // Whatever the record held before is replaced; the lists keep their memory, so that reading
  // into a record that held commands allocates only where the new ones need more.
  wide_strings.clear();
  jump_data.clear();
  places.clear();
  int8_t count = 0;
  if (!cursor.ReadSignedByte(count) || count < 0) return false;
  arguments.resize(static_cast<size_t>(count));
  if (!ReadInt32Run(cursor, arguments.data(), count)) return false;
  int8_t string_count = 0;
  if (!cursor.ReadSignedByte(indent) || !cursor.ReadSignedByte(string_count) || string_count < 0) return false;
  // A text takes at least its four length bytes.
  if (string_count > cursor.remaining() / 4) {
    cursor.overrun = true;
    return false;
  }
  strings.resize(static_cast<size_t>(string_count));
  for (std::string& text : strings) {
    if (!cursor.ReadString(text)) return false;
  }
  int8_t route_flag = 0;
  if (!cursor.ReadSignedByte(route_flag)) return false;
  if (route_flag >= 1) {
    move_route.resize(1);
    if (!move_route[0].ReadFrom(cursor)) return false;
  } else {
    move_route.clear();
  }
  return true;
}

bool ReadCommandList(BinaryCursor& cursor, std::vector<EventCommand>& list, int32_t* stored_count) {
  int32_t count = 0;
  if (!cursor.ReadInt32(count)) return false;
  if (stored_count != nullptr) *stored_count = count;
  if (count < 1 || count > cursor.remaining() / event_data_detail::kMinCommandBytes) return false;
  // The commands the list holds are read over in place; the rest are added.
  const size_t wanted = static_cast<size_t>(count);
  if (list.size() > wanted) list.erase(list.begin() + static_cast<std::ptrdiff_t>(wanted), list.end());
  list.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    // A new command is built without its code: the stored arguments replace it at once.
    EventCommand& command = i < list.size() ? list[i] : list.emplace_back(std::vector<int32_t>());
    if (!command.ReadFrom(cursor)) {
      list.resize(i + 1);
      return false;
    }
  }
  EventCommand& last = list.back();
  if (last.arguments.empty()) last.arguments.resize(1);
  last.arguments[0] = kEndOfList;
  return true;
}

RecordNeighbours& GetRecordNeighbours() { return *Services().records; }

bool CompareCondition(int op, int32_t x, int32_t y, int32_t mask) {
  switch (op) {
    case kConditionGreater: return x > y;
    case kConditionGreaterOrEqual: return x >= y;
    case kConditionEqual: return x == y;
    case kConditionLessOrEqual: return x <= y;
    case kConditionLess: return x < y;
    case kConditionNotEqual: return x != y;
    case kConditionBitTest: return (x & y) == mask;
    default: return false;
  }
}

bool EventPage::Read() { return ReadFrom(DataCursor()); }

bool EventPage::ReadFrom(BinaryCursor& cursor) {
  wide_graphic_file.clear();
  cursor.Skip(1);
  cursor.ReadInt32(graphic_tile);
  if (!cursor.ReadString(graphic_file)) return false;
  cursor.ReadByte(direction);
  cursor.ReadByte(pattern);
  cursor.ReadByte(opacity);
  cursor.ReadByte(blend);
  cursor.ReadByte(trigger);
  cursor.ReadBytes(condition_flags, 4);
  ReadInt32Run(cursor, condition_variables, 4);
  if (!ReadInt32Run(cursor, condition_values, 4)) return false;
  if (!move_route.ReadFrom(cursor)) return false;
  if (!ReadCommandList(cursor, commands, &command_count)) return false;
  if (!cursor.ReadByteList(extra_bytes)) return false;
  return cursor.Skip(1);
}

bool EventPage::ConditionsHold(int32_t event_id) const {
  using event_data_detail::RemapOperand;
  RecordNeighbours& neighbours = GetRecordNeighbours();
  for (int i = 0; i < 4; ++i) {
    if ((condition_flags[i] & 1) == 0) return true;
    const int32_t x = neighbours.ReadVariableNumber(RemapOperand(condition_variables[i], 1000000, event_id));
    const int32_t y = neighbours.ReadVariableNumber(RemapOperand(condition_values[i], 1100000, event_id));
    if (!CompareCondition(condition_flags[i] >> 4, x, y, condition_values[i])) return false;
  }
  return true;
}

}  // namespace engine
