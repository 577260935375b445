#pragma once
// Runs one common-event list twice from the same start state, once as read and once after the
// preparation pass, and compares the variables and databases at the end. The list comes from
// bytes through a small grammar (one opcode byte and its operand bytes per command) that
// always yields a well-formed list of branches, loops, labels, variable and database
// operations over a small set of places, so that every difference is a fault of the pass or
// of a prepared form. Where the two forms differ by design the grammar stays away: values stay
// small (each step grows a value by at most 20, so nothing overflows, which the prepared forms
// wrap and the plain ones limit), database reads
// stay within the entries that exist at the start (the prepared read gives an item's default
// for a missing entry), the database remainder is not used (by 0 it stores 1 prepared), and
// labels stay outside branches (the markers of a prepared branch jump to its end whatever a
// jump into a case body left as the branch's result).
//
// Header-only, for the unit test and the fuzz target alike.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/shell/game_random.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"

namespace differential {

constexpr int32_t kV0 = 2000000;

// Reads operand bytes; 0 past the end.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A numeric place: variables 0 to 19, own self variables, event 1's self variables, number
// cells of the variable and user databases, or a small literal.
inline int32_t Place(uint8_t b) {
  static const int32_t kSelf[] = {0, 1, 2, 3, 4, 10, 11, 99};
  const int32_t k = b / 8;
  switch (b % 8) {
    case 0:
    case 1:
    case 2: return kV0 + k % 20;
    case 3: return 1600000 + kSelf[k % 8];
    case 4: return 15000100 + k % 5;
    case 5: return 1100000000 + (k % 3) * 100;
    case 6: return 1000000000 + (k % 3) * 100;
    default: return k % 21 - 10;
  }
}
inline int32_t Literal(uint8_t b) { return b % 21 - 10; }

struct Builder {
  std::vector<engine::EventCommand> list;
  int8_t indent = 0;
  struct Open {
    int kind;  // 0 branch, 1 loop
    bool has_else;
    int32_t cases;  // case markers written, numbered from 1 as the editor numbers them
  };
  std::vector<Open> open;

