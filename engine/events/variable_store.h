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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/database.h"
#include "engine/data/event_data.h"
#include "engine/events/system_values.h"

namespace engine {

class CommonEventList;
class BinaryCursor;

// The self variables of map events, one block per map: ten slots for each event side by side
// (event e's slot s at e * 10 + s, which is the id mod 100,000), and beside each slot a mark
// that the event holds it. The number of slots an event holds, which the save keeps, runs to
// its last marked slot, so a store only sets the mark. Slots an event does not hold read 0. An
// event a save gives more than ten slots keeps the slots from ten up apart; no id reaches them,
// the save keeps them.
class SelfVariableMaps {
 public:
  static constexpr uint32_t kSlots = 10;

  size_t size() const { return maps_.size(); }
  bool empty() const { return maps_.empty(); }
  void clear() { maps_.clear(); }
  // Equal when every map holds the same events with the same slots.
  bool operator==(const SelfVariableMaps& other) const;

  // The events the map holds; 0 for a missing map.
  size_t EventCount(size_t map) const { return map < maps_.size() ? maps_[map].values.size() / kSlots : 0; }
  // The slots the event holds, in order; empty for a missing map or event.
  std::vector<int32_t> Slots(size_t map, size_t event) const;

  // Slot index mod 10 of event index / 10 on the map; 0 when the map or the event does not
  // exist, or the event does not hold the slot.
  int32_t Read(uint32_t map, uint32_t index) const {
    if (!IsIndexIn(maps_, map)) return 0;
    const Map& block = maps_[map];
    return IsIndexIn(block.values, index) ? block.values[index] : 0;
  }
  // Stores into the same slot, which the event then holds; false (nothing stored) when the
  // map or the event does not exist yet (Grow makes them).
  bool Store(uint32_t map, uint32_t index, int32_t value) {
    if (!IsIndexIn(maps_, map)) return false;
    Map& block = maps_[map];
    if (!IsIndexIn(block.values, index)) return false;
    block.values[index] = value;
    block.held[index] = 1;
    return true;
  }
  // The slot, with the map, the event and the slot made when missing (slot below 10).
  int32_t& Grow(size_t map, size_t event, size_t slot);

  // The save form: the map count, then per map the event count and per event a slot-count
  // byte and that many int32.
  void Write(BinaryCursor& cursor) const;
  // False at a damaged count or an overrun; every count is checked against the bytes left
  // before anything is sized by it.
  bool Read(BinaryCursor& cursor);

 private:
  struct Map {
    std::vector<int32_t> values;  // kSlots per event
    // 1 for each slot below ten the event holds: the slots up to the last one marked, as
    // many as the save gave it or as far as stores reached.
    std::vector<uint8_t> held;
    std::map<uint32_t, std::vector<int32_t>> tails;  // an event's slots from ten up
    // The slots the event holds.
    size_t Count(size_t event) const;
  };
  std::vector<Map> maps_;
};

// The number slots of the common events' self variables, one block for all events: a hundred
// slots for each event side by side (event e's slot s at e * 100 + s, which is the id minus
// 15,000,000), and beside each slot a mark that an id reaches a number there: the event holds
// the slot and it is none of the slots 5 to 9, which hold texts (their numbers are kept for the
// save, no id reads them). An event holds the slots the save gave it (a hundred when the game
// made it); one given more than a hundred keeps the slots from a hundred up apart, where no id
// reaches them and the save keeps them.
class CommonSelfValues {
 public:
  static constexpr uint32_t kSlots = 100;

  size_t size() const { return counts_.size(); }
  bool empty() const { return counts_.empty(); }
  bool operator==(const CommonSelfValues& other) const {
    return counts_ == other.counts_ && values_ == other.values_ && tails_ == other.tails_;
  }

  // Events holding these slots (255 at most each), and the slots of every event in turn.
  static CommonSelfValues FromLists(const std::vector<std::vector<int32_t>>& lists);
  std::vector<std::vector<int32_t>> Lists() const;
  // The slots the event holds, in order; empty for a missing event.
  std::vector<int32_t> Slots(size_t event) const;

  // As many events as given, each with a hundred slots holding 0.
  void Assign(size_t events);
  // Events added up to the count given, each with a hundred slots holding 0.
  void Extend(size_t events);

