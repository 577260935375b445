/*
 * Fills the databases from paired files and lists the variable database's layout in lookup tables.
 * Load parses the ".dat" contents type by type and entry by entry, then ReadProject parses the
 * matching ".project" definitions. Both steps use the one shared data cursor, so the first file is
 * released before the second is loaded, and the text flag and format byte are carried across. The
 * block readers can also take their bytes from the save cursor. Counts are checked against the
 * bytes left before memory is sized by them.
 */
#include "engine/data/database.h"

#include <utility>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_file_body.h"
#include "engine/data/data_records.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/save_text.h"
#include "engine/data/scrambled_file.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace database_detail {

// Size of each type's settings buffer and also the most settings bytes a definition may store.
constexpr int32_t kItemSettingBytes = 100;
// Entries of a type without number or text items take no bytes; their count is capped here.
constexpr int32_t kMaxEmptyEntries = 100000;

bool IsFormatByte(uint8_t value) { return value >= 0xC0 && value <= 0xC2; }

// The save cursor while it serves the database readers, else the data cursor.
BinaryCursor& SourceCursor() { return SaveCursor().database_source ? SaveCursor() : DataCursor(); }

// A count of elements of at least element_bytes each that the rest of the cursor can hold.
bool ReadCount(BinaryCursor& cursor, int32_t element_bytes, int32_t& count) {
  if (!cursor.ReadInt32(count)) return false;
  // Dividing the remaining bytes avoids the overflow that multiplying the count could cause. With
  // 10 bytes left and 4-byte elements, a count of 2 passes and 3 is refused. An element size of 0
  // skips this bound, so the caller must set its own.
  if (count < 0 || (element_bytes > 0 && count > cursor.remaining() / element_bytes)) {
    cursor.overrun = true;
    return false;
  }
  return true;
}

// The list must already hold at least count elements, since they are filled by index and not
// appended.
bool ReadStrings(BinaryCursor& cursor, std::vector<std::string>& list, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (!cursor.ReadString(list[static_cast<size_t>(k)])) return false;
  }
  return true;
}

