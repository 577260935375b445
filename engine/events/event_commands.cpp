// The branch, variable, message and choice commands, and the places of prepared commands.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/text_helpers.h"
#include "engine/events/debug_text.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/plain_variable_operation.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_random.h"
#include "engine/shell/shell_platform.h"

namespace engine {

namespace {

constexpr double kPi = 3.1415926535;
constexpr int64_t kLimit = 2000000000;
constexpr int32_t kMaxDataNumbers = 10000;

int64_t Limited(int64_t value) { return std::clamp<int64_t>(value, -kLimit, kLimit); }
int64_t DivisorOf(int64_t value) { return value == 0 ? 1 : value; }

// A number between the smaller and the larger of a and b, both included.
int64_t RandomBetween(int64_t a, int64_t b) {
  const int64_t low = std::min(a, b);
  const uint64_t range = static_cast<uint64_t>(std::max(a, b) - low) + 1;
  return low + static_cast<int64_t>(GameRandom(kGameRandomNext) % range);
}

int64_t Angle(double a, double b) {
  return (3600 + static_cast<int64_t>(std::atan2(b, a) * 1800 / kPi)) % 3600;
}
int64_t SineOf(double r) { return static_cast<int64_t>(std::sin(r * kPi / 1800) * 1000); }
int64_t CosineOf(double r) { return static_cast<int64_t>(std::cos(r * kPi / 1800) * 1000); }

// Integer right side by operator B; 7 to 15 give 0.
int64_t RightSide(int op, int64_t a, int64_t b) {
  switch (op) {
    case 0: return Limited(a + b);
    case 1: return Limited(a - b);
    case 2: return Limited(a * b);
    case 3: return a / DivisorOf(b);
    case 4: return a % DivisorOf(b);
    case 5: return a & b;
    case 6: return RandomBetween(a, b);
    default: return 0;
  }
}

// The new value of an integer-mode operation; false for the assignments that store nothing.
bool IntegerAssignment(int assign, int arithmetic, int64_t a, int64_t b, int64_t c, int64_t& value) {
  const int64_t r = RightSide(arithmetic, a, b);
  switch (assign) {
    case 0: value = r; break;
    case 1: value = Limited(c + r); break;
    case 2: value = Limited(c - r); break;
    case 3: value = Limited(c * r); break;
    case 4: value = c / DivisorOf(r); break;
    case 5: value = c % DivisorOf(r); break;
    case 6: value = std::max(c, r); break;
    case 7: value = std::min(c, r); break;
    case 8: value = r < 0 ? -r : r; break;
    case 9: value = Angle(static_cast<double>(a), static_cast<double>(b)); break;
    case 10: value = SineOf(static_cast<double>(r)); break;
    case 11: value = CosineOf(static_cast<double>(r)); break;
    default: return false;
  }
  return true;
}


double RealRightSide(int op, double a, double b) {
  switch (op) {
    case 0: return std::clamp(a + b, -2e9, 2e9);
    case 1: return std::clamp(a - b, -2e9, 2e9);
    case 2: return std::clamp(a * b, -2e9, 2e9);
    case 3: return a / (b == 0 ? 1 : b);
    case 4: return static_cast<double>(static_cast<int64_t>(a) % DivisorOf(static_cast<int64_t>(b)));
    case 5: return static_cast<double>(static_cast<int64_t>(a) & static_cast<int64_t>(b));
    default: return 0.0;
  }
}

// The real mode's cut to the integer part, held to +-2e9 (NaN counts as 0).
int64_t CutReal(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::clamp(value, -2e9, 2e9));
}

// Whether `text` holds `part`, in time proportional to their lengths (the C library's search;
// the string's own find may take their product).
bool Contains(std::string_view text, std::string_view part) {
  return part.empty() || memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

// Wrapping int32 arithmetic of the prepared forms.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
int32_t WrapAdd(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Division truncating toward zero; INT_MIN / -1 wraps to INT_MIN and its remainder is 0.
int32_t WrapDiv(int32_t a, int32_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
int32_t WrapRem(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The places other than variable-set entries.
int32_t* OtherPlaceAddress(VariableStore& store, const VariablePlace& place) {
  switch (place.kind) {
    case VariablePlace::Kind::kCommonSelf:
      if (place.group < 0 || place.index < 0) return nullptr;
      return store.commonSelfValues.Number(static_cast<size_t>(place.group), static_cast<size_t>(place.index));
    case VariablePlace::Kind::kDatabaseCell: {
      Database* database = place.group == 0 ? &VariableDatabase() : place.group == 1 ? &SystemDatabase()
                           : place.group == 2 ? &UserDatabase() : nullptr;
      return database == nullptr ? nullptr : database->NumberCellAddress(place.index, place.data, place.item);
    }
    case VariablePlace::Kind::kSetEntry:
    case VariablePlace::Kind::kLiteral:
    case VariablePlace::Kind::kItemDefault:
      break;
  }
  return nullptr;
}

// Variable-set entries inline: they are what prepared commands name most.
inline int32_t* PlaceAddress(VariableStore& store, const VariablePlace& place) {
  if (place.kind != VariablePlace::Kind::kSetEntry) return OtherPlaceAddress(store, place);
  if (!IsIndexIn(store.variableSets, static_cast<uint32_t>(place.group))) return nullptr;
  std::vector<int32_t>& set = store.variableSets[static_cast<size_t>(place.group)];
  return IsIndexIn(set, static_cast<uint32_t>(place.index)) ? &set[static_cast<size_t>(place.index)] : nullptr;
}

// The number a place holds: literals and defaults their value, storage that is gone 0.
inline int32_t PlaceValue(VariableStore& store, const VariablePlace& place) {
  if (place.kind == VariablePlace::Kind::kLiteral || place.kind == VariablePlace::Kind::kItemDefault) {
    return place.value;
  }
  const int32_t* address = PlaceAddress(store, place);
  return address != nullptr ? *address : 0;
}

}  // namespace

int32_t ReadPlace(const VariablePlace& place) { return PlaceValue(GetVariableStore(), place); }

void WritePlace(const VariablePlace& place, int32_t value) {
  if (int32_t* address = PlaceAddress(GetVariableStore(), place)) *address = value;
}

void EventInterpreter::CmdNumberBranch() {
  const EventCommand& command = *currentCommand;
  const int32_t count = command.Argument(1) & 15;
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    const size_t base = 2 + 3 * static_cast<size_t>(i);
    const int32_t left = ValueOf(command.Argument(base));
    const int32_t flags = command.Argument(base + 2);
    const int32_t right = (flags & 16) != 0 ? command.Argument(base + 1) : ValueOf(command.Argument(base + 1));
    if (CompareCondition(flags & 15, left, right, right)) {
      result = i + 1;
      break;
    }
  }
  BranchResult(command.indent) = result;
}

void EventInterpreter::PreparedNumberBranch(const EventCommand& command) {
  const size_t size = RunningList()->size();
  auto jump_to = [&](int32_t target) {
    line = target < -1 || static_cast<size_t>(std::max(target, 0)) >= size ? static_cast<int32_t>(size) : target;
  };
  BranchResult(command.indent) = kBranchDone;
  if (command.code() != 111) {  // one condition, the operator in the code
    const int32_t left = command.places.size() > 0 ? ReadPlace(command.places[0]) : 0;
    const int32_t right = command.places.size() > 1 ? ReadPlace(command.places[1]) : 0;
    jump_to(CompareCondition(command.code() - 111000, left, right, right) ? command.Jump(6) : command.Jump(10));
    return;
  }
  const int32_t count = std::clamp(command.Jump(1), 0, 4);
  for (int32_t i = 0; i < count; ++i) {
    const size_t p = 2 * static_cast<size_t>(i);
    const int32_t left = p < command.places.size() ? ReadPlace(command.places[p]) : 0;
    const int32_t right = p + 1 < command.places.size() ? ReadPlace(command.places[p + 1]) : 0;
    if (CompareCondition(command.Jump(2 + static_cast<size_t>(i)), left, right, right)) {
      jump_to(command.Jump(6 + static_cast<size_t>(i)));
      return;
    }
  }
  jump_to(command.Jump(10));
}

void EventInterpreter::CmdStringBranch() {
  const EventCommand& command = *currentCommand;
  const int32_t count = command.Argument(1) & 15;
  int32_t result = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t word = command.Argument(2 + static_cast<size_t>(i));
    const std::string left = StringOf(word & 0xFFFFFF);
    std::string right;
    if (((word >> 24) & 15) != 0) {
      right = StringOf(command.Argument(2 + static_cast<size_t>(count + i)));
    } else if (static_cast<size_t>(i) < command.strings.size()) {
      right = command.strings[static_cast<size_t>(i)];
    }
    right = Expand(right);
    bool holds = false;
    switch (static_cast<uint32_t>(word) >> 28) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      case 2: holds = Contains(left, right); break;
      case 3: holds = left.compare(0, right.size(), right) == 0 && left.size() >= right.size(); break;
      default: break;
    }
    if (holds) {
      result = i + 1;
      break;
    }
  }
  BranchResult(command.indent) = result;
}

void RunPlainVariableOperation(const EventCommand& command) {
  const int32_t flags = command.arguments[4];
  VariableStore& store = GetVariableStore();
  // Every id here is a literal or a variable-set entry, read as GetNumber reads them (an
  // entry that does not exist reads 0); each read uses up the map override.
  const auto read = [&store](int32_t id) -> int64_t {
    if (id < 1000000) return id;
    const int32_t* entry = store.VariableSetEntry(id);
    return entry != nullptr ? *entry : 0;
  };
  const int32_t target = command.arguments[1];
  int32_t* const target_entry = store.VariableSetEntry(target);
  const int64_t c = target_entry != nullptr ? *target_entry : 0;
  const int64_t a = (flags & 0x4) != 0 ? command.arguments[2] : read(command.arguments[2]);
  const int64_t b = (flags & 0x8) != 0 ? command.arguments[3] : read(command.arguments[3]);
  store.mapOverride = -1;
  GetEventNeighbours().world->RequestPageRefresh();
  const int assign = (flags >> 8) & 15;
  int64_t value = 0;
  if (!IntegerAssignment(assign, (flags >> 12) & 15, a, b, c, value)) return;
  if ((flags & 0x1) != 0 && assign != 9) value = std::clamp<int64_t>(value, -999999, 999999);
  const int32_t stored = static_cast<int32_t>(static_cast<uint32_t>(value));
  WriteValueWatch(target, stored);
  if (target_entry != nullptr) {
    *target_entry = stored;
  } else {
    store.SetNumber(target, stored);  // reports the missing entry
  }
}

void EventInterpreter::CmdVariable() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.Argument(4);
  // The common form: the same steps without the id translation.
  if (IsPlainVariableOperation(command)) {
    RunPlainVariableOperation(command);
    return;
  }
  const int64_t targets = (flags & 0x10000) != 0 ? std::max(command.Argument(5), 0) : 0;
  const int assign = (flags >> 8) & 15;
  const int arithmetic = (flags >> 12) & 15;
  const bool cell = command.Argument(1) == 1100000000;
  EventRunState& run = GetEventRunState();
  for (int64_t i = 0; i <= targets; ++i) {
    // Further targets go only as far as the frame's step budget would go, a target a step (the
    // count of steps is left alone otherwise): the targets beyond it are dropped and the budget
    // is spent, so that the run loop reports the runaway frame as it does for a loop of
    // commands, and the frame ends.
    if (i > 0 && int64_t{run.step_counter} + i >= kStepLimit) {
      run.step_counter = kStepLimit;
      return;
    }
    // The variable-database cell of the special target: type, data and item are the values of
    // arguments 5, 6 and 7.
    int64_t base = cell ? 1100000000 + int64_t{ValueOf(command.Argument(5))} * 1000000 +
                              int64_t{ValueOf(command.Argument(6))} * 100 + ValueOf(command.Argument(7))
                        : command.Argument(1) + i;
    // An id past every place (a database cell of a type beyond any id, a further target past the
    // last id) reads 0 and takes nothing: the store is refused as the store refuses a cell it
    // lacks, and the command ends there.
    const bool beyond = base > INT32_MAX || base < INT32_MIN;
    const int32_t target_id = beyond ? 0 : static_cast<int32_t>(base);
    int32_t t = (flags & 0x10) != 0 && !beyond ? ValueOf(target_id) : target_id;
    if (!IsNumericVariableId(t)) {
      if (targets > 0) continue;
      TextVariable(t, flags);
      return;
    }
    int64_t c = beyond ? 0 : NumberOf(target_id);
    int64_t a = (flags & 0x4) != 0 ? command.Argument(2) : NumberOf(command.Argument(2));
    int64_t b = (flags & 0x8) != 0 ? command.Argument(3) : NumberOf(command.Argument(3));
    if ((flags & 0x20) != 0) {
      if (a < 1000000) {
        ReportHere(FillMessage(MessageCatalog::TextUtf8("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d"),
                               {std::to_string(a)}),
                   GetDataServices().ErrorLocation());
        return;
      }
      a = NumberOf(static_cast<int32_t>(a));
    }
    if ((flags & 0x40) != 0) {
      if (b < 1000000) {
        ReportHere(FillMessage(MessageCatalog::TextUtf8("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d"),
                               {std::to_string(b)}),
                   GetDataServices().ErrorLocation());
        return;
      }
      b = NumberOf(static_cast<int32_t>(b));
    }
    GetEventNeighbours().world->RequestPageRefresh();
    if ((flags & 0x10) != 0) {
      t = static_cast<int32_t>(c);
      if (t < 1000000) {
        ReportHere(FillMessage(MessageCatalog::TextUtf8("変数操作エラーD：999999以下の場所に格納しようとしました > %d"),
                               {std::to_string(t)}),
                   GetDataServices().ErrorLocation());
        return;
      }
      c = NumberOf(t);
    }
    int64_t value = 0;
    if ((flags & 0x2) == 0) {
      if (!IntegerAssignment(assign, arithmetic, a, b, c, value)) return;
    } else {
      const double r = RealRightSide(arithmetic, static_cast<double>(a), static_cast<double>(b));
      const double current = static_cast<double>(c);
      switch (assign) {
        case 0: value = CutReal(r); break;
        case 1: value = CutReal(current + r); break;
        case 2: value = CutReal(current - r); break;
        case 3: value = CutReal(current * r); break;
        case 4: value = CutReal(current / (r == 0 ? 1 : r)); break;
        case 5: value = CutReal(static_cast<double>(c % DivisorOf(CutReal(r)))); break;
        case 6: value = CutReal(r > current ? r : current); break;
        case 7: value = CutReal(r < current ? r : current); break;
        case 8: value = CutReal(std::fabs(r)); break;
        case 9: value = Angle(static_cast<double>(a), static_cast<double>(b)); break;
        case 10: value = SineOf(r); break;
        case 11: value = CosineOf(r); break;
        default: return;
      }
    }
    if ((flags & 0x1) != 0 && assign != 9) value = std::clamp<int64_t>(value, -999999, 999999);
    // Quotients of the int32 range (INT_MIN / -1) wrap as the int32 arithmetic does.
    if (beyond && (flags & 0x10) == 0) {
      GetDataServices().ReportError(
          FillMessage(MessageCatalog::TextUtf8("格納先 %d 代入値 %d  変数処理:エラー、代入できません"),
                      {std::to_string(base), std::to_string(static_cast<int32_t>(static_cast<uint32_t>(value)))}),
          GetDataServices().ErrorLocation(), std::string());
      return;
    }
    StoreValue(t, static_cast<int32_t>(static_cast<uint32_t>(value)));
  }
}

