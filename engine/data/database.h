#pragma once
// The three databases of a game (user, variable and system): lists of types, each a table of
// data entries (rows) by items (columns) holding numbers or texts. The contents come from a
// ".dat" file, the type definitions (names, defaults) from a ".project" file.
//
// Cells are addressed by type t, data d and item i. Item i of a type has the kind code
// K = item_kinds[i]: 1000 + k is number slot k of each entry, 2000 + k text slot k.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class BinaryCursor;

inline constexpr int32_t kDatabaseUser = 0;
inline constexpr int32_t kDatabaseVariable = 1;
inline constexpr int32_t kDatabaseSystem = 2;

// True when index names an element of the list. Compares byte offsets, so that no division by
// the element size is needed as with index < size().
template <typename T>
inline bool IsIndexIn(const std::vector<T>& list, size_t index) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(list.data());
  const uintptr_t end = reinterpret_cast<uintptr_t>(std::to_address(list.end()));
  return index < (size_t{1} << 32) && index * sizeof(T) < end - first;
}

inline bool IsNumericKind(int32_t kind) { return kind >= 1000 && kind <= 1999; }
inline bool IsTextKind(int32_t kind) { return kind >= 2000 && kind <= 2999; }

// The kind codes of a type's items, with each item's number slot kept beside them. The slot
// tables are what cell reads and stores look at: a slot is one uint16_t load with no kind
// arithmetic, no store to an int can change it, and the table of the first 100 items (all a
// cell id can name) needs no bound check. Every change of the kinds rebuilds the tables.
class DatabaseItemKinds {
 public:
  // Slot of an item whose kind holds texts (or no valid kind): larger than any number slot.
  static constexpr uint16_t kNoSlot = 0xFFFF;

  DatabaseItemKinds() = default;
  DatabaseItemKinds(size_t count, int32_t kind) : kinds_(count, kind) { Rebuild(); }
  DatabaseItemKinds(std::initializer_list<int32_t> kinds) : kinds_(kinds) { Rebuild(); }
  DatabaseItemKinds& operator=(std::initializer_list<int32_t> kinds) {
    kinds_ = kinds;
    Rebuild();
    return *this;
  }
  DatabaseItemKinds& operator=(std::vector<int32_t> kinds) {
    kinds_ = std::move(kinds);
    Rebuild();
    return *this;
  }

  const std::vector<int32_t>& list() const { return kinds_; }
  operator const std::vector<int32_t>&() const { return kinds_; }
  size_t size() const { return kinds_.size(); }
  bool empty() const { return kinds_.empty(); }
  int32_t operator[](size_t i) const { return kinds_[i]; }
  std::vector<int32_t>::const_iterator begin() const { return kinds_.begin(); }
  std::vector<int32_t>::const_iterator end() const { return kinds_.end(); }
  bool operator==(const DatabaseItemKinds& other) const { return kinds_ == other.kinds_; }
  bool operator==(const std::vector<int32_t>& other) const { return kinds_ == other; }

  void Set(size_t i, int32_t kind) {
    kinds_[i] = kind;
    slots_[i] = SlotOf(kind);
    if (i < id_slots_.size()) id_slots_[i] = slots_[i];
  }
  void push_back(int32_t kind) {
    kinds_.push_back(kind);
    Rebuild();
  }
  void resize(size_t count, int32_t kind) {
    kinds_.resize(count, kind);
    Rebuild();
  }

  // Item i's number slot in each entry; kNoSlot for a text item. i must be below size().
  const std::vector<uint16_t>& slots() const { return slots_; }
  // The same for the items 0 to 99 that a cell id can name, kNoSlot past the last item.
  const std::array<uint16_t, 100>& id_slots() const { return id_slots_; }

 private:
  static uint16_t SlotOf(int32_t kind) {
    return IsNumericKind(kind) ? static_cast<uint16_t>(kind - 1000) : kNoSlot;
  }
  void Rebuild() {
    slots_.clear();
    slots_.reserve(kinds_.size());
    for (int32_t kind : kinds_) slots_.push_back(SlotOf(kind));
    id_slots_.fill(kNoSlot);
    for (size_t i = 0; i < id_slots_.size() && i < slots_.size(); ++i) id_slots_[i] = slots_[i];
  }

  std::vector<int32_t> kinds_;
  std::vector<uint16_t> slots_;
  std::array<uint16_t, 100> id_slots_ = MakeEmptyIdSlots();

  static constexpr std::array<uint16_t, 100> MakeEmptyIdSlots() {
    std::array<uint16_t, 100> slots{};
    slots.fill(kNoSlot);
    return slots;
  }
};

// One data entry.
struct DatabaseData {
  DatabaseData();
  // Reads the numbers, then the texts, from the database source cursor.
  bool Read(int32_t number_count, int32_t text_count);
  // Extends short lists (zeros, empty texts), then writes number_count numbers and
  // text_count texts through the save cursor.
  void Write(int32_t number_count, int32_t text_count);

  std::vector<int32_t> numbers;
  std::vector<std::string> texts;
  std::vector<std::u16string> wide_texts;
};