// Only shows the message; stopping the program is left to the caller, which sees the failed
// result.
void ReportDamaged(const std::string& base_path) {
  GetDataServices().MessageBox(
      FillMessage(MessageCatalog::TextUtf8("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                  {base_path}),
      "MsgBox", kMessageBoxOk);
}

void EndForMissingFile(const std::string& path) {
  GetDataServices().MessageBox(
      FillMessage(MessageCatalog::TextUtf8(
                      "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                  {path}),
      MessageCatalog::TextUtf8("読み込みエラー"), kMessageBoxOk);
  // This call can return under a test's services, so both callers still release the cursor
  // beforehand and return failure afterwards.
  GetDataServices().EndProcess(1);
}

}  // namespace database_detail

// A fresh entry has one empty text and no numbers, which fits the single text item of a fresh
// DatabaseTypeData.
DatabaseData::DatabaseData() : texts(1) {}

bool DatabaseData::Read(int32_t number_count, int32_t text_count) {
  BinaryCursor& cursor = database_detail::SourceCursor();
  numbers.assign(static_cast<size_t>(number_count), 0);
  texts.assign(static_cast<size_t>(text_count), std::string());
  if (!cursor.ReadInt32Array(numbers.data(), number_count)) return false;
  // The source is told apart by the cursor's address, because save images and data files have
  // their texts read by different functions.
  const bool from_save = &cursor == &SaveCursor();
  for (std::string& text : texts) {
    if (!(from_save ? ReadSaveTextInt32(cursor, text) : cursor.ReadString(text))) return false;
  }
  return true;
}

// Kind 2000 is text slot 0, so a new type has one text item and one entry.
DatabaseTypeData::DatabaseTypeData() : item_kinds(1, 2000), entries(1) {}

// A kind outside both ranges, such as 0 or 3000, is counted neither here nor as a text, so it
// takes no slot in an entry.
int32_t DatabaseTypeData::NumericItemCount() const {
  int32_t count = 0;
  for (int32_t kind : item_kinds) count += IsNumericKind(kind) ? 1 : 0;
  return count;
}

int32_t DatabaseTypeData::TextItemCount() const {
  int32_t count = 0;
  for (int32_t kind : item_kinds) count += IsTextKind(kind) ? 1 : 0;
  return count;
}

bool DatabaseTypeData::Read() {
  BinaryCursor& cursor = database_detail::SourceCursor();
  int32_t value = 0;
  if (!cursor.ReadInt32(value)) return false;
  int32_t item_count = value;
  // A negative first value is a marker, not the item count. Up to -2 a name mode comes before the
  // count, while -1 is followed by the count directly: -2, 1, 5 means name mode 1 and five items.
  // Without a marker, both fields keep the values they had.
  if (value < 0) {
    if (value <= -2 && !cursor.ReadInt32(name_mode)) return false;
    format_marker = value;
    if (!cursor.ReadInt32(item_count)) return false;
  }
  // Each kind code takes four bytes, so this bound is tested before the vector is sized.
  if (item_count < 0 || item_count > cursor.remaining() / 4) {
    cursor.overrun = true;
    return false;
  }
  std::vector<int32_t> kinds(static_cast<size_t>(item_count), 0);
  for (int32_t& kind : kinds) cursor.ReadInt32(kind);
  // Assigning the finished vector rebuilds the slot tables once, for all kinds together.
  item_kinds = std::move(kinds);

  const int32_t numbers = NumericItemCount();
  const int32_t texts = TextItemCount();
  // Least size of an entry, at four bytes per slot: three numbers and two texts give 20, so 100
  // remaining bytes allow at most five entries.
  const int32_t entry_bytes = 4 * (numbers + texts);
  int32_t data_count = 0;
  if (!database_detail::ReadCount(cursor, entry_bytes, data_count)) return false;
  if (entry_bytes == 0 && data_count > database_detail::kMaxEmptyEntries) {
    cursor.overrun = true;
    return false;
  }
  entries.assign(static_cast<size_t>(data_count), DatabaseData());
  for (DatabaseData& entry : entries) {
    if (!entry.Read(numbers, texts)) return false;
  }
  return !cursor.overrun;
}

// The settings buffer has its full size from the start, so a shorter stored list, or a format
// without settings, leaves zeros in the rest.
DatabaseType::DatabaseType()
    : data_names(1), item_names(1), item_settings(database_detail::kItemSettingBytes, 0) {}

bool DatabaseType::Read() {
  using database_detail::ReadCount;
  BinaryCursor& cursor = DataCursor();
  int32_t items = 0;
  int32_t data = 0;
  if (!cursor.ReadString(name) || !ReadCount(cursor, 4, items)) return false;
  item_names.assign(static_cast<size_t>(items), std::string());
  if (!database_detail::ReadStrings(cursor, item_names, items) || !ReadCount(cursor, 4, data)) return false;
  data_names.assign(static_cast<size_t>(data), std::string());
  if (!database_detail::ReadStrings(cursor, data_names, data)) return false;
  // The per-item lists are sized by the item count even if the file stores fewer values. With five
  // items and three stored defaults, items 3 and 4 keep the default 0.
  item_texts.resize(static_cast<size_t>(items));
  item_text_lists.resize(static_cast<size_t>(items));
  item_number_lists.resize(static_cast<size_t>(items));
  item_defaults.resize(static_cast<size_t>(items));
  if (!cursor.ReadString(note)) return false;
  if (DatabaseProjectFormat() == 0xC0) return true;

  // Every list below has a bound in the format: more than it allows is a damaged file.
  int32_t n = 0;
  // The bytes are read straight into the fixed-size settings buffer, so a larger count must be
  // refused first.
  if (!ReadCount(cursor, 1, n) || n > database_detail::kItemSettingBytes) return false;
  if (!cursor.ReadBytes(item_settings.data(), n)) return false;
  // Each list has its own count, which may be below the item count but not above it, as the
  // vectors were sized to the items.
  if (!ReadCount(cursor, 4, n) || n > items) return false;
  if (!database_detail::ReadStrings(cursor, item_texts, n)) return false;
  if (!ReadCount(cursor, 4, n) || n > items) return false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t length = 0;
    if (!ReadCount(cursor, 4, length)) return false;
    std::vector<std::string>& list = item_text_lists[static_cast<size_t>(k)];
    list.assign(static_cast<size_t>(length), std::string());
    if (!database_detail::ReadStrings(cursor, list, length)) return false;
  }
  if (!ReadCount(cursor, 4, n) || n > items) return false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t length = 0;
    if (!ReadCount(cursor, 4, length)) return false;
    std::vector<int32_t>& list = item_number_lists[static_cast<size_t>(k)];
    list.assign(static_cast<size_t>(length), 0);
    for (int32_t& value : list) cursor.ReadInt32(value);
  }
  if (!ReadCount(cursor, 4, n) || n > items) return false;
  for (int32_t k = 0; k < n; ++k) cursor.ReadInt32(item_defaults[static_cast<size_t>(k)]);
  return !cursor.overrun;
}

// Constructing any Database, even a temporary, resets the process-wide format, so the format of a
// loaded file has to be set or read after that.
Database::Database() { DatabaseProjectFormat() = 0xC1; }

Database::~Database() = default;

bool Database::ReadProject(const std::string& base_path, int32_t utf8, int32_t format) {
  const std::string path = DataRoot() + base_path + ".project";
  BinaryCursor& cursor = DataCursor();
  const DataFileLoad loaded = LoadDataFile(path);
  cursor.utf8 = utf8;
  // Must be set before the types are read, because DatabaseType::Read uses it to decide whether
  // the lists after the note are present.
  DatabaseProjectFormat() = format;
  if (loaded == DataFileLoad::kCannotOpen) {
    cursor.Release();
    database_detail::EndForMissingFile(path);
    return false;
  }
  int32_t count = 0;
  bool ok = loaded == DataFileLoad::kLoaded && database_detail::ReadCount(cursor, 4, count);
  if (ok) {
    types.assign(static_cast<size_t>(count), DatabaseType());
    for (DatabaseType& type : types) {
      ok = type.Read();
      if (!ok) break;
    }
  }
  cursor.Release();
  if (!ok) database_detail::ReportDamaged(base_path);
  return ok;
}

int Database::Load(const std::string& base_path) {
  // The entries are about to be replaced directly, which would leave a remembered text total
  // wrong.
  ForgetTextBytes();
  const std::string path = DataRoot() + base_path + ".dat";
  BinaryCursor& cursor = DataCursor();
  const DataFileLoad loaded = LoadDataFile(path);
  if (loaded == DataFileLoad::kCannotOpen) {
    cursor.Release();
    database_detail::EndForMissingFile(path);
    return 0;
  }
  // Filled when the body is opened and needed again by the verification, so they must live until
  // the parse is over.
  uint8_t seeds[3];
  if (loaded == DataFileLoad::kDamaged || !OpenDataFileBody(cursor, DataFileKind::kDatabase, path, seeds)) {
    cursor.Release();
    database_detail::ReportDamaged(base_path);
    return 0;
  }
  DatabaseProjectFormat() = 0xC0;

  uint8_t format = 0;
  cursor.ReadByte(format);
  if (!database_detail::IsFormatByte(format)) {
    // Not a database file: refused before anything is read into this database.
    cursor.Release();
    database_detail::ReportDamaged(base_path);
    return 0;
  }
  DatabaseProjectFormat() = format;
  int32_t count = 0;
  // A type block takes at least eight bytes (its item and data counts).
  bool ok = database_detail::ReadCount(cursor, 8, count);
  if (ok) {
    type_data.assign(static_cast<size_t>(count), DatabaseTypeData());
    for (DatabaseTypeData& block : type_data) {
      ok = block.Read();
      if (!ok) break;
    }
  }
  uint8_t end = 0;
  // The closing byte must be a format byte too, but it need not equal the first one. This catches
  // a parse that ended at the wrong place.
  if (!ok || !cursor.ReadByte(end) || !database_detail::IsFormatByte(end)) {
    cursor.Release();
    database_detail::ReportDamaged(base_path);
    return 0;
  }
  // Runs while the cursor still holds the file, hence before the release.
  VerifyDataFileBody(cursor, DataFileKind::kDatabase, path, seeds);
  // Copied out because ReadProject loads another file into the same cursor and then sets this flag
  // on it.
  const int32_t utf8 = cursor.utf8;
  cursor.Release();
  return ReadProject(base_path, utf8, format) ? 1 : 0;
}

// Like the two accessors below, needs a bound table whose pointer for this database is not null.
Database& UserDatabase() { return *BoundDataRecords().user_database; }

Database& VariableDatabase() { return *BoundDataRecords().variable_database; }

Database& SystemDatabase() { return *BoundDataRecords().system_database; }

// Returned by reference so that the loaders can assign it; it starts with the value the Database
// constructor sets.
int32_t& DatabaseProjectFormat() {
  static int32_t format = 0xC1;
  return format;
}

int32_t& DatabaseErrorFlag() {
  static int32_t flag = 0;
  return flag;
}

VariableDatabaseTables& VariableDatabaseLookup() {
  static VariableDatabaseTables tables;
  return tables;
}

bool LoadDatabases(bool skip_variable) {
  // A database that cannot be read stops start-up: a game that ran on empty tables would
  // misbehave in ways far from the cause.
  auto load = [](Database& database, int32_t kind, const char* base) {
    // A fresh object drops old tables, links and name indexes. The kind is set afterwards because
    // the assignment resets it to the variable database's.
    database = Database();
    database.kind = kind;
    if (database.Load(base) != 0) return true;
    GetDataServices().EndProcess(1);
    return false;
  };
  if (!load(SystemDatabase(), kDatabaseSystem, "BasicData/SysDataBase")) return false;
  if (!load(UserDatabase(), kDatabaseUser, "BasicData/DataBase")) return false;
  for (int32_t t = 1; t <= 3; ++t) {
    // Types 1 to 3 of the system database get ten entries more than the file holds: 20 become 30.
    SystemDatabase().SetDataCount(t, SystemDatabase().DataCount(t) + 10);
  }
  // Leaves both the variable database and its lookup tables as they were.
  if (skip_variable) return true;
  if (!load(VariableDatabase(), kDatabaseVariable, "BasicData/CDataBase")) return false;

  const Database& variables = VariableDatabase();
  VariableDatabaseTables& tables = VariableDatabaseLookup();
  tables = VariableDatabaseTables();
  tables.dat_utf8 = DataCursor().utf8;
  // Still the variable file's format, since no Database has been constructed since its load.
  tables.dat_format = DatabaseProjectFormat();
  for (int32_t t = 0; t < variables.TypeCount(); ++t) {
    std::vector<int32_t> classes;
    std::vector<int32_t> defaults;
    const std::vector<int32_t>& kinds = variables.type_data[static_cast<size_t>(t)].item_kinds;
    for (size_t i = 0; i < kinds.size(); ++i) {
      // The division keeps the class and drops the slot: 1003 gives 1, a number, and 2000 gives 2,
      // a text.
      classes.push_back(kinds[i] / 1000);
      // Defaults go by item position, not by slot, so both lists share one index.
      defaults.push_back(variables.ItemDefault(t, static_cast<int32_t>(i)));
    }
    tables.item_classes.push_back(std::move(classes));
    tables.item_defaults.push_back(std::move(defaults));
    tables.data_counts.push_back(variables.DataCount(t));
  }
  return true;
}

}  // namespace engine
