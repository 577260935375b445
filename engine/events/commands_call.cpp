// The event call (a map event's page or a common event by number) and the call by name (a
// common event by its name, or the first one of a ".common" file, which is read once per run).
//
// A common-event child runs its list in place, named by the event's number: the list of common
// events may grow while children and parallel interpreters run (a ".common" file), and every
// interpreter looks its list up again for each command.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/data/common_event.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"

namespace engine {

namespace call_detail {

// Calls nest this deep at most: from 501 levels the call by name warns and still calls, and
// at this depth it is refused, so that a chain of calls cannot exhaust the stack.
constexpr int32_t kWarnedDepth = 500;
constexpr int32_t kHardDepth = 1000;
// Common events beyond this have no self variables (their ids end at 15,999,999).
constexpr int32_t kCommonsWithSelfVariables = 10000;

void Report(const std::string& message, const std::string& detail, const std::string& location) {
  GetDataServices().ReportError(message, detail, location);
}

std::string Location() { return GetDataServices().ErrorLocation(); }

// A name that holds ".common" names a file of common events.
bool IsCommonFileName(const std::string& name) {
  return name.size() >= 7 && name.find(".common") != std::string::npos;
}

int32_t Clamped(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

}  // namespace call_detail

bool EventInterpreter::CmdCallEvent() {
  using namespace call_detail;
  const EventCommand& command = *currentCommand;
  const bool test_play = GetShellGlobals().test_play;
  const int32_t called = ValueOf(command.Argument(1));
  int32_t t = called;
  if (t < 500000) {
    if (t == -1) t = mapEventId;
    EventWorld& world = *GetEventNeighbours().world;
    const int32_t page = ValueOf(command.Argument(2));
    if (!world.HasEvent(t) || page >= world.PageCount(t)) {
      if (test_play) {
        Report(MessageCatalog::TextUtf8("【テストプレイ専用エラー】"),
               FillMessage(MessageCatalog::TextUtf8("存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                           {std::to_string(called), std::to_string(int64_t{page} + 1)}),
               std::string());
      }
      return true;
    }
    std::vector<EventCommand> list;
    const std::vector<EventCommand>* source = world.PageCommands(t, page < 0 ? world.CurrentPage(t) : page);
    if (source != nullptr) list = *source;
    if (page < 0 && list.empty()) list.emplace_back(std::vector<int32_t>{kEndOfList});
    child = std::make_unique<EventInterpreter>();
    child->StartOwnCopy(list, t, -1);
    child->parent = this;
    return true;
  }
  const int32_t count = GetCommonEventList().size();
  int64_t c = int64_t{t} - 500000;
  if (t >= 600000) c = std::clamp<int64_t>(int64_t{commonEventId} + t - 600100, 0, std::max(count - 1, 0));
  if (c >= count) {
    if (test_play) {
      Report(MessageCatalog::TextUtf8("【テストプレイ専用エラー】"),
             FillMessage(MessageCatalog::TextUtf8("存在しないコモンEv%dを呼び出そうとしました"),
                         {std::to_string(called % 500000)}),
             std::string());
    }
    return true;
  }
  if (callDepth > kWarnedDepth) {
    Report(MessageCatalog::TextUtf8("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
           FillMessage(MessageCatalog::TextUtf8("コモンイベント %d [%s]"),
                       {std::to_string(c), GetCommonEventList().events[static_cast<size_t>(c)].name}),
           Location());
    return true;
  }
  StartCommonChild(static_cast<int32_t>(c), command.Argument(2), command);
  return true;
}

bool EventInterpreter::CmdCallCommonByName() {
  using namespace call_detail;
  // The command stays where it is while the list of common events grows and the preparation
  // pass runs: common events keep their places, and the pass changes commands in place.
  const EventCommand& command = *currentCommand;
  const int32_t word = command.Argument(2);
  std::string name = command.strings.empty() ? std::string() : command.strings[0];
  if ((word & 0x100) != 0) {
    name = ExpandFileName(name);
  }
  CommonEventList& commons = GetCommonEventList();
  int32_t c = -1;
  if (IsCommonFileName(name)) {
    if (!isMain) {
      Report(MessageCatalog::TextUtf8("【エラー】並列イベント中では.commonファイルの読み込みはできません。"), Location(),
             std::string());
      return true;
    }
    if (GetShellGlobals().test_play) {
      Report(MessageCatalog::TextUtf8("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
             MessageCatalog::TextUtf8("正常動作は保証できませんのでご了承ください"), Location());
    }
    const auto known = commons.file_index.find(name);
    if (known != commons.file_index.end()) {
      c = known->second;
    } else {
      if (!IsPathInsideGameFolder(name)) {
        Report(MessageCatalog::TextUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
               Location());
        return true;
      }
      const int32_t first = commons.size();
      int added = -1;
      {
        // The file is read exactly as checked: a plain file inside the game folder.
        const GameFileScope inside;
        added = LoadCommonEventFile(name, first, commons);
      }
      if (added < 0) return true;
      VariableStore& store = GetVariableStore();
      const size_t covered = static_cast<size_t>(first) + static_cast<size_t>(added);
      store.commonSelfValues.Extend(covered);
      if (store.commonSelfTexts.size() < covered) store.commonSelfTexts.resize(covered, std::vector<std::string>(5));
      commons.file_index[name] = first;
      // Every event of the file is named in the index, an unnamed one by its empty name.
      for (int32_t i = first; i < first + added; ++i) commons.name_index[commons.events[static_cast<size_t>(i)].name] = i;
      c = first;
    }
    GetVariableStore().PrepareCommonEvents();
  } else {
    const auto found = commons.name_index.find(name);
    if (found == commons.name_index.end()) return true;
    c = found->second;
  }
  // A file without common events names none.
  if (c < 0 || c >= commons.size()) return true;
  if (callDepth > kWarnedDepth) {
    Report(MessageCatalog::TextUtf8("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"), Location(),
           std::string());
    if (callDepth >= kHardDepth) return true;
  }
  StartCommonChild(c, word, command);
  return true;
}

void EventInterpreter::StartCommonChild(int32_t c, int32_t word, const EventCommand& command) {
  using namespace call_detail;
  const int32_t numbers = word & 15;
  const int32_t texts = (word >> 4) & 15;
  VariableStore& store = GetVariableStore();
  // Every value is taken in the caller's context before the child exists.
  const int64_t base = 15000000 + int64_t{c} * 100;
  for (int32_t i = 0; i < numbers; ++i) {
    const int32_t value = ValueOf(command.Argument(3 + static_cast<size_t>(i)));
    if (c < kCommonsWithSelfVariables) store.SetNumber(static_cast<int32_t>(base + i), value);
  }
  for (int32_t j = 0; j < texts; ++j) {
    std::string text;
    if (j < 8 && ((word >> (12 + j)) & 1) != 0) {
      const size_t k = static_cast<size_t>(j) + 1;
      text = Expand(k < command.strings.size() ? command.strings[k] : std::string());
    } else {
      text = StringOf(command.Argument(3 + static_cast<size_t>(numbers + j)));
    }
    if (c < kCommonsWithSelfVariables) store.SetString(static_cast<int32_t>(base + 5 + j), nullptr, text);
  }
  child = std::make_unique<EventInterpreter>();
  child->StartCommonEvent(c, mapEventId);
  child->callDepth = callDepth + 1;
  child->isMain = isMain;
  child->parent = this;
  returnTarget = returnSource = 0;
  const int32_t slot = GetCommonEventList().events[static_cast<size_t>(c)].return_slot;
  if ((word & (1 << 24)) == 0 || slot < 0 || slot > 99 || c >= kCommonsWithSelfVariables) return;
  const int32_t stored = command.Argument(3 + static_cast<size_t>(numbers + texts));
  int64_t target = stored;
  if (stored >= 1600000 && stored <= 1699999) {
    target = 15000000 + int64_t{commonEventId} * 100 + stored % 100;
  } else if (stored >= 1100000 && stored <= 1199999) {
    if (mapEventId == -1) {
      Report(FillMessage(MessageCatalog::TextUtf8(
                             "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                         {std::to_string(stored)}),
             Location(), std::string());
      return;
    }
    target = 1000000 + int64_t{mapEventId} * 10 + stored % 10;
  } else if (stored >= 9190000 && stored <= 9199999) {
    target = 9100000 + int64_t{mapEventId} * 10 + stored % 10;
  }
  returnTarget = Clamped(target);
  returnSource = static_cast<int32_t>(base + slot);
}

}  // namespace engine
