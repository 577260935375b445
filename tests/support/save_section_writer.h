#pragma once
// Writer of the variable store's section of a save image, from the description of the format.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct VariableStoreSection {
  int32_t random_state = 0;
  std::vector<std::vector<std::vector<int32_t>>> self_variables;  // map, event, slot
  std::vector<std::vector<int32_t>> sets;
  std::vector<std::string> strings;                       // UTF-8; stored in code_page
  std::vector<std::vector<int32_t>> common_values;
  std::vector<std::vector<std::string>> common_texts;
  int code_page = 65001;
  bool int16_text_lengths = false;  // images before version 111
};

std::string WriteVariableStoreSection(const VariableStoreSection& section);

}  // namespace testsupport
