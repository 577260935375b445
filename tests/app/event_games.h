#pragma once
// The games of the end-to-end runs whose whole play is one event's commands: a map of base tiles
// whose one event runs them, or the demo game with one more event on its first map (that shows
// a picture file).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"

namespace ostel_program {

// The arguments of showing picture `number` from the file the command names at (x, y): opaque,
// untinted, at `zoom` percent, in blend type `blend`.
inline std::vector<int32_t> ShowPictureFile(int32_t number, int32_t x, int32_t y, int32_t blend = 0,
                                            int32_t zoom = 100) {
  return {blend << 8, number, 0, 1, 1, 1, 255, x, y, zoom, 0, 0, 100 * 65536 + 100 * 256 + 100, 0};
}

using testsupport::PlaceOneEventMap;

// A game that shows pictures: no MIDI, no shadows, and one map whose one event runs `commands`
// (PlaceOneEventMap).
inline testsupport::GameFolderContent PictureGame(std::vector<testsupport::CommandContent> commands,
                                                  uint8_t trigger = 1) {
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_dat.options[5] = 0;   // no shadows
  PlaceOneEventMap(content, std::move(commands), trigger);
  return content;
}

// Adds to the first map of `content` an event at (0, 0) whose parallel page runs `commands` and
// then waits for good.
inline void AddParallelEvent(testsupport::GameFolderContent& content, testsupport::CommandListBuilder commands) {
  testsupport::MapEventContent event;
  event.id = static_cast<int32_t>(content.maps.at(0).events.size());
  event.x = 0;
  event.y = 0;
  event.pages[0].trigger = 2;
  event.pages[0].commands = commands.Wait(100000).Build();
  content.maps.at(0).events.push_back(event);
}

// The demo game without its replay (and without its first map's music unless `music`), with
// `bytes` as "Picture/<file>" and an event that shows that file as picture 1 at (0, 0) at once,
// then applies the picture effect command (290) with each of `effects`' arguments.
inline testsupport::GameFolderContent DemoShowingPicture(const std::string& file, std::string bytes,
                                                         const std::vector<std::vector<int32_t>>& effects = {},
                                                         bool music = true) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  if (!music) content.map_music = -1;
  content.extra_files.emplace_back("Picture/" + file, std::move(bytes));
  testsupport::CommandListBuilder commands;
  commands.Command(150, ShowPictureFile(1, 0, 0), {"Picture/" + file});
  for (const std::vector<int32_t>& effect : effects) commands.Command(290, effect);
  AddParallelEvent(content, std::move(commands));
  return content;
}

}  // namespace ostel_program
