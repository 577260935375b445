/*
 * Keeps map-event self variables and common-event self values in flat blocks with a fixed stride
 * per event, and sizes, finds, saves and loads the store built around them. ResizeSets shapes a
 * store from the system database and the common-event list; WriteSaveSection and ReadSaveSection
 * move it through the shared save cursor, so their field orders must match. Slots past the stride
 * live in per-event tails, from which the save gets them back. Reading works in place, so a failed
 * read leaves the store partly replaced. One bound pointer names the live store and must be set
 * before GetVariableStore is called.
 */
#include "engine/events/variable_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/shell/game_random.h"

namespace engine {
namespace variable_store_detail {

constexpr int32_t kSetCount = 10;
// Set s takes its size from system database type 14 + s, so the ten sets use types 14 to 23.
constexpr int32_t kFirstSetType = 14;
constexpr int32_t kMinTypesForSets = 16;
constexpr int32_t kCommonTextSlots = 5;
constexpr int32_t kMaxSavedSets = 9999;
constexpr int32_t kMaxSavedCommons = 10000;

// Not owned: whoever binds a store keeps it alive until another store or null is bound.
VariableStore* bound = nullptr;

// A count read from the save image that the bytes left can hold, each element taking at least
// element_bytes; false (the store untouched by it) otherwise.
bool ReadCount(BinaryCursor& cursor, int32_t element_bytes, int32_t& count) {
  if (!cursor.ReadInt32(count) || count < 0) return false;
  // Dividing the bytes left avoids the overflow that multiplying a damaged count could cause. With
  // 10 bytes left and 4-byte elements, a count of 2 passes and 3 fails.
  if (count > cursor.remaining() / element_bytes) {
    cursor.overrun = true;
    return false;
  }
  return true;
}

// The vector must already have at least count elements, because the read goes straight into its
// storage.
bool ReadValues(BinaryCursor& cursor, std::vector<int32_t>& values, size_t count) {
  return cursor.ReadInt32Array(values.data(), static_cast<int32_t>(count));
}

}  // namespace variable_store_detail

// A tail exists only beside ten full slots, so its size is added to ten. Otherwise the last mark
// decides: marks on slots 0 and 6 alone give 7, and the unmarked slots between count as held with
// value 0.
size_t SelfVariableMaps::Map::Count(size_t event) const {
  const auto tail = tails.find(static_cast<uint32_t>(event));
  if (tail != tails.end()) return kSlots + tail->second.size();
  for (size_t slot = kSlots; slot > 0; --slot) {
    if (held[event * kSlots + slot - 1] != 0) return slot;
  }
  return 0;
}

// Compares held slots rather than raw storage, so an event holding a single 0 differs from one
// holding nothing, although both read as 0.
bool SelfVariableMaps::operator==(const SelfVariableMaps& other) const {
  if (maps_.size() != other.maps_.size()) return false;
  for (size_t map = 0; map < maps_.size(); ++map) {
    if (EventCount(map) != other.EventCount(map)) return false;
    for (size_t event = 0; event < EventCount(map); ++event) {
      if (Slots(map, event) != other.Slots(map, event)) return false;
    }
  }
  return true;
}

std::vector<int32_t> SelfVariableMaps::Slots(size_t map, size_t event) const {
  if (map >= maps_.size() || event >= EventCount(map)) return {};
  const Map& block = maps_[map];
  const size_t count = block.Count(event);
  const auto first = block.values.begin() + static_cast<std::ptrdiff_t>(event * kSlots);
  // The copy stops at ten because the row of the next event follows directly in values.
  std::vector<int32_t> slots(first, first + static_cast<std::ptrdiff_t>(std::min<size_t>(count, kSlots)));
  if (count > kSlots) {
    const std::vector<int32_t>& tail = block.tails.at(static_cast<uint32_t>(event));
    slots.insert(slots.end(), tail.begin(), tail.end());
  }
  return slots;
}

// The new row also creates the events before it: growing event 3 on an empty map makes 40 values,
// with events 0 to 2 holding nothing. The slot is marked as held even if the caller writes
// nothing, and a value already there stays. The reference lasts only until the map's storage is
// resized again.
int32_t& SelfVariableMaps::Grow(size_t map, size_t event, size_t slot) {
  if (maps_.size() <= map) maps_.resize(map + 1);
  Map& block = maps_[map];
  if (block.values.size() <= event * kSlots) {
    block.values.resize((event + 1) * kSlots, 0);
    block.held.resize((event + 1) * kSlots, 0);
  }
  block.held[event * kSlots + slot] = 1;
  return block.values[event * kSlots + slot];
}

void SelfVariableMaps::Write(BinaryCursor& cursor) const {
  cursor.WriteInt32(static_cast<int32_t>(maps_.size()));
  for (size_t map = 0; map < maps_.size(); ++map) {
    const Map& block = maps_[map];
    cursor.WriteInt32(static_cast<int32_t>(EventCount(map)));
    for (size_t event = 0; event < EventCount(map); ++event) {
      const size_t count = block.Count(event);
      // One byte is enough, since tails are made only by Read, from a count that was itself a
      // byte.
      cursor.WriteByte(static_cast<uint8_t>(count));
      cursor.WriteInt32Array(block.values.data() + event * kSlots, static_cast<int32_t>(std::min<size_t>(count, kSlots)));
      if (count > kSlots) {
        const std::vector<int32_t>& tail = block.tails.at(static_cast<uint32_t>(event));
        cursor.WriteInt32Array(tail.data(), static_cast<int32_t>(tail.size()));
      }
    }
  }
}

// Replaces the maps held before. The minimum sizes given to ReadCount follow the save form: a map
// takes at least its 4-byte event count, an event at least its slot-count byte.
bool SelfVariableMaps::Read(BinaryCursor& cursor) {
  using namespace variable_store_detail;
  int32_t maps = 0;
  if (!ReadCount(cursor, 4, maps)) return false;
  maps_.resize(static_cast<size_t>(maps));
  for (Map& block : maps_) {
    int32_t events = 0;
    if (!ReadCount(cursor, 1, events)) return false;
    block.values.assign(static_cast<size_t>(events) * kSlots, 0);
    block.held.assign(static_cast<size_t>(events) * kSlots, 0);
    block.tails.clear();
    for (size_t event = 0; event < static_cast<size_t>(events); ++event) {
      uint8_t count = 0;
      if (!cursor.ReadByte(count)) return false;
      const size_t front = std::min<size_t>(count, kSlots);
      // Marking the whole saved range lets Count return the saved number even when the last values
      // are 0. A count of 12 marks all ten front slots and leaves two for the tail.
      std::fill_n(block.held.begin() + static_cast<std::ptrdiff_t>(event * kSlots), front, uint8_t{1});
      if (!cursor.ReadInt32Array(block.values.data() + event * kSlots, static_cast<int32_t>(front))) return false;
      if (count > kSlots) {
        std::vector<int32_t>& tail = block.tails[static_cast<uint32_t>(event)];
        tail.assign(count - kSlots, 0);
        if (!cursor.ReadInt32Array(tail.data(), static_cast<int32_t>(tail.size()))) return false;
      }
    }
  }
  return true;
}

CommonSelfValues CommonSelfValues::FromLists(const std::vector<std::vector<int32_t>>& lists) {
  CommonSelfValues block;
  block.Extend(lists.size());
  for (size_t event = 0; event < lists.size(); ++event) {
    const std::vector<int32_t>& slots = lists[event];
    // Clear has to come before the copy: it zeroes the row, and sets the count and the number
    // marks.
    block.Clear(event, slots.size());
    std::copy_n(slots.begin(), std::min<size_t>(slots.size(), kSlots), block.values_.begin() + static_cast<std::ptrdiff_t>(event * kSlots));
    if (slots.size() > kSlots) {
      block.tails_[static_cast<uint32_t>(event)].assign(slots.begin() + kSlots, slots.end());
    }
  }
  return block;
}

std::vector<std::vector<int32_t>> CommonSelfValues::Lists() const {
  std::vector<std::vector<int32_t>> lists;
  for (size_t event = 0; event < size(); ++event) lists.push_back(Slots(event));
  return lists;
}

std::vector<int32_t> CommonSelfValues::Slots(size_t event) const {
  if (event >= size()) return {};
  const auto first = values_.begin() + static_cast<std::ptrdiff_t>(event * kSlots);
  std::vector<int32_t> slots(first, first + std::min<std::ptrdiff_t>(counts_[event], kSlots));
  const auto tail = tails_.find(static_cast<uint32_t>(event));
  if (tail != tails_.end()) slots.insert(slots.end(), tail->second.begin(), tail->second.end());
  return slots;
}

// All four containers are emptied together, because Extend starts from the size of counts_ but
// appends to the others. Rows left in one of them would shift every event's offset.
void CommonSelfValues::Assign(size_t events) {
  counts_.clear();
  values_.clear();
  numbers_.clear();
  tails_.clear();
  Extend(events);
}

// Does nothing when the block already has that many events. The row is appended before Clear,
// which writes into it by offset.
void CommonSelfValues::Extend(size_t events) {
  for (size_t event = size(); event < events; ++event) {
    counts_.push_back(0);
    values_.resize(values_.size() + kSlots, 0);
    numbers_.resize(numbers_.size() + kSlots, 0);
    Clear(event, kSlots);
  }
}

// The one place that sets an event's count, marks and tail together, which keeps a tail present
// exactly when the count is above 100. The event's row must exist. All 100 values are zeroed, even
// those past count, since operator== compares whole rows.
void CommonSelfValues::Clear(size_t event, size_t count) {
  counts_[event] = static_cast<uint8_t>(count);
  const size_t first = event * kSlots;
  std::fill_n(values_.begin() + static_cast<std::ptrdiff_t>(first), kSlots, 0);
  for (size_t slot = 0; slot < kSlots; ++slot) {
    // With a count of 8, slots 0 to 4 are marked; 5 to 7 are held but unmarked as text slots, and
    // 8 to 99 are not held.
    numbers_[first + slot] = slot < count && (slot < 5 || slot > 9) ? 1 : 0;
  }
  if (count > kSlots) {
    tails_[static_cast<uint32_t>(event)].assign(count - kSlots, 0);
  } else {
    tails_.erase(static_cast<uint32_t>(event));
  }
}

void CommonSelfValues::Write(BinaryCursor& cursor) const {
  cursor.WriteInt32(static_cast<int32_t>(size()));
  for (size_t event = 0; event < size(); ++event) {
    cursor.WriteByte(counts_[event]);
    cursor.WriteInt32Array(values_.data() + event * kSlots, std::min<int32_t>(counts_[event], kSlots));
    const auto tail = tails_.find(static_cast<uint32_t>(event));
    if (tail != tails_.end()) cursor.WriteInt32Array(tail->second.data(), static_cast<int32_t>(tail->second.size()));
  }
}

// Expects the event count to have been consumed already: Write puts it in front, and
// ReadSaveSection reads and checks it before calling here.
bool CommonSelfValues::Read(BinaryCursor& cursor, size_t events) {
  // The block is sized to the saved events before any is read (events it holds past them stay).
  if (events > size()) {
    const size_t before = size();
    Extend(events);
    // Extend gives new events a hundred slots; this takes them back, so an event not reached by a
    // failing read holds none.
    for (size_t event = before; event < events; ++event) Clear(event, 0);
  }
  for (size_t event = 0; event < events; ++event) {
    uint8_t count = 0;
    if (!cursor.ReadByte(count)) return false;
    // Drops the old contents and sizes the tail for the read below. Slots past the saved count
    // lose their mark: after a count of 40, AccessNumber refuses slots 40 to 99.
    Clear(event, count);
    if (!cursor.ReadInt32Array(values_.data() + event * kSlots, std::min<int32_t>(count, kSlots))) return false;
    if (count > kSlots) {
      std::vector<int32_t>& tail = tails_[static_cast<uint32_t>(event)];
      if (!cursor.ReadInt32Array(tail.data(), static_cast<int32_t>(tail.size()))) return false;
    }
  }
  return true;
}

// Only addresses are kept. The order user, variable, system is relied on by PlaceCell, which picks
// databases by index, and by ResizeSets, which takes index 2.
VariableStore::VariableStore(Database& user, Database& variable, Database& system, const CommonEventList& commons)
    : variableSets(variable_store_detail::kSetCount), cell_databases_{&user, &variable, &system}, common_events_(&commons) {}

VariableStore& GetVariableStore() {
  VariableStore* store = variable_store_detail::bound;
  if (store == nullptr) {
    std::fprintf(stderr, "ostel: the variable store was used before the engine built its records\n");
    std::abort();
  }
  return *store;
}

// Returning the earlier binding lets a caller put it back afterwards.
VariableStore* BindVariableStore(VariableStore* store) {
  VariableStore* before = variable_store_detail::bound;
  variable_store_detail::bound = store;
  return before;
}

void VariableStore::ResizeSets() {
  using namespace variable_store_detail;
  mapOverride = -1;
  selfVariables.clear();
  stringVariables.clear();
  ForgetHeldTextBytes();
  // A negative size is raised to 0 first, as the cast would turn it into a huge count.
  const size_t commons = static_cast<size_t>(std::max(common_events_->size(), 0));
  commonSelfValues.Assign(commons);
  commonSelfTexts.assign(commons, std::vector<std::string>(kCommonTextSlots));
  variableSets.assign(kSetCount, std::vector<int32_t>());
  const Database& system = *cell_databases_[2];
  // With fewer than 16 types all ten sets stay present but empty, even if type 14 or 15 has
  // entries.
  if (system.TypeCount() < kMinTypesForSets) return;
  for (int32_t s = 0; s < kSetCount; ++s) {
    // A missing type or one without entries gives an empty set.
    const int32_t size = system.DataCount(kFirstSetType + s);
    if (size > 0) variableSets[static_cast<size_t>(s)].assign(static_cast<size_t>(size), 0);
  }
}

// The pointer goes stale once the vector or database behind it reallocates. A null database in the
// cell lookup selects the store's own variable database for the 1.1e9 range.
int32_t* VariableStore::NumberAddress(int32_t id, int32_t common) {
  if (id > 16000000) return id >= 1000000000 ? ExistingCell(static_cast<uint32_t>(id), nullptr) : nullptr;
  if (id >= 2000000 && id <= 2999999) return SetEntry(static_cast<uint32_t>(id));
  // Set entries are answered above because they need no running event. From here a negative common
  // gives null, even for ids from 15,000,000 up, which name their event themselves.
  if (common < 0 || (id >= 1600005 && id <= 1600009)) return nullptr;
  size_t event = 0;
  if (id >= 1600000 && id <= 1600099) {
    event = static_cast<size_t>(common);
  } else if (id >= 15000000 && id <= 15999999 && (id % 100 < 5 || id % 100 > 9)) {
    // For 15,000,312 this gives event 3, and the slot below is 12. Both id ranges start at a
    // multiple of 100, so id % 100 is the slot in either.
    event = static_cast<size_t>((id - 15000000) / 100);
  } else {
    return nullptr;
  }
  return commonSelfValues.Number(event, static_cast<size_t>(id % 100));
}

bool VariableStore::WriteSaveSection() {
  BinaryCursor& cursor = SaveCursor();
  // The random state must stay first: VariableStoreSection picks it out of the section's first
  // four bytes. It comes from the generator, as the store keeps no copy.
  cursor.WriteInt32(static_cast<int32_t>(GameRandom(kGameRandomGet)));
  selfVariables.Write(cursor);
  cursor.WriteInt32(static_cast<int32_t>(variableSets.size()));
  for (const auto& set : variableSets) {
    cursor.WriteInt32(static_cast<int32_t>(set.size()));
    cursor.WriteInt32Array(set.data(), static_cast<int32_t>(set.size()));
  }
  cursor.WriteInt32(static_cast<int32_t>(stringVariables.size()));
  for (const std::string& text : stringVariables) WriteSaveText(cursor, text);
  commonSelfValues.Write(cursor);
  cursor.WriteInt32(static_cast<int32_t>(commonSelfTexts.size()));
  for (const auto& texts : commonSelfTexts) {
    cursor.WriteByte(static_cast<uint8_t>(texts.size()));
    for (const std::string& text : texts) WriteSaveText(cursor, text);
  }
  return true;
}

// Returns false at the first bad count or short read, without undoing what was already replaced.
// Loading into a separate store and committing afterwards, as VariableStoreSection does, keeps the
// live variables out of this.
bool VariableStore::ReadSaveSection(bool restore_random) {
  using namespace variable_store_detail;
  // Forgotten before reading, so the byte count is also made again after a read that fails among
  // the texts.
  ForgetHeldTextBytes();
  BinaryCursor& cursor = SaveCursor();
  int32_t random = 0;
  if (!cursor.ReadInt32(random)) return false;
  // With true the generator takes the state at once, before the rest is read; VariableStoreSection
  // passes false and hands it over on commit.
  if (restore_random) GameRandom(kGameRandomSet, static_cast<uint32_t>(random));

  // Every count is checked against the bytes left before anything is sized by it.
  if (!selfVariables.Read(cursor)) return false;

  int32_t sets = 0;
  if (!ReadCount(cursor, 4, sets) || sets > kMaxSavedSets) return false;
  // The number of sets becomes the saved one, while the sets that remain can only grow below.
  variableSets.resize(static_cast<size_t>(sets));
  for (auto& set : variableSets) {
    int32_t size = 0;
    if (!ReadCount(cursor, 4, size)) return false;
    if (set.size() < static_cast<size_t>(size)) set.resize(static_cast<size_t>(size));
    if (!ReadValues(cursor, set, static_cast<size_t>(size))) return false;
    // Entries the save does not cover must not keep old values: a set of 200 loaded from 150 saved
    // entries has its last 50 zeroed.
    std::fill(set.begin() + size, set.end(), 0);
  }

  int32_t strings = 0;
  if (!ReadCount(cursor, 2, strings)) return false;
  if (stringVariables.size() < static_cast<size_t>(strings)) stringVariables.resize(static_cast<size_t>(strings));
  // Walks the whole list, not just the saved part, so strings past the saved ones are emptied
  // while the list keeps its length.
  for (size_t k = 0; k < stringVariables.size(); ++k) {
    if (k >= static_cast<size_t>(strings)) {
      stringVariables[k].clear();
    } else if (!ReadSaveText(cursor, stringVariables[k])) {
      return false;
    }
  }

  int32_t commons = 0;
  if (!ReadCount(cursor, 1, commons) || commons > kMaxSavedCommons) return false;
  if (!commonSelfValues.Read(cursor, static_cast<size_t>(commons))) return false;

  int32_t common_texts = 0;
  if (!ReadCount(cursor, 1, common_texts) || common_texts > kMaxSavedCommons) return false;
  // Only grows the list; common events past the saved ones keep the texts they had, which are
  // empty after ResizeSets.
  if (static_cast<size_t>(common_texts) >= commonSelfTexts.size()) {
    commonSelfTexts.resize(static_cast<size_t>(common_texts));
  }
  for (int32_t c = 0; c < common_texts; ++c) {
    uint8_t count = 0;
    if (!cursor.ReadByte(count)) return false;
    std::vector<std::string>& texts = commonSelfTexts[static_cast<size_t>(c)];
    // The slot count comes from the save, so an event can end up with more or fewer than the five
    // texts ResizeSets gives it.
    texts.assign(count, std::string());
    for (std::string& text : texts) {
      if (!ReadSaveText(cursor, text)) return false;
    }
  }
  return true;
}

}  // namespace engine
