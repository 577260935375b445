/*
 * Stands in for the running game behind the variable store: characters and system values live in
 * plain members that a test sets beforehand and inspects afterwards. The world puts itself into
 * the engine's services, where the store's lookups find it. Databases are global and have to be
 * sized before a store takes its set sizes from them.
 */
#pragma once
// A world of fake characters and system values for the variable store, and databases sized
// for the id tests.
#include <map>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/events/variable_store.h"
#include "engine/events/variable_world.h"
#include "tests/engine/data/database_fixture.h"

namespace events_test_support {

struct FakeCharacter : engine::VariableCharacter {
  int32_t GridX() const override { return grid_x; }
  int32_t GridY() const override { return grid_y; }
  void SetGridX(int32_t value) override { grid_x = value; }
  void SetGridY(int32_t value) override { grid_y = value; }
  int32_t Height() const override { return height; }
  void SetHeight(int32_t value) override { height = value; }
  // Hands out the vector itself, so a store writes its byte in place; while it is empty there is
  // no byte to write.
  std::vector<uint8_t>& PageExtras() override { return extras; }
  int32_t Direction() const override { return direction; }
  void SetDirection(int32_t value) override { direction = value; }
  bool HasEightDirectionSheet() const override { return eight_directions; }
  int32_t ShiftX() const override { return shift_x; }
  int32_t ShiftY() const override { return shift_y; }
  // Notes the shift in 64 bits before narrowing. Moving from 5 to -2147483648 takes -2147483653,
  // which 32 bits cannot hold; the sum is formed in 64 bits and then fits again.
  void ShiftByPixels(int64_t dx, int64_t dy) override {
    shifts.push_back({dx, dy});
    shift_x = static_cast<int32_t>(shift_x + dx);
    shift_y = static_cast<int32_t>(shift_y + dy);
  }
  std::string GraphicFile() const override { return graphic; }
  void SetGraphicFile(std::string_view name) override { graphic = name; }

  int32_t grid_x = 0, grid_y = 0, height = 0, direction = 2, shift_x = 0, shift_y = 0;
  std::vector<uint8_t> extras;
  bool eight_directions = false;
  std::vector<std::pair<int64_t, int64_t>> shifts;
  std::string graphic;
};

// Installed into the engine's services for its lifetime, with a common-event list of four.
struct FakeWorld : engine::VariableWorld {
  FakeWorld() : saved(engine::Services().variable_world) {
    engine::Services().variable_world = this;
    engine::GetCommonEventList().Resize(4);
  }
  // Puts back the world found at construction, so nested worlds must end in reverse order. The
  // common-event list keeps its four entries.
  ~FakeWorld() override { engine::Services().variable_world = saved; }
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  int32_t CurrentMapId() override { return map_id; }
  // Looks up without creating, so an absent event stays absent; tests add one by writing
  // events[id].
  engine::VariableCharacter* MapEvent(int32_t id) override {
    auto found = events.find(id);
    return found == events.end() ? nullptr : &found->second;
  }
  // Index 0 is the player. With a party of 3, k from 0 to 2 finds a member; -1 or 999 gives null.
  engine::VariableCharacter* PartyMember(int32_t k) override {
    return k >= 0 && k < static_cast<int32_t>(party.size()) ? &party[static_cast<size_t>(k)] : nullptr;
  }
  int32_t FollowerCount() override { return static_cast<int32_t>(party.size()) - 1; }
  void StoreShadowNumber(int32_t k, int32_t value) override { shadows.push_back({k, value}); }
  void ReloadAllSprites() override { ++reloads; }
  // Computed from n, not read from system_values: after storing 8 in value 36, this still answers
  // 9036.
  int32_t GetSystemValue(int32_t n) override { return 9000 + n; }
  void SetSystemValue(int32_t n, int32_t value) override { system_values[n] = value; }
  std::string GetSystemString(int32_t n) override { return "sys" + std::to_string(n); }
  void SetSystemString(int32_t n, std::string_view text) override { system_strings[n] = text; }

  int32_t map_id = 3;
  std::map<int32_t, FakeCharacter> events;
  std::vector<FakeCharacter> party = std::vector<FakeCharacter>(3);  // the player, 2 followers
  std::vector<std::pair<int32_t, int32_t>> shadows;
  int reloads = 0;
  std::map<int32_t, int32_t> system_values;
  std::map<int32_t, std::string> system_strings;
  engine::VariableWorld* saved;
};

// A store over the live databases and common-event list, sized from them.
inline engine::VariableStore MakeStore() {
  // Sizes are taken when ResizeSets runs, so a store made before SizeDatabases needs that call
  // again.
  engine::VariableStore store(engine::UserDatabase(), engine::VariableDatabase(), engine::SystemDatabase(),
                              engine::GetCommonEventList());
  store.ResizeSets();
  return store;
}

// System database with 24 types: type 14 (set 0) 100 entries, type 15 (set 1) 5, the others
// 1; user type 0 of (number, text) with 3 entries; variable type 0 of (number, text) with 3.
inline void SizeDatabases(int32_t system_types = 24) {
  using data_test_support::AddType;
  // Types are appended, so numbers 14 and 15 hold only if the database starts empty.
  for (int32_t t = 0; t < system_types; ++t) {
    AddType(engine::SystemDatabase(), "S", {1000}, t == 14 ? 100 : t == 15 ? 5 : 1);
  }
  engine::SystemDatabase().kind = engine::kDatabaseSystem;
  engine::UserDatabase().kind = engine::kDatabaseUser;
  // The number defaults differ, 5 here and 6 below, so a read from the wrong database shows.
  AddType(engine::UserDatabase(), "U", {1000, 2000}, 3, {"n", "t"}, {5, 0});
  AddType(engine::VariableDatabase(), "V", {1000, 2000}, 3, {"n", "t"}, {6, 0});
}

}  // namespace events_test_support
