#pragma once
// The game's variables that are neither database cells nor character fields: map-event self
// variables, the ten numeric variable sets (0 the normal variables, 1 to 9 the spare ones),
// string variables and the self variables of common events. Every access names its place
// with a variable id:
//
//   below 1,000,000           a literal
//   1,000,000 - 1,499,999     map-event self variable (event (id mod 100,000) / 10, slot id mod 10)
//   2,000,000 - 2,999,999     variable set (id - 2,000,000) / 100,000, entry id mod 100,000
//   3,000,000 - 3,999,999     string variable
//   8,000,000 - 8,999,999     a random number from 0 to id - 8,000,000
//   9,000,000 - 9,099,999     system value; 9,900,000 - 9,999,999 system string
//   9,100,000 - 9,179,999     map-event field; 9,180,000 - 9,189,999 player and follower field
//   15,000,000 - 15,999,999   common-event self variable (slots 5 to 9 hold texts)
//   1,000,000,000 and up      user (1.0e9), variable (1.1e9) and system (1.3e9) database cells
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Database;

class VariableStore {
 public:
  VariableStore();

  // Empties every list and sizes the variable sets from the system database and the common
  // self variables from the common-event list.
  void ResizeSets();

  // The database argument stands in for the variable database in the 1.1e9 range. Literals
  // and the variable sets, the places read most, are decoded here; the rest out of line.
  int32_t GetNumber(int32_t id, Database* database = nullptr) {
    if (id >= 2000000 && id <= 2999999) {
      mapOverride = -1;
      const int32_t* entry = SetEntry(id);
      return entry != nullptr ? *entry : 0;
    }
    if (id < 1000000) {
      mapOverride = -1;
      return id;
    }
    return GetOtherNumber(id, database);
  }
  void SetNumber(int32_t id, int32_t value, Database* database = nullptr) {
    if (id >= 2000000 && id <= 2999999) {
      if (int32_t* entry = SetEntry(id)) {
        mapOverride = -1;
        *entry = value;
        return;
      }
    } else if (id < 1000000) {  // a literal is read-only
      mapOverride = -1;
      return;
    }
    SetOtherNumber(id, value, database);
  }
  std::string GetString(int32_t id, Database* database = nullptr);
  void SetString(int32_t id, Database* database, std::string_view text);

  // The int32 behind a numeric id (common: the running common event, negative for none);
  // null for places that are no plain int32 of the store or of a database.
  int32_t* NumberAddress(int32_t id, int32_t common);

  // The store's section of a save image, through the save cursor.
  bool WriteSaveSection();
  bool ReadSaveSection(bool restore_random);

  // One-shot map id for the next self-variable access; negative: the current map.
  int32_t mapOverride = -1;
  std::vector<std::vector<std::vector<int32_t>>> selfVariables;  // map, event, slot
  std::vector<std::vector<int32_t>> variableSets;
  std::vector<std::string> stringVariables;
  std::vector<std::vector<int32_t>> commonSelfValues;  // 100 per common event
  std::vector<std::vector<std::string>> commonSelfTexts;  // slots 5 to 9

 private:
  // Entry (id mod 100,000) of set (id - 2,000,000) / 100,000 for ids of the variable sets;
  // null when the set or the entry does not exist.
  int32_t* SetEntry(int32_t id) {
    const size_t set = static_cast<size_t>((id - 2000000) / 100000);
    const size_t index = static_cast<size_t>(id % 100000);
    return set < variableSets.size() && index < variableSets[set].size() ? &variableSets[set][index] : nullptr;
  }
  // A number slot of a common event; null when either does not exist.
  int32_t* CommonValue(size_t event, size_t slot) {
    return event < commonSelfValues.size() && slot < commonSelfValues[event].size() ? &commonSelfValues[event][slot]
                                                                                    : nullptr;
  }
  // The map a self-variable access addresses (the override, once), -1 for none.
  int32_t TakeMap();
  // The int32 of a database cell id when the cell exists as it is; null otherwise.
  static int32_t* ExistingCell(int32_t id, Database* database);
  // Every id but literals and existing set entries.
  int32_t GetOtherNumber(int32_t id, Database* database);
  void SetOtherNumber(int32_t id, int32_t value, Database* database);
  // The whole decoding with its reports, behind the short paths of the two above.
  int32_t GetNumberDecoded(int32_t id, Database* database);
  void SetNumberDecoded(int32_t id, int32_t value, Database* database);
};

// True when the id names a number, false when it names a text.
bool IsNumericVariableId(int32_t id);

// The live store.
VariableStore& GetVariableStore();

}  // namespace engine