// The contents of one type.
struct DatabaseTypeData {
  DatabaseTypeData();
  // Reads one type block from the database source cursor; false at an overrun or a count
  // the remaining bytes cannot hold.
  bool Read();
  // Writes the block in its save form through the save cursor.
  void Write();
  int32_t NumericItemCount() const;
  int32_t TextItemCount() const;

  DatabaseItemKinds item_kinds;
  std::vector<DatabaseData> entries;
  int32_t format_marker = -2;
  int32_t name_mode = 0;
};

// The definition of one type.
struct DatabaseType {
  DatabaseType();
  // Reads one definition from the data cursor; false when the file is damaged.
  bool Read();

  std::string name;
  std::string note;
  std::vector<std::string> data_names;
  std::vector<std::string> item_names;
  std::vector<uint8_t> item_settings;
  std::vector<std::string> item_texts;
  std::vector<std::vector<std::string>> item_text_lists;
  std::vector<std::vector<int32_t>> item_number_lists;
  std::vector<int32_t> item_defaults;
  // Wide twins of the text fields; the readers leave them empty.
  std::u16string wide_name, wide_note;
  std::vector<std::u16string> wide_data_names, wide_item_names, wide_item_texts;
  std::vector<std::vector<std::u16string>> wide_item_text_lists;
};

class Database {
 public:
  Database();
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  ~Database();

  // Reads base + ".dat" and base + ".project" below the data root. 1 on success, 0 when the
  // ".dat" file is no database file or a file is damaged (reported). A missing file is
  // reported and ends the process.
  int Load(const std::string& base_path);

  // Cells (reads report misses and give neutral values).
  int32_t GetNumber(int32_t t, int32_t d, int32_t i);
  std::string GetText(int32_t t, int32_t d, int32_t i, std::string* destination = nullptr);
  // GetText's text where the cell keeps it ("<<ERROR>>" for a miss, reported as GetText does);
  // valid until the cell's text changes.
  std::string_view TextView(int32_t t, int32_t d, int32_t i);
  bool SetText(int32_t t, int32_t d, int32_t i, std::string_view text);
  // The bytes of the text cell's text, 0 for a missing cell (nothing reported); and of every
  // cell's text, kept up to date by the database's own changes of texts (counted again after
  // ForgetTextBytes).
  size_t TextBytes(int32_t t, int32_t d, int32_t i) const;
  size_t TextBytes() const;
  // The texts were changed otherwise than through the database's own functions (entries put in
  // or taken out of type_data): counted again when next needed.
  void ForgetTextBytes() { text_bytes_known_ = false; }
  // The int32 of a numeric cell; null when t, d or i is out of range or the item holds texts.
  int32_t* NumberCellAddress(int32_t t, int32_t d, int32_t i) {
    // Negative indexes turn into large unsigned ones and fail the same checks.
    const uint32_t type = static_cast<uint32_t>(t), data = static_cast<uint32_t>(d), item = static_cast<uint32_t>(i);
    if (!IsIndexIn(type_data, type)) return nullptr;
    DatabaseTypeData& block = type_data[type];
    const std::vector<uint16_t>& slots = block.item_kinds.slots();
    if (!IsIndexIn(block.entries, data) || !IsIndexIn(slots, item)) return nullptr;
    const uint32_t slot = slots[item];
    if (slot == DatabaseItemKinds::kNoSlot) return nullptr;  // a text item
    std::vector<int32_t>& numbers = block.entries[data].numbers;
    return IsIndexIn(numbers, slot) ? &numbers[slot] : nullptr;
  }

  // The lookup of NumberCellAddress for an item below 100 (every item a cell id can name),
  // which hands the cell to access(int32_t&) in place of returning its address: true when the
  // cell exists and holds numbers, false (access not called) otherwise.
  template <typename Access>
  bool AccessIdCell(uint32_t type, uint32_t data, uint32_t item_below_100, Access access) {
    if (!IsIndexIn(type_data, type)) return false;
    DatabaseTypeData& block = type_data[type];
    if (!IsIndexIn(block.entries, data)) return false;
    const uint32_t slot = block.item_kinds.id_slots()[item_below_100];
    std::vector<int32_t>& numbers = block.entries[data].numbers;
    // kNoSlot: a text item, or no item.
    if (slot == DatabaseItemKinds::kNoSlot || !IsIndexIn(numbers, slot)) return false;
    access(numbers[slot]);
    return true;
  }

  // Counts: -1 for a missing type (and, for DataCount, a type without entries).
  int32_t TypeCount() const { return static_cast<int32_t>(type_data.size()); }
  int32_t DataCount(int32_t t) const;
  int32_t ItemCount(int32_t t) const;
  bool HasType(int32_t t) const { return t >= 0 && t < TypeCount(); }

  // Names.
  std::string TypeName(int32_t t) const;
  std::string ItemName(int32_t t, int32_t i) const;
  std::string DataName(int32_t t, int32_t d, int32_t depth) const;
  // The same names where the database keeps them, for readers that must not copy long texts;
  // a name made on the spot ("×NoData") is put into `scratch`, which the view then shows.
  std::string_view TypeNameView(int32_t t, std::string& scratch) const;
  std::string_view DataNameView(int32_t t, int32_t d, int32_t depth, std::string& scratch) const;

