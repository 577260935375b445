/*
 * Writes a database's types to the save and reads them back, then fits the loaded types to the
 * current project's definitions. Writing goes from section to type block to entry, all through the
 * shared save cursor, so the order of the writes is the format. After a read, types and items that
 * the definitions have but the save lacks are appended, and the saved values stay in place.
 */
#include <string>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"

namespace engine {
namespace database_save_detail {

constexpr uint8_t kSectionMark = 0x6F;
// A type block in a save holds at least its item count and data count.
constexpr int32_t kMinimumBlockBytes = 8;

// Clears the save cursor's database-source flag when the section is done, however it ends.
struct DatabaseSource {
  DatabaseSource() { SaveCursor().database_source = true; }
  ~DatabaseSource() { SaveCursor().database_source = false; }
  // A copy's destructor would clear the flag while the section is still in progress.
  DatabaseSource(const DatabaseSource&) = delete;
  DatabaseSource& operator=(const DatabaseSource&) = delete;
};

}  // namespace database_save_detail

void DatabaseData::Write(int32_t number_count, int32_t text_count) {
  BinaryCursor& cursor = SaveCursor();
  // The array write takes number_count values from the pointer, so a shorter vector must be padded
  // first or it would be read past its end.
  if (static_cast<int32_t>(numbers.size()) < number_count) numbers.resize(static_cast<size_t>(number_count), 0);
  if (static_cast<int32_t>(texts.size()) < text_count) texts.resize(static_cast<size_t>(text_count));
  cursor.WriteInt32Array(numbers.data(), number_count);
  for (int32_t k = 0; k < text_count; ++k) WriteSaveText(cursor, texts[static_cast<size_t>(k)]);
}

// The item kinds go out before the entries because they fix how many numbers and texts each entry
// holds; every entry is written with those same two counts.
void DatabaseTypeData::Write() {
  BinaryCursor& cursor = SaveCursor();
  format_marker = -2;
  cursor.WriteInt32(-2);
  cursor.WriteInt32(name_mode);
  cursor.WriteInt32(static_cast<int32_t>(item_kinds.size()));
  for (int32_t kind : item_kinds) cursor.WriteInt32(kind);
  const int32_t numbers = NumericItemCount();
  const int32_t texts = TextItemCount();
  cursor.WriteInt32(static_cast<int32_t>(entries.size()));
  for (DatabaseData& entry : entries) entry.Write(numbers, texts);
}

void WriteDatabaseSaveSection(Database& database) {
  BinaryCursor& cursor = SaveCursor();
  cursor.WriteByte(database_save_detail::kSectionMark);
  cursor.WriteInt32(database.TypeCount());
  database_save_detail::DatabaseSource source;
  for (DatabaseTypeData& block : database.type_data) block.Write();
}

bool Database::ReadSaveSection() {
  // type_data is about to be replaced, so the cached byte total no longer holds.
  ForgetTextBytes();
  BinaryCursor& cursor = SaveCursor();
  {
    // The inner scope ends the flag before the project file is read below, and on every early
    // return.
    database_save_detail::DatabaseSource source;
    int32_t count = 0;
    if (!cursor.Skip(1) || !cursor.ReadInt32(count)) return false;
    // Bounds the count before anything is allocated: with 80 bytes left, at most 10 types can
    // follow.
    if (count < 0 || count > cursor.remaining() / database_save_detail::kMinimumBlockBytes) {
      cursor.overrun = true;
      return false;
    }
    type_data.assign(static_cast<size_t>(count), DatabaseTypeData());
    for (DatabaseTypeData& block : type_data) {
      if (!block.Read()) return false;
    }
  }

  // The definitions always come from the game's current project file, read with the text
  // flag and format of the variable database's own ".dat" file.
  const VariableDatabaseTables& tables = VariableDatabaseLookup();
  if (!ReadProject("BasicData/CDataBase", tables.dat_utf8, tables.dat_format)) return false;

  const int32_t definitions = static_cast<int32_t>(types.size());
  while (TypeCount() < definitions) {
    type_data.emplace_back();
    // The entry has to exist before ExtendItems runs, since that adds cells only to entries
    // already there.
    SetDataCount(TypeCount() - 1, 1);
  }
  for (int32_t t = 0; t < definitions && t < static_cast<int32_t>(tables.item_classes.size()); ++t) {
    const std::vector<int32_t>& classes = tables.item_classes[static_cast<size_t>(t)];
    // A type whose save holds as many items as defined, or more, is left alone.
    if (type_data[static_cast<size_t>(t)].item_kinds.size() < classes.size()) {
      ExtendItems(t, classes, static_cast<int32_t>(classes.size()), tables.item_defaults[static_cast<size_t>(t)]);
    }
  }
  return true;
}

void Database::ExtendItems(int32_t t, const std::vector<int32_t>& classes, int32_t count,
                           const std::vector<int32_t>& defaults) {
  if (!HasType(t) || count < 0) return;
  DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  const size_t old_count = block.item_kinds.size();
  const size_t new_count = static_cast<size_t>(count);
  block.item_kinds.resize(new_count, 0);
  if (t < static_cast<int32_t>(types.size())) {
    DatabaseType& type = types[static_cast<size_t>(t)];
    type.item_names.resize(new_count);
    type.item_text_lists.resize(new_count);
    type.item_number_lists.resize(new_count);
    type.item_texts.resize(new_count);
    type.item_defaults.resize(new_count);
  }
  // Codes are dealt out again from the first item, numbers and texts apart: classes 1, 2, 1 become
  // 1000, 2000, 1001.
  int32_t next_number = 1000;
  int32_t next_text = 2000;
  for (size_t i = 0; i < new_count && i < classes.size(); ++i) {
    if (classes[i] == 1) block.item_kinds.Set(i, next_number++);
    if (classes[i] == 2) block.item_kinds.Set(i, next_text++);
  }
  for (DatabaseData& entry : block.entries) {
    // Only the added items get cells. They are appended, so each entry must already hold a cell
    // for every older item, or the new values would land in the wrong slots.
    for (size_t i = old_count; i < new_count && i < classes.size(); ++i) {
      if (classes[i] == 1) entry.numbers.push_back(i < defaults.size() ? defaults[i] : 0);
      if (classes[i] == 2) entry.texts.emplace_back();
    }
  }
}

}  // namespace engine
