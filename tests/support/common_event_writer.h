#pragma once
// Writers of the common-event file "BasicData/CommonEvent.dat" and of single ".common" files,
// from the description of their formats.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/map_writer.h"

namespace testsupport {

struct CommonEventContent {
  uint8_t start_marker = 0x64;
  int32_t id = 0;
  uint8_t trigger = 0x20;
  int32_t condition_variable = 2000000;
  int32_t condition_value = 0;
  uint8_t setting_byte1 = 0, setting_byte2 = 0;
  std::string name;
  std::vector<CommandContent> commands{CommandContent{}};
  std::optional<int32_t> stored_command_count;
  std::vector<uint8_t> setting_bytes;
  std::string setting_text;  // written only when there are setting bytes
  // How many extensions follow the basic part (0 to 4); the markers between the parts follow
  // from it unless overridden (index 0 after the basic part, k after extension k).
  int extensions = 4;
  std::optional<uint8_t> markers[5];
  // Extension 1.
  std::vector<std::string> text_list;
  std::vector<uint8_t> byte_list;
  std::vector<std::vector<std::string>> text_table;
  std::vector<std::vector<int32_t>> number_table;
  std::vector<int32_t> number_list;
  // Extension 2: a number and exactly 100 texts.
  int32_t extension2_number = 0;
  std::vector<std::string> text_block = std::vector<std::string>(100);
  // Extensions 3 and 4.
  std::string extension3_text;
  std::string extension4_text;
  int32_t return_slot = -1;
};

void WriteCommonEvent(ByteWriter& out, const CommonEventContent& event, int code_page);

struct CommonEventFileContent {
  uint8_t format = 0x90;
  std::vector<CommonEventContent> events;
  std::optional<int32_t> stored_count;
  uint8_t end = 0x90;
  int code_page = 65001;  // 65001: UTF-8 texts ('U' at byte 6)
  bool scrambled = false;
  uint8_t seeds[3] = {0x2D, 0x00, 0x91};  // bytes 0, 3, 9
};

std::string WriteCommonEventFile(const CommonEventFileContent& content);

// A ".common" file: the magic (0x030C386D for UTF-8, 0x030C386C for the code page), the count
// and the records.
std::string WriteCommonFile(const std::vector<CommonEventContent>& events, int code_page,
                            std::optional<int32_t> stored_count = std::nullopt);

}  // namespace testsupport
