// The frame step's drawing of string-input boxes: the main interpreter's, then each map event's
// interpreter's, then each parallel common event's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/engine_services.h"
#include "engine/data/map_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/game/scene_world.h"
#include "engine/map/map_event.h"
#include "engine/map/map_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/recording_graphics.h"

namespace string_input_draw_test {

// Stands in for the key-input layer so that a test can see which boxes are drawn and in what
// order. Draw appends the handle it is given to the drawn list and ignores the position; the other
// operations do nothing and return zero, false or an empty string, so no real input box is needed.
struct DrawnHandles : engine::KeyInputOperations {
  int32_t Create(int32_t, bool) override { return 0; }
  void Activate(int32_t) override {}
  void SetText(int32_t, const std::string&) override {}
  int32_t State(int32_t) override { return 0; }
  std::string Text(int32_t) override { return std::string(); }
  void Delete(int32_t) override {}
  void SetImeEnabled(bool) override {}
  void SetColors(const std::array<uint64_t, 17>&) override {}
  void Draw(int32_t, int32_t, int32_t handle) override { drawn.push_back(handle); }
  int32_t TouchPointCount() override { return 0; }
  bool TouchPoint(int32_t, int32_t*, int32_t*, int32_t*) override { return false; }
  std::vector<int32_t> drawn;
};

// Makes an interpreter that runs nothing and merely holds the given box handle; 0 stands for no
// box.
engine::InterpreterHandle WithBox(int32_t handle) {
  engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  interpreter->stringInputHandle = handle;
  return interpreter;
}

TEST(StringInputDraw, MainThenMapEventsThenParallelCommonEvents) {
  data_test_support::RecordedServices services;
  shell_test_support::RecordingGraphics graphics;
  DrawnHandles keys;
  engine::EventNeighbours& neighbours = *engine::Services().events;
  engine::KeyInputOperations* before = neighbours.key_input;
  // The fake is a local of this test, so the previous pointer is kept and put back at the end;
  // otherwise the shared neighbours would point at a destroyed object.
  neighbours.key_input = &keys;

  engine::GetSystemState().main_interpreter = WithBox(1);
  engine::MapState& map = engine::CurrentMapState();
  // The first map event holds handle 0 and must be passed over, while the second holds box 2.
  for (const int32_t handle : {0, 2}) {
    engine::MapEventData record;
    record.id = handle;
    map.events.push_back(std::make_unique<engine::Game_Event>(1, record));
    map.events.back()->interpreters.push_back(WithBox(handle));
  }
  engine::ParallelCommonEvent entry;
  entry.interpreter.push_back(WithBox(3));
  map.parallelCommonEvents.push_back(entry);

  engine::Engine& engine = testsupport::EngineEnvironment::Current();
  engine::MapSceneWorld(engine.text_windows(), engine.sound_manager()).DrawStringInputs();
  // Four interpreters hold 1, 0, 2 and 3. The list must match exactly, so a draw for handle 0, a
  // repeated draw or another order fails.
  EXPECT_EQ(keys.drawn, (std::vector<int32_t>{1, 2, 3}));

  // The boxes are let go without closing them.
  engine::GetSystemState().main_interpreter->stringInputHandle = 0;
  for (const auto& event : map.events) event->interpreters.front()->stringInputHandle = 0;
  map.parallelCommonEvents.front().interpreter.front()->stringInputHandle = 0;
  neighbours.key_input = before;
}

}  // namespace string_input_draw_test
