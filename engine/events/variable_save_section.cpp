#include "engine/events/variable_save_section.h"

#include <utility>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/events/variable_store.h"
#include "engine/shell/game_random.h"

namespace engine {
namespace variable_save_section_detail {

class VariableStoreSection final : public VariableSaveSection {
 public:
  explicit VariableStoreSection(Database& variable_database)
      : store_(UserDatabase(), variable_database, SystemDatabase(), GetCommonEventList()) {}

  void Write(BinaryCursor& cursor) override {
    // The store writes through the save cursor, which is the one the image is built in.
    (void)cursor;
    store_.WriteSaveSection();
  }

  bool Read(BinaryCursor& cursor, bool) override {
    // The section starts with the random state, which reaches the generator only on commit.
    // The saved sets are read over the sizes the running game declares, so that a save of
    // fewer variables or common events never shrinks them.
    const int32_t start = cursor.position;
    store_.ResizeSets();
    if (!store_.ReadSaveSection(false)) return false;
    uint32_t state = 0;
    for (int k = 0; k < 4; ++k) state |= static_cast<uint32_t>(cursor.data()[start + k]) << (8 * k);
    random_state_ = state;
    has_random_state_ = true;
    return true;
  }

  void CopyFromLive() override {
    VariableStore& live = GetVariableStore();
    store_.selfVariables = live.selfVariables;
    store_.variableSets = live.variableSets;
    store_.stringVariables = live.stringVariables;
    store_.commonSelfValues = live.commonSelfValues;
    store_.commonSelfTexts = live.commonSelfTexts;
  }

  void CommitToLive() override {
    VariableStore& live = GetVariableStore();
    live.mapOverride = -1;
    live.selfVariables = std::move(store_.selfVariables);
    live.variableSets = std::move(store_.variableSets);
    live.stringVariables = std::move(store_.stringVariables);
    live.commonSelfValues = std::move(store_.commonSelfValues);
    live.commonSelfTexts = std::move(store_.commonSelfTexts);
    live.ForgetHeldTextBytes();
    // The loaded game has a store of its own: its first cut text is reported again.
    live.textCutReported = false;
    if (has_random_state_) GameRandom(kGameRandomSet, random_state_);
  }

  void UseSystemState(SystemState& record) override { store_.systemState = &record; }

  int32_t GetNumber(int32_t id) override { return store_.GetNumber(id); }
  std::string GetString(int32_t id) override { return store_.GetString(id); }
  void SetNumber(int32_t id, int32_t value) override { store_.SetNumber(id, value); }
  void SetString(int32_t id, const std::string& text) override { store_.SetString(id, nullptr, text); }

 private:
  VariableStore store_;
  uint32_t random_state_ = 0;
  bool has_random_state_ = false;
};

}  // namespace variable_save_section_detail

std::unique_ptr<VariableSaveSection> MakeVariableSaveSection(Database& variable_database) {
  return std::make_unique<variable_save_section_detail::VariableStoreSection>(variable_database);
}

}  // namespace engine
