#pragma once
// Writers of the event records (commands, move routes, pages) and of map files, written from
// the description of the formats, apart from the engine's readers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scrambled_writer.h"

namespace testsupport {

struct MoveStepContent {
  uint8_t opcode = 0;
  std::vector<int32_t> arguments;
  std::optional<std::string> text;  // none: text size 0
};

struct RouteContent {
  uint8_t options[6] = {0, 3, 3, 3, 3, 2};  // options 0 to 5 (stored 1, 2, 3, 0, 4, 5)
  std::vector<MoveStepContent> steps;
  std::optional<int32_t> stored_count;      // stored in place of the number of steps
};

struct CommandContent {
  std::vector<int32_t> arguments{0};
  int8_t indent = 0;
  std::vector<std::string> strings;  // UTF-8; stored in the writer's code page
  std::optional<RouteContent> route;
  std::optional<int8_t> route_flag;      // stored in place of 1 (route) or 0 (none)
  std::optional<int8_t> argument_count;  // stored in place of the number of arguments
  std::optional<int8_t> string_count;    // stored in place of the number of strings
};

struct PageContent {
  uint8_t marker = 0x79;
  int32_t graphic_tile = -1;
  std::string graphic_file;
  uint8_t direction = 2, pattern = 1, opacity = 255, blend = 0;
  uint8_t trigger = 0;
  uint8_t condition_flags[4] = {0x20, 0x20, 0x20, 0x20};
  int32_t condition_variables[4] = {0, 0, 0, 0};
  int32_t condition_values[4] = {0, 0, 0, 0};
  RouteContent route;
  std::vector<CommandContent> commands{CommandContent{}};
  std::optional<int32_t> stored_command_count;
  std::vector<uint8_t> extra_bytes{0, 0, 0};
  uint8_t end_marker = 0x7A;
};

struct MapEventContent {
  int32_t id = 0;
  std::string name;
  int32_t x = 0, y = 0;
  std::vector<uint8_t> extra_bytes;
  std::vector<PageContent> pages{PageContent{}};
  std::optional<int32_t> stored_page_count;
};

struct MapContent {
  std::string name = "Map";
  int32_t tile_set = 0;
  int32_t width = 20, height = 15;
  // Layer 1, 2, 3, each column by column; empty: the single value -1 (no layers).
  std::vector<int32_t> cells;
  std::vector<MapEventContent> events;
  std::optional<int32_t> stored_event_count;
  char format_letter = 'f';
  int code_page = 65001;  // 65001: UTF-8 texts ('U' at byte 16)
  bool scrambled = false;
  bool seeds_when_plain = false;          // a plain file that still carries seeds and a sum
  uint8_t seeds[3] = {0x41, 0x07, 0xB3};  // bytes 0, 3, 9
  bool wrong_sum = false;                 // store a sum one off
};

void WriteRoute(ByteWriter& out, const RouteContent& route);
void WriteCommand(ByteWriter& out, const CommandContent& command, int code_page);
// An int32 count and the commands.
void WriteCommandList(ByteWriter& out, const std::vector<CommandContent>& commands, int code_page,
                      std::optional<int32_t> stored_count = std::nullopt);
void WritePage(ByteWriter& out, const PageContent& page, int code_page);

std::string WriteMap(const MapContent& content);

}  // namespace testsupport
