// A message and its choices from a running event list, through the game scene's window step
// (the scene world updates the windows installed as the interpreter's message hand-off): the
// message shows, the choice returns its case to the interpreter, and the list goes on.
#include <gtest/gtest.h>

#include <string>

#include "engine/events/event_interpreter.h"
#include "engine/events/system_values.h"
#include "engine/game/scene_world.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_windows.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/idle_world.h"
#include "tests/support/recording_graphics.h"

namespace message_flow_test {

using testsupport::CommandListBuilder;

constexpr int32_t V0 = 2000000;  // normal variable 0

class MessageFlowTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    neighbours.messages = &windows;
    engine::GetFontCache() = engine::FontCache();
    engine::SystemState& system = engine::GetSystemState();
    system.message_value_a = 240;
    system.message_value_b = 0;
  }
  void TearDown() override {
    engine::GetInputState() = engine::InputState();
    InterpreterTest::TearDown();
  }
  // One frame: the interpreter's commands, then the scene's window step.
  void Frame(engine::EventInterpreter& interpreter, bool confirm = false, int vertical = 0) {
    engine::InputState& input = engine::GetInputState();
    input.buttons_pressed[engine::kButtonConfirm] = confirm ? 1 : 0;
    input.vertical_pressed_or_repeat = vertical;
    Frames(interpreter, 1);
    scene_world.UpdateWindows();
    scene_world.DrawWindows();
    input = engine::InputState();
  }

  shell_test_support::RecordingGraphics graphics;
  engine::TextWindows windows;
  testsupport::IdleSceneWorld scene_world;
};

TEST_F(MessageFlowTest, MessageShowsAndTheChoiceAnswersTheInterpreter) {
  auto interpreter = engine::EventInterpreter::Make(false);
  CommandListBuilder b;
  b.Message("first").Message("pick").Choices(0x02, {"x", "y"}).Set(V0 + 1, 7);
  interpreter->StartOwnCopy(Read(b.Build()), -1, -1);
  Frame(*interpreter);
  EXPECT_EQ(windows.message().text, "first");
  EXPECT_TRUE(interpreter->waitMessage);
  for (int i = 0; i < 3; ++i) Frame(*interpreter);
  EXPECT_TRUE(interpreter->waitMessage);  // the first message waits for a key
  Frame(*interpreter, true);
  EXPECT_FALSE(windows.message().showing);
  // The second message comes with the choices; the choices open once it is revealed.
  for (int i = 0; i < 10; ++i) Frame(*interpreter);
  EXPECT_EQ(windows.message().text, "pick");
  ASSERT_EQ(windows.choice().showing, 1);
  EXPECT_EQ(engine::GetSystemValue(20), 0);  // the choice cursor
  Frame(*interpreter, false, 2);
  EXPECT_EQ(engine::GetSystemValue(20), 1);
  Frame(*interpreter, true);
  EXPECT_EQ(interpreter->branchResults[0], 3);
  EXPECT_EQ(windows.message().showing, 0);
  Frame(*interpreter);
  EXPECT_EQ(V(1), 7);  // the list went on
  EXPECT_FALSE(windows.Busy());
}

}  // namespace message_flow_test