  // The number at index (event * 100 + slot), handed to access(int32_t&); false (access not
  // called) where no id reaches a number.
  template <typename Access>
  __attribute__((always_inline)) bool AccessNumber(uint32_t index, Access access) {
    if (!IsIndexIn(numbers_, index) || numbers_[index] == 0) return false;
    access(values_[index]);
    return true;
  }
  // The same by event and slot, as an address; null where no id reaches a number.
  int32_t* Number(size_t event, size_t slot) {
    int32_t* place = nullptr;
    if (slot < kSlots && event < size()) {
      AccessNumber(static_cast<uint32_t>(event * kSlots + slot), [&place](int32_t& value) { place = &value; });
    }
    return place;
  }

  // The save form: the event count, then per event a slot-count byte and that many int32.
  void Write(BinaryCursor& cursor) const;
  // Reads that many events of the save form over the first ones; events the block lacks are
  // added, the events after them keep their slots. False at an overrun.
  bool Read(BinaryCursor& cursor, size_t events);

 private:
  // The event's slots: count of them, every one 0.
  void Clear(size_t event, size_t count);

  std::vector<int32_t> values_;    // kSlots per event
  std::vector<uint8_t> numbers_;   // 1 where an id reaches a number
  std::vector<uint8_t> counts_;    // the slots each event holds
  std::map<uint32_t, std::vector<int32_t>> tails_;  // an event's slots from a hundred up
};

class VariableStore {
 public:
  // An empty store (ten empty variable sets, no self variables) over the three databases whose
  // cells the 1.0e9, 1.1e9 and 1.3e9 ids name and the common-event list that sizes the common
  // self variables. They may be built after the store, but must outlive it.
  VariableStore(Database& user, Database& variable, Database& system, const CommonEventList& commons);

  // Empties every list and sizes the variable sets from the system database and the common
  // self variables from the common-event list.
  void ResizeSets();

  // The database argument stands in for the variable database in the 1.1e9 range. The places
  // read and written most (literals, variable sets, self variables of a given map, number
  // slots of common events and existing database cells) are decoded here with unsigned range
  // checks; every access that reports, grows something or needs the world goes out of line.
  // Both are inlined into every caller (the interpreter's reads and stores among them), which
  // the compiler would not do on its own for functions of this size.
  __attribute__((always_inline)) int32_t GetNumber(int32_t id, Database* database = nullptr) {
    const uint32_t u = static_cast<uint32_t>(id);
    int32_t value = 0;
    const auto read = [&value](int32_t& place) { value = place; };
    if (id < 1000000) {
      mapOverride = -1;
      return id;
    }
    if (u - 2000000u < 1000000u) {
      mapOverride = -1;
      AccessSetEntry(u, read);  // a missing set or entry reads 0
      return value;
    }
    if (u - 1000000u < 500000u && mapOverride >= 0) {
      // Self variables never report: a missing map, event or slot reads 0.
      value = selfVariables.Read(static_cast<uint32_t>(mapOverride), (u - 1000000u) % 100000u);
      mapOverride = -1;
      return value;
    }
    if (u - 15000000u < 1000000u) {
      // Text slots read 0 as numbers.
      mapOverride = -1;
      AccessCommonNumber(u, read);
      return value;
    }
    if (id >= 1000000000 && AccessCell(u, database, read)) return value;
    if (u - 9000000u < 100000u) {
      mapOverride = -1;
      if (systemState != nullptr) return GetSystemValue(static_cast<int32_t>(u - 9000000u), *systemState);
      return ReadWorldSystemValue(u - 9000000u);
    }
    return GetNumberDecoded(id, database);
  }
  __attribute__((always_inline)) void SetNumber(int32_t id, int32_t value, Database* database = nullptr) {
    const uint32_t u = static_cast<uint32_t>(id);
    const auto store = [value](int32_t& place) { place = value; };
    if (id < 1000000) {  // a literal is read-only
      mapOverride = -1;
      return;
    }
    if (u - 2000000u < 1000000u) {
      if (AccessSetEntry(u, store)) {
        mapOverride = -1;
        return;
      }
    } else if (u - 1000000u < 500000u) {
      if (mapOverride >= 0 && selfVariables.Store(static_cast<uint32_t>(mapOverride), (u - 1000000u) % 100000u, value)) {
        mapOverride = -1;
        return;
      }
    } else if (u - 15000000u < 1000000u) {
      if (AccessCommonNumber(u, store)) {
        mapOverride = -1;
        return;
      }
    } else if (id >= 1000000000) {
      // Database ids leave the map override alone.
      if (AccessCell(u, database, store)) return;
    }
    if (u - 9000000u < 100000u) {
      mapOverride = -1;
      if (systemState != nullptr) {
        SetSystemValue(static_cast<int32_t>(u - 9000000u), value, *systemState);
      } else {
        StoreWorldSystemValue(u - 9000000u, value);
      }
      return;
    }
    SetNumberDecoded(id, value, database);
  }
  // The entry that a variable-set id (2,000,000 to 2,999,999) names; null when its set or the
  // entry does not exist. For the dispatcher's plain variable operation, which decodes its ids
  // once; it leaves the map override to the caller.
  int32_t* VariableSetEntry(int32_t id) { return SetEntry(static_cast<uint32_t>(id)); }
  std::string GetString(int32_t id, Database* database = nullptr);
  // GetString's text where it is kept (a string variable, a common event's text slot, a
  // database cell, a system string the engine keeps as it is), for readers that must not copy
  // long texts; a text made when read is put into `scratch`, which the view then shows. Valid
  // until that text, or `scratch`, changes.
  std::string_view StringView(int32_t id, std::string& scratch, Database* database = nullptr);
  // Stores a text; one longer than kTextVariableLimit keeps its whole characters within the
  // limit (BoundText).
  void SetString(int32_t id, Database* database, std::string_view text);
  // `text` cut to its whole characters within kTextVariableLimit, and within what is left of
  // kTextVariablesTotalLimit beside the other texts held, for the text stored at `id`; the first
  // cut of the store's life is reported, and the game goes on.
  std::string_view BoundText(int32_t id, std::string_view text);
  // How many bytes of a text of `wanted` bytes may be kept in place of one of `before` bytes:
  // all, or as many as kTextVariableLimit and what is left of kTextVariablesTotalLimit beside
  // the other texts held allow (counted again before a text is cut).
  size_t TextBytesKept(size_t before, size_t wanted);
  // Reports the first cut of a text in the store's life, naming where it was stored.
  void ReportTextCut(const std::string& target);
  // Replaces the text of a slot TextSlot(id) gave, bound as BoundText does.
  void ReplaceSlotText(int32_t id, std::string& slot, std::string&& text);
  // The bytes all text variables hold: string variables, common self texts, the system strings
  // the engine keeps and the texts of the three databases (which each database counts itself).
  // The store's own texts are counted once after the store was reset or loaded, then kept up to
  // date by its stores of texts.
  size_t HeldTextBytes();
  // The store's texts were replaced otherwise than through the store (a reset, a load): counted
  // again when next needed.
  void ForgetHeldTextBytes() { heldTextBytesKnown_ = false; }
  // Every count behind HeldTextBytes, the databases' included, made again when next needed.
  void RecountHeldTextBytes();
  // The text of a string variable or of a common event's text slot that exists, to be read or
  // replaced in place; null for any other id.
  std::string* TextSlot(int32_t id);

