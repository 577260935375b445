/*
 * Reads and edits the cells of a type/data/item table, resolves display names and builds the
 * indexes that lead from a name back to its number. An item's kind code locates its cell: codes
 * from 1000 point into an entry's numbers, codes from 2000 into its texts. Number and text reads
 * go through FindCell, which reports missing parts, while SetText and the byte count of one cell
 * fail quietly. Code here that replaces or drops stored text passes the old and new sizes to
 * TextReplaced. BuildDatabaseNameIndex sets the links that names borrowed from another database
 * follow.
 */
#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace database_access_detail {

// Name lookups run at depths 0 to 50; a chain of borrowed names that reaches 51 is treated as a
// loop.
constexpr int32_t kNameLoopLimit = 51;
constexpr int32_t kMaxInsertedCount = 10000;
// TextView hands out a view of this array, so it must keep static storage.
constexpr char kErrorText[] = "<<ERROR>>";

// The error location moves with the detail: without one it takes the second argument and the third
// stays empty, otherwise it comes third.
void Report(const std::string& message, const std::string& detail = std::string()) {
  DataServices& services = GetDataServices();
  if (detail.empty()) {
    services.ReportError(message, services.ErrorLocation(), std::string());
  } else {
    services.ReportError(message, detail, services.ErrorLocation());
  }
}

std::string NoData() { return MessageCatalog::TextUtf8("×NoData"); }

}  // namespace database_access_detail

std::string Database::Label() const {
  switch (kind) {
    case kDatabaseUser: return MessageCatalog::TextUtf8("ユーザDB");
    case kDatabaseVariable: return MessageCatalog::TextUtf8("可変DB");
    case kDatabaseSystem: return MessageCatalog::TextUtf8("システムDB");
    default: return "Error DB";
  }
}

// Returns -1 both for a missing type and for a type with no entries, so callers that need a size
// must map negative results to 0. ItemCount differs: an existing type without items gives 0.
int32_t Database::DataCount(int32_t t) const {
  if (!HasType(t)) return -1;
  const size_t count = type_data[static_cast<size_t>(t)].entries.size();
  return count == 0 ? -1 : static_cast<int32_t>(count);
}

int32_t Database::ItemCount(int32_t t) const {
  return HasType(t) ? static_cast<int32_t>(type_data[static_cast<size_t>(t)].item_kinds.size()) : -1;
}

// Defaults come from the definitions in types, not from type_data, so the two can differ in
// length; anything outside the definitions quietly yields 0.
int32_t Database::ItemDefault(int32_t t, int32_t i) const {
  if (t < 0 || i < 0 || t >= static_cast<int32_t>(types.size())) return 0;
  const std::vector<int32_t>& defaults = types[static_cast<size_t>(t)].item_defaults;
  return i < static_cast<int32_t>(defaults.size()) ? defaults[static_cast<size_t>(i)] : 0;
}