void EventInterpreter::TextVariable(int32_t target, int32_t flags) {
  const EventCommand& command = *currentCommand;
  const int assign = (flags >> 8) & 15;
  std::string text = assign == 1 ? StringOf(target) : std::string();
  const int32_t a = (flags & 0x20) != 0 ? ValueOf(command.Argument(2)) : command.Argument(2);
  const int32_t b = (flags & 0x40) != 0 ? ValueOf(command.Argument(3)) : command.Argument(3);
  if ((a != 0 && IsNumericVariableId(a)) || (flags & 0x4) != 0) {
    // The detail says what to do instead; the location names the command.
    GetDataServices().ReportError(MessageCatalog::TextUtf8("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                                  MessageCatalog::TextUtf8("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                                  GetDataServices().ErrorLocation());
    return;
  }
  std::string source;
  if (((flags >> 12) & 15) == 0 && b != 0) {
    source = StringOf(b);
    if (source == "<<ERROR>>") source.clear();
  }
  text += Expand(source);
  StoreString(target, text);
}

void EventInterpreter::PreparedVariable(const EventCommand& command) {
  if (command.places.empty()) return;
  const VariablePlace& place = command.places[0];
  const int32_t target = ReadPlace(place);
  const int32_t s1 = command.places.size() > 1 ? ReadPlace(command.places[1]) : 0;
  int32_t r = s1;
  int32_t s2 = 0;
  if (command.Jump(0) == 1) {
    s2 = command.places.size() > 2 ? ReadPlace(command.places[2]) : 0;
    switch (command.Jump(2)) {
      case 0: r = WrapAdd(s1, s2); break;
      case 1: r = WrapSub(s1, s2); break;
      case 2: r = WrapMul(s1, s2); break;
      case 3: r = s2 == 0 ? s1 : WrapDiv(s1, s2); break;
      case 4: r = s2 == 0 ? 0 : WrapRem(s1, s2); break;
      case 5: r = s1 & s2; break;
      case 6: r = static_cast<int32_t>(RandomBetween(s1, s2)); break;
      default: r = 0; break;
    }
  }
  const bool two = command.Jump(0) == 1;
  int32_t value = target;
  switch (command.Jump(1)) {
    case 0: value = r; break;
    case 1: value = WrapAdd(target, r); break;
    case 2: value = WrapSub(target, r); break;
    case 3: value = WrapMul(target, r); break;
    case 4: if (r != 0) value = WrapDiv(target, r); break;
    case 5: value = r == 0 ? 0 : WrapRem(target, r); break;  // by 0: 0 (by 1 in the two-source form)
    case 6: value = std::max(target, r); break;
    case 7: value = std::min(target, r); break;
    case 8: value = r < 0 ? WrapSub(0, r) : r; break;
    case 9: {
      const double y = two ? s2 : 0.0;
      const double x = two ? s1 : static_cast<double>(s1);
      value = static_cast<int32_t>(static_cast<int64_t>(std::atan2(y, x) * 1800 / kPi + 3600) % 3600);
      break;
    }
    case 10: value = static_cast<int32_t>(SineOf(r)); break;
    case 11: value = static_cast<int32_t>(CosineOf(r)); break;
    default: return;
  }
  WritePlace(place, value);
}

namespace {

// The variable sets as they are while a run of prepared arithmetic lasts: such commands only
// store numbers, so no set is lengthened, replaced or freed before the run ends, and the
// bounds of each set are read once per run instead of once per place.
class SetView {
 public:
  explicit SetView(VariableStore& store) : sets_(store.variableSets.data()), count_(store.variableSets.size()) {
    if (count_ > 0) {
      normal_ = sets_[0].data();
      normal_size_ = sets_[0].size();
    }
  }
  // The entry a set-entry place names; null when the set or the entry does not exist. The
  // normal variables (set 0), which most places name, are held at hand.
  int32_t* Entry(const VariablePlace& place) const {
    const uint32_t index = static_cast<uint32_t>(place.index);
    if (place.group == 0) return index < normal_size_ ? normal_ + index : nullptr;
    const uint32_t group = static_cast<uint32_t>(place.group);
    if (group >= count_) return nullptr;
    std::vector<int32_t>& set = sets_[group];
    return index < set.size() ? set.data() + index : nullptr;
  }

 private:
  std::vector<int32_t>* sets_;
  size_t count_;
  int32_t* normal_ = nullptr;
  size_t normal_size_ = 0;
};

// The storage behind a place (null for literals and storage that is gone), set entries inline.
[[gnu::always_inline]] inline int32_t* ViewAddress(VariableStore& store, const SetView& sets, const VariablePlace& place) {
  return place.kind == VariablePlace::Kind::kSetEntry ? sets.Entry(place) : OtherPlaceAddress(store, place);
}

// The number a place holds, as PlaceValue, with the set entries through the view.
[[gnu::always_inline]] inline int32_t ViewValue(VariableStore& store, const SetView& sets, const VariablePlace& place) {
  if (place.kind == VariablePlace::Kind::kLiteral || place.kind == VariablePlace::Kind::kItemDefault) {
    return place.value;
  }
  const int32_t* address = ViewAddress(store, sets, place);
  return address != nullptr ? *address : 0;
}

// One prepared arithmetic command (codes 210000 to 210041 and 250000 to 250003).
[[gnu::always_inline]] inline void Arithmetic(VariableStore& store, const SetView& sets, const EventCommand& command, int32_t code) {
  const size_t count = command.places.size();
  if (count == 0) return;
  const VariablePlace* places = command.places.data();
  // The target is looked up once, for its value and for the store.
  int32_t* target = ViewAddress(store, sets, places[0]);
  const int32_t p0 = target != nullptr ? *target : ViewValue(store, sets, places[0]);
  const int32_t p1 = count > 1 ? ViewValue(store, sets, places[1]) : 0;
  const int32_t p2 = count > 2 ? ViewValue(store, sets, places[2]) : 0;
  // One case per code: target (combine) operand 1 (inner) operand 2.
  int32_t value = p0;
  switch (code) {
    case 210000: value = WrapAdd(p1, p2); break;
    case 210001: value = WrapSub(p1, p2); break;
    case 210002: value = WrapMul(p1, p2); break;
    case 210010: value = WrapAdd(p0, WrapAdd(p1, p2)); break;
    case 210011: value = WrapAdd(p0, WrapSub(p1, p2)); break;
    case 210012: value = WrapAdd(p0, WrapMul(p1, p2)); break;
    case 210020: value = WrapSub(p0, WrapAdd(p1, p2)); break;
    case 210021: value = WrapSub(p0, WrapSub(p1, p2)); break;
    case 210022: value = WrapSub(p0, WrapMul(p1, p2)); break;
    case 210030: value = WrapMul(p0, WrapAdd(p1, p2)); break;
    case 210031: value = WrapMul(p0, WrapSub(p1, p2)); break;
    case 210032: value = WrapMul(p0, WrapMul(p1, p2)); break;
    case 210040:
    case 210041: {
      // A divisor of 0 leaves the place alone.
      const int32_t r = code == 210040 ? WrapAdd(p1, p2) : WrapSub(p1, p2);
      if (r != 0) value = WrapDiv(p0, r);
      break;
    }
    case 250000: value = p1; break;
    case 250001: value = WrapAdd(p0, p1); break;
    case 250002: value = WrapSub(p0, p1); break;
    default:
      if (code > 250002) {
        value = WrapMul(p0, p1);
        break;
      }
      return;  // codes without a handler
  }
  if (target != nullptr) *target = value;
}

bool IsArithmeticCode(int32_t code) { return code >= 210000 && code <= 210041; }

}  // namespace

void EventInterpreter::PreparedArithmetic(const EventCommand& command) {
  VariableStore& store = GetVariableStore();
  Arithmetic(store, SetView(store), command, command.code());
}

bool EventInterpreter::RunPreparedArithmetic(const std::vector<EventCommand>& list, EventRunState& run) {
  VariableStore& store = GetVariableStore();
  const SetView sets(store);
  const size_t size = list.size();
  size_t at = static_cast<size_t>(line);
  int32_t code = list[at].code();
  // The step count, the line and the command are kept here and handed back when the run
  // ends: nothing in the run reads them.
  int32_t steps = run.step_counter;
  for (;;) {
    Arithmetic(store, sets, list[at], code);
    if (++steps >= kStepLimit || at + 1 >= size) break;
    code = list[at + 1].code();
    if (!IsArithmeticCode(code)) break;
    ++at;
  }
  run.step_counter = steps;
  line = static_cast<int32_t>(at);
  run.location_line = line;
  currentCommand = &list[at];
  return steps < kStepLimit;
}

namespace {

// target <- source by a prepared database operator; false when nothing is stored.
bool CombineDatabaseValue(int32_t op, int32_t target, int32_t source, int32_t& result) {
  switch (op) {
    case 0: result = source; return true;
    case 1: result = WrapAdd(target, source); return true;
    case 2: result = WrapSub(target, source); return true;
    case 3: result = WrapMul(target, source); return true;
    case 4:
      if (source == 0) return false;
      result = WrapDiv(target, source);
      return true;
    case 5: result = source == 0 ? 1 : WrapRem(target, source); return true;  // by 0 stores 1
    case 6: result = std::max(target, source); return true;
    case 7: result = std::min(target, source); return true;
    default: return false;
  }
}

// Number slot `slot` of data entry d of type t (the slot an item's kind code names); null when
// the type, the entry or the slot does not exist.
int32_t* NumberSlot(Database& database, int32_t t, int32_t d, int32_t slot) {
  if (!IsIndexIn(database.type_data, static_cast<uint32_t>(t))) return nullptr;
  std::vector<DatabaseData>& entries = database.type_data[static_cast<size_t>(t)].entries;
  if (!IsIndexIn(entries, static_cast<uint32_t>(d))) return nullptr;
  std::vector<int32_t>& numbers = entries[static_cast<size_t>(d)].numbers;
  return IsIndexIn(numbers, static_cast<uint32_t>(slot)) ? &numbers[static_cast<size_t>(slot)] : nullptr;
}

}  // namespace

void EventInterpreter::PreparedDatabase(const EventCommand& command) {
  if (command.places.size() < 4 || command.places[0].kind != VariablePlace::Kind::kDatabaseCell) return;
  const int32_t group = command.places[0].group;
  Database* database = group == 0 ? &VariableDatabase() : group == 1 ? &SystemDatabase()
                       : group == 2 ? &UserDatabase() : nullptr;
  if (database == nullptr) return;
  const int32_t d = ReadPlace(command.places[1]);
  if (d < 0) {
    ReportHere(FillMessage(MessageCatalog::TextUtf8("DB操作：データ番号がマイナスです！ => データ %d"), {std::to_string(d)}),
               GetDataServices().ErrorLocation());
    return;
  }
  const int32_t type = command.Argument(1);
  const int32_t item = command.Jump(1);  // the item's number slot
  const int32_t op = command.Jump(2);
  const int32_t switch_value = command.Jump(4);
  int32_t result = 0;
  if (command.code() == 250100) {
    // Ids address data numbers below 10,000: a type is never lengthened past them, so a huge
    // data number cannot make the database allocate without bound.
    if (switch_value == 0 && d < kMaxDataNumbers && (!database->HasType(type) || database->DataCount(type) <= d)) {
      database->SetDataCount(type, d + 1);
    }
    int32_t* cell = NumberSlot(*database, type, d, item);
    if (cell != nullptr && CombineDatabaseValue(op, *cell, ReadPlace(command.places[2]), result)) *cell = result;
    return;
  }
  int32_t source = ReadPlace(command.places[3]);
  if (switch_value == 1 || (database->HasType(type) && database->DataCount(type) > d)) {
    const int32_t* cell = NumberSlot(*database, type, d, item);
    source = cell != nullptr ? *cell : 0;
  }
  if (CombineDatabaseValue(op, ReadPlace(command.places[2]), source, result)) WritePlace(command.places[2], result);
}

bool EventInterpreter::CmdMessage() {
  MessageHandoff& windows = *GetEventNeighbours().messages;
  if (windows.Busy()) return false;
  const EventCommand& command = *currentCommand;
  std::string text = Expand(command.strings.empty() ? std::string() : command.strings[0], true);
  const std::string expanded = text;
  if (text.empty()) text = " ";
  waitMessage = true;
  windows.ShowMessage(text, expanded, Ref());
  const GameIniSettings& settings = GetGameIniSettings();
  if (settings.main_text_to_clipboard >= 1 && settings.clipboard >= 1) {
    const std::string plain = StripTextCodes(expanded);
    if (!plain.empty()) GetShellPlatform().SetClipboardText(plain);
  }
  const std::vector<EventCommand>& list = *RunningList();
  if (static_cast<size_t>(line) + 1 < list.size() && list[static_cast<size_t>(line) + 1].code() == 102) {
    ++line;
    const EventCommand choices = list[static_cast<size_t>(line)];  // a copy, as the windows keep it
    SetupChoices(choices, true);
  }
  return true;
}

bool EventInterpreter::CmdChoices() {
  if (GetEventNeighbours().messages->Busy()) return false;
  const EventCommand choices = *currentCommand;
  SetupChoices(choices, false);
  return true;
}

bool EventInterpreter::SetupChoices(const EventCommand& command, bool with_message) {
  ChoiceSetup setup;
  const int32_t word = command.Argument(1);
  setup.count = word & 15;
  bool all_empty = true;
  // At most ten choices: further strings are cut.
  const size_t count = std::min<size_t>(command.strings.size(), setup.strings.size());
  for (size_t i = 0; i < count; ++i) {
    std::string text = Expand(command.strings[i]);
    setup.text += text + "\n";
    all_empty = all_empty && text.empty();
    setup.strings[i] = std::move(text);
  }
  waitMessage = true;
  setup.cancel_value = ((word >> 4) & 15) - 2;
  setup.options = (word >> 8) & 15;
  setup.indent = currentCommand->indent;
  setup.waiter = Ref();
  setup.with_message = with_message;
  MessageHandoff& windows = *GetEventNeighbours().messages;
  if (all_empty) {
    setup.with_message = false;
    setup.text.clear();
    windows.NoChoices(setup);
    BranchResult(setup.indent) = (word >> 4) & 15;
    waitMessage = false;
    return false;
  }
  windows.ShowChoices(setup);
  return true;
}

}  // namespace engine