  // The int32 behind a numeric id (common: the running common event, negative for none);
  // null for places that are no plain int32 of the store or of a database.
  int32_t* NumberAddress(int32_t id, int32_t common);
  // The same lookup as a place named by value (variable-set entry, common self slot or
  // database cell), which stays safe to use when the storage behind it changes; false where
  // NumberAddress gives null.
  bool NumberPlace(int32_t id, int32_t common, VariablePlace& place);

  // Rewrites the command lists of the common-event list into their prepared forms (jump data
  // and places); run after the common events were loaded or extended.
  void PrepareCommonEvents();
  // The loop-stack operations the pass stores with jumps to labels, in all; jumps past them
  // stay plain and search their labels while they run.
  static constexpr size_t kPreparedJumpOperations = 1000000;

  // The store's section of a save image, through the save cursor.
  bool WriteSaveSection();
  bool ReadSaveSection(bool restore_random);

  // One-shot map id for the next self-variable access; negative: the current map.
  int32_t mapOverride = -1;
  // The system state whose fields the system values and strings are: null for the live one
  // (through the installed world), else the copy a save state holds, which the slot-variable
  // commands read and write without touching the running game's.
  SystemState* systemState = nullptr;
  SelfVariableMaps selfVariables;
  std::vector<std::vector<int32_t>> variableSets;
  std::vector<std::string> stringVariables;
  CommonSelfValues commonSelfValues;
  std::vector<std::vector<std::string>> commonSelfTexts;  // slots 5 to 9
  // A text was cut to kTextVariableLimit and reported: later cuts are not reported again.
  bool textCutReported = false;