// Finds the kind code of a cell for a read. A missing type, data entry or item is reported and
// raises the error flag; the result then tells which part was missing.
Database::CellLookup Database::FindCell(int32_t t, int32_t d, int32_t i, int32_t& kind) const {
  using database_access_detail::Report;
  if (!HasType(t)) {
    Report(FillMessage(MessageCatalog::TextUtf8("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                       {Label(), IntToText(t)}));
    DatabaseErrorFlag() = 1;
    return CellLookup::kNoType;
  }
  const DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  // The entry is checked before the item, so a read with both numbers wrong gives kNoData.
  // GetNumber relies on that result to fall back to the item's default.
  if (d < 0 || d >= static_cast<int32_t>(block.entries.size())) {
    Report(FillMessage(MessageCatalog::TextUtf8("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                       {Label(), IntToText(t), IntToText(d)}));
    DatabaseErrorFlag() = 1;
    return CellLookup::kNoData;
  }
  if (i < 0 || i >= static_cast<int32_t>(block.item_kinds.size())) {
    Report(MessageCatalog::TextUtf8("エラー：存在しない内容番号を読みに行っています"),
           FillMessage(MessageCatalog::TextUtf8("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"),
                       {Label(), IntToText(t), IntToText(d), IntToText(i),
                        IntToText(static_cast<int32_t>(block.item_kinds.size()))}));
    DatabaseErrorFlag() = 1;
    return CellLookup::kNoItem;
  }
  // Written only on success; after any other result the caller's kind keeps its earlier value.
  kind = block.item_kinds[static_cast<size_t>(i)];
  return CellLookup::kFound;
}

int32_t Database::GetNumber(int32_t t, int32_t d, int32_t i) {
  int32_t kind = 0;
  const CellLookup found = FindCell(t, d, i, kind);
  // A missing entry reads as the item's default rather than 0. The item number is still unchecked
  // at this point, but ItemDefault does its own range check.
  if (found == CellLookup::kNoData) return ItemDefault(t, i);
  if (found != CellLookup::kFound || !IsNumericKind(kind)) return 0;
  const std::vector<int32_t>& numbers = type_data[static_cast<size_t>(t)].entries[static_cast<size_t>(d)].numbers;
  // Numeric items count their slots separately from text items: kind 1003 is numbers[3], whatever
  // the item's own position is.
  const size_t slot = static_cast<size_t>(kind - 1000);
  return slot < numbers.size() ? numbers[slot] : 0;
}

std::string Database::GetText(int32_t t, int32_t d, int32_t i, std::string* destination) {
  // The copy is made before the destination is written, so the destination may even be the string
  // that the view points into.
  std::string text(TextView(t, d, i));
  if (destination != nullptr) *destination = text;
  return text;
}

// The view points into the stored string, so it is valid only until that text is changed or the
// vectors holding it are resized. Use GetText for a copy that outlives such edits.
std::string_view Database::TextView(int32_t t, int32_t d, int32_t i) {
  int32_t kind = 0;
  if (FindCell(t, d, i, kind) != CellLookup::kFound || !IsTextKind(kind)) {
    return database_access_detail::kErrorText;
  }
  const std::vector<std::string>& texts = type_data[static_cast<size_t>(t)].entries[static_cast<size_t>(d)].texts;
  const size_t slot = static_cast<size_t>(kind - 2000);
  // An existing text item whose slot was not filled yet reads as empty, not as the error text.
  return slot < texts.size() ? std::string_view(texts[slot]) : std::string_view();
}

bool Database::SetText(int32_t t, int32_t d, int32_t i, std::string_view text) {
  // Callers check the cell first; a missing cell is refused here all the same.
  if (!HasType(t)) return false;
  DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  if (d < 0 || d >= static_cast<int32_t>(block.entries.size())) return false;
  if (i < 0 || i >= static_cast<int32_t>(block.item_kinds.size())) return false;
  const int32_t kind = block.item_kinds[static_cast<size_t>(i)];
  if (!IsTextKind(kind)) return false;
  std::vector<std::string>& texts = block.entries[static_cast<size_t>(d)].texts;
  const size_t slot = static_cast<size_t>(kind - 2000);
  // An entry may hold fewer texts than its type has text items. The vector grows up to the slot,
  // so kind 2002 on an empty vector makes three texts.
  if (slot >= texts.size()) texts.resize(slot + 1);
  // Taken after the resize, so a slot just created counts as 0 bytes, and before the assignment,
  // which would lose the old size.
  const size_t before = texts[slot].size();
  texts[slot].assign(text);
  TextReplaced(before, text.size());
  return true;
}

// Unlike TextView this reports nothing and leaves the error flag alone; a missing cell or a
// numeric item counts as 0 bytes.
size_t Database::TextBytes(int32_t t, int32_t d, int32_t i) const {
  if (t < 0 || t >= static_cast<int32_t>(type_data.size())) return 0;
  const DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  if (d < 0 || d >= static_cast<int32_t>(block.entries.size())) return 0;
  if (i < 0 || i >= static_cast<int32_t>(block.item_kinds.size())) return 0;
  const int32_t kind = block.item_kinds[static_cast<size_t>(i)];
  if (!IsTextKind(kind)) return 0;
  const std::vector<std::string>& texts = block.entries[static_cast<size_t>(d)].texts;
  const size_t slot = static_cast<size_t>(kind - 2000);
  return slot < texts.size() ? texts[slot].size() : 0;
}

// Sums the half-open range from..to and stops at the last entry if to lies beyond it. The type
// number is not checked, so callers must pass an existing one.
size_t Database::EntryTextBytes(int32_t t, size_t from, size_t to) const {
  const std::vector<DatabaseData>& entries = type_data[static_cast<size_t>(t)].entries;
  size_t bytes = 0;
  for (size_t e = from; e < to && e < entries.size(); ++e) {
    for (const std::string& text : entries[e].texts) bytes += text.size();
  }
  return bytes;
}

// The full sum over all types runs only while the total is unknown; later calls return the cached
// value. Any edit of stored text must therefore adjust or forget that total.
size_t Database::TextBytes() const {
  if (!text_bytes_known_) {
    size_t bytes = 0;
    for (int32_t t = 0; t < TypeCount(); ++t) bytes += EntryTextBytes(t, 0, type_data[static_cast<size_t>(t)].entries.size());
    text_bytes_ = bytes;
    text_bytes_known_ = true;
  }
  return text_bytes_;
}

std::string Database::TypeName(int32_t t) const {
  std::string scratch;
  // The copy is needed because the view may point into scratch, which ends with this call.
  return std::string(TypeNameView(t, scratch));
}

// The result points either at the stored name or at scratch, which holds the placeholder text. The
// caller must keep scratch alive and unchanged while it uses the view.
std::string_view Database::TypeNameView(int32_t t, std::string& scratch) const {
  if (t < 0 || t >= static_cast<int32_t>(types.size())) return scratch = database_access_detail::NoData();
  return types[static_cast<size_t>(t)].name;
}

std::string Database::ItemName(int32_t t, int32_t i) const {
  if (t < 0 || t >= static_cast<int32_t>(types.size())) return database_access_detail::NoData();
  const std::vector<std::string>& names = types[static_cast<size_t>(t)].item_names;
  if (i < 0 || i >= static_cast<int32_t>(names.size())) return database_access_detail::NoData();
  return names[static_cast<size_t>(i)];
}

std::string Database::DataName(int32_t t, int32_t d, int32_t depth) const {
  std::string scratch;
  return std::string(DataNameView(t, d, depth, scratch));
}

// The type's name mode picks the source: 0 is its own name list, 1 the entry's first text, 2 an
// earlier type, and 10000 to 39999 a type in a linked database. Other modes give an empty name. As
// in TypeNameView, the result may point into scratch.
std::string_view Database::DataNameView(int32_t t, int32_t d, int32_t depth, std::string& scratch) const {
  using database_access_detail::NoData;
  if (depth >= database_access_detail::kNameLoopLimit) return scratch = MessageCatalog::TextUtf8("×LoopError");
  if (t < 0 || d < 0 || !HasType(t) || t >= static_cast<int32_t>(types.size())) return scratch = NoData();
  const std::vector<std::string>& names = types[static_cast<size_t>(t)].data_names;
  // The type's own name list bounds d in every mode, even when the name is then taken from
  // somewhere else.
  if (d >= static_cast<int32_t>(names.size())) return scratch = NoData();
  const DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  const int32_t mode = block.name_mode;
  if (mode == 0) return names[static_cast<size_t>(d)];
  if (mode == 1) {
    if (d < static_cast<int32_t>(block.entries.size())) {
      const std::vector<std::string>& texts = block.entries[static_cast<size_t>(d)].texts;
      if (!texts.empty()) return texts[0];
    }
    return {};
  }
  if (mode == 2) {
    // The nearest earlier type that is not itself in mode 2 supplies the name; -1 means there is
    // none.
    const int32_t u = NameModeSource(t);
    if (u < 0 || u >= static_cast<int32_t>(types.size()) ||
        d >= static_cast<int32_t>(types[static_cast<size_t>(u)].data_names.size())) {
      return scratch = NoData();
    }
    return DataNameView(u, d, depth + 1, scratch);
  }
  if (mode >= 10000 && mode <= 39999) {
    // The ten-thousands digit picks the link and the rest is the type: 20005 gives links[1] and
    // type 5, which is the user database once BuildDatabaseNameIndex has run.
    const Database* other = links[mode / 10000 - 1];
    const int32_t u = mode % 10000;
    if (other == nullptr || !other->HasType(u) || u >= static_cast<int32_t>(other->types.size()) ||
        d >= static_cast<int32_t>(other->types[static_cast<size_t>(u)].data_names.size()) ||
        other->type_data[static_cast<size_t>(u)].name_mode == mode) {
      // A target with the same mode would lead to itself again, so it ends here at once; longer
      // cycles run on until the depth limit.
      return scratch = NoData();
    }
    return other->DataNameView(u, d, depth + 1, scratch);
  }
  return {};
}

int32_t Database::NameModeSource(int32_t t) const {
  // The table exists only while BuildDatabaseNameIndex runs and saves walking back for each name.
  // A table of another size is ignored.
  if (name_mode_source_.size() == type_data.size()) return name_mode_source_[static_cast<size_t>(t)];
  // With modes 0, 2, 2 and t = 2, the walk passes type 1 and stops at type 0.
  int32_t u = t - 1;
  while (u >= 0 && type_data[static_cast<size_t>(u)].name_mode == 2) --u;
  return u;
}

// Sets only numeric cells; texts are left as they are. The entries in from..to must already exist,
// as the range is not clamped.
void Database::FillDefaults(int32_t t, size_t from, size_t to) {
  DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  for (size_t e = from; e < to; ++e) {
    std::vector<int32_t>& numbers = block.entries[e].numbers;
    for (size_t j = 0; j < block.item_kinds.size(); ++j) {
      const int32_t kind = block.item_kinds[j];
      if (!IsNumericKind(kind)) continue;
      const size_t slot = static_cast<size_t>(kind - 1000);
      if (slot < numbers.size()) numbers[slot] = ItemDefault(t, static_cast<int32_t>(j));
    }
  }
}

// Resizes a type's entries and names together and fits every entry to the current item layout.
// Only entries added here receive item defaults; a number slot added to an older entry starts at
// 0.
void Database::SetDataCount(int32_t t, int32_t n) {
  if (!HasType(t)) {
    database_access_detail::Report(FillMessage(
        MessageCatalog::TextUtf8("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"),
        {IntToText(t)}));
    return;
  }
  if (n < 0) n = 0;
  DatabaseTypeData& block = type_data[static_cast<size_t>(t)];
  const size_t old_count = block.entries.size();
  const size_t count = static_cast<size_t>(n);
  // The byte count must be taken before the resize destroys the dropped entries.
  if (count < old_count) TextReplaced(EntryTextBytes(t, count, old_count), 0);
  block.entries.resize(count);
  if (t < static_cast<int32_t>(types.size())) {
    std::vector<std::string>& names = types[static_cast<size_t>(t)].data_names;
    if (old_count >= count) {
      names.resize(count);
    } else {
      names.resize(names.size() + (count - old_count));
    }
  }
  const size_t numbers = static_cast<size_t>(block.NumericItemCount());
  const size_t texts = static_cast<size_t>(block.TextItemCount());
  for (DatabaseData& entry : block.entries) {
    entry.numbers.resize(numbers, 0);
    // Texts beyond the current number of text items are about to be cut off, so their sizes are
    // given up first.
    for (size_t k = texts; k < entry.texts.size(); ++k) TextReplaced(entry.texts[k].size(), 0);
    entry.texts.resize(texts);
  }
  if (count > old_count) FillDefaults(t, old_count, count);
}

// Puts one entry back to its defaults and keeps its name. A type number past the end or a negative
// data number is reported; a negative type or a data number past the end is otherwise ignored
// quietly.
void Database::ResetData(int32_t t, int32_t d) {
  using database_access_detail::Report;
  auto negative_data = [d] {
    Report(FillMessage(MessageCatalog::TextUtf8("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"),
                       {IntToText(d)}));
  };
  if (t >= TypeCount()) {
    Report(FillMessage(MessageCatalog::TextUtf8("DB初期化:初期化しようとしたタイプ番号%dがありません"),
                       {IntToText(t)}));
    // Both messages appear when both numbers are wrong.
    if (d < 0) negative_data();
    return;
  }
  if (d < 0) {
    negative_data();
    return;
  }
  if (t < 0 || d >= static_cast<int32_t>(type_data[static_cast<size_t>(t)].entries.size())) return;
  DatabaseData& entry = type_data[static_cast<size_t>(t)].entries[static_cast<size_t>(d)];
  for (int32_t& value : entry.numbers) value = 0;
  for (std::string& text : entry.texts) {
    TextReplaced(text.size(), 0);
    text.clear();
  }
  FillDefaults(t, static_cast<size_t>(d), static_cast<size_t>(d) + 1);
}

bool InsertVariableDbData(int32_t t, int32_t p, int32_t n) {
  Database& database = VariableDatabase();
  if (t < 0 || p < 0 || n < 0) return false;
  const int32_t current = database.DataCount(t) < 0 ? 0 : database.DataCount(t);
  // A position past the end first grows the type up to it, so the count after the insertion is
  // the larger of the two plus n: bounding only the current count would let a far position
  // grow the type without limit, past the data numbers that ids can address.
  const int64_t after = std::max<int64_t>(current, p) + n;
  // With 5 entries, position 8 and n = 2 the result is 10. A total of exactly 10000 is still
  // accepted. The sum is 64-bit so that a huge n cannot wrap below the limit.
  if (after > database_access_detail::kMaxInsertedCount) return false;
  if (!database.HasType(t) || database.DataCount(t) < 0 || p >= database.DataCount(t)) {
    database.SetDataCount(t, p);
    // SetDataCount has already reported the missing type.
    if (!database.HasType(t)) return false;
  }
  DatabaseTypeData& block = database.type_data[static_cast<size_t>(t)];
  const size_t at = std::min(static_cast<size_t>(p), block.entries.size());
  // The new texts are empty and add no bytes, so TextReplaced is not needed.
  DatabaseData fresh;
  fresh.numbers.assign(static_cast<size_t>(block.NumericItemCount()), 0);
  fresh.texts.assign(static_cast<size_t>(block.TextItemCount()), std::string());
  block.entries.insert(block.entries.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(n), fresh);
  if (t < static_cast<int32_t>(database.types.size())) {
    std::vector<std::string>& names = database.types[static_cast<size_t>(t)].data_names;
    const size_t name_at = std::min(at, names.size());
    // Names move along with their entries; a name list shorter than the position gets the blanks
    // at its end.
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(name_at), static_cast<size_t>(n), std::string());
  }
  for (size_t e = at; e < at + static_cast<size_t>(n); ++e) {
    DatabaseData& entry = block.entries[e];
    for (size_t j = 0; j < block.item_kinds.size(); ++j) {
      const int32_t kind = block.item_kinds[j];
      const size_t slot = static_cast<size_t>(kind - 1000);
      if (IsNumericKind(kind) && slot < entry.numbers.size()) {
        entry.numbers[slot] = database.ItemDefault(t, static_cast<int32_t>(j));
      }
    }
  }
  return true;
}

// Call again after names, name modes or type counts change, because the indexes hold copies of the
// names.
void BuildDatabaseNameIndex() {
  Database* all[3] = {&VariableDatabase(), &SystemDatabase(), &UserDatabase()};
  for (Database* database : all) {
    // The order of the links is fixed by the name modes: 10000 is the system database, 20000 the
    // user database and 30000 the variable database.
    database->links[0] = &SystemDatabase();
    database->links[1] = &UserDatabase();
    database->links[2] = &VariableDatabase();
  }
  // Names reach across the linked databases, so every database's sources are set before any
  // index is built, and dropped after all of them are.
  for (Database* database : all) {
    std::vector<int32_t>& sources = database->name_mode_source_;
    sources.assign(database->type_data.size(), -1);
    for (size_t t = 1; t < sources.size(); ++t) {
      const bool previous_takes_over = database->type_data[t - 1].name_mode == 2;
      sources[t] = previous_takes_over ? sources[t - 1] : static_cast<int32_t>(t - 1);
    }
  }
  for (Database* database : all) {
    const size_t count = static_cast<size_t>(database->TypeCount());
    database->type_index.clear();
    database->data_index.assign(count, {});
    database->item_index.assign(count, {});
    // Counting down lets the lowest number win when names repeat, since later writes replace
    // earlier ones. With entries 2 and 5 both named A, the index keeps 2.
    for (int32_t t = database->TypeCount() - 1; t >= 0; --t) {
      database->type_index[database->TypeName(t)] = t;
      auto& data_names = database->data_index[static_cast<size_t>(t)];
      for (int32_t d = database->DataCount(t) - 1; d >= 0; --d) data_names[database->DataName(t, d, 0)] = d;
      auto& item_names = database->item_index[static_cast<size_t>(t)];
      for (int32_t i = database->ItemCount(t) - 1; i >= 0; --i) item_names[database->ItemName(t, i)] = i;
    }
  }
  // Swapping frees the tables, so later lookups walk the live name modes and not a stale copy.
  for (Database* database : all) std::vector<int32_t>().swap(database->name_mode_source_);
}

// Renumbers the index after s entries are inserted at p, or -s entries removed there, without
// rebuilding it. Names of inserted entries are not added. Database numbers are 0 variable, 1
// system and 2 user.
void ShiftDataNameIndex(int32_t database, int32_t t, int32_t p, int32_t s) {
  Database* all[3] = {&VariableDatabase(), &SystemDatabase(), &UserDatabase()};
  if (database < 0 || database > 2) return;
  Database& target = *all[database];
  if (t < 0 || t >= static_cast<int32_t>(target.data_index.size())) return;
  for (auto& entry : target.data_index[static_cast<size_t>(t)]) {
    int32_t& f = entry.second;
    if (f < p) continue;
    if (s > 0) {
      f += s;
    } else if (s < 0) {
      // Names of removed entries stay in the index with -1. For p = 3 and s = -2, entry 4 becomes
      // -1 and entry 6 becomes 4. The 64-bit sum keeps p - s from overflowing.
      f = static_cast<int64_t>(f) < static_cast<int64_t>(p) - s ? -1 : f + s;
    }
  }
}

}  // namespace engine
