#pragma once
// Recording fakes of the map world, the message windows and the error reports, installed into
// the engine's services, and a way to run writer-made command lists frame by frame.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/events/variable_fixture.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/service_fakes.h"

namespace events_test_support {

struct FakeMapEvent {
  std::vector<std::vector<engine::EventCommand>> pages;
  int32_t page = 0;
  int32_t trigger = 0;
  bool start = false, erased = false, locked = false;
  std::vector<int32_t> fades;
};

struct RecordingWorld : engine::EventWorld {
  std::vector<int32_t> EventIds() override {
    std::vector<int32_t> ids;
    for (auto& [id, event] : events) ids.push_back(id);
    return ids;
  }
  bool HasEvent(int32_t id) override { return events.count(id) != 0; }
  int32_t PageCount(int32_t id) override { return HasEvent(id) ? static_cast<int32_t>(events[id].pages.size()) : 0; }
  int32_t CurrentPage(int32_t id) override { return HasEvent(id) ? events[id].page : -1; }
  int32_t PageTrigger(int32_t id) override { return HasEvent(id) ? events[id].trigger : 0; }
  const std::vector<engine::EventCommand>* PageCommands(int32_t id, int32_t page) override {
    if (!HasEvent(id) || page < 0 || page >= PageCount(id)) return nullptr;
    return &events[id].pages[static_cast<size_t>(page)];
  }
  bool StartRequested(int32_t id) override { return HasEvent(id) && events[id].start; }
  void SetStartRequest(int32_t id, bool requested) override { events[id].start = requested; }
  bool BeingErased(int32_t id) override { return HasEvent(id) && events[id].erased; }
  void LockFacingPlayer(int32_t id) override { events[id].locked = true; }
  void ReleaseLock(int32_t id) override { events[id].locked = false; }
  void StartEraseFade(int32_t id, int32_t frames) override { events[id].fades.push_back(frames); }
  bool CharacterMoving(int32_t id) override { return moving_characters.count(id) != 0; }
  bool AnyCharacterMoving() override { return moving || !moving_characters.empty(); }
  bool ScrollRunning() override { return scrolling; }
  bool PageRefreshRequested() override { return refresh; }
  void RequestPageRefresh() override { refresh = true; }
  void RefreshPages() override { refresh = false; }
  engine::MapScroll Scroll() override { return engine::MapScroll{}; }
  void SetScroll(bool, int64_t) override {}

  std::map<int32_t, FakeMapEvent> events;
  // The characters that move, by the ids the interpreter names them with (-2 the player).
  std::set<int32_t> moving_characters;
  bool moving = false, refresh = false, scrolling = false;
};

struct RecordingWindows : engine::MessageHandoff {
  bool Busy() override { return busy; }
  void ShowMessage(const std::string& text, const std::string&, const engine::InterpreterRef& waiter) override {
    messages.push_back(text);
    message_waiter = waiter;
  }
  void ShowChoices(const engine::ChoiceSetup& setup) override { choices.push_back(setup); }
  void NoChoices(const engine::ChoiceSetup& setup) override { empty_choices.push_back(setup); }
  void RequestCloseChoices() override { ++close_choices; }
  void RequestCloseMessage() override { ++close_messages; }
  int32_t ChoiceCursor() override { return -1; }
  // The message window closes: its interpreter goes on.
  void CloseMessage() {
    if (auto interpreter = message_waiter.Resolve()) interpreter->waitMessage = false;
  }

  bool busy = false;
  std::vector<std::string> messages;
  std::vector<engine::ChoiceSetup> choices, empty_choices;
  engine::InterpreterRef message_waiter;
  int close_choices = 0, close_messages = 0;
};

// Texts come back as they were given, after the prefix, and each expansion is recorded with the
// event, common event, map and mode it was asked for; the rest is the live text front's.
struct PlainTextFront : engine::TextFront {
  struct Expansion {
    std::string text;
    int32_t map_event, common_event, map;
    engine::TextExpansion mode;
  };
  std::string ExpandTextCodes(std::string_view text, int32_t map_event, int32_t common_event, int32_t map,
                              engine::TextExpansion mode) override {
    expansions.push_back({std::string(text), map_event, common_event, map, mode});
    return prefix + std::string(text);
  }
  std::string UnescapeControlCodes(std::string_view text) override {
    return live.UnescapeControlCodes(text);
  }
  std::string GameFontFace() override { return live.GameFontFace(); }
  void ClearFontCache() override {
    ++font_cache_clears;
    live.ClearFontCache();
  }

  std::string prefix;
  int font_cache_clears = 0;
  std::vector<Expansion> expansions;
  engine::TextFront& live = *engine::GetEventNeighbours().text;
};

// Installs the fakes and sizes the variables (set 0 of 100 entries, four common events).
class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SizeDatabases();
    engine::GetVariableStore().ResizeSets();
    // The live neighbours, with the map world, the windows and the text expansion replaced.
    saved = engine::Services().events;
    neighbours = *saved;
    neighbours.world = &world;
    neighbours.messages = &windows;
    neighbours.text = &text;
    engine::Services().events = &neighbours;
    data.report_error = [this](const std::string& message, const std::string&, const std::string&) {
      reports.push_back(message);
    };
    engine::GetSceneState().scene_index = 1;
    engine::GetEventRunState() = engine::EventRunState();
  }
  void TearDown() override { engine::Services().events = saved; }

  // The writer's bytes of the list, read back as a command list.
  static std::vector<engine::EventCommand> Read(const std::vector<testsupport::CommandContent>& commands) {
    testsupport::ByteWriter out;
    testsupport::WriteCommandList(out, commands, 65001);
    engine::DataCursor().Attach(std::vector<uint8_t>(out.bytes().begin(), out.bytes().end()));
    std::vector<engine::EventCommand> list;
    EXPECT_TRUE(engine::ReadCommandList(engine::DataCursor(), list));
    return list;
  }
  // Runs frames, each starting with a fresh step count as the map's frame update does.
  static void Frames(engine::EventInterpreter& interpreter, int count) {
    for (int i = 0; i < count; ++i) {
      engine::GetEventRunState().step_counter = 0;
      interpreter.RunFrame();
    }
  }
  static int32_t V(int32_t n) { return engine::GetVariableStore().GetNumber(2000000 + n); }

  RecordingWorld world;
  RecordingWindows windows;
  PlainTextFront text;
  testsupport::ScriptedDataServices data;
  engine::EventNeighbours neighbours;
  engine::EventNeighbours* saved = nullptr;
  std::vector<std::string> reports;
};

}  // namespace events_test_support