 private:
  // The bytes of the text kept at `id` (0 where none is kept).
  size_t TextBytesAt(int32_t id);
  // A text of `before` bytes was replaced with one of `after` bytes.
  void TextReplaced(size_t before, size_t after) {
    if (!heldTextBytesKnown_) return;
    // A text put in place otherwise than through the store is counted again.
    if (before > heldTextBytes_) {
      heldTextBytesKnown_ = false;
      return;
    }
    heldTextBytes_ = heldTextBytes_ - before + after;
  }
  // The bytes of the string variables and common self texts (the system strings, which the
  // engine also sets and which are few, are counted when needed).
  size_t heldTextBytes_ = 0;
  bool heldTextBytesKnown_ = false;
  // Entry (id mod 100,000) of set (id - 2,000,000) / 100,000 for ids of the variable sets,
  // handed to access(int32_t&); false (access not called) when the set or the entry does not
  // exist. Handing the entry on spares the inlined reads and stores a test for null.
  template <typename Access>
  __attribute__((always_inline)) bool AccessSetEntry(uint32_t id, Access access) {
    const uint32_t offset = id - 2000000u;
    const uint32_t set = offset / 100000u;
    const uint32_t index = offset - set * 100000u;
    if (!IsIndexIn(variableSets, set)) return false;
    std::vector<int32_t>& entries = variableSets[set];
    if (!IsIndexIn(entries, index)) return false;
    access(entries[index]);
    return true;
  }
  // AccessSetEntry's entry by address; null when it does not exist.
  int32_t* SetEntry(uint32_t id) {
    int32_t* entry = nullptr;
    AccessSetEntry(id, [&entry](int32_t& place) { entry = &place; });
    return entry;
  }
  // The number slot a common self-variable id names, handed to access(int32_t&); false
  // (access not called) for the text slots 5 to 9 and for a common event or slot that does
  // not exist.
  template <typename Access>
  __attribute__((always_inline)) bool AccessCommonNumber(uint32_t id, Access access) {
    return commonSelfValues.AccessNumber(id - 15000000u, access);
  }
  // The int32 of a database cell id (1,000,000,000 or more) when the cell exists as it is;
  // null otherwise. Each database range spans 100,000,000 ids: type (offset / 1,000,000),
  // data ((offset mod 1,000,000) / 100) and item (offset mod 100).
  int32_t* ExistingCell(uint32_t id, Database* database) {
    CellPlace place;
    if (!PlaceCell(id, database, &place)) return nullptr;
    return place.target->NumberCellAddress(static_cast<int32_t>(place.type), static_cast<int32_t>(place.data),
                                           static_cast<int32_t>(place.item));
  }
  // ExistingCell's lookup handing the cell to access(int32_t&) (Database::AccessIdCell):
  // true when the cell exists as it is.
  template <typename Access>
  __attribute__((always_inline)) bool AccessCell(uint32_t id, Database* database, Access access) {
    CellPlace place;
    if (!PlaceCell(id, database, &place)) return false;
    return place.target->AccessIdCell(place.type, place.data, place.item, access);
  }
  // The database, type, data and item a cell id names; false past the last database range.
  struct CellPlace {
    Database* target;
    uint32_t type, data, item;
  };
  __attribute__((always_inline)) bool PlaceCell(uint32_t id, Database* database, CellPlace* place) const {
    uint32_t offset = id - 1000000000u;
    Database* target = cell_databases_[0];
    if (offset >= 100000000u) {
      offset -= 100000000u;
      if (offset < 100000000u) {
        target = database != nullptr ? database : cell_databases_[1];
      } else {
        offset -= 200000000u;
        if (offset >= 100000000u) return false;
        target = cell_databases_[2];
      }
    }
    // Both quotients come from the offset, so that neither division waits for the other.
    const uint32_t hundreds = offset / 100u;  // type * 10,000 + data
    const uint32_t type = offset / 1000000u;
    *place = CellPlace{target, type, hundreds - type * 10000u, offset - hundreds * 100u};
    return true;
  }
  // Uses up the map override for ids below the database range and returns the map a
  // self-variable id addresses (the override, else the current map); -1 for none.
  int32_t TakeMap(int32_t id);
  // The user, variable and system databases.
  Database* cell_databases_[3];
  const CommonEventList* common_events_;
  // The whole decoding with its reports, behind the short paths of GetNumber and SetNumber.
  int32_t GetNumberDecoded(int32_t id, Database* database);
  void SetNumberDecoded(int32_t id, int32_t value, Database* database);
};

// True when the id names a number, false when it names a text.
bool IsNumericVariableId(int32_t id);

// The live store (held by the engine's record owner, which binds it).
VariableStore& GetVariableStore();
// Binds the live store (null unbinds it) and returns the one bound before.
VariableStore* BindVariableStore(VariableStore* store);

}  // namespace engine
