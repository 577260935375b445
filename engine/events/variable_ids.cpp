/*
 * Turns a variable id into the place it names and reads or writes a number or a text there. Number
 * and text access both start with Classify, which picks the place by range; the rest of the id
 * then gives the event, slot or database cell. Number access also uses up mapOverride, the
 * one-time map choice for self variables. Texts are first cut to a per-text and a total byte
 * limit, so the byte counts must follow each change of a stored text. Refused accesses are mostly
 * reported through DataServices and leave the stored value unchanged.
 */
#include <algorithm>
#include <string>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_store.h"
#include "engine/events/variable_world.h"
#include "engine/shell/game_random.h"
#include "engine/messages/message_catalog.h"

namespace engine {
namespace variable_ids_detail {

// StringView hands this out as a view, which stays valid because the array lives as long as the
// program.
constexpr char kErrorText[] = "<<ERROR>>";
// Self variables of maps beyond this id are not kept: a stray override would otherwise size
// the map list by it.
constexpr int32_t kMaxSelfVariableMap = 99999;

// The place an id names.
enum class Place {
  kLiteral,
  kSelfVariable,
  // Kept apart from kNothing so that reading it, or storing a text in it, reports an error.
  kRetiredCommonSelf,
  kSet,
  kString,
  // The id itself carries the upper bound of the random number.
  kRandom,
  kSystemValue,
  kEventField,
  kPartyField,
  kSystemString,
  kCommonSelf,
  kUserCell,
  kVariableCell,
  kSystemCell,
  // Database ids with no database behind them: reading a number gives 0, while storing one is
  // reported.
  kDatabaseGap,
  kNothing,
};

// The tests run upward and each relies on the ones before it having failed, so a new range must go
// in at its sorted place. Negative ids also count as literals.
inline Place Classify(int32_t id) {
  if (id < 1000000) return Place::kLiteral;
  if (id <= 1499999) return Place::kSelfVariable;
  if (id <= 1599999) return Place::kRetiredCommonSelf;
  if (id <= 1999999) return Place::kNothing;
  if (id <= 2999999) return Place::kSet;
  if (id <= 3999999) return Place::kString;
  if (id <= 7999999) return Place::kNothing;
  if (id <= 8999999) return Place::kRandom;
  if (id <= 9099999) return Place::kSystemValue;
  if (id <= 9179999) return Place::kEventField;
  if (id <= 9189999) return Place::kPartyField;
  if (id <= 9899999) return Place::kNothing;
  if (id <= 9999999) return Place::kSystemString;
  if (id <= 14999999) return Place::kNothing;
  if (id <= 15999999) return Place::kCommonSelf;
  if (id <= 999999999) return Place::kNothing;
  if (id <= 1099999999) return Place::kUserCell;
  if (id <= 1199999999) return Place::kVariableCell;
  if (id <= 1299999999) return Place::kDatabaseGap;
  if (id <= 1399999999) return Place::kSystemCell;
  return Place::kDatabaseGap;
}

struct Cell {
  Database* database;
  int32_t t, d, i;
};

// Splits a database id by its decimal digits: 1,002,000,301 gives type 2, entry 3, item 1. The
// given database replaces the running one for variable cells only. For a place that is not a cell,
// database stays null.
inline Cell DatabaseCell(Place place, int32_t id, Database* given) {
  Cell cell{nullptr, (id % 1000000000) / 1000000, (id % 1000000) / 100, id % 100};
  if (place == Place::kUserCell) cell.database = &UserDatabase();
  if (place == Place::kSystemCell) {
    // The remainder taken above still holds the 300 million of this range, so type 2 would come
    // out as 302; subtracting the start of the range gives 2. Variable cells need the same with
    // 100.
    cell.t = (id - 1300000000) / 1000000;
    cell.database = &SystemDatabase();
  }
  if (place == Place::kVariableCell) {
    cell.t = (id - 1100000000) / 1000000;
    cell.database = given != nullptr ? given : &VariableDatabase();
  }
  return cell;
}

// Grows type t so that entry d exists (a missing type is reported by the database).
void Lengthen(const Cell& cell) {
  // Only ever asks for more entries: for entry 7 of a type with 5 entries the count becomes 8, and
  // a type that already has 8 is left alone.
  if (cell.d >= cell.database->DataCount(cell.t)) cell.database->SetDataCount(cell.t, cell.d + 1);
}

void Report(const std::string& message, const std::string& location = std::string()) {
  DataServices& services = GetDataServices();
  services.ReportError(message, services.ErrorLocation(), location);
}

std::string StoreTarget(int32_t id) { return FillMessage(MessageCatalog::TextUtf8("格納先 %d"), {IntToText(id)}); }

void ReportNumberRefused(int32_t id, int32_t value) {
  Report(FillMessage(MessageCatalog::TextUtf8("格納先 %d 代入値 %d  変数処理:エラー、代入できません"),
                     {IntToText(id), IntToText(value)}));
}

void ReportTextRefused(int32_t id, std::string_view text) {
  Report(FillMessage(MessageCatalog::TextUtf8(
                         "格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                     {IntToText(id), text}));
}

int32_t ReadField(VariableCharacter& character, int32_t field) {
  switch (field) {
    // Fields 0 and 1 are the grid position halved, with the half dropped: grid 7 reads as 3.
    // Fields 2 and 3 give the grid position itself.
    case 0: return character.GridX() / 2;
    case 1: return character.GridY() / 2;
    case 2: return character.GridX();
    case 3: return character.GridY();
    case 4: return character.Height();
    case 5: return character.PageExtras().empty() ? 0 : character.PageExtras()[0];
    case 6: return character.Direction();
    case 7: return character.ShiftX();
    case 8: return character.ShiftY();
    // Field 9 ends here as a number; it is the graphic file name, which StringView reads.
    default: return 0;
  }
}

// party: -1 for a map event, else 0 the player and 1 to 5 a follower.
void StoreField(VariableCharacter& character, int32_t field, int32_t value, int32_t party, int32_t id) {
  switch (field) {
    // Doubled in 64 bits and then cut to 32, because doubling a large int32 directly would
    // overflow, which is undefined for signed numbers.
    case 0: character.SetGridX(static_cast<int32_t>(static_cast<int64_t>(value) * 2)); break;
    case 1: character.SetGridY(static_cast<int32_t>(static_cast<int64_t>(value) * 2)); break;
    case 2: character.SetGridX(value); break;
    case 3: character.SetGridY(value); break;
    case 4: character.SetHeight(value); break;
    case 5:
      // A page without extra bytes has no shadow number to set.
      if (character.PageExtras().empty()) {
        ReportNumberRefused(id, value);
        return;
      }
      // The page byte takes the low 8 bits, so 300 is kept as 44, while StoreShadowNumber receives
      // the whole value.
      character.PageExtras()[0] = static_cast<uint8_t>(value & 0xFF);
      if (party >= 0) GetVariableWorld().StoreShadowNumber(party, value);
      break;
    case 6: {
      // Values outside 1 to 9 go to the nearest end, and 5, the middle of the number pad, becomes
      // 2.
      int32_t direction = std::clamp(value, 1, 9);
      if (direction == 5) direction = 2;
      // Without an eight-direction sheet the diagonals have to become straight directions. A map
      // event turns 1, 3, 7 and 9 all into 2; a party member turns 1 and 3 into 2, but 7 and 9
      // into 8.
      if (!character.HasEightDirectionSheet()) {
        if (party < 0 && direction % 2 == 1) direction = 2;
        if (party >= 0 && (direction == 1 || direction == 3)) direction = 2;
        if (party >= 0 && (direction == 7 || direction == 9)) direction = 8;
      }
      character.SetDirection(direction);
      break;
    }
    // The value is the wanted shift but ShiftByPixels takes a distance, so the difference is
    // passed: from 10 to 4 moves by -6. It is taken in 64 bits because two int32 values far apart
    // would overflow.
    case 7: character.ShiftByPixels(static_cast<int64_t>(value) - character.ShiftX(), 0); break;
    case 8: character.ShiftByPixels(0, static_cast<int64_t>(value) - character.ShiftY()); break;
    default: break;
  }
}

// The party member an id names; null when k is beyond the followers.
VariableCharacter* PartyMember(int32_t id) {
  // Each member has ten ids, one per field: 9,180,023 is member 2, field 3. Member 0 is the
  // player, so k equal to the follower count is still valid.
  const int32_t k = (id - 9180000) / 10;
  if (k > GetVariableWorld().FollowerCount()) return nullptr;
  return GetVariableWorld().PartyMember(k);
}

// A number stored where the cell holds a text (numbers: true) or a text where it holds a number.
void ReportWrongCellKind(Place place, int32_t id, bool numbers) {
  const char* message = nullptr;
  if (numbers) {
    message = place == Place::kUserCell
                  ? MessageCatalog::TextUtf8("ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました")
              : place == Place::kSystemCell
                  ? MessageCatalog::TextUtf8("システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました")
                  : MessageCatalog::TextUtf8("可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
  } else {
    message = place == Place::kUserCell
                  ? MessageCatalog::TextUtf8("ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました")
              : place == Place::kSystemCell
                  ? MessageCatalog::TextUtf8("システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました")
                  : MessageCatalog::TextUtf8("可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
  }
  Report(message, StoreTarget(id));
}

}  // namespace variable_ids_detail

// Gives the map for a self variable and uses up the override, which holds for one access only.
// Other ids below 1,000,000,000 clear it too, so it cannot linger and send a later self variable
// to the wrong map.
int32_t VariableStore::TakeMap(int32_t id) {
  if (id >= 1000000000) return -1;  // database ids leave the override alone
  // Only self variables ask the world for the current map.
  const int32_t map = mapOverride >= 0 || id > 1499999 || id < 1000000 ? mapOverride
                                                                        : GetVariableWorld().CurrentMapId();
  mapOverride = -1;
  return map;
}

// Reads the number an id names; an id that names no number gives 0 or -1 rather than failing.
// TakeMap runs before the switch, so the override is used up whichever case follows.
int32_t VariableStore::GetNumberDecoded(int32_t id, Database* database) {
  using namespace variable_ids_detail;
  const Place place = Classify(id);
  const int32_t map = TakeMap(id);
  switch (place) {
    case Place::kLiteral: return id;
    case Place::kSelfVariable: {
      // The last digit is the slot and the four before it the event: 1,012,345 is slot 5 of event
      // 1234. The hundred-thousands digit plays no part here.
      const size_t event = static_cast<size_t>((id % 100000) / 10);
      const size_t slot = static_cast<size_t>(id % 10);
      if (map < 0) return 0;
      return selfVariables.Read(static_cast<uint32_t>(map), static_cast<uint32_t>(event * 10 + slot));
    }
    case Place::kRetiredCommonSelf:
      Report(MessageCatalog::TextUtf8("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"));
      return 0;
    case Place::kSet: {
      const int32_t* entry = SetEntry(static_cast<uint32_t>(id));
      // A variable beyond the reserved size reads as 0 without a report; only storing into it is
      // reported.
      return entry != nullptr ? *entry : 0;
    }
    case Place::kString:
      Report(FillMessage(MessageCatalog::TextUtf8("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), {IntToText(id)}));
      return -1;
    case Place::kRandom: {
      // The bound is inclusive, hence the 1 added: 8,000,005 gives a range of 6 and results from 0
      // to 5. The unsigned type keeps the remainder from being negative.
      const uint32_t range = static_cast<uint32_t>(id - 8000000) + 1;
      return static_cast<int32_t>(GameRandom(kGameRandomNext) % range);
    }
    case Place::kSystemValue:
      // With systemState set, system values come from that record instead of the running game's.
      if (systemState != nullptr) return GetSystemValue(id - 9000000, *systemState);
      return ReadWorldSystemValue(static_cast<uint32_t>(id - 9000000));
    case Place::kEventField: {
      VariableCharacter* character = GetVariableWorld().MapEvent((id - 9100000) / 10);
      return character == nullptr ? 0 : ReadField(*character, id % 10);
    }
    case Place::kPartyField: {
      // A follower who is not in the party reads as -1, whereas a missing map event reads as 0.
      if ((id - 9180000) / 10 > GetVariableWorld().FollowerCount()) return -1;
      VariableCharacter* character = PartyMember(id);
      return character == nullptr ? -1 : ReadField(*character, id % 10);
    }
    case Place::kCommonSelf: {
      // Text slots read 0 as numbers.
      const int32_t* value = commonSelfValues.Number(static_cast<size_t>((id - 15000000) / 100), static_cast<size_t>(id % 100));
      return value != nullptr ? *value : 0;
    }
    case Place::kUserCell:
    case Place::kVariableCell:
    case Place::kSystemCell: {
      const Cell cell = DatabaseCell(place, id, database);
      // Reading a cell of the running variable database can therefore add entries to it. A
      // database passed in by the caller is not lengthened by reading.
      if (place == Place::kVariableCell && database == nullptr) Lengthen(cell);
      return cell.database->GetNumber(cell.t, cell.d, cell.i);
    }
    default: return 0;
  }
}

// Stores a number where the id points. Map and common self variables may grow their storage or be
// dropped, while a numbered variable set is never enlarged here.
void VariableStore::SetNumberDecoded(int32_t id, int32_t value, Database* database) {
  using namespace variable_ids_detail;
  const Place place = Classify(id);
  const int32_t map = TakeMap(id);
  switch (place) {
    case Place::kSelfVariable: {
      if (map < 0) return;  // no map to address
      if (map > kMaxSelfVariableMap) {
        ReportNumberRefused(id, value);
        return;
      }
      const size_t event = static_cast<size_t>((id % 100000) / 10);
      const size_t slot = static_cast<size_t>(id % 10);
      selfVariables.Grow(static_cast<size_t>(map), event, slot) = value;
      return;
    }
    case Place::kSet: {
      if (int32_t* entry = SetEntry(static_cast<uint32_t>(id))) {
        *entry = value;
        return;
      }
      const size_t set = static_cast<size_t>((id - 2000000) / 100000);
      // Counts start at 1, so the size needed is one more than the index: 2,300,049 is index 49 of
      // set 3 and needs 50. Set 0 has its own wording because it is the ordinary variables.
      const std::string needed = IntToText(id % 100000 + 1);
      const std::string detail =
          set == 0 ? FillMessage(MessageCatalog::TextUtf8("エラー：以下の変数の保存領域が確保されていません、"
                                                          "通常変数のサイズを%d個に増やしてください"),
                                 {needed})
                   : FillMessage(MessageCatalog::TextUtf8("エラー：以下の変数の保存領域が確保されていません、"
                                                          "予備変数%dのサイズを%d個に増やしてください"),
                                 {IntToText(static_cast<int32_t>(set)), needed});
      DataServices& services = GetDataServices();
      services.ReportError(services.ErrorLocation(), detail, IntToText(id));
      return;
    }
    case Place::kSystemValue:
      if (systemState != nullptr) {
        SetSystemValue(id - 9000000, value, *systemState);
      } else {
        StoreWorldSystemValue(static_cast<uint32_t>(id - 9000000), value);
      }
      return;
    case Place::kEventField: {
      VariableCharacter* character = GetVariableWorld().MapEvent((id - 9100000) / 10);
      // Field 9 is a text, so a number stored there is dropped without a report.
      if (character != nullptr && id % 10 != 9) StoreField(*character, id % 10, value, -1, id);
      return;
    }
    case Place::kPartyField: {
      VariableCharacter* character = PartyMember(id);
      if (character != nullptr && id % 10 != 9) StoreField(*character, id % 10, value, (id - 9180000) / 10, id);
      return;
    }
    case Place::kCommonSelf: {
      const size_t event = static_cast<size_t>((id - 15000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      // Slots 5 to 9 of each common event hold texts; the other slots up to 99 hold numbers.
      if (slot >= 5 && slot <= 9) {
        Report(MessageCatalog::TextUtf8("整数をコモンセルフの文字列域に代入しようとしました"), IntToText(id));
        return;
      }
      if (int32_t* target = commonSelfValues.Number(event, slot)) *target = value;
      return;
    }
    case Place::kUserCell:
    case Place::kVariableCell:
    case Place::kSystemCell: {
      const Cell cell = DatabaseCell(place, id, database);
      // Unlike reading, storing lengthens whichever database the cell belongs to, a passed one
      // included.
      Lengthen(cell);
      // Checked after lengthening, because the type may be missing or the entry may still not
      // exist; the indexing below relies on both.
      if (!cell.database->HasType(cell.t) || cell.d < 0 || cell.d >= cell.database->DataCount(cell.t)) return;
      DatabaseTypeData& block = cell.database->type_data[static_cast<size_t>(cell.t)];
      if (cell.i >= static_cast<int32_t>(block.item_kinds.size())) {
        ReportNumberRefused(id, value);
        return;
      }
      const int32_t kind = block.item_kinds[static_cast<size_t>(cell.i)];
      if (!IsNumericKind(kind)) {
        ReportWrongCellKind(place, id, true);
        return;
      }
      std::vector<int32_t>& numbers = block.entries[static_cast<size_t>(cell.d)].numbers;
      // A numeric item's kind is 1000 plus its position among the entry's numbers, so kind 1003 is
      // numbers[3]. Items and numbers are therefore indexed differently in a type that mixes
      // numbers and texts.
      const size_t slot = static_cast<size_t>(kind - 1000);
      if (slot >= numbers.size()) {
        ReportNumberRefused(id, value);
        return;
      }
      numbers[slot] = value;
      return;
    }
    case Place::kDatabaseGap: ReportNumberRefused(id, value); return;
    // Literals, random ranges, text places and unused ranges ignore a stored number without a
    // report.
    default: return;
  }
}

std::string VariableStore::GetString(int32_t id, Database* database) {
  std::string scratch;
  const std::string_view text = StringView(id, scratch, database);
  // Equal pointers mean the text was made in scratch, which can then be returned itself; a text
  // stored elsewhere has to be copied.
  if (text.data() == scratch.data()) return scratch;
  return std::string(text);
}

// Gives the text without copying where it is stored as it is, and otherwise builds it in scratch.
// The view therefore holds only until that text or scratch changes. An id that names no text gives
// the error text, while a text slot not yet created gives an empty view.
std::string_view VariableStore::StringView(int32_t id, std::string& scratch, Database* database) {
  using namespace variable_ids_detail;
  const Place place = Classify(id);
  switch (place) {
    case Place::kRetiredCommonSelf:
      Report(MessageCatalog::TextUtf8("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"));
      return kErrorText;
    case Place::kString: {
      const size_t index = static_cast<size_t>(id - 3000000);
      return index < stringVariables.size() ? std::string_view(stringVariables[index]) : std::string_view();
    }
    case Place::kEventField: {
      VariableCharacter* character = GetVariableWorld().MapEvent((id - 9100000) / 10);
      if (character == nullptr || id % 10 != 9) return kErrorText;
      return scratch = character->GraphicFile();
    }
    case Place::kPartyField: {
      VariableCharacter* character = PartyMember(id);
      if (character == nullptr || id % 10 != 9) return kErrorText;
      return scratch = character->GraphicFile();
    }
    case Place::kSystemString: {
      if (systemState != nullptr) {
        // A stored string is viewed in place; one that is made when read needs scratch to live in.
        if (const std::string* stored = StoredSystemString(id - 9900000, *systemState)) return *stored;
        return scratch = GetSystemString(id - 9900000, *systemState);
      }
      VariableWorld& world = GetVariableWorld();
      if (world.AnswersLiveSystemValues()) {
        if (const std::string* stored = StoredSystemString(id - 9900000)) return *stored;
      }
      return scratch = world.GetSystemString(id - 9900000);
    }
    case Place::kCommonSelf: {
      const size_t event = static_cast<size_t>((id - 15000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      if (slot < 5 || slot > 9) return kErrorText;
      if (event >= commonSelfTexts.size() || slot - 5 >= commonSelfTexts[event].size()) return {};
      return commonSelfTexts[event][slot - 5];
    }
    case Place::kUserCell:
    case Place::kVariableCell:
    case Place::kSystemCell: {
      const Cell cell = DatabaseCell(place, id, database);
      if (place == Place::kVariableCell && database == nullptr) Lengthen(cell);
      return cell.database->TextView(cell.t, cell.d, cell.i);
    }
    default: return kErrorText;
  }
}

// Finds the string itself for string variables and common self texts, and null for every other
// place. It never creates a slot, and growing either list can make the pointer invalid.
std::string* VariableStore::TextSlot(int32_t id) {
  using namespace variable_ids_detail;
  switch (Classify(id)) {
    case Place::kString: {
      const size_t index = static_cast<size_t>(id - 3000000);
      return index < stringVariables.size() ? &stringVariables[index] : nullptr;
    }
    case Place::kCommonSelf: {
      const size_t event = static_cast<size_t>((id - 15000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      if (slot < 5 || slot > 9 || event >= commonSelfTexts.size() || slot - 5 >= commonSelfTexts[event].size()) return nullptr;
      return &commonSelfTexts[event][slot - 5];
    }
    default:
      return nullptr;
  }
}

namespace variable_ids_detail {

// The bytes of the system strings the engine keeps as they are.
size_t StoredSystemStringBytes() {
  // A stored string missing from this list would not count towards the total text limit. Numbers
  // with no stored string add nothing.
  static constexpr int32_t kStored[] = {20, 21, 25, 26, 27, 30, 31, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
  size_t bytes = 0;
  for (const int32_t n : kStored) {
    if (const std::string* text = StoredSystemString(n)) bytes += text->size();
  }
  return bytes;
}

}  // namespace variable_ids_detail

// Only the sum over string variables and common self texts is kept between calls; database and
// system string bytes are added anew each time. Code that changes one of the kept texts must pass
// the old and new size to TextReplaced, or the sum goes stale.
size_t VariableStore::HeldTextBytes() {
  using namespace variable_ids_detail;
  if (!heldTextBytesKnown_) {
    size_t bytes = 0;
    for (const std::string& text : stringVariables) bytes += text.size();
    for (const std::vector<std::string>& texts : commonSelfTexts) {
      for (const std::string& text : texts) bytes += text.size();
    }
    heldTextBytes_ = bytes;
    heldTextBytesKnown_ = true;
  }
  return heldTextBytes_ + UserDatabase().TextBytes() + VariableDatabase().TextBytes() +
         SystemDatabase().TextBytes() + StoredSystemStringBytes();
}

// Drops the kept counts without counting; the next HeldTextBytes does that. System strings need no
// entry here because they are summed on every call.
void VariableStore::RecountHeldTextBytes() {
  ForgetHeldTextBytes();
  UserDatabase().ForgetTextBytes();
  VariableDatabase().ForgetTextBytes();
  SystemDatabase().ForgetTextBytes();
}

size_t VariableStore::TextBytesAt(int32_t id) {
  using namespace variable_ids_detail;
  if (const std::string* slot = TextSlot(id)) return slot->size();
  const Place place = Classify(id);
  if (place == Place::kSystemString) {
    const std::string* text = StoredSystemString(id - 9900000);
    return text != nullptr ? text->size() : 0;
  }
  if (place == Place::kUserCell || place == Place::kVariableCell || place == Place::kSystemCell) {
    const Cell cell = DatabaseCell(place, id, nullptr);
    return cell.database->TextBytes(cell.t, cell.d, cell.i);
  }
  // Places not measured here, such as graphic file names, count as holding nothing before the
  // store.
  return 0;
}

// Returns how many of the wanted bytes may be stored, given that the old text's bytes become free.
// With a total limit of 1000, 900 held, 100 of them replaced and 300 wanted, the others take 800
// and 200 are kept.
size_t VariableStore::TextBytesKept(size_t before, size_t wanted) {
  // Mostly the text fits beside all the others, the one it replaces counted with them.
  if (wanted <= kTextVariableLimit) {
    const size_t held = HeldTextBytes();
    if (held - std::min(held, before) + wanted <= kTextVariablesTotalLimit) return wanted;
  }
  // Before a text is cut, everything is counted again, so that no count gone astray can cut a
  // text that fits.
  RecountHeldTextBytes();
  const size_t held = HeldTextBytes();
  // The smaller of the two is subtracted because these are unsigned: a count lower than the old
  // text would otherwise wrap to a huge number.
  const size_t others = held - std::min(held, before);
  const size_t room = others < kTextVariablesTotalLimit ? kTextVariablesTotalLimit - others : 0;
  return std::min({wanted, kTextVariableLimit, room});
}

void VariableStore::ReportTextCut(const std::string& target) {
  // Reported once; later cuts stay silent while the flag is set.
  if (textCutReported) return;
  textCutReported = true;
  variable_ids_detail::Report(MessageCatalog::TextUtf8("正常動作は保証できませんのでご了承ください"), target);
}

// Returns the front part of the text that may be stored at id, as a view into the caller's bytes.
// It must run before the store, since it measures the text still in place.
std::string_view VariableStore::BoundText(int32_t id, std::string_view text) {
  using namespace variable_ids_detail;
  const size_t kept = TextBytesKept(TextBytesAt(id), text.size());
  if (kept == text.size()) return text;
  ReportTextCut(StoreTarget(id));
  // The cut falls between whole characters, so the result can be a little shorter than the bytes
  // allowed.
  return text.substr(0, WholeCharactersWithin(text, kept));
}

// The slot has to be the string that id names, because the limit is worked out from the id and the
// change in size from the slot.
void VariableStore::ReplaceSlotText(int32_t id, std::string& slot, std::string&& text) {
  text.resize(BoundText(id, text).size());
  const size_t before = slot.size();
  slot = std::move(text);
  TextReplaced(before, slot.size());
}

void VariableStore::SetString(int32_t id, Database* database, std::string_view text) {
  using namespace variable_ids_detail;
  // The limit is applied before anything is changed, so every case below stores the shortened text
  // and counts its size.
  text = BoundText(id, text);
  // No text is kept per map, so the override is dropped unused, for database ids as well.
  mapOverride = -1;
  const Place place = Classify(id);
  switch (place) {
    case Place::kRetiredCommonSelf:
      Report(MessageCatalog::TextUtf8("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"));
      return;
    case Place::kString: {
      const size_t index = static_cast<size_t>(id - 3000000);
      // String variables are created on demand: storing at 3,000,004 makes the list at least 5
      // long. The old size is read afterwards, so a new slot counts as 0 bytes.
      if (stringVariables.size() <= index) stringVariables.resize(index + 1);
      const size_t before = stringVariables[index].size();
      stringVariables[index].assign(text);
      TextReplaced(before, text.size());
      return;
    }
    case Place::kEventField:
    case Place::kPartyField: {
      VariableCharacter* character = place == Place::kEventField
                                         ? GetVariableWorld().MapEvent((id - 9100000) / 10)
                                         : PartyMember(id);
      if (character != nullptr && id % 10 == 9) {
        character->SetGraphicFile(text);
        // Done after the name is set, so that the sprites are loaded with the new graphic.
        GetVariableWorld().ReloadAllSprites();
      }
      return;
    }
    case Place::kSystemString:
      if (systemState != nullptr) {
        SetSystemString(id - 9900000, text, *systemState);
      } else {
        GetVariableWorld().SetSystemString(id - 9900000, text);
      }
      return;
    case Place::kCommonSelf: {
      const size_t event = static_cast<size_t>((id - 15000000) / 100);
      const size_t slot = static_cast<size_t>(id % 100);
      if (slot < 5 || slot > 9) {
        Report(MessageCatalog::TextUtf8("文字列をコモンセルフの整数域に代入しようとしました"), StoreTarget(id));
        return;
      }
      if (commonSelfTexts.size() <= event) commonSelfTexts.resize(event + 1);
      std::vector<std::string>& texts = commonSelfTexts[event];
      // Slot 5 is index 0, so slot 7 needs 3 texts, which is slot - 4.
      if (texts.size() <= slot - 5) texts.resize(slot - 4);
      const size_t before = texts[slot - 5].size();
      texts[slot - 5].assign(text);
      TextReplaced(before, text.size());
      return;
    }
    case Place::kUserCell:
    case Place::kVariableCell:
    case Place::kSystemCell: {
      const Cell cell = DatabaseCell(place, id, database);
      Lengthen(cell);
      if (!cell.database->HasType(cell.t)) return;
      // A false result is taken to mean that the item holds a number and is reported that way.
      if (!cell.database->SetText(cell.t, cell.d, cell.i, text)) ReportWrongCellKind(place, id, false);
      return;
    }
    // Ordinary variables, self variables, system values and ids that name nothing all refuse a
    // text, each with a report.
    default: ReportTextRefused(id, text); return;
  }
}

// Tells whether an id counts as a number without reading its value. Variable cells are judged by
// the running variable database, since no other can be passed.
bool IsNumericVariableId(int32_t id) {
  using namespace variable_ids_detail;
  const Place place = Classify(id);
  if (place == Place::kUserCell || place == Place::kVariableCell || place == Place::kSystemCell) {
    const Cell cell = DatabaseCell(place, id, nullptr);
    const Database& database = *cell.database;
    // An unknown type or item is not numeric. The entry is not checked, because the kind belongs
    // to the item and is the same for all entries.
    if (!database.HasType(cell.t) || cell.i >= database.ItemCount(cell.t)) return false;
    return IsNumericKind(database.type_data[static_cast<size_t>(cell.t)].item_kinds[static_cast<size_t>(cell.i)]);
  }
  // Classify puts these ids in an unused range, so they must be named here to count as texts.
  if (id >= 1600005 && id <= 1600009) return false;
  if (place == Place::kString || place == Place::kSystemString) return false;
  if (id >= 9100000 && id <= 9199999 && id % 10 == 9) return false;
  if (place == Place::kCommonSelf && id % 100 >= 5 && id % 100 <= 9) return false;
  // What remains counts as a number, including literals and ids outside the databases that name
  // nothing.
  return true;
}

}  // namespace engine