  void Add(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    engine::EventCommand command(std::move(arguments));
    command.indent = indent;
    command.strings = std::move(strings);
    list.push_back(std::move(command));
  }
  void Close() {
    const Open top = open.back();
    open.pop_back();
    --indent;
    Add({top.kind == 0 ? 499 : 498});
  }
};

// The list the bytes describe, closed and ended.
inline std::vector<engine::EventCommand> BuildList(const uint8_t* data, size_t size) {
  static const char* const kLabels[] = {"a", "b", "c"};
  ByteReader in(data, size);
  Builder b;
  while (!in.empty() && b.list.size() < 200) {
    const uint8_t op = in.Next();
    switch (op % 16) {
      case 0: {  // variable operation
        // Every step can grow a value by at most 20: additions take literals only, and a place
        // is copied, divided, or compared, never added to a place.
        static const int32_t kAssign[] = {0, 1, 2, 4, 5, 6, 7, 8};
        static const int32_t kArithmetic[] = {0, 1, 3, 4, 6};
        const int32_t target = Place(in.Next());
        const uint8_t a = in.Next(), c = in.Next(), mode = in.Next();
        const int32_t assign = kAssign[mode % 8];
        const int32_t arithmetic = kArithmetic[(mode / 8) % 5];
        const bool first_literal = (a & 1) != 0 || assign == 1 || assign == 2;
        const bool second_literal = (c & 1) != 0 || arithmetic <= 1 || assign == 1 || assign == 2;
        const int32_t flags = assign << 8 | arithmetic << 12 | ((mode & 0x80) != 0 ? 0x1 : 0);
        b.Add({121, target, first_literal ? Literal(a >> 1) : Place(a >> 1), second_literal ? Literal(c >> 1) : Place(c >> 1),
               flags});
        break;
      }
      case 1: {  // number branch of one to three conditions, with its cases and maybe an else
        const int32_t count = 1 + in.Next() % 3;
        std::vector<int32_t> arguments{111, count};
        for (int32_t i = 0; i < count; ++i) {
          const uint8_t right = in.Next();
          const int32_t op_byte = in.Next();
          arguments.push_back(Place(in.Next()));
          arguments.push_back((right & 1) != 0 ? Literal(right >> 1) : Place(right >> 1));
          arguments.push_back((op_byte % 8) | ((right & 1) != 0 ? 16 : 0));
        }
        b.Add(std::move(arguments));
        b.Add({401, 1});
        ++b.indent;
        b.open.push_back({0, false, 1});
        break;
      }
      case 2:  // the next case, or the else, of the innermost branch
        if (!b.open.empty() && b.open.back().kind == 0 && !b.open.back().has_else) {
          --b.indent;
          const uint8_t which = in.Next();
          if (which % 3 == 0) {
            b.Add({420, 0});
            b.open.back().has_else = true;
          } else {
            b.Add({401, ++b.open.back().cases});
          }
          ++b.indent;
        }
        break;
      case 3:
      case 4:  // close the innermost branch or loop
        if (!b.open.empty()) b.Close();
        break;
      case 5:  // counted loop with a literal count or a place
      {
        const uint8_t count = in.Next();
        b.Add({179, (count & 1) != 0 ? count % 4 : Place(count >> 1)});
        ++b.indent;
        b.open.push_back({1, false, 0});
        break;
      }
      case 6:
        // Endless loops are kept few: without a break they run out the frame.
        if ((in.Next() & 3) != 0) break;
        b.Add({170});
        ++b.indent;
        b.open.push_back({1, false, 0});
        break;
      case 7: b.Add({171}); break;
      case 8: b.Add({176}); break;
      case 9: {
        // Labels stay outside branches: a jump into a case body meets markers that the
        // prepared branch ties to its end, where the plain ones test the stored result.
        const uint8_t label = in.Next();
        bool in_branch = false;
        for (const Builder::Open& open : b.open) in_branch = in_branch || open.kind == 0;
        if (!in_branch) b.Add({212}, {kLabels[label % 3]});
        break;
      }
      case 10: b.Add({213}, {kLabels[in.Next() % 3]}); break;
      case 11: b.Add({103}, {"note"}); break;
      case 12: {  // database operation on type 0 of the variable (field 0) or user database (2)
        // Assignment, division and the larger or smaller of the two: nothing grows.
        static const int32_t kOperators[] = {0, 4, 6, 7};
        const uint8_t where = in.Next(), how = in.Next(), variable = in.Next();
        const int32_t field = (where & 1) != 0 ? 2 : 0;
        const int32_t read = (how & 1);
        // Reads stay in the three entries every type starts with; writes may grow the type.
        const int32_t data = read != 0 ? (where >> 1) % 3 : (where >> 1) % 5;
        const int32_t word = field << 8 | read << 12 | kOperators[(how >> 1) % 4] << 4;
        b.Add({250, 0, data, 0, word, Place(variable)});
        break;
      }
      case 13: b.Add({106}, {(in.Next() & 1) != 0 ? "MessageBox:x" : "x"}); break;
      default: b.Add({1000}); break;
    }
  }
  while (!b.open.empty()) b.Close();
  b.Add({engine::kEndOfList});
  return b.list;
}

struct State {
  std::vector<std::vector<int32_t>> sets, common_values;
  std::vector<std::vector<std::string>> common_texts;
  std::vector<std::string> strings;
  std::vector<engine::DatabaseTypeData> variable, user;
  bool operator==(const State& other) const {
    auto same_types = [](const std::vector<engine::DatabaseTypeData>& a, const std::vector<engine::DatabaseTypeData>& b) {
      if (a.size() != b.size()) return false;
      for (size_t t = 0; t < a.size(); ++t) {
        if (a[t].entries.size() != b[t].entries.size()) return false;
        for (size_t d = 0; d < a[t].entries.size(); ++d) {
          if (a[t].entries[d].numbers != b[t].entries[d].numbers || a[t].entries[d].texts != b[t].entries[d].texts)
            return false;
        }
      }
      return true;
    };
    return sets == other.sets && common_values == other.common_values && common_texts == other.common_texts &&
           strings == other.strings && same_types(variable, other.variable) && same_types(user, other.user);
  }
};

inline State Take() {
  engine::VariableStore& store = engine::GetVariableStore();
  return {store.variableSets,       store.commonSelfValues.Lists(),  store.commonSelfTexts,
          store.stringVariables,    engine::VariableDatabase().type_data, engine::UserDatabase().type_data};
}

inline void Put(const State& state) {
  engine::VariableStore& store = engine::GetVariableStore();
  store.variableSets = state.sets;
  store.commonSelfValues = engine::CommonSelfValues::FromLists(state.common_values);
  store.commonSelfTexts = state.common_texts;
  store.stringVariables = state.strings;
  engine::VariableDatabase().type_data = state.variable;
  engine::UserDatabase().type_data = state.user;
}

// A type of a number item (default `fallback`) and a text item, with three entries.
inline void OneType(engine::Database& database, int32_t fallback) {
  database = engine::Database();
  engine::DatabaseTypeData block;
  block.item_kinds = {1000, 2000};
  database.type_data.push_back(block);
  engine::DatabaseType type;
  type.name.assign(1, 'T');
  type.item_names = {"n", "t"};
  type.item_defaults = {fallback, 0};
  database.types.push_back(type);
  database.SetDataCount(0, 3);
}

// The databases, the two common events and the variables of the start state, which the first
// bytes fill; the list itself is made from the rest.
inline State StartState(ByteReader& in) {
  OneType(engine::VariableDatabase(), 6);
  OneType(engine::UserDatabase(), 5);
  engine::SystemDatabase() = engine::Database();
  for (int32_t t = 0; t < 16; ++t) {
    engine::DatabaseTypeData block;
    block.item_kinds = {1000};
    engine::SystemDatabase().type_data.push_back(block);
    engine::SystemDatabase().types.emplace_back();
    engine::SystemDatabase().SetDataCount(t, t == 14 ? 30 : 1);
  }
  engine::VariableDatabase().kind = engine::kDatabaseVariable;
  engine::UserDatabase().kind = engine::kDatabaseUser;
  engine::SystemDatabase().kind = engine::kDatabaseSystem;
  engine::BuildDatabaseNameIndex();
  engine::GetCommonEventList().Resize(2);
  engine::VariableStore& store = engine::GetVariableStore();
  store.ResizeSets();
  for (int32_t k = 0; k < 25; ++k) store.variableSets[0][static_cast<size_t>(k)] = Literal(in.Next());
  // Slots 0 to 11 of common event 0, the text slots' numbers among them.
  std::vector<std::vector<int32_t>> common_values = store.commonSelfValues.Lists();
  for (int32_t k = 0; k < 12; ++k) common_values[0][static_cast<size_t>(k)] = Literal(in.Next());
  store.commonSelfValues = engine::CommonSelfValues::FromLists(common_values);
  return Take();
}

// Runs common event 0 for one frame of at most 4,000 steps; true when its list ended.
inline bool RunOnce(const std::vector<engine::EventCommand>& list, bool prepared, uint32_t seed) {
  engine::GetCommonEventList().events[0].commands = list;
  engine::GetCommonEventList().events[1].commands = {engine::EventCommand({engine::kEndOfList})};
  if (prepared) engine::GetVariableStore().PrepareCommonEvents();
  engine::GameRandom(engine::kGameRandomSet, seed);
  engine::GetSceneState().scene_index = 1;
  engine::GetEventRunState() = engine::EventRunState();
  engine::GetEventRunState().step_counter = engine::kStepLimit - 4000;
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartCommonEvent(0, -1);
  interpreter->RunFrame();
  return !interpreter->Running();
}

struct Outcome {
  bool compared = false;  // both runs ended within the frame
  bool same = true;
  std::vector<engine::EventCommand> list;
  State plain, prepared;
};

// The start state from the first 37 bytes, the list from the rest; outside test play.
inline Outcome Run(const uint8_t* data, size_t size) {
  engine::GetShellGlobals().test_play = false;
  ByteReader in(data, size);
  const State start = StartState(in);
  const size_t used = std::min<size_t>(size, 37);
  Outcome outcome;
  outcome.list = BuildList(data + used, size - used);
  const uint32_t seed = 12345;
  const bool plain_ended = RunOnce(outcome.list, false, seed);
  outcome.plain = Take();
  Put(start);
  const bool prepared_ended = RunOnce(outcome.list, true, seed);
  outcome.prepared = Take();
  outcome.compared = plain_ended && prepared_ended;
  outcome.same = !outcome.compared || outcome.plain == outcome.prepared;
  return outcome;
}

}  // namespace differential
