// The location texts of the error report: the running command's place, and the chain of
// interpreters that called it, in both directions.
#include "engine/events/error_location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/events/event_interpreter.h"
#include "engine/messages/system_language.h"
#include "engine/shell/scene_state.h"

namespace error_location_test {

using engine::EventInterpreter;

// Map event 5 runs line 12, a call of common event 3, which runs its line 4.
class CallChain : public testing::Test {
 protected:
  CallChain() : caller(EventInterpreter::Make(true)) {
    SetSystemLanguage(kSystemLanguageJapanese);
    caller->mapEventId = 5;
    caller->line = 12;
    caller->owner = engine::ListOwner::kOwnCopy;
    caller->child = std::make_unique<EventInterpreter>();
    called = caller->child.get();
    called->parent = caller.get();
    called->commonEventId = 3;
    called->line = 4;
    called->owner = engine::ListOwner::kCommonEvent;
  }
  ~CallChain() override { engine::GetSceneState().running_interpreter.Clear(); }

  engine::InterpreterHandle caller;
  EventInterpreter* called;
};

TEST_F(CallChain, InnermostFirstRunsOutwardsWithTheCallersLineBeforeItsCall) {
  std::string out = "old";
  engine::DescribeCallChain(out, called, true);
  EXPECT_EQ(out, "Common3 line4 <- \r\nEv5  line11");
  engine::DescribeCallChain(out, called, false);
  EXPECT_EQ(out, "Ev5  line11 -> \r\nCommon3 line4");
  engine::DescribeCallChain(out, nullptr, true);
  EXPECT_EQ(out, "");
}

TEST_F(CallChain, TheLocationOfACalledCommonEventEndsWithItsCallers) {
  engine::GetSceneState().running_interpreter = caller;
  EXPECT_EQ(engine::ErrorLocationText(), "処理地点:【コモンEv 3 行 4 】       <=[ Ev5  line11 ]");
  // The caller itself has no caller: no chain.
  caller->child.reset();
  EXPECT_EQ(engine::ErrorLocationText(), "処理地点:【マップEv 5 行 12 】");
}

TEST_F(CallChain, WithoutARunningInterpreterTheRecordedLocationIsUsed) {
  engine::EventRunState& run = engine::GetEventRunState();
  run.location_map_event = -1;
  run.location_common_event = 8;
  run.location_line = 2;
  EXPECT_EQ(engine::ErrorLocationText(), "処理地点:【コモンEv 8 行 2 】");
}

}  // namespace error_location_test
