// Map files from arbitrary bytes: the load must refuse or accept, never read out of bounds. The
// same bytes are also read into a record that held a writer-made map with routes, texts and
// several pages: it must refuse or accept alike, and what it accepts must equal the fresh read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/map_data.h"
#include "engine/game/engine.h"
#include "tests/support/map_writer.h"
#include "tests/support/service_fakes.h"

namespace {

// A record holding a map of three events with two pages of four commands each, texts and
// routes on pages and commands.
const engine::MapData& HeldMap() {
  static const engine::MapData* held = [] {
    testsupport::MapContent content;
    for (int32_t e = 0; e < 3; ++e) {
      testsupport::MapEventContent event;
      event.id = e;
      event.name = "held event name " + std::to_string(e);
      event.extra_bytes = {1, 2};
      event.pages.resize(2);
      for (testsupport::PageContent& page : event.pages) {
        page.graphic_file = "a graphic file name of some length";
        page.route.steps = {{44, {1, 2}, "step text"}};
        page.commands.resize(4);
        for (testsupport::CommandContent& command : page.commands) {
          command.arguments = {101, 1, 2, 3};
          command.strings = {"a text longer than a short string", "another"};
          testsupport::RouteContent route;
          route.steps = {{1, {}, std::nullopt}, {7, {3}, "x"}};
          command.route = route;
        }
      }
      content.events.push_back(event);
    }
    const std::string bytes = testsupport::WriteMap(content);
    auto* map = new engine::MapData;
    engine::DataCursor().Attach(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!map->LoadFromDataCursor("fuzz/held.mps")) __builtin_trap();
    return map;
  }();
  return *held;
}

bool SameCommands(const std::vector<engine::EventCommand>& a, const std::vector<engine::EventCommand>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].arguments != b[k].arguments || a[k].indent != b[k].indent || a[k].strings != b[k].strings ||
        a[k].move_route.size() != b[k].move_route.size() || !a[k].jump_data.empty() || !a[k].places.empty()) {
      return false;
    }
    if (!a[k].move_route.empty() && a[k].move_route[0].commands.size() != b[k].move_route[0].commands.size()) {
      return false;
    }
  }
  return true;
}

bool SameEvents(const engine::MapData& a, const engine::MapData& b) {
  if (a.events.size() != b.events.size()) return false;
  for (size_t e = 0; e < a.events.size(); ++e) {
    const engine::MapEventData& x = a.events[e];
    const engine::MapEventData& y = b.events[e];
    if (x.id != y.id || x.name != y.name || x.extra_bytes != y.extra_bytes || x.pages.size() != y.pages.size()) {
      return false;
    }
    for (size_t p = 0; p < x.pages.size(); ++p) {
      const engine::EventPage& u = x.pages[p];
      const engine::EventPage& v = y.pages[p];
      if (u.graphic_file != v.graphic_file || u.command_count != v.command_count || u.extra_bytes != v.extra_bytes ||
          u.move_route.commands.size() != v.move_route.commands.size() || !SameCommands(u.commands, v.commands)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  static bool quiet = [] {
    new testsupport::SilentReports;  // kept for the whole run
    return true;
  }();
  (void)quiet;
  engine::MapData reused = HeldMap();
  engine::MapData map;
  engine::DataCursor().Attach(std::vector<uint8_t>(data, data + size));
  const bool read = map.LoadFromDataCursor("fuzz/none.mps");
  engine::DataCursor().Attach(std::vector<uint8_t>(data, data + size));
  if (reused.LoadFromDataCursor("fuzz/none.mps") != read) __builtin_trap();
  if (read ? !SameEvents(map, reused) : !reused.events.empty()) __builtin_trap();
  if (read) {
    for (const engine::MapEventData& event : map.events) {
      for (const engine::EventPage& page : event.pages) {
        // A stored page list ends with the end command; an event stored with no pages keeps
        // its default page, whose one command is the default one.
        if (page.commands.empty()) __builtin_trap();
        const bool stored = page.commands.back().code() == engine::kEndOfList;
        const bool default_page = page.commands.size() == 1 && page.commands[0].code() == 0;
        if (!stored && !default_page) __builtin_trap();
      }
    }
  }
  engine::DataCursor().Release();
  return 0;
}