  void SetDataCount(int32_t t, int32_t n);
  void ResetData(int32_t t, int32_t d);
  // The item's default value from the type definition; 0 when it has none.
  int32_t ItemDefault(int32_t t, int32_t i) const;

  // The variable database's section of a save image.
  bool ReadSaveSection();
  void ExtendItems(int32_t t, const std::vector<int32_t>& classes, int32_t count,
                   const std::vector<int32_t>& defaults);

  // CSV files.
  void BuildCsv(std::string& out, int32_t t, int32_t d, int32_t n);
  bool ExportCsv(const std::string& path, int32_t t, int32_t d, int32_t n);
  // The most bytes a text cell may keep that held `before` bytes, for `wanted` bytes; the import
  // keeps the field's whole characters within it. Without one, kTextVariableLimit.
  using CsvTextBound = std::function<size_t(size_t before, size_t wanted)>;
  int32_t ImportCsv(const std::string& path, int32_t t, int32_t d, int32_t n, int32_t mode,
                    const CsvTextBound& bound = {});
  int32_t ApplyCsv(std::string_view text, int32_t t, int32_t d, int32_t n, int32_t mode,
                   const CsvTextBound& bound = {});

  // The label of error messages.
  std::string Label() const;

  int32_t kind = kDatabaseVariable;
  Database* links[3] = {nullptr, nullptr, nullptr};  // system, user, variable
  std::vector<DatabaseTypeData> type_data;
  std::vector<DatabaseType> types;

  // Name index: type name to type; per type, data name to data and item name to item.
  std::unordered_map<std::string, int32_t> type_index;
  std::vector<std::unordered_map<std::string, int32_t>> data_index;
  std::vector<std::unordered_map<std::string, int32_t>> item_index;

 private:
  // The bytes of every cell's text, while text_bytes_known_.
  mutable size_t text_bytes_ = 0;
  mutable bool text_bytes_known_ = false;
  // A text of `before` bytes became one of `after` bytes.
  void TextReplaced(size_t before, size_t after) {
    if (text_bytes_known_) text_bytes_ = text_bytes_ - before + after;
  }
  // The bytes of the texts of entries [from, to) of type t.
  size_t EntryTextBytes(int32_t t, size_t from, size_t to) const;
  // While the name index is built: for each type, the type that name mode 2 takes its names
  // from (the nearest preceding type whose mode is not 2, -1 when none), so that the index of a
  // long run of such types costs one pass instead of a walk for every entry.
  friend void BuildDatabaseNameIndex();
  std::vector<int32_t> name_mode_source_;
  int32_t NameModeSource(int32_t t) const;
  enum class CellLookup { kFound, kNoType, kNoData, kNoItem };
  CellLookup FindCell(int32_t t, int32_t d, int32_t i, int32_t& kind) const;
  // Reads the type definitions of base + ".project" with the text flag and format of the
  // ".dat" file they belong to; false when missing or damaged.
  bool ReadProject(const std::string& base_path, int32_t utf8, int32_t format);
  // Fills the new entries [from, to) of type t with their item defaults.
  void FillDefaults(int32_t t, size_t from, size_t to);
};

// The process-wide instances.
Database& UserDatabase();
Database& VariableDatabase();
Database& SystemDatabase();

// The format of the ".dat" file read last; it decides whether ".project" definitions carry
// item settings (0xC0: they do not).
int32_t& DatabaseProjectFormat();
// Set to 1 by a failed cell read; the interpreter reads and clears it.
int32_t& DatabaseErrorFlag();

// Tables of the game's current variable database, per type: item classes (1 number, 2 text),
// item defaults and data counts (-1 for none).
struct VariableDatabaseTables {
  std::vector<std::vector<int32_t>> item_classes;
  std::vector<std::vector<int32_t>> item_defaults;
  std::vector<int32_t> data_counts;
  // The text flag and format byte of its ".dat" file, for re-reading its ".project" file.
  int32_t dat_utf8 = 0;
  int32_t dat_format = 0xC1;
};
VariableDatabaseTables& VariableDatabaseLookup();

// Loads the system and user databases and, unless skip_variable is set, the variable
// database. False (after the report and the process end) when a database could not be read.
bool LoadDatabases(bool skip_variable);

// The variable database's section of a save image, as the save frame writes it: the mark
// 0x6F, the type count and every type block, with the save cursor serving the database.
void WriteDatabaseSaveSection(Database& database);

// Links the three databases to each other and rebuilds their name indexes.
void BuildDatabaseNameIndex();
// Inserts n new entries at p into type t of the variable database; false when refused.
bool InsertVariableDbData(int32_t t, int32_t p, int32_t n);
// database: 0 variable, 1 system, 2 user.
void ShiftDataNameIndex(int32_t database, int32_t t, int32_t p, int32_t s);

}  // namespace engine
