// The search of a jump's label against the walk it replaces (kept here as the peer).
//
// BM_BusyLabelLoop runs one searching jump back to a label at the end of a page of N commands
// with the index the interpreter keeps for its running list; BM_BusyLabelLoopWalkPeer walks the
// page from its start for every jump, as the search did before. BM_LoopsBeforeTheJump searches
// once over N loops between an earlier label and the jump (the index built in each run);
// BM_LoopsBeforeTheJumpWalkPeer records the same repairs by inserting at the front of the list.
// Both pairs give the same target and operations (checked before timing).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/event_data.h"
#include "engine/events/label_search.h"

namespace label_search_bench {

engine::EventCommand At(int32_t code, int8_t indent, const char* name = nullptr) {
  engine::EventCommand command({code});
  command.indent = indent;
  if (name != nullptr) command.strings = {name};
  return command;
}

// The walk the search replaced: phase by phase over the whole list, the loops between a label
// and a later jump put at the front of the operations.
engine::LabelSearch WalkPeer(const std::vector<engine::EventCommand>& list, int64_t jump_line,
                             const std::function<bool(const engine::EventCommand&)>& matches) {
  engine::LabelSearch found;
  std::vector<int64_t> open;
  std::vector<int64_t>& operations = found.operations;
  auto entry_of = [](const engine::EventCommand& command) {
    return int64_t{command.indent} * 10 + (command.code() == 170 ? 1 : 0);
  };
  int phase = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(list.size()); ++i) {
    const engine::EventCommand& command = list[static_cast<size_t>(i)];
    const int32_t code = command.code();
    if (phase == 0) {
      if (i == jump_line) {
        phase = 2;
      } else if (engine::IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
      } else if (engine::IsLoopEndCode(code)) {
        if (!open.empty()) open.pop_back();
      } else if (matches(command)) {
        found.target = i;
        phase = 1;
      }
    } else if (phase == 1) {
      if (i == jump_line) break;
      if (engine::IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
        operations.insert(operations.begin(), -1);
      } else if (engine::IsLoopEndCode(code) && !open.empty()) {
        operations.insert(operations.begin(), open.back());
        open.pop_back();
      }
    } else {
      if (engine::IsLoopStartCode(code)) {
        open.push_back(entry_of(command));
        operations.push_back(entry_of(command));
      } else if (engine::IsLoopEndCode(code)) {
        if (!open.empty()) open.pop_back();
        operations.push_back(-1);
      } else if (matches(command)) {
        found.target = i;
        break;
      }
    }
  }
  return found;
}

bool IsTop(const engine::EventCommand& command) { return command.code() == 212 && command.strings[0] == "top"; }
std::string Same(const std::string& text) { return text; }

// N commands of filler with loops, then the busy loop: label, a command, the jump back.
std::vector<engine::EventCommand> BusyPage(int64_t n) {
  std::vector<engine::EventCommand> list;
  for (int64_t i = 0; i < n; ++i) list.push_back(i % 4 == 1 ? At(179, 0) : i % 4 == 3 ? At(498, 0) : At(121, 1));
  list.push_back(At(212, 0, "top"));
  list.push_back(At(121, 0));
  list.push_back(At(213, 0, "top"));
  return list;
}

// A label, then N counted loops one after another, then the jump inside an endless loop.
std::vector<engine::EventCommand> LoopsPage(int64_t n) {
  std::vector<engine::EventCommand> list{At(212, 0, "top")};
  for (int64_t i = 0; i < n; ++i) {
    list.push_back(At(179, 0));
    list.push_back(At(498, 0));
  }
  list.push_back(At(170, 0));
  list.push_back(At(213, 1, "top"));
  list.push_back(At(498, 0));
  return list;
}

void CheckSame(const std::vector<engine::EventCommand>& list, int64_t jump) {
  const engine::LabelSearch index = engine::LabelIndex(list).Search(jump, "top", Same);
  const engine::LabelSearch peer = WalkPeer(list, jump, IsTop);
  if (index.target != peer.target || index.operations != peer.operations) std::abort();
}

void BM_BusyLabelLoop(benchmark::State& state) {
  const auto list = BusyPage(state.range(0));
  const int64_t jump = static_cast<int64_t>(list.size()) - 1;
  CheckSame(list, jump);
  const engine::LabelIndex index(list);
  for (auto _ : state) benchmark::DoNotOptimize(index.Search(jump, "top", Same));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyLabelLoop)->Arg(1001)->Arg(100001);

void BM_BusyLabelLoopWalkPeer(benchmark::State& state) {
  const auto list = BusyPage(state.range(0));
  const int64_t jump = static_cast<int64_t>(list.size()) - 1;
  for (auto _ : state) benchmark::DoNotOptimize(WalkPeer(list, jump, IsTop));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BusyLabelLoopWalkPeer)->Arg(1001)->Arg(100001);

void BM_LoopsBeforeTheJump(benchmark::State& state) {
  const auto list = LoopsPage(state.range(0));
  const int64_t jump = static_cast<int64_t>(list.size()) - 2;
  CheckSame(list, jump);
  for (auto _ : state) benchmark::DoNotOptimize(engine::LabelIndex(list).Search(jump, "top", Same));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopsBeforeTheJump)->Arg(1001)->Arg(50001)->Unit(benchmark::kMicrosecond);

void BM_LoopsBeforeTheJumpWalkPeer(benchmark::State& state) {
  const auto list = LoopsPage(state.range(0));
  const int64_t jump = static_cast<int64_t>(list.size()) - 2;
  for (auto _ : state) benchmark::DoNotOptimize(WalkPeer(list, jump, IsTop));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopsBeforeTheJumpWalkPeer)->Arg(1001)->Arg(50001)->Unit(benchmark::kMicrosecond);

}  // namespace label_search_bench
