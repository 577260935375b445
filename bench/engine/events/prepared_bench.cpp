// The prepared common events against the same commands as read, and the preparation pass
// against copying the lists it walks.
//
// BM_PlainCommonEvent and BM_PreparedCommonEvent run the loop of BM_DispatcherVariableOperations
// (1,000 set entry += set entry) as common event 0, as read and after the pass; compare their
// items per second with each other and with BM_PlainLoopPeer (the same arithmetic as a C++ loop).
// BM_PreparationPass prepares 10,000 writer-made common events of 50 commands; BM_CopyListsPeer
// copies the same lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/events/differential.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/service_fakes.h"
#include "bench/support/brief_run.h"

namespace prepared_bench {

constexpr int32_t kOperations = 1000;
constexpr int32_t kEntries = 5000;
const int32_t kEvents = bench_support::Amount(10000, 100);

// The engine with the databases of the plain-against-prepared check (variable set 0 sized from
// the system database) and set 0 lengthened for the loop.
void Wire() {
  static engine::Engine* const wired = [] {
    auto* made = new engine::Engine;
    new testsupport::SilentReports;  // kept for the whole run
    return made;
  }();
  (void)wired;
  const uint8_t zeros[64] = {};
  differential::ByteReader in(zeros, sizeof zeros);
  differential::StartState(in);
  engine::GetVariableStore().variableSets[0].assign(kEntries, 1);
}

// The loop of the dispatcher benchmark as common event 0: target += operand + 0.
void LoopList() {
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.Resize(1);
  std::vector<engine::EventCommand>& list = commons.events[0].commands;
  list.clear();
  for (int32_t k = 0; k < kOperations; ++k) {
    list.emplace_back(std::vector<int32_t>{121, 2000000 + (k * 37) % kEntries, 2000000 + (k * 101 + 7) % kEntries, 0, 0x100});
  }
  list.emplace_back(std::vector<int32_t>{engine::kEndOfList});
}

void RunLoop(benchmark::State& state, bool prepared) {
  Wire();
  LoopList();
  if (prepared) engine::GetVariableStore().PrepareCommonEvents();
  engine::GetSceneState().scene_index = 1;
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  for (auto _ : state) {
    interpreter->StartCommonEvent(0, -1);
    engine::GetEventRunState().step_counter = 0;
    interpreter->ExecuteCommands();
  }
  benchmark::DoNotOptimize(engine::GetVariableStore().variableSets[0][0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kOperations);
}

void BM_PlainCommonEvent(benchmark::State& state) { RunLoop(state, false); }
BENCHMARK(BM_PlainCommonEvent);

void BM_PreparedCommonEvent(benchmark::State& state) { RunLoop(state, true); }
BENCHMARK(BM_PreparedCommonEvent);

// 50 commands of the kinds the pass rewrites: variable operations, branches with cases,
// loops with breaks and continues, label jumps, comment runs and database operations.
std::vector<testsupport::CommandContent> FiftyCommands(int32_t c) {
  testsupport::CommandListBuilder b;
  const int32_t v = 2000000 + c % 20;
  b.Command(103, {}, {"setup"}).Command(103, {}, {"values"});
  b.Variable(v, 2000001, 3, 0x100).Variable(1600001, v, 0, 0).Variable(v, 7, 2, 0x2000);
  b.If(v, 0, 10).Variable(2000002, 1, 0, 0x100).Case(2).Variable(2000003, 1, 0, 0x200).EndIf();
  b.Loop(0).Variable(2000004, 1, 0, 0x100).Command(176).Break().EndLoop();
  b.EndlessLoop().Variable(2000005, v, 1, 0x100).If(2000005, 0, 100).Break().EndIf().EndLoop();
  b.Jump("after").Variable(2000006, 1, 0, 0).Label("after");
  b.Command(250, {0, 1, 0, 1 << 12, 2000007}).Command(250, {0, 2, 0, 2 << 8, v});
  b.Command(111, {2, v, 5, 2 | 16, 2000001, 2000002, 0}).Command(401, {1}).Command(401, {2}).Command(499);
  for (int k = 0; k < 16; ++k) b.Variable(2000008 + k, 2000000 + k, k, 0x100 * (k % 4));
  b.Command(103, {}, {"end"}).Command(103, {}, {"of list"}).Command(1000).Command(1000).Command(1000);
  return b.Build();  // 49 commands and the end
}

// 10,000 such common events read from a writer-made "CommonEvent.dat"; the lists as read.
const std::vector<std::vector<engine::EventCommand>>& ReadLists() {
  static const std::vector<std::vector<engine::EventCommand>> lists = [] {
    testsupport::CommonEventFileContent file;
    file.events.resize(kEvents);
    for (int32_t c = 0; c < kEvents; ++c) {
      file.events[static_cast<size_t>(c)].id = c;
      file.events[static_cast<size_t>(c)].commands = FiftyCommands(c);
    }
    const std::string bytes = testsupport::WriteCommonEventFile(file);
    engine::DataCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    engine::GetCommonEventList().LoadFromDataCursor("CommonEvent.dat");
    std::vector<std::vector<engine::EventCommand>> read;
    for (const engine::CommonEvent& event : engine::GetCommonEventList().events) read.push_back(event.commands);
    return read;
  }();
  return lists;
}

void BM_PreparationPass(benchmark::State& state) {
  Wire();
  const auto& lists = ReadLists();
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.Resize(kEvents);
  engine::GetVariableStore().ResizeSets();
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t c = 0; c < lists.size(); ++c) commons.events[c].commands = lists[c];
    state.ResumeTiming();
    engine::GetVariableStore().PrepareCommonEvents();
  }
  // How many commands of an event the pass rewrote or gave jump data, as a check of the work.
  int64_t prepared = 0;
  for (const engine::EventCommand& command : commons.events[0].commands) {
    prepared += command.code() >= 103000 || !command.jump_data.empty() ? 1 : 0;
  }
  state.counters["prepared_per_event"] = static_cast<double>(prepared);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents * 50);
}
BENCHMARK(BM_PreparationPass)->Unit(benchmark::kMillisecond);

void BM_CopyListsPeer(benchmark::State& state) {
  Wire();
  const auto& lists = ReadLists();
  std::vector<std::vector<engine::EventCommand>> copies(lists.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& copy : copies) copy.clear();
    state.ResumeTiming();
    for (size_t c = 0; c < lists.size(); ++c) copies[c] = lists[c];
  }
  benchmark::DoNotOptimize(copies[0][0].arguments[0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEvents * 50);
}
BENCHMARK(BM_CopyListsPeer)->Unit(benchmark::kMillisecond);

}  // namespace prepared_bench
