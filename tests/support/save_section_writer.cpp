#include "tests/support/save_section_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {

std::string WriteVariableStoreSection(const VariableStoreSection& section) {
  ByteWriter out;
  auto text = [&](const std::string& value) {
    const std::string stored = ToCodePage(value, section.code_page);
    if (section.int16_text_lengths) {
      out.I16(static_cast<int16_t>(stored.size() + 1)).Raw(stored).U8(0);
    } else {
      out.Text(stored);
    }
  };
  out.I32(section.random_state);
  out.I32(static_cast<int32_t>(section.self_variables.size()));
  for (const auto& map : section.self_variables) {
    out.I32(static_cast<int32_t>(map.size()));
    for (const auto& event : map) {
      out.U8(static_cast<uint8_t>(event.size()));
      for (int32_t value : event) out.I32(value);
    }
  }
  out.I32(static_cast<int32_t>(section.sets.size()));
  for (const auto& set : section.sets) {
    out.I32(static_cast<int32_t>(set.size()));
    for (int32_t value : set) out.I32(value);
  }
  out.I32(static_cast<int32_t>(section.strings.size()));
  for (const std::string& value : section.strings) text(value);
  out.I32(static_cast<int32_t>(section.common_values.size()));
  for (const auto& values : section.common_values) {
    out.U8(static_cast<uint8_t>(values.size()));
    for (int32_t value : values) out.I32(value);
  }
  out.I32(static_cast<int32_t>(section.common_texts.size()));
  for (const auto& texts : section.common_texts) {
    out.U8(static_cast<uint8_t>(texts.size()));
    for (const std::string& value : texts) text(value);
  }
  return out.bytes();
}

}  // namespace testsupport
