#pragma once
// The interpreter fixture with writer-made common events, a temporary game folder, the test-play
// switch and recording hooks of the preparation pass.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/file_helpers.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/temp_folder.h"

namespace events_test_support {

class CommandTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    window.pump_messages = [this] {
      ++pumps;
      return 0;
    };
    window.set_window_title = [this](const std::string& title) { titles.push_back(title); };
    window.wait_milliseconds = [this](int ms) { waits.push_back(ms); };
    engine::GetShellGlobals().test_play = false;
  }
  void TearDown() override {
    engine::GetShellGlobals().test_play = false;
    if (!previous_folder.empty()) {
      EXPECT_EQ(chdir(previous_folder.c_str()), 0);
      engine::SetExecutableFolder("");
    }
    InterpreterTest::TearDown();
  }

  // Reads the writer's "CommonEvent.dat" of these events into the common-event list and sizes
  // the variables for them.
  static void LoadCommons(const std::vector<testsupport::CommonEventContent>& events) {
    testsupport::CommonEventFileContent file;
    file.events = events;
    for (size_t i = 0; i < file.events.size(); ++i) file.events[i].id = static_cast<int32_t>(i);
    const std::string bytes = testsupport::WriteCommonEventFile(file);
    engine::DataCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(engine::GetCommonEventList().LoadFromDataCursor("CommonEvent.dat"), 1);
    engine::GetVariableStore().ResizeSets();
  }
  static testsupport::CommonEventContent Event(const testsupport::CommandListBuilder& list,
                                               const std::string& name = std::string()) {
    testsupport::CommonEventContent event;
    event.commands = list.Build();
    event.name = name;
    return event;
  }
  static const std::vector<engine::EventCommand>& Commands(int32_t c) {
    return engine::GetCommonEventList().events[static_cast<size_t>(c)].commands;
  }

  // A fresh interpreter running one command of `code`, whose frames the test drives.
  static engine::InterpreterHandle Start(int32_t code, std::vector<int32_t> arguments,
                                         std::vector<std::string> strings = {}) {
    engine::EventCommand command;
    command.arguments = {code};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.strings = std::move(strings);
    auto interpreter = engine::EventInterpreter::Make(false);
    interpreter->StartOwnCopy({command, engine::EventCommand({engine::kEndOfList})}, -1, -1);
    return interpreter;
  }

  // Makes a temporary folder the game folder (and the working folder) for the test.
  const testsupport::TempFolder& GameFolder() {
    if (previous_folder.empty()) {
      previous_folder = std::filesystem::current_path().string();
      EXPECT_EQ(chdir(folder.path().c_str()), 0);
      engine::SetExecutableFolder(folder.path().string());
    }
    return folder;
  }

  testsupport::ScriptedShellPlatform window;
  int pumps = 0;
  std::vector<std::string> titles;
  std::vector<int32_t> waits;
  testsupport::TempFolder folder;
  std::string previous_folder;
};

}  // namespace events_test_support
