// The database commands: the operation (cells, counts and names moved between a database and
// a variable), the CSV files of a type, and inserting, removing and copying data entries of
// the variable database.
#include <algorithm>
#include <string>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/text_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"

namespace engine {

namespace database_command_detail {

// A type holds at most this many data entries.
constexpr int64_t kMaxDataEntries = 10000;
constexpr int32_t kTypeByName = 1 << 16;
constexpr int32_t kDataByName = 1 << 17;
constexpr int32_t kItemByName = 1 << 18;

void Report(const std::string& message, const std::string& detail = std::string()) {
  GetDataServices().ReportError(message, detail, GetDataServices().ErrorLocation());
}

std::string Text(const char* japanese) { return MessageCatalog::TextUtf8(japanese); }

// The database by the option word's field (0 variable, 1 system, 2 user); null for others.
Database* SelectedDatabase(int32_t word) {
  switch ((word >> 8) & 15) {
    case 0: return &VariableDatabase();
    case 1: return &SystemDatabase();
    case 2: return &UserDatabase();
    default: return nullptr;
  }
}

// current OP operand for the operators 0 to 7, in wrapping int32 arithmetic; a divisor of 0
// counts as 1. False for the operators that store nothing.
bool Combine(int32_t op, int32_t current, int32_t operand, int32_t& result) {
  const auto wrap = [](int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); };
  const int64_t divisor = operand == 0 ? 1 : operand;
  switch (op) {
    case 0: result = operand; return true;
    case 1: result = wrap(int64_t{current} + operand); return true;
    case 2: result = wrap(int64_t{current} - operand); return true;
    case 3: result = wrap(int64_t{current} * operand); return true;
    case 4: result = wrap(current / divisor); return true;
    case 5: result = wrap(current % divisor); return true;
    case 6: result = std::max(current, operand); return true;
    case 7: result = std::min(current, operand); return true;
    default: return false;
  }
}

// Looks the by-name fields up in the database's name index (only with four strings or more):
// type (string 1), data (string 2, unless `data_needs_type` and the type does not exist) and,
// with `items`, item (string 3). False after reporting a missing name.
bool ResolveNames(const EventCommand& command, const Database& database, bool items, bool data_needs_type,
                  int32_t& t, int32_t& d, int32_t* i) {
  const int32_t word = command.Argument(4);
  if (command.strings.size() < 4) return true;
  if ((word & kTypeByName) != 0) {
    const auto found = database.type_index.find(command.strings[1]);
    if (found == database.type_index.end()) {
      Report(Text("【DB操作】 以下のタイプ名は存在しません"), command.strings[1]);
      return false;
    }
    t = found->second;
  }
  const bool has_maps = t >= 0 && static_cast<size_t>(t) < database.data_index.size();
  if ((word & kDataByName) != 0 && (has_maps || !data_needs_type)) {
    bool known = false;
    if (has_maps) {
      const auto& names = database.data_index[static_cast<size_t>(t)];
      const auto found = names.find(command.strings[2]);
      if (found != names.end()) {
        d = found->second;
        known = true;
      }
    }
    if (!known) {
      Report(FillMessage(Text("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), {std::to_string(t)}),
             command.strings[2]);
      return false;
    }
  }
  if (items && (word & kItemByName) != 0) {
    bool known = false;
    if (t >= 0 && static_cast<size_t>(t) < database.item_index.size()) {
      const auto& names = database.item_index[static_cast<size_t>(t)];
      const auto found = names.find(command.strings[3]);
      if (found != names.end()) {
        *i = found->second;
        known = true;
      }
    }
    if (!known) {
      Report(FillMessage(Text("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"),
                         {std::to_string(t), std::to_string(d)}),
             command.strings[3]);
      return false;
    }
  }
  return true;
}

// Each "\d[n]" of an item name becomes the decimal n + item; a "\d" without its "]" is dropped.
// Done as if the name were searched again from its start after each change, in one pass: the
// text already written never holds a "\d[", so a group can only begin where the next "[" comes
// after a "\d" at the end of it; a "\d" dropped there can uncover another "\d" before the same
// "[", which goes too. Once no "]" is left, none is found for any later group either.
std::string NumberedItemName(const std::string& name, int32_t item) {
  std::string out;
  out.reserve(name.size());
  bool closes_left = true;
  const auto ends_with_code = [&out] { return out.size() >= 2 && out[out.size() - 2] == '\\' && out.back() == 'd'; };
  for (size_t at = 0; at < name.size(); ++at) {
    if (name[at] != '[' || !ends_with_code()) {
      out.push_back(name[at]);
      continue;
    }
    const size_t close = closes_left ? name.find(']', at + 1) : std::string::npos;
    if (close == std::string::npos) {
      closes_left = false;
      while (ends_with_code()) out.resize(out.size() - 2);
      out.push_back('[');
      continue;
    }
    out.resize(out.size() - 2);
    const int64_t n = DecimalValue(std::string_view(name).substr(at + 1, close - at - 1));
    out += std::to_string(n + item);
    at = close;
  }
  return out;
}

// The cell id of (t, d, i) in the database; false past the id range.
bool CellId(const Database& database, int32_t t, int32_t d, int32_t i, int32_t& id) {
  const int64_t base = database.kind == kDatabaseUser ? 1000000000 : database.kind == kDatabaseSystem ? 1300000000
                                                                                                      : 1100000000;
  const int64_t cell = base + int64_t{t} * 1000000 + int64_t{d} * 100 + i;
  if (cell > INT32_MAX) return false;
  id = static_cast<int32_t>(cell);
  return true;
}

}  // namespace database_command_detail

void EventInterpreter::CmdDatabase() {
  using namespace database_command_detail;
  const EventCommand& command = *currentCommand;
  const int32_t word = command.Argument(4);
  // A field that names no database is refused as a whole.
  Database* database = SelectedDatabase(word);
  if (database == nullptr) return;
  int32_t t = ValueOf(command.Argument(1));
  int32_t d = ValueOf(command.Argument(2));
  int32_t i = ValueOf(command.Argument(3));
  if ((word & (kTypeByName | kDataByName | kItemByName)) != 0 &&
      !ResolveNames(command, *database, true, false, t, d, &i)) {
    return;
  }
  const int32_t direction = (word >> 12) & 15;
  if (direction == 1) {
    DatabaseRead(command, *database, t, d, i);
    return;
  }
  if (direction != 0) return;
  const int32_t op = (word >> 4) & 15;
  const int32_t mode = word & 15;
  if (command.Argument(2) == -2 || command.Argument(3) == -2) {
    // Resets act on the variable database; a type the loaded counts do not cover is left alone.
    Database& variable = VariableDatabase();
    if (d == -2) {
      const std::vector<int32_t>& counts = VariableDatabaseLookup().data_counts;
      if (t < 0 || static_cast<size_t>(t) >= counts.size()) return;
      variable.SetDataCount(t, counts[static_cast<size_t>(t)]);
      const int32_t count = std::max(variable.DataCount(t), 0);
      for (int32_t n = 0; n < count; ++n) variable.ResetData(t, n);
    } else if (i == -2) {
      variable.ResetData(t, d);
    }
    return;
  }
  bool refused = false;
  if (t < 0) {
    Report(Text("DB操作：タイプ番号がマイナスです！"), std::to_string(t));
    refused = true;
  }
  if (d < 0) {
    Report(FillMessage(Text("DB操作：データ番号がマイナスです！ => データ %d"), {std::to_string(d)}));
    refused = true;
  }
  if (i < 0) {
    Report(Text("DB操作：内容番号がマイナスです！"), std::to_string(d));
    return;
  }
  int32_t cell = 0;
  if (refused || !CellId(*database, t, d, i, cell)) return;
  const int32_t source = command.Argument(5);
  // The cell is read before anything is written, so that a write to a row the type does not
  // have yet is reported as a miss although the store then grows the type.
  if (IsNumericVariableId(cell)) {
    const int32_t current = ValueOf(cell);
    int32_t operand = 0;
    if (mode == 0) {
      if (!IsNumericVariableId(source)) {
        Report(Text("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"));
        return;
      }
      operand = ValueOf(source);
    } else if (mode == 1) {
      const int32_t v = ValueOf(source);
      if (!IsNumericVariableId(v)) {
        Report(Text("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
               FillMessage(Text("代入先 %d"), {std::to_string(cell)}));
        return;
      }
      operand = ValueOf(v);
    } else {
      if (mode == 2) Report(Text("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"));
      return;
    }
    int32_t result = 0;
    if (Combine(op, current, operand, result)) StoreValue(cell, result);
    return;
  }
  const std::string current = StringOf(cell);
  std::string text;
  if (mode == 0) {
    if (IsNumericVariableId(source)) {
      Report(Text("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), std::to_string(cell));
      return;
    }
    text = StringOf(source);
  } else if (mode == 1) {
    const int32_t v = ValueOf(source);
    if (IsNumericVariableId(v)) {
      Report(Text("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"));
      return;
    }
    text = StringOf(v);
  } else if (mode == 2) {
    text = Expand(command.strings.empty() ? std::string() : command.strings[0]);
  } else {
    return;
  }
  if (op == 0) {
    StoreString(cell, text);
  } else if (op == 1) {
    StoreString(cell, current + text);
  }
}

void EventInterpreter::DatabaseRead(const EventCommand& command, Database& database, int32_t t, int32_t d,
                                    int32_t i) {
  using namespace database_command_detail;
  const int32_t word = command.Argument(4);
  const int32_t op = (word >> 4) & 15;
  const int32_t place = (word & 15) == 1 ? ValueOf(command.Argument(5)) : command.Argument(5);
  const int32_t data_argument = command.Argument(2), item_argument = command.Argument(3);
  // A name into the text at `place`, or with its by-name bit the number found for it.
  auto name_form = [&](int32_t by_name_bit, int32_t number, const std::string& name, const char* message) {
    if ((word & by_name_bit) != 0) {
      if (!IsNumericVariableId(place)) {
        Report(Text("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"));
        return;
      }
      int32_t result = 0;
      if (Combine(op, ValueOf(place), number, result)) StoreValue(place, result);
      return;
    }
    if (IsNumericVariableId(place)) {
      Report(FillMessage(Text(message), {std::to_string(place)}));
      return;
    }
    const std::string expanded = Expand(name);
    if (op == 0) StoreString(place, expanded);
    if (op == 1) StoreString(place, StringOf(place) + expanded);
  };
  if (data_argument == -3 && item_argument == -3) {
    name_form(kTypeByName, t, database.TypeName(t),
              "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
    return;
  }
  if (item_argument == -3) {
    name_form(kDataByName, d, database.DataName(t, d, 0),
              "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
    return;
  }
  if (data_argument == -3) {
    name_form(kItemByName, i, NumberedItemName(database.ItemName(t, i), i),
              "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
    return;
  }
  if (data_argument == -1 || item_argument == -1) {
    int32_t count = item_argument == -1 ? database.ItemCount(t) : database.DataCount(t);
    if (count == -1) {
      const char* label = database.kind == kDatabaseVariable ? "可変DB タイプ%d"
                          : database.kind == kDatabaseSystem ? "ｼｽﾃﾑDB タイプ%d"
                                                             : "ユーザDB タイプ%d";
      Report(Text("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "), FillMessage(Text(label), {std::to_string(t)}));
      return;
    }
    // Loading adds ten spare entries to these types of the system database.
    if (item_argument != -1 && database.kind == kDatabaseSystem && t >= 1 && t <= 3) count -= 10;
    int32_t result = 0;
    if (Combine(op, ValueOf(place), count, result)) StoreValue(place, result);
    return;
  }
  bool refused = false;
  if (t < 0) {
    Report(Text("DB操作：タイプ番号がマイナスです！"));
    refused = true;
  }
  if (d < 0) {
    Report(FillMessage(Text("DB操作：データ番号がマイナスです！ => データ %d"), {std::to_string(d)}));
    refused = true;
  }
  if (i < 0) {
    Report(Text("DB操作：内容番号がマイナスです！"));
    refused = true;
  }
  int32_t cell = 0;
  if (refused || !CellId(database, t, d, i, cell)) return;
  if (IsNumericVariableId(cell)) {
    if (!IsNumericVariableId(place)) {
      Report(Text("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
             FillMessage(Text("代入先 %d 代入元 %d"), {std::to_string(place), std::to_string(cell)}));
      return;
    }
    const int32_t operand = ValueOf(cell);
    int32_t result = 0;
    if (Combine(op, ValueOf(place), operand, result)) StoreValue(place, result);
    return;
  }
  if (IsNumericVariableId(place)) {
    Report(FillMessage(Text("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                       {std::to_string(cell), std::to_string(place)}));
    return;
  }
  const std::string text = Expand(StringOf(cell));
  if (op == 0) StoreString(place, text);
  if (op == 1) StoreString(place, StringOf(place) + text);
}

void EventInterpreter::CmdCsv() {
  using namespace database_command_detail;
  const EventCommand& command = *currentCommand;
  const int32_t word = command.Argument(4);
  int32_t t = ValueOf(command.Argument(1));
  int32_t d = ValueOf(command.Argument(2));
  Database* database = SelectedDatabase(word);
  if (database == nullptr) {
    Report(Text("DB操作：CSV読み書き　データベース指定がおかしいです"));
    return;
  }
  if ((word & (kTypeByName | kDataByName)) != 0 && !ResolveNames(command, *database, false, false, t, d, nullptr)) {
    return;
  }
  if (t < 0) Report(Text("DB操作：タイプ番号がマイナスです！"));
  if (d < 0) Report(FillMessage(Text("DB操作：データ番号がマイナスです！ => データ %d"), {std::to_string(d)}));
  const int32_t n = ValueOf(command.Argument(5));
  if (n < 1) return;
  // The name expanded for the running event, in the form a user types: an escaped backslash is
  // a folder separator.
  const std::string file = UnescapeWithTextFront(Expand(command.strings.empty() ? std::string() : command.strings[0]));
  if (!IsPathInsideGameFolder(file)) {
    Report(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), file);
    return;
  }
  const int32_t direction = (word >> 12) & 15;
  if (direction == 0) {
    if (database->DataCount(t) <= int64_t{d} + n) {
      const int32_t rows = database->ImportCsv(file, t, d, n, 0);
      // A type never grows past its most data entries, however far D lies. At 0 or below the
      // type has no entries (its count is -1): the resize leaves an empty type as it is and
      // reports one that does not exist.
      const int64_t wanted = std::min<int64_t>(int64_t{d} + rows, kMaxDataEntries);
      if (wanted >= database->DataCount(t)) database->SetDataCount(t, static_cast<int32_t>(std::max<int64_t>(wanted, 0)));
    }
    // Imported texts are held to the bounds of every stored text.
    VariableStore& store = GetVariableStore();
    database->ImportCsv(file, t, d, n, 1, [&store, &file](size_t before, size_t wanted) {
      const size_t kept = store.TextBytesKept(before, wanted);
      if (kept < wanted) store.ReportTextCut(file);
      return kept;
    });
  } else if (direction == 1) {
    const int64_t existing = int64_t{database->DataCount(t)} - d;
    const int64_t rows = n >= existing ? existing : n;
    // No type holds more entries than this; a first data number far below 0 would otherwise
    // write rows without end.
    database->ExportCsv(file, t, d, static_cast<int32_t>(std::min(rows, kMaxDataEntries)));
  }
}

void EventInterpreter::CmdDatabaseInsert() {
  using namespace database_command_detail;
  const EventCommand& command = *currentCommand;
  const int32_t word = command.Argument(4);
  int32_t t = ValueOf(command.Argument(1));
  int32_t d = ValueOf(command.Argument(2));
  if (((word >> 8) & 15) != 0) {
    Report(Text("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"));
    return;
  }
  Database& database = VariableDatabase();
  if ((word & (kTypeByName | kDataByName)) != 0 && !ResolveNames(command, database, false, true, t, d, nullptr)) {
    return;
  }
  if (t < 0) Report(Text("DB操作：タイプ番号がマイナスです！"));
  if (d < 0) Report(FillMessage(Text("DB操作：データ番号がマイナスです！ => データ %d"), {std::to_string(d)}));
  int32_t n = ValueOf(command.Argument(5));
  const int32_t count = database.DataCount(t);
  switch ((word >> 12) & 15) {
    case 0: {
      if (n < 1) return;
      n = static_cast<int32_t>(std::min<int64_t>(n, kMaxDataEntries - count));
      // A position past the most entries a type holds is refused; a missing type is refused
      // (and reported) by the insertion itself.
      if (database.HasType(t) && (n < 1 || d < 0 || int64_t{d} + n > kMaxDataEntries)) return;
      if (InsertVariableDbData(t, d, n)) ShiftDataNameIndex(0, t, d, n);
      return;
    }
    case 1: {
      if (n < 1) return;
      if (int64_t{n} >= int64_t{count} - d) n = static_cast<int32_t>(std::max<int64_t>(int64_t{count} - d, INT32_MIN));
      if (t < 0 || d < 0 || n < 0 || !database.HasType(t) || count <= 0 || d >= count) return;
      std::vector<DatabaseData>& entries = database.type_data[static_cast<size_t>(t)].entries;
      entries.erase(entries.begin() + d, entries.begin() + d + n);
      database.ForgetTextBytes();
      if (static_cast<size_t>(t) < database.types.size()) {
        std::vector<std::string>& names = database.types[static_cast<size_t>(t)].data_names;
        if (static_cast<size_t>(d) < names.size()) {
          names.erase(names.begin() + d, names.begin() + std::min<size_t>(names.size(), static_cast<size_t>(d) + n));
        }
      }
      ShiftDataNameIndex(0, t, d, -n);
      return;
    }
    case 2: {
      if (n < 0) n = 0;
      if (t < 0 || !database.HasType(t) || d < 0 || d >= kMaxDataEntries || n >= database.DataCount(t)) {
        Report(FillMessage(Text("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                           {database.Label(), std::to_string(t), std::to_string(n)}),
               std::to_string(d));
        return;
      }
      if (d >= database.DataCount(t)) database.SetDataCount(t, d + 1);
      if (d == n) return;
      std::vector<DatabaseData>& entries = database.type_data[static_cast<size_t>(t)].entries;
      entries[static_cast<size_t>(d)] = entries[static_cast<size_t>(n)];
      database.ForgetTextBytes();
      return;
    }
    default:
      return;
  }
}

}  // namespace engine
